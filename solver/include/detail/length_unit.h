// The length units of a problem document's "Unit": "m", or a text whose
// first two letters are "km", "cm", "mm" or "um" (micrometres). Any other
// text names no unit, and the readers refuse it: taken as metres, a model
// in inches or in "MM" would solve at the wrong size. Header-only: Planix
// and Voluna both read it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ydetail {

struct LengthUnit {
    const char* name;
    double metres; // metres per unit
};

inline constexpr LengthUnit kMetre = {"m", 1.0};
inline constexpr LengthUnit kPrefixedUnits[] = {
    {"km", 1000.0}, {"cm", 0.01}, {"mm", 0.001}, {"um", 1e-6}};

// The unit the text names, or none.
inline std::optional<LengthUnit> length_unit(std::string_view text)
{
    if (text == kMetre.name)
        return kMetre;
    for (const LengthUnit& unit : kPrefixedUnits)
        if (text.substr(0, 2) == unit.name)
            return unit;
    return std::nullopt;
}

// The refusal of a text that names no unit.
inline std::string unknown_unit_message(std::string_view text)
{
    return "the \"Unit\" \"" + std::string(text) +
           "\" is no length unit: use \"m\", \"km\", \"cm\", \"mm\" or \"um\"";
}

} // namespace ydetail
