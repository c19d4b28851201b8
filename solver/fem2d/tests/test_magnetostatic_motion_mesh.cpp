// The fixed moving-mesh sweep of the magnetostatic formulation on a column
// of the demonstration model's zones: a permeable part (domain 2) between a
// lower zone (14) and an upper zone (13) that stretch to the fixed lines
// y = -0.015 and y = 0.065, a fixed layer (1) beyond each line. A = 0 at the
// bottom and A0 at the top drive a uniform H along x through the layers,
// so A is linear in y on each layer: P1 holds it exactly on any mesh that
// follows the layers, and the energy w A0^2 / (2 sum mu_i t_i) depends on
// the part's position through the two zones' thicknesses.
#include "support/ms_problem_files.h"
#include "support/progress_fixtures.h"
#include "support/read_problem.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_MagnetoStatic.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_TriangleList.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kMu0 = 4e-7 * std::numbers::pi;
constexpr double kA0 = 1e-3;    // Wb/m at the top
constexpr double kWidth = 0.01; // m
constexpr double kBottom = -0.025;
constexpr double kTop = 0.075;
constexpr double kLowerLine = -0.015;
constexpr double kUpperLine = 0.065;
constexpr double kStart = -0.01; // the part's lower side at step 0
constexpr double kHeight = 0.04; // the part's height
constexpr int kSteps = 500;
constexpr double kTimeStep = 1e-4; // the sweep's own, s

// Relative permeabilities: outer layers, lower zone, part, upper zone.
constexpr double kMuOuter = 1.0, kMuLower = 20.0, kMuPart = 50.0, kMuUpper = 1.0;

int zone_of(double y, double lower_side)
{
    if (y < kLowerLine || y > kUpperLine)
        return 1;
    if (y < lower_side)
        return 14;
    return y < lower_side + kHeight ? 2 : 13;
}

// The column [0, w] x [-0.025, 0.075] in rows of 2.5 mm: two per outer
// layer, two in the lower zone, 16 in the part, 14 in the upper zone. The
// rows of the zones are spread evenly between the fixed lines and the part
// with its lower side at `lower_side` (kStart: the sweep's start). The
// file holds millimetres; the reader scales them to the problem's metres.
ms_files::Mesh column(double lower_side)
{
    constexpr int kRows = 40;
    ms_files::Mesh m = ms_files::rectangle(2, kRows, kWidth, kTop - kBottom);
    const double lower_start = kStart - kLowerLine, upper_start = kUpperLine - kStart - kHeight;
    for (auto& node : m.nodes) {
        const double y = node[1] + kBottom; // on the start mesh
        if (y > kLowerLine && y < kStart)
            node[1] = kLowerLine + (y - kLowerLine) * (lower_side - kLowerLine) / lower_start;
        else if (y >= kStart && y <= kStart + kHeight)
            node[1] = y - kStart + lower_side;
        else if (y > kStart + kHeight && y < kUpperLine)
            node[1] =
                kUpperLine - (kUpperLine - y) * (kUpperLine - lower_side - kHeight) / upper_start;
        else
            node[1] = y;
    }
    for (ms_files::Triangle& t : m.triangles) {
        const double cy = (m.nodes[t.a][1] + m.nodes[t.b][1] + m.nodes[t.c][1]) / 3.0;
        t.domain = zone_of(cy, lower_side);
    }
    for (auto& node : m.nodes)
        node = {1e3 * node[0], 1e3 * node[1]};
    return m;
}

std::string column_json()
{
    std::ostringstream s;
    s.precision(17);
    s << R"({"title": "moving column", "version": "v1.1", "Unit": "m",
  "Domain": {"num": 4, "items": [
    {"id": 1, "name": "outer", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 14, "name": "lower", "materialID": 2, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "part", "materialID": 3, "is_force": false, "is_eddycurrent": false},
    {"id": 13, "name": "upper", "materialID": 4, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 4, "items": [
    {"name": "outer", "id": 1, "mu_r": )"
      << kMuOuter << R"(}, {"name": "lower", "id": 2, "mu_r": )" << kMuLower << R"(},
    {"name": "part", "id": 3, "mu_r": )"
      << kMuPart << R"(}, {"name": "upper", "id": 4, "mu_r": )" << kMuUpper << R"(}]},
  "ProblemType": "ms",
  "ms": {
    "Problem Description": {"Formulation": {"type": "primal"}, "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "bottom", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 3, "name": "top", "v_type": "scalar const", "value": )"
      << kA0 << R"(}}]}
  }
}
)";
    return s.str();
}

// The layered column's energy per metre of depth with the part's lower
// side at b: H = A0 / sum(mu_i t_i) in every layer.
double exact_energy(double b)
{
    const double outer = 2 * (kLowerLine - kBottom) * kMuOuter;
    const double zones =
        (b - kLowerLine) * kMuLower + kHeight * kMuPart + (kUpperLine - b - kHeight) * kMuUpper;
    return kWidth * kA0 * kA0 / (2 * kMu0 * (outer + zones));
}

double total_energy(const Fem2d_Mesh& mesh)
{
    double sum = 0.0;
    for (const fem2d_Domain* d = mesh.domains->head; d; d = d->next)
        sum += d->energy;
    return sum;
}

std::vector<double> heights(const Fem2d_Mesh& mesh)
{
    std::vector<double> y;
    for (const fem2d_Point* p = mesh.points->head; p; p = p->next)
        y.push_back(p->y);
    return y;
}

// The column read as a run reads it, with a translation made by hand and
// the solver bound to it as the entry would; the output is captured.
struct Column {
    ms_files::ReadProblem run{column(kStart), column_json()};
    fem2d_MagnetoStatic solver;
    fem2d_Motion* motion = nullptr;
    std::string output;

    // A translation along (0, dy), dy = 1 or -1, at the speed in m/s (0:
    // by the step in m).
    Column(double dy, double speed, double step)
    {
        run.sys->motion_list = new fem2d_MotionList;
        motion = new fem2d_Motion;
        motion->kind = 7;
        motion->set_translation();
        motion->motion_vector[0] = 0.0;
        motion->motion_vector[1] = dy;
        motion->motion_vector[3] = speed;
        motion->step = step;
        run.sys->motion_list->head = run.sys->motion_list->tail = motion;
        run.sys->motion_list->count = 1;
        solver.fem2d_sys = run.sys.get();
        solver.fem2d_mesh = run.mesh.get();
        run.mesh->triangles->triangle_domain_identification(run.mesh->domains,
                                                            run.sys->problem_type);
        solver.set_solution();
    }

    void sweep()
    {
        testing::internal::CaptureStdout();
        try {
            solver.vector_potential_solver_MotionMesh();
        } catch (...) {
            output = testing::internal::GetCapturedStdout();
            throw;
        }
        output = testing::internal::GetCapturedStdout();
    }

    const double* A() const { return run.sys->solution_list->first->nodal_values; }
};

// A host that reads the domain energies at every set-up message (those of
// the step before) and cancels at set-up number cancel_at.
class EnergyProbe : public progress_fixtures::Progress {
public:
    EnergyProbe(const Fem2d_Mesh& mesh_, int cancel_at_) : mesh(mesh_), cancel_at_setup(cancel_at_)
    {
    }
    void setMessage(const char* text) override
    {
        Progress::setMessage(text);
        if (messages.back() == "Matrix equation setup ...")
            energies.push_back(total_energy(mesh));
    }
    bool isCanceled() override { return static_cast<int>(energies.size()) >= cancel_at_setup; }

    const Fem2d_Mesh& mesh;
    int cancel_at_setup;
    std::vector<double> energies; // [0] before any solve
};

long count_of(const std::string& text, const std::string& what)
{
    long n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(MagnetoStaticMotionMesh, SweepMovesThePartAndMatchesTheLayeredEnergyAtEveryStep)
{
    struct Case {
        const char* name;
        double dy, speed, step;
        double increment; // of the part's lower side per step
    };
    const Case cases[] = {
        {"upwards at 0.5 m/s", 1.0, 0.5, 0.0, 0.5 * kTimeStep},
        {"downwards by steps of 8 um along -y", -1.0, 0.0, 8e-6, -8e-6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Column col(c.dy, c.speed, c.step);
        progress_fixtures::NoContext context;
        EnergyProbe probe(*col.run.mesh, 1 << 30);
        col.run.sys->context = &context;
        col.run.sys->progress = &probe;
        col.run.sys->verbose = true;
        col.sweep();
        col.run.sys->context = nullptr;
        col.run.sys->progress = nullptr;

        EXPECT_EQ(col.run.sys->time_step, kTimeStep);
        EXPECT_EQ(col.run.sys->num_time_steps, kSteps);
        EXPECT_EQ(count_of(col.output, "position:  "), kSteps);
        EXPECT_NE(col.output.find("position:  -10.000000    mm\n"), std::string::npos);
        ASSERT_EQ(probe.energies.size(), static_cast<std::size_t>(kSteps));
        // Step k - 1's energy, read at step k's set-up; A is linear on every
        // layer, so only the direct solve's rounding is left (1e-12).
        for (int k = 1; k < kSteps; ++k)
            ASSERT_NEAR(probe.energies[k], exact_energy(kStart + (k - 1) * c.increment),
                        1e-11 * exact_energy(kStart))
                << "step " << k - 1;
        const double last = kStart + (kSteps - 1) * c.increment;
        EXPECT_NEAR(total_energy(*col.run.mesh), exact_energy(last), 1e-11 * exact_energy(kStart));

        // The mesh stands where the by-hand column of the last position
        // has its points: the part moved rigidly, the zones stretched evenly
        // between it and the fixed lines, the outer layers unmoved. The 499
        // moves add rounding of about 1e-16 m each.
        ms_files::ReadProblem moved(column(last), column_json());
        const std::vector<double> want = heights(*moved.mesh), got = heights(*col.run.mesh);
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_NEAR(got[i], want[i], 1e-13) << "point " << i;

        // A static solve of that column gives the sweep's last field.
        fem2d_MagnetoStatic statics;
        testing::internal::CaptureStdout();
        statics.fem2d_magnetostatic(moved.sys.get(), moved.mesh.get());
        testing::internal::GetCapturedStdout();
        const double* a_moved = moved.sys->solution_list->first->nodal_values;
        for (const fem2d_Point* p = col.run.mesh->points->head; p; p = p->next)
            ASSERT_NEAR(col.A()[p->id], a_moved[p->id], 1e-12 * kA0) << "point " << p->id;
    }
}

TEST(MagnetoStaticMotionMesh, CancelEndsTheSweepBeforeTheStepsSolve)
{
    // Cancelled at the third set-up: steps 0 and 1 are solved, step 2's
    // points have moved, and nothing runs after.
    constexpr double kIncrement = 0.5 * kTimeStep;
    Column col(1.0, 0.5, 0.0);
    progress_fixtures::NoContext context;
    EnergyProbe probe(*col.run.mesh, 3);
    col.run.sys->context = &context;
    col.run.sys->progress = &probe;
    col.run.sys->verbose = true;
    col.sweep();
    col.run.sys->context = nullptr;
    col.run.sys->progress = nullptr;
    EXPECT_EQ(probe.energies.size(), 3u);
    EXPECT_EQ(count_of(col.output, "position:  "), 3);
    EXPECT_EQ(std::count(probe.messages.begin(), probe.messages.end(),
                         "Post processing and registering solution ..."),
              2);
    EXPECT_NEAR(total_energy(*col.run.mesh), exact_energy(kStart + kIncrement),
                1e-11 * exact_energy(kStart));
    ms_files::ReadProblem moved(column(kStart + 2 * kIncrement), column_json());
    const std::vector<double> want = heights(*moved.mesh), got = heights(*col.run.mesh);
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR(got[i], want[i], 1e-15) << "point " << i;
}

TEST(MagnetoStaticMotionMesh, MotionsThatCannotDriveTheSweepAreRefusedBeforeAnySolve)
{
    struct Case {
        const char* name;
        std::function<void(Column&)> prepare;
        const char* says;
    };
    const Case cases[] = {
        {"no motion list",
         [](Column& c) {
             delete c.motion;
             delete c.run.sys->motion_list;
             c.run.sys->motion_list = nullptr;
         },
         "needs a motion"},
        {"a rotation",
         [](Column& c) {
             c.motion->translation_flag = false;
             c.motion->set_rotation();
         },
         "motion 7 is not a translation along y"},
        {"a translation along x",
         [](Column& c) {
             c.motion->motion_vector[0] = 1.0;
             c.motion->motion_vector[1] = 0.0;
         },
         "motion 7 is not a translation along y"},
        // 499 steps of 0.1 mm carry the upper side past y = 0.065.
        {"past the upper line", [](Column& c) { c.motion->motion_vector[3] = 1.0; },
         "keeps it within"},
        // 499 steps of 20 um carry the lower side past y = -0.015.
        {"past the lower line",
         [](Column& c) {
             c.motion->motion_vector[3] = 0.0;
             c.motion->step = -2e-5;
         },
         "keeps it within"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Column col(1.0, 0.5, 0.0);
        c.prepare(col);
        const std::vector<double> before = heights(*col.run.mesh);
        const double time_step = col.run.sys->time_step;
        try {
            col.sweep();
            ADD_FAILURE() << "no refusal";
        } catch (const yException2D& e) {
            EXPECT_EQ(e.type, 11);
            EXPECT_EQ(e.code, 25);
            EXPECT_NE(e.message.find(c.says), std::string::npos) << e.message;
        }
        EXPECT_EQ(col.output.find("position:"), std::string::npos);
        EXPECT_EQ(heights(*col.run.mesh), before);
        EXPECT_EQ(col.run.sys->time_step, time_step);
        EXPECT_EQ(total_energy(*col.run.mesh), 0.0);
    }
}
