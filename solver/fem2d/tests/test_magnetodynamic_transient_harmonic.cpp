// The e-oriented transient against the time-harmonic eddy-current solve
// ("qms") on the same problem and mesh: a conducting half slab 0 <= x <= a
// (A = 0 on x = 0) beside a current sheet a <= x <= a + w, the skin depth
// equal to a. Driven by J cos(omega t), the transient's surface potential
// over its last period, A(t) = Re(A^ e^(j omega t)) fitted by its first
// Fourier coefficients, matches the phasor A^ in amplitude and phase to
// O(omega dt) once the start-up has decayed (eight periods, six tau).
#include "support/read_problem.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_EddyCurrent.h"
#include "fem2d_MagnetoDynamicTransient.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kMu0 = 4e-7 * std::numbers::pi;
constexpr double kA = 0.01, kW = 0.0025, kSigma = 1e7, kJ = 1e6;
const double kOmega = 2.0 / (kMu0 * kSigma * kA * kA); // skin depth a
const double kFrequency = kOmega / (2.0 * std::numbers::pi);
constexpr int kPeriods = 8;

// code "qms": the phasor problem at kFrequency; "qmst": J cos(omega t) in
// steps of dt.
std::string slab_json(const char* code, double dt, int steps)
{
    const bool transient = std::string(code) == "qmst";
    std::ostringstream j;
    j.precision(17);
    j << R"({"title": "slab", "version": "v1.1", "Unit": "m",
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "slab", "materialID": 1, "is_force": false, "is_eddycurrent": true},
    {"id": 2, "name": "sheet", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [
    {"name": "metal", "id": 1, "mu_r": 1.0, "sigma": )"
      << kSigma << R"(},
    {"name": "air", "id": 2, "mu_r": 1.0}]},
  "ProblemType": ")"
      << code << R"(",
  ")" << code
      << R"(": {
    "Problem Description": {"Formulation": {"type": "primal"},
      "Solver": {"type": "direct", "Frequency": )"
      << kFrequency;
    if (transient)
        j << R"(, "time": {"apply": true, "dt": )" << dt << R"(, "steps": )" << steps << "}";
    j << R"(}},
    "Source": {"num": 1, "items": [)";
    if (transient)
        j << R"({"CurrentDensity": {"name": "J", "value": ")" << kJ << "*cos(" << kOmega
          << R"js(*t)", "v_type": "expression", "geo_type": "d", "geo_id": 2}})js";
    else
        j << R"({"CurrentDensity": {"name": "J", "value": )" << kJ
          << R"(, "v_type": "scalar const", "geo_type": "d", "geo_id": 2}})";
    j << R"(]},
    "Boundary Condition": {"num": 1, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 4, "name": "symmetry", "v_type": "scalar const", "value": 0.0}}]}
  }
}
)";
    return j.str();
}

ms_files::Mesh slab_mesh()
{
    constexpr int nx = 16;
    return ms_files::rectangle(nx + nx / 4, 1, (kA + kW) * 1e3, kA / nx * 1e3,
                               [](double x, double) { return x < kA * 1e3 ? 1 : 2; });
}

// The surface node (a, 0); the reader stores coordinates in metres.
const fem2d_Point* surface_point(const Fem2d_Mesh& mesh)
{
    for (const fem2d_Point* p = mesh.points->head; p; p = p->next)
        if (std::fabs(p->x - kA) < 1e-12 && p->y == 0.0)
            return p;
    return nullptr;
}

std::complex<double> harmonic_surface()
{
    ms_files::ReadProblem run(slab_mesh(), slab_json("qms", 0.0, 0));
    testing::internal::CaptureStdout();
    fem2d_EddyCurrent ec;
    const int status = ec.fem2d_eddy_current(run.sys.get(), run.mesh.get());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    const fem2d_Point* p = surface_point(*run.mesh);
    const fem2d_Solution* s = run.sys->solution_list->first;
    return {s->nodal_values[p->id], s->nodal_values_imag[p->id]};
}

// The complex amplitude a - j b of a cos + b sin fitted to the surface
// potential over the last period, per_period steps a period.
std::complex<double> transient_surface(int per_period)
{
    const double period = 2.0 * std::numbers::pi / kOmega;
    const double dt = period / per_period;
    const int steps = kPeriods * per_period;
    ms_files::ReadProblem run(slab_mesh(), slab_json("qmst", dt, steps));
    testing::internal::CaptureStdout();
    fem2d_MagnetoDynamicTransient f;
    const int status = f.fem2d_transient_magneto_dynamic(run.sys.get(), run.mesh.get());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    std::vector<const fem2d_Solution*> levels;
    for (const fem2d_Solution* s = run.sys->solution_list->first; s; s = s->next)
        levels.push_back(s);
    EXPECT_EQ(static_cast<int>(levels.size()), steps + 1);
    const fem2d_Point* p = surface_point(*run.mesh);
    double a = 0.0, b = 0.0;
    for (int n = steps - per_period + 1; n <= steps; ++n) {
        const double phase = kOmega * n * dt;
        a += levels[n]->nodal_values[p->id] * std::cos(phase);
        b += levels[n]->nodal_values[p->id] * std::sin(phase);
    }
    return {2.0 * a / per_period, -2.0 * b / per_period};
}

} // namespace

TEST(MagnetoDynamicTransientHarmonic, SinusoidalDriveSettlesOnTheTimeHarmonicSolve)
{
    const std::complex<double> phasor = harmonic_surface();
    ASSERT_GT(std::abs(phasor), 0.0);
    double previous = 0.0;
    for (int per_period : {50, 100}) {
        SCOPED_TRACE(per_period);
        const std::complex<double> stepped = transient_surface(per_period);
        const double omega_dt = 2.0 * std::numbers::pi / per_period;
        const double error = std::abs(stepped - phasor) / std::abs(phasor);
        // Backward Euler's first-order lag: observed 3.09 % (0.246 omega dt)
        // at 50 steps a period and 1.57 % at 100, the amplitude 0.17 and the
        // phase 0.18 omega dt low. The bounds leave a quarter of that, so
        // an error of 2 % more fails either run.
        EXPECT_LT(error, 0.3 * omega_dt);
        EXPECT_NEAR(std::abs(stepped), std::abs(phasor), 0.22 * omega_dt * std::abs(phasor));
        EXPECT_NEAR(std::arg(stepped / phasor), 0.0, 0.22 * omega_dt);
        if (previous > 0.0) { // first order in dt
            EXPECT_NEAR(previous / error, 2.0, 0.3);
        }
        previous = error;
    }
}
