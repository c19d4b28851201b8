// The field-circuit motion driver on a small machine: two stator windings
// (phase a driven by a 50 Hz source, phase b shorted through its
// resistance) round a rotor that the driver turns 1 degree per step over
// its 60 fixed steps. With mu_r = 1 everywhere and no magnet the rotor
// changes nothing but the band's triangles, so the currents follow the
// theta-scheme recurrence of the two-port whose inductances the port
// extraction gives at the start position.
#include "support/circuit_fixtures.h"
#include "support/read_problem.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "KORTable.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_EdgeList.h"
#include "fem2d_FieldCircuit.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_TriangleList.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include "occurrences.h"

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int kSteps = 60;    // the driver's fixed run: 0.06 s in 1 ms steps
constexpr double kDt = 0.001; // s
constexpr double kTheta = 0.5;

// The driver, run after the entry has set the problem up (no steps of its
// own). The case folder is the working folder meanwhile: the single steps
// write their matrix files there.
class MotionDriver : public fem2d_FieldCircuit {
public:
    std::string run(ms_files::ReadProblem& pb)
    {
        return ms_files::captured(
            [&] {
                pb.sys->num_time_steps = 0;
                fem2d_fieldcircuit(pb.sys.get(), pb.mesh.get());
                vector_potential_solver();
            },
            pb.folder.path());
    }
};

// The rotor's motion, made by hand (see machine_json).
void add_rotor_motion(ms_files::ReadProblem& pb)
{
    pb.sys->motion_list = new fem2d_MotionList();
    auto* motion = new fem2d_Motion();
    motion->set_rotation();
    fem2d_Domain* rotor = pb.mesh->domains->get_domain_by_id(1);
    motion->moving_domains.push_back(rotor);
    rotor->set_motion(motion);
    pb.sys->motion_list->head = pb.sys->motion_list->tail = motion;
    pb.sys->motion_list->count = 1;
}

std::vector<std::array<double, 2>> coordinates(const Fem2d_Mesh& mesh)
{
    std::vector<std::array<double, 2>> xy;
    for (const fem2d_Point* p = mesh.points->head; p; p = p->next)
        xy.push_back({p->x, p->y});
    return xy;
}

using test_support::occurrences;

using Matrix2 = std::array<std::array<double, 2>, 2>;
using Vector2 = std::array<double, 2>;

// One theta step of the two-port L di/dt + R i = v:
// (L / dt + theta R) i+ = (L / dt - (1 - theta) R) i + theta v+ + (1 - theta) v.
Vector2 theta_step(const Matrix2& L, const Vector2& R, const Vector2& i, const Vector2& v,
                   const Vector2& v_next)
{
    Matrix2 A;
    Vector2 b;
    for (int r = 0; r < 2; ++r) {
        b[r] = kTheta * v_next[r] + (1.0 - kTheta) * v[r];
        for (int c = 0; c < 2; ++c) {
            A[r][c] = L[r][c] / kDt + (r == c ? kTheta * R[r] : 0.0);
            b[r] += (L[r][c] / kDt - (r == c ? (1.0 - kTheta) * R[r] : 0.0)) * i[c];
        }
    }
    const double det = A[0][0] * A[1][1] - A[0][1] * A[1][0];
    return {(A[1][1] * b[0] - A[0][1] * b[1]) / det, (A[0][0] * b[1] - A[1][0] * b[0]) / det};
}

// A circuit spreads its current over go and return (two equal sides), a
// port drives its go side: a circuit ampere is half a port ampere.
Matrix2 winding_inductances()
{
    ms_files::ReadProblem pb(ms_files::machine_mesh(),
                             ms_files::machine_json({}, 0.0, 0.0, kDt, 1));
    const auto L = ms_files::extracted_inductances(pb, ms_files::machine_windings());
    return {{{0.25 * L.at(0).at(0), 0.25 * L.at(0).at(1)},
             {0.25 * L.at(1).at(0), 0.25 * L.at(1).at(1)}}};
}

} // namespace

TEST(FieldCircuitMotion, DriverTurnsSixtyStepsAndWritesEveryStepsFieldAndCurrents)
{
    const Matrix2 L = winding_inductances();
    // The windings overlap by half their span: they couple.
    ASSERT_GT(std::fabs(L[0][1]), 0.1 * L[0][0]);
    const double omega = 2 * std::numbers::pi * 50.0, volts = 1.0;
    const Vector2 R = {omega * L[0][0], 2.0 * omega * L[1][1]};
    using ms_files::kPhaseAGo, ms_files::kPhaseAReturn, ms_files::kPhaseBGo,
        ms_files::kPhaseBReturn;
    const std::vector<ms_files::CircuitSpec> circuits = {
        {"a", R[0], 0.0, volts, 0.0, 50.0, 0.0, {kPhaseAGo}, {kPhaseAReturn}},
        {"b", R[1], 0.0, 0.0, 0.0, 0.0, 0.0, {kPhaseBGo}, {kPhaseBReturn}}};
    ms_files::ReadProblem pb(ms_files::machine_mesh(),
                             ms_files::machine_json(circuits, 0.0, 0.0, kDt, 1));
    add_rotor_motion(pb);
    const auto before = coordinates(*pb.mesh);
    const int edges = pb.mesh->edges->count, triangles = pb.mesh->triangles->count;

    MotionDriver driver;
    const std::string output = driver.run(pb);

    // 0 degrees in the first step, then one more per step.
    EXPECT_EQ(occurrences(output, "\n position="), static_cast<std::size_t>(kSteps));
    EXPECT_NE(output.find("\n position= 59.000000\n"), std::string::npos);
    EXPECT_EQ(output.find("\n position= 60.000000\n"), std::string::npos);
    // Every turn was undone: the mesh is the one read.
    const auto after = coordinates(*pb.mesh);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t p = 0; p < before.size(); ++p) {
        // Turned there and back: a few ulps of the 20 mm radius.
        EXPECT_NEAR(after[p][0], before[p][0], 1e-12) << "point " << p;
        EXPECT_NEAR(after[p][1], before[p][1], 1e-12) << "point " << p;
    }
    EXPECT_EQ(pb.mesh->edges->count, edges);
    EXPECT_EQ(pb.mesh->triangles->count, triangles);
    // The driver's motion is the problem's only one.
    ASSERT_NE(pb.sys->motion_list, nullptr);
    EXPECT_EQ(pb.sys->motion_list->count, 1);
    EXPECT_EQ(pb.sys->motion_list->head, pb.sys->motion_list->tail);

    for (int k = 1; k <= kSteps; ++k)
        EXPECT_TRUE(std::filesystem::exists(pb.base + "_" + std::to_string(k) + ".vtk"))
            << "step " << k;
    EXPECT_FALSE(std::filesystem::exists(pb.base + "_0.vtk"));
    EXPECT_FALSE(std::filesystem::exists(pb.base + "_61.vtk"));
    {
        // Each holds the mesh, the potential at the points and B per cell.
        std::ifstream in(pb.base + "_60.vtk");
        const std::string vtk((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
        EXPECT_NE(vtk.find("POINTS "), std::string::npos);
        EXPECT_NE(vtk.find("SCALARS  A   double"), std::string::npos);
        EXPECT_NE(vtk.find("VECTORS"), std::string::npos);
    }

    // The table: a time and both currents per row, its header matching,
    // readable by the restore's table reader.
    KORTable table;
    ASSERT_EQ(table.load_file((pb.folder.path() / "table_Circuit_Current.txt").string().c_str()),
              0);
    EXPECT_EQ(table.col_names, (std::vector<std::string>{"time", "a", "b"}));
    ASSERT_EQ(table.row(), kSteps);
    ASSERT_EQ(table.table_rows.size(), static_cast<std::size_t>(kSteps));
    const auto source = [&](double t) { return Vector2{volts * std::sin(omega * t), 0.0}; };
    Vector2 i = {0.0, 0.0}; // the static first step at t = 0, where v = 0
    const double scale = volts / R[0];
    for (int k = 0; k < kSteps; ++k) {
        SCOPED_TRACE(testing::Message() << "row " << k);
        const std::vector<double>& row = table.row_values(k);
        ASSERT_EQ(row.size(), 3u);
        EXPECT_NEAR(row[0], k * kDt, 1e-9);
        // The band's triangles change with the turn and with them the
        // windings' L, by a part in 1e5 here; the table prints six
        // decimals of amperes.
        EXPECT_NEAR(row[1], i[0], 1e-4 * scale + 1e-6);
        EXPECT_NEAR(row[2], i[1], 1e-4 * scale + 1e-6);
        i = theta_step(L, R, i, source(k * kDt), source((k + 1) * kDt));
    }
}

TEST(FieldCircuitMotion, AFailedStepLeavesTheMeshAsItWasRead)
{
    // The field file of the third step (the rotor at 2 degrees) cannot be
    // written: a folder has its name.
    using ms_files::kPhaseAGo, ms_files::kPhaseAReturn;
    ms_files::ReadProblem pb(
        ms_files::machine_mesh(),
        ms_files::machine_json({{"a", 1.0, 0.0, 1.0, 0.0, 50.0, 0.0, {kPhaseAGo}, {kPhaseAReturn}}},
                               0.0, 0.0, kDt, 1));
    add_rotor_motion(pb);
    std::filesystem::create_directory(pb.base + "_3.vtk");
    const auto before = coordinates(*pb.mesh);
    MotionDriver driver;
    try {
        driver.run(pb);
        ADD_FAILURE() << "a step whose file cannot be written passed";
    } catch (const yException2D& e) {
        EXPECT_EQ(e.code, 4);
    }
    EXPECT_TRUE(std::filesystem::exists(pb.base + "_2.vtk"));
    const auto after = coordinates(*pb.mesh);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t p = 0; p < before.size(); ++p) {
        EXPECT_NEAR(after[p][0], before[p][0], 1e-12) << "point " << p;
        EXPECT_NEAR(after[p][1], before[p][1], 1e-12) << "point " << p;
    }
}

TEST(FieldCircuitMotion, DriverRefusesAProblemWithoutAMovingDomain)
{
    using ms_files::kPhaseAGo, ms_files::kPhaseAReturn;
    ms_files::ReadProblem pb(
        ms_files::machine_mesh(),
        ms_files::machine_json({{"a", 1.0, 0.0, 1.0, 0.0, 50.0, 0.0, {kPhaseAGo}, {kPhaseAReturn}}},
                               0.0, 0.0, kDt, 1));
    MotionDriver driver;
    try {
        driver.run(pb);
        ADD_FAILURE() << "a run without a motion was stepped";
    } catch (const yException2D& e) {
        EXPECT_EQ(e.code, 25);
    }
}
