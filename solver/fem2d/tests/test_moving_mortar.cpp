// The moving-mesh mortar run ("*test-mv") through the run wrapper: a
// mover mesh of its own lying over a background mesh is stepped ten times
// by its speed; every state is written as a VTK mesh, and the background
// triangles whose centres the moved part covers are flagged in shadow. No
// field is solved. A moving part whose outline does not close is refused
// before anything is written.
#include "support/read_problem.h"

#include "CFem2dRunWrapper.h"
#include "Fem2d_Mesh.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using ms_files::Mesh;
using ms_files::Triangle;

constexpr int kMover = 1;
constexpr int kBackground = 2;
constexpr double kMm = 1e-3;         // mesh files hold millimetres
constexpr double kSpeed = 0.1 * kMm; // m per unit step
constexpr int kUpdates = 10;

// nx x ny cells over [x0, x0 + w] x [y0, y0 + h], two triangles per cell,
// with their own nodes; the left `mover_columns` columns are the mover.
void add_grid(Mesh& m, int nx, int ny, double x0, double y0, double w, double h, int mover_columns,
              int domain)
{
    const int first = static_cast<int>(m.nodes.size());
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i)
            m.nodes.push_back({x0 + w * i / nx, y0 + h * j / ny});
    const auto node = [&](int i, int j) { return first + j * (nx + 1) + i; };
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            const int d = i < mover_columns ? kMover : domain;
            m.triangles.push_back(Triangle{node(i, j), node(i + 1, j), node(i + 1, j + 1), d});
            m.triangles.push_back(Triangle{node(i, j), node(i + 1, j + 1), node(i, j + 1), d});
        }
}

// Background [0, 4] x [0, 2]; the mover [0.55, 1.55] x [0.55, 1.55] has its
// own nodes (off the background's) unless glued, where it is the left
// column pair of the background grid itself.
Mesh overlay_mesh(bool glued)
{
    Mesh m;
    add_grid(m, 8, 4, 0.0, 0.0, 4.0, 2.0, glued ? 2 : 0, kBackground);
    if (!glued)
        add_grid(m, 2, 2, 0.55, 0.55, 1.0, 1.0, 2, kMover);
    return m;
}

std::string overlay_json(const char* problem, const char* formulation)
{
    char text[2048];
    std::snprintf(text, sizeof text, R"({
  "title": "mover over a background", "version": "v1.1", "Unit": "m",
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "mover", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "background", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "air", "id": 1, "mu_r": 1.0}]},
  "Motion": {"num": 1, "items": [{"id": 1, "name": "mover", "type": "translation", "num_mov_domains": 1,
    "mov_domains": [1], "num_bg_domains": 1, "bg_domains": [2],
    "translation": {"speed": %.17g, "direction": [1, 0, 0]}}]},
  "ProblemType": "%s",
  "%s": {"Problem Description": {"Formulation": {"type": "%s"}, "Solver": {"type": "direct"}}}
}
)",
                  kSpeed, problem, problem, formulation);
    return text;
}

int vtk_files(const ms_files::ReadProblem& files)
{
    int n = 0;
    for (int i = 0; i <= kUpdates; ++i)
        n += std::filesystem::exists(files.base + "_" + std::to_string(i) + ".vtk");
    return n;
}

} // namespace

TEST(MovingMortarRun, StepsTheMoverTenTimesOverTheBackground)
{
    const ms_files::ReadProblem files(overlay_mesh(false), overlay_json("mvmd", "primal"));
    CFem2dRunWrapper w(0, 1, true);
    testing::internal::CaptureStdout();
    const int status = w.runFem2d(files.base.c_str(), "*test-mv", nullptr, nullptr, nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(vtk_files(files), kUpdates + 1);

    // The mover went by ten steps of its speed; the background stayed.
    const double shift = kUpdates * kSpeed; // 1 mm
    const fem2d_Point* p = w.mesh->points->head;
    for (int i = 0; i < 45; ++i, p = p->next)
        ASSERT_TRUE(p);
    for (int j = 0; j <= 2; ++j)
        for (int i = 0; i <= 2; ++i, p = p->next) {
            ASSERT_TRUE(p);
            EXPECT_NEAR(p->x, (0.55 + 0.5 * i) * kMm + shift, 1e-15);
            EXPECT_NEAR(p->y, (0.55 + 0.5 * j) * kMm, 1e-15);
        }

    // The moved mover covers [1.55, 2.55] x [0.55, 1.55] mm: exactly the
    // background triangles whose centres lie in it are in shadow.
    int shadowed = 0;
    for (fem2d_Triangle* t = w.mesh->triangles->head; t; t = t->next) {
        if (t->domain_index != kBackground)
            continue;
        double cx = 0.0, cy = 0.0;
        for (const fem2d_Point* v : t->points) {
            cx += v->x / (3.0 * kMm);
            cy += v->y / (3.0 * kMm);
        }
        const bool covered = cx > 1.55 && cx < 2.55 && cy > 0.55 && cy < 1.55;
        EXPECT_EQ(t->is_in_shadow(), covered)
            << "triangle " << t->id << " centre " << cx << ", " << cy;
        shadowed += covered;
    }
    EXPECT_GT(shadowed, 0);
}

TEST(MovingMortarRun, RefusalsComeBeforeAnyFileOrAfterTheKinematics)
{
    struct Case {
        const char* name;
        bool glued;
        const char* problem;
        const char* formulation;
        int type, code;
        const char* message;
        int files; // VTK files written before the refusal
    };
    const Case cases[] = {
        {"outline that does not close", true, "mvmd", "primal", 11, 25, "does not close", 0},
        {"problem of another type", false, "ms", "primal", 11, 10,
         "problem definition incompatible", 0},
        {"e-oriented formulation", false, "mvmd", "dual", 2, 1, "e oriented formulation", 0},
        {"both formulations", false, "mvmd", "both", 2, 1, "e oriented formulation", kUpdates + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ms_files::ReadProblem files(overlay_mesh(c.glued),
                                          overlay_json(c.problem, c.formulation));
        CFem2dRunWrapper w(0, 1, true);
        testing::internal::CaptureStdout();
        try {
            w.runFem2d(files.base.c_str(), "*test-mv", nullptr, nullptr, nullptr);
            testing::internal::GetCapturedStdout();
            ADD_FAILURE() << "no exception";
        } catch (const yException2D& e) {
            const std::string out = testing::internal::GetCapturedStdout();
            EXPECT_EQ(e.type, c.type);
            EXPECT_EQ(e.code, c.code);
            EXPECT_NE(e.message.find(c.message), std::string::npos) << e.message;
            EXPECT_EQ(out.find("The solving process is done."), std::string::npos) << out;
        }
        EXPECT_EQ(vtk_files(files), c.files);
    }
}
