// Reading fields of untyped JSON documents (manifests the backend sealed
// itself) and writing the optional keys of the job views, which are left
// out when empty.
#pragma once

#include "JsonValue.h"
#include "Rfc3339.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kor::app::detail {

// The text of a string value; empty for anything else.
inline std::string textOf(const json::Value* v)
{
    return v && v->is_string() ? v->text() : std::string();
}

// An integer value; 0 for anything else.
inline std::int64_t intOf(const json::Value* v)
{
    return v && v->is_number() ? v->as_int64().value_or(0) : 0;
}

// A copy of a list value; an empty list for null, absent or anything else.
inline json::Value listOf(const json::Value* v)
{
    return v && v->is_array() ? *v : json::Value::array();
}

// The items of a list value, by reference; none for anything else.
inline const std::vector<json::Value>& itemsOf(const json::Value* v)
{
    static const std::vector<json::Value> none;
    return v && v->is_array() ? v->items() : none;
}

// A parsed document with its objects written in the order they were read
// (the parser's objects write their keys sorted).
inline json::Value inReadOrder(const json::Value& v)
{
    if (v.is_array()) {
        json::Value out = json::Value::array();
        for (const json::Value& item : v.items())
            out.push_back(inReadOrder(item));
        return out;
    }
    if (!v.is_object())
        return v;
    json::Value out = json::Value::record();
    for (const auto& [key, member] : v.members())
        out.set(key, inReadOrder(member));
    return out;
}

inline void setText(json::Value& rec, const char* key, const std::string& text)
{
    if (!text.empty())
        rec.set(key, text);
}

inline void setTime(json::Value& rec, const char* key, const std::optional<SysTime>& at)
{
    if (at)
        rec.set(key, format_rfc3339(*at));
}

} // namespace kor::app::detail
