// The magnetodynamic transient with a moving band, through its entry.
// Known answer: a conducting cylinder of radius a turning at Omega in a
// uniform field B0, at a low magnetic Reynolds number
// (mu0 sigma Omega a^2 << 1), carries J = sigma (v x B) (no electric
// field by symmetry) and feels the braking torque per length
// -pi sigma Omega B0^2 a^4 / 4, whatever the direction of B0. The model is
// the right half plane in a box with B0 along y: A = -B0 x on the box's
// right side, the two halves of the diameter on the y axis an
// anti-periodic pair, so the model holds half the cylinder and half the
// torque.
#include "support/machine_files.h"
#include "support/progress_fixtures.h"
#include "support/read_problem.h"
#include "support/transient_level_zero.h"
#include "support/turning_cylinder.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_MagnetoDynamicTransient.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"

#include "detail/formulation_support.h"
#include "detail/owned_matrix.h"
#include "magnetic/detail/transient_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace mf = machine_files;

constexpr double kMu0 = 4e-7 * std::numbers::pi;
constexpr double kRadius = 0.01; // m
constexpr double kB0 = 0.5;      // T, along y
constexpr double kSigma = 1e6;   // S/m
constexpr double kOmega = 100.0; // rad/s: mu0 sigma Omega a^2 = 0.0126
constexpr double kBox = 0.04;    // m, half-width of the box
constexpr double kStepDegrees = 1.0;

// One degree per angular step: the band's step is one time step's turn.
mf::Sector half_plane()
{
    return machine_files::cylinder_sector(kRadius * 1e3, kBox * 1e3, 180.0, -90.0, 180);
}

// The rotor conducts (sigma) and, when mx is not 0, carries the
// magnetisation (mx, 0) A/m; it turns at omega rad/s, one band step per
// time step.
// by_angle gives the motion its step ("rotation_angle") instead of its
// speed, as the backend writes it.
// rotor_mu is the rotor's "mu_r": a number or a B-H curve.
// rotation_extra holds further keys of the rotation, each after a comma.
std::string rotor_json(int steps, double sigma, double omega, double mx, bool by_angle = false,
                       const std::string& rotor_mu = "1.0", const std::string& rotation_extra = "")
{
    const double speed = omega * 180.0 / std::numbers::pi; // degrees per second
    const bool magnet = mx != 0.0;
    char source[512] = "";
    if (magnet)
        std::snprintf(
            source, sizeof source,
            R"({"PermanentMagnet": {"name": "magnet", "value": [%.17g, 0.0], "v_type": "vector const", "geo_type": "d", "geo_id": 1}})",
            mx);
    char text[4096];
    std::snprintf(text, sizeof text, R"({
  "title": "cylinder turning in a field", "version": "v1.1", "Unit": "m", "nr_sym": 2,
  "Domain": {"num": 3, "items": [
    {"id": 1, "name": "rotor", "materialID": 2, "is_force": true, "is_eddycurrent": true},
    {"id": 2, "name": "band", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 3, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0},
                                   {"name": "metal", "id": 2, "mu_r": %s, "sigma": %.17g}]},
  "Motion": {"num": 1, "items": [{"id": 1, "name": "rotor", "type": "rotation", "num_mov_domains": 1,
    "mov_domains": [1], "steps_motion": %d,
    "rotation": {"%s": %.17g, "initial_angle": 0.0, "direction": [0, 0, 1]%s}}]},
  "ProblemType": "qmst",
  "qmst": {
    "Problem Description": {"Formulation": {"type": "primal"},
      "Solver": {"type": "direct", "time": {"apply": true, "dt": %.17g, "steps": %d}}},
    "Source": {"num": %d, "items": [%s]},
    "Boundary Condition": {"num": 2, "items": [
      {"matching_boundary": {"name": "diameter", "master": %d, "slave": %d, "sign": -1}},
      {"Dirichlet": {"geo_type": "p", "geo_id": %d, "name": "right", "v_type": "scalar const", "value": %.17g}}]}
  }
}
)",
                  rotor_mu.c_str(), sigma, steps, by_angle ? "rotation_angle" : "speed",
                  by_angle ? kStepDegrees : speed, rotation_extra.c_str(), kStepDegrees / speed,
                  steps, magnet ? 1 : 0, source, mf::kMasterSide, mf::kSlaveSide, mf::kBoxRight,
                  -kB0 * kBox);
    return text;
}

// Metres per mesh coordinate: the rotor's radius over its largest one.
double rotor_scale(const Fem2d_Mesh& mesh)
{
    double r_max = 0.0;
    for (const fem2d_Triangle* t = mesh.triangles->head; t; t = t->next)
        if (t->domain && t->domain->id == mf::kRotor)
            for (const fem2d_Point* p : t->points)
                r_max = std::max(r_max, std::hypot(p->x, p->y));
    return kRadius / r_max;
}

// Mean flux density over the rotor's triangles (mesh coordinates; the
// ratio of a gradient to the coordinates' scale is left to the caller).
std::array<double, 2> rotor_mean_b(const Fem2d_Mesh& mesh, const fem2d_Solution& level)
{
    double bx = 0.0, by = 0.0, area = 0.0;
    for (const fem2d_Triangle* t = mesh.triangles->head; t; t = t->next) {
        if (!t->domain || t->domain->id != mf::kRotor)
            continue;
        double x[3], y[3], a[3];
        for (int k = 0; k < 3; ++k) {
            x[k] = t->points[k]->x;
            y[k] = t->points[k]->y;
            a[k] = level.nodal_values[t->points[k]->id];
        }
        const double area2 = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
        bx += 0.5 * (a[0] * (x[2] - x[1]) + a[1] * (x[0] - x[2]) + a[2] * (x[1] - x[0])) *
              (area2 > 0 ? 1 : -1);
        by -= 0.5 * (a[0] * (y[1] - y[2]) + a[1] * (y[2] - y[0]) + a[2] * (y[0] - y[1])) *
              (area2 > 0 ? 1 : -1);
        area += 0.5 * std::fabs(area2);
    }
    return {bx / area, by / area};
}

} // namespace

TEST(MagnetoDynamicTransientBand, TurningCylinderFeelsTheBrakingTorque)
{
    // The linear road, and the Newton road on a straight B-H line of the
    // same permeability (B = mu0 H up to 2 MA/m, about 2.5 T).
    const char* straight =
        R"({"bh_curve": {"num": 3, "H": [0, 1e6, 2e6], "B": [0, 1.2566370614359172, 2.5132741228718345]}})";
    for (const char* rotor_mu : {"1.0", straight}) {
        SCOPED_TRACE(rotor_mu);
        constexpr int kSteps = 12;
        ms_files::ReadProblem files(mf::sector(half_plane()),
                                    rotor_json(kSteps, kSigma, kOmega, 0.0, false, rotor_mu));
        std::vector<std::array<double, 2>> start;
        for (const fem2d_Point* p = files.mesh->points->head; p; p = p->next)
            start.push_back({p->x, p->y});
        const int triangles = files.mesh->triangles->count;

        testing::internal::CaptureStdout();
        fem2d_MagnetoDynamicTransient f;
        const int status = f.fem2d_transient_magneto_dynamic(files.sys.get(), files.mesh.get());
        const std::string output = testing::internal::GetCapturedStdout();
        ASSERT_EQ(status, 0) << output;
        EXPECT_EQ(output.find("Warning: the Newton"), std::string::npos) << output;

        std::vector<const fem2d_Solution*> levels;
        for (const fem2d_Solution* s = files.sys->solution_list->first; s; s = s->next)
            levels.push_back(s);
        ASSERT_EQ(static_cast<int>(levels.size()), kSteps + 1);

        // The mesh is where it started: every point, the same triangles.
        std::size_t i = 0;
        for (const fem2d_Point* p = files.mesh->points->head; p; p = p->next, ++i) {
            ASSERT_LT(i, start.size());
            EXPECT_NEAR(p->x, start[i][0], 1e-12) << "point " << p->id;
            EXPECT_NEAR(p->y, start[i][1], 1e-12) << "point " << p->id;
        }
        EXPECT_EQ(i, start.size());
        EXPECT_EQ(files.mesh->triangles->count, triangles);
        const double scale = rotor_scale(*files.mesh);

        // The field diffuses in within mu0 sigma a^2 = 0.13 ms (under a
        // step of 0.17 ms): the last steps turn at the steady braking
        // torque, 3 % for the mesh and the band's steps.
        const double dt = files.sys->time_step;
        const double expected =
            -std::numbers::pi * kSigma * kOmega * kB0 * kB0 * std::pow(kRadius, 4) / 4;
        for (int n = kSteps - 3; n <= kSteps; ++n) {
            const double full =
                2.0 * turning_cylinder::rotor_torque(*files.mesh, *levels[n], *levels[n - 1], dt,
                                                     scale, kSigma);
            EXPECT_NEAR(full, expected, 0.03 * std::fabs(expected)) << "step " << n;
        }
    }
}

TEST(MagnetoDynamicTransientBand, MagnetTurnsWithTheRotorAtEveryStep)
{
    // A rotor of negligible conductivity (mu0 sigma Omega a^2 = 1e-11)
    // magnetised along its own x axis, turned by one
    // degree per step from level 0: inside, B = mu0 M / 2 along the
    // magnet plus B0. In the rotor's own (unturned) frame the magnet stays
    // along x and B0 turns back by the angle of the level:
    // B = (mu0 M / 2 + B0 sin theta_n, B0 cos theta_n). A step that left
    // the magnet behind (or turned it back too far) moves the first
    // component by mu0 M / 2 x theta.
    constexpr int kSteps = 4;
    constexpr double kM = 8e5; // A/m
    for (const bool by_angle : {false, true}) {
        SCOPED_TRACE(by_angle ? "rotation_angle" : "speed");
        ms_files::ReadProblem files(mf::sector(half_plane()),
                                    rotor_json(kSteps, 1e-3, kOmega, kM, by_angle));
        testing::internal::CaptureStdout();
        fem2d_MagnetoDynamicTransient f;
        const int status = f.fem2d_transient_magneto_dynamic(files.sys.get(), files.mesh.get());
        const std::string output = testing::internal::GetCapturedStdout();
        ASSERT_EQ(status, 0) << output;
        const double scale = rotor_scale(*files.mesh); // metres per mesh unit
        int n = 0;
        for (const fem2d_Solution* s = files.sys->solution_list->first; s; s = s->next, ++n) {
            const double theta = n * kStepDegrees * std::numbers::pi / 180.0;
            const std::array<double, 2> b = rotor_mean_b(*files.mesh, *s);
            // The mesh leaves 2e-3 T (observed 1.9e-3 to 2.0e-3 on b[0], up to
            // 1.7e-3 on b[1] at level 4); one step's magnet turn is 8.8e-3 T.
            EXPECT_NEAR(b[0] / scale, kMu0 * kM / 2 + kB0 * std::sin(theta), 0.003)
                << "level " << n;
            EXPECT_NEAR(b[1] / scale, kB0 * std::cos(theta), 0.003) << "level " << n;
        }
        EXPECT_EQ(n, kSteps + 1);
    }
}

namespace {

// Records where the probed points stand whenever a solve begins (level 0
// and every step), while the band holds the rotor turned.
class PositionProbe : public progress_fixtures::Progress {
public:
    PositionProbe(const Fem2d_Mesh& mesh, std::vector<int> ids) : mesh_(mesh), ids_(std::move(ids))
    {
    }
    void setMessage(const char* text) override
    {
        if (std::string(text) != "Solving matrix equation ...")
            return;
        std::vector<std::array<double, 2>> at;
        for (const int id : ids_)
            for (const fem2d_Point* p = mesh_.points->head; p; p = p->next)
                if (p->id == id)
                    at.push_back({p->x, p->y});
        solves.push_back(at);
    }
    std::vector<std::vector<std::array<double, 2>>> solves;

private:
    const Fem2d_Mesh& mesh_;
    std::vector<int> ids_;
};

struct EccentricRun {
    std::vector<std::vector<double>> levels;
    std::vector<std::array<double, 2>> start, end; // every point before and after
    std::vector<std::vector<std::array<double, 2>>> probed;
    std::array<double, 2> inner{}, rim{}; // the probed points at the start
};

// A turning magnetised rotor (one degree per step) with the given keys of
// its rotation; the probe follows a rotor point at half the radius on the
// x axis and the rim point nearest 60 degrees.
EccentricRun run_eccentric(const std::string& rotation_extra, int steps)
{
    ms_files::ReadProblem files(mf::sector(half_plane()),
                                rotor_json(steps, 1e-3, kOmega, 8e5, false, "1.0", rotation_extra));
    EccentricRun r;
    double r_max = 0.0;
    for (const fem2d_Triangle* t = files.mesh->triangles->head; t; t = t->next)
        if (t->domain && t->domain->id == mf::kRotor)
            for (const fem2d_Point* p : t->points)
                r_max = std::max(r_max, std::hypot(p->x, p->y));
    const fem2d_Point *inner = nullptr, *rim = nullptr;
    auto closer = [](const fem2d_Point* p, const fem2d_Point* best, double x, double y) {
        return !best || std::hypot(p->x - x, p->y - y) < std::hypot(best->x - x, best->y - y);
    };
    const double c60 = 0.5, s60 = std::sqrt(3.0) / 2.0;
    for (const fem2d_Point* p = files.mesh->points->head; p; p = p->next) {
        r.start.push_back({p->x, p->y});
        if (closer(p, inner, 0.5 * r_max, 0.0))
            inner = p;
        if (closer(p, rim, r_max * c60, r_max * s60))
            rim = p;
    }
    r.inner = {inner->x, inner->y};
    r.rim = {rim->x, rim->y};
    progress_fixtures::NoContext context;
    PositionProbe probe(*files.mesh, {inner->id, rim->id});
    files.sys->context = &context;
    files.sys->progress = &probe;
    testing::internal::CaptureStdout();
    fem2d_MagnetoDynamicTransient f;
    const int status = f.fem2d_transient_magneto_dynamic(files.sys.get(), files.mesh.get());
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0) << output;
    files.sys->context = nullptr;
    files.sys->progress = nullptr;
    for (const fem2d_Solution* s = files.sys->solution_list->first; s; s = s->next)
        r.levels.emplace_back(s->nodal_values, s->nodal_values + files.mesh->points->count);
    for (const fem2d_Point* p = files.mesh->points->head; p; p = p->next)
        r.end.push_back({p->x, p->y});
    r.probed = probe.solves;
    return r;
}

std::array<double, 2> turned(const std::array<double, 2>& p, double degrees)
{
    const double a = degrees * std::numbers::pi / 180.0;
    return {p[0] * std::cos(a) - p[1] * std::sin(a), p[0] * std::sin(a) + p[1] * std::cos(a)};
}

// The rim's shift weight |cos phi| / 2 at a point (about the origin).
double rim_weight(const std::array<double, 2>& p)
{
    return std::fabs(0.5 * std::cos(std::atan2(p[1], p[0])));
}

} // namespace

TEST(MagnetoDynamicTransientBand, EccentricRotorTurnsOffTheCentre)
{
    constexpr int kSteps = 3;
    const EccentricRun centred = run_eccentric("", kSteps);
    ASSERT_EQ(centred.levels.size(), std::size_t(kSteps + 1));
    const double e = 2e-4; // m: 2 % of the radius, in the mesh's metres
    struct Case {
        const char* name;
        const char* kind;
        double displacement;
    };
    const Case cases[] = {{"static, centred", "static_eccentricity", 0.0},
                          {"dynamic, centred", "dynamic_eccentricity", 0.0},
                          {"static", "static_eccentricity", e},
                          {"dynamic", "dynamic_eccentricity", e}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char extra[160];
        std::snprintf(extra, sizeof extra, R"(, "%s": true, "eccentricity_displacement": %.17g)",
                      c.kind, c.displacement);
        const EccentricRun run = run_eccentric(extra, kSteps);
        ASSERT_EQ(run.levels.size(), centred.levels.size());
        // The mesh ends where it began, shift and turn undone.
        ASSERT_EQ(run.end.size(), run.start.size());
        for (std::size_t i = 0; i < run.end.size(); ++i) {
            ASSERT_NEAR(run.end[i][0], run.start[i][0], 1e-15) << "point " << i;
            ASSERT_NEAR(run.end[i][1], run.start[i][1], 1e-15) << "point " << i;
        }
        if (c.displacement == 0.0) {
            // No shift: the centred run's levels, bit for bit.
            for (std::size_t n = 0; n < run.levels.size(); ++n)
                EXPECT_EQ(run.levels[n], centred.levels[n]) << "level " << n;
            continue;
        }
        // At every solve (level 0, then steps 1..N) the rotor stands turned
        // by the level's angle and shifted by e along x: a static shift after
        // the turn (the rotor turns about its own axis), a dynamic one before
        // it (the shifted rotor turns about the centre). Rim points take
        // |cos phi| / 2 of the shift at their angle phi when shifted.
        const bool dynamic = std::string(c.kind) == "dynamic_eccentricity";
        ASSERT_EQ(run.probed.size(), std::size_t(kSteps + 1));
        for (int n = 0; n <= kSteps; ++n) {
            SCOPED_TRACE(n);
            const double angle = n * kStepDegrees;
            for (int k = 0; k < 2; ++k) {
                const std::array<double, 2> p0 = k == 0 ? run.inner : run.rim;
                const double weight = k == 0 ? 1.0 : rim_weight(dynamic ? p0 : turned(p0, angle));
                std::array<double, 2> expected =
                    dynamic ? turned({p0[0] + weight * e, p0[1]}, angle) : turned(p0, angle);
                if (!dynamic)
                    expected[0] += weight * e;
                EXPECT_NEAR(run.probed[n][k][0], expected[0], 1e-12) << (k == 0 ? "inner" : "rim");
                EXPECT_NEAR(run.probed[n][k][1], expected[1], 1e-12) << (k == 0 ? "inner" : "rim");
            }
        }
        // The shifted rotor solves a different problem.
        double change = 0.0;
        for (std::size_t i = 0; i < run.levels.back().size(); ++i)
            change = std::max(change, std::fabs(run.levels.back()[i] - centred.levels.back()[i]));
        EXPECT_GT(change, 0.0);
    }
}

TEST(MagnetoDynamicTransientBand, CrankNicolsonStepsTurnTheBandFromTheSecondStep)
{
    // The Crank-Nicolson steps of the turning cylinder (called as the class
    // offers them): the band turns from the second step on and is undone
    // after every solve. Crank-Nicolson does not damp the start of the
    // turning (the torque of consecutive steps alternates about the braking
    // torque: +61 %, -38 %, ... +2 %, -2 % at steps 11 and 12), so the mean
    // of two consecutive steps is compared: within 1 % over the last four.
    constexpr int kSteps = 12;
    ms_files::ReadProblem files(mf::sector(half_plane()), rotor_json(kSteps, kSigma, kOmega, 0.0));
    std::vector<std::array<double, 2>> start;
    for (const fem2d_Point* p = files.mesh->points->head; p; p = p->next)
        start.push_back({p->x, p->y});
    fem2d_MagnetoDynamicTransient f;
    Fem2d_Sys* sys = files.sys.get();
    prepare_level_zero(f, sys, files.mesh.get());
    testing::internal::CaptureStdout();
    {
        fem2d_DofList dofs(sys, files.mesh.get());
        f.e_oriented_solve_transient_equation(dofs);
        f.clear_data();
    }
    const std::string output = testing::internal::GetCapturedStdout();
    std::vector<const fem2d_Solution*> levels;
    for (const fem2d_Solution* s = sys->solution_list->first; s; s = s->next)
        levels.push_back(s);
    ASSERT_EQ(static_cast<int>(levels.size()), kSteps + 1);
    std::size_t i = 0;
    for (const fem2d_Point* p = files.mesh->points->head; p; p = p->next, ++i) {
        EXPECT_NEAR(p->x, start[i][0], 1e-12);
        EXPECT_NEAR(p->y, start[i][1], 1e-12);
    }
    const double scale = rotor_scale(*files.mesh);
    const double dt = sys->time_step;
    const double expected =
        -std::numbers::pi * kSigma * kOmega * kB0 * kB0 * std::pow(kRadius, 4) / 4;
    auto torque = [&](int n) {
        return 2.0 * turning_cylinder::rotor_torque(*files.mesh, *levels[n], *levels[n - 1], dt,
                                                    scale, kSigma);
    };
    for (int n = kSteps - 3; n <= kSteps; ++n)
        EXPECT_NEAR((torque(n) + torque(n - 1)) / 2, expected, 0.01 * std::fabs(expected))
            << "step " << n;
    // One torque row per level in the project folder.
    std::FILE* table =
        std::fopen((files.folder.path() / "torque_at_EachStep.txt").string().c_str(), "r");
    ASSERT_NE(table, nullptr);
    int rows = 0;
    double t = 0.0, value = 0.0;
    while (std::fscanf(table, "%lf %lf", &t, &value) == 2)
        ++rows;
    std::fclose(table);
    EXPECT_EQ(rows, kSteps + 1);
    EXPECT_NE(output.find("Start time iteration"), std::string::npos);
}

namespace {

// K x, M x and the right-hand side of the member's assembly at t = 0 on
// the mesh as it stands, x_i = sin(1 + i).
struct Products {
    std::vector<double> kx, mx, rhs;
};

Products assembled_products(fem2d_MagnetoDynamicTransient& f, fem2d_DofList& list)
{
    planix_detail::OwnedMatrix a;
    f.e_oriented_solve_movingband_equation(f.system, f.mesh, a.get(), &list, 0.0);
    const int n = a->dim;
    std::vector<double> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        x[static_cast<std::size_t>(i)] = std::sin(1.0 + i);
    Products p{std::vector<double>(x.size()), std::vector<double>(x.size()), {a->rhs, a->rhs + n}};
    planix::magnetic::stiffness_product(a.get(), x.data(), p.kx.data());
    planix::magnetic::conductivity_product(a.get(), x.data(), p.mx.data());
    return p;
}

} // namespace

TEST(MagnetoDynamicTransientBand, BandAssemblyAtAngleZeroIsTheFixedMeshAssembly)
{
    // A magnetised turning rotor (a source in the right-hand side): the
    // band set up and turned by 0 degrees assembles the system of the mesh
    // as read. Both sum the same element terms: to rounding.
    ms_files::ReadProblem fixed(mf::sector(half_plane()), rotor_json(1, kSigma, kOmega, 4e5));
    ms_files::ReadProblem band(mf::sector(half_plane()), rotor_json(1, kSigma, kOmega, 4e5));
    testing::internal::CaptureStdout();
    Products want, got;
    int n_fixed = 0, n_band = 0;
    {
        fem2d_MagnetoDynamicTransient f;
        f.system = fixed.sys.get();
        f.mesh = fixed.mesh.get();
        fixed.sys->motion_list->enabled = false; // the mesh stays as read
        f.solution = fixed.sys->solution_list->first;
        f.solution->solution_vector_allocation(f.mesh, fixed.sys->problem_type, nullptr);
        fem2d_DofList list(f.system, f.mesh);
        planix_detail::edge_potential_dofs(f.system, f.mesh, list);
        n_fixed = list.num_dofs();
        want = assembled_products(f, list);
    }
    {
        fem2d_MagnetoDynamicTransient f;
        f.system = band.sys.get();
        f.mesh = band.mesh.get();
        f.solution = band.sys->solution_list->first;
        f.solution->solution_vector_allocation(f.mesh, band.sys->problem_type, nullptr);
        fem2d_Motion* m = planix::magnetic::band_motion(band.sys.get());
        ASSERT_NE(m, nullptr);
        const planix::magnetic::BandSetup setup(band.sys.get(), band.mesh.get(), m);
        fem2d_DofList list(f.system, f.mesh);
        planix_detail::edge_potential_dofs(f.system, f.mesh, list);
        n_band = list.num_dofs();
        m->rotate_moving_band(band.sys->bndcd_list, band.mesh.get(), 0.0);
        m->rotate_sources(band.sys->bndcd_list, band.mesh.get(), 1);
        f.solution->solution_vector_allocation(f.mesh, band.sys->problem_type, nullptr);
        list.vector_potential_non_zero_entries(nullptr);
        got = assembled_products(f, list);
        m->restore_mesh_rotation(band.mesh.get());
        m->rotate_sources(band.sys->bndcd_list, band.mesh.get(), -1);
    }
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(n_band, n_fixed);
    const auto largest = [](const std::vector<double>& v) {
        double m = 0.0;
        for (double e : v)
            m = std::max(m, std::fabs(e));
        return m;
    };
    ASSERT_GT(largest(want.rhs), 0.0);
    const struct {
        const char* name;
        const std::vector<double>& want;
        const std::vector<double>& got;
    } parts[] = {{"K x", want.kx, got.kx}, {"M x", want.mx, got.mx}, {"rhs", want.rhs, got.rhs}};
    for (const auto& part : parts) {
        SCOPED_TRACE(part.name);
        const double scale = largest(part.want);
        ASSERT_EQ(part.got.size(), part.want.size());
        for (std::size_t i = 0; i < part.want.size(); ++i)
            EXPECT_NEAR(part.got[i], part.want[i], 1e-10 * scale) << "row " << i;
    }
}
