// The theta-scheme members of the magnetodynamic transient formulation,
// called as the class offers them on problems read the way a run reads
// them: the Crank-Nicolson steps on the eddy-current slab driven by a ramp
// (known answer: the step series integrated in time), the levitation steps
// of an object in a 3 x 6 cm box (free fall, a balanced and a heavier
// object carrying a current in a uniform field), the step matrix over a
// leading block of unknowns on a hand-computed system, and the tagged mesh
// stretch. Runs on one rank.
#include "support/eddy_slab.h"
#include "support/mesh_fixtures.h"
#include "support/read_problem.h"
#include "support/transient_level_zero.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_EdgeList.h"
#include "fem2d_MagnetoDynamicTransient.h"
#include "fem2d_MapSolution.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem2d_matrix_equation.h"
#include "fem_Material.h"
#include "yException2D.h"

#include "detail/formulation_support.h"
#include "detail/owned_matrix.h"
#include "magnetic/detail/transient_steps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <numbers>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace eddy_slab;

namespace {

// Rows "t value" of a table over time.
std::vector<std::pair<double, double>> read_rows(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::pair<double, double>> rows;
    double t = 0.0, v = 0.0;
    while (in >> t >> v)
        rows.emplace_back(t, v);
    return rows;
}

// The slab's current ramps up as t / tau: by superposition its surface
// potential is the step series integrated, B_s a / tau [t - (8/pi^2)
// sum_k tau (1 - exp(-m^2 t/tau)) / m^4], m = 2k + 1.
double ramp_flux(double t)
{
    double sum = 0.0;
    for (int k = 0; k < 200; ++k) {
        const double m = 2 * k + 1;
        sum += kTau * (1.0 - std::exp(-m * m * t / kTau)) / (m * m * m * m);
    }
    return kMu0 * kJ * kW * kA / kTau * (t - 8.0 / (std::numbers::pi * std::numbers::pi) * sum);
}

struct RampSlab {
    std::string ramp;
    SlabSettings s;
    std::unique_ptr<SlabRun> run;
    RampSlab(int nx, int steps_per_tau, int taus)
    {
        std::ostringstream r;
        r.precision(17);
        r << "(t/" << kTau << ")";
        ramp = r.str();
        s.dt = kTau / steps_per_tau;
        s.steps = taus * steps_per_tau;
        s.switch_on = ramp.c_str();
        run = std::make_unique<SlabRun>(nx, s);
    }
    template <class Member> std::string solve(Member member, fem2d_MagnetoDynamicTransient& f)
    {
        testing::internal::CaptureStdout();
        prepare_level_zero(f, run->sys.get(), run->mesh.get());
        fem2d_DofList dofs(run->sys.get(), run->mesh.get());
        try {
            (f.*member)(dofs);
        } catch (...) {
            testing::internal::GetCapturedStdout();
            throw;
        }
        f.clear_data();
        return testing::internal::GetCapturedStdout();
    }
};

} // namespace

TEST(MagnetoDynamicTransientCrankNicolson, RampIntoTheSlabConvergesAtSecondOrderInDt)
{
    // On one mesh the spatial error is the same for every dt: the
    // differences of the errors at t = tau over dt, dt/2, dt/4 isolate the
    // time error, which falls by 4 per halving (backward Euler: 2).
    constexpr int kNx = 16;
    std::vector<double> errors;
    for (int per_tau : {10, 20, 40}) {
        RampSlab slab(kNx, per_tau, 1);
        fem2d_MagnetoDynamicTransient f;
        slab.solve(&fem2d_MagnetoDynamicTransient::e_oriented_solve_transient_equation, f);
        EXPECT_EQ(f.theta, 0.5);
        const auto levels = slab.run->levels();
        ASSERT_EQ(static_cast<int>(levels.size()), per_tau + 1);
        EXPECT_EQ(slab.run->sys->solution_list->last, levels.back());
        EXPECT_EQ(slab.run->surface(levels[0]), 0.0); // no source at t = 0
        const double exact = ramp_flux(kTau);
        errors.push_back((slab.run->surface(levels.back()) - exact) / exact);
        // The spatial error of 16 cells and the time error of tau/10 stay within 1 %.
        EXPECT_LT(std::fabs(errors.back()), 0.01) << "tau/" << per_tau;
        // One torque row per level (no force domain: zero torque).
        const auto torque = read_rows(slab.run->folder.path().string() + "/torque_at_EachStep.txt");
        ASSERT_EQ(static_cast<int>(torque.size()), per_tau + 1);
        EXPECT_NEAR(torque.back().first, kTau, 1e-6); // printed with %f
        EXPECT_EQ(torque.back().second, 0.0);
    }
    // Observed: 4.1e-4, 7.5e-4, 8.5e-4 (ratio 3.75; backward Euler would give 2).
    const double ratio = (errors[0] - errors[1]) / (errors[1] - errors[2]);
    EXPECT_NEAR(ratio, 4.0, 0.6) << errors[0] << " " << errors[1] << " " << errors[2];
}

namespace {

// The mesh mirrored in y, each triangle kept counter-clockwise: (a, b, c)
// becomes (a, c, b), whose edges a-c, b-a, c-b were c-a, a-b, b-c.
ms_files::Mesh mirrored_in_y(ms_files::Mesh mesh)
{
    for (auto& node : mesh.nodes)
        node[1] = -node[1];
    for (ms_files::Triangle& t : mesh.triangles) {
        std::swap(t.b, t.c);
        std::swap(t.ref[0], t.ref[1]);
    }
    return mesh;
}

ms_files::Mesh shifted_in_y(ms_files::Mesh mesh, double dy)
{
    for (auto& node : mesh.nodes)
        node[1] += dy;
    return mesh;
}

// The torque rows of the Crank-Nicolson steps on the slab whose sheet, the
// force domain, carries its current from t = 0 (every level the static field).
std::vector<std::pair<double, double>> sheet_torque(const ms_files::Mesh& mesh, int steps)
{
    SlabSettings s;
    s.steps = steps;
    s.switch_on = "1";
    s.sheet_force = true;
    SlabRun run(mesh, s);
    fem2d_MagnetoDynamicTransient f;
    testing::internal::CaptureStdout();
    prepare_level_zero(f, run.sys.get(), run.mesh.get());
    fem2d_DofList dofs(run.sys.get(), run.mesh.get());
    f.e_oriented_solve_transient_equation(dofs);
    f.clear_data();
    testing::internal::GetCapturedStdout();
    return read_rows(run.folder.path().string() + "/torque_at_EachStep.txt");
}

} // namespace

TEST(MagnetoDynamicTransientCrankNicolson, TorqueOfTheSheetFollowsItsPressureAndMirrors)
{
    // The slab's field B_s presses the sheet outwards with B_s^2 / (2 mu0)
    // over its side of height h: F_x = B_s^2 h / (2 mu0) per metre, and no
    // net F_y. Moving the whole problem up by d leaves every nodal force
    // as it was and adds -d F_x to the torque about the origin; mirroring
    // it in y changes the torque's sign. The levels all hold the static
    // field, so every row of a run is the same.
    constexpr int kNx = 8, kSteps = 3;
    const double h = kA / kNx;
    const double d = 4 * h;
    const double bs = kMu0 * kJ * kW;
    const double fx = bs * bs * h / (2 * kMu0);
    const ms_files::Mesh strip = slab_mesh(kNx);
    const auto base = sheet_torque(strip, kSteps);
    const auto up = sheet_torque(shifted_in_y(strip, d * 1e3), kSteps);
    const auto mirrored = sheet_torque(mirrored_in_y(strip), kSteps);
    for (const auto* rows : {&base, &up, &mirrored})
        ASSERT_EQ(static_cast<int>(rows->size()), kSteps + 1);
    const double t0 = base[0].second;
    ASSERT_NE(t0, 0.0);
    for (int k = 0; k <= kSteps; ++k) {
        SCOPED_TRACE(k);
        // the file's 7 digits
        EXPECT_NEAR(base[k].second, t0, 1e-6 * std::abs(t0));
        EXPECT_NEAR(mirrored[k].second, -t0, 1e-6 * std::abs(t0));
        // Observed 2.6e-4 off: the sheet's first cell meets the interface
        // nodes unevenly (two triangles at y = 0, one at y = h).
        EXPECT_NEAR((base[k].second - up[k].second) / d, fx, 1e-3 * fx);
    }
}

TEST(MagnetoDynamicTransientCrankNicolson, CoordinateStepsEqualTheSymmetricOnes)
{
    // The coordinate-storage member writes every step into one record and
    // ends it with the induced field -(x(N) - x(N-1))/dt: the symmetric
    // member's last two levels give the same to the solvers' rounding.
    constexpr int kSteps = 6;
    RampSlab symmetric(8, kSteps, 1);
    fem2d_MagnetoDynamicTransient f;
    symmetric.solve(&fem2d_MagnetoDynamicTransient::e_oriented_solve_transient_equation, f);
    const auto levels = symmetric.run->levels();
    ASSERT_EQ(static_cast<int>(levels.size()), kSteps + 1);

    RampSlab coordinate(8, kSteps, 1);
    fem2d_MagnetoDynamicTransient g;
    const int storage = coordinate.run->sys->sys_option;
    coordinate.solve(&fem2d_MagnetoDynamicTransient::e_oriented_solve_transient_equation_asymmetric,
                     g);
    EXPECT_EQ(coordinate.run->sys->sys_option, storage); // the storage setting is given back
    EXPECT_NEAR(g.elapsed_time, kSteps * symmetric.s.dt, 1e-15);
    const auto one = coordinate.run->levels();
    ASSERT_EQ(one.size(), 1u); // no record added
    const int points = levels.back()->num_points;
    double scale = 0.0;
    for (int i = 0; i < points; ++i)
        scale = std::max(
            scale, std::fabs(levels.back()->nodal_values[i] - levels[kSteps - 1]->nodal_values[i]));
    ASSERT_GT(scale, 0.0);
    for (int i = 0; i < points; ++i) {
        const double want =
            -(levels.back()->nodal_values[i] - levels[kSteps - 1]->nodal_values[i]) /
            symmetric.s.dt;
        EXPECT_NEAR(one[0]->nodal_values[i], want, 1e-9 * scale / symmetric.s.dt) << "point " << i;
    }
    const auto torque =
        read_rows(coordinate.run->folder.path().string() + "/torque_at_EachStep.txt");
    EXPECT_EQ(static_cast<int>(torque.size()), kSteps + 1);
}

namespace {

// The levitation box: 3 x 6 cm in columns left | object | right (1 cm
// each) and rows down | mid | up (2 cm each); zone id 3 row + column + 1,
// the object (id 5, a force domain) carries J, A = 0 at the bottom and
// A = B0 H at the top: a uniform field B0 along x and F_y = J B0 per area.
constexpr double kBoxW = 0.03, kBoxH = 0.06, kGravity = 9.8;
constexpr double kObjectArea = 0.01 * 0.02;

// Coordinates in millimetres, as the mesh files are read.
int zone_of(double x, double y)
{
    return 3 * static_cast<int>(y / 20.0) + static_cast<int>(x / 10.0) + 1;
}

std::string box_json(double j, double b0, double sigma, double dt, int steps)
{
    std::ostringstream s;
    s.precision(17);
    s << R"({"title": "levitation", "version": "v1.1", "Unit": "m",
  "Domain": {"num": 9, "items": [)";
    for (int id = 1; id <= 9; ++id)
        s << (id > 1 ? "," : "") << R"({"id": )" << id << R"(, "name": "z)" << id
          << R"(", "materialID": )" << (id == 5 ? 1 : 2) << R"(, "is_force": )"
          << (id == 5 ? "true" : "false") << R"(, "is_eddycurrent": )"
          << (id == 5 ? "true" : "false") << "}";
    s << R"(]},
  "Material": {"num": 2, "items": [
    {"name": "object", "id": 1, "mu_r": 1.0, "sigma": )"
      << sigma << R"(},
    {"name": "air", "id": 2, "mu_r": 1.0}]},
  "ProblemType": "qmst",
  "qmst": {
    "Problem Description": {"Formulation": {"type": "primal"},
      "Solver": {"type": "direct", "time": {"apply": true, "dt": )"
      << dt << R"(, "steps": )" << steps << R"(}}},
    "Source": {"num": 1, "items": [
      {"CurrentDensity": {"name": "J", "value": )"
      << j << R"(, "v_type": "scalar const", "geo_type": "d", "geo_id": 5}}]},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "bottom", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 3, "name": "top", "v_type": "scalar const", "value": )"
      << b0 * kBoxH << R"(}}]}
  }
}
)";
    return s.str();
}

struct Box : ms_files::ReadProblem {
    fem2d_Motion* motion = new fem2d_Motion;
    std::string output;

    Box(double j, double b0, double sigma, double dt, int steps, double mass)
        : ReadProblem(ms_files::rectangle(12, 24, kBoxW * 1e3, kBoxH * 1e3, zone_of),
                      box_json(j, b0, sigma, dt, steps))
    {
        if (!sys->motion_list)
            sys->motion_list = new fem2d_MotionList;
        fem2d_MotionList& motions = *sys->motion_list;
        motions.head = motions.tail = motion;
        motions.count = 1;
        motion->set_levitation();
        auto d = [&](int id) { return mesh->domains->get_domain_by_id(id); };
        motion->down_left_domains = {d(1)};
        motion->down_domains = {d(2)};
        motion->down_right_domains = {d(3)};
        motion->mid_left_domains = {d(4)};
        motion->mid_domains = {d(5)};
        motion->mid_right_domains = {d(6)};
        motion->up_left_domains = {d(7)};
        motion->up_domains = {d(8)};
        motion->up_right_domains = {d(9)};
        const double u = mesh->unit; // the geometry in model units
        motion->y_top = kBoxH / u;
        motion->y_bottom = 0.0;
        motion->initial_position = 0.02 / u;
        motion->object_height = 0.02 / u;
        motion->x_right1 = 0.0; // left weight -x / -1 cm: 0 at the wall, 1 at the object
        motion->x_left1 = -0.01 / u;
        motion->x_left2 = 0.02 / u; // right weight 1 at the object, 0 at the wall
        motion->x_right2 = kBoxW / u;
        motion->mass = mass;
    }
    void solve(fem2d_MagnetoDynamicTransient& f)
    {
        testing::internal::CaptureStdout();
        try {
            prepare_level_zero(f, sys.get(), mesh.get());
            fem2d_DofList dofs(sys.get(), mesh.get());
            f.e_oriented_solve_transient_equation_levitation(dofs);
            f.clear_data();
        } catch (...) {
            output = testing::internal::GetCapturedStdout();
            throw;
        }
        output = testing::internal::GetCapturedStdout();
    }
    std::vector<std::pair<double, double>> table(const char* name) const
    {
        return read_rows(folder.path().string() + "/" + name);
    }
    // y of the object's lower side in metres: the lowest point of domain 5.
    double object_bottom() const
    {
        double y = 1e300;
        for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
            if (t->domain && t->domain->id == 5)
                for (const fem2d_Point* p : t->points)
                    y = std::min(y, p->y * mesh->unit);
        return y;
    }
};

} // namespace

TEST(MagnetoDynamicTransientLevitation, FreeFallWithoutField)
{
    // No current, no field: zero force, so the object falls under gravity.
    // The speed and position updates are exact for a constant
    // acceleration: position(t) = 0.02 - g t^2 / 2. The mesh follows one
    // step behind (each step moves it by the previous displacement), so
    // after N steps the object stands at 0.02 - g ((N - 1) dt)^2 / 2: the
    // field lags the motion by one step, an error of first order in dt.
    constexpr double kDt = 0.005;
    constexpr int kSteps = 10;
    Box box(0.0, 0.0, 0.0, kDt, kSteps, 0.5);
    fem2d_MagnetoDynamicTransient f;
    box.solve(f);
    EXPECT_EQ(f.theta, 1.0);
    const auto position = box.table("position_at_EachStep.txt");
    const auto speed = box.table("speed_at_EachStep.txt");
    const auto force = box.table("force_at_EachStep.txt");
    ASSERT_EQ(static_cast<int>(position.size()), kSteps);
    ASSERT_EQ(static_cast<int>(speed.size()), kSteps);
    ASSERT_EQ(static_cast<int>(force.size()), kSteps);
    for (int k = 0; k < kSteps; ++k) {
        const double t = (k + 1) * kDt;
        EXPECT_NEAR(position[k].first, t, 1e-6); // printed with %f
        // printed with %e: 7 digits
        EXPECT_NEAR(position[k].second, 0.02 - kGravity * t * t / 2, 1e-6 * 0.02)
            << "step " << k + 1;
        EXPECT_NEAR(speed[k].second, -kGravity * t, 1e-6 * kGravity * t);
        EXPECT_EQ(force[k].second, 0.0);
    }
    const double lagged = (kSteps - 1) * kDt;
    EXPECT_NEAR(box.object_bottom(), 0.02 - kGravity * lagged * lagged / 2, 1e-12);
    EXPECT_NEAR(box.motion->initial_position * box.mesh->unit, box.object_bottom(), 1e-12);
    // The walls stay: the box's lowest and highest points.
    double low = 1e300, high = -1e300;
    for (const fem2d_Point* p = box.mesh->points->head; p; p = p->next) {
        low = std::min(low, p->y);
        high = std::max(high, p->y);
    }
    EXPECT_EQ(low, 0.0);
    EXPECT_NEAR(high * box.mesh->unit, kBoxH, 1e-15);
    EXPECT_NE(box.output.find("displacement: "), std::string::npos);
}

TEST(MagnetoDynamicTransientLevitation, ForceOfTheCurrentInAUniformField)
{
    // J = 1 MA/m^2 in 2 cm^2 across B0 = 0.1 T: F_y = J B0 area = 20 N/m
    // upward. With the mass the force's share balances (0.26 F = m g) the
    // object stays; twice that mass falls at g/2. The object sits midway
    // between the walls, so its own field pushes it nowhere at the start.
    constexpr double kJ0 = 1e6, kB0 = 0.1, kDt = 0.005;
    constexpr int kSteps = 8;
    const double f_exact = kJ0 * kB0 * kObjectArea;
    const double balance = 0.26 * f_exact / kGravity;
    struct Case {
        const char* name;
        double mass, sigma, acceleration;
    };
    const Case cases[] = {{"balanced", balance, 0.0, 0.0},
                          {"balanced, conducting", balance, 1e6, 0.0},
                          {"twice the mass", 2 * balance, 0.0, -kGravity / 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Box box(kJ0, kB0, c.sigma, kDt, kSteps, c.mass);
        fem2d_MagnetoDynamicTransient f;
        box.solve(f);
        const auto force = box.table("force_at_EachStep.txt");
        const auto position = box.table("position_at_EachStep.txt");
        ASSERT_EQ(static_cast<int>(force.size()), kSteps);
        // The file holds the share 0.25 F (the motion takes 0.26 F); virtual
        // work on 12 x 24 cells meets J B0 area within 1 %.
        EXPECT_NEAR(force.front().second / 0.25, f_exact, 0.01 * f_exact);
        for (int k = 0; k < kSteps; ++k) {
            const double t = (k + 1) * kDt;
            const double want = 0.02 + c.acceleration * t * t / 2;
            // 1 % of the force is 1 % of g in the acceleration: 0.005 g t^2.
            EXPECT_NEAR(position[k].second, want, 0.005 * kGravity * t * t + 1e-9)
                << "step " << k + 1;
            // theta 1: the force follows the moved mesh's static field (no alternation)
            EXPECT_NEAR(force[k].second, force.front().second, 0.02 * force.front().second)
                << "step " << k + 1;
        }
        EXPECT_NEAR(box.motion->initial_position * box.mesh->unit, box.object_bottom(), 1e-12);
    }
}

TEST(MagnetoDynamicTransientLevitation, RefusalsBeforeTheFirstStep)
{
    struct Case {
        const char* name;
        std::function<void(Box&)> spoil;
    };
    const Case cases[] = {
        {"no motion",
         [](Box& b) { b.sys->motion_list->head = b.sys->motion_list->tail = nullptr; }},
        {"empty zone", [](Box& b) { b.motion->up_left_domains.clear(); }},
        {"zero divisor", [](Box& b) { b.motion->x_left1 = 0.0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Box box(0.0, 0.0, 0.0, 0.005, 3, 0.5);
        fem2d_Motion* keep = box.motion;
        c.spoil(box);
        const double y = box.object_bottom();
        fem2d_MagnetoDynamicTransient f;
        try {
            box.solve(f);
            ADD_FAILURE() << "no exception";
        } catch (const yException2D& e) {
            EXPECT_EQ(e.type, 11);
            EXPECT_EQ(e.code, 26);
        }
        EXPECT_EQ(box.object_bottom(), y);
        if (!box.sys->motion_list->head)
            box.sys->motion_list->head = box.sys->motion_list->tail = keep;
    }
}

TEST(MagnetoDynamicTransientSteps, TimeDomainMatrixOverALeadingBlock)
{
    // K = [[4, -1, 0], [-1, 4, -2], [0, -2, 5]], rhs (1, 2, 3); M in a
    // second set on its own pattern (entry (0, 1) only): [[2, 1, 0],
    // [1, 3, 0], [0, 0, 7]]; x = (1, 2, 3), theta 1/2, dt 0.5, nm 2. The
    // rows and columns from 2 on get no time term.
    auto csr = [](Fem_Matrix* m, std::vector<int> starts, std::vector<int> cols) {
        m->initiation(3, static_cast<int>(cols.size()));
        m->initiation2(3, static_cast<int>(cols.size()));
        std::copy(starts.begin(), starts.end(), m->row_start);
        std::copy(cols.begin(), cols.end(), m->col_index);
    };
    planix_detail::OwnedMatrix k, a, c;
    csr(k.get(), {0, 1, 2, 2}, {1, 2});
    const double kd[] = {4, 4, 5}, kv[] = {-1, -2}, kr[] = {1, 2, 3};
    std::copy_n(kd, 3, k->diagonal);
    std::copy_n(kv, 2, k->terms);
    std::copy_n(kr, 3, k->rhs);
    csr(a.get(), {0, 1, 1, 1}, {1});
    const double md[] = {2, 3, 7};
    std::copy_n(md, 3, a->diagonal2);
    a->terms2[0] = 1.0;
    c->initiation(3, 2);

    fem2d_MagnetoDynamicTransient f;
    f.theta = 0.5;
    f.time_step = 0.5;
    f.unknowns = new double[3]{1, 2, 3};
    Fem_Matrix* out = c.get();
    f.generate_time_domain_matrix(k.get(), a.get(), out, 2);
    // M x over the block: (2 + 2, 1 + 6) = (4, 7).
    const double diag[] = {0.5 * 4 + 2 / 0.5, 0.5 * 4 + 3 / 0.5, 0.5 * 5};
    const double rhs[] = {0.5 * 1 + 0.5 * 4 / 0.5, 0.5 * 2 + 0.5 * 7 / 0.5, 0.5 * 3};
    const double terms[] = {0.5 * -1 + 1 / 0.5, 0.5 * -2};
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(c->diagonal[i], diag[i]) << i;
        EXPECT_DOUBLE_EQ(c->rhs[i], rhs[i]) << i;
    }
    for (int e = 0; e < 2; ++e) {
        EXPECT_DOUBLE_EQ(c->terms[e], terms[e]) << e;
        EXPECT_EQ(c->col_index[e], k->col_index[e]);
    }
    for (int r = 0; r <= 3; ++r)
        EXPECT_EQ(c->row_start[r], k->row_start[r]);

    planix_detail::OwnedMatrix small;
    small->initiation(2, 1);
    Fem_Matrix* wrong = small.get();
    EXPECT_THROW(f.generate_time_domain_matrix(k.get(), a.get(), wrong, 2), yException2D);
}

TEST(MagnetoDynamicTransientSteps, TaggedMeshStretch)
{
    // Position b = 0.01, displacement a = 0.002; each tag's new y by hand.
    struct Case {
        int tag;
        double y, want;
    };
    const double b = 0.01, a = 0.002;
    const Case cases[] = {
        {0, 0.1, 0.1},                 // untagged: stays
        {2, 0.1, 0.102},               // rigid
        {3, 0.155, 0.155},             // fixed line
        {3, b + 0.135, b + 0.135 + a}, // moving line
        {3, 0.15, 0.155 + (0.147 - 0.155) * (0.15 - 0.155) / (0.145 - 0.155)},
        {4, 0.085, 0.085},
        {4, b + 0.105, b + 0.105 + a},
        {5, 0.05, 0.05},
        {5, b + 0.03, b + 0.03 + a},
        {6, -0.05, -0.05},
        {6, b, b + a},
        {6, -0.02, (b + a) + (-0.05 - (b + a)) * (-0.02 - b) / (-0.05 - b)},
    };
    constexpr int kCases = static_cast<int>(std::size(cases));
    auto mesh =
        mesh_fixtures::make_rectangle(kCases - 1, 1); // its lower row holds one point per case
    std::vector<fem2d_Point*> points;
    for (fem2d_Point* p = mesh->points->head; p; p = p->next)
        p->label = 0;
    for (fem2d_Point* p = mesh->points->head; p && static_cast<int>(points.size()) < kCases;
         p = p->next) {
        const Case& c = cases[points.size()];
        p->y = c.y;
        p->label = c.tag;
        points.push_back(p);
    }
    fem2d_MagnetoDynamicTransient f;
    f.mesh = mesh.get();
    f.update_mesh(a, b);
    for (std::size_t i = 0; i < points.size(); ++i)
        EXPECT_NEAR(points[i]->y, cases[i].want, 1e-15)
            << "tag " << cases[i].tag << ", y " << cases[i].y;
    // A layer without height at that position is refused.
    EXPECT_THROW(f.update_mesh(a, 0.155 - 0.135), yException2D);
}

namespace {

// The slab, numbered and solved by hand: an unknown vector u of the
// numbering, level 0 allocated as the entry does it.
struct NumberedSlab {
    SlabSettings settings;
    SlabRun run;
    fem2d_MagnetoDynamicTransient f;
    fem2d_DofList list;
    std::vector<double> u;
    NumberedSlab(int nx, bool nodal, const char* switch_on = "(t>0)")
        : settings(with_switch(switch_on)), run(nx, settings), list(run.sys.get(), run.mesh.get())
    {
        prepare_level_zero(f, run.sys.get(), run.mesh.get());
        testing::internal::CaptureStdout();
        if (nodal)
            f.h_oriented_variable_managmement(list);
        else
            planix_detail::edge_potential_dofs(run.sys.get(), run.mesh.get(), list);
        testing::internal::GetCapturedStdout();
        for (int i = 0; i < list.num_dofs(); ++i)
            u.push_back(1e-3 * (i + 1) * (i % 3 == 0 ? -1.0 : 1.0));
    }
    static SlabSettings with_switch(const char* switch_on)
    {
        SlabSettings s;
        s.switch_on = switch_on;
        return s;
    }
    std::string file(const char* name) const { return run.folder.path().string() + "/" + name; }
};

} // namespace

TEST(MagnetoDynamicTransientServices, SavedSolutionsLoadBackIntoTheRecord)
{
    for (bool dual : {false, true}) {
        SCOPED_TRACE(dual ? "dual" : "primal");
        NumberedSlab slab(8, dual);
        Fem2d_Sys* sys = slab.run.sys.get();
        Fem2d_Mesh* mesh = slab.run.mesh.get();
        fem2d_Solution* record = slab.f.solution;
        fem2d_MapSolution map(sys, mesh);
        const std::string path = slab.file(dual ? "saved_dual.txt" : "saved_primal.txt");
        std::FILE* out = std::fopen(path.c_str(), "w");
        ASSERT_NE(out, nullptr);
        if (dual) {
            map.map_nodal_solution(slab.u.data());
            map.map_nodal_solution_dump(out, slab.u.data()); // closes out
        } else {
            map.map_vector_potential(slab.u.data(), record);
            map.map_edge_solution_dump(out, slab.u.data());
        }
        const std::vector<double> want(record->nodal_values,
                                       record->nodal_values + record->num_points);
        std::fill_n(record->nodal_values, record->num_points, 0.0);
        if (mesh->edges->solution)
            std::fill_n(mesh->edges->solution, mesh->edges->count, 7.0);
        char* name = dual ? sys->dual_solution_name : sys->primal_solution_name;
        std::snprintf(name, 256, "%s", path.c_str());
        slab.f.solution = nullptr;
        EXPECT_THROW(dual ? slab.f.load_dual_solution() : slab.f.load_primal_solution(),
                     yException2D);
        slab.f.set_solution();
        ASSERT_EQ(slab.f.solution, record);
        dual ? slab.f.load_dual_solution() : slab.f.load_primal_solution();
        double scale = 0.0;
        for (double v : want)
            scale = std::max(scale, std::fabs(v));
        ASSERT_GT(scale, 0.0);
        for (int i = 0; i < record->num_points; ++i)
            EXPECT_NEAR(record->nodal_values[i], want[i], 1e-6 * scale)
                << "point " << i; // written with 7 digits
        if (dual && mesh->edges->solution) {
            EXPECT_EQ(mesh->edges->solution[0], 0.0); // the edge values are cleared first
        }
        std::snprintf(name, 256, "%s", slab.file("missing.txt").c_str());
        try {
            dual ? slab.f.load_dual_solution() : slab.f.load_primal_solution();
            ADD_FAILURE() << "no exception";
        } catch (const yException2D& e) {
            EXPECT_EQ(e.type, 10);
            EXPECT_EQ(e.code, 4);
            EXPECT_NE(e.message.find("missing.txt"), std::string::npos);
        }
    }
}

TEST(MagnetoDynamicTransientServices, ComplexFirstStepGivesTheSkinEffectOfTheSlab)
{
    // A sinusoidal sheet current: the half slab's flux is the static one
    // times tanh(ka)/(ka), k^2 = j omega mu0 sigma. At omega mu0 sigma a^2
    // = 2, ka = 1 + j. 32 cells give the ratio within 0.5 % (h^2 |k|^2).
    const double omega = 2.0 / (kMu0 * kSigma * kA * kA);
    std::complex<double> surface[2];
    for (int run = 0; run < 2; ++run) {
        NumberedSlab slab(32, false, "1");
        Fem2d_Sys* sys = slab.run.sys.get();
        Fem2d_Mesh* mesh = slab.run.mesh.get();
        slab.f.frequency = run == 0 ? 0.0 : omega / (2.0 * std::numbers::pi);
        slab.f.num_dofs = slab.list.num_dofs();
        planix_detail::OwnedMatrix a, work;
        std::vector<double> lift;
        const auto equation =
            planix::magnetic::assemble_step_sets(sys, mesh, a.get(), slab.list, lift);
        planix::magnetic::sources_at(*equation, a.get(), lift, 0.0);
        std::vector<std::complex<double>> x(static_cast<std::size_t>(a->dim));
        testing::internal::CaptureStdout();
        slab.f.e_oriented_solve_first_step_equation_complex(a.get(), work.get(), x.data());
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(work->terms, nullptr); // the work matrix's first set is freed
        std::vector<double> part(x.size());
        for (int k = 0; k < 2; ++k) {
            for (std::size_t i = 0; i < x.size(); ++i)
                part[i] = k == 0 ? x[i].real() : x[i].imag();
            fem2d_MapSolution(sys, mesh).map_vector_potential(part.data(), slab.f.solution);
            (k == 0 ? surface[run].real(slab.run.surface(slab.f.solution))
                    : surface[run].imag(slab.run.surface(slab.f.solution)));
        }
    }
    const std::complex<double> ka(1.0, 1.0);
    const std::complex<double> want = std::tanh(ka) / ka;
    const std::complex<double> got = surface[1] / surface[0];
    EXPECT_NEAR(std::abs(got - want), 0.0, 0.005 * std::abs(want)) << got << " vs " << want;
    EXPECT_EQ(surface[0].imag(), 0.0);
}

TEST(MagnetoDynamicTransientServices, BhCurveFileGoesToTheNonlinearMaterialsWithItsWarnings)
{
    // The file is read from "../../bh_curves/bh-curve.txt" of the working
    // folder. The first curve's reluctivity H/B is constant (no warning);
    // the second's falls from 1000 to 500 between 0.25 and 1 T (warnings).
    struct Case {
        const char* name;
        const char* text;
        bool warns;
    };
    const Case cases[] = {
        {"straight line", "NumberPoints 5\n1 0 0\n2 250 0.25\n3 1000 1.0\n4 1500 1.5\n5 2000 2.0\n",
         false},
        {"reluctivity falls",
         "NumberPoints 5\n1 0 0\n2 250 0.25\n3 500 1.0\n4 1500 1.5\n5 3600 2.0\n", true},
    };
    const std::string slab_mu =
        R"({"bh_curve": {"num": 3, "H": [0, 5000, 10000], "B": [0, 0.00628, 0.01257]}})";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SlabSettings s;
        s.slab_mu = slab_mu;
        SlabRun run(4, s);
        const std::filesystem::path root = run.folder.path();
        std::filesystem::create_directories(root / "bh_curves");
        std::filesystem::create_directories(root / "a" / "b");
        ms_files::write_text((root / "bh_curves" / "bh-curve.txt").string(), c.text);
        fem2d_MagnetoDynamicTransient f;
        f.system = run.sys.get();
        f.mesh = run.mesh.get();
        const std::filesystem::path here = std::filesystem::current_path();
        std::filesystem::current_path(root / "a" / "b");
        testing::internal::CaptureStdout();
        try {
            f.read_BHcurve();
        } catch (...) {
            testing::internal::GetCapturedStdout();
            std::filesystem::current_path(here);
            throw;
        }
        const std::string out = testing::internal::GetCapturedStdout();
        std::filesystem::current_path(here);
        const fem_Material* slab = run.mesh->domains->get_domain_by_id(1)->material;
        const fem_Material* air = run.mesh->domains->get_domain_by_id(2)->material;
        ASSERT_EQ(slab->bh_count, 5);
        EXPECT_EQ(slab->bh_h[3], 1500.0);
        EXPECT_EQ(slab->bh_b[2], 1.0);
        EXPECT_EQ(air->bh_count, 0);
        EXPECT_EQ(out.find("warning. The input BH curve") != std::string::npos, c.warns) << out;
    }
}
