// runnex 3d on time-harmonic eddy currents: the conducting sphere of the
// Voluna tests on one and two ranks, in its box and with a boundary-element
// exterior (and the magnetostatic permeable sphere in the same shell), and
// the slab of Planix's eddy-current
// example extruded, against runnex 2d on its cross-section; the h-oriented
// field of a current-driven ring on one and two ranks; the eddy-current box
// of bricks, of tetrahedra below prisms and of tetrahedra of a rotated
// conductivity shared by two ranks, and the
// saturable box of iron tetrahedra below prisms, time-harmonic,
// magnetostatic and stepped.
#include "runnex_runs.h"

#include "box_mesh.h"
#include "eddy_box.h"
#include "eddy_sphere.h"
#include "ms_problem_files.h"
#include "replace_once.h"
#include "ring_mesh.h"
#include "starting_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace runnex_test;

TEST(RunnexEddy3d, ConductingSphereOnOneAndTwoRanks)
{
    RunFolder run;
    fs::copy_file(fs::path(VOLUNA_TEST_DATA) / "conducting_sphere.prbmsh",
                  run.path() / "output/Kor.prbmsh");
    write_file(run.path() / "output/Kor.json", voluna_test::conducting_sphere_json());
    const Outcome one = run_runnex(run.path(), {"3d", "output/Kor", "qms"});
    ASSERT_EQ(one.exit_code, 0) << one.out << one.err;
    const std::string korres = read_file(run.path() / "output/Kor0.korres");
    ASSERT_FALSE(korres.empty());
    fs::remove(run.path() / "output/Kor0.korres");
    const Outcome two = run_runnex_ranks(run.path(), 2, {"3d", "output/Kor", "qms"}, 300);
    ASSERT_EQ(two.exit_code, 0) << two.out << two.err;
    EXPECT_EQ(read_file(run.path() / "output/Kor0.korres"), korres);
}

// The sphere in its air shell with a boundary-element exterior ("bemmd",
// t-phi, the dual record): rank 0 builds and solves, and two ranks write
// the one-rank file.
TEST(RunnexEddy3d, BoundaryElementSphereOnOneAndTwoRanks)
{
    RunFolder run;
    fs::copy_file(fs::path(VOLUNA_TEST_DATA) / "eddy_sphere_shell.prbmsh",
                  run.path() / "output/Kor.prbmsh");
    write_file(run.path() / "output/Kor.json", voluna_test::conducting_sphere_bemmd_json(
                                                   voluna_test::conducting_sphere_frequency()));
    const Outcome one = run_runnex(run.path(), {"3d", "output/Kor", "bemmd"});
    ASSERT_EQ(one.exit_code, 0) << one.out << one.err;
    const std::string korres = read_file(run.path() / "output/Kor1.korres");
    ASSERT_FALSE(korres.empty()) << one.out << one.err;
    fs::remove(run.path() / "output/Kor1.korres");
    const Outcome two = run_runnex_ranks(run.path(), 2, {"3d", "output/Kor", "bemmd"}, 300);
    ASSERT_EQ(two.exit_code, 0) << two.out << two.err;
    EXPECT_NE((two.out + two.err).find("the boundary-element magnetodynamic assembly"),
              std::string::npos)
        << two.out << two.err;
    EXPECT_EQ(read_file(run.path() / "output/Kor1.korres"), korres);
}

// The conducting sphere by the a-v form ("bemmd", "primal", the primal
// record): the whole sphere with its mesh read in metres and in
// millimetres, the eighth with its images in the three planes, and the
// whole sphere and the imaged eighth in millimetres by the hybrid variant.
// Rank 0 builds and solves, and two ranks write the one-rank file.
TEST(RunnexEddy3d, BoundaryElementSphereInTheAvFormOnOneAndTwoRanks)
{
    std::string millimetres = voluna_test::whole_sphere_bemmd_json("primal", 5.0e5, 1000.0);
    test_support::replace_once(millimetres, R"("Unit": "m")", R"("Unit": "mm")", "the a-v problem");
    std::string hybrid = millimetres;
    test_support::replace_once(hybrid, R"("fem_bem")", R"("fem_bem_hybrid")", "the a-v problem");
    std::string imaged_hybrid = voluna_test::eighth_sphere_av_bemmd_json("mm", 5.0e5, 1000.0);
    test_support::replace_once(imaged_hybrid, R"("fem_bem")", R"("fem_bem_hybrid")",
                               "the a-v problem");
    const struct {
        const char* name;
        const char* mesh;
        std::string json;
    } cases[] = {
        {"whole, m", "permeable_sphere_whole.prbmsh",
         voluna_test::whole_sphere_bemmd_json("primal", 5.0e5, 1000.0)},
        {"whole, mm", "permeable_sphere_whole.prbmsh", millimetres},
        {"eighth with images, mm", "eddy_sphere_shell.prbmsh",
         voluna_test::eighth_sphere_av_bemmd_json("mm", 5.0e5, 1000.0)},
        {"whole, hybrid, mm", "permeable_sphere_whole.prbmsh", hybrid},
        {"eighth with images, hybrid, mm", "eddy_sphere_shell.prbmsh", imaged_hybrid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunFolder run;
        fs::copy_file(fs::path(VOLUNA_TEST_DATA) / c.mesh, run.path() / "output/Kor.prbmsh");
        write_file(run.path() / "output/Kor.json", c.json);
        const Outcome one = run_runnex(run.path(), {"3d", "output/Kor", "bemmd"});
        ASSERT_EQ(one.exit_code, 0) << one.out << one.err;
        EXPECT_NE(one.out.find("Performing a-v formulation"), std::string::npos) << one.out;
        const fs::path file = run.path() / "output/Kor0.korres";
        const std::string korres = read_file(file);
        ASSERT_FALSE(korres.empty()) << one.out << one.err;
        fs::remove(file);
        const Outcome two = run_runnex_ranks(run.path(), 2, {"3d", "output/Kor", "bemmd"}, 300);
        ASSERT_EQ(two.exit_code, 0) << two.out << two.err;
        EXPECT_NE((two.out + two.err).find("the boundary-element magnetodynamic assembly"),
                  std::string::npos)
            << two.out << two.err;
        EXPECT_EQ(read_file(file), korres);
    }
}

namespace {

// Two ranks write the one-rank file of an "ms" problem on the mesh.
void expect_fembem_sphere_on_two_ranks(const std::string& json,
                                       const char* mesh = "eddy_sphere_shell.prbmsh")
{
    RunFolder run;
    fs::copy_file(fs::path(VOLUNA_TEST_DATA) / mesh, run.path() / "output/Kor.prbmsh");
    write_file(run.path() / "output/Kor.json", json);
    const Outcome one = run_runnex(run.path(), {"3d", "output/Kor", "ms"});
    ASSERT_EQ(one.exit_code, 0) << one.out << one.err;
    const fs::path file = run.path() / "output/Kor0.korres";
    const std::string korres = read_file(file);
    ASSERT_FALSE(korres.empty()) << one.out << one.err;
    fs::remove(file);
    const Outcome two = run_runnex_ranks(run.path(), 2, {"3d", "output/Kor", "ms"}, 300);
    ASSERT_EQ(two.exit_code, 0) << two.out << two.err;
    EXPECT_NE((two.out + two.err).find("rank 0 alone"), std::string::npos) << two.out << two.err;
    EXPECT_EQ(read_file(file), korres);
}

} // namespace

// The permeable sphere in the same shell by the magnetostatic scalar
// potential with "fem_bem": two ranks write the one-rank file.
TEST(RunnexEddy3d, FemBemPermeableSphereOnOneAndTwoRanks)
{
    expect_fembem_sphere_on_two_ranks(voluna_test::permeable_sphere_fembem_json(true));
}

// So does the whole sphere by the multipole road ("fem_bem_fmm": the trees
// and GMRES on rank 0, the finite-element block's MUMPS solves shared).
TEST(RunnexEddy3d, MultipoleFemBemSphereOnOneAndTwoRanks)
{
    expect_fembem_sphere_on_two_ranks(
        voluna_test::whole_sphere_fembem_json("fem_bem_fmm", "100.0", 1000.0),
        "permeable_sphere_whole.prbmsh");
}

// And its saturable form at 1 MA/m: every pass's block factorised anew on
// rank 0, the passes' MUMPS solves shared.
TEST(RunnexEddy3d, SaturableMultipoleFemBemSphereOnOneAndTwoRanks)
{
    expect_fembem_sphere_on_two_ranks(
        voluna_test::whole_sphere_fembem_json("fem_bem_fmm", voluna_test::saturable_curve_json(),
                                              1.0e6),
        "permeable_sphere_whole.prbmsh");
}

// So does the saturable sphere (its fixed-point passes) at 1 MA/m.
TEST(RunnexEddy3d, FemBemSaturableSphereOnOneAndTwoRanks)
{
    expect_fembem_sphere_on_two_ranks(
        voluna_test::permeable_sphere_fembem_json(voluna_test::saturable_curve_json(), 1.0e6));
}

namespace {

// The slab of the eddy-current example: half a slab 0 < x < a = 10 mm of 1e7
// S/m with A = 0 on x = 0, beside a sheet a < x < a + 2.5 mm carrying 1
// A/mm^2 along z (conducting 1e-9 S/m, as a 3-D current density needs),
// here at the frequency of delta = a / 3, on cells of a / 32.
constexpr double kSlabA = 10.0, kSheetW = 2.5, kCell = kSlabA / 32; // mm
constexpr double kSlabSigma = 1e7;

double slab_frequency()
{
    const double delta = kSlabA * 1e-3 / 3.0;
    return 2.0 / (2.0 * std::numbers::pi * 1.2566370614359e-6 * kSlabSigma * delta * delta);
}

std::string slab_document(const char* formulation, const std::string& density,
                          const std::string& conditions)
{
    return R"({"title": "slab", "version": "v1.1", "Unit": "mm", "Frequency": )" +
           std::to_string(slab_frequency()) +
           R"(,
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "slab", "materialID": 1, "is_force": false, "is_eddycurrent": true},
    {"id": 2, "name": "sheet", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "metal", "id": 1, "mu_r": 1.0, "sigma": 1e7},
                                   {"name": "sheet", "id": 2, "mu_r": 1.0, "sigma": 1e-9}]},
  "ProblemType": "qms",
  "qms": {"Problem Description": {"Formulation": )" +
           formulation + R"(, "Solver": {"type": "direct"}},
    "Source": {"num": 1, "items": [{"CurrentDensity": {"name": "J", "value": )" +
           density + R"(, "geo_type": "d", "geo_id": 2}}]},
    "Boundary Condition": )" +
           conditions + "}}";
}

std::string condition(const char* kind, int panel)
{
    return std::string(R"({")") + kind + R"(": {"geo_type": "p", "geo_id": )" +
           std::to_string(panel) + R"(, "name": "c)" + std::to_string(panel) +
           R"(", "v_type": "scalar const", "value": 0.0}})";
}

// The 3-D loss of a conductor counts an impressed current's J^2 / sigma:
// asked for the slab alone. Planix's counts sigma |E|^2 (1e-16 of the
// slab's in the sheet): the whole cross-section.
constexpr const char* kSlabLoss =
    R"({"postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "Total_OhmLoss"}, "Domain": [2]}})";
constexpr const char* kSectionLoss =
    R"({"postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "Total_OhmLoss"}}})";

} // namespace

// The cross-section extruded over two cells along z, with n x A = 0 and
// the potential grounded on its ends, loses per metre what Planix's solve
// of the cross-section loses per metre, within 1 % (0.24 % measured: the
// tetrahedra against the triangles of the same cells).
TEST(RunnexEddy3d, ExtrudedSlabLosesWhatItsCrossSectionLoses)
{
    RunFolder run3d, run2d;
    const int nx = 40;
    const double depth = 2 * kCell;
    voluna_test::write_bar_domains_prbmsh((run3d.path() / "output/Kor.prbmsh").string(), nx, 1, 2,
                                          kSlabA + kSheetW, kCell, depth,
                                          [](int i, int, int) { return i < 32 ? 1 : 2; });
    write_file(run3d.path() / "output/Kor.json",
               slab_document(R"("primal")", R"([0, 0, 1e6], "v_type": "vector const")",
                             R"({"num": 5, "items": [)" + condition("Dirichlet", 1) + ", " +
                                 condition("Dirichlet", 5) + ", " + condition("Dirichlet", 6) +
                                 ", " + condition("floating", 5) + ", " + condition("floating", 6) +
                                 "]}"));
    write_file(run3d.path() / "output/postprocessing.json", kSlabLoss);
    const Outcome three = run_runnex(run3d.path(), {"3d", "output/Kor", "qms"});
    ASSERT_EQ(three.exit_code, 0) << three.out << three.err;
    const double loss_3d =
        last_number(read_file(run3d.path() / "output/table_Total_OhmLoss_POST1.txt")) /
        (1e-3 * depth);

    ms_files::write_prbmsh(
        (run2d.path() / "output/Kor.prbmsh").string(),
        ms_files::rectangle(nx, 1, kSlabA + kSheetW, kCell,
                            [](double x, double) { return x < kSlabA ? 1 : 2; }));
    write_file(
        run2d.path() / "output/Kor.json",
        slab_document(R"({"type": "primal"})", R"(1e6, "v_type": "scalar const")",
                      R"({"num": 1, "items": [)" + condition("Dirichlet", ms_files::kLeft) + "]}"));
    write_file(run2d.path() / "output/postprocessing.json", kSectionLoss);
    const Outcome two = run_runnex(run2d.path(), {"2d", "output/Kor", "qms"});
    ASSERT_EQ(two.exit_code, 0) << two.out << two.err;
    // Planix gives the loss per millimetre of depth in a millimetre model.
    const double loss_2d =
        last_number(read_file(run2d.path() / "output/table_Total_OhmLoss_POST1.txt")) * 1e3;
    EXPECT_NEAR(loss_3d, loss_2d, 0.01 * loss_2d);
}

// The h-oriented ("dual") time-harmonic field of a ring (1 <= r <= 2 m,
// 1 m high, 1 S/m) in a shell of air, 1 A through its cross-section at
// 1 mHz: the same .korres on two ranks as on one.
TEST(RunnexEddy3d, HOrientedRingOnOneAndTwoRanks)
{
    std::string walls;
    for (int side = 1; side <= 4; ++side)
        walls += std::string(side > 1 ? ", " : "") +
                 R"({"Dirichlet": {"geo_type": "p", "geo_id": )" + std::to_string(side) +
                 R"(, "name": "w", "v_type": "scalar const", "value": 0.0}})";
    const std::string json =
        R"({"title": "ring", "Unit": "m", "ProblemType": "qms", "Frequency": 0.001,
  "Domain": {"num": 3, "items": [
    {"id": 1, "name": "a", "materialID": 1, "is_force": false, "is_eddycurrent": true},
    {"id": 2, "name": "b", "materialID": 1, "is_force": false, "is_eddycurrent": true},
    {"id": 3, "name": "air", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "carbon", "id": 1, "mu_r": 1.0, "sigma": 1.0},
     {"name": "air", "id": 2, "mu_r": 1.0, "sigma": 0.0}]},
  "qms": {"Problem Description": {"Formulation": "dual", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 4, "items": [)" +
        walls + R"(]},
    "Source": {"num": 1, "items": [{"Current": {"name": "ring", "value": 1.0, "v_type": "scalar const",
      "geo_type": "p", "geo_id": 5, "dom_id": 1, "num_turns": 1}}]}}})";
    RunFolder one, two;
    for (const RunFolder* run : {&one, &two}) {
        voluna_test::write_ring_prbmsh((run->path() / "output/Kor.prbmsh").string(), 1.0, 2.0, 1.0,
                                       2, 24, 2, false, 0.5);
        write_file(run->path() / "output/Kor.json", json);
    }
    const Outcome alone = run_runnex(one.path(), {"--quiet", "3d", "output/Kor", "qms"});
    ASSERT_EQ(alone.exit_code, 0) << alone.out << alone.err;
    const std::string korres = read_file(one.path() / "output/Kor1.korres");
    ASSERT_FALSE(korres.empty()) << alone.out;
    const Outcome ranks =
        run_runnex_ranks(two.path(), 2, {"--quiet", "3d", "output/Kor", "qms"}, 300);
    ASSERT_EQ(ranks.exit_code, 0) << ranks.out << ranks.err;
    EXPECT_EQ(read_file(two.path() / "output/Kor1.korres"), korres);
}

namespace {

// The kind section of a file that both runs saved in output/ holds the same
// values, to their printed digits.
void expect_saved_alike(const RunFolder& one, const RunFolder& two, const char* name,
                        const char* kind)
{
    const auto expected = korres_section(read_file(one.path() / "output" / name), kind);
    const auto found = korres_section(read_file(two.path() / "output" / name), kind);
    ASSERT_FALSE(expected.empty()) << name << " " << kind;
    ASSERT_EQ(found.size(), expected.size()) << name << " " << kind;
    EXPECT_LT(relative_spread(expected, found), 1e-8) << name << " " << kind;
}

} // namespace

// The eddy-current box of 28^3 cubes (eddy_box.h: above the shared size)
// on solid elements, alone and on two ranks: the ranks assemble their own
// blocks of the elements, said once, and both runs print the same domain
// losses (time-harmonic: both phases) or field energies (each step) and
// save the same conductor loss. The time-harmonic runs also save the same
// vector and scalar potentials, to their printed digits: the tree gauge
// must fix the gradient between the two fixed faces, and the marking the
// floating conductor's v at one point, or the pivots would pick them apart.
TEST(RunnexEddy3d, EddyBoxOfSolidsIsSharedOnTwoRanks)
{
    struct Case {
        const char* what;
        int kind;
        bool steps;
        const char* key; // of the printed values
        std::size_t count;
    };
    const Case cases[] = {{"bricks, time-harmonic", 2, false, ": losses = ", 4},
                          {"tetrahedra below prisms, three steps", 3, true, ": energy = ", 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunFolder one, two;
        for (const RunFolder* run : {&one, &two}) {
            write_file(run->path() / "output/Kor.prbmsh",
                       voluna_test::eddy_box_prbmsh_text(c.kind, 28));
            write_file(run->path() / "output/Kor.json", voluna_test::eddy_box_json(c.steps));
            write_file(
                run->path() / "output/postprocessing.json",
                R"({"postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "Total_OhmLoss"}}})");
        }
        const auto [alone, shared] = expect_alone_and_shared(
            one.path(), two.path(), {"--quiet", "3d", "output/Kor", c.steps ? "qmst" : "qms"}, 600);
        const std::vector<double> expected = printed_after(alone.out, c.key);
        const std::vector<double> found = printed_after(shared.out, c.key);
        ASSERT_EQ(expected.size(), c.count) << alone.out;
        ASSERT_EQ(found.size(), c.count) << shared.out;
        for (std::size_t k = 0; k < c.count; ++k)
            EXPECT_NEAR(found[k], expected[k], 2e-6 * std::abs(expected[k])) << "value " << k;
        // The conductor's loss: none at the steps' static level, which the
        // request reads.
        const double loss =
            last_number(read_file(one.path() / "output/table_Total_OhmLoss_POST1.txt"));
        EXPECT_EQ(loss > 0.0, !c.steps) << loss;
        EXPECT_NEAR(last_number(read_file(two.path() / "output/table_Total_OhmLoss_POST1.txt")),
                    loss, 2e-6 * loss);
        if (c.steps)
            continue;
        const std::string alone_file = read_file(one.path() / "output/Kor0.korres");
        const std::string shared_file = read_file(two.path() / "output/Kor0.korres");
        for (const char* kind : {"EDGE_COMPLEX", "NODAL_COMPLEX"}) {
            SCOPED_TRACE(kind);
            const auto expected_values = korres_section(alone_file, kind);
            const auto found_values = korres_section(shared_file, kind);
            ASSERT_FALSE(expected_values.empty());
            ASSERT_EQ(found_values.size(), expected_values.size());
            EXPECT_LT(relative_spread(expected_values, found_values), 1e-8);
        }
    }
}

// The eddy-current box whose core is anisotropic with a permeability in T
// (its tensor left empty by the expression), alone and on two ranks:
// runnex refuses it before solving, naming the formulation, the domain and
// the property, with exit 3 and no result file (it saved a field of the
// core's wrong permeability and exit 0).
TEST(RunnexEddy3d, AnisotropicCoreOfAPermeabilityInTIsRefused)
{
    std::string json = voluna_test::eddy_box_json(false);
    const std::string core = R"("mu_r": 1.0, "sigma": 1e6})";
    const std::size_t at = json.find(core);
    ASSERT_NE(at, std::string::npos);
    json.replace(at, core.size(),
                 R"("mu_r": {"v_type": "expression", "value": "1+T"}, "sigma": [1e6, 1e6, 1e6]})");
    RunFolder run;
    write_file(run.path() / "output/Kor.prbmsh", voluna_test::eddy_box_prbmsh_text(3, 6));
    write_file(run.path() / "output/Kor.json", json);
    const std::vector<std::string> args{"--quiet", "3d", "output/Kor", "qms"};
    for (const int ranks : {1, 2}) {
        SCOPED_TRACE(ranks);
        const Outcome o = ranks == 1 ? run_runnex(run.path(), args)
                                     : run_runnex_ranks(run.path(), ranks, args, 300);
        EXPECT_EQ(o.exit_code, 3) << o.out << o.err;
        EXPECT_NE(
            (o.out + o.err)
                .find("the e-oriented formulation: domain core is of the anisotropic material "
                      "core, whose permeability is an expression: not available in this build"),
            std::string::npos)
            << o.out << o.err;
        EXPECT_FALSE(fs::exists(run.path() / "output/Kor0.korres"));
    }
}

// The saturable box of 22^3 cubes (eddy_box.h: its iron in the tetrahedra
// below the prisms, above the shared size) in a sixth of its field, alone
// and on two ranks: the ranks assemble their own blocks of the elements for
// every fixed-point pass, said once and without rank 0's note, take the
// lone run's passes, and the saved vector potential is the lone run's to
// its printed digits.
TEST(RunnexEddy3d, SaturableBoxOfSolidsIsSharedOnTwoRanks)
{
    std::string json = voluna_test::saturable_box_json();
    test_support::replace_once(json, "[3e5, 0, 0]", "[5e4, 0, 0]", "the box's problem");
    RunFolder one, two;
    for (const RunFolder* run : {&one, &two}) {
        write_file(run->path() / "output/Kor.prbmsh",
                   voluna_test::saturable_box_prbmsh_text(22, false));
        write_file(run->path() / "output/Kor.json", json);
    }
    const auto [alone, shared] =
        expect_alone_and_shared(one.path(), two.path(), {"3d", "output/Kor", "qms"}, 600);
    EXPECT_EQ(count_of(shared.out, "rank 0 assembles the whole matrix"), 0u) << shared.out;
    EXPECT_GE(test_support::lines_starting(alone.out, "nonlinear iteration ").size(), 3u)
        << alone.out;
    EXPECT_EQ(test_support::starting_lines_differ(shared.out, alone.out, "nonlinear iteration "),
              "");
    expect_saved_alike(one, two, "Kor0.korres", "EDGE_COMPLEX");
}

// The h-oriented ("dual") time-harmonic field of a box of 28^3 bricks
// (above the shared size) between the potentials 1 and 0 of its faces z =
// 0 and 1 m, at 1 kHz: a block of carbon (a skin depth of 0.18 m) whose
// permeability and conductivity are expressions in T, in air of a
// permeability in T. Alone and on two ranks: the ranks assemble their own
// blocks of the elements, said once and without rank 0's note, and save
// the lone run's potential and edge field to their printed digits; the
// carbon's eddy currents give the field its imaginary part.
TEST(RunnexEddy3d, HOrientedBoxOfExpressionMaterialsIsSharedOnTwoRanks)
{
    constexpr int kCubes = 28;
    const auto domain = [](int i, int j, int k) {
        const auto inside = [](int c, int margin) { return c >= margin && c < kCubes - margin; };
        return inside(i, 2) && inside(j, 2) && inside(k, 2) ? 1 : 2;
    };
    const std::string json =
        R"x({"title": "box", "Unit": "m", "ProblemType": "qms", "Frequency": 1000.0,
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "carbon", "materialID": 1, "is_force": false, "is_eddycurrent": true},
    {"id": 2, "name": "air", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "carbon", "id": 1,
       "mu_r": {"v_type": "expression", "value": "2+T"}, "sigma": {"v_type": "expression", "value": "4e3*(1+T)"}},
     {"name": "air", "id": 2, "mu_r": {"v_type": "expression", "value": "1+T"}, "sigma": 0.0}]},
  "qms": {"Problem Description": {"Formulation": "dual", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 5, "name": "w", "v_type": "scalar const", "value": 1.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 6, "name": "w", "v_type": "scalar const", "value": 0.0}}]},
    "Source": {"num": 0, "items": []}}})x";
    RunFolder one, two;
    for (const RunFolder* run : {&one, &two}) {
        write_file(run->path() / "output/Kor.prbmsh",
                   voluna_test::solid_layers_prbmsh_text(2, kCubes, 1000.0, domain, true));
        write_file(run->path() / "output/Kor.json", json);
    }
    const auto [alone, shared] = expect_alone_and_shared(
        one.path(), two.path(), {"--quiet", "3d", "output/Kor", "qms"}, 600);
    EXPECT_EQ(count_of(shared.out, "rank 0 assembles the whole matrix"), 0u) << shared.out;
    const std::string alone_file = read_file(one.path() / "output/Kor1.korres");
    const std::string shared_file = read_file(two.path() / "output/Kor1.korres");
    for (const char* kind : {"EDGE_COMPLEX", "NODAL_COMPLEX"}) {
        SCOPED_TRACE(kind);
        const auto expected = korres_section(alone_file, kind);
        const auto found = korres_section(shared_file, kind);
        ASSERT_FALSE(expected.empty());
        ASSERT_EQ(found.size(), expected.size());
        EXPECT_LT(relative_spread(expected, found), 1e-8);
        double largest = 0.0, imaginary = 0.0;
        for (const std::complex<double>& v : expected) {
            largest = std::max(largest, std::abs(v));
            imaginary = std::max(imaginary, std::fabs(v.imag()));
        }
        EXPECT_GT(imaginary, 1e-3 * largest);
    }
}

// The eddy-current box (eddy_box.h) of 30^3 bricks (above the shared size)
// in the e-oriented time-harmonic field, its core of mu_r 2 + T and sigma
// 1e6 (1 + T) in air of mu_r 1 + T (their values at T = 0). Alone and on
// two ranks: the ranks assemble their own blocks of the elements, said
// once and without rank 0's note, and save the lone run's vector
// potential to its printed digits.
TEST(RunnexEddy3d, EOrientedBoxOfSolidsInTIsSharedOnTwoRanks)
{
    std::string json = voluna_test::eddy_box_json(false);
    const auto replace = [&json](const std::string& from, const std::string& to) {
        const std::size_t at = json.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        json.replace(at, from.size(), to);
    };
    replace(
        R"("mu_r": 1.0, "sigma": 1e6)",
        R"x("mu_r": {"v_type": "expression", "value": "2+T"}, "sigma": {"v_type": "expression", "value": "1e6*(1+T)"})x");
    replace(R"("mu_r": 1.0, "sigma": 0.0)",
            R"("mu_r": {"v_type": "expression", "value": "1+T"}, "sigma": 0.0)");
    RunFolder one, two;
    for (const RunFolder* run : {&one, &two}) {
        write_file(run->path() / "output/Kor.prbmsh", voluna_test::eddy_box_prbmsh_text(2, 30));
        write_file(run->path() / "output/Kor.json", json);
    }
    const auto [alone, shared] =
        expect_alone_and_shared(one.path(), two.path(), {"3d", "output/Kor", "qms"}, 600);
    EXPECT_EQ(count_of(shared.out, "rank 0 assembles the whole matrix"), 0u) << shared.out;
    EXPECT_EQ(
        count_of(shared.out, "Note: the 2 ranks assemble their own blocks of the 27000 elements."),
        1u)
        << shared.out;
    expect_saved_alike(one, two, "Kor0.korres", "EDGE_COMPLEX");
}

// The same box of 30^3 bricks, its core of a full permeability tensor and
// a full conductivity tensor (whose diagonal the element matrices take) in
// air of a full permeability tensor. Alone and on two ranks: the ranks
// assemble their own blocks of the elements, each anisotropic brick's
// tensor weights with it, said once and without rank 0's note, and save
// the lone run's vector potential to its printed digits.
TEST(RunnexEddy3d, AnisotropicEOrientedBoxOfSolidsIsSharedOnTwoRanks)
{
    std::string json = voluna_test::eddy_box_json(false);
    test_support::replace_once(json, R"("mu_r": 1.0, "sigma": 1e6)",
                               R"("mu_r": [3.0, 0.5, 0.2, 0.5, 2.0, -0.4, 0.2, -0.4, 4.0],)"
                               R"( "sigma": [1e6, 2e5, 0.0, 2e5, 5e5, 1e5, 0.0, 1e5, 2e6])",
                               "the box");
    test_support::replace_once(
        json, R"("mu_r": 1.0, "sigma": 0.0)",
        R"("mu_r": [1.5, 0.2, 0.1, 0.2, 1.3, -0.1, 0.1, -0.1, 1.8], "sigma": 0.0)", "the box");
    RunFolder one, two;
    for (const RunFolder* run : {&one, &two}) {
        write_file(run->path() / "output/Kor.prbmsh", voluna_test::eddy_box_prbmsh_text(2, 30));
        write_file(run->path() / "output/Kor.json", json);
    }
    const auto [alone, shared] =
        expect_alone_and_shared(one.path(), two.path(), {"3d", "output/Kor", "qms"}, 600);
    EXPECT_EQ(count_of(shared.out, "rank 0 assembles the whole matrix"), 0u) << shared.out;
    EXPECT_EQ(
        count_of(shared.out, "Note: the 2 ranks assemble their own blocks of the 27000 elements."),
        1u)
        << shared.out;
    expect_saved_alike(one, two, "Kor0.korres", "EDGE_COMPLEX");
}

// The eddy-current box (eddy_box.h) of 20^3 cubes of six tetrahedra each
// (above the shared size), its core of a conductivity with entries off its
// diagonal. Alone and on two ranks: the ranks assemble their own blocks of
// the tetrahedra, each with its whole conductivity tensor, said once and
// without rank 0's note, and save the lone run's vector potential to its
// printed digits.
TEST(RunnexEddy3d, TetrahedralBoxOfARotatedConductivityIsSharedOnTwoRanks)
{
    constexpr int n = 20;
    std::string json = voluna_test::eddy_box_json(false);
    test_support::replace_once(
        json, R"("mu_r": 1.0, "sigma": 1e6)",
        R"("mu_r": 1.0, "sigma": [1e6, 3e5, 0.0, 3e5, 5e5, 0.0, 0.0, 0.0, 1e6])", "the box");
    // The middle third's cubes conduct, as in eddy_box_prbmsh_text.
    const auto middle = [](int i) { return 3 * (2 * i + 1) > 2 * n && 3 * (2 * i + 1) < 4 * n; };
    const auto domain = [middle](int i, int j, int k) {
        return middle(i) && middle(j) && middle(k) ? 1 : 2;
    };
    RunFolder one, two;
    for (const RunFolder* run : {&one, &two}) {
        voluna_test::write_box_domains_prbmsh((run->path() / "output/Kor.prbmsh").string(), n,
                                              1000.0, domain);
        write_file(run->path() / "output/Kor.json", json);
    }
    const auto [alone, shared] =
        expect_alone_and_shared(one.path(), two.path(), {"3d", "output/Kor", "qms"}, 600);
    EXPECT_EQ(count_of(shared.out, "rank 0 assembles the whole matrix"), 0u) << shared.out;
    EXPECT_EQ(count_of(shared.out, "Note: the 2 ranks assemble their own blocks of the " +
                                       std::to_string(6 * n * n * n) + " tetrahedra."),
              1u)
        << shared.out;
    expect_saved_alike(one, two, "Kor0.korres", "EDGE_COMPLEX");
}

// The magnetostatic saturable box of 22^3 cubes (its iron in the
// tetrahedra below the prisms) alone and on two ranks: the ranks assemble
// their own blocks of the elements for every Newton pass, said once and
// without rank 0's note, print the lone run's passes and save its vector
// potential to its printed digits.
TEST(RunnexEddy3d, MagnetostaticSaturableBoxOfSolidsIsSharedOnTwoRanks)
{
    RunFolder one, two;
    for (const RunFolder* run : {&one, &two}) {
        write_file(run->path() / "output/Kor.prbmsh",
                   voluna_test::saturable_box_prbmsh_text(22, false));
        write_file(run->path() / "output/Kor.json", voluna_test::saturable_box_json("ms"));
    }
    const auto [alone, shared] =
        expect_alone_and_shared(one.path(), two.path(), {"3d", "output/Kor", "ms"}, 600);
    EXPECT_EQ(count_of(shared.out, "rank 0 assembles the whole matrix"), 0u) << shared.out;
    EXPECT_GE(test_support::lines_starting(alone.out, "after linesearch").size(), 3u) << alone.out;
    EXPECT_EQ(test_support::starting_lines_differ(shared.out, alone.out, "after linesearch"), "");
    expect_saved_alike(one, two, "Kor1.korres", "EDGE_REAL");
}

// The transient saturable box of 22^3 cubes (its conducting iron in the
// tetrahedra below the prisms, switched on after t = 0) alone and on two
// ranks: the ranks assemble their own blocks of the elements for every
// Newton step, said once and without rank 0's note, print the lone run's
// passes and save its last step's potentials to their printed digits.
TEST(RunnexEddy3d, SaturableStepsOfABoxOfSolidsAreSharedOnTwoRanks)
{
    RunFolder one, two;
    for (const RunFolder* run : {&one, &two}) {
        write_file(run->path() / "output/Kor.prbmsh",
                   voluna_test::saturable_box_prbmsh_text(22, false));
        write_file(run->path() / "output/Kor.json", voluna_test::saturable_box_json("qmst"));
    }
    const auto [alone, shared] =
        expect_alone_and_shared(one.path(), two.path(), {"3d", "output/Kor", "qmst"}, 600);
    EXPECT_EQ(count_of(shared.out, "rank 0 assembles the whole matrix"), 0u) << shared.out;
    EXPECT_GE(test_support::lines_starting(alone.out, "iteration ").size(), 4u) << alone.out;
    EXPECT_EQ(test_support::starting_lines_differ(shared.out, alone.out, "iteration "), "");
    const std::string expected_file = read_file(one.path() / "output/Kor1.korres");
    const std::string found_file = read_file(two.path() / "output/Kor1.korres");
    for (const char* kind : {"EDGE_REAL", "NODAL_REAL"}) {
        SCOPED_TRACE(kind);
        const auto expected = korres_section(expected_file, kind, 2);
        const auto found = korres_section(found_file, kind, 2);
        ASSERT_FALSE(expected.empty());
        ASSERT_EQ(found.size(), expected.size());
        EXPECT_LT(relative_spread(expected, found), 1e-8);
    }
}
