// The number readers and value predicates of untyped documents, on values
// read from text (number text) and made by the program from doubles.
#include "JsonHelpers.h"
#include "JsonText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kor::solverinput;
using kor::json::Value;

namespace {

// Builds a number that keeps its spelling, so "2.0" stays distinct from the double 2.0. The result
// is dereferenced unchecked, so text must be a valid number literal.
Value lit(const char* text)
{
    return *Value::number_literal(text);
}

// Takes just the value out of the parse result, so text must be valid JSON.
Value doc(const char* text)
{
    return kor::json::parse(text).value;
}

// The limits double as expected results, since out-of-range input comes back as one of them with
// ok false.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

} // namespace

TEST(JsonHelpers, ContractIntegerTable)
{
    // value is checked for refused rows too: the number handed back next to ok false is part of
    // the contract.
    struct Case {
        const char* name;
        Value v;
        std::int64_t value;
        bool ok;
    };
    // Text must be spelled as an integer, so "2.0" and "1e3" give 0, while the double 2.0 is
    // accepted. Out-of-range text goes to the nearer limit: 9223372036854775808 is one past kMax
    // and gives kMax. Doubles that don't fit give kMin whatever their sign, as 1e19 and NaN show.
    const Case cases[] = {
        {"number text 2", lit("2"), 2, true},
        {"double 2.0", Value(2.0), 2, true},
        {"double 2.5 truncates", Value(2.5), 2, false},
        {"double -2.5 truncates toward zero", Value(-2.5), -2, false},
        {"number text 2.0", lit("2.0"), 0, false},
        {"number text 1e3", lit("1e3"), 0, false},
        {"text beyond int64", lit("9223372036854775808"), kMax, false},
        {"text below int64", lit("-9223372036854775809"), kMin, false},
        {"double NaN", Value(std::nan("")), kMin, false},
        {"double 1e19", Value(1e19), kMin, false},
        {"text that spells 5", Value("5"), 0, false},
        {"null", Value(), 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [n, ok] = contractInteger(&c.v);
        EXPECT_EQ(n, c.value);
        EXPECT_EQ(ok, c.ok);
    }
    // A null pointer stands for an absent value and reads like JSON null.
    EXPECT_EQ(contractInteger(nullptr), (std::pair<std::int64_t, bool>{0, false}));
}

TEST(JsonHelpers, NumberReadersAndPredicates)
{
    const Value big = lit("1e400");
    EXPECT_FALSE(contractNumber(&big));
    // Overflowing text still yields positive infinity beside ok false, whereas 1e-400 below
    // underflows to 0 and counts as valid.
    const auto [inf, ok] = contractFloat64(&big);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(std::isinf(inf) && inf > 0);
    const Value five("5");
    EXPECT_FALSE(contractNumber(&five));
    const Value tiny = lit("1e-400");
    EXPECT_EQ(contractFloat64(&tiny), (std::pair<double, bool>{0.0, true}));

    // The same split as for contractInteger: the spelling decides for text, the numeric value for
    // doubles.
    const Value twoText = lit("2.0"), twoDouble(2.0);
    EXPECT_FALSE(isIntegerNumeric(&twoText));
    EXPECT_TRUE(isIntegerNumeric(&twoDouble));
    const Value inf2(std::numeric_limits<double>::infinity());
    EXPECT_FALSE(isFiniteNumeric(&inf2));
    EXPECT_FALSE(isFiniteNumeric(&five));

    // The two predicates exclude each other in these rows. A vector needs more than one number, so
    // [1] fails, and a pair table needs rows of exactly two numbers, so [0, 1, 2] fails.
    struct Case {
        const char* text;
        bool vector, pairTable;
    };
    const Case lists[] = {
        {"[1]", false, false},
        {"[1, 2]", true, false},
        {"[1, 2, 3, 4]", true, false},
        {"[1, \"a\"]", false, false},
        {"[[0, 1], [2, 3]]", false, true},
        {"[]", false, false},
        {"[[0, 1, 2]]", false, false},
        {"[[0, \"x\"]]", false, false},
    };
    for (const Case& c : lists) {
        SCOPED_TRACE(c.text);
        const Value v = doc(c.text);
        EXPECT_EQ(isNumericVector(&v), c.vector);
        EXPECT_EQ(isNumericPairTable(&v), c.pairTable);
    }
    // The strings count as components when the second argument marks them as a vector expression,
    // giving length 2. Without that marker the same list is refused with length 0.
    const Value exprs = doc("[\"t\", \" 2*t \"]");
    const Value vexpr("vector expression");
    EXPECT_EQ(loadVectorLength(&exprs, &vexpr), (std::pair<std::int64_t, bool>{2, true}));
    EXPECT_EQ(loadVectorLength(&exprs, nullptr), (std::pair<std::int64_t, bool>{0, false}));
    // The bytes C2 A0 are a UTF-8 no-break space, so trimming ASCII blanks alone would leave this
    // string non-empty.
    const Value blank(" \xC2\xA0 ");
    EXPECT_FALSE(isNonEmptyString(&blank));
}

TEST(JsonHelpers, ModelDimensionAndProblemCode)
{
    struct Case {
        const char* params;
        std::int64_t value;
        bool valid;
    };
    // A readable integer is returned even when it isn't an allowed dimension, so 4 gives {4,
    // false}, while the text 3.0 is not read at all and gives {0, false}. A string is trimmed and
    // read as a number.
    const Case cases[] = {
        {R"({"Dimension": " 3 "})", 3, true},
        {R"({"Dimension": 3.0})", 0, false},
        {R"({"Dimension": 4})", 4, false},
        {R"({"Dimension": 2})", 2, true},
        {R"({})", 0, false},
        {R"({"Dimension": true})", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        const Value p = doc(c.params);
        EXPECT_EQ(paramsModelDimension(&p), (std::pair<std::int64_t, bool>{c.value, c.valid}));
    }
    Value p = Value::map();
    // Accepted, unlike the 3.0 parsed from text above, because a double is judged by its value.
    p.set("Dimension", 3.0); // a double made by the program
    EXPECT_EQ(paramsModelDimension(&p), (std::pair<std::int64_t, bool>{3, true}));
    // Case and surrounding whitespace are ignored before eqs is mapped to qes; other codes such as
    // MS are just trimmed and lowercased.
    EXPECT_EQ(canonicalPhysicsProblemType("EQS"), "qes");
    EXPECT_EQ(canonicalPhysicsProblemType(" eqs\t"), "qes");
    EXPECT_EQ(canonicalPhysicsProblemType("Qes"), "qes");
    EXPECT_EQ(canonicalPhysicsProblemType(" MS "), "ms");
}

TEST(JsonHelpers, CloneAndTargetPaths)
{
    Value v = Value::map();
    v.set("x", 0.1);
    // The copy holds number text instead of a double: 0.1 comes back as "0.1" with from_double()
    // false. NaN has no JSON spelling, so cloning it reports an error.
    const auto copy = cloneJSONMap(v);
    ASSERT_FALSE(copy.err);
    EXPECT_FALSE(copy.value.find("x")->from_double());
    EXPECT_EQ(copy.value.find("x")->text(), "0.1");
    Value bad = Value::map();
    bad.set("x", std::nan(""));
    EXPECT_TRUE(cloneJSONMap(bad).err);

    const Value d = doc(
        R"({"Motion": {"items": [{"mov_domains": [1]}]}, "items": [{"geo_id": 1}, {"geo_id": 2}],
                           "x": {"my_domain_id_x": 1, "domain_id_": 2, "panel_id_3": 4}})");
    // Keys are matched from their start: domain_id_ and panel_id_3 are reported, my_domain_id_x is
    // not. List positions appear as zero-based indexes in the path.
    EXPECT_EQ(findUnsupportedTargetPaths(d),
              (std::vector<std::string>{"Motion.items[0].mov_domains", "items[0].geo_id",
                                        "items[1].geo_id", "x.domain_id_", "x.panel_id_3"}));
    // Allowing Motion drops the path found beneath it, so the first one left is items[0].geo_id.
    const std::set<std::string> allowed = {"Motion"};
    EXPECT_EQ(findUnsupportedTargetPaths(d, &allowed).front(), "items[0].geo_id");
}
