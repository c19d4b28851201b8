// The cells of a legacy VTK field file that a 3-D field request wrote,
// read back with VTK's reader for the runnex tests: each cell's vector,
// domain, centre and volume, and the spread between two such files.
#pragma once

#include <array>
#include <filesystem>
#include <vector>

namespace runnex_test {

using Vector = std::array<double, 3>;

inline double norm2(const Vector& v)
{
    return v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
}

// The cells of a tetrahedral grid: each one's vector of the cell array
// `name` (or its point array's mean over its corners, in the first
// component), domain ("mask"), centre (mm) and volume (mm^3).
struct Cells {
    std::vector<Vector> value, centre;
    std::vector<int> domain;
    std::vector<double> volume;
};

// The cells of the file at path; a test failure and no cells when the file
// holds no such array or no "mask".
Cells read_cells(const std::filesystem::path& path, const char* name, bool point_scalars = false);

// The largest |a - s b| over the cells, over the largest |b|.
double cells_spread(const Cells& a, const Cells& b, double s = 1.0);

} // namespace runnex_test
