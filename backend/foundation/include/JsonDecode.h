// Strict decoding of JSON records: one value and nothing after it, an object
// where a record is expected, members of the declared types only, and no
// member that the record does not declare. Each refusal names the member.
#pragma once

#include "Error.h"
#include "JsonValue.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kor::json {

// Reads one record's members. Every getter leaves its output unchanged when
// the member is absent or null; a member of another type is an error.
// finish() refuses the members that no getter asked for.
class RecordReader {
public:
    // Refuses anything but an object; `what` names the record in errors.
    static Result<RecordReader> open(const Value& v, std::string_view what);

    Error text(std::string_view key, std::string& out);
    Error text(std::string_view key, std::optional<std::string>& out);
    Error integer(std::string_view key, std::int64_t& out);
    Error integer(std::string_view key, std::optional<std::int64_t>& out);
    Error number(std::string_view key, double& out);
    Error number(std::string_view key, std::optional<double>& out);
    Error boolean(std::string_view key, bool& out);
    Error boolean(std::string_view key, std::optional<bool>& out);
    Error texts(std::string_view key, std::vector<std::string>& out);
    // The raw member (any type), or nullptr when absent.
    const Value* raw(std::string_view key);
    // Refuses a member that is absent or null.
    Error require(std::string_view key);
    Error finish() const;

private:
    RecordReader(const Value* v, std::string what) : value_(v), what_(std::move(what)) {}
    const Value* take(std::string_view key);
    Error type_error(std::string_view key, const Value& v, const char* want) const;

    const Value* value_;
    std::string what_;
    std::set<std::string, std::less<>> seen_;
};

// Parses a request body strictly: exactly one JSON value.
Result<Value> decode_body(std::string_view body);
// Reads the first JSON value of a request body as the HTTP API's decoders
// do: text after the value is not read, and inside strings every invalid
// UTF-8 byte and every escaped surrogate without its pair becomes U+FFFD.
Result<Value> decode_first_value(std::string_view body);

// The JSON type word of a value ("string", "number", ...).
const char* kind_name(const Value& v);

} // namespace kor::json
