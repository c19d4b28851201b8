// The mortar rotation sweep through the magnetostatic entry, on a full
// circle whose moving part (a magnet of radius a and an air ring around
// it) meets the stationary air on a sliding interface: the reader pairs
// the two sides with its automatic mortar ("gamma1"), since the model has
// no matching pair. Known answers: with mu_r 1 everywhere, a magnet of
// magnetisation M (along x at angle 0) in a uniform B0 along y feels
// T = pi a^2 M B0 cos(theta) per metre at rotor angle theta (m x B, the
// magnet's own field exerting none on it); at angle 0 the interface nodes
// coincide, so the mortar solve is the conforming solve of the same mesh.
#include "support/machine_files.h"
#include "support/read_problem.h"
#include "support/wrapper_fixtures.h"

#include "CFem2dRunWrapper.h"
#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "FieldQuantityValue.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Coupling.h"
#include "fem2d_CouplingList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_MagnetoStatic.h"
#include "fem2d_Mortar.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_RotatingMachinary.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_MpiTeam.h"
#include "temp_folder.h"
#include "yException2D.h"

#include <gtest/gtest.h>
#include <mpi.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

namespace mf = machine_files;

constexpr double kMu0 = 4e-7 * std::numbers::pi; // H/m
constexpr double kRadius = 0.01;                 // m, the magnet
constexpr double kB0 = 0.5;                      // T, along y
constexpr double kM = 0.2 * kB0 / kMu0;          // A/m, along x at angle 0
constexpr double kBox = 0.04;                    // m, half-width of the box

// The full circle: magnet (domain 1) to a, the moving air ring (2) to
// a + 0.5 mm, stationary air (3) to 20 mm and an O-grid to the box.
mf::Sector full_circle(int n_theta, int rings)
{
    mf::Sector g;
    g.span = 360.0;
    g.n_theta = n_theta;
    g.rotor_radius = kRadius * 1e3;
    g.rotor_rings = rings;
    g.band_width = 0.5;
    g.air_radius = 20.0;
    g.air_rings = rings / 2 + 1;
    g.box = kBox * 1e3;
    g.box_rings = rings / 2 + 1;
    return g;
}

std::string machine_json(int steps, double step)
{
    mf::MortarMachine m;
    m.magnetisation = kM;
    m.b0 = kB0;
    m.box_m = kBox;
    m.steps = steps;
    m.step = step;
    return mf::mortar_machine_json(m);
}

struct SweepRun {
    ms_files::ReadProblem files;
    std::string output;
    int status = -1;

    SweepRun(const mf::Sector& g, int steps, double step) : SweepRun(g, machine_json(steps, step))
    {
    }
    SweepRun(const mf::Sector& g, const std::string& json) : files(mf::sector(g), json)
    {
        testing::internal::CaptureStdout();
        fem2d_MagnetoStatic solver;
        try {
            status = solver.fem2d_magnetostatic(files.sys.get(), files.mesh.get());
        } catch (...) {
            output = testing::internal::GetCapturedStdout();
            throw;
        }
        output = testing::internal::GetCapturedStdout();
    }

    double energy() const
    {
        double w = 0.0;
        for (const fem2d_Domain* d = files.mesh->domains->head; d; d = d->next)
            w += d->energy;
        return w;
    }

    // Rows (angle in degrees, torque) of the run's "table_torque.txt".
    std::vector<std::array<double, 2>> torque_table() const
    {
        std::ifstream in(std::filesystem::path(files.sys->project_folder) / "table_torque.txt");
        std::string labels;
        std::getline(in, labels);
        int rows = 0, columns = 0;
        in >> rows >> columns;
        std::vector<std::array<double, 2>> table(static_cast<std::size_t>(rows > 0 ? rows : 0));
        for (auto& row : table)
            in >> row[0] >> row[1];
        EXPECT_EQ(columns, 1);
        EXPECT_TRUE(in) << "table_torque.txt is short";
        return table;
    }
};

double exact_torque(double degrees)
{
    return std::numbers::pi * kRadius * kRadius * kM * kB0 *
           std::cos(degrees * std::numbers::pi / 180.0);
}

} // namespace

TEST(MortarMachine, CoincidentInterfaceGivesTheConformingSolve)
{
    const mf::Sector g = full_circle(72, 6);
    SweepRun mortar(g, 0, 5.0);
    ASSERT_EQ(mortar.status, 0) << mortar.output;
    ASSERT_NE(mortar.files.sys->bndcd_list->mortar_head, nullptr) << "the reader made no mortar";
    SweepRun conforming(g, -1, 0.0);
    ASSERT_EQ(conforming.status, 0) << conforming.output;
    // Both are exact discrete solutions of one system, to the iterative
    // solver's 1e-8 residual, which the energy sees squared.
    EXPECT_NEAR(mortar.energy(), conforming.energy(), 1e-10 * conforming.energy());

    // Every point of the conforming mesh, and the slave copy of each
    // interface point, carries the conforming value.
    const fem2d_Solution& a = *mortar.files.sys->solution_list->first;
    const fem2d_Solution& b = *conforming.files.sys->solution_list->first;
    double a_max = 0.0;
    for (int i = 0; i < b.num_points; ++i)
        a_max = std::max(a_max, std::fabs(b.nodal_values[i]));
    for (const fem2d_Point* p = mortar.files.mesh->points->head; p; p = p->next) {
        const int original = p->id < b.num_points ? p->id : -1;
        const fem2d_Point* q = original >= 0 ? p : nullptr;
        if (!q) {
            for (const fem2d_Point* r = conforming.files.mesh->points->head; r; r = r->next)
                if (std::hypot(r->x - p->x, r->y - p->y) < 1e-12)
                    q = r;
        }
        ASSERT_NE(q, nullptr) << "point " << p->id;
        EXPECT_NEAR(a.nodal_values[p->id], b.nodal_values[q->id], 1e-7 * a_max)
            << "point " << p->id;
    }
}

TEST(MortarMachine, MagnetTorqueFollowsTheRotorAngle)
{
    // Interface nodes every degree, positions every 7.5 degrees: the odd
    // positions put the master nodes half-way between the slave nodes.
    constexpr int kSteps = 12;
    SweepRun run(full_circle(360, 10), kSteps, 7.5);
    ASSERT_EQ(run.status, 0) << run.output;
    const auto table = run.torque_table();
    ASSERT_EQ(table.size(), static_cast<std::size_t>(kSteps + 1));
    const double peak = exact_torque(0.0);
    for (int i = 0; i <= kSteps; ++i) {
        SCOPED_TRACE(testing::Message() << "position " << i);
        EXPECT_NEAR(table[i][0], 7.5 * i, 1e-9);
        // 2 % of the peak torque: the virtual-work layer and the polygonal
        // magnet, at aligned and offset interface nodes alike.
        EXPECT_NEAR(table[i][1], exact_torque(table[i][0]), 0.02 * peak);
    }
    int records = 0;
    for (const fem2d_Solution* s = run.files.sys->solution_list->first; s; s = s->next, ++records)
        EXPECT_EQ(s->sample, records);
    EXPECT_EQ(records, kSteps + 1);
    EXPECT_EQ(run.files.sys->solution_list->last->sample, kSteps);
    EXPECT_NEAR(run.files.sys->mor_angle, 90.0 * std::numbers::pi / 180.0, 1e-12);
}

// The upper half plane of the same machine: the x axis left and right of
// the centre is an anti-periodic pair (the field of the uniform B0 and of
// the magnet is odd in r), the magnet and its ring turn on a "reverse"
// mortar at the ring's rim. The table holds the half's torque: the machine's
// is twice it ("nr_sym" 2).
SweepRun half_model(int n_theta, int rings, int steps, double first_angle = 0.0)
{
    constexpr int kBandRim = 13;
    mf::Sector g = full_circle(2 * n_theta, rings);
    g.n_theta = n_theta;
    g.span = 180.0;
    g.first_angle = first_angle;
    g.band_rim = kBandRim;
    mf::Rotation r;
    r.unit = "m";
    r.magnetisation[0] = kM;
    r.sign = -1.0;
    r.b0 = kB0;
    r.box = kBox;
    r.box_left = first_angle == 0.0; // the right half plane (from -90) has no left side
    r.step = 7.5;
    r.steps = steps;
    r.sectors = 2;
    r.mortar_master = kBandRim;
    r.reverse = true;
    return SweepRun(g, mf::rotation_json(r));
}

TEST(MortarMachine, AntiPeriodicHalfModelOnAReverseMortarGivesTheFullTorques)
{
    {
        // Nodes every degree, 13 positions 7.5 degrees apart to 90.
        constexpr int kSteps = 12;
        const SweepRun half = half_model(180, 10, kSteps);
        ASSERT_EQ(half.status, 0) << half.output;
        ASSERT_NE(half.files.sys->bndcd_list->mortar_head, nullptr);
        EXPECT_TRUE(half.files.sys->bndcd_list->mortar_head->is_reverse());
        const auto table = half.torque_table();
        ASSERT_EQ(table.size(), static_cast<std::size_t>(kSteps + 1));
        const double peak = exact_torque(0.0);
        for (int i = 0; i <= kSteps; ++i) {
            SCOPED_TRACE(testing::Message() << "position " << i);
            EXPECT_NEAR(table[i][0], 7.5 * i, 1e-9);
            // 2 % of the peak, as on the full circle.
            EXPECT_NEAR(2.0 * table[i][1], exact_torque(table[i][0]), 0.02 * peak);
        }
    }
    // The half mesh is the upper half of the full one: the two are one
    // discrete problem, equal to the solves' accuracy (1e-5 of the peak
    // seen). Interface nodes every 5 degrees: positions 7.5 degrees apart
    // alternate between coinciding and half-way nodes.
    constexpr int kSteps = 6;
    const SweepRun half = half_model(36, 4, kSteps);
    ASSERT_EQ(half.status, 0) << half.output;
    const SweepRun full(full_circle(72, 4), kSteps, 7.5);
    ASSERT_EQ(full.status, 0) << full.output;
    const auto a = half.torque_table(), b = full.torque_table();
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        EXPECT_NEAR(2.0 * a[i][1], b[i][1], 1e-4 * std::fabs(b[0][1])) << "position " << i;
}

// The run wrapper's field query at a step of the sweep puts the moving
// part's twins at that step's angle, whatever position the run ended at.
// Inside the magnet (mu_r 1) B = B0 y + mu0 M / 2 along the turned
// magnetisation: at 22.5 degrees (0.0462, 0.5191) T; read at the run's last
// position (45 degrees) it would be (0.0354, 0.5354) T, and in the unturned
// part (0.241, 0.462) T.
TEST(MortarMachine, FieldQueryOfAStepSeesTheTurnedRotor)
{
    constexpr int kSteps = 6, kStep = 3; // to 45 degrees; the query at 22.5
    SweepRun run(full_circle(72, 6), kSteps, 7.5);
    ASSERT_EQ(run.status, 0) << run.output;
    const Fem2d_Mesh& mesh = *run.files.mesh;
    fem2d_Solution* at = run.files.sys->solution_list->first;
    for (int i = 0; i < kStep && at; ++i)
        at = at->next;
    ASSERT_NE(at, nullptr);
    ASSERT_EQ(at->sample, kStep);

    wrapper_fixtures::BorrowingWrapper w(run.files.sys.get(), run.files.mesh.get());
    KOR::FieldQuantityValue b;
    ASSERT_EQ(w.getFieldQuantities(at, "B_Field", &b, false, 0, nullptr, 0), 0);
    ASSERT_EQ(b.n, 2);
    double area = 0.0, bx = 0.0, by = 0.0;
    for (const fem2d_Triangle* t = mesh.triangles->head; t; t = t->next) {
        if (!t->domain || t->domain->id != mf::kRotor)
            continue;
        const fem2d_Point *p = t->points[0], *q = t->points[1], *r = t->points[2];
        const double a =
            0.5 * std::fabs((q->x - p->x) * (r->y - p->y) - (r->x - p->x) * (q->y - p->y));
        area += a;
        bx += a * b.values[t->id];
        by += a * b.values[b.m + t->id];
    }
    const double angle = kStep * 7.5 * std::numbers::pi / 180.0, half_m = 0.5 * kMu0 * kM;
    // 1 % of B0: the polygonal magnet and the P1 field of a coarse mesh.
    EXPECT_NEAR(bx / area, half_m * std::cos(angle), 0.01 * kB0);
    EXPECT_NEAR(by / area, kB0 + half_m * std::sin(angle), 0.01 * kB0);
    // The moving part's points have twins at the step's angle (in mm), the
    // stationary part none.
    int turned = 0;
    for (const fem2d_Point* p = mesh.points->head; p; p = p->next) {
        if (!p->has_moved)
            continue;
        ++turned;
        ASSERT_NE(p->moved, nullptr) << "point " << p->id;
        EXPECT_LT(std::hypot(p->x, p->y), kRadius * 1e3 + 0.5 + 1e-9) << "point " << p->id;
        EXPECT_NEAR(p->moved->x, p->x * std::cos(angle) - p->y * std::sin(angle), 1e-12);
        EXPECT_NEAR(p->moved->y, p->x * std::sin(angle) + p->y * std::cos(angle), 1e-12);
    }
    // The magnet's and the ring's points: 1 + 6 rings of 72 and the ring's rim.
    EXPECT_EQ(turned, 1 + 7 * 72);
    // Step 0: no twins.
    ASSERT_EQ(w.getFieldQuantities(run.files.sys->solution_list->first, "A_Field", &b, false, 0,
                                   nullptr, 0),
              0);
    for (const fem2d_Point* p = mesh.points->head; p; p = p->next)
        EXPECT_FALSE(p->has_moved);
}

// The right half plane's interface runs from 270 degrees through 0 to 90:
// no single range of angles holds it, and the moved master edges would
// wrap by the whole circle (the torques came out wrong by up to 40 % of
// the peak). The sweep refuses it before solving.
TEST(MortarMachine, SectorInterfaceThroughTheZeroDegreeRayIsRefused)
{
    try {
        half_model(36, 4, 2, -90.0);
        ADD_FAILURE() << "no refusal";
    } catch (const yException2D& e) {
        EXPECT_EQ(e.type, 11);
        EXPECT_EQ(e.code, 35);
        EXPECT_NE(e.message.find("crosses the 0 degree ray"), std::string::npos) << e.message;
    }
}

TEST(MortarMachine, TorqueAtNonMatchingNodesConvergesUnderRefinement)
{
    // The rotor turned by half a node spacing, so that no master node lies
    // on a slave node, on three meshes each twice as fine as the last.
    std::vector<double> errors;
    for (const int n_theta : {48, 96, 192}) {
        SCOPED_TRACE(testing::Message() << n_theta << " interface nodes");
        const double half_spacing = 180.0 / n_theta;
        SweepRun run(full_circle(n_theta, n_theta / 12), 1, half_spacing);
        ASSERT_EQ(run.status, 0) << run.output;
        const auto table = run.torque_table();
        ASSERT_EQ(table.size(), 2u);
        errors.push_back(std::fabs(table[1][1] - exact_torque(half_spacing)) / exact_torque(0.0));
    }
    // Second order: the error falls about fourfold per halving (measured
    // 0.29 %, 0.073 %, 0.019 %); 3 leaves room for the mesh's staircase.
    EXPECT_GT(errors[0] / errors[1], 3.0);
    EXPECT_GT(errors[1] / errors[2], 3.0);
}

TEST(MortarMachine, SolverWithoutAMortarCouplingStops)
{
    ms_files::ReadProblem files(mf::sector(full_circle(24, 2)), machine_json(2, 15.0));
    ASSERT_NE(files.sys->coupling_list, nullptr);
    files.sys->coupling_list->head->kind = 4; // a magneto-mechanical coupling, not a mortar
    fem2d_RotatingMachinary machine;
    machine.sys = files.sys.get();
    machine.mesh = files.mesh.get();
    const std::function<void()> solvers[] = {
        [&] { machine.e_oriented_solver_mortar_ms(0); },
        [&] { machine.h_oriented_solver_mortar(0); },
    };
    for (const auto& solve : solvers) {
        testing::internal::CaptureStdout();
        EXPECT_THROW(solve(), yException2D);
        EXPECT_NE(testing::internal::GetCapturedStdout().find("Error: Not implemented!"),
                  std::string::npos);
    }
}

TEST(MortarMachine, EntryRunsTheSweepOfThePrimalFormulationOnly)
{
    struct Case {
        int formulation, status;
        bool table;
    };
    const Case cases[] = {{0, 0, true}, {2, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "formulation " << c.formulation);
        ms_files::ReadProblem files(mf::sector(full_circle(24, 2)), machine_json(2, 15.0));
        files.sys->formulation = c.formulation;
        fem2d_RotatingMachinary machine;
        testing::internal::CaptureStdout();
        const int status =
            machine.fem2d_rotatingMachine_magneto_dynamic(files.sys.get(), files.mesh.get(), 0);
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, c.status) << output;
        EXPECT_EQ(output.find("Dual formulation is not supported here") != std::string::npos,
                  !c.table);
        const auto table = std::filesystem::path(files.sys->project_folder) / "table_torque.txt";
        EXPECT_EQ(std::filesystem::exists(table), c.table);
        EXPECT_FALSE(files.sys->use_direct_solver); // the entry's sweeps iterate
    }
}

// The sweep through the run wrapper on every process of a run: rank 0
// reads and sweeps, the other ranks serve its factorisations; the torques
// are those of a one-process run. CTest runs it under mpirun; it skips in
// the one-process run.
TEST(MortarMachineRanks, SweepOnRankZeroKeepsTheOneRankTorques)
{
    if (fem_MpiTeam::world_size() < 2)
        GTEST_SKIP() << "needs several processes (run under mpirun)";
    const int rank = fem_MpiTeam::world_rank();
    std::unique_ptr<ombrelix_test::TempFolder> folder;
    std::string base;
    if (rank == 0) {
        folder = std::make_unique<ombrelix_test::TempFolder>();
        ms_files::write_prbmsh((folder->path() / "Kor.prbmsh").string(),
                               mf::sector(full_circle(72, 6)));
        ms_files::write_text((folder->path() / "Kor.json").string(), machine_json(3, 30.0));
        base = (folder->path() / "Kor").string();
    }
    int length = static_cast<int>(base.size());
    MPI_Bcast(&length, 1, MPI_INT, 0, MPI_COMM_WORLD);
    base.resize(static_cast<std::size_t>(length));
    MPI_Bcast(base.data(), length, MPI_CHAR, 0, MPI_COMM_WORLD);

    CFem2dRunWrapper wrapper(rank, fem_MpiTeam::world_size(), false);
    testing::internal::CaptureStdout();
    const int status = wrapper.runFem2d(base.c_str(), "ms", nullptr, nullptr, nullptr);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0) << output;
    if (rank == 0) {
        std::ifstream in(folder->path() / "table_torque.txt");
        std::string labels;
        std::getline(in, labels);
        int rows = 0, columns = 0;
        in >> rows >> columns;
        ASSERT_EQ(rows, 4) << output;
        for (int i = 0; i < rows; ++i) {
            double angle = 0.0, torque = 0.0;
            in >> angle >> torque;
            // The one-process run of this 72-node interface lies within
            // 0.5 % of the closed form at every position.
            EXPECT_NEAR(torque, exact_torque(angle), 0.005 * exact_torque(0.0))
                << "angle " << angle;
        }
    }
    MPI_Barrier(MPI_COMM_WORLD);
}
