// The text of an expression times a factor, shared by the readers that
// turn a value given in SI into the model unit (the Sorvix source record,
// Planix's boundary-condition reader).
#pragma once

#include <charconv>
#include <string>

namespace ydetail {

// "(text)*factor" with the factor in the shortest form that reads back as
// the same double; the text itself when factor is 1.
inline std::string scaled_expression(const std::string& text, double factor)
{
    if (factor == 1.0)
        return text;
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, factor).ptr;
    return "(" + text + ")*" + std::string(digits, end);
}

} // namespace ydetail
