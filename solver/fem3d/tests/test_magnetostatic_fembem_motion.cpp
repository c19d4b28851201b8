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
//
// The magneto-mechanical chain ("mp-ms-elst") of the multipole road on a
// box: a magnet block turning in steps below an iron plate, the force
// domain: each pass's displacements are those of the static chain at that
// pose, by the parametric chain (the reader's samples of the angle) and by
// the plain one.
#include "CFem3dRunWrapper.h"
#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "box_mesh.h"
#include "fem3d_Coupling.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_MagnetoStatic.h"
#include "fem3d_MultiPhysics.h"
#include "fem3d_Parser.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem3d_SourceList.h"
#include "fem_Source.h"
#include "formulations/steps/multiphysics_steps.h"
#include "temp_folder.h"
#include "yException3D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double kStepDegrees = 2.0;
constexpr double kMagnetisation = 4.0e5;
constexpr double kH0 = 2.0e4;
constexpr double kChainDegrees = 3.0;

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
        motion =
            R"("Motion": {"num": 1, "items": [{"id": 1, "name": "magnet", "num_mov_domains": 1,
      "mov_domains": [2], "type": ")" +
            kind + R"(", "steps_motion": )" + std::to_string(steps) +
            (kind == "rotation"
                 ? R"(, "rotation": {"rotation_angle": 2.0, "direction": [0, 0, 1], "ref_point": [0, 0, 0]}}]},)"
                 : R"(, "translation": {"speed": 0.001, "direction": [1, 0, 0]}}]},)");
    }
    const std::string field = R"({"MagneticFieldIntensity": {"name": "h", "value": [)" +
                              std::to_string(kH0) +
                              R"(, 0, 0], "v_type": "vector const", "geo_type": "d", "geo_id": )";
    return R"({"title": "magnet", "Unit": "m", "ProblemType": "ms",
  "Domain": {"num": 2, "items": [{"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "magnet", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0}, {"name": "magnet", "id": 2, "mu_r": 1.05}]},
  )" + motion +
           R"(
  "ms": {"Problem Description": {"Formulation": "dual", "Method": ")" +
           method + R"(", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 1, "items": [{"bem": {"geo_type": "p", "geo_id": 2, "name": "open"}}]},
    "Source": {"num": 3, "items": [{"PermanentMagnet": {"name": "m", "value": )" +
           magnet + R"(, "v_type": "vector const", "geo_type": "d", "geo_id": 2}}, )" + field +
           "1}}, " + field + "2}}]}}}";
}

// The magnet's points turned about z by turns steps.
void turn_magnet(Fem3d_Mesh& mesh, int turns)
{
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
        p->self_rotation(turns * kStepDegrees * std::numbers::pi / 180.0, &centre, axis);
}

// The magneto-mechanical problem of the multipole road on a 40 m box of
// 4 x 4 x 4 cubes: a magnet block (2 x 2 x 1 cubes, M along x) in the
// middle turning about the box's axis, air, an iron plate (mu_r 1000, the
// force domain) in the top layer; the six walls are the open boundary; the
// elastic analysis clamps the walls x = 0 and x = 40.
std::string chain_json(double turn, int steps)
{
    char magnet[96];
    std::snprintf(magnet, sizeof magnet, "[%.17g, %.17g, 0]", kMagnetisation * std::cos(turn),
                  kMagnetisation * std::sin(turn));
    std::string bem;
    for (int side = 1; side <= 6; ++side)
        bem += std::string(side > 1 ? ", " : "") + R"({"bem": {"geo_type": "p", "geo_id": )" +
               std::to_string(side) + R"(, "name": "w)" + std::to_string(side) + R"("}})";
    std::string motion;
    if (steps > 0)
        motion = R"("Motion": {"num": 1, "items": [{"id": 1, "name": "magnet", "num_mov_domains": 1,
      "mov_domains": [2], "type": "rotation", "steps_motion": )" +
                 std::to_string(steps) + R"(, "rotation": {"rotation_angle": )" +
                 std::to_string(kChainDegrees) +
                 R"(, "direction": [0, 0, 1], "ref_point": [20, 20, 0]}}]},)";
    return R"({"title": "plate", "Unit": "m", "ProblemType": "mp-ms-elst",
  "Domain": {"num": 3, "items": [
    {"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "magnet", "materialID": 2, "is_force": false, "is_eddycurrent": false},
    {"id": 3, "name": "plate", "materialID": 3, "is_force": true, "is_eddycurrent": false}]},
  "Material": {"num": 3, "items": [
    {"name": "air", "id": 1, "mu_r": 1.0, "YoungsModulus": 1e9, "PoissonsRatio": 0.3, "rho": 1},
    {"name": "magnet", "id": 2, "mu_r": 1.0, "YoungsModulus": 1.5e11, "PoissonsRatio": 0.3, "rho": 7500},
    {"name": "iron", "id": 3, "mu_r": 1000.0, "YoungsModulus": 2e11, "PoissonsRatio": 0.3, "rho": 7800}]},
  )" + motion +
           R"(
  "coupling": true, "coupling_info": {"type": "weak", "analysis": ["ms", "elst"]},
  "ms": {"Problem Description": {"Formulation": "dual", "Method": "fem_bem_fmm", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 6, "items": [)" +
           bem + R"(]},
    "Source": {"num": 1, "items": [{"PermanentMagnet": {"name": "m", "value": )" +
           magnet + R"(,
      "v_type": "vector const", "geo_type": "d", "geo_id": 2}}]}},
  "elst": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "left", "v_type": "scalar const", "x": 0.0, "y": 0.0,
                     "z": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 2, "name": "right", "v_type": "scalar const", "x": 0.0, "y": 0.0,
                     "z": 0.0}}]}}})";
}

// The chain's box with its magnet block and plate.
void write_chain_mesh(const std::string& base)
{
    voluna_test::write_box_domains_prbmsh(base + ".prbmsh", 4, 40.0, [](int i, int j, int k) {
        const bool centre = (i == 1 || i == 2) && (j == 1 || j == 2);
        return k == 3 ? 3 : k == 1 && centre ? 2 : 1;
    });
}

// The magnet block's points turned about the box's axis by turns steps.
void turn_block(Fem3d_Mesh& mesh, int turns)
{
    std::set<fem3d_Point*> magnet;
    for (fem3d_Element* el = mesh.elements->head; el; el = el->next)
        if (el->domain_id == 2)
            for (int k = 0; k < 4; ++k)
                magnet.insert(el->vertices[k]);
    fem3d_Point centre;
    centre.set_coor(20.0, 20.0, 0.0);
    const double axis[3] = {0.0, 0.0, 1.0};
    for (fem3d_Point* p : magnet)
        p->self_rotation(turns * kChainDegrees * std::numbers::pi / 180.0, &centre, axis);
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
        turn_magnet(mesh, turns);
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
// multipole road's steps, a sweep's sample each, meet the dense ones within
// 2e-3.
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
        EXPECT_LT(
            potential_difference(turned.records().front(), records[static_cast<std::size_t>(i)], n),
            1e-8);
    }
    EXPECT_GT(potential_difference(records[0], records[2], n), 1e-3);
    EXPECT_EQ(sweep.points(), rest);
    const fem_Source* magnet = sweep.sys.source_list->sources.front();
    EXPECT_NEAR(magnet->value(0), kMagnetisation, 1e-6);
    EXPECT_NEAR(magnet->value(1), 0.0, 1e-6);

    // The reader samples a rotation's angle, "steps_motion" + 1 positions:
    // the sweep steps the multipole road, a call each.
    MagnetProblem multipole("fem_bem_fmm", 2);
    {
        fem3d_MagnetoStatic ms;
        testing::internal::CaptureStdout();
        const int status = ms.parametric_analysis(&multipole.sys, &multipole.mesh);
        multipole.printed += testing::internal::GetCapturedStdout();
        ASSERT_EQ(status, 0) << multipole.printed;
    }
    EXPECT_EQ(multipole.points(), rest);
    const std::vector<fem3d_Solution*> steps = multipole.records();
    ASSERT_EQ(steps.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(steps[static_cast<std::size_t>(i)]->id, i);
        const double d = potential_difference(records[static_cast<std::size_t>(i)],
                                              steps[static_cast<std::size_t>(i)], n);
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
            EXPECT_NE(e.message.find("The motion type is not supported !"), std::string::npos)
                << e.message;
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
        {"dense FEM-BEM motion steps inside a parameter sweep or a chain",
         problem_json("fem_bem", 0.0, 3), true},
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

// The chain of a rotation is the parametric one (the reader samples the
// motion's angle, "steps_motion" + 1 positions): records 0 to 3 in both
// analyses and a field file each, each pass's displacements the static
// chain's at that pose within the GMRES tolerance's reach (1e-5 of the
// largest; measured 2e-6: the two runs stop their iterations apart), the
// poses' different, the
// mesh at rest afterwards. The plain chain's passes (i below
// "steps_motion") are the same.
TEST(MagnetostaticFemBemMotion, ChainPassesLoadTheElasticSolveWithTheirPosesForces)
{
    const auto posed = [](ombrelix_test::TempFolder& folder, const std::string& json) {
        const std::string base = (folder.path() / "Kor").string();
        write_chain_mesh(base);
        std::ofstream(base + ".json") << json;
        auto w = std::make_unique<CFem3dRunWrapper>();
        testing::internal::CaptureStdout();
        EXPECT_EQ(w->init(base.c_str(), "mp-ms-elst", nullptr, nullptr, nullptr, -1), 0);
        testing::internal::GetCapturedStdout();
        return w;
    };
    const auto chain = [](CFem3dRunWrapper& w) {
        fem3d_MultiPhysics mp;
        testing::internal::CaptureStdout();
        const int status = mp.fem3d_multi_physics(w.coupling);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 0) << printed.substr(printed.size() > 3000 ? printed.size() - 3000 : 0);
    };
    const auto records = [](const CFem3dRunWrapper& w) {
        std::vector<const fem3d_Solution*> r;
        for (const fem3d_Solution* s = w.coupling->sub_systems[1]->solution_list->head; s;
             s = s->next)
            r.push_back(s);
        return r;
    };
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    write_chain_mesh(base);
    std::ofstream(base + ".json") << chain_json(0.0, 3);
    CFem3dRunWrapper sweep;
    testing::internal::CaptureStdout();
    const int status = sweep.runFem3d(base.c_str(), "mp-ms-elst", nullptr, nullptr, nullptr, -1);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0) << printed.substr(printed.size() > 3000 ? printed.size() - 3000 : 0);
    ASSERT_NE(sweep.coupling, nullptr);
    const std::vector<const fem3d_Solution*> u = records(sweep);
    ASSERT_EQ(u.size(), 4u);
    const int n = 3 * sweep.mesh->points->count;
    const auto difference = [n](const fem3d_Solution* a, const fem3d_Solution* b) {
        double scale = 0.0, worst = 0.0;
        for (int k = 0; k < n; ++k) {
            scale = std::max(scale, std::fabs(a->nodal[k]));
            worst = std::max(worst, std::fabs(a->nodal[k] - b->nodal[k]));
        }
        EXPECT_GT(scale, 0.0);
        return worst / scale;
    };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(u[static_cast<std::size_t>(i)]->id, i);
        EXPECT_TRUE(std::filesystem::exists(folder.path() / ("Kor_" + std::to_string(i) + ".vtk")))
            << i;
    }
    for (int i : {1, 3}) {
        SCOPED_TRACE(i);
        ombrelix_test::TempFolder static_folder;
        auto w = posed(static_folder, chain_json(i * kChainDegrees * std::numbers::pi / 180.0, 0));
        turn_block(*w->mesh, i);
        chain(*w);
        const double d = difference(records(*w).front(), u[static_cast<std::size_t>(i)]);
        std::printf("pass %d against the static chain: %.3e\n", i, d);
        EXPECT_LT(d, 1e-5);
    }
    EXPECT_GT(difference(u[0], u[3]), 1e-3);
    for (const fem3d_Point* p = sweep.mesh->points->head; p; p = p->next)
        ASSERT_FALSE(p->initial && (p->x != p->initial->x || p->y != p->initial->y)) << p->id;

    ombrelix_test::TempFolder plain_folder;
    auto plain = posed(plain_folder, chain_json(0.0, 3));
    plain->coupling->main_sys->parameter_bound = false;
    chain(*plain);
    const std::vector<const fem3d_Solution*> v = records(*plain);
    ASSERT_EQ(v.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_LT(difference(u[static_cast<std::size_t>(i)], v[static_cast<std::size_t>(i)]), 1e-10)
            << i;
}

// Motions the chains cannot step are refused before any solve: a motion
// of the vector potential (it takes no plain steps; a sliding one would
// step its whole sweep in the first pass and put the mesh back). A
// translation of the multipole road fails at its second pass (type 11,
// code 1050029).
TEST(MagnetostaticFemBemMotion, ChainsRefuseMotionsTheyCannotStep)
{
    std::string vector = chain_json(0.0, 3);
    for (std::size_t at; (at = vector.find("{\"bem\": {")) != std::string::npos;)
        vector.replace(at, 9, "{\"Dirichlet\": {\"v_type\": \"scalar const\", \"value\": 0.0, ");
    const std::string scalar = "\"Formulation\": \"dual\", \"Method\": \"fem_bem_fmm\"";
    vector.replace(vector.find(scalar), scalar.size(), "\"Formulation\": \"primal\"");
    std::string shifted = chain_json(0.0, 3);
    shifted.replace(shifted.find("\"type\": \"rotation\""), 18, "\"type\": \"translation\"");
    struct Case {
        std::string doc;
        int code;
        const char* refusal;
    };
    const Case cases[] = {
        {vector, 0, "magneto-mechanical chain with a motion list other than the turning steps"},
        {shifted, 1050029, "The motion type is not supported !"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusal);
        ombrelix_test::TempFolder folder;
        const std::string base = (folder.path() / "Kor").string();
        write_chain_mesh(base);
        std::ofstream(base + ".json") << c.doc;
        CFem3dRunWrapper w;
        std::string message = "no refusal";
        int type = 0, code = -1;
        testing::internal::CaptureStdout();
        try {
            if (w.init(base.c_str(), "mp-ms-elst", nullptr, nullptr, nullptr, -1) == 0) {
                fem3d_MultiPhysics mp;
                message =
                    "no refusal, status " + std::to_string(mp.fem3d_multi_physics(w.coupling));
            }
        } catch (const yException3D& e) {
            message = e.message;
            type = e.type;
            code = e.code;
        }
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(type, 11) << message;
        EXPECT_EQ(code, c.code);
        EXPECT_NE(message.find(c.refusal), std::string::npos)
            << message << printed.substr(printed.size() > 2000 ? printed.size() - 2000 : 0);
    }
}
