// runnex under mpirun: rank 0 reads, solves and post-processes the problem,
// the other ranks join its MUMPS solves, and every rank ends with rank 0's
// exit code (or with its own failure). Each run has a time limit, so a rank
// left waiting fails its case instead of hanging the test.
#include "runnex_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace runnex_test;

namespace {

constexpr int kLimit = 120; // seconds; every run here ends in a few

constexpr const char* kCentralNote =
    "Note: rank 0 assembles the whole matrix alone and sends it to MUMPS";
constexpr const char* kTeamLine =
    "runnex: 2 processes: rank 0 reads, solves and post-processes the problem";

std::string capacitor_with_iterative_solver()
{
    std::string text = capacitor_json();
    const std::string direct = R"({"type": "direct", "direct": {"type": "mumps"}})";
    text.replace(text.find(direct), direct.size(),
                 R"({"type": "iterative", "iterative": {"type": "dpcg"}})");
    return text;
}

} // namespace

// The capacitor with two request entries: the two ranks leave the files of
// a run of one process, and the entries run once, on rank 0, after the solve.
TEST(RunnexRanks, TwoRanksLeaveTheOneProcessFilesAndPostProcessOnce)
{
    const std::string request =
        R"({"postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "energy"}},
            "postprocessing_2": {"type": "Field", "Field": {"name": "Mag_E"}}})";
    RunFolder one, two;
    for (const RunFolder* run : {&one, &two}) {
        write_capacitor(*run);
        write_file(run->path() / "output/postprocessing.json", request);
    }
    const Outcome alone = run_runnex(one.path(), {"2d", "output/Kor", "es"});
    ASSERT_EQ(alone.exit_code, 0) << alone.out << alone.err;
    const Outcome o = run_runnex_ranks(two.path(), 2, {"2d", "output/Kor", "es"}, kLimit);
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    EXPECT_EQ(count_of(o.out, kTeamLine), 1u) << o.out;
    // Below the shared size rank 0 also factorises alone: nothing is sent.
    EXPECT_EQ(count_of(o.out, kCentralNote), 0u) << o.out;
    const std::string entry = "\nCFem2dRunWrapper::PostProcessingEntry\n";
    EXPECT_EQ(count_of(alone.out, entry), 2u) << alone.out;
    EXPECT_EQ(count_of(o.out, entry), 2u) << o.out;
    EXPECT_LT(o.out.find(kSolvedLine), o.out.find("CFem2dRunWrapper::PostProcessingEntry"));
    for (const char* file : {"Kor0.korres", "table_energy_POST1.txt", "Kor_Mag_E_POST2_0.vtk"}) {
        SCOPED_TRACE(file);
        const std::string expected = read_file(one.path() / "output" / file);
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(read_file(two.path() / "output" / file), expected);
    }
}

// A failure on rank 0 ends every rank with rank 0's exit code, whether it
// comes before the solve, as a status, or from inside the formulation.
TEST(RunnexRanks, ARankZeroFailureEndsEveryRankWithItsCode)
{
    struct Case {
        const char* name;
        bool problem_files;
        const char* code;
        int exit_code;
        const char* other_rank_says; // on the standard error of rank 1
    };
    const Case cases[] = {
        {"missing problem files", false, "es", 3,
         "rank 0 ended the run (status 3) before its solve"},
        {"a code without a problem", true, "fcc", 1, "the solver returned status 1040001"},
        {"a code that is not the document's problem", true, "qmst", 2,
         "rank 0 ended the run (status 2) before its solve"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunFolder run;
        if (c.problem_files)
            write_capacitor(run);
        const Outcome o =
            run_runnex_ranks(run.path(), 2, {"--quiet", "2d", "output/Kor", c.code}, kLimit);
        EXPECT_EQ(o.exit_code, c.exit_code) << o.out << o.err;
        EXPECT_NE(o.err.find(c.other_rank_says), std::string::npos) << o.err;
        EXPECT_EQ(o.out.find(kSolvedLine), std::string::npos) << o.out;
    }
}

// Rank 1 alone fails (its problem path is too long) while rank 0 solves:
// the run still ends, and with a failure.
TEST(RunnexRanks, AnotherRankThatFailsFailsTheRun)
{
    RunFolder run;
    write_capacitor(run);
    const std::string too_long = std::string(400, 'p') + "/Kor";
    const Outcome o = run_mpirun(run.path(),
                                 {"-n", "1", RUNNEX_PATH, "--quiet", "2d", "output/Kor", "es", ":",
                                  "-n", "1", RUNNEX_PATH, "--quiet", "2d", too_long, "es"},
                                 kLimit);
    EXPECT_NE(o.exit_code, 0) << o.out << o.err;
    EXPECT_NE(o.exit_code, kTimedOut);
    EXPECT_NE(o.err.find("problem path longer than"), std::string::npos) << o.err;
    EXPECT_FALSE(read_file(run.path() / "output/Kor0.korres").empty());
}

// The free entry runs on rank 0 as in a run of one process.
TEST(RunnexRanks, FreeEntryRunsOnRankZero)
{
    RunFolder one, two;
    write_capacitor(one);
    write_capacitor(two);
    const Outcome alone = run_runnex(one.path(), {"--quiet", "--free", "2d", "output/Kor", "es"});
    ASSERT_EQ(alone.exit_code, 0) << alone.out << alone.err;
    const Outcome o =
        run_runnex_ranks(two.path(), 2, {"--quiet", "--free", "2d", "output/Kor", "es"}, kLimit);
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    const std::string energy = " energy in vacuum = ";
    const std::size_t expected = alone.out.find(energy);
    ASSERT_NE(expected, std::string::npos) << alone.out;
    EXPECT_EQ(count_of(o.out, energy), 1u) << o.out;
    EXPECT_NE(o.out.find(alone.out.substr(expected, alone.out.find('\n', expected) - expected)),
              std::string::npos)
        << o.out;
}

// An iterative solve has no part for the other ranks: it says so, and the
// run gives the one-process answer.
TEST(RunnexRanks, SolvesOnRankZeroAloneSaySo)
{
    RunFolder one, two;
    for (const RunFolder* run : {&one, &two}) {
        write_file(run->path() / "output/Kor.prbmsh", grid_prbmsh(10, 2, 10.0, 2.0));
        write_file(run->path() / "output/Kor.json", capacitor_with_iterative_solver());
    }
    const Outcome alone = run_runnex(one.path(), {"--quiet", "2d", "output/Kor", "es"});
    ASSERT_EQ(alone.exit_code, 0) << alone.out << alone.err;
    const Outcome o =
        run_runnex_ranks(two.path(), 2, {"--quiet", "2d", "output/Kor", "es"}, kLimit);
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    EXPECT_EQ(count_of(o.out, "Note: the iterative solvers run on rank 0 alone"), 1u) << o.out;
    EXPECT_EQ(read_file(two.path() / "output/Kor0.korres"),
              read_file(one.path() / "output/Kor0.korres"));
}

// A system large enough for the ranks to share: the capacitor's potential,
// plain or with a charge density, is assembled by every rank for its own
// triangles and says so once; so are a steady current's potential between
// two Current terminals and its h-oriented field, which nothing holds (the
// dual formulation), each saying so; the vector potential of an
// anisotropic region stays on rank 0, which says once that the matrix is
// its alone. Each gives the one-process energy.
TEST(RunnexRanks, SharedSolvesOfRankZerosMatrixSaySo)
{
    std::string charged = capacitor_json();
    const std::string conditions = R"("Boundary Condition")";
    charged.replace(charged.find(conditions), 0,
                    R"("Source": {"num": 1, "items": [{"ChargeDensity": {"name": "q", "value": 1e-6,
      "v_type": "scalar const", "geo_type": "d", "geo_id": 1}}]},
    )");
    const std::string anisotropic = R"({"title": "sheet", "version": "v1.1", "Unit": "mm",
  "Domain": {"num": 1, "items": [{"id": 1, "name": "sheet", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "sheet", "id": 1, "mu_r": [1.0, 2.0, 1.0]}]},
  "ProblemType": "ms",
  "ms": {"Problem Description": {"Solver": {"type": "direct", "direct": {"type": "mumps"}}},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "bottom", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 3, "name": "top", "v_type": "scalar const", "value": 1e-3}}]}}})";
    const std::string current = R"({"title": "sheet", "version": "v1.1", "Unit": "mm",
  "Domain": {"num": 1, "items": [{"id": 1, "name": "copper", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "copper", "id": 1, "sigma": 5.8e7}]},
  "ProblemType": "sc",
  "sc": {"Problem Description": {"Formulation": {"type": "dual"}, "Solver": {"type": "direct", "direct": {"type": "mumps"}}},
    "Boundary Condition": {"num": 0, "items": []},
    "Source": {"num": 2, "items": [
      {"Current": {"name": "in", "value": 2.0, "v_type": "scalar const", "geo_type": "p", "geo_id": 4}},
      {"Current": {"name": "out", "value": 2.0, "v_type": "scalar const", "geo_type": "p", "geo_id": 2}}]}}})";
    const struct {
        const char* name;
        std::string json;
        const char* problem;
        const char* energy;
        std::size_t central_notes, spread_notes;
    } cases[] = {{"plain", capacitor_json(), "es", " energy in vacuum = ", 0u, 1u},
                 {"charged", charged, "es", " energy in vacuum = ", 0u, 1u},
                 {"a current between two terminals", current, "sc", " energy in copper = ", 0u, 2u},
                 {"anisotropic", anisotropic, "ms", " energy in sheet ", 1u, 0u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunFolder one, two;
        for (const RunFolder* run : {&one, &two}) {
            write_capacitor(*run, 220, 200); // 44 421 nodes, above the shared size
            write_file(run->path() / "output/Kor.json", c.json);
        }
        const std::vector<std::string> args{"--quiet", "2d", "output/Kor", c.problem};
        const Outcome alone = run_runnex(one.path(), args);
        ASSERT_EQ(alone.exit_code, 0) << alone.out << alone.err;
        EXPECT_EQ(count_of(alone.out, kCentralNote), 0u) << alone.out;
        const Outcome o = run_runnex_ranks(two.path(), 2, args, kLimit);
        ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
        EXPECT_EQ(count_of(o.out, kCentralNote), c.central_notes) << o.out;
        EXPECT_EQ(count_of(o.out, "assemble their own blocks"), c.spread_notes) << o.out;
        const std::size_t expected = alone.out.find(c.energy);
        ASSERT_NE(expected, std::string::npos) << alone.out;
        EXPECT_NE(o.out.find(alone.out.substr(expected, alone.out.find('\n', expected) - expected)),
                  std::string::npos)
            << o.out;
    }
}

// The capacitor's plates as two ports, the top plate's height a sensitive
// parameter, at the shared size: the stiffness of the extraction's port
// solves, whose factors the direct derivatives reuse, is assembled by every
// rank for its own triangles, which says so once and never that rank 0's
// matrix is sent. The capacitance
// matrix (eps w / d, exact in P1) and the adjoint derivatives of the
// lumped files are one process's to the files' six digits.
TEST(RunnexRanks, CapacitanceExtractionWithASensitivityIsAssembledByEveryRank)
{
    std::string ports = capacitor_json();
    const std::string conditions = R"("Boundary Condition")";
    ports.replace(ports.find(conditions), 0, R"("PortList": {"num": 2, "items": [
      {"C_Port": {"name": "ground", "domain_id_0": 1, "domain_id_1": 1, "num_panel_0_id": 1,
                  "panel_id_0": [1], "panel_id_1": 3}},
      {"C_Port": {"name": "plate", "domain_id_0": 1, "domain_id_1": 1, "num_panel_0_id": 1,
                  "panel_id_0": [3], "panel_id_1": 1}}]},
    "Sensitive Parameter": {"num": 1, "items": [{"Panel_oriented": {"name": "gap", "num_panel_id": 1,
      "panel_id": [3], "Out_normal or not": 0, "Direction": [0, 1]}}]},
    )");
    RunFolder one, two;
    for (const RunFolder* run : {&one, &two}) {
        write_capacitor(*run, 220, 200); // 44 421 nodes, above the shared size
        write_file(run->path() / "output/Kor.json", ports);
    }
    const auto [alone, shared] = expect_alone_and_shared(
        one.path(), two.path(), {"--quiet", "2d", "output/Kor", "es"}, kLimit);
    EXPECT_EQ(count_of(alone.out, kCentralNote), 0u) << alone.out;
    EXPECT_EQ(count_of(shared.out, kCentralNote), 0u) << shared.out;
    const double c = 8.8541878128e-12 * 10.0 / 2.0 * 1e15; // fF per metre of depth
    const double expected[] = {c, -c, -c, c};
    for (const bool sensitivity : {false, true}) {
        const std::string file = std::string("Kor_primal_solution_lumped_capacitance") +
                                 (sensitivity ? "_sensitivity_1st_0" : "");
        SCOPED_TRACE(file);
        const std::vector<double> a = lumped_entries(read_file(one.path() / "output" / file));
        const std::vector<double> b = lumped_entries(read_file(two.path() / "output" / file));
        ASSERT_EQ(a.size(), 4u);
        ASSERT_EQ(b.size(), a.size());
        double largest = 0.0;
        for (double v : a)
            largest = std::max(largest, std::fabs(v));
        EXPECT_GT(largest, 0.0);
        for (std::size_t k = 0; k < a.size(); ++k) {
            EXPECT_NEAR(b[k], a[k], 1e-5 * largest) << k; // one unit in the sixth digit
            if (!sensitivity) {
                EXPECT_NEAR(a[k], expected[k], 1e-5 * c) << k;
            }
        }
    }
}
