// The time-harmonic mortar sweep (e_oriented_solver_mortar_md, which no
// entry calls) on a conducting cylinder of radius a in an alternating
// uniform field B0 along y, the cylinder and an air ring around it on a
// mortar against the stationary air. Known answer for the phasor A:
// inside, lap A = j omega mu0 sigma A gives A = C I1(k r) cos(theta) with
// k^2 = j omega mu0 sigma; outside A = -B0' (r + D / r) cos(theta); A and
// dA/dr continuous at r = a give
//   D / a^2 = (1 - q) / (1 + q),  q = ka I1'(ka) / I1(ka).
// D is read from the field on two rings of the stationary air (fitted with
// the local B0', which takes out the box's images to first order). The
// sweep's solves are iterative, on the calling rank: this runs on one.
#include "support/machine_files.h"
#include "support/modified_bessel.h"
#include "support/read_problem.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Mortar.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_RotatingMachinary.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <string>

namespace {

namespace mf = machine_files;
using cplx = std::complex<double>;

constexpr double kMu0 = 4e-7 * std::numbers::pi;
constexpr double kRadius = 0.01; // m, the conducting cylinder
constexpr double kBox = 0.04;    // m
constexpr double kB0 = 0.5;      // T
constexpr double kSigma = 1e6;   // S/m
constexpr int kBandRim = 13;
constexpr int kNodes = 120;

mf::Sector cylinder_mesh()
{
    mf::Sector g;
    g.span = 360.0;
    g.n_theta = kNodes;
    g.rotor_radius = kRadius * 1e3;
    g.rotor_rings = 10;
    g.band_width = 0.5;
    g.air_radius = 20.0;
    g.air_rings = 6;
    g.box = kBox * 1e3;
    g.box_rings = 6;
    g.band_rim = kBandRim;
    return g;
}

// omega mu0 sigma a^2 = reynolds.
double frequency_of(double reynolds)
{
    return reynolds / (kMu0 * kSigma * kRadius * kRadius) / (2.0 * std::numbers::pi);
}

std::string harmonic_json(double frequency, int positions)
{
    char text[4096];
    std::snprintf(text, sizeof text, R"({
  "title": "cylinder in an alternating field", "version": "v1.1", "Unit": "m",
  "Domain": {"num": 3, "items": [
    {"id": %d, "name": "cylinder", "materialID": 2, "is_force": true, "is_eddycurrent": true},
    {"id": %d, "name": "ring", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": %d, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0},
                                   {"name": "metal", "id": 2, "mu_r": 1.0, "sigma": %.17g}]},
  "Motion": {"num": 1, "items": [{"id": 1, "name": "rotor", "type": "rotation", "num_mov_domains": 2,
    "mov_domains": [%d, %d], "steps_motion": %d,
    "rotation": {"rotation_angle": 0.0, "initial_angle": 0.0, "direction": [0, 0, 1]}}]},
  "ProblemType": "qms",
  "qms": {
    "Problem Description": {"Formulation": {"type": "primal"},
      "Solver": {"type": "iterative", "Frequency": %.17g}},
    "Boundary Condition": {"num": 3, "items": [
      {"mortar": {"name": "gap", "master": %d, "motion": 1}},
      {"Dirichlet": {"geo_type": "p", "geo_id": %d, "name": "right", "v_type": "scalar const", "value": %.17g}},
      {"Dirichlet": {"geo_type": "p", "geo_id": %d, "name": "left", "v_type": "scalar const", "value": %.17g}}]}
  }
}
)",
                  mf::kRotor, mf::kBand, mf::kAir, kSigma, mf::kRotor, mf::kBand, positions,
                  frequency, kBandRim, mf::kBoxRight, -kB0 * kBox, mf::kBoxLeft, kB0 * kBox);
    return text;
}

cplx exact_ratio(double reynolds)
{
    const cplx ka = std::sqrt(cplx(0.0, reynolds));
    const cplx q = modified_bessel::rim_ratio(ka);
    return (1.0 - q) / (1.0 + q);
}

struct HarmonicRun : ms_files::ReadProblem {
    std::string output;

    HarmonicRun(double reynolds, int positions)
        : ReadProblem(mf::sector(cylinder_mesh()), harmonic_json(frequency_of(reynolds), positions))
    {
        if (positions > 0) {
            sys->sys_flags[0] = true; // time-dependent: speed x time step per position
            sys->time_step = 1.0;
            sys->bndcd_list->mortar_head->motion_values[0] = 1.5;
        }
        // As a caller does: the head record's arrays are the mesh's real
        // and imaginary nodal arrays the sweep maps into.
        if (!sys->solution_list)
            sys->solution_list = new fem2d_SolutionList();
        if (!sys->solution_list->first)
            sys->solution_list->first = sys->solution_list->last = new fem2d_Solution();
        sys->solution_list->first->solution_vector_allocation(mesh.get(), sys->problem_type,
                                                              nullptr);
        fem2d_RotatingMachinary machine;
        machine.sys = sys.get();
        machine.mesh = mesh.get();
        machine.frequency = sys->frequency;
        testing::internal::CaptureStdout();
        try {
            machine.e_oriented_solver_mortar_md(0);
        } catch (...) {
            output = testing::internal::GetCapturedStdout();
            throw;
        }
        output = testing::internal::GetCapturedStdout();
    }

    // (1/pi) the integral of A cos(theta) over the ring at radius r (m),
    // from the mesh's real and imaginary nodal arrays.
    cplx cos_harmonic(double r) const
    {
        const double* re = mesh->points->solution;
        const double* im = mesh->points->solution_imag;
        cplx sum = 0.0;
        int n = 0;
        for (const fem2d_Point* p = mesh->points->head; p; p = p->next) {
            if (std::fabs(std::hypot(p->x, p->y) - r) > 1e-9 * r)
                continue;
            sum += cplx(re[p->id], im[p->id]) * std::cos(std::atan2(p->y, p->x));
            ++n;
        }
        EXPECT_EQ(n, kNodes) << "ring " << r;
        return n ? 2.0 * sum / static_cast<double>(n) : cplx();
    }

    // D / a^2 from c(r) = alpha r + beta / r on two air rings.
    cplx measured_ratio() const
    {
        const double a = kRadius;
        const double r1 = (10.5 + 9.5 / 6) * 1e-3,
                     r2 = (10.5 + 9.5 * 5 / 6) * 1e-3; // rings 1 and 5 of the air
        const cplx c1 = cos_harmonic(r1), c2 = cos_harmonic(r2);
        const cplx alpha = (c1 * r1 - c2 * r2) / (r1 * r1 - r2 * r2);
        const cplx beta = c1 * r1 - alpha * r1 * r1;
        return beta / (alpha * a * a);
    }
};

} // namespace

TEST(MortarMachineHarmonic, CylinderInAnAlternatingFieldHasTheBesselReaction)
{
    // Skin depths from 2 a to a / 2. A time-dependent sweep at 1.5 degrees
    // per unit time and a unit time step ends three positions on at 4.5
    // degrees, the interface nodes half a spacing apart: the turned
    // homogeneous cylinder gives the same field.
    struct Case {
        double reynolds;
        int positions;
    };
    for (const Case c : {Case{0.5, 0}, Case{2.0, 0}, Case{8.0, 0}, Case{2.0, 3}}) {
        SCOPED_TRACE(testing::Message() << "omega mu0 sigma a^2 = " << c.reynolds << ", "
                                        << c.positions << " positions");
        const HarmonicRun run(c.reynolds, c.positions);
        const cplx measured = run.measured_ratio(), exact = exact_ratio(c.reynolds);
        // 2 %: the P1 field on 1 mm rings against a skin depth down to 5 mm
        // and the box's higher images; 0.35 to 0.45 % seen.
        EXPECT_LT(std::abs(measured - exact), 0.02 * std::abs(exact))
            << measured << " against " << exact;
        if (c.positions > 0) {
            const fem2d_Point* p = run.mesh->points->head->next; // on the x axis in the cylinder
            ASSERT_TRUE(p->has_moved && p->moved);
            EXPECT_NEAR(std::atan2(p->moved->y, p->moved->x), 4.5 * std::numbers::pi / 180.0,
                        1e-12);
        }
    }
}
