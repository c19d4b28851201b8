// The motion steps of the reduced scalar potential with a boundary-element
// exterior: a magnetised sphere (tests/data/permeable_sphere_whole.prbmsh,
// domain 2, M along x) in its air shell, whose surface is the open
// boundary, in a uniform field H0 along x, turns about z in steps of 2
// degrees. Every position's potentials equal the static solve of the mesh
// turned to that pose with the magnet turned with it: 1e-8 by the dense
// road ("fem_bem", every position in one run), and the multipole road
// ("fem_bem_fmm", one step a call, as a sweep or a chain drives it) within
// its tolerance of the dense one. The mesh and the magnet are at rest
// afterwards; a translation fails at its second position (type 11, code
// 1050029). Both roads are assembled and solved on rank 0 alone.
#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_MagnetoStatic.h"
#include "fem3d_Parser.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem3d_SourceList.h"
#include "fem_Source.h"
#include "formulations/detail/multiphysics_steps.h"
#include "temp_folder.h"
#include "yException3D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr double kStepDegrees = 2.0;
constexpr double kMagnetisation = 4.0e5;
constexpr double kH0 = 2.0e4;

// The problem: the magnet turned by `turn` (rad); a "Motion" section of
// `steps` steps of the given type when steps > 0.
std::string problem_json(const char* method, double turn, int steps, const char* type = "rotation")
{
    char magnet[96];
    std::snprintf(magnet, sizeof magnet, "[%.17g, %.17g, 0]", kMagnetisation * std::cos(turn),
                  kMagnetisation * std::sin(turn));
    std::string motion;
    if (steps > 0) {
        const std::string kind = type;
        motion = R"("Motion": {"num": 1, "items": [{"id": 1, "name": "magnet", "num_mov_domains": 1,
      "mov_domains": [2], "type": ")" + kind + R"(", "steps_motion": )" + std::to_string(steps) +
                 (kind == "rotation"
                      ? R"(, "rotation": {"rotation_angle": 2.0, "direction": [0, 0, 1], "ref_point": [0, 0, 0]}}]},)"
                      : R"(, "translation": {"speed": 0.001, "direction": [1, 0, 0]}}]},)");
    }
    const std::string field = R"({"MagneticFieldIntensity": {"name": "h", "value": [)" + std::to_string(kH0) +
                              R"(, 0, 0], "v_type": "vector const", "geo_type": "d", "geo_id": )";
    return R"({"title": "magnet", "Unit": "m", "ProblemType": "ms",
  "Domain": {"num": 2, "items": [{"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "magnet", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0}, {"name": "magnet", "id": 2, "mu_r": 1.05}]},
  )" + motion + R"(
  "ms": {"Problem Description": {"Formulation": "dual", "Method": ")" +
           method + R"(", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 1, "items": [{"bem": {"geo_type": "p", "geo_id": 2, "name": "open"}}]},
    "Source": {"num": 3, "items": [{"PermanentMagnet": {"name": "m", "value": )" +
           magnet + R"(, "v_type": "vector const", "geo_type": "d", "geo_id": 2}}, )" + field + "1}}, " +
           field + "2}}]}}}";
}

// The problem read from its files; with turns > 0 the magnet's points
// turned about z by turns steps before any solve.
struct MagnetProblem {
    ombrelix_test::TempFolder folder;
    std::string base = (folder.path() / "Kor").string();
    Fem3d_Sys sys{0};
    Fem3d_Mesh mesh;
    std::string printed;

    MagnetProblem(const char* method, int steps, int turns = 0, const char* type = "rotation")
    {
        const double turn = turns * kStepDegrees * std::numbers::pi / 180.0;
        std::filesystem::copy_file(std::string(VOLUNA_TEST_DATA) + "/permeable_sphere_whole.prbmsh",
                                   base + ".prbmsh");
        std::ofstream(base + ".json") << problem_json(method, turn, steps, type);
        testing::internal::CaptureStdout();
        sys.initiation_sys(base.c_str());
        fem3d_Parser parser;
        parser.get_input_data(nullptr, &sys, &mesh, nullptr, -1);
        printed = testing::internal::GetCapturedStdout();
        if (turns == 0)
            return;
        std::set<fem3d_Point*> magnet;
        for (fem3d_Element* el = mesh.elements->head; el; el = el->next)
            if (el->domain_id == 2)
                for (int k = 0; k < 4; ++k)
                    magnet.insert(el->vertices[k]);
        const fem3d_Point centre;
        const double axis[3] = {0.0, 0.0, 1.0};
        for (fem3d_Point* p : magnet)
            p->self_rotation(turn, &centre, axis);
    }

    // One run of the entry; what it printed goes to `printed`, also when it
    // throws (the exception then passes on).
    int solve(fem3d_MagnetoStatic& ms)
    {
        testing::internal::CaptureStdout();
        int status = -1;
        try {
            status = ms.fem3d_magnetostatic(&sys, &mesh);
        } catch (...) {
            printed += testing::internal::GetCapturedStdout();
            throw;
        }
        printed += testing::internal::GetCapturedStdout();
        return status;
    }
    int solve()
    {
        fem3d_MagnetoStatic ms;
        return solve(ms);
    }

    // The multipole road as a chain drives it: one call a step, a record
    // each.
    int solve_steps(int steps)
    {
        fem3d_MagnetoStatic ms;
        fem3d_Solution* last = nullptr;
        for (int i = 0; i < steps; ++i) {
            ms.motion_step = i;
            ms.set_sample_record(voluna::detail::step_record(&sys, &mesh, i, last));
            if (const int status = solve(ms); status != 0)
                return status;
        }
        return 0;
    }

    std::vector<fem3d_Solution*> records() const
    {
        std::vector<fem3d_Solution*> r;
        for (fem3d_Solution* s = sys.solution_list->head; s; s = s->next)
            r.push_back(s);
        return r;
    }

    std::vector<std::array<double, 3>> points() const
    {
        std::vector<std::array<double, 3>> xyz;
        for (const fem3d_Point* p = mesh.points->head; p; p = p->next)
            xyz.push_back({p->x, p->y, p->z});
        return xyz;
    }
};

// The largest difference of two records' point potentials, relative to the
// largest potential of the first.
double potential_difference(const fem3d_Solution* a, const fem3d_Solution* b, int n)
{
    double scale = 0.0, worst = 0.0;
    for (int i = 0; i < n; ++i) {
        scale = std::max(scale, std::fabs(a->nodal[i]));
        worst = std::max(worst, std::fabs(a->nodal[i] - b->nodal[i]));
    }
    EXPECT_GT(scale, 0.0);
    return worst / scale;
}

} // namespace

// Three steps give three records, indices 0, 1 and 2, of the mesh turned
// 0, 1 and 2 steps: each the static solve of that pose (1e-8), the poses'
// fields different; the mesh and the magnet at rest afterwards. The
// multipole road's steps, one call each, meet the dense ones within 2e-3.
TEST(MagnetostaticFemBemMotion, EveryPositionIsTheStaticSolveOfTheTurnedMesh)
{
    MagnetProblem sweep("fem_bem", 3);
    const std::vector<std::array<double, 3>> rest = sweep.points();
    ASSERT_EQ(sweep.solve(), 0) << sweep.printed;
    const std::vector<fem3d_Solution*> records = sweep.records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(sweep.sys.solution_list->tail, records.back());
    const int n = sweep.mesh.points->count;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[static_cast<std::size_t>(i)]->id, i);
        MagnetProblem turned("fem_bem", 0, i);
        ASSERT_EQ(turned.solve(), 0) << turned.printed;
        EXPECT_LT(potential_difference(turned.records().front(), records[static_cast<std::size_t>(i)], n), 1e-8);
    }
    EXPECT_GT(potential_difference(records[0], records[2], n), 1e-3);
    EXPECT_EQ(sweep.points(), rest);
    const fem_Source* magnet = sweep.sys.source_list->sources.front();
    EXPECT_NEAR(magnet->value(0), kMagnetisation, 1e-6);
    EXPECT_NEAR(magnet->value(1), 0.0, 1e-6);

    MagnetProblem multipole("fem_bem_fmm", 3);
    ASSERT_EQ(multipole.solve_steps(3), 0) << multipole.printed;
    const std::vector<fem3d_Solution*> steps = multipole.records();
    ASSERT_EQ(steps.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(steps[static_cast<std::size_t>(i)]->id, i);
        const double d = potential_difference(records[static_cast<std::size_t>(i)], steps[static_cast<std::size_t>(i)], n);
        std::printf("position %d: multipole against dense %.3e\n", i, d);
        EXPECT_LT(d, 2e-3);
    }
    EXPECT_EQ(multipole.printed.find("Warning:"), std::string::npos);
}

// A translation is refused at its second position, after the first was
// solved, with the mesh at rest; so is a moving part on the open boundary,
// and the dense road's steps inside a sweep or a chain, each before any
// solve.
TEST(MagnetostaticFemBemMotion, WhatTheStepsCannotTakeIsRefused)
{
    for (const char* method : {"fem_bem", "fem_bem_fmm"}) {
        SCOPED_TRACE(method);
        MagnetProblem shifted(method, 3, 0, "translation");
        const std::vector<std::array<double, 3>> rest = shifted.points();
        try {
            if (std::string(method) == "fem_bem")
                shifted.solve();
            else
                shifted.solve_steps(3);
            ADD_FAILURE() << "no refusal";
        } catch (const yException3D& e) {
            EXPECT_EQ(e.type, 11);
            EXPECT_EQ(e.code, 1050029);
            EXPECT_NE(e.message.find("The motion type is not supported !"), std::string::npos) << e.message;
        }
        EXPECT_EQ(shifted.records().size(), std::string(method) == "fem_bem" ? 1u : 2u);
        EXPECT_EQ(shifted.points(), rest);
    }
    struct Case {
        const char* what;
        std::string json;
        bool coupled;
    };
    std::string whole = problem_json("fem_bem", 0.0, 3);
    whole.replace(whole.find("\"mov_domains\": [2]"), 18, "\"mov_domains\": [1, 2]");
    whole.replace(whole.find("\"num_mov_domains\": 1"), 20, "\"num_mov_domains\": 2");
    const Case cases[] = {
        {"touches the \"bem\" boundary", whole, false},
        {"dense FEM-BEM motion steps inside a parameter sweep or a chain", problem_json("fem_bem", 0.0, 3), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MagnetProblem problem("fem_bem", 0);
        std::ofstream(problem.base + ".json") << c.json;
        Fem3d_Sys sys{0};
        Fem3d_Mesh mesh;
        testing::internal::CaptureStdout();
        sys.initiation_sys(problem.base.c_str());
        fem3d_Parser parser;
        parser.get_input_data(nullptr, &sys, &mesh, nullptr, -1);
        sys.is_coupled = c.coupled;
        try {
            fem3d_MagnetoStatic ms;
            ms.fem3d_magnetostatic(&sys, &mesh);
            ADD_FAILURE() << "no refusal";
        } catch (const yException3D& e) {
            EXPECT_EQ(e.type, 11);
            EXPECT_NE(e.message.find(c.what), std::string::npos) << e.message;
        }
        testing::internal::GetCapturedStdout();
        sys.is_coupled = false;
    }
}
