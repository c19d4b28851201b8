// Lenient field readers for the store's JSON records: a missing or null
// key leaves the field empty, a key of the wrong type is an error naming it.
#pragma once

#include "Error.h"
#include "JsonValue.h"
#include "Rfc3339.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kor::app::detail {

class FieldReader {
public:
    FieldReader(const json::Value& obj, std::string what) : obj_(obj), what_(std::move(what)) {}

    void text(const char* key, std::string& out);
    void text(const char* key, std::optional<std::string>& out);
    void integer(const char* key, std::int64_t& out);
    void integer(const char* key, std::optional<std::int64_t>& out);
    void number(const char* key, std::optional<double>& out);
    void boolean(const char* key, bool& out);
    void boolean(const char* key, std::optional<bool>& out);
    void time(const char* key, SysTime& out);
    void time(const char* key, std::optional<SysTime>& out);
    void texts(const char* key, std::optional<std::vector<std::string>>& out);
    void integers(const char* key, std::vector<std::int64_t>& out);
    // Any JSON value; null when absent. `object` requires an object.
    void raw(const char* key, json::Value& out, bool object = false);
    // A nested object or array for a record reader of its own; nullptr when
    // absent or null (or of the wrong type, which fails).
    const json::Value* object(const char* key);
    const json::Value* array(const char* key);
    // Keeps the error of a nested record's decoding.
    void nested(const Error& e);
    const Error& error() const { return err_; }

private:
    const json::Value* get(const char* key);
    void fail(const char* key, const char* want);

    const json::Value& obj_;
    std::string what_;
    Error err_;
};

// Writers for optional members: absent values become null.
json::Value optional_text(const std::optional<std::string>& s);
json::Value optional_time(const std::optional<SysTime>& t);

} // namespace kor::app::detail
