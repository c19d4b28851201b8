// Global parameter evaluation: identities and names, the expression
// language (tokens, literals, refused constructs, nesting), units and
// dimensions, references between parameters, cycles and long chains.
#include "GlobalParameters.h"

#include "JsonText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace kor::solverinput;

namespace {

// Result of one evaluation, flattened for table checks. With ok true, value is in the parameter's
// own unit and canonical in the base unit, for example 5 and 0.005 for "5" in mm. With ok false,
// both numbers stay 0 and message holds the diagnostic text.
struct Outcome {
    bool ok = false;
    double value = 0, canonical = 0;
    std::string message;
};

// Evaluates `expression` in `unit` as the last parameter "p" of the list.
Outcome evaluateLast(std::vector<GlobalParameter> list, const std::string& expression,
                     const std::string& unit)
{
    // The list is a by-value copy, so a shared list such as kLengths is unchanged and cases stay
    // independent. Id and name are both "p", so the lookup in Values and the name inside parse
    // messages refer to the same word.
    list.push_back({"p", "p", expression, unit, ""});
    const ParameterEvaluation e = EvaluateGlobalParameters(list);
    // The zero-based index is taken after the push: with the two entries of kLengths in front, p
    // is params.global_parameters[2].expression.
    const std::string path =
        "params.global_parameters[" + std::to_string(list.size() - 1) + "].expression";
    // Diagnostics of other parameters are passed over. A broken dependency shows up here through
    // the failure that it causes under p's own path.
    for (const Diagnostic& d : e.Diagnostics)
        if (d.Path == path)
            return {false, 0, 0, d.Message};
    // Reached when p has no expression diagnostic. A missing value then becomes its own failure
    // text, so an absent result can't be mistaken for a computed 0.
    const auto it = e.Values->find("p");
    if (it == e.Values->end())
        return {false, 0, 0, "no value"};
    return {true, it->second.Value, it->second.CanonicalValue, ""};
}

// The id l1 and the name L1 differ on purpose of the rows below: expressions say L1, which shows
// that references resolve by name. n has unit 1, which gives a dimensionless reference next to the
// length.
const std::vector<GlobalParameter> kLengths = {{"l1", "L1", "10", "mm", ""},
                                               {"n", "n", "3", "1", ""}};

// Wraps 1 in depth pairs of parentheses, so nested(2) is "((1))". depth must not be negative,
// since it becomes an unsigned string length.
std::string nested(int depth)
{
    return std::string(depth, '(') + "1" + std::string(depth, ')');
}

} // namespace

TEST(GlobalParameters, ExpressionTable)
{
    constexpr double kPi = 3.141592653589793;
    // For accepted rows value and canonical are compared and message is unused; for refused rows
    // it is the other way round, so each refused row needs a non-empty message.
    struct Case {
        std::string expression, unit;
        bool ok;
        double value, canonical;
        std::string message; // failure text, or its beginning for conversions
    };
    // These three texts separate the stages that can refuse an expression: text that doesn't
    // parse, text that parses but uses an unsupported construct, and a computed result whose
    // dimension doesn't fit the unit.
    const std::string parse = "invalid expression for p";
    const std::string refused = "use numbers, parameter names, + - * /, parentheses or sqrt";
    const std::string dimensionM = "expression dimension does not match unit m";
    // A result built purely from numbers takes the parameter's unit, so 3*2 in mm is 6 mm. A
    // reference fixes the dimension: n*2 in mm fails because n is dimensionless, and L1 + 5 fails
    // because 5 isn't a length. sqrt halves the dimension: 10 mm squared is 1e-4 square metres,
    // whose root is 0.01 m. Literals have their own rules: 017 is decimal 17, 0x1.8p1 is 1.5 * 2 =
    // 3, and 1e-400 underflows to an accepted 0 while 1e400 is refused.
    const Case cases[] = {
        // units of plain numbers
        {"5", "mm", true, 5, 0.005, ""},
        {"20", "degC", true, 20, 293.15, ""},
        {"2*pi", "rad", true, 2 * kPi, 360, ""},
        {"sqrt(16) / 2", "1", true, 2, 2, ""},
        // tokenisation: "- -" is two operators, "--" and "++" one token each
        {"- -2", "1", true, 2, 2, ""},
        {"-(-(+2))", "1", true, 2, 2, ""},
        {"--2", "1", false, 0, 0, parse},
        {"++2", "1", false, 0, 0, parse},
        {"2--1", "1", false, 0, 0, parse},
        // literals
        {"1_000", "1", true, 1000, 1000, ""},
        {"0x1p-2", "1", true, 0.25, 0.25, ""},
        {"0x1.8p1", "1", true, 3, 3, ""},
        {"017", "1", true, 17, 17, ""},
        {".5 + 5.", "1", true, 5.5, 5.5, ""},
        {"2E+6 * 1e-3", "1", true, 2000, 2000, ""},
        {"1e-400", "1", true, 0, 0, ""},
        {"0x1F", "1", false, 0, 0, "cannot convert number literal \"0x1F\""},
        {"0o17", "1", false, 0, 0, "cannot convert number literal \"0o17\""},
        {"0b101", "1", false, 0, 0, "cannot convert number literal \"0b101\""},
        {"1e400", "1", false, 0, 0, "cannot convert number literal \"1e400\": value out of range"},
        {"1__0", "1", false, 0, 0, parse},
        {"1_", "1", false, 0, 0, parse},
        {"0x1.8", "1", false, 0, 0, parse},
        {"1e", "1", false, 0, 0, parse},
        // not exactly one expression
        {"2 mm", "mm", false, 0, 0, parse},
        {"", "1", false, 0, 0, parse},
        {"2 +", "1", false, 0, 0, parse},
        {"(2", "1", false, 0, 0, parse},
        {"2)", "1", false, 0, 0, parse},
        {"a = 1", "1", false, 0, 0, parse},
        {"{1}", "1", false, 0, 0, parse},
        {"2 # 3", "1", false, 0, 0, parse},
        // parsed but outside the evaluated subset
        {"sqrt(x...)", "1", false, 0, 0, refused},
        {"sqrt(x...)", "1", false, 0, 0, refused},
        {"max(1,2)", "1", false, 0, 0, refused},
        {"2 % 3", "1", false, 0, 0, refused},
        {"2 ^ 3", "1", false, 0, 0, refused},
        {"2 == 2 && 1 < 2", "1", false, 0, 0, refused},
        {"a.b", "1", false, 0, 0, refused},
        {"a[1:2]", "1", false, 0, 0, refused},
        {"!2", "1", false, 0, 0, refused},
        {"'a' + 1", "1", false, 0, 0, refused},
        {"\"s\"", "1", false, 0, 0, refused},
        {"2i", "1", false, 0, 0, refused},
        {"(sqrt)(4)", "1", false, 0, 0, refused},
        // the first failure decides; a refused unary operator replaces it
        {"!(1/0)", "1", false, 0, 0, refused},
        {"(1/0) % 2", "1", false, 0, 0, "division by zero"},
        {"1/0 + t", "1", false, 0, 0, "division by zero"},
        // names, arithmetic failures
        {"t * 2", "1", false, 0, 0, "undefined parameter \"t\""},
        {"sqrt", "1", false, 0, 0, "undefined parameter \"sqrt\""},
        {"1/0", "1", false, 0, 0, "division by zero"},
        {"1/(2-2)", "1", false, 0, 0, "division by zero"},
        {"1/-0", "1", false, 0, 0, "division by zero"},
        {"1e300*1e300", "1", false, 0, 0, "expression must produce a finite value"},
        {"sqrt(-1)", "1", false, 0, 0, "sqrt requires a nonnegative value"},
        {"5", "furlong", false, 0, 0, "unsupported unit \"furlong\""},
        {"5", "", false, 0, 0, "unsupported unit \"\""},
        // dimensions through references
        {"2*L1", "mm", true, 20, 0.02, ""},
        {"L1 + 5", "mm", false, 0, 0, "addition and subtraction require matching dimensions"},
        {"L1*L1", "m", false, 0, 0, dimensionM},
        {"sqrt(L1*L1)", "m", true, 0.01, 0.01, ""},
        {"n*2", "mm", false, 0, 0, "expression dimension does not match unit mm"},
        {"3*2", "mm", true, 6, 0.006, ""},
        {"L1 / L1 * 4", "1", true, 4, 4, ""},
        // nesting
        {nested(256), "1", true, 1, 1, ""},
        {nested(257), "1", false, 0, 0, parse},
        {"sqrt(" + nested(255) + ")", "1", true, 1, 1, ""},
    };
    for (const Case& c : cases) {
        // The nesting rows run to more than 500 characters, so the trace is cut to keep failure
        // output readable.
        SCOPED_TRACE(c.expression.size() > 60 ? c.expression.substr(0, 60) + "..." : c.expression);
        const Outcome o = evaluateLast(kLengths, c.expression, c.unit);
        // A wrong ok ends the whole test here, because the number and message checks below would
        // have nothing meaningful to compare. The streamed message tells why an expected success
        // failed.
        ASSERT_EQ(o.ok, c.ok) << o.message;
        if (c.ok) {
            // Results go through one scale and one offset: a few ulps.
            EXPECT_NEAR(o.value, c.value, 1e-12 * std::abs(c.value));
            // The tolerance is relative, about 3.6e-10 for 360. Where 0 is expected, as for
            // 1e-400, it is zero too and the result must be exact.
            EXPECT_NEAR(o.canonical, c.canonical, 1e-12 * std::abs(c.canonical));
        } else {
            // Cutting the actual text to the expected length makes this a prefix match, so
            // conversion errors may carry further detail after the quoted literal. An actual text
            // shorter than expected still fails.
            EXPECT_EQ(o.message.substr(0, c.message.size()), c.message);
        }
    }
}

// One bad id or name leaves Values empty for the whole list, including entries that are fine by
// themselves, such as the first "a" below.
TEST(GlobalParameters, IdentityAndNameChecksBlockEvaluation)
{
    // Besides collecting "code @ path" strings, the lambda checks on each call that nothing was
    // evaluated, so it suits only lists with an identity or name error.
    const auto codes = [](const std::vector<GlobalParameter>& list) {
        std::vector<std::string> out;
        const ParameterEvaluation e = EvaluateGlobalParameters(list);
        EXPECT_TRUE(e.Values->empty());
        for (const Diagnostic& d : e.Diagnostics)
            out.push_back(d.Code + " @ " + d.Path);
        return out;
    };
    // For a duplicate id the later entry is reported, and the first keeps its claim.
    EXPECT_EQ(codes({{"a", "a", "1", "1", ""}, {"a", "b", "2", "1", ""}}),
              std::vector<std::string>{"parameter.identity @ params.global_parameters[1].id"});
    // Entry 0 breaks both rules and yields two diagnostics, id before name. "time" is refused
    // although it is spelled like an ordinary name, and the newline in "x\n" is not trimmed away.
    EXPECT_EQ(
        codes({{"", "time", "1", "1", ""}, {"b", "2x", "1", "1", ""}, {"c", "x\n", "1", "1", ""}}),
        (std::vector<std::string>{"parameter.identity @ params.global_parameters[0].id",
                                  "parameter.name @ params.global_parameters[0].name",
                                  "parameter.name @ params.global_parameters[1].name",
                                  "parameter.name @ params.global_parameters[2].name"}));
    // pi is a constant in expressions, so a parameter can't take its name. Of the two entries
    // named q, the second is reported.
    EXPECT_EQ(
        codes({{"a", "pi", "1", "1", ""}, {"b", "q", "1", "1", ""}, {"c", "q", "1", "1", ""}}),
        (std::vector<std::string>{"parameter.name @ params.global_parameters[0].name",
                                  "parameter.name @ params.global_parameters[2].name"}));

    // An empty list is valid input: Values still points to a map, and the JSON has an empty object
    // and an empty array rather than null.
    const ParameterEvaluation empty = EvaluateGlobalParameters({});
    EXPECT_EQ(kor::json::to_string(empty.toJSON()), R"({"values":{},"diagnostics":[]})");
}

TEST(GlobalParameters, CyclesAndFailingReferences)
{
    const auto messages = [](const std::vector<GlobalParameter>& list) {
        std::vector<std::string> out;
        // Naming the Diagnostics member directly on the returned object keeps that temporary alive
        // for the loop. Going through a function that returns a reference would not, before C++23.
        for (const Diagnostic& d : EvaluateGlobalParameters(list).Diagnostics)
            out.push_back(d.Path + ": " + d.Message);
        return out;
    };
    // The name in the message is where the walk closes, which depends on where it began: a, b, a
    // reports a, and b, a, b reports b. Reusing the failure found for b during the first walk
    // would give entry 1 the wrong name.
    EXPECT_EQ(messages({{"a", "a", "b", "1", ""}, {"b", "b", "a", "1", ""}}),
              (std::vector<std::string>{
                  "params.global_parameters[0].expression: cyclic parameter reference: a",
                  "params.global_parameters[1].expression: cyclic parameter reference: b"}));
    // The shortest cycle, a parameter that refers to itself, gets the same message as longer ones.
    EXPECT_EQ(messages({{"a", "a", "a + 1", "1", ""}}),
              std::vector<std::string>{
                  "params.global_parameters[0].expression: cyclic parameter reference: a"});
    // A parameter met again in a cycle that the entry point is not part of.
    EXPECT_EQ(
        messages({{"a", "a", "b", "1", ""}, {"b", "b", "c", "1", ""}, {"c", "c", "b", "1", ""}}),
        (std::vector<std::string>{
            "params.global_parameters[0].expression: cyclic parameter reference: b",
            "params.global_parameters[1].expression: cyclic parameter reference: b",
            "params.global_parameters[2].expression: cyclic parameter reference: c"}));
    // A failing dependency passes its text on unchanged, so the path shows who is affected and the
    // message shows the cause.
    EXPECT_EQ(messages({{"a", "a", "b * 2", "1", ""}, {"b", "b", "1", "parsec", ""}}),
              (std::vector<std::string>{
                  "params.global_parameters[0].expression: unsupported unit \"parsec\"",
                  "params.global_parameters[1].expression: unsupported unit \"parsec\""}));
    // Entry 0 reports "for b" because b is the expression that didn't parse. c depends on neither
    // and adds no diagnostic.
    EXPECT_EQ(
        messages({{"a", "a", "b", "1", ""}, {"b", "b", "2 +", "1", ""}, {"c", "c", "3", "1", ""}}),
        (std::vector<std::string>{
            "params.global_parameters[0].expression: invalid expression for b",
            "params.global_parameters[1].expression: invalid expression for b"}));
}

// Each parameter uses the previous one twice; the first one fails. Every
// failure is evaluated once, whatever the list order.
TEST(GlobalParameters, DoublingChainReportsEveryFailureOnce)
{
    // Gives 41 parameters, p0 to p40. If both operands were walked afresh at each level, the work
    // would double each time, to about 2^40 visits of p0, so the test would not finish in
    // practice.
    constexpr int n = 40;
    std::vector<GlobalParameter> forward, backward;
    for (int k = 0; k <= n; ++k) {
        const std::string name = "p" + std::to_string(k);
        const std::string expression =
            k == 0 ? "missing" : "p" + std::to_string(k - 1) + " + p" + std::to_string(k - 1);
        forward.push_back({name, name, expression, "1", ""});
    }
    // In this order p40 comes first, so its evaluation has to reach down to p0 before the entries
    // in between have had their own turn.
    backward.assign(forward.rbegin(), forward.rend());
    for (const auto* list : {&forward, &backward}) {
        const ParameterEvaluation e = EvaluateGlobalParameters(*list);
        // One diagnostic per parameter, 41 in total, each carrying the cause found in p0.
        ASSERT_EQ(e.Diagnostics.size(), std::size_t(n + 1));
        for (const Diagnostic& d : e.Diagnostics)
            EXPECT_EQ(d.Message, "undefined parameter \"missing\"");
    }
}

// A chain far deeper than any call stack allows: listed last-first, the
// first evaluation walks all of it.
TEST(GlobalParameters, LongChainEvaluatesWithoutRecursion)
{
    // p0 is 1 and each later parameter adds 1, so pk is k + 1 and p99999 is 100000.
    constexpr int n = 100000;
    std::vector<GlobalParameter> list;
    for (int k = n - 1; k >= 0; --k) {
        const std::string name = "p" + std::to_string(k);
        list.push_back({name, name, k == 0 ? "1" : "p" + std::to_string(k - 1) + " + 1", "1", ""});
    }
    const ParameterEvaluation e = EvaluateGlobalParameters(list);
    EXPECT_TRUE(e.Diagnostics.empty());
    // Stops the test if entries are missing, before at() below would throw for an absent key.
    ASSERT_EQ(e.Values->size(), std::size_t(n));
    EXPECT_EQ(e.Values->at("p" + std::to_string(n - 1)).Value, n);
}

TEST(GlobalParameters, LongSumAndDeepParenthesesAnswerWithoutCrash)
{
    // Builds 1 followed by a million "+1" terms. Read from left to right, the sum nests as deeply
    // as it has terms, so parsing, evaluating and releasing it must not use stack per term.
    std::string sum = "1";
    for (int k = 0; k < 1000000; ++k)
        sum += "+1";
    // The sum 1000001 is exact in a double, so plain equality works. A failed evaluation would
    // give value 0 and be caught as well.
    EXPECT_EQ(evaluateLast({}, sum, "1").value, 1000001);
    // 1 << 20 is 1048576 opening parentheses with no operand or closing one. The text is both
    // unbalanced and far past the accepted 256 levels; what matters is that it ends in an ordinary
    // parse error.
    const Outcome deep = evaluateLast({}, std::string(1 << 20, '('), "1");
    EXPECT_FALSE(deep.ok);
    EXPECT_EQ(deep.message, "invalid expression for p");
}
