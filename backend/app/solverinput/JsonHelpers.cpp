// The number readers, value predicates and tree helpers of untyped JSON.
#include "JsonHelpers.h"

#include "JsonText.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace kor::solverinput {

namespace {

using json::Value;

// Reads int64 and double values from untyped JSON, tests values for accepted shapes, trims Unicode
// space and searches trees for target fields. The number functions split on from_double(): a
// number made from a double is judged by that double, another by its text, so long integers do not
// lose digits. The exported readers and predicates that take a pointer accept null and answer
// false for it. Readers return a value with a flag, and the value may be filled in even when the
// flag is false.
constexpr std::int64_t kMinInt = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMaxInt = std::numeric_limits<std::int64_t>::max();
// 2^63: doubles at or above it (or below -2^63) have no int64 value.
constexpr double kTwo63 = 9223372036854775808.0;

bool isNull(const Value* v)
{
    return !v || v->is_null();
}

// Optional sign, then digits only.
bool isDecimalIntegerText(std::string_view s)
{
    if (!s.empty() && (s[0] == '-' || s[0] == '+'))
        s.remove_prefix(1);
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

enum class IntRead { Ok, Overflow, NotInteger };

// Accepts plain digits with an optional sign, so 2.0 and 1e3 are NotInteger. On overflow out is
// set to the nearest int64 limit; on NotInteger it is left as it was.
IntRead readDecimalInteger(std::string_view s, std::int64_t& out)
{
    if (!isDecimalIntegerText(s))
        return IntRead::NotInteger;
    const bool negative = s[0] == '-';
    // The sign is taken off here because from_chars reads an unsigned magnitude and does not
    // accept a plus sign.
    if (s[0] == '+' || s[0] == '-')
        s.remove_prefix(1);
    std::uint64_t magnitude = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
    // The negative range reaches one further: 9223372036854775808 fits with a minus sign and
    // overflows without one.
    const std::uint64_t limit = negative ? std::uint64_t(kMaxInt) + 1 : std::uint64_t(kMaxInt);
    if (ec != std::errc() || magnitude > limit) {
        out = negative ? kMinInt : kMaxInt;
        return IntRead::Overflow;
    }
    // Negating in unsigned arithmetic keeps the lowest int64 free of signed overflow, as its
    // magnitude has no positive int64.
    out =
        negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    return IntRead::Ok;
}

// A number text as a double: ok, or the overflow to ±infinity (ok false).
// Underflow reads as the nearest double (0 or a subnormal).
std::pair<double, bool> readDoubleText(const std::string& s)
{
    double x = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), x);
    if (ec == std::errc() && ptr == s.data() + s.size())
        return {x, true};
    // from_chars reports 1e999 and 1e-999 alike as out of range and leaves x unchanged. strtod
    // reads the text again to tell them apart: the first gives infinity and false, the second a
    // value at or near 0 and true.
    char* end = nullptr;
    // strtod does not clear errno, so an older ERANGE would otherwise be taken for one of this
    // call.
    errno = 0;
    x = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size() || s.empty())
        return {0, false};
    if (errno == ERANGE && std::isinf(x))
        return {x, false};
    return {x, true};
}

// The double of a number that the program made from one (NaN and the
// infinities included).
double machineDouble(const Value& v)
{
    if (v.writable_number())
        return v.as_double().value_or(0);
    if (v.text() == "NaN")
        return std::numeric_limits<double>::quiet_NaN();
    // What remains here is an infinity, and the first character of its text gives the sign.
    return v.text()[0] == '-' ? -std::numeric_limits<double>::infinity()
                              : std::numeric_limits<double>::infinity();
}

// The upper bound is strict because 2^63 is a double but not an int64. NaN fails both comparisons
// and is out of range. A cast to int64 needs this test first, since casting a value out of range
// is undefined.
bool inInt64Range(double d)
{
    return d >= -kTwo63 && d < kTwo63;
}

// Decodes one UTF-8 code point at s[i]; its length, 0 when invalid.
std::size_t codePointAt(std::string_view s, std::size_t i, char32_t& cp)
{
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        cp = b;
        return 1;
    }
    // A continuation byte, 0x80 to 0xBF, cannot start a code point and gives length 0, as does a
    // sequence that runs past the end.
    const std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    if (n == 0 || i + n > s.size())
        return 0;
    // The mask drops the length bits of the first byte. For the bytes C2 A0, n is 2 and the mask
    // 0x1F leaves 2; shifting by 6 and adding 0x20 gives 0xA0, the no-break space.
    cp = b & (0xFF >> (n + 1));
    for (std::size_t k = 1; k < n; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return n;
}

bool isUnicodeSpace(char32_t c)
{
    return c == ' ' || (c >= '\t' && c <= '\r') || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

bool isTargetField(std::string_view key)
{
    static const char* const kFields[] = {"slave",      "master",     "dom_id",     "geo_id",
                                          "geo_id_neg", "geo_id_pos", "mov_domains"};
    for (const char* f : kFields)
        if (key == f)
            return true;
    return key.starts_with("domain_id_") || key.starts_with("panel_id_");
}

// Collects paths such as a.b[0].master in depth-first order. A target field is recorded and not
// searched further, so fields nested inside it are not listed.
void walkTargets(const Value& v, const std::string& path, const std::set<std::string>* allowed,
                 std::vector<std::string>& found)
{
    if (v.is_object()) {
        // An allowed path exempts the object at that path with everything below it. The path has
        // to name the enclosing object, index included: allowing a target field's own path has no
        // effect, as the field is recorded without consulting this set.
        if (allowed && allowed->count(path))
            return;
        std::vector<const Value::Member*> members;
        for (const Value::Member& m : v.members())
            members.push_back(&m);
        // Pointers are sorted, so the members are visited by key without being copied or reordered
        // in the document.
        std::sort(members.begin(), members.end(),
                  [](auto* a, auto* b) { return a->first < b->first; });
        for (const Value::Member* m : members) {
            const std::string child = path.empty() ? m->first : path + "." + m->first;
            if (isTargetField(m->first))
                found.push_back(child);
            else
                walkTargets(m->second, child, allowed, found);
        }
    } else if (v.is_array()) {
        for (std::size_t i = 0; i < v.items().size(); ++i)
            walkTargets(v.items()[i], path + "[" + std::to_string(i) + "]", allowed, found);
    }
}

} // namespace

// Returns a view into the caller's text, which must outlive it. Text that is all space gives an
// empty view, and a byte that does not decode stops the trimming.
std::string_view trimUnicodeSpace(std::string_view s)
{
    std::size_t b = 0;
    while (b < s.size()) {
        char32_t cp = 0;
        const std::size_t n = codePointAt(s, b, cp);
        if (n == 0 || !isUnicodeSpace(cp))
            break;
        b += n;
    }
    std::size_t e = s.size();
    while (e > b) {
        // Walks back over continuation bytes to the start of the last code point. In x followed by
        // E3 80 80, e is 4 and start goes from 3 to 1; the three bytes decode to U+3000 and e
        // becomes 1.
        std::size_t start = e - 1;
        while (start > b && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
            --start;
        char32_t cp = 0;
        const std::size_t n = codePointAt(s, start, cp);
        // The length must reach exactly to e, otherwise the trailing bytes are not one whole code
        // point and stay in the text.
        if (n == 0 || start + n != e || !isUnicodeSpace(cp))
            break;
        e = start;
    }
    return s.substr(b, e - b);
}

// A double 2.0 gives 2 and true, and 2.5 gives 2 and false. The text 2.0 gives 0 and false, as
// text must be plain digits, and text beyond int64 gives the nearest limit and false.
std::pair<std::int64_t, bool> contractInteger(const Value* v)
{
    if (isNull(v) || !v->is_number())
        return {0, false};
    if (v->from_double()) {
        const double d = machineDouble(*v);
        if (std::isnan(d) || !inInt64Range(d))
            return {kMinInt, false};
        const auto t = static_cast<std::int64_t>(d);
        return {t, static_cast<double>(t) == d};
    }
    std::int64_t n = 0;
    const IntRead r = readDecimalInteger(v->text(), n);
    if (r == IntRead::NotInteger)
        return {0, false};
    return {n, r == IntRead::Ok};
}

bool contractNumber(const Value* v)
{
    if (isNull(v) || !v->is_number())
        return false;
    // NaN and the infinities pass here when they come from a double, while isFiniteNumeric()
    // refuses them.
    if (v->from_double())
        return true;
    return readDoubleText(v->text()).second;
}

std::pair<double, bool> contractFloat64(const Value* v)
{
    if (isNull(v) || !v->is_number())
        return {0, false};
    if (v->from_double())
        return {machineDouble(*v), true};
    return readDoubleText(v->text());
}

bool isFiniteNumeric(const Value* v)
{
    if (isNull(v) || !v->is_number())
        return false;
    if (v->from_double())
        return v->writable_number();
    const auto [x, ok] = readDoubleText(v->text());
    return ok && std::isfinite(x);
}

bool isIntegerNumeric(const Value* v)
{
    if (isNull(v) || !v->is_number())
        return false;
    // A double is tested for being whole but not for range, so 1e300 counts as an integer here,
    // while a number held as text must fit int64.
    if (v->from_double()) {
        const double d = machineDouble(*v);
        return std::isfinite(d) && std::trunc(d) == d;
    }
    std::int64_t n = 0;
    return readDecimalInteger(v->text(), n) == IntRead::Ok;
}

bool isNonEmptyString(const Value* v)
{
    return v && v->is_string() && !trimUnicodeSpace(v->text()).empty();
}

bool isScalarProperty(const Value* v)
{
    return isFiniteNumeric(v) || isNonEmptyString(v);
}

bool isNumericPairTable(const Value* v)
{
    if (!v || !v->is_array() || v->items().empty())
        return false;
    for (const Value& row : v->items())
        if (!row.is_array() || row.items().size() != 2 || !isFiniteNumeric(&row.items()[0]) ||
            !isFiniteNumeric(&row.items()[1]))
            return false;
    return true;
}

bool isBoundaryValueProperty(const Value* v)
{
    return isScalarProperty(v) || isNumericPairTable(v);
}

std::pair<std::int64_t, bool> vectorLength(const Value* v,
                                           const std::function<bool(const Value*)>& element)
{
    if (!v || !v->is_array())
        return {0, false};
    // An empty array passes and gives 0 with true; a refused element gives 0 with false, so
    // callers must look at the flag.
    for (const Value& item : v->items())
        if (!element(&item))
            return {0, false};
    return {static_cast<std::int64_t>(v->items().size()), true};
}

std::pair<std::int64_t, bool> loadVectorLength(const Value* v, const Value* vType)
{
    if (vType && vType->is_string() && vType->text() == "vector expression")
        return vectorLength(v, isNonEmptyString);
    return vectorLength(v, isFiniteNumeric);
}

bool isNumericVector(const Value* v)
{
    const auto [n, ok] = vectorLength(v, isFiniteNumeric);
    return ok && n >= 2;
}

// Accepts a number or a string with space around it: 3 and " 3 " both give 3. A readable integer
// other than 2 or 3 is still returned, but with false.
std::pair<std::int64_t, bool> paramsModelDimension(const Value* params)
{
    const Value* d = params && params->is_object() ? params->find("Dimension") : nullptr;
    if (isNull(d))
        return {0, false};
    std::int64_t n = 0;
    if (d->is_number() && d->from_double()) {
        const double x = machineDouble(*d);
        if (!std::isfinite(x) || std::trunc(x) != x || !inInt64Range(x))
            return {0, false};
        n = static_cast<std::int64_t>(x);
    } else if (d->is_number() || d->is_string()) {
        const std::string_view text =
            d->is_string() ? trimUnicodeSpace(d->text()) : std::string_view(d->text());
        if (readDecimalInteger(text, n) != IntRead::Ok)
            return {0, false};
    } else {
        return {0, false};
    }
    return {n, n == 2 || n == 3};
}

std::string canonicalPhysicsProblemType(std::string_view code)
{
    std::string out(trimUnicodeSpace(code));
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    // Lowercasing covers ASCII letters only and comes before this test, so " EQS " also becomes
    // qes.
    return out == "eqs" ? "qes" : out;
}

// The copy goes through text, so a value that cannot be written returns that error instead of a
// clone.
Result<json::Value> cloneJSONMap(const json::Value& object)
{
    std::string text;
    if (Error e = json::write(object, text))
        return {{}, e};
    return json::parse(text);
}

std::vector<std::string> findUnsupportedTargetPaths(const json::Value& document,
                                                    const std::set<std::string>* allowed)
{
    std::vector<std::string> found;
    walkTargets(document, "", allowed, found);
    // The walk visits a[2] before a[10], but text order puts a[10] first; the sort makes plain
    // text order the rule for the result.
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace kor::solverinput
