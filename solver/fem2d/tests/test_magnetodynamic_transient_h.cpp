// The h-oriented (in-plane current) road of the magnetodynamic transient
// formulation, through its entry on a problem read the way a run reads
// it. Known answer: the field H0 switched onto the surface x = a of a
// conducting half slab 0 <= x <= a (symmetry line x = 0 natural) diffuses
// in; its mean over the half slab is
//   H0 [1 - (8/pi^2) sum_k exp(-(2k+1)^2 t/tau) / (2k+1)^2],
// tau = 4 a^2 mu0 sigma / pi^2.
#include "support/read_problem.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_MagnetoDynamicTransient.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kMu0 = 4e-7 * std::numbers::pi;
constexpr double kA = 0.01, kSigma = 1e7, kH0 = 1000.0;
const double kTau = 4 * kA * kA * kMu0 * kSigma / (std::numbers::pi * std::numbers::pi);

double series_mean(double t)
{
    double sum = 0.0;
    for (int k = 0; k < 200; ++k) {
        const double m = 2 * k + 1;
        sum += std::exp(-m * m * t / kTau) / (m * m);
    }
    return kH0 * (1.0 - 8.0 / (std::numbers::pi * std::numbers::pi) * sum);
}

// The half slab, H = H0 on its surface (panel 2, x = a).
std::string slab_json(double dt, int steps)
{
    std::ostringstream j;
    j.precision(17);
    j << R"({"title": "slab", "version": "v1.1", "Unit": "m",
  "Domain": {"num": 1, "items": [
    {"id": 1, "name": "slab", "materialID": 1, "is_force": false, "is_eddycurrent": true}]},
  "Material": {"num": 1, "items": [{"name": "metal", "id": 1, "mu_r": 1.0, "sigma": )"
      << kSigma << R"(}]},
  "ProblemType": "qmst",
  "qmst": {
    "Problem Description": {"Formulation": {"type": "dual", "inplaneE": true},
      "Solver": {"type": "direct", "time": {"apply": true, "dt": )"
      << dt << R"(, "steps": )" << steps << R"(}}},
    "Boundary Condition": {"num": 1, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 2, "name": "surface", "v_type": "scalar const", "value": )"
      << kH0 << R"(}}]}
  }
}
)";
    return j.str();
}

struct HSlabRun : ms_files::ReadProblem {
    HSlabRun(int nx, double dt, int steps)
        : ReadProblem(ms_files::rectangle(nx, 1, kA * 1e3, kA / nx * 1e3), slab_json(dt, steps))
    {
    }

    int solve()
    {
        testing::internal::CaptureStdout();
        try {
            fem2d_MagnetoDynamicTransient f;
            const int status = f.fem2d_transient_magneto_dynamic(sys.get(), mesh.get());
            output = testing::internal::GetCapturedStdout();
            return status;
        } catch (...) {
            output = testing::internal::GetCapturedStdout();
            throw;
        }
    }
    std::vector<const fem2d_Solution*> levels() const
    {
        std::vector<const fem2d_Solution*> out;
        for (const fem2d_Solution* s = sys->solution_list->first; s; s = s->next)
            out.push_back(s);
        return out;
    }
    // Mean of the P1 field of a level along the row y = 0 (exact for P1).
    double mean(const fem2d_Solution* level) const
    {
        std::map<double, double> row;
        for (const fem2d_Point* p = mesh->points->head; p; p = p->next)
            if (p->y == 0.0)
                row[p->x] = level->nodal_values[p->id];
        double sum = 0.0, x0 = 0.0, h0 = 0.0;
        bool first = true;
        for (const auto& [x, h] : row) {
            if (!first)
                sum += 0.5 * (h + h0) * (x - x0);
            first = false;
            x0 = x;
            h0 = h;
        }
        return sum / x0;
    }

    std::string output;
};

// Largest relative error of the mean at tau/2, tau and 2 tau.
double worst_error(int nx, int per_tau)
{
    const double dt = kTau / per_tau;
    HSlabRun run(nx, dt, 2 * per_tau);
    EXPECT_EQ(run.solve(), 0);
    const auto levels = run.levels();
    EXPECT_EQ(static_cast<int>(levels.size()), 2 * per_tau + 1);
    double worst = 0.0;
    for (int n : {per_tau / 2, per_tau, 2 * per_tau}) {
        const double exact = series_mean(n * dt);
        worst = std::max(worst, std::fabs(run.mean(levels[n]) - exact) / exact);
    }
    return worst;
}

}  // namespace

TEST(MagnetoDynamicTransientH, FieldSwitchedOntoASlabDiffusesAsTheSeries)
{
    // Backward Euler: the error halves with dt on a fine mesh.
    const double coarse = worst_error(32, 50);
    const double fine = worst_error(32, 100);
    EXPECT_LT(coarse, 0.01);
    EXPECT_NEAR(coarse / fine, 2.0, 0.3);
}

TEST(MagnetoDynamicTransientH, LevelsHoldTheSurfaceValueAndChainInOrder)
{
    HSlabRun run(8, kTau / 10, 3);
    EXPECT_EQ(run.solve(), 0);
    const auto levels = run.levels();
    ASSERT_EQ(levels.size(), 4u);
    EXPECT_EQ(run.sys->solution_list->last, levels.back());
    for (int n = 0; n <= 3; ++n) {
        EXPECT_EQ(levels[n]->sample, n);
        for (const fem2d_Point* p = run.mesh->points->head; p; p = p->next)
            if (std::fabs(p->x - kA * 1e3) < 1e-9)
                EXPECT_EQ(levels[n]->nodal_values[p->id], kH0) << n;
    }
    // Level 0: H0 on the surface nodes only, the slab still field-free.
    EXPECT_NEAR(run.mean(levels[0]), kH0 / 16, 1e-9 * kH0);
}
