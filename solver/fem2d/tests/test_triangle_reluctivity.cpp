// Reluctivity look-ups of a triangle: linear in one table, bi- and
// trilinear in grid tables, held at the grid's edges outside it.
#include "fem2d_Triangle.h"
#include "fem_Table.h"
#include "fem_Table_Multicol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr double kRounding = 1e-12; // a few ulps of sums of O(10) values

// A grid table over the given axes (x-major row order), each row holding the
// axis values in the parameter columns and f of them in the next column.
std::unique_ptr<fem_Table_Multicol> grid_table(const std::vector<std::vector<double>>& axes,
                                               const std::function<double(const double*)>& f)
{
    // The row count is the product of the axis lengths: axes of 3 and 2 values give 6 rows, one
    // for each grid point.
    const int dims = static_cast<int>(axes.size());
    int rows = 1;
    for (const auto& axis : axes)
        rows *= static_cast<int>(axis.size());
    // dims is the number of y columns: dims - 1 for the parameters after the first, which sits in
    // the x column, and one for the value.
    auto table = std::make_unique<fem_Table_Multicol>(dims);
    table->ftable_allocate(rows);
    for (int r = 0; r < rows; ++r) {
        // Room for three parameters, so axes may hold at most three lists.
        double p[3];
        int rest = r;
        // Splits the row number into one index per axis, starting from the last axis, which
        // therefore varies fastest. With axes {0, 1, 3} and {10, 20}, row 3 gives 3 % 2 = 1, so y
        // = 20, then 3 / 2 = 1, so x = 1.
        for (int k = dims - 1; k >= 0; --k) {
            const int n = static_cast<int>(axes[k].size());
            p[k] = axes[k][rest % n];
            rest /= n;
        }
        table->x_set_value(r, p[0]);
        for (int k = 1; k < dims; ++k)
            table->y_set_value(k - 1, r, p[k]);
        table->y_set_value(dims - 1, r, f(p));
    }
    return table;
}

double bilinear(const double* p)
{
    // Linear in each variable on its own, with a product term, so bilinear interpolation
    // reproduces it up to rounding and any error belongs to the look-up.
    return 2.0 + 3.0 * p[0] - p[1] + 0.5 * p[0] * p[1];
}

double trilinear(const double* p)
{
    // The product of all three parameters makes a look-up that ignores one of the cell's corners
    // fail.
    return 1.0 + p[0] + 2.0 * p[1] + 3.0 * p[2] + p[0] * p[1] * p[2];
}

struct LookupCase {
    const char* what;
    std::vector<double> params;
    double expected;
};

} // namespace

TEST(TriangleReluctivity, BilinearGridIsExactInsideAndHeldAtItsEdges)
{
    // The x axis is unevenly spaced, so a look-up that assumed a constant step would pick wrong
    // weights.
    auto table = grid_table({{0.0, 1.0, 3.0}, {10.0, 20.0}}, bilinear);
    // Outside points are expected to give the value at the nearest grid edge. For x = -5 and y =
    // 15 that is bilinear(0, 15) = -13, whereas continuing the first cell's slope would give
    // -65.5.
    const double x_lo[2] = {0.0, 15.0}, x_hi[2] = {3.0, 15.0}, y_lo[2] = {0.5, 10.0},
                 y_hi[2] = {0.5, 20.0};
    const double corner_hi[2] = {3.0, 20.0}, corner_lo[2] = {0.0, 10.0};
    const LookupCase cases[] = {
        {"inside", {0.5, 15.0}, 2.0 + 1.5 - 15.0 + 3.75},
        {"inner grid line", {1.0, 12.0}, 2.0 + 3.0 - 12.0 + 6.0},
        {"last grid values", {3.0, 20.0}, bilinear(corner_hi)},
        {"first grid values", {0.0, 10.0}, bilinear(corner_lo)},
        {"x below the grid", {-5.0, 15.0}, bilinear(x_lo)},
        {"x above the grid", {10.0, 15.0}, bilinear(x_hi)},
        {"y below the grid", {0.5, -3.0}, bilinear(y_lo)},
        {"y above the grid", {0.5, 99.0}, bilinear(y_hi)},
        {"both beyond a corner", {7.0, 1e9}, bilinear(corner_hi)},
    };
    // This triangle has no tables of its own: the look-up works on the table passed in.
    const fem2d_Triangle t{};
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(t.intepolation2(c.params, table.get()), c.expected, kRounding);
    }
}

// x^2 + y sampled on x = 0, 1, 3: between 1 and 3 the look-up is the chord
// (15 at x = 2, y = 10), not the sampled function (14).
TEST(TriangleReluctivity, InterpolatesLinearlyWithinTheGridCell)
{
    auto table = grid_table({{0.0, 1.0, 3.0}, {10.0, 20.0}},
                            [](const double* p) { return p[0] * p[0] + p[1]; });
    const fem2d_Triangle t{};
    // The neighbours at y = 10 are 1 + 10 = 11 and 9 + 10 = 19, and x = 2 lies halfway between
    // them, which gives 15.
    EXPECT_NEAR(t.intepolation2({2.0, 10.0}, table.get()), 15.0, kRounding);
    EXPECT_NEAR(t.intepolation2({0.5, 15.0}, table.get()), 0.5 + 15.0, kRounding);
}

TEST(TriangleReluctivity, TrilinearGridIsExactInsideAndHeldAtItsEdges)
{
    // Two values per axis make a single cell of eight rows. The inside point gives 1 + 0.5 + 2 + 3
    // + 0.5 = 7, and z = 9 is held at 4, giving 17.5.
    auto table = grid_table({{0.0, 1.0}, {0.0, 2.0}, {0.0, 4.0}}, trilinear);
    const double inside[3] = {0.5, 1.0, 1.0}, z_hi[3] = {0.5, 1.0, 4.0},
                 all_lo[3] = {0.0, 0.0, 0.0};
    const LookupCase cases[] = {
        {"inside", {0.5, 1.0, 1.0}, trilinear(inside)},
        {"z above the grid", {0.5, 1.0, 9.0}, trilinear(z_hi)},
        {"all below the grid", {-1.0, -1.0, -1.0}, trilinear(all_lo)},
    };
    const fem2d_Triangle t{};
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(t.intepolation3_test(c.params, table.get()), c.expected, kRounding);
    }
}

TEST(TriangleReluctivity, MissingOrShortTablesGiveZero)
{
    // With a single y column there is no room for both a second parameter and a value.
    auto one_column = std::make_unique<fem_Table_Multicol>(1);
    one_column->ftable_allocate(2);
    // Has enough columns but is never allocated, so it has no rows.
    auto empty = std::make_unique<fem_Table_Multicol>(2);
    auto grid = grid_table({{0.0, 1.0}, {0.0, 1.0}}, bilinear);
    const fem2d_Triangle t{};
    EXPECT_EQ(t.intepolation2({0.5, 0.5}, nullptr), 0.0);
    EXPECT_EQ(t.intepolation3_test({0.5, 0.5, 0.5}, nullptr), 0.0);
    EXPECT_EQ(t.intepolation2({0.5, 0.5}, one_column.get()), 0.0);
    EXPECT_EQ(t.intepolation2({0.5, 0.5}, empty.get()), 0.0);
    // The grid is complete here, but only one of the two parameters is given.
    EXPECT_EQ(t.intepolation2({0.5}, grid.get()), 0.0);
    EXPECT_EQ(t.intepolation3_test({0.5, 0.5, 0.5}, grid.get()), 0.0); // no third parameter column
}

TEST(TriangleReluctivity, SetNuPicksTheTableByParameterCount)
{
    fem2d_Triangle t;
    t.nu_table = new fem_Table(); // owned by the triangle from here on
    t.nu_table->ftable_allocate(2);
    t.nu_table->x_set_value(0, 0.0);
    t.nu_table->x_set_value(1, 1.0);
    t.nu_table->y_set_value(0, 5.0);
    t.nu_table->y_set_value(1, 7.0);
    // loss_table holds the grid that the two-parameter reluctivity look-up reads. release() hands
    // it to the triangle, as with nu_table, so the test must not delete either one.
    t.loss_table = grid_table({{0.0, 1.0}, {10.0, 20.0}}, bilinear).release();

    t.nu = -1.0;
    // An empty parameter list selects no table and leaves nu as it was, unlike a failed look-up,
    // which overwrites it with 0.
    t.set_nu_by_intepolation({});
    EXPECT_EQ(t.nu, -1.0);
    // One parameter reads nu_table: halfway between 5 and 7 is 6. Beyond the last abscissa, the
    // next call holds the end value 7.
    t.set_nu_by_intepolation({0.5});
    EXPECT_NEAR(t.nu, 6.0, kRounding);
    t.set_nu_by_intepolation({2.0});
    EXPECT_NEAR(t.nu, 7.0, kRounding);
    const double p[2] = {0.25, 12.0};
    // Two parameters switch to loss_table: 2 + 0.75 - 12 + 1.5 = -7.75, a value nu_table could not
    // give.
    t.set_nu_by_intepolation({0.25, 12.0});
    EXPECT_NEAR(t.nu, bilinear(p), kRounding);
    t.set_nu_by_intepolation({0.25, 12.0, 1.0}); // the grid has no third parameter column
    EXPECT_EQ(t.nu, 0.0);
}
