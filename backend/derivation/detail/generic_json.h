// JSON read generically: objects as maps (keys sorted when written) and
// numbers as 64-bit floats, so that key order and the spelling of numbers
// make no difference to the written form.
#pragma once

#include "JsonText.h"
#include "JsonValue.h"

namespace kor::derivation::detail {

inline json::Value generic(const json::Value& v)
{
    if (v.is_number())
        return json::Value(v.as_double().value_or(0));
    if (v.is_array()) {
        json::Value out = json::Value::array();
        for (const json::Value& item : v.items())
            out.push_back(generic(item));
        return out;
    }
    if (v.is_object()) {
        json::Value out = json::Value::map();
        for (const auto& [key, member] : v.members())
            out.set(key, generic(member));
        return out;
    }
    if (v.is_raw()) {
        auto parsed = json::parse(v.text());
        return parsed.err ? json::Value() : generic(parsed.value);
    }
    return v;
}

} // namespace kor::derivation::detail
