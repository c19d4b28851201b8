// The coaxial-cable case of the magnetostatic benchmark: inner conductor of
// radius 1 mm carrying a uniform current density, outer radius 5 mm where
// A = 0, meshed in concentric rings of rings_per_mm rings per millimetre
// (about pi (5 rings_per_mm)^2 nodes: 43 gives about 146 000, 86 about
// 583 000), written as <folder>/output/Kor.prbmsh and Kor.json.
#pragma once

#include "ms_problem_files.h"

#include <filesystem>
#include <string>

namespace coax_case {

inline constexpr double kCurrentDensity = 1e6;  // A/m^2

// Writes the case; returns the problem base path <folder>/output/Kor.
inline std::string write(const std::filesystem::path& folder, int rings_per_mm)
{
    const std::filesystem::path output = folder / "output";
    std::filesystem::create_directories(output);
    const std::string base = (output / "Kor").string();
    ms_files::write_prbmsh(base + ".prbmsh", ms_files::coax(rings_per_mm, 5 * rings_per_mm, 1.0 / rings_per_mm));
    ms_files::write_text(base + ".json", ms_files::coax_json(kCurrentDensity));
    return base;
}

}  // namespace coax_case
