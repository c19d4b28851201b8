// JSON byte form: golden bytes of the writer, literal round trips through
// the reader, the reader's refusals and the strict record decoder.
#include "JsonDecode.h"
#include "JsonText.h"
#include "Sha256.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using kor::json::Value;

namespace {

// One value and the exact bytes it must be written as; name marks the case in a failure message.
struct WriteCase {
    const char* name;
    Value value;
    const char* bytes;
};

// The keys go in as b, a, é, A and must come out as A, a, b, é, which is their byte order: 41, 61,
// 62, c3.
Value sample_map()
{
    Value m = Value::map();
    m.set("b", 1);
    m.set("a", "x");
    m.set("\xc3\xa9", true); // é sorts after ASCII by bytes
    m.set("A", nullptr);
    return m;
}

// The keys go in against their sorted order, so a writer that sorted records as it sorts maps
// would be noticed.
Value sample_record()
{
    Value r = Value::record();
    r.set("zeta", 1);
    r.set("alpha", Value::array());
    return r;
}

} // namespace

TEST(JsonWrite, GoldenBytes)
{
    const WriteCase cases[] = {
        {"html escapes", Value("<b&>"), R"("\u003cb\u0026\u003e")"},
        {"control characters", Value(std::string("a\n\t\r\b\f\x01\"\\", 9)),
         R"("a\n\t\r\b\f\u0001\"\\")"},
        {"non-ASCII kept", Value("\xe6\xb5\x8b\xe8\xaf\x95 \xc3\xa9"),
         "\"\xe6\xb5\x8b\xe8\xaf\x95 \xc3\xa9\""},
        {"line separators", Value("\xe2\x80\xa8\xe2\x80\xa9"), R"("\u2028\u2029")"},
        {"invalid UTF-8", Value(std::string("a\xff\xc3", 3)), R"("a\ufffd\ufffd")"},
        {"1e-7", Value(1e-7), "1e-7"},
        {"1e-6 stays fixed", Value(1e-6), "0.000001"},
        {"1e21", Value(1e21), "1e+21"},
        {"1e20 fixed", Value(1e20), "100000000000000000000"},
        {"negative zero", Value(-0.0), "-0"},
        {"shortest round trip", Value(0.1), "0.1"},
        {"third", Value(1.0 / 3.0), "0.3333333333333333"},
        {"large exponent", Value(1.5e-300), "1.5e-300"},
        {"int64 min", Value(std::numeric_limits<long long>::min()), "-9223372036854775808"},
        {"uint64 max", Value(std::numeric_limits<unsigned long long>::max()),
         "18446744073709551615"},
        {"map sorted by bytes", sample_map(), "{\"A\":null,\"a\":\"x\",\"b\":1,\"\xc3\xa9\":true}"},
        {"record keeps order", sample_record(), R"({"zeta":1,"alpha":[]})"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        ASSERT_FALSE(kor::json::write(c.value, out));
        EXPECT_EQ(out, c.bytes);
    }
}

TEST(JsonWrite, GoldenDocumentDigest)
{
    Value doc = Value::map();
    doc.set("text", "<a href=\"x\">&</a>");
    doc.set("numbers", Value::array());
    // find() gives a pointer to const. Casting it away is allowed because doc itself is not const.
    // The reference is used only until the next set() on doc, which might move the members.
    Value& numbers = const_cast<Value&>(*doc.find("numbers"));
    for (double x : {1e-7, 1e21, -0.0, 2.5, 123456789.0})
        numbers.push_back(x);
    // Thirty digits fit neither a 64-bit integer nor a double exactly, so the number must be kept
    // as its text to come out unchanged.
    numbers.push_back(*Value::number_literal("123456789012345678901234567890"));
    doc.set("unicode", "\xce\xa9\xe2\x89\x88");
    std::string out;
    ASSERT_FALSE(kor::json::write(doc, out));
    // The map puts "numbers" before "text" although it was added later, while the array keeps its
    // order. 123456789.0 is written without a fraction.
    const char* expected =
        "{\"numbers\":[1e-7,1e+21,-0,2.5,123456789,123456789012345678901234567890],"
        "\"text\":\"\\u003ca href=\\\"x\\\"\\u003e\\u0026\\u003c/a\\u003e\","
        "\"unicode\":\"\xce\xa9\xe2\x89\x88\"}";
    EXPECT_EQ(out, expected);
    // Digest of the bytes above, computed independently with sha256sum.
    EXPECT_EQ(kor::Sha256::hex_of(out),
              "58a10b6b202f5ecae30051c3a9b2a51cd2b582f334759b84c03b570a8475df74");
}

TEST(JsonWrite, IndentedFormUsesTwoSpaces)
{
    // A record, so that "message" stays ahead of "actions"; a map would sort them the other way
    // round.
    Value r = Value::record();
    r.set("message", "m");
    r.set("actions", Value::array());
    Value inner = Value::record();
    inner.set("at", "t");
    const_cast<Value&>(*r.find("actions")).push_back(inner);
    std::string out;
    ASSERT_FALSE(kor::json::write_indented(r, out));
    // Each level adds two spaces, a space follows each colon, and there is no line break at the
    // end.
    EXPECT_EQ(
        out,
        "{\n  \"message\": \"m\",\n  \"actions\": [\n    {\n      \"at\": \"t\"\n    }\n  ]\n}");
}

TEST(JsonWrite, RefusesNonFiniteNumbers)
{
    // Not-a-number and the two infinities have no JSON form, so writing must fail instead of
    // producing text that no reader accepts.
    for (double x : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        std::string out;
        const kor::Error e = kor::json::write(Value(x), out);
        ASSERT_TRUE(e);
        // rfind from position 0 finds only a match at the very start, so this tests the prefix and
        // leaves the rest of the message open.
        EXPECT_EQ(e.text().rfind("json: unsupported value: ", 0), 0u) << e.text();
    }
}

TEST(JsonRead, NumberLiteralsRoundTrip)
{
    // Spellings that a conversion to a number and back would lose, such as "1.000", "1E5" and
    // "0.1e+002". 18446744073709551616 is one more than the largest unsigned 64-bit integer.
    const char* literals[] = {"1.000",
                              "1E5",
                              "-0.0",
                              "-0",
                              "0",
                              "-7",
                              "123456789012345678901234567890",
                              "18446744073709551616",
                              "-9223372036854775808",
                              "1e-7",
                              "0.1e+002"};
    for (const char* lit : literals) {
        SCOPED_TRACE(lit);
        const auto r = kor::json::parse(std::string("[") + lit + "]");
        ASSERT_FALSE(r.err) << r.err.text();
        EXPECT_EQ(kor::json::to_string(r.value), std::string("[") + lit + "]");
    }
}

TEST(JsonRead, DocumentRoundTripSortsKeysAndKeepsLastDuplicate)
{
    const auto r =
        kor::json::parse(R"( {"b":[true,false,null],"a":{"y":1,"x":"\u00e9\ud83d\ude00"},"b":2} )");
    ASSERT_FALSE(r.err) << r.err.text();
    // The second "b" replaces the array of the first. The surrogate pair d83d de00 joins into the
    // one character U+1F600, which is the four bytes f0 9f 98 80, and not two characters of three
    // bytes each.
    EXPECT_EQ(kor::json::to_string(r.value),
              "{\"a\":{\"x\":\"\xc3\xa9\xf0\x9f\x98\x80\",\"y\":1},\"b\":2}");
}

TEST(JsonRead, Refusals)
{
    // parse() takes exactly one value and valid UTF-8: "[1] [2]" and the string with the byte ff
    // are errors here, though decode_first_value() accepts input of both kinds.
    const char* bad[] = {"",           "{",       "[1,]",          "{\"a\" 1}", "01",
                         "1.",         "\"\\x\"", "[1] [2]",       "nul",       "\"a\xff\"",
                         "{\"a\":1,}", "NaN",     "\"unterminated"};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(kor::json::parse(text).err);
    }
}

TEST(JsonRead, RefusesNestingBeyondTheLimitWithoutRecursion)
{
    // A reader that called itself for each level could run out of stack on 100000 open brackets.
    // The depth limit has to stop it first, with an ordinary error.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const auto r = kor::json::parse(deep);
    ASSERT_TRUE(r.err);
    EXPECT_NE(r.err.text().find("nesting deeper"), std::string::npos);
    // The limit is inclusive: exactly kMaxDepth levels are still read.
    const std::string ok =
        std::string(kor::json::kMaxDepth, '[') + std::string(kor::json::kMaxDepth, ']');
    EXPECT_FALSE(kor::json::parse(ok).err);
}

TEST(JsonRead, NumberLiteralValidation)
{
    // The text must be a JSON number from its first to its last byte: no leading zero or plus
    // sign, digits on both sides of a point and after an exponent, and no space left over, as in
    // "1 ".
    for (const char* good : {"0", "-1", "1.5e3", "1E-2", "12345678901234567890123"})
        EXPECT_TRUE(Value::number_literal(good)) << good;
    for (const char* bad : {"", "-", "01", "1.", ".5", "1e", "+1", "1e+", "0x10", "1 "})
        EXPECT_FALSE(Value::number_literal(bad)) << bad;
}

namespace {

// The target of the strict decoder. flag is optional so that an absent member can be told from
// false.
struct Sample {
    std::string name;
    std::int64_t count = 0;
    std::optional<bool> flag;
    std::vector<std::string> tags;
};

// Returns the first error in the order of the calls. The sample may be partly filled when an error
// comes back, so callers use it only on success.
kor::Error decode_sample(std::string_view body, Sample& s)
{
    const auto parsed = kor::json::decode_body(body);
    if (parsed.err)
        return parsed.err;
    auto rec = kor::json::RecordReader::open(parsed.value, "sample");
    if (rec.err)
        return rec.err;
    // The list is evaluated from left to right and in full before the loop looks at it, so later
    // members are read even after an earlier failure. finish() stands last because it reports the
    // members that no call before it asked for.
    for (kor::Error e : {rec.value.require("name"), rec.value.text("name", s.name),
                         rec.value.integer("count", s.count), rec.value.boolean("flag", s.flag),
                         rec.value.texts("tags", s.tags), rec.value.finish()})
        if (e)
            return e;
    return kor::Error();
}

} // namespace

TEST(JsonDecode, StrictRecordDecoder)
{
    Sample s;
    ASSERT_FALSE(decode_sample(R"({"name":"n","count":3,"flag":true,"tags":["a","b"]})", s));
    EXPECT_EQ(s.name, "n");
    EXPECT_EQ(s.count, 3);
    EXPECT_EQ(s.flag, true);
    EXPECT_EQ(s.tags.size(), 2u);

    struct Refusal {
        const char* body;
        const char* text;
    };
    // 99999999999999999999 is a whole number but lies above the 64-bit maximum of
    // 9223372036854775807, so it gets the same refusal as 1.5. A wrong element of "tags" is
    // reported with the field's name and the element's type.
    const Refusal refusals[] = {
        {R"({"name":"n","extra":1})", "json: unknown field \"extra\""},
        {R"({"name":1})",
         "json: cannot unmarshal number into sample field \"name\" of type string"},
        {R"({"name":"n","count":1.5})",
         "json: cannot unmarshal number into sample field \"count\" of type integer"},
        {R"({"name":"n","count":99999999999999999999})",
         "json: cannot unmarshal number into sample field \"count\" of type integer"},
        {R"({"name":"n","tags":["a",2]})",
         "json: cannot unmarshal number into sample field \"tags\" of type string"},
        {R"({"count":1})", "json: sample field \"name\" is required"},
        {R"([1])", "json: cannot unmarshal array into sample"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.body);
        Sample t;
        const kor::Error e = decode_sample(r.body, t);
        ASSERT_TRUE(e);
        EXPECT_EQ(e.text(), r.text);
    }
    Sample t;
    // A body for the strict decoder holds one value only; a second one after it is refused.
    EXPECT_TRUE(decode_sample(R"({"name":"n"} {})", t));
}

TEST(JsonDecode, OptionalMembersAreSetOnlyWhenPresent)
{
    struct Optionals {
        std::optional<std::string> t;
        std::optional<std::int64_t> i;
        std::optional<double> n;
        std::optional<bool> b;
    };
    // There is no finish() here, so unknown members would pass; this decoder is only about which
    // members get set.
    const auto decode = [](std::string_view body, Optionals& o) {
        const auto parsed = kor::json::decode_body(body);
        EXPECT_FALSE(parsed.err);
        auto rec = kor::json::RecordReader::open(parsed.value, "optionals");
        EXPECT_FALSE(rec.err);
        for (kor::Error e : {rec.value.text("t", o.t), rec.value.integer("i", o.i),
                             rec.value.number("n", o.n), rec.value.boolean("b", o.b)})
            if (e)
                return e;
        return kor::Error();
    };

    Optionals o;
    ASSERT_FALSE(decode(R"({"t":"x","i":4,"n":2.5,"b":false})", o));
    EXPECT_EQ(o.t, "x");
    EXPECT_EQ(o.i, 4);
    EXPECT_EQ(o.n, 2.5);
    EXPECT_EQ(o.b, false);

    // Absent and null members leave what the caller had.
    for (const char* body : {"{}", R"({"t":null,"i":null,"n":null,"b":null})"}) {
        SCOPED_TRACE(body);
        // Each start value differs from an empty optional and from the type's zero value, so a
        // member that was cleared or reset would show.
        Optionals kept{"k", 7, 0.5, true};
        ASSERT_FALSE(decode(body, kept));
        EXPECT_EQ(kept.t, "k");
        EXPECT_EQ(kept.i, 7);
        EXPECT_EQ(kept.n, 0.5);
        EXPECT_EQ(kept.b, true);
    }

    // A member of the wrong type is refused and not stored.
    const struct {
        const char* body;
        const char* text;
    } refusals[] = {
        {R"({"t":1})", "json: cannot unmarshal number into optionals field \"t\" of type string"},
        {R"({"i":1.5})",
         "json: cannot unmarshal number into optionals field \"i\" of type integer"},
        {R"({"n":"2"})", "json: cannot unmarshal string into optionals field \"n\" of type number"},
        {R"({"b":0})", "json: cannot unmarshal number into optionals field \"b\" of type bool"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.body);
        Optionals none;
        const kor::Error e = decode(r.body, none);
        ASSERT_TRUE(e);
        EXPECT_EQ(e.text(), r.text);
        // All four are checked in each case: the refused member stays empty, and so do those the
        // body does not name.
        EXPECT_FALSE(none.t || none.i || none.n || none.b);
    }
}

// Request bodies: the first value counts and what follows is not read;
// invalid UTF-8 and unpaired surrogate escapes in strings become U+FFFD.
TEST(JsonDecode, FirstValueOfARequestBody)
{
    struct Case {
        std::string body;
        std::string compact; // the decoded value written back, or "" for a refusal
    };
    const Case cases[] = {
        {R"({"name":"a"})", R"({"name":"a"})"},
        {"  {\"name\":\"a\"}\n{garbage", R"({"name":"a"})"},
        {R"({}GET / HTTP/1.1)", "{}"},
        {"null", "null"},
        {"{\"name\":\"a\xff"
         "b\"}",
         "{\"name\":\"a\xEF\xBF\xBD"
         "b\"}"},
        {"{\"name\":\"\xC0\xAF\"}", "{\"name\":\"\xEF\xBF\xBD\xEF\xBF\xBD\"}"},
        {R"({"name":"\ud800x"})", "{\"name\":\"\xEF\xBF\xBDx\"}"},
        {R"({"name":"\udc00"})", "{\"name\":\"\xEF\xBF\xBD\"}"},
        {R"({"name":"\ud800\u0041"})", "{\"name\":\"\xEF\xBF\xBD"
                                       "A\"}"},
        {R"({"name":"\ud83d\ude00"})", "{\"name\":\"\xF0\x9F\x98\x80\"}"},
        {R"({"name":"\\ud800"})", R"({"name":"\\ud800"})"},
        {"", ""},
        {"   ", ""},
        {"{\"name\":", ""},
        {"\xff{}", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const auto v = kor::json::decode_first_value(c.body);
        // Empty can stand for a refusal because no JSON value is written as empty text; even null
        // gives "null".
        if (c.compact.empty()) {
            EXPECT_TRUE(v.err);
            continue;
        }
        ASSERT_FALSE(v.err) << v.err.text();
        EXPECT_EQ(kor::json::to_string(v.value), c.compact);
    }
}

TEST(JsonRaw, CompactKeepsOrderAndEscapesAndRawMembersKeepTheBytes)
{
    const struct {
        std::string in, out;
    } cases[] = {
        {" { \"b\" : 1 , \"a\" : [ 1.50 , true ] } ", "{\"b\":1,\"a\":[1.50,true]}"},
        {"\"a < b & c\"", "\"a \\u003c b \\u0026 c\""},
        {"\"line\xE2\x80\xA8sep\"", "\"line\\u2028sep\""},
        {"\"\\u00e9 \\\" \"", "\"\\u00e9 \\\" \""},
        {"null", "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        const auto got = kor::json::compact(c.in);
        ASSERT_FALSE(got.err);
        EXPECT_EQ(got.value, c.out);
    }
    // Text after the value is an error, and so is no value at all.
    EXPECT_TRUE(kor::json::compact("{\"a\":1} x").err);
    EXPECT_TRUE(kor::json::compact("").err);

    const auto members =
        kor::json::raw_members("{ \"params\" : {\"z\": 1, \"a\" :2} ,\"k\\u0041\":\"x,}]\", "
                               "\"n\":-1.0e3,\"l\":[{\"q\":[]}] }");
    ASSERT_FALSE(members.err);
    ASSERT_EQ(members.value.size(), 4u);
    // Spaces around a value are dropped and those inside it are kept, so the bytes run from its
    // first brace to its last.
    EXPECT_EQ(members.value[0], (kor::json::RawMember{"params", "{\"z\": 1, \"a\" :2}"}));
    EXPECT_EQ(members.value[1], (kor::json::RawMember{"kA", "\"x,}]\""}));
    EXPECT_EQ(members.value[2], (kor::json::RawMember{"n", "-1.0e3"}));
    EXPECT_EQ(members.value[3], (kor::json::RawMember{"l", "[{\"q\":[]}]"}));
    // Only an object has members, and a key without a value is refused.
    EXPECT_TRUE(kor::json::raw_members("[1]").err);
    EXPECT_TRUE(kor::json::raw_members("{\"a\":}").err);

    std::string out;
    // Raw text is written as it stands: "b" stays before "a", where a map would have sorted them.
    ASSERT_FALSE(kor::json::write(kor::json::Value::raw("{\"b\":1,\"a\":2}"), out));
    EXPECT_EQ(out, "{\"b\":1,\"a\":2}");
}
