// The time-harmonic vector potential spread over the ranks: the
// e-oriented solve of a conducting slab beside a sheet of phasor current,
// with solid conductors (the coax's wires, their rows and columns formed
// by every rank), and of a turning cylinder with the velocity term. The
// potentials, energies, losses and torques agree with rank 0's road. Run
// under mpirun by CTest.
#include "support/machine_files.h"
#include "support/ms_problem_files.h"
#include "support/rank_roads.h"
#include "support/read_problem.h"
#include "support/wrapper_fixtures.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "FieldQuantityValue.h"
#include "fem2d_Circuit.h"
#include "fem2d_CircuitList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_EddyCurrent.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem_DistributedSystem.h"
#include "fem_MpiTeam.h"
#include "yExceptionLib.h"

#include "magnetic/detail/distributed_harmonic.h"

#include <gtest/gtest.h>

#include "both_roads.h"
#include "relative_difference.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

using rank_roads::kAgreement;
using rank_roads::kCopperSigma;
using rank_roads::kRimRings;
using rank_roads::kSpreadNote;
using rank_roads::kWireRadius;
using rank_roads::kWireRings;
using test_support::both_roads;
using test_support::relative_difference;

// The coax's wires as solid conductors at 50 Hz: the inner one carrying
// 1 kA, the ring carrying its own current (back, or at another phase) or
// of air; moving, the ring slides along x at 10 m/s with the velocity term;
// axisymmetric, the coax turns about the line x = -30 mm (the wires are
// rings). sigma: the copper's "sigma" value (null: the number kCopperSigma).
std::string solid_json(const char* outer, int outer_direction, bool moving = false,
                       const char* sigma = nullptr, bool axisymmetric = false)
{
    const bool ring = outer != nullptr;
    std::ostringstream j;
    j.precision(17);
    j << R"({"title": "solid wires", "version": "v1.1", "Unit": "mm", "Frequency": 50,)";
    if (moving)
        j << R"(
  "Motion": {"num": 1, "items": [{"id": 1, "name": "ring", "type": "translation", "num_mov_domains": 1,
    "mov_domains": [2], "lorenz": {"translation": true, "velocity": [10.0, 0.0]}}]},)";
    j << R"(
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "wire", "materialID": 1, "is_force": false, "is_eddycurrent": true},
    {"id": 2, "name": "ring", "materialID": )"
      << (ring ? 1 : 2) << R"(, "is_force": false, "is_eddycurrent": )" << (ring ? "true" : "false")
      << R"(}]},
  "Material": {"num": 2, "items": [
    {"name": "copper", "id": 1, "mu_r": 1.0, "sigma": )";
    if (sigma)
        j << sigma;
    else
        j << kCopperSigma;
    j << R"(},
    {"name": "air", "id": 2, "mu_r": 1.0}]},
  "ProblemType": "qms",
  "qms": {
    "Problem Description": {"Formulation": {"type": "primal")"
      << (axisymmetric ? R"(, "axisymmetric": true, "symmetry_axis_coor": [-30, 0, -30, 1])" : "")
      << R"(},
      "Solver": {"type": "direct", "direct": {"type": "mumps"}}},
    "Source": {"num": )"
      << (ring ? 2 : 1) << R"(, "items": [
      {"Current": {"name": "inner", "value": 1000, "v_type": "scalar const", "geo_type": "d", "geo_id": 1}})";
    if (ring)
        j << R"(,
      {"Current": {"name": "outer", )"
          << outer << R"(, "v_type": "scalar const", "geo_type": "d", "geo_id": 2,
       "direction": )"
          << outer_direction << "}}";
    j << R"(]},
    "Boundary Condition": {"num": 1, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "rim", "v_type": "scalar const", "value": 0.0}}]}
  }
}
)";
    return j.str();
}

struct SolidSolved {
    int status = -1;
    std::vector<double> potential;  // real, then imaginary parts by point id
    std::vector<double> conductors; // each conductor's unknown, real and imaginary parts
    std::string out;
};

SolidSolved solve_solid(const char* outer, int outer_direction, bool moving = false,
                        const char* sigma = nullptr, bool axisymmetric = false)
{
    ms_files::ReadProblem files(
        ms_files::coax(kWireRings, kRimRings, kWireRadius / kWireRings * 1e3),
        solid_json(outer, outer_direction, moving, sigma, axisymmetric));
    SolidSolved s;
    testing::internal::CaptureStdout();
    fem2d_EddyCurrent ec;
    std::string error;
    try {
        s.status = ec.fem2d_eddy_current(files.sys.get(), files.mesh.get());
    } catch (const yExceptionBase& e) { // a refusal fails the case, not the other ranks' wait
        error = e.message;
    }
    s.out = testing::internal::GetCapturedStdout() + error;
    const fem2d_Solution* sol = files.sys->solution_list->first;
    if (sol && sol->nodal_values && sol->nodal_values_imag) {
        s.potential.assign(sol->nodal_values, sol->nodal_values + sol->num_points);
        s.potential.insert(s.potential.end(), sol->nodal_values_imag,
                           sol->nodal_values_imag + sol->num_points);
    }
    const fem2d_CircuitList* circuits = files.sys->circuit_list;
    if (circuits && circuits->values && circuits->values_imag)
        for (const fem2d_Circuit* c = circuits->domain_circuits; c; c = c->next) {
            s.conductors.push_back(circuits->values[c->index]);
            s.conductors.push_back(circuits->values_imag[c->index]);
        }
    return s;
}

} // namespace

// The e-oriented time-harmonic solve with solid conductors: every rank
// forms its triangles' share of the conductors' rows and columns (the
// coupling, j omega sigma times the mass and the diagonal, as rank 0's
// assembly stores them: an unsymmetric system), rank 0 loads the
// conductors' currents in their rows. One wire, and a wire and a ring with
// the current back and at another phase, and with the ring sliding along
// x (the velocity term joins K: single-precision complex MUMPS on both
// roads, which then agree to single precision), and the wire and ring
// turned about an axis (rings: the entries over the radius, as rank 0's
// assembly stores them). The potentials and the conductors' unknowns agree
// with rank 0's road.
TEST(DistributedPasses, SolidConductorHarmonicSolveGivesRankZerosAnswer)
{
    const struct {
        const char* name;
        const char* outer; // the ring's current keys, or null: air
        int direction;
        bool moving = false;
        bool axisymmetric = false;
    } cases[] = {{"a wire", nullptr, 1},
                 {"a wire and the current back in the ring", R"("value": 1000)", -1},
                 {"a wire and a ring at another phase", R"("value": 600, "phase": 40)", 1},
                 {"a wire and the current back in a sliding ring", R"("value": 1000)", -1, true},
                 {"an axisymmetric wire and ring at another phase", R"("value": 600, "phase": 40)",
                  1, false, true}};
    std::vector<double> still_ring, planar_phase;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SolidSolved spread, alone;
        if (!both_roads(
                1,
                [&] {
                    return solve_solid(c.outer, c.direction, c.moving, nullptr, c.axisymmetric);
                },
                spread, alone))
            continue;
        // No ASSERT in the loop: every rank takes every case's roads.
        EXPECT_EQ(spread.status, 0) << spread.out;
        EXPECT_EQ(alone.status, 0) << alone.out;
        EXPECT_EQ(spread.out.find(kSpreadNote) != std::string::npos, fem_MpiTeam::world_size() > 1)
            << spread.out;
        EXPECT_EQ(alone.out.find(kSpreadNote), std::string::npos) << alone.out;
        EXPECT_EQ(alone.conductors.size(), c.outer ? 4u : 2u);
        if (alone.potential.empty() || spread.potential.size() != alone.potential.size() ||
            spread.conductors.size() != alone.conductors.size()) {
            ADD_FAILURE() << "the roads' results differ in size";
            continue;
        }
        const double agreement =
            c.moving ? 1e-4 : kAgreement; // single precision's 6e-8 times the condition
        EXPECT_LT(relative_difference(spread.potential, alone.potential), agreement);
        EXPECT_LT(relative_difference(spread.conductors, alone.conductors), agreement);
        if (c.direction == -1 && !c.moving) {
            still_ring = alone.potential;
        } else if (c.moving && still_ring.size() == alone.potential.size()) {
            EXPECT_GT(relative_difference(alone.potential, still_ring),
                      1e-3); // the velocity term acts
        }
        if (c.direction == 1 && c.outer && !c.axisymmetric) {
            planar_phase = alone.potential;
        } else if (c.axisymmetric && planar_phase.size() == alone.potential.size()) {
            EXPECT_GT(relative_difference(alone.potential, planar_phase), 1e-3); // the radius acts
        }
        // The skin effect shifts the phase inside the wire.
        const auto imag =
            alone.potential.begin() + static_cast<std::ptrdiff_t>(alone.potential.size() / 2);
        EXPECT_GT(*std::max_element(imag, alone.potential.end()) -
                      *std::min_element(imag, alone.potential.end()),
                  0.0);
    }
}

// The wires' copper given as a conductivity tensor whose z component is
// the number's: the currents along z see that component (a tensor left
// the number at 0, the wires non-conducting), whichever the road.
TEST(DistributedPasses, SolidConductorsOfAConductivityTensorConductAlongZ)
{
    SolidSolved number_spread, number_alone, tensor_spread, tensor_alone;
    const std::string tensor = "[1e6, 2e6, " + std::to_string(kCopperSigma) + "]";
    // Every rank takes both calls' roads before any returns.
    const bool numbers = both_roads(
        1, [&] { return solve_solid(R"("value": 1000)", -1); }, number_spread, number_alone);
    const bool tensors = both_roads(
        1, [&] { return solve_solid(R"("value": 1000)", -1, false, tensor.c_str()); },
        tensor_spread, tensor_alone);
    if (!numbers || !tensors)
        return;
    ASSERT_EQ(tensor_alone.status, 0) << tensor_alone.out;
    ASSERT_EQ(tensor_spread.status, 0) << tensor_spread.out;
    ASSERT_EQ(tensor_alone.potential.size(), number_alone.potential.size());
    ASSERT_FALSE(number_alone.potential.empty());
    EXPECT_LT(relative_difference(tensor_alone.potential, number_alone.potential), kAgreement);
    EXPECT_LT(relative_difference(tensor_spread.potential, number_alone.potential), kAgreement);
    EXPECT_LT(relative_difference(tensor_alone.conductors, number_alone.conductors), kAgreement);
}

// The harmonic kernel's solid conductor entries on one triangle, corners
// (0, 0), (1, 0), (0, 1) as unknowns 0 to 2 and no stiffness or mass of
// its own: the coupling at (row, k), j omega times the mass at (k, row) and
// the diagonal, each column of the product; and a conductor unknown past
// the system, or an entry that is not finite, fails the assembly.
TEST(DistributedPasses, SolidConductorKernelFormsItsEntriesAndRefusesBadOnes)
{
    constexpr int kOrder = 4;
    constexpr double kOmega = 2.0;
    const auto triangle = [](int conductor, double diagonal) {
        fem_ElementBlock b;
        b.ints = {0, 1, 2, conductor, 0, 1, 2, 0};
        b.reals = {0.0, 0.0, 1.0, 0.0, 0.0, 1.0, 1.0, 1.0, 1.0, 0.0,     0.0,
                   0.0, 0.0, 0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, diagonal};
        return b;
    };
    if (test_support::served_rank_zero())
        return;
    const fem_MpiTeam::Phase phase;
    const int holder = fem_MpiTeam::world_size() - 1;
    const auto blocks = [&](int conductor, double diagonal) {
        return [=](int rank) {
            return rank == holder ? triangle(conductor, diagonal) : fem_ElementBlock{{0}, {}};
        };
    };
    using cplx = std::complex<double>;
    std::vector<cplx> x(kOrder), y(kOrder);
    const auto column = [&](fem_ComplexDistributedSystem& system, int j) {
        std::fill(x.begin(), x.end(), cplx{});
        x[static_cast<std::size_t>(j)] = 1.0;
        system.assemble_vectors({kOmega}, x.data(), nullptr, y.data());
        return y;
    };
    {
        fem_ComplexDistributedSystem sound(planix::magnetic::kHarmonicKernel, kOrder, false, false,
                                           blocks(3, 7.0));
        const std::vector<cplx> k = column(sound, 3), first = column(sound, 0);
        EXPECT_EQ(k, (std::vector<cplx>{1.0, 2.0, 3.0, 7.0}));
        EXPECT_EQ(first, (std::vector<cplx>{0.0, 0.0, 0.0, cplx(0.0, kOmega * 4.0)}));
    }
    const struct {
        const char* name;
        int conductor;
        double diagonal;
        const char* message;
    } cases[] = {{"an unknown past the system", kOrder, 7.0, "conductor unknown 4 of 4"},
                 {"a diagonal not finite", 3, std::nan(""), "conductor entry is not finite"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fem_ComplexDistributedSystem system(planix::magnetic::kHarmonicKernel, kOrder, false, false,
                                            blocks(c.conductor, c.diagonal));
        try {
            column(system, 0);
            ADD_FAILURE() << "the assembly went through";
        } catch (const yExceptionLib& e) {
            test_support::expect_rank_failure(e, holder, c.message);
        }
    }
}

namespace {

constexpr double kHarmonicMu0 = 4e-7 * std::numbers::pi;
constexpr double kSlabWidth = 0.01, kSheetWidth = 0.0025, kSlabSigma = 1e7; // m, m, S/m
// The skin depth half the slab's width: the field decays across it.
const double kHarmonicFrequency =
    2.0 / (0.25 * kSlabWidth * kSlabWidth * kHarmonicMu0 * kSlabSigma) / (2.0 * std::numbers::pi);

struct HarmonicCase {
    const char* name;
    const char* sheet_mu;      // the sheet's "mu_r": a tensor is anisotropic
    double fixed_near = 0.0;   // A on x = 0, beside the slab (Wb/m)
    double fixed_far = 0.0;    // A on x = a + w, beside the sheet; 0: not fixed
    bool lowered = true;       // the distribution threshold lowered to one unknown
    bool spreads = true;       // under mpirun
    bool axisymmetric = false; // x the radius: a cylinder inside a coil's sheet
};

// The conducting slab 0 <= x <= a beside a sheet of phasor current (30
// degrees), A fixed on x = 0 and, when fixed_far is not 0, on the far side.
std::string harmonic_json(const HarmonicCase& c)
{
    std::ostringstream j;
    j.precision(17);
    j << R"({"title": "harmonic slab", "version": "v1.1", )"
      << (c.axisymmetric ? R"("axissymmetric": true, )" : "") << R"("Unit": "m", "Frequency": )"
      << kHarmonicFrequency << R"(,
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "slab", "materialID": 1, "is_force": false, "is_eddycurrent": true},
    {"id": 2, "name": "sheet", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [
    {"name": "metal", "id": 1, "mu_r": 1.0, "sigma": )"
      << kSlabSigma << R"(},
    {"name": "air", "id": 2, "mu_r": )"
      << c.sheet_mu << R"(}]},
  "ProblemType": "qms",
  "qms": {
    "Problem Description": {"Formulation": {"type": "primal"},
      "Solver": {"type": "direct", "direct": {"type": "mumps"}}},
    "Source": {"num": 1, "items": [
      {"CurrentDensity": {"name": "J", "value": 1e6, "phase": 30, "v_type": "scalar const", "geo_type": "d", "geo_id": 2}}]},
    "Boundary Condition": {"num": )"
      << (c.fixed_far != 0.0 ? 2 : 1) << R"(, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 4, "name": "near", "v_type": "scalar const", "value": )"
      << c.fixed_near << "}}";
    if (c.fixed_far != 0.0)
        j << R"(,
      {"Dirichlet": {"geo_type": "p", "geo_id": 2, "name": "far", "v_type": "scalar const", "value": )"
          << c.fixed_far << "}}";
    j << R"(]}
  }
}
)";
    return j.str();
}

struct HarmonicSolved {
    std::vector<double> potential; // Re A then Im A, by point id
    double energy = 0.0;           // the domains' energies summed (J/m)
    double loss = 0.0;             // the slab's ohmic loss (W/m)
    std::string out;
};

HarmonicSolved solve_harmonic(const HarmonicCase& c)
{
    // 16 cells across the slab, 4 across the sheet, 3 rows (mesh in mm).
    constexpr int nx = 16, rows = 3;
    ms_files::ReadProblem run(
        ms_files::rectangle(nx + nx / 4, rows, (kSlabWidth + kSheetWidth) * 1e3,
                            rows * kSlabWidth / nx * 1e3,
                            [](double x, double) { return x < kSlabWidth * 1e3 ? 1 : 2; }),
        harmonic_json(c));
    testing::internal::CaptureStdout();
    fem2d_EddyCurrent ec;
    const int status = ec.fem2d_eddy_current(run.sys.get(), run.mesh.get());
    HarmonicSolved s;
    fem2d_Solution* solution = run.sys->solution_list->first;
    if (status == 0 && solution) {
        s.potential.assign(solution->nodal_values, solution->nodal_values + solution->num_points);
        s.potential.insert(s.potential.end(), solution->nodal_values_imag,
                           solution->nodal_values_imag + solution->num_points);
        for (const fem2d_Domain* d = run.mesh->domains->head; d; d = d->next)
            s.energy += d->energy;
        wrapper_fixtures::BorrowingWrapper wrapper(run.sys.get(), run.mesh.get());
        KOR::FieldQuantityValue record;
        wrapper.evaluate_ohm_loss(solution, &record, 0);
        s.loss = record.m * record.n == 1 ? record.values[0] : std::nan("");
    }
    s.out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0) << s.out;
    return s;
}

} // namespace

// The e-oriented time-harmonic solve: every rank forms K + j omega M of
// its triangles and the fixed values' lift through both (near side fixed:
// the slab's mass moves it). Potentials, energy and loss agree with rank
// 0's road; an anisotropic sheet and a problem below the threshold keep
// rank 0's road.
TEST(DistributedPasses, HarmonicSolveGivesRankZerosAnswer)
{
    const HarmonicCase cases[] = {
        {"a sheet of phasor current", "1.0"},
        // Of the order of the sheet's flux, mu0 J w a = 3e-5 Wb/m.
        {"both sides fixed and a sheet", "1.0", 2e-5, -1e-5},
        {"an anisotropic sheet", "[1.0, 1.0, 1.0]", 2e-5, 0.0, true, false},
        {"below the threshold", "1.0", 2e-5, 0.0, false, false},
        {"an axisymmetric cylinder in a sheet", "1.0", 0.0, 2e-5, true, true, true},
    };
    for (const HarmonicCase& c : cases) {
        SCOPED_TRACE(c.name);
        HarmonicSolved spread, alone;
        const int minimum = c.lowered ? 1 : fem_MpiTeam::kSharedMinimum;
        if (!both_roads(
                minimum, [&] { return solve_harmonic(c); }, spread, alone))
            continue;
        const bool spreads = fem_MpiTeam::world_size() > 1 && c.spreads;
        EXPECT_EQ(spread.out.find(kSpreadNote) != std::string::npos, spreads) << spread.out;
        EXPECT_EQ(alone.out.find(kSpreadNote), std::string::npos) << alone.out;
        ASSERT_EQ(spread.potential.size(), alone.potential.size());
        ASSERT_FALSE(alone.potential.empty());
        EXPECT_LT(relative_difference(spread.potential, alone.potential), kAgreement);
        EXPECT_NEAR(spread.energy, alone.energy, kAgreement * std::abs(alone.energy));
        EXPECT_NEAR(spread.loss, alone.loss, kAgreement * alone.loss);
        // The eddy currents heat the slab and shift the phase.
        EXPECT_GT(alone.loss, 0.0);
        const std::size_t half = alone.potential.size() / 2;
        const std::vector<double> imag(alone.potential.begin() + static_cast<std::ptrdiff_t>(half),
                                       alone.potential.end());
        EXPECT_GT(*std::max_element(imag.begin(), imag.end()) -
                      *std::min_element(imag.begin(), imag.end()),
                  0.0);
    }
}

namespace {

constexpr double kCylinderSigma = 1e6, kCylinderB0 = 0.5;     // S/m, T
constexpr double kCylinderRadius = 0.01, kCylinderBox = 0.04; // m

struct TurningSolved {
    std::vector<double> potential; // Re A then Im A, by point id
    double torque = 0.0;           // N m/m of the half model
    std::string out;
};

// The conducting cylinder turning at w rad/s with the velocity term in a
// field of the frequency f along y (the right half plane, anti-periodic
// across the diameter).
TurningSolved solve_turning_cylinder(double w, double f)
{
    namespace mf = machine_files;
    std::string json =
        mf::lorenz_cylinder_json(R"("lorenz": {"rotation": true, "anglevelocity": 0.0},
    "rotation": {"speed": 0.0, "initial_angle": 0.0, "direction": [0, 0, 1]})",
                                 kCylinderSigma, kCylinderB0, kCylinderBox);
    const std::string still = R"("Frequency": 0.0)";
    json.replace(json.find(still), still.size(), R"("Frequency": )" + std::to_string(f));
    ms_files::ReadProblem run(mf::sector(mf::cylinder_sector(kCylinderRadius * 1e3,
                                                             kCylinderBox * 1e3, 180.0, -90.0, 36)),
                              json);
    fem2d_Motion* motion = run.sys->motion_list->head;
    motion->anglevelocity = w;
    motion->motion_vector[9] = w; // the rotation speed the velocity term reads
    testing::internal::CaptureStdout();
    fem2d_EddyCurrent ec;
    ec.sys = run.sys.get();
    ec.set_solution();
    ec.solution->solution_vector_allocation(run.mesh.get(), 3, nullptr);
    const int status = ec.fem2d_eddy_current(run.sys.get(), run.mesh.get());
    TurningSolved s;
    s.out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0) << s.out;
    if (const fem2d_Solution* solution = ec.solution; status == 0 && solution) {
        s.potential.assign(solution->nodal_values, solution->nodal_values + solution->num_points);
        s.potential.insert(s.potential.end(), solution->nodal_values_imag,
                           solution->nodal_values_imag + solution->num_points);
    }
    s.torque = ec.torque;
    return s;
}

} // namespace

// The velocity term's time-harmonic solve (unsymmetric, single-precision
// complex MUMPS on both roads): every rank adds its moving triangles'
// velocity matrices to K, the anti-periodic diameter's factors and the
// fixed side's lift included, for a steady field and one of 5 kHz (a skin
// depth of 7 mm in the 10 mm cylinder), in both directions. Both roads'
// factors hold single precision only, so they agree to it; the steady
// torque is the analytic braking torque.
TEST(DistributedPasses, VelocityTermHarmonicSolveGivesRankZerosAnswer)
{
    constexpr double kSingleAgreement =
        1e-4; // single precision's 6e-8 times the system's condition
    std::vector<double> torques;
    for (const double w : {100.0, -100.0}) {
        for (const double f : {0.0, 5000.0}) {
            SCOPED_TRACE("speed " + std::to_string(w) + ", frequency " + std::to_string(f));
            TurningSolved spread, alone;
            if (!both_roads(
                    1, [&] { return solve_turning_cylinder(w, f); }, spread, alone))
                continue;
            EXPECT_EQ(spread.out.find(kSpreadNote) != std::string::npos,
                      fem_MpiTeam::world_size() > 1)
                << spread.out;
            EXPECT_EQ(alone.out.find(kSpreadNote), std::string::npos) << alone.out;
            // No ASSERT in the loops: every rank takes every case's roads.
            if (alone.potential.empty() || spread.potential.size() != alone.potential.size()) {
                ADD_FAILURE() << "the roads' potentials differ in size";
                continue;
            }
            EXPECT_LT(relative_difference(spread.potential, alone.potential), kSingleAgreement);
            // The torque is the eddy currents' field, a hundredth of A at
            // this speed: it holds single precision's error a hundredfold.
            EXPECT_NEAR(spread.torque, alone.torque,
                        100.0 * kSingleAgreement * std::abs(alone.torque));
            torques.push_back(alone.torque);
            if (f != 0.0)
                continue;
            // Half of -pi sigma w B0^2 a^4 / 4 per metre, to the mesh's 2 %.
            const double braking = -std::numbers::pi * kCylinderSigma * w * kCylinderB0 *
                                   kCylinderB0 * std::pow(kCylinderRadius, 4) / 8.0;
            EXPECT_NEAR(spread.torque, braking, 0.02 * std::abs(braking));
        }
    }
    // The field's frequency changes the torque.
    if (torques.size() == 4) {
        EXPECT_GT(std::abs(torques[1] - torques[0]), 1e-2 * std::abs(torques[0]));
    }
}
