// JSON text: the writer follows the system's byte form (see JsonText.h); the
// reader drives nlohmann-json's SAX parser and builds Values on an explicit
// stack, so neither deep input nor large numbers are lost or overflow.
#include "JsonText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kor::json {

namespace {

// Turns Values into JSON text and back, with helpers that work on the text itself. write and
// write_indented enter write_value, which recurses through write_array and write_object and
// appends to the caller's string, so after an error that string may hold part of a document. parse
// and parse_first feed one Builder per call, whose finish() yields the Value or the error.
// compact, raw_members and first_value_text scan the source text with string_end and value_end;
// these scanners do not check the grammar, so each use is paired with a parse.
constexpr char kHex[] = "0123456789abcdef";

// Length of the valid UTF-8 sequence at s[i], or 0 when it is invalid.
size_t utf8_length(std::string_view s, size_t i)
{
    // Plain char may be signed, and bytes from 0x80 up would then compare as negative numbers.
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned c = b(i);
    const auto cont = [&](size_t k) { return k < s.size() && (b(k) & 0xC0) == 0x80; };
    // C0 and C1 could only start overlong forms of ASCII, so the range begins at C2.
    if (c >= 0xC2 && c <= 0xDF)
        return cont(i + 1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(i + 1) || !cont(i + 2))
            return 0;
        if ((c == 0xE0 && b(i + 1) < 0xA0) || (c == 0xED && b(i + 1) > 0x9F))
            return 0; // overlong form or UTF-16 surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3))
            return 0;
        // After F0 a second byte below 0x90 is an overlong form; after F4 one above 0x8F would
        // pass U+10FFFF, the last code point.
        if ((c == 0xF0 && b(i + 1) < 0x90) || (c == 0xF4 && b(i + 1) > 0x8F))
            return 0;
        return 4;
    }
    // ASCII bytes end here too, so callers must deal with bytes below 0x80 before they ask.
    return 0;
}

// The code unit of four hex digits at s[k], or -1.
long hex4(std::string_view s, size_t k)
{
    if (k + 4 > s.size())
        return -1;
    long unit = 0;
    for (size_t j = k; j < k + 4; ++j) {
        const char c = s[j];
        const int d = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
        if (d < 0)
            return -1;
        // For "d83d" the unit runs through 13, 216, 3459 and 55357, which is 0xD83D.
        unit = unit * 16 + d;
    }
    return unit;
}

void write_u_escape(unsigned code, std::string& out)
{
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += kHex[(code >> shift) & 0xF];
}

// Declared ahead because arrays and objects recurse into it for their contents.
Error write_value(const Value& v, std::string& out, int indent);

void write_newline(std::string& out, int indent)
{
    if (indent < 0)
        return;
    out += '\n';
    out.append(2 * static_cast<size_t>(indent), ' ');
}

Error write_array(const Value& v, std::string& out, int indent)
{
    out += '[';
    // Compact mode has to stay at -1; adding one would give 0 and start line breaks inside the
    // first container.
    const int inner = indent < 0 ? -1 : indent + 1;
    for (size_t i = 0; i < v.items().size(); ++i) {
        if (i > 0)
            out += ',';
        write_newline(out, inner);
        if (Error e = write_value(v.items()[i], out, inner))
            return e;
    }
    // An empty array gets no line break, so it prints as [] in both modes.
    if (!v.items().empty())
        write_newline(out, indent);
    out += ']';
    return Error();
}

Error write_object(const Value& v, std::string& out, int indent)
{
    // Pointers are sorted instead of members, which leaves v unchanged and copies no values.
    std::vector<const Value::Member*> order;
    order.reserve(v.members().size());
    for (const Value::Member& m : v.members())
        order.push_back(&m);
    if (v.sorted_keys())
        std::sort(order.begin(), order.end(), [](const Value::Member* a, const Value::Member* b) {
            // The order is by bytes, so "B" comes before "a". Without the flag, members go out in
            // the order v holds them.
            return a->first < b->first;
        });
    out += '{';
    const int inner = indent < 0 ? -1 : indent + 1;
    for (size_t i = 0; i < order.size(); ++i) {
        if (i > 0)
            out += ',';
        write_newline(out, inner);
        write_string(order[i]->first, out);
        out += indent < 0 ? ":" : ": ";
        if (Error e = write_value(order[i]->second, out, inner))
            return e;
    }
    if (!order.empty())
        write_newline(out, indent);
    out += '}';
    return Error();
}

Error write_value(const Value& v, std::string& out, int indent)
{
    switch (v.kind()) {
    case Value::Kind::Null:
        out += "null";
        return Error();
    case Value::Kind::Bool:
        out += v.as_bool() ? "true" : "false";
        return Error();
    case Value::Kind::Number:
        if (!v.writable_number())
            return Error::make("json: unsupported value: " + v.text());
        // The literal goes out as held, so no digits are lost on a trip through double.
        out += v.text();
        return Error();
    case Value::Kind::String:
        write_string(v.text(), out);
        return Error();
    case Value::Kind::Array:
        return write_array(v, out, indent);
    case Value::Kind::Object:
        return write_object(v, out, indent);
    case Value::Kind::Raw:
        // Raw text is copied as it is, without indentation even in indented mode, so it must
        // already be complete JSON.
        out += v.text();
        return Error();
    }
    return Error();
}

// Builds Values from SAX events. Containers under construction live on an
// explicit stack; a finished value is appended to its parent.
class Builder {
public:
    using json = nlohmann::json;

    bool null() { return add(Value()); }
    bool boolean(bool b) { return add(Value(b)); }
    // The parser reports only signed literals here, so 0 is "-0": kept as
    // written, as a float's literal is, so that it reads back as -0.0.
    bool number_integer(json::number_integer_t n)
    {
        // "-0" fits the number grammar, so the optional holds a value here.
        return add(n == 0 ? *Value::number_literal("-0") : Value(static_cast<long long>(n)));
    }
    bool number_unsigned(json::number_unsigned_t n)
    {
        return add(Value(static_cast<unsigned long long>(n)));
    }
    bool number_float(json::number_float_t, const json::string_t& literal)
    {
        // The literal is kept and the parsed double ignored, so 0.10 stays 0.10. Integers too
        // large for 64 bits also arrive here and keep all their digits.
        auto v = Value::number_literal(literal);
        return v && add(std::move(*v));
    }
    bool string(json::string_t& s) { return add(Value(std::move(s))); }
    // The SAX interface asks for this handler, but JSON text has no binary values.
    bool binary(json::binary_t&) { return false; }
    bool start_object(std::size_t) { return open(Value::map()); }
    bool key(json::string_t& k)
    {
        // The key waits in the slot of the innermost open object until its value is complete; a
        // nested container works in a slot of its own above it.
        keys_.back() = std::move(k);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Value::array()); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex)
    {
        // A failure recorded earlier is kept, and returning false stops the parser.
        if (!failure_)
            failure_ = Error::make(std::string("json: ") + ex.what());
        return false;
    }

    Result<Value> finish(bool ok)
    {
        // A parse can stop without a recorded message, for instance when a handler returns false,
        // and then the general one is used. The root is moved out below, so finish() is good for
        // one call.
        if (!ok || !done_)
            return {Value(), failure_ ? failure_ : Error::make("json: invalid document")};
        return {std::move(root_), Error()};
    }

private:
    bool open(Value container)
    {
        // Exactly kMaxDepth containers may be open at once. Writing recurses once per level, so
        // this also bounds the call stack write_value needs for a parsed value.
        if (stack_.size() >= static_cast<size_t>(kMaxDepth)) {
            failure_ = Error::make("json: nesting deeper than " + std::to_string(kMaxDepth));
            return false;
        }
        stack_.push_back(std::move(container));
        // Both stacks grow and shrink together, arrays included, so that keys_.back() belongs to
        // stack_.back(). An array's slot just stays empty.
        keys_.emplace_back();
        return true;
    }
    bool close()
    {
        // The container leaves both stacks before add() runs, so that add() sees its parent on
        // top, or an empty stack for the root.
        Value v = std::move(stack_.back());
        stack_.pop_back();
        keys_.pop_back();
        return add(std::move(v));
    }
    bool add(Value v)
    {
        if (stack_.empty()) {
            root_ = std::move(v);
            done_ = true;
            return true;
        }
        // In an object, a repeated key replaces the earlier value through set(): {"a":1,"a":2}
        // gives one member a with value 2.
        Value& parent = stack_.back();
        if (parent.is_array())
            parent.push_back(std::move(v));
        else
            parent.set(std::move(keys_.back()), std::move(v));
        return true;
    }

    std::vector<Value> stack_;
    std::vector<std::string> keys_;
    Value root_;
    bool done_ = false;
    Error failure_;
};

size_t skip_space(std::string_view s, size_t i)
{
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r'))
        ++i;
    return i;
}

// End of the string literal that opens at s[i] (one past its closing quote).
size_t string_end(std::string_view s, size_t i)
{
    for (++i; i < s.size(); ++i) {
        // Steps over the escaped byte, so the inner quote in "a\"b" does not end the literal.
        if (s[i] == '\\')
            ++i;
        else if (s[i] == '"')
            return i + 1;
    }
    // An unclosed literal runs to the end of the text; first_value_text relies on parse() to
    // refuse it.
    return s.size();
}

// End of the value that starts at s[i]; the text is known to be valid JSON.
size_t value_end(std::string_view s, size_t i)
{
    if (s[i] == '"')
        return string_end(s, i);
    if (s[i] != '{' && s[i] != '[') {
        // A number, true, false or null has no closing mark, so it ends at a delimiter, at white
        // space or with the text.
        while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ']' && s[i] != ' ' &&
               s[i] != '\t' && s[i] != '\n' && s[i] != '\r')
            ++i;
        return i;
    }
    int depth = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '"') {
            // Strings are passed over whole, so brackets inside them are not counted: {"a":"}"}
            // ends at its last brace.
            i = string_end(s, i);
            continue;
        }
        // One counter serves both bracket kinds, since parse() is what refuses a mismatched pair.
        if (c == '{' || c == '[')
            ++depth;
        else if ((c == '}' || c == ']') && --depth == 0)
            return i + 1;
        ++i;
    }
    return i;
}

} // namespace

Result<std::string> compact(std::string_view text)
{
    // The parse only proves the grammar and its Value is dropped. Copying from the text keeps
    // member order, repeated keys and number spelling as written.
    if (auto v = parse(text); v.err)
        return {{}, v.err};
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            ++i;
            continue;
        }
        if (c != '"') {
            out += c;
            ++i;
            continue;
        }
        const size_t end = string_end(text, i);
        for (; i < end; ++i) {
            const auto b = static_cast<unsigned char>(text[i]);
            // In valid JSON these characters occur only inside strings, where an escape reads back
            // as the same character.
            if (b == '<' || b == '>' || b == '&') {
                write_u_escape(b, out);
            } else if (b == 0xE2 && i + 2 < end &&
                       static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                       (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8) {
                // The last byte is A8 or A9, and its low bit chooses between U+2028 and U+2029.
                write_u_escape(0x2028 + (static_cast<unsigned char>(text[i + 2]) & 1), out);
                // Two bytes here and one from the loop step pass the three-byte sequence.
                i += 2;
            } else {
                out += static_cast<char>(b);
            }
        }
    }
    return {std::move(out), Error()};
}

Result<std::vector<RawMember>> raw_members(std::string_view text)
{
    // The walk below indexes text[i] without range checks, which holds only because a valid object
    // is known to have its colons and closing brace.
    const auto v = parse(text);
    if (v.err)
        return {{}, v.err};
    // Appended: gcc 12 takes the move out of a concatenated temporary
    // (a + b) for a short-string overflow.
    if (!v.value.is_object())
        return {{},
                Error::make(std::string("json: cannot read ")
                                .append(v.value.is_array() ? "an array" : "a scalar")
                                .append(" as an object"))};
    std::vector<RawMember> members;
    size_t i = skip_space(text, 0) + 1; // past "{"
    for (;;) {
        i = skip_space(text, i);
        if (text[i] == '}')
            break;
        const size_t key_end = string_end(text, i);
        // The key is parsed with its quotes as a small document of its own, which decodes its
        // escapes.
        auto key = parse(text.substr(i, key_end - i));
        i = skip_space(text, skip_space(text, key_end) + 1); // past ":"
        const size_t end = value_end(text, i);
        // The value keeps its exact text: {"a": [1, 2] } gives a with "[1, 2]". Repeated keys give
        // repeated members here, unlike in a parsed Value.
        members.emplace_back(key.value.text(), std::string(text.substr(i, end - i)));
        i = skip_space(text, end);
        if (text[i] == ',')
            ++i;
    }
    return {std::move(members), Error()};
}

std::string_view first_value_text(std::string_view text)
{
    const size_t start = skip_space(text, 0);
    if (start >= text.size())
        return {};
    // Whatever follows the value is ignored, so {"a":1} tail gives {"a":1}. The result is a view
    // into the caller's text and lives no longer than it.
    const size_t end = value_end(text, start);
    const std::string_view value = text.substr(start, end - start);
    // value_end only finds where a value would stop; parse() decides whether it is one.
    return parse(value).err ? std::string_view() : value;
}

void write_string(std::string_view s, std::string& out)
{
    out += '"';
    const auto plain = [](unsigned char c) {
        return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
    };
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (plain(c)) {
            // Runs of plain bytes are appended in one piece rather than byte by byte.
            size_t j = i + 1;
            while (j < s.size() && plain(static_cast<unsigned char>(s[j])))
                ++j;
            out.append(s.data() + i, j - i);
            i = j;
            continue;
        }
        if (c < 0x80) {
            switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '<':
            case '>':
            case '&':
                // These get the same escapes as in compact(), so both functions give them one
                // form.
                write_u_escape(c, out);
                break;
            default:
                if (c < 0x20)
                    write_u_escape(c, out);
                else
                    out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        const size_t n = utf8_length(s, i);
        if (n == 0) {
            // Each invalid byte yields one replacement and the scan resumes at the next byte, so
            // E2 82 followed by "a" gives two replacements and then a.
            out += "\\ufffd";
            ++i;
            continue;
        }
        // U+2028 and U+2029 (E2 80 A8/A9) break JavaScript string literals.
        if (n == 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xA8) {
            write_u_escape(0x2028 + (static_cast<unsigned char>(s[i + 2]) & 1), out);
        } else {
            out.append(s.substr(i, n));
        }
        i += n;
    }
    out += '"';
}

std::string format_double(double x)
{
    char buf[64];
    const double a = std::fabs(x);
    // 0.000001 stays fixed while 0.0000001 becomes 1e-7; 1e20 is written out in 21 digits and 1e21
    // as 1e+21. Zero is excluded because it would fall under the lower bound.
    const bool exponent = a != 0 && (a < 1e-6 || a >= 1e21);
    const auto fmt = exponent ? std::chars_format::scientific : std::chars_format::fixed;
    // Without a precision, to_chars writes the shortest digits that read back as the same double.
    const auto res = std::to_chars(buf, buf + sizeof buf, x, fmt);
    std::string s(buf, res.ptr);
    // Exponents are written without a leading zero: 1e-07 becomes 1e-7.
    const size_t n = s.size();
    // In 1e-10 the third place from the end differs, and in 1e-100 the "e" lies further left, so
    // neither is changed.
    if (exponent && n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0')
        s.erase(n - 2, 1);
    return s;
}

Error write(const Value& v, std::string& out)
{
    return write_value(v, out, -1);
}

Error write_indented(const Value& v, std::string& out)
{
    // Level 0 puts the outer brackets at the margin and their contents two spaces in.
    return write_value(v, out, 0);
}

std::string to_string(const Value& v)
{
    std::string out;
    // One unwritable value anywhere turns the whole result into "null"; the partial text is
    // dropped.
    if (write(v, out))
        return "null";
    return out;
}

namespace {

Result<Value> parse_text(std::string_view text, bool whole)
{
    Builder builder;
    bool ok = false;
    try {
        // The last argument is the parser's strict flag: true refuses anything but white space
        // after the value, false stops reading there.
        ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                       nlohmann::json::input_format_t::json, whole);
    } catch (const std::exception& ex) {
        return {Value(), Error::make(std::string("json: ") + ex.what())};
    }
    return builder.finish(ok);
}

} // namespace

Result<Value> parse(std::string_view text)
{
    return parse_text(text, true);
}

std::string with_replacement_characters(std::string_view s)
{
    constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(s.size());
    // A backslash starts an escape only inside a string, so quotes are tracked. An escaped quote
    // is copied together with its backslash below and never reaches this toggle.
    bool in_string = false;
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            const size_t n = utf8_length(s, i);
            out.append(n == 0 ? kReplacement : s.substr(i, n));
            i += n == 0 ? 1 : n;
        } else if (c == '"' || !in_string || c != '\\') {
            in_string = c == '"' ? !in_string : in_string;
            out += static_cast<char>(c);
            ++i;
        } else {
            const long unit = i + 1 < s.size() && s[i + 1] == 'u' ? hex4(s, i + 2) : -1;
            const bool high = unit >= 0xD800 && unit <= 0xDBFF;
            const long next = high && i + 7 < s.size() && s[i + 6] == '\\' && s[i + 7] == 'u'
                                  ? hex4(s, i + 8)
                                  : -1;
            if (high && next >= 0xDC00 && next <= 0xDFFF) {
                out.append(s.substr(i, 12));
                i += 12;
            } else if (unit >= 0xD800 && unit <= 0xDFFF) {
                // Only the lone half is replaced, so an escape right after it is examined afresh.
                out += "\\ufffd";
                i += 6;
            } else {
                out.append(s.substr(i, 2));
                i += 2;
            }
        }
    }
    return out;
}

Result<Value> parse_first(std::string_view text)
{
    return parse_text(text, false);
}

} // namespace kor::json
