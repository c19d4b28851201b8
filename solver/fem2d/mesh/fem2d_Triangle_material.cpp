// Reluctivity of a triangle from its tables: one parameter through the
// triangle's x-y table, two or three through a grid table whose rows hold
// the parameter values in the abscissa and the first value columns and the
// reluctivity in the next column. A parameter outside the grid is held at
// the grid's edge, so the look-up answers the edge value there.
#include "fem2d_Triangle.h"

#include "fem_Table.h"
#include "fem_Table_Multicol.h"

#include <cmath>
#include <utility>

namespace {

constexpr double kGridTolerance = 1e-6; // grid values this close are one grid line
constexpr int kMaxDims = 3;

struct Interval {
    double lo;
    double hi;
};

// Parameter column k of row r: the abscissa for k = 0, else value column k - 1.
double grid_value(const fem_Table_Multicol& t, int k, int r)
{
    return k == 0 ? t.x[r] : t.columns[k - 1][r];
}

// True when t holds rows and the dims parameter columns plus the result column.
bool usable_grid(const fem_Table_Multicol* t, int dims)
{
    if (!t || t->rows <= 0 || !t->x || !t->columns || t->n_columns < dims)
        return false;
    for (int c = 0; c < dims; ++c)
        if (!t->columns[c])
            return false;
    return true;
}

// The grid interval of column k around p: a target on a grid line starts
// the interval there, except on the last line, where it ends it. Outside
// the grid both ends fall on the nearest edge line.
Interval bracket(const fem_Table_Multicol& t, int k, double p)
{
    const double last = grid_value(t, k, t.rows - 1);
    Interval b{grid_value(t, k, 0), last};
    for (int r = 0; r < t.rows; ++r) {
        const double v = grid_value(t, k, r);
        const bool at_last = std::abs(v - last) <= kGridTolerance;
        const bool on_target = std::abs(v - p) <= kGridTolerance;
        bool taken_as_lo = false;
        if ((at_last ? v < p : v <= p) && v >= b.lo) {
            b.lo = v;
            taken_as_lo = true;
        }
        if ((taken_as_lo && on_target ? v > p : v >= p) && v <= b.hi)
            b.hi = v;
    }
    return b;
}

// The last row whose parameter values all match corner; row 0 when none does.
int corner_row(const fem_Table_Multicol& t, int dims, const double* corner)
{
    int found = 0;
    for (int r = 0; r < t.rows; ++r) {
        bool match = true;
        for (int k = 0; k < dims && match; ++k)
            match = std::abs(grid_value(t, k, r) - corner[k]) <= kGridTolerance;
        if (match)
            found = r;
    }
    return found;
}

// Multilinear interpolation over the grid cell holding params (dims = 2 or
// 3): the corners' results weighted by the products of (p - lo) / (hi - lo)
// and its complement. A collapsed interval (outside the grid, or an axis of
// one line) weighs its line fully, which holds the result at the edge.
double interpolate_grid(const fem_Table_Multicol& t, int dims, const std::vector<double>& params)
{
    Interval cell[kMaxDims];
    double w[kMaxDims];
    for (int k = 0; k < dims; ++k) {
        cell[k] = bracket(t, k, params[k]);
        const double width = cell[k].hi - cell[k].lo;
        w[k] = width > 0.0 ? (params[k] - cell[k].lo) / width : 0.0;
    }
    const double* result = t.columns[dims - 1];
    double sum = 0.0;
    for (int c = 0; c < (1 << dims); ++c) {
        double corner[kMaxDims];
        double weight = 1.0;
        for (int k = 0; k < dims; ++k) {
            const bool upper = (c >> k) & 1;
            corner[k] = upper ? cell[k].hi : cell[k].lo;
            weight *= upper ? w[k] : 1.0 - w[k];
        }
        if (weight != 0.0)
            sum += weight * result[corner_row(t, dims, corner)];
    }
    return sum;
}

double interpolate_or_zero(const std::vector<double>& params, const fem_Table_Multicol* t, int dims)
{
    if (static_cast<int>(params.size()) < dims || !usable_grid(t, dims))
        return 0.0;
    return interpolate_grid(*t, dims, params);
}

} // namespace

void fem2d_Triangle::set_nu_by_intepolation(std::vector<double> params)
{
    if (params.size() == 1) {
        if (nu_table)
            nu = nu_table->interpolation(params[0]);
    } else if (params.size() == 2) {
        nu = intepolation2(std::move(params), loss_table);
    } else if (params.size() >= 3) {
        nu = intepolation3_test(std::move(params), loss_table);
    }
}

double fem2d_Triangle::intepolation2(std::vector<double> params, fem_Table_Multicol* t) const
{
    return interpolate_or_zero(params, t, 2);
}

double fem2d_Triangle::intepolation3_test(std::vector<double> params, fem_Table_Multicol* t) const
{
    return interpolate_or_zero(params, t, 3);
}
