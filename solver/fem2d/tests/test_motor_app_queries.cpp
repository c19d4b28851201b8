// The run wrapper's motor-application queries that need no solved run: the
// back EMF's fundamental from a known sine series and the mean of a skewed
// machine's slices.
#include "CFem2dRunWrapper.h"
#include "FieldQuantityValue.h"
#include "IMotorAppResults.h"
#include "fem_Table_Multicol.h"
#include "yException2D.h"

#include "driver/detail/back_emf_fundamental.h"
#include "support/host_results.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace {

TEST(MotorAppQueries, FundamentalOfAKnownSineSeries)
{
    // One period over m values with a mean and a third harmonic: |X_1| = A m / 2.
    struct Case {
        int m;
        double expected; // A m / 2 / (m / 2)
    } const cases[] = {{100, 3.0}, {99, 3.0 * 99.0 / 2.0 / 49.0}, {8, 3.0}};
    for (const Case& c : cases) {
        std::vector<double> emf(static_cast<std::size_t>(c.m));
        for (int k = 0; k < c.m; ++k) {
            const double phase = 2.0 * std::numbers::pi * k / c.m;
            emf[static_cast<std::size_t>(k)] =
                0.5 + 3.0 * std::sin(phase + 0.4) + 0.7 * std::sin(3.0 * phase);
        }
        EXPECT_NEAR(planix_detail::fundamental_amplitude(emf), c.expected, 1e-12)
            << c.m << " values";
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(planix_detail::fundamental_amplitude({1.0}), 0.0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Warning:"), std::string::npos);
}

// A results record as the host makes it: tables with their columns.
struct HostRecord : host_results::HostTables {
    std::vector<std::unique_ptr<KOR::FieldQuantityValue>> fields;
    // A slice's rows: value v(slice, row) in every column.
    void fill(int rows, double slice)
    {
        for (fem_Table_Multicol* t : {&torque, &current, &ohmic, &core})
            t->ftable_allocate(rows);
        back_emf.ftable_allocate(rows - 1);
        for (int i = 0; i < rows; ++i)
            for (fem_Table_Multicol* t : {&torque, &current, &ohmic, &core, &back_emf}) {
                if (i >= t->n_item())
                    continue;
                t->x_set_value(i, 0.1 * i);
                for (int c = 0; c < t->n_col(); ++c)
                    t->y_set_value(c, i, value(slice, i, c));
            }
        for (int k = 0; k < rows; ++k) {
            fields.push_back(std::make_unique<KOR::FieldQuantityValue>());
            KOR::FieldQuantityValue* f = fields.back().get();
            if (record.vector_potential.last)
                record.vector_potential.last->reserved = f;
            else
                record.vector_potential.first = f;
            record.vector_potential.last = f;
            ++record.vector_potential.count;
        }
    }
    static double value(double slice, int row, int column)
    {
        return 10.0 * slice + row + 0.01 * column;
    }
};

TEST(MotorAppQueries, SkewOfThreeSlicesAveragesTheRows)
{
    constexpr int kRows = 4;
    HostRecord slices[3];
    for (int s = 0; s < 3; ++s)
        slices[s].fill(kRows, s);
    HostRecord out;
    CFem2dRunWrapper wrapper(0, 1, false);
    KOR::IMotorAppResults* result = &out.record;
    for (int s = 0; s < 3; ++s) {
        KOR::IMotorAppResults* slice = &slices[s].record;
        ASSERT_EQ(wrapper.GetFieldMotorApp_SkewModel(s, 3, 2, slice, result), 0);
    }
    ASSERT_EQ(out.torque.n_item(), kRows);
    ASSERT_EQ(out.back_emf.n_item(), kRows - 1);
    for (int i = 0; i < kRows; ++i) {
        const auto r = static_cast<short>(i);
        const double mean = HostRecord::value(1.0, i, 0); // slices 0, 1, 2: mean at slice 1
        EXPECT_NEAR(out.torque.y_value(0, r), mean, 1e-12);
        EXPECT_NEAR(out.core.y_value(0, r), mean, 1e-12);
        EXPECT_NEAR(out.ohmic.y_value(0, r), mean, 1e-12);
        EXPECT_DOUBLE_EQ(out.torque.x_value(r), 0.1 * i);
        for (int c = 0; c < 3; ++c)
            EXPECT_DOUBLE_EQ(out.current.y_value(c, r), HostRecord::value(0.0, i, c))
                << "slice 0's currents";
        if (i < kRows - 1) {
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(out.back_emf.y_value(c, r), HostRecord::value(1.0, i, c), 1e-12);
        }
    }
    // The last slice's field records, shared.
    EXPECT_EQ(out.record.vector_potential.count, kRows);
    EXPECT_EQ(out.record.vector_potential.first, slices[2].record.vector_potential.first);
    EXPECT_EQ(out.record.vector_potential.last, slices[2].record.vector_potential.last);
    EXPECT_EQ(out.record.flux_density.count, 0);

    // A slice of other length is refused, not read past its end.
    HostRecord shorter;
    shorter.fill(kRows - 1, 5.0);
    KOR::IMotorAppResults* slice = &shorter.record;
    EXPECT_THROW(wrapper.GetFieldMotorApp_SkewModel(1, 3, 2, slice, result), yException2D);
}

} // namespace
