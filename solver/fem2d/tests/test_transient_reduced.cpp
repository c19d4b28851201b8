// The transient formulation's members outside the time stepping, on a
// conducting slab (domain 1) beside a current sheet (domain 2), A = 0 at
// x = 0: the sheet's H = J w crosses the slab, so the static field has
// A(a) = B(J w) a at the slab's surface, B(H) from the slab's curve. A
// single step is that static nonlinear field; a reduced sweep over a basis
// holding the static field reproduces it at every sample.
#include "support/lower_side_point.h"
#include "support/ms_problem_files.h"
#include "support/read_problem.h"
#include "support/saturable_slab.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_MOR.h"
#include "fem2d_MagnetoDynamicTransient.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem_Param.h"
#include "fem_Table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace saturable_slab;

struct Slab : ms_files::ReadProblem {
    explicit Slab(const std::string& json) : ReadProblem(slab_mesh(), json) {}
    // A at the slab's surface (x = a, y = 0).
    double surface(const double* a) const
    {
        const fem2d_Point* best = lower_side_point_at(*mesh, kA / (kA + kW));
        return a[best->id];
    }
};

// B at H = J w by bisection on the curve.
double saturated_b()
{
    double lo = 0.0, hi = 2.6;
    for (int i = 0; i < 60; ++i)
        (h_of(0.5 * (lo + hi)) < kDrive * kW ? lo : hi) = 0.5 * (lo + hi);
    return 0.5 * (lo + hi);
}

} // namespace

TEST(TransientSingleStep, EqualsTheStaticNonlinearSolve)
{
    // The static field: the transient run's level 0 (sheet on at t = 0).
    Slab full(slab_json(curve()));
    {
        fem2d_MagnetoDynamicTransient run;
        testing::internal::CaptureStdout();
        ASSERT_EQ(run.fem2d_transient_magneto_dynamic(full.sys.get(), full.mesh.get()), 0);
        testing::internal::GetCapturedStdout();
    }
    const double level0 = full.surface(full.sys->solution_list->first->nodal_values);

    Slab single(slab_json(curve()));
    fem2d_MagnetoDynamicTransient step;
    step.system = single.sys.get();
    step.mesh = single.mesh.get();
    testing::internal::CaptureStdout();
    ASSERT_EQ(step.fem2d_mdt_single_step_simulation(0.5), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("nonlinear iteration=1\n", 0), 0u) << out;
    // The start field is 0, so the first correction is the whole field.
    EXPECT_NE(out.find("iteration 1, error = 1.000000e+00\n"), std::string::npos) << out;
    const double a = single.surface(single.mesh->points->solution);
    // 0.5 %: the spline through the samples against the formula.
    EXPECT_NEAR(a, saturated_b() * kA, 5e-3 * saturated_b() * kA);
    // The transient's static level stops at sum dx^2 / sum x^2 < 1e-4, the
    // single step at 1e-7.
    EXPECT_NEAR(a, level0, 1e-4 * std::fabs(level0));
    EXPECT_EQ(step.torque, 0.0); // no force domain
}

// The heap over many calls is measured by bench_planix's
// BM_SingleStepRepeated.
TEST(TransientSingleStep, RepeatedCallsReuseOneRecord)
{
    Slab slab(slab_json("1000.0"));
    double* const before = slab.mesh->points->solution;
    fem2d_MagnetoDynamicTransient step;
    step.system = slab.sys.get();
    step.mesh = slab.mesh.get();
    testing::internal::CaptureStdout();
    step.fem2d_mdt_single_step_simulation(0.0);
    const fem2d_Solution* record = step.solution;
    const double a0 = slab.surface(slab.mesh->points->solution);
    for (int i = 0; i < 3; ++i)
        step.fem2d_mdt_single_step_simulation(0.0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(step.solution, record);
    EXPECT_EQ(slab.surface(slab.mesh->points->solution), a0);
    step.clear_data();
    EXPECT_EQ(step.unknowns, nullptr);
    EXPECT_EQ(step.solution, nullptr);
    EXPECT_EQ(slab.mesh->points->solution, before);
}

TEST(TransientReducedSweep, BasisOfTheStaticFieldReproducesEverySample)
{
    // Samples of the source time -1 (sheet off), 0.5 and 2 (on): a basis
    // holding the normalised static field gives 0, the field and the field.
    const std::string sweep =
        R"(
  "Parametric": {"num": 1, "items": [{"name": "t", "id": 1, "range": [-1, 2], "num_samples": 3,
    "sampling_type": "equal-spaced"}]},)";
    for (const bool nonlinear : {false, true}) {
        SCOPED_TRACE(nonlinear ? "nonlinear member" : "linear member");
        Slab slab(slab_json("1000.0", sweep));
        // "t" drives nothing: the sample is the sources' time; the time
        // axis's own parameter is not swept here.
        int swept = 0;
        for (fem_Param* p : slab.sys->parameters) {
            p->is_bound = std::string(p->name()) == "t";
            swept += p->is_bound;
        }
        ASSERT_EQ(swept, 1);

        fem2d_MagnetoDynamicTransient step;
        step.system = slab.sys.get();
        step.mesh = slab.mesh.get();
        testing::internal::CaptureStdout();
        step.fem2d_mdt_single_step_simulation(1.0);
        const int n = step.num_dofs;
        std::vector<double> field(step.unknowns, step.unknowns + n);
        const double surface = slab.surface(slab.mesh->points->solution);
        step.clear_data();
        double norm = 0.0;
        for (const double v : field)
            norm += v * v;
        norm = std::sqrt(norm);

        fem2d_MOR model(slab.sys.get(), slab.mesh.get(), false);
        model.num_dofs = n;
        model.num_basis = 1;
        model.real_basis = new double* [1] { new double[static_cast<std::size_t>(n)] };
        for (int i = 0; i < n; ++i)
            model.real_basis[0][i] = field[static_cast<std::size_t>(i)] / norm;
        model.allocate_reduced_solution_labels(slab.sys->parameters);
        slab.sys->current_time = 0.25;
        fem2d_MagnetoDynamicTransient reduced;
        const int status =
            nonlinear ? reduced.fem2d_mdt_mor_nonlinear(slab.sys.get(), slab.mesh.get(), &model)
                      : reduced.fem2d_mdt_mor_linear(slab.sys.get(), slab.mesh.get(), &model);
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(status, 0);
        EXPECT_EQ(out.find("iteration 0, error = ") != std::string::npos, nonlinear) << out;
        const double expected[3] = {0.0, norm, norm};
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(model.real_coords[k][0], expected[k], 1e-9 * norm) << "sample " << k;
        EXPECT_NEAR(slab.surface(slab.mesh->points->solution), surface, 1e-9 * std::fabs(surface));
        ASSERT_NE(model.torque_table, nullptr);
        ASSERT_EQ(model.torque_table->count, 3);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(model.torque_table->x[k], 0.25);
            EXPECT_EQ(model.torque_table->y[k], 0.0);
        }
    }
}
