// The units the remeshing tests put a model in: metres per model unit,
// whether the reader scales a mesh file's millimetres into the unit, and the
// lengths the remesh steps' mesh files hold per model length (millimetres,
// or the unit itself in "mm" and under "mode" 2, where the reader scales
// nothing).
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace test_support {

struct ModelUnit {
    const char* name;
    double metres;
    bool scaled;
    double file_scale;
};

inline constexpr ModelUnit kModelUnits[] = {
    {"Millimetres", 1e-3, false, 1.0},
    {"Metres", 1.0, true, 1e3},
    {"Micrometres", 1e-6, true, 1e-3},
    {"MetresUnderMode2", 1.0, false, 1.0},
};

inline void PrintTo(const ModelUnit& unit, std::ostream* os)
{
    *os << unit.name;
}

inline std::string model_unit_name(const testing::TestParamInfo<ModelUnit>& info)
{
    return info.param.name;
}

} // namespace test_support
