// The system's JSON byte form, written and read. Writing escapes "<", ">"
// and "&" as \u003c, \u003e, \u0026 (and U+2028, U+2029), replaces invalid
// UTF-8 with U+FFFD, sorts map keys and writes doubles in the shortest form
// that reads back exactly ("1e-7", "1e+21", "-0").
#pragma once

#include "Error.h"
#include "JsonValue.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kor::json {

// Appends the compact form of v to out. Fails for a NaN or infinite number,
// leaving what was written so far.
Error write(const Value& v, std::string& out);
// Indented form: each level two spaces more than `indent` levels of two.
Error write_indented(const Value& v, std::string& out);
// The compact form; an unwritable number is written as null.
std::string to_string(const Value& v);

// Reads exactly one JSON value (white space around it allowed). Objects come
// back as maps; duplicate keys keep the last value. Nesting deeper than
// kMaxDepth is refused.
inline constexpr int kMaxDepth = 512;
Result<Value> parse(std::string_view text);
// Reads the first JSON value of text (white space before it allowed); what
// follows the value is not looked at.
Result<Value> parse_first(std::string_view text);
// JSON text with every invalid UTF-8 byte, and every escaped surrogate
// without its pair inside a string, replaced by U+FFFD.
std::string with_replacement_characters(std::string_view text);

// The compact form of JSON text as it was written: white space outside
// strings removed, member order and escapes kept, "<", ">", "&", U+2028 and
// U+2029 inside strings escaped. Fails when the text is not one JSON value.
Result<std::string> compact(std::string_view text);
// The members of a JSON object text in order: decoded key and the exact text
// of the value. Fails when the text is not one JSON object.
using RawMember = std::pair<std::string, std::string>;
Result<std::vector<RawMember>> raw_members(std::string_view objectText);
// The text of the first JSON value in text (leading white space skipped),
// for text that begins with a complete value; empty when it does not.
std::string_view first_value_text(std::string_view text);

// Appends a JSON string literal of s.
void write_string(std::string_view s, std::string& out);
// The shortest round-trip text of a finite double in the system's form.
std::string format_double(double x);

} // namespace kor::json
