// Reading members of the result set manifest's JSON, which the backend
// sealed itself: a member of another type reads as empty.
#pragma once

#include "JsonValue.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kor::derivation::detail {

inline std::string textOf(const json::Value* v)
{
    return v && v->is_string() ? v->text() : std::string();
}

inline std::int64_t intOf(const json::Value* v)
{
    return v && v->is_number() ? v->as_int64().value_or(0) : 0;
}

inline const std::vector<json::Value>& itemsOf(const json::Value* v)
{
    static const std::vector<json::Value> none;
    return v && v->is_array() ? v->items() : none;
}

} // namespace kor::derivation::detail
