// The dual (out-of-plane H, in-plane current) mortar transient through the
// magnetodynamic transient entry: a conducting disc (the rotor and its
// ring, resistivity rho_r) turning at Omega inside a conducting stator
// (rho_s) in a square box whose left and right sides hold H = -G w and
// G w, a uniform current through the box. Known answer, the steady state
// of H = Re[h(r) e^(i theta)]: in the rotor mu (dH/dt + Omega dH/dtheta) =
// rho lap H gives h = A I1(k r), k^2 = i mu Omega / rho_r; in the
// stator h = G r + C / r; H and rho dH/dr are continuous at the rim r = a:
//   C = G a^2 (rho_s - rho_r q) / (rho_s + rho_r q),  q = ka I1'(ka) / I1(ka).
// At rest q = 1. The box holds the far field G r only approximately (its
// images change C by a few per cent at the box size used). The dual
// steps solve iteratively on the calling rank: these tests run on one.
#include "support/machine_files.h"
#include "support/modified_bessel.h"
#include "support/read_problem.h"
#include "support/transient_entry.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_MagnetoDynamicTransient.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem_Source.h"
#include "fem_SourceList.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <string>

namespace {

namespace mf = machine_files;
using cplx = std::complex<double>;

constexpr double kMu0 = 4e-7 * std::numbers::pi;
constexpr double kRim = 0.0105;   // m, the moving part's radius (rotor and ring)
constexpr double kBox = 0.04;     // m, half-width of the box
constexpr double kG = 1e5;        // A/m^2: the far field H = G x
constexpr double kOmega = 100.0;  // rad/s
constexpr double kReynolds = 2.0; // mu0 Omega a^2 / rho_r
const double kSigmaRotor = kReynolds / (kMu0 * kOmega * kRim * kRim);
const double kSigmaStator = kSigmaRotor / 3.0;
constexpr int kNodes = 120; // interface nodes every 3 degrees
constexpr double kDegreesPerStep = 3.0;
constexpr double kDegreesPerSecond = kOmega * 180.0 / std::numbers::pi;

mf::Sector disc_mesh()
{
    mf::Sector g;
    g.span = 360.0;
    g.n_theta = kNodes;
    g.rotor_radius = 10.0;
    g.rotor_rings = 10;
    g.band_width = 0.5;
    g.air_radius = 20.0;
    g.air_rings = 6; // ring 3 at 15.25 mm
    g.box = kBox * 1e3;
    g.box_rings = 6;
    return g;
}

std::string dual_json(double degrees_per_second, int steps, const char* rotor_mu = "1.0")
{
    char text[4096];
    std::snprintf(text, sizeof text, R"({
  "title": "disc turning in a current", "version": "v1.1", "Unit": "m",
  "Domain": {"num": 3, "items": [
    {"id": %d, "name": "rotor", "materialID": 2, "is_force": true, "is_eddycurrent": true},
    {"id": %d, "name": "ring", "materialID": 2, "is_force": false, "is_eddycurrent": true},
    {"id": %d, "name": "stator", "materialID": 1, "is_force": false, "is_eddycurrent": true}]},
  "Material": {"num": 2, "items": [{"name": "stator", "id": 1, "mu_r": 1.0, "sigma": %.17g},
                                   {"name": "rotor", "id": 2, "mu_r": %s, "sigma": %.17g}]},
  "Motion": {"num": 1, "items": [{"id": 1, "name": "rotor", "type": "rotation", "num_mov_domains": 2,
    "mov_domains": [%d, %d], "steps_motion": %d,
    "rotation": {"speed": %.17g, "initial_angle": 0.0, "direction": [0, 0, 1]}}]},
  "ProblemType": "qmst",
  "qmst": {
    "Problem Description": {"Formulation": {"type": "dual", "inplaneE": true},
      "Solver": {"type": "iterative", "time": {"apply": true, "dt": %.17g, "steps": %d}}},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": %d, "name": "right", "v_type": "scalar const", "value": %.17g}},
      {"Dirichlet": {"geo_type": "p", "geo_id": %d, "name": "left", "v_type": "scalar const", "value": %.17g}}]}
  }
}
)",
                  mf::kRotor, mf::kBand, mf::kAir, kSigmaStator, rotor_mu, kSigmaRotor, mf::kRotor,
                  mf::kBand, steps, degrees_per_second, kDegreesPerStep / kDegreesPerSecond, steps,
                  mf::kBoxRight, kG * kBox, mf::kBoxLeft, -kG * kBox);
    return text;
}

struct DualRun : ms_files::ReadProblem {
    std::string output;

    DualRun(double degrees_per_second, int steps, const char* rotor_mu = "1.0")
        : ReadProblem(mf::sector(disc_mesh()), dual_json(degrees_per_second, steps, rotor_mu))
    {
    }

    int solve() { return transient_entry::solve(sys.get(), mesh.get(), output); }

    // h(r) of the stator ring at radius r: (1/pi) the integral of H
    // e^(-i theta) over the ring's nodes (trapezoidal, exact for the
    // first harmonic on equal spacing).
    cplx first_harmonic(double r) const
    {
        const fem2d_Solution& s = *sys->solution_list->first;
        cplx sum = 0.0;
        int n = 0;
        for (const fem2d_Point* p = mesh->points->head; p; p = p->next) {
            if (std::fabs(std::hypot(p->x, p->y) - r) > 1e-9)
                continue;
            sum += s.nodal_values[p->id] * std::exp(cplx(0.0, -std::atan2(p->y, p->x)));
            ++n;
        }
        EXPECT_EQ(n, kNodes);
        return n ? 2.0 * sum / static_cast<double>(n) : cplx();
    }
};

// The exact dipole coefficient C of the stator field at rotor speed Omega.
cplx exact_dipole(double omega)
{
    const double rho_r = 1.0 / kSigmaRotor, rho_s = 1.0 / kSigmaStator;
    cplx q = 1.0;
    if (omega != 0.0) {
        const cplx ka = std::sqrt(cplx(0.0, kMu0 * omega / rho_r)) * kRim;
        q = modified_bessel::rim_ratio(ka);
    }
    return kG * kRim * kRim * (rho_s - rho_r * q) / (rho_s + rho_r * q);
}

// C / (G' a^2) of the field h = G' r + C / r fitted through two stator
// rings: G' is the field the box leaves at the rotor, so its images
// cancel to first order.
cplx measured_ratio(const DualRun& run)
{
    const double r1 = 0.0120833333333333333, r2 = 0.0184166666666666667;
    const cplx h1 = run.first_harmonic(r1), h2 = run.first_harmonic(r2);
    const cplx g = (h1 * r1 - h2 * r2) / (r1 * r1 - r2 * r2);
    return (h1 * r1 - g * r1 * r1) / (g * kRim * kRim);
}

} // namespace

TEST(MortarMachineDual, TurningDiscReachesTheSteadyFieldOfItsSpeed)
{
    // 120 steps of 3 degrees, several diffusion times of rotor and stator:
    // the ratio moves by less than 0.2 % over the last 60.
    DualRun rest(0.0, 1);
    ASSERT_EQ(rest.solve(), 0);
    DualRun turning(kDegreesPerSecond, 120);
    ASSERT_EQ(turning.solve(), 0);
    const cplx c0 = measured_ratio(rest), c = measured_ratio(turning);
    const cplx e0 = exact_dipole(0.0) / (kG * kRim * kRim),
               e = exact_dipole(kOmega) / (kG * kRim * kRim);
    // At rest (1/2 for rho_s = 3 rho_r): mesh and the box's higher images,
    // 0.6 % here.
    EXPECT_NEAR(c0.real(), e0.real(), 0.01 * std::abs(e0));
    EXPECT_NEAR(c0.imag(), 0.0, 0.01 * std::abs(e0));
    // Turning: besides those, implicit Euler at 3 degrees a step; 1.5 %.
    EXPECT_LT(std::abs(c - e), 0.03 * std::abs(e)) << c << " against " << e;
    // The part the rotation adds (out of phase with the field): within 5 %
    // (2.9 % here). Turning by radians where degrees are meant moves the
    // rotor 57 times too fast.
    EXPECT_NEAR((c - c0).imag(), (e - e0).imag(), 0.05 * std::fabs((e - e0).imag()));
}

// A Current source between the box's sides makes the entry run its
// direct-current pre-solve first.
TEST(MortarMachineDual, CurrentSourceRunsThePreSolveThenTheDualSteps)
{
    DualRun plain(kDegreesPerSecond, 2);
    ASSERT_EQ(plain.solve(), 0);
    DualRun run(kDegreesPerSecond, 2);
    if (!run.sys->source_list)
        run.sys->source_list = new fem_SourceList;
    for (int panel : {mf::kBoxLeft, mf::kBoxRight}) {
        auto* s = new fem_Source(2);
        s->set_type(1);
        s->set_panel_id(panel);
        s->set_value(1.0);
        run.sys->source_list->sources.push_back(s);
    }
    ASSERT_EQ(run.solve(), 0);
    // The pre-solve ran as a direct-current problem, and the entry put the
    // problem type and the dual formulation back: the dual steps ran, not
    // the static sweep (which writes a torque table).
    EXPECT_NE(run.output.find("number of iterations"), std::string::npos);
    EXPECT_NE(run.output.find("Inititation for Rotating Machine, fem2d_sys->problem_type=4\n "
                              "fem2d_sys->forumlation=1\n"),
              std::string::npos);
    EXPECT_EQ(run.sys->problem_type, 4);
    EXPECT_EQ(run.sys->formulation, 1);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(run.sys->project_folder) /
                                         "table_torque.txt"));
    // The dual steps clear the nodal sources: the field is the one of the
    // same run without the source.
    const fem2d_Solution& a = *plain.sys->solution_list->first;
    const fem2d_Solution& b = *run.sys->solution_list->first;
    ASSERT_EQ(a.num_points, b.num_points);
    for (int i = 0; i < a.num_points; ++i)
        ASSERT_NEAR(a.nodal_values[i], b.nodal_values[i], 1e-12 * kG * kBox) << i;
}

// A launcher (a mover accelerated by its coils) on a mortar interface runs
// the launcher steps, which need a positive step length along the
// interface: the turning disc has none and is refused before anything is
// solved, without reaching the rotating-machine solvers.
TEST(MortarMachineDual, LauncherOnAMortarInterfaceNeedsAStepLength)
{
    DualRun run(kDegreesPerSecond, 2);
    run.sys->launcher = true;
    try {
        run.solve();
        ADD_FAILURE() << "no refusal";
    } catch (const yException2D& e) {
        EXPECT_EQ(e.type, 11);
        EXPECT_EQ(e.code, 26);
        EXPECT_NE(e.message.find("step length"), std::string::npos) << e.message;
    }
    EXPECT_EQ(run.output.find("Inititation for Rotating Machine"), std::string::npos);
}

// The dual steps are linear: a rotor with a B-H curve is refused before
// anything is solved, not stepped at its initial permeability.
TEST(MortarMachineDual, NonlinearMaterialRefuses)
{
    DualRun run(
        kDegreesPerSecond, 2,
        R"({"bh_curve": {"num": 3, "H": [0, 1e6, 2e6], "B": [0, 1.2566370614359172, 2.5132741228718345]}})");
    try {
        run.solve();
        ADD_FAILURE() << "no refusal";
    } catch (const yException2D& e) {
        EXPECT_EQ(e.type, 2);
        EXPECT_EQ(e.code, 2);
        EXPECT_NE(e.message.find("the dual mortar steps are linear; domain"), std::string::npos)
            << e.message;
    }
    EXPECT_EQ(run.output.find("Inititation for Rotating Machine"), std::string::npos);
}
