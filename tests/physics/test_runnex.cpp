// runnex end to end, the host's side: usage and exit codes, signals, refused
// inputs, quiet and verbose output, the post-processing entries and the
// files a failed run leaves (or does not).
#include "runnex_cases.h"
#include "runnex_runs.h"

#include <gtest/gtest.h>

#include "box_mesh.h"
#include "darwin_layers.h"
#include "ring_mesh.h"
#include "shell_mesh.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace runnex_test;

TEST(Runnex, UsageErrorsExitWithOne)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"no arguments", {}},
        {"two arguments", {"2d", "output/Kor"}},
        {"four arguments", {"2d", "output/Kor", "es", "more"}},
        {"unknown option", {"--loud", "2d", "output/Kor", "es"}},
        {"settings without file", {"--free", "2d", "output/Kor", "es", "--settings"}},
        {"settings without --free", {"--settings", "s.json", "2d", "output/Kor", "es"}},
        {"unreadable settings", {"--free", "--settings", "missing.json", "2d", "output/Kor", "es"}},
        {"unknown dimension", {"4d", "output/Kor", "es"}},
        {"probe folder without folder", {"2d", "output/Kor", "es", "--probe-folder"}},
    };
    RunFolder run;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = run_runnex(run.path(), c.args);
        EXPECT_EQ(o.exit_code, 1);
        EXPECT_NE(o.err.find("usage: runnex"), std::string::npos) << o.err;
        EXPECT_EQ(o.out.find(kSolvedLine), std::string::npos);
    }
}

// The 3-D road solves on rank 0 alone: under mpirun it says so once and
// ends every rank with the one-process exit code.
TEST(Runnex, ThreeDimensionsUnderMpirunRunOnRankZero)
{
    RunFolder run;
    write_box_3d(run);
    const Outcome o = run_runnex_ranks(run.path(), 2, {"--quiet", "3d", "output/Kor", "es"}, 300);
    EXPECT_EQ(o.exit_code, 0) << o.out << o.err;
    EXPECT_NE(o.out.find(kSolvedLine), std::string::npos) << o.out;
    const std::string line = "rank 0 reads and solves the 3-D problem";
    const std::size_t first = o.out.find(line);
    EXPECT_NE(first, std::string::npos) << o.out;
    EXPECT_EQ(o.out.find(line, first + 1), std::string::npos) << o.out;
}

// A permittivity that passes the reader (above 0) but vanishes in the
// element matrices (1e-320 times eps0 is 0 in doubles) makes the system
// singular: MUMPS fails, nothing is mapped and the run ends with a status,
// through the wrapper and the free entry alike, without the success marker
// (the backend takes it for a solved run) and without a result file.
TEST(Runnex, ThreeDimensionalFailedSolveExitsWithTwo)
{
    for (const bool free_entry : {false, true}) {
        SCOPED_TRACE(free_entry ? "free entry" : "run wrapper");
        RunFolder run;
        write_box_3d(run, 2, "1e-320");
        std::vector<std::string> args = {"3d", "output/Kor", "es"};
        if (free_entry)
            args.insert(args.begin(), "--free");
        const Outcome o = run_runnex(run.path(), args);
        EXPECT_EQ(o.exit_code, 2) << o.out << o.err;
        EXPECT_NE(o.out.find("Error: "), std::string::npos) << o.out;
        EXPECT_NE(o.err.find("status"), std::string::npos) << o.err;
        EXPECT_EQ(o.out.find(kSolvedLine), std::string::npos) << o.out;
        // The inputs and the system's log.
        for (const auto& entry : fs::directory_iterator(run.path() / "output")) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "Kor.json" || name == "Kor.prbmsh" || name == "Kor.log") << name;
        }
    }
}

// Quiet or not, SIGTERM ends a run cleanly: the library stops at its next
// checkpoint (no solution is saved) and runnex returns 128 + SIGTERM. A
// quiet run prints nothing before its solve ends; it is signalled once its
// log is written, as its reading starts.
TEST(Runnex, SigtermDuringAThreeDimensionalSolveEndsCleanly)
{
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "--quiet" : "printing");
        RunFolder run;
        write_box_3d(run, 28); // a solve of about a second: time to signal
        const Outcome o =
            quiet ? run_runnex_signalled_at_file(run.path(), {"--quiet", "3d", "output/Kor", "es"},
                                                 "output/Kor.log")
                  : run_runnex(run.path(), {"3d", "output/Kor", "es"},
                               "[progress] Variable management ...");
        EXPECT_EQ(o.exit_code, 128 + SIGTERM) << o.out << o.err;
        if (!quiet) {
            EXPECT_NE(o.out.find("[progress] Aborted!"), std::string::npos) << o.out;
        }
        EXPECT_NE(o.err.find("runnex: the run was cancelled (signal 15)"), std::string::npos)
            << o.err;
        EXPECT_EQ(o.out.find(kSolvedLine), std::string::npos) << o.out;
        EXPECT_FALSE(fs::exists(run.path() / "output/Kor0.korres"));
    }
}

TEST(Runnex, ThreeDimensionalReaderErrorsAreLibraryExceptions)
{
    RunFolder run;
    const Outcome no_mesh = run_runnex(run.path(), {"3d", "output/Kor", "es"});
    EXPECT_EQ(no_mesh.exit_code, 3) << no_mesh.err;
    EXPECT_NE(no_mesh.err.find("code 1050017"), std::string::npos) << no_mesh.err;

    write_box_3d(run);
    write_file(run.path() / "output/Kor.json",
               R"({"title": "box", "Unit": "mm", "ProblemType": "es",
        "Domain": {"num": 0}, "Material": {"num": 0}, "es": {}})");
    const Outcome unreadable = run_runnex(run.path(), {"3d", "output/Kor", "es"});
    EXPECT_EQ(unreadable.exit_code, 3) << unreadable.err;
    EXPECT_EQ(unreadable.out.find(kSolvedLine), std::string::npos);

    // A required key missing is the reader's error naming it, not the JSON
    // library's "any other failure".
    write_file(run.path() / "output/Kor.json", R"({"title": "box", "ProblemType": "es",
        "Domain": {"num": 0}, "Material": {"num": 0}, "es": {}})");
    const Outcome no_unit = run_runnex(run.path(), {"3d", "output/Kor", "es"});
    EXPECT_EQ(no_unit.exit_code, 3) << no_unit.err;
    EXPECT_NE(no_unit.out.find("Error: the problem document has no \"Unit\" key"),
              std::string::npos)
        << no_unit.out;
    EXPECT_NE(no_unit.err.find("code 1050046"), std::string::npos) << no_unit.err;
}

// An unknown 3-D code is a usage error naming the code, whether or not its
// document could be read; nothing is solved or saved.
TEST(Runnex, UnknownThreeDimensionalCodeIsAUsageError)
{
    for (const bool readable : {true, false}) {
        SCOPED_TRACE(readable ? "a readable document" : "an unreadable document");
        RunFolder run;
        write_box_3d(run);
        if (!readable)
            write_file(run.path() / "output/Kor.json", R"({"title": "box", "Domain": {"num": 0}})");
        const Outcome o = run_runnex(run.path(), {"3d", "output/Kor", "qmsx"});
        EXPECT_EQ(o.exit_code, 1) << o.out << o.err;
        EXPECT_NE(o.err.find("runnex: unknown problem code \"qmsx\" for 3d"), std::string::npos)
            << o.err;
        EXPECT_NE(o.err.find("usage: runnex"), std::string::npos) << o.err;
        EXPECT_EQ(o.out.find(kSolvedLine), std::string::npos);
        EXPECT_FALSE(fs::exists(run.path() / "output/Kor0.korres"));
    }
}

// Material values that no material has, and tensor properties of another
// length than 1, 3 or 9, are refused by the 3-D reader too, naming the
// material and the property; a conductivity of 0 is an insulator.
TEST(Runnex, ThreeDimensionalMaterialValuesThatCannotBeRightAreRefused)
{
    struct Case {
        const char* eps_r;   // the material's properties after "eps_r":
        const char* refused; // the reader's text, or null when the run solves
    };
    const Case cases[] = {
        {"0", "material \"air\": eps_r = 0 must be above 0"},
        {"-2", "material \"air\": eps_r = -2 must be above 0"},
        {"[1.0, -1.0, 1.0]", "material \"air\": eps_r = -1 must be above 0"},
        {"[1, 0, 0, 0, 1, 0, 0, 0, 0]", "material \"air\": eps_r = 0 must be above 0"},
        {"1, \"mu_r\": 0.0", "material \"air\": mu_r = 0 must be above 0"},
        {"1, \"mu_r\": [1.0, 1.0, -3.0]", "material \"air\": mu_r = -3 must be above 0"},
        {"1, \"sigma\": -0.001", "material \"air\": sigma = -0.001 must be at least 0"},
        {"1, \"k\": 0.0", "material \"air\": k = 0 must be above 0"},
        {"[1, 2]", "material \"air\": the length of eps_r should be 1,3 or 9, not 2"},
        {"1, \"mu_r\": [1000, 1000]",
         "material \"air\": the length of mu_r should be 1,3 or 9, not 2"},
        {"1, \"sigma\": [1, 2, 3, 4]",
         "material \"air\": the length of sigma should be 1,3 or 9, not 4"},
        {"1, \"k\": [20, 20]", "material \"air\": k must be one number (2 entries given)"},
        {"1, \"sigma\": 0.0", nullptr},
        {"[2, 0.5, 0, 0.5, 2, 0, 0, 0, 2]", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.eps_r);
        RunFolder run;
        write_box_3d(run, 2, c.eps_r);
        expect_refused_at_read(run_runnex(run.path(), {"3d", "output/Kor", "es"}), c.refused);
        if (c.refused) {
            EXPECT_FALSE(fs::exists(run.path() / "output/Kor0.korres"));
        }
    }
}

// An unknown code is a usage error naming the code.
TEST(Runnex, UnknownCodeIsAUsageError)
{
    RunFolder run;
    write_capacitor(run);
    const Outcome o = run_runnex(run.path(), {"2d", "output/Kor", "fcc"});
    EXPECT_EQ(o.exit_code, 1);
    EXPECT_NE(o.err.find("runnex: unknown problem code \"fcc\""), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("usage: runnex"), std::string::npos) << o.err;
    EXPECT_EQ(o.out.find(kSolvedLine), std::string::npos);
}

// A code that names another problem than the document's is refused before
// anything is solved: the "es" capacitor run as "ms" or "qms" leaves no
// solution and no VTK file.
TEST(Runnex, CodeThatIsNotTheDocumentsProblemIsRefused)
{
    for (const char* code : {"ms", "qms", "hcs"}) {
        SCOPED_TRACE(code);
        RunFolder run;
        write_capacitor(run);
        const Outcome o = run_runnex(run.path(), {"2d", "output/Kor", code});
        EXPECT_EQ(o.exit_code, 2) << o.out << o.err;
        EXPECT_NE(o.out.find(std::string("Error: the problem code \"") + code +
                             "\" does not match the document's \"ProblemType\" \"es\""),
                  std::string::npos)
            << o.out;
        EXPECT_EQ(o.out.find(kSolvedLine), std::string::npos);
        for (const auto& entry : fs::directory_iterator(run.path() / "output")) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "Kor.json" || name == "Kor.prbmsh") << name;
        }
    }
}

TEST(Runnex, MissingProblemFilesGiveALibraryException)
{
    RunFolder run;
    const Outcome o = run_runnex(run.path(), {"2d", "output/Kor", "es"});
    EXPECT_EQ(o.exit_code, 3);
    EXPECT_NE(o.err.find("library exception type"), std::string::npos) << o.err;
    EXPECT_EQ(o.out.find(kSolvedLine), std::string::npos);
}

// Quiet, a run prints its own result, warning and error lines only; by
// default the host objects' and the libraries' lines come too, and the
// linear solver's statistics and trace lines only with --verbose.
TEST(Runnex, QuietPrintsOnlyTheRunsOwnLinesAndVerboseAddsTheSolversStatistics)
{
    RunFolder run;
    write_capacitor(run);
    // A Neumann condition's reference misses the mesh: a warning, and the
    // run still solves.
    write_file(run.path() / "output/Kor.json", capacitor_with_unmatched_neumann());
    const char* const kStatistics = "DMUMPS";
    const char* const kTrace = "fem_MSolver::Mumpsolver1360";
    const char* const kWarning = "Warning: the Neumann boundary condition \"side\"";

    const Outcome quiet = run_runnex(run.path(), {"--quiet", "2d", "output/Kor", "es"});
    ASSERT_EQ(quiet.exit_code, 0) << quiet.out << quiet.err;
    EXPECT_NE(quiet.out.find(kSolvedLine), std::string::npos) << quiet.out;
    EXPECT_NE(quiet.out.find(" energy = "), std::string::npos) << quiet.out;
    EXPECT_NE(quiet.out.find(kWarning), std::string::npos) << quiet.out;
    // Warnings only where they apply: the capacitor has no current terminal.
    EXPECT_EQ(quiet.out.find("only 2 current source"), std::string::npos) << quiet.out;
    for (const char* noise : {"[progress]", "[log]", "Timestamp ", "reading domain", "rank: 0",
                              kStatistics, kTrace, "*****"})
        EXPECT_EQ(quiet.out.find(noise), std::string::npos) << noise << "\n" << quiet.out;

    const Outcome normal = run_runnex(run.path(), {"2d", "output/Kor", "es"});
    ASSERT_EQ(normal.exit_code, 0) << normal.out << normal.err;
    EXPECT_NE(normal.out.find("[progress]"), std::string::npos);
    EXPECT_NE(normal.out.find("reading domain"), std::string::npos);
    EXPECT_EQ(normal.out.find(kStatistics), std::string::npos) << normal.out;
    EXPECT_EQ(normal.out.find(kTrace), std::string::npos) << normal.out;

    const Outcome verbose = run_runnex(run.path(), {"--verbose", "2d", "output/Kor", "es"});
    ASSERT_EQ(verbose.exit_code, 0) << verbose.out << verbose.err;
    EXPECT_NE(verbose.out.find(kStatistics), std::string::npos);
    EXPECT_NE(verbose.out.find(kTrace), std::string::npos);
    EXPECT_NE(verbose.out.find("[progress]"), std::string::npos);

    // A refused run says why on its error stream, quiet or not.
    write_file(
        run.path() / "output/Kor.json",
        capacitor_json().replace(capacitor_json().find(R"("eps_r": 1.0)"), 12, R"("eps_r": -1.0)"));
    const Outcome refused = run_runnex(run.path(), {"--quiet", "2d", "output/Kor", "es"});
    EXPECT_EQ(refused.exit_code, 3);
    EXPECT_NE(refused.err.find("eps_r = -1 must be above 0"), std::string::npos) << refused.err;

    const Outcome both = run_runnex(run.path(), {"--quiet", "--verbose", "2d", "output/Kor", "es"});
    EXPECT_EQ(both.exit_code, 1);
    EXPECT_NE(both.err.find("usage: runnex"), std::string::npos);
}

// A verbose run prints one line of wall seconds per phase, in the run's
// order, in 2-D and in 3-D; a default or quiet run prints none.
TEST(Runnex, VerboseRunPrintsEachPhaseOnceInOrder)
{
    RunFolder run, box;
    write_uniform_field_square(run, "mm");
    write_box_3d(box);
    const std::vector<std::string> kPhases = {
        "read",          "numbering", "assembly",        "analysis",
        "factorisation", "solve",     "post-processing", "write"};
    // A line may follow text the run left without its line end ("sol id:0").
    const std::regex line(R"(phase ([a-z -]+): [0-9]+\.[0-9]{3} s\n)");
    const auto phases_of = [&](const std::string& out) {
        std::vector<std::string> names;
        for (auto it = std::sregex_iterator(out.begin(), out.end(), line);
             it != std::sregex_iterator(); ++it)
            names.push_back((*it)[1]);
        return names;
    };
    const Outcome verbose = run_runnex(run.path(), {"--verbose", "2d", "output/Kor", "ms"});
    ASSERT_EQ(verbose.exit_code, 0) << verbose.out << verbose.err;
    EXPECT_EQ(phases_of(verbose.out), kPhases) << verbose.out;
    // The write phase ends after the solution file is written.
    EXPECT_TRUE(fs::exists(run.path() / "output/Kor0.korres"));
    const Outcome verbose_3d = run_runnex(box.path(), {"--verbose", "3d", "output/Kor", "es"});
    ASSERT_EQ(verbose_3d.exit_code, 0) << verbose_3d.out << verbose_3d.err;
    EXPECT_EQ(phases_of(verbose_3d.out), kPhases) << verbose_3d.out;
    for (const char* mode : {"--quiet", ""}) {
        std::vector<std::string> args = {"2d", "output/Kor", "ms"};
        if (*mode)
            args.insert(args.begin(), mode);
        const Outcome o = run_runnex(run.path(), args);
        ASSERT_EQ(o.exit_code, 0) << mode << o.out << o.err;
        EXPECT_EQ(o.out.find("phase "), std::string::npos) << mode << "\n" << o.out;
    }
}

TEST(Runnex, FreeEntryTakesTheSettingsFile)
{
    RunFolder run;
    write_capacitor(run);
    write_file(run.path() / "good.json",
               R"({"MatrixSolver": {"formula": 0, "iterlimit": 50, "tol": 1e-9}})");
    write_file(run.path() / "bad.json", R"({"MatrixSolver": {"formula": 2}})");
    const Outcome good =
        run_runnex(run.path(), {"--free", "--settings", "good.json", "2d", "output/Kor", "es"});
    EXPECT_EQ(good.exit_code, 0) << good.out << good.err;
    EXPECT_NE(good.out.find("runFem2d\n"), std::string::npos);
    EXPECT_NE(good.out.find(kSolvedLine), std::string::npos);
    EXPECT_NE(good.out.find("[progress] Aborted! return 0"), std::string::npos);

    const Outcome bad =
        run_runnex(run.path(), {"--free", "--settings", "bad.json", "2d", "output/Kor", "es"});
    EXPECT_EQ(bad.exit_code, 2);
    EXPECT_NE(bad.err.find("status 1040004"), std::string::npos) << bad.err;
    EXPECT_EQ(bad.out.find(kSolvedLine), std::string::npos);
}

// Two entries after the solve, in the same process and in numeric order:
// the energy table (W' times sector number, thickness and the metre per
// model unit) and the field map with its outline. No .korres is needed
// beforehand: the pass folder holds only the request.
TEST(Runnex, PostProcessingEntriesRunAfterTheSolve)
{
    RunFolder run;
    write_capacitor(run);
    write_file(run.path() / "output/postprocessing.json",
               R"({"postprocessing_2": {"type": "Field", "Field": {"name": "Mag_E"}},
                   "postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "energy"}}})");
    const Outcome o = run_runnex(run.path(), {"2d", "output/Kor", "es"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    const std::size_t marker = o.out.find(kSolvedLine);
    const std::size_t first = o.out.find("CFem2dRunWrapper::PostProcessingEntry");
    ASSERT_NE(first, std::string::npos);
    EXPECT_LT(marker, first);

    // W' = eps0 V^2 w / (2 d) per metre; depth 1 mm (thickness 1 in "mm").
    const double expected = 0.5 * kEps0 * 10.0 / 2.0 * 1e-3;
    const std::string table = read_file(run.path() / "output/table_energy_POST1.txt");
    ASSERT_EQ(table.substr(0, 9), "energy\n1\n") << table;
    EXPECT_NEAR(std::strtod(table.c_str() + 9, nullptr), expected,
                1e-6 * expected); // "%e": 7 digits
    EXPECT_TRUE(fs::exists(run.path() / "output/Kor_Mag_E_POST2_0.vtk"));
    EXPECT_TRUE(fs::exists(run.path() / "output/Kor_Mag_E_POST2_0_Outline2D.vtk"));
}

// "DataTable" reads its probe points from the folder given on the command
// line: |E| = V / d = 1 V / 2 mm inside, zeros for the point outside.
TEST(Runnex, ProbeFolderFeedsTheDataTable)
{
    RunFolder run;
    write_capacitor(run);
    fs::create_directories(run.path() / "probes");
    write_file(run.path() / "probes/middle_line_E_field.txt", "5.0 1.0\n50.0 1.0\n");
    write_file(run.path() / "output/postprocessing.json",
               R"({"postprocessing_1": {"type": "DataTable", "DataTable": {"name": "Mag_E"}}})");
    const Outcome o =
        run_runnex(run.path(), {"--probe-folder", "probes", "2d", "output/Kor", "es"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    std::istringstream table(read_file(run.path() / "output/table_Mag_E_POST1.txt"));
    std::string labels, counts;
    std::getline(table, labels);
    std::getline(table, counts);
    EXPECT_EQ(labels, "x  y  Mag_E  ");
    double x = 0, y = 0, e = 0;
    table >> x >> y >> e;
    EXPECT_NEAR(e, 500.0, 500.0 * 1e-6); // linear field, exact on P1; "%e" 7 digits
    table >> x >> y >> e;
    EXPECT_EQ(x, 50.0);
    EXPECT_EQ(e, 0.0);
}

// The free entry keeps nothing and saves no solution file: the entry
// reloads the problem, finds no solution to restore and fails after the
// marker.
TEST(Runnex, FreeEntryHasNoSolutionToPostProcess)
{
    RunFolder run;
    write_capacitor(run);
    write_file(
        run.path() / "output/postprocessing.json",
        R"({"postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "energy"}}})");
    const Outcome o = run_runnex(run.path(), {"--free", "2d", "output/Kor", "es"});
    EXPECT_EQ(o.exit_code, 6) << o.out << o.err;
    EXPECT_NE(o.out.find(kSolvedLine), std::string::npos);
    EXPECT_NE(o.out.find("[log] Reload the problem..."), std::string::npos);
    EXPECT_NE(o.err.find("code 1053004"), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(run.path() / "output/table_energy_POST1.txt"));
}

// A request that fails reaches the exit code after the marker; the other
// entries still run and nothing of the failed one is left behind.
TEST(Runnex, FailedPostProcessingEntryExitsWithSix)
{
    RunFolder run;
    write_capacitor(run);
    write_file(run.path() / "output/postprocessing.json",
               R"({"postprocessing_1": {"GlobalQuantity": {"name": "energy"}},
                   "postprocessing_2": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "Torque"}},
                   "postprocessing_3": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "Mag_B"}},
                   "postprocessing_4": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "energy"}}})");
    const Outcome o = run_runnex(run.path(), {"2d", "output/Kor", "es"});
    EXPECT_EQ(o.exit_code, 6) << o.out << o.err;
    EXPECT_NE(o.out.find(kSolvedLine), std::string::npos);
    EXPECT_NE(o.err.find("entry 1: library exception type 10 code 2"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("\"type\""), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("entry 3 failed with status 1"), std::string::npos) << o.err;
    // The entry and the quantity are named, and nothing says it succeeded.
    const std::size_t failure =
        o.out.find("Error: post-processing entry 3 (GlobalQuantity \"Mag_B\") failed");
    EXPECT_NE(failure, std::string::npos) << o.out;
    const std::size_t entry_start = o.out.rfind("CFem2dRunWrapper::PostProcessingEntry", failure);
    EXPECT_EQ(o.out.substr(entry_start, failure - entry_start).find("The vtk files are generated!"),
              std::string::npos)
        << o.out;
    EXPECT_FALSE(fs::exists(run.path() / "output/table_Mag_B_POST3.txt"));
    EXPECT_TRUE(fs::exists(run.path() / "output/table_Torque_POST2.txt"));
    EXPECT_TRUE(fs::exists(run.path() / "output/table_energy_POST4.txt"));
}

// A request file that is not JSON, or not a JSON object, fails the run
// after its solve (exit 4) naming the file and where the text stops being
// JSON; no request is evaluated and the solve's saved results stay: the run
// leaves what a run without the request leaves, file by file.
TEST(Runnex, BrokenRequestFileKeepsTheSolvesResults)
{
    struct Case {
        const char* request;
        const char* named;
    };
    const Case cases[] = {
        {"{\"postprocessing_1\": {\"type\": \"GlobalQuantity\",\n"
         "  \"GlobalQuantity\": {\"name\": \"energy\"}}",
         "the post-processing request output/postprocessing.json is not valid JSON: parse error "
         "at line 2, column 40: syntax error while parsing object - unexpected end of input; "
         "expected '}'"},
        {R"(["postprocessing_1"])",
         "the post-processing request output/postprocessing.json is not a JSON object"},
    };
    for (const char* dimension : {"2d", "3d"}) {
        const bool plane = std::string(dimension) == "2d";
        const auto write_problem = [&](const RunFolder& run) {
            if (plane)
                write_capacitor(run);
            else
                write_box_3d(run);
        };
        RunFolder reference;
        write_problem(reference);
        const Outcome solved = run_runnex(reference.path(), {dimension, "output/Kor", "es"});
        ASSERT_EQ(solved.exit_code, 0) << solved.out << solved.err;
        const std::vector<std::string> saved = files_but_the_log(reference.path() / "output");
        ASSERT_NE(std::find(saved.begin(), saved.end(), "Kor0.korres"), saved.end());
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(dimension) + ": " + c.request);
            RunFolder run;
            write_problem(run);
            write_file(run.path() / "output/postprocessing.json", c.request);
            const Outcome o = run_runnex(run.path(), {dimension, "output/Kor", "es"});
            EXPECT_EQ(o.exit_code, 4) << o.out << o.err;
            EXPECT_NE(o.out.find(kSolvedLine), std::string::npos) << o.out;
            EXPECT_NE(o.err.find(std::string("runnex: ") + c.named +
                                 "; no request was evaluated, the solve's results stay"),
                      std::string::npos)
                << o.err;
            std::vector<std::string> left = files_but_the_log(run.path() / "output");
            std::erase(left, "postprocessing.json");
            EXPECT_EQ(left, saved);
            for (const std::string& name : saved) {
                if (name != "Kor.json" && name != "Kor.prbmsh") {
                    EXPECT_EQ(read_file(run.path() / "output" / name),
                              read_file(reference.path() / "output" / name))
                        << name;
                }
            }
        }
    }
}

// A field map that cannot be written (a folder in its place, a full disk)
// fails its entry: runnex exits 6 after the marker, names the file, and the
// other entries still run.
TEST(Runnex, FieldFileThatCannotBeWrittenExitsWithSix)
{
    for (const bool full_disk : {false, true}) {
        SCOPED_TRACE(full_disk ? "a link to /dev/full" : "a folder");
        RunFolder run;
        write_capacitor(run);
        write_file(
            run.path() / "output/postprocessing.json",
            R"({"postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "energy"}},
                       "postprocessing_2": {"type": "Field", "Field": {"name": "Mag_E"}}})");
        const fs::path map = run.path() / "output/Kor_Mag_E_POST2_0.vtk";
        if (full_disk)
            fs::create_symlink("/dev/full", map);
        else
            fs::create_directory(map);
        const Outcome o = run_runnex(run.path(), {"2d", "output/Kor", "es"});
        EXPECT_EQ(o.exit_code, 6) << o.out << o.err;
        EXPECT_NE(o.out.find(kSolvedLine), std::string::npos);
        EXPECT_NE(o.out.find("Error: cannot create the VTK file output/Kor_Mag_E_POST2_0.vtk\n"),
                  std::string::npos)
            << o.out;
        EXPECT_NE(o.err.find("entry 2 failed with status 1"), std::string::npos) << o.err;
        EXPECT_TRUE(fs::exists(run.path() / "output/table_energy_POST1.txt"));
        EXPECT_EQ(fs::is_directory(map), !full_disk);
        EXPECT_FALSE(fs::is_symlink(map)) << "the partial file is removed";
    }
}

// Quiet or not, SIGTERM ends a run cleanly: runnex returns (no death by the
// signal) with 128 + SIGTERM after the library saw the cancel query and
// stopped its solve. A quiet run is signalled at the mesh warning its
// reading starts with.
TEST(Runnex, SigtermDuringASolveEndsCleanly)
{
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "--quiet" : "printing");
        RunFolder run;
        write_capacitor(run, 400, 80); // a solve of about a second: time to signal
        const Outcome o = quiet ? run_runnex(run.path(), {"--quiet", "2d", "output/Kor", "es"},
                                             "Warning: there are no existing GModel object.")
                                : run_runnex(run.path(), {"2d", "output/Kor", "es"},
                                             "[log] FEMSOLVER2D parser done");
        EXPECT_EQ(o.exit_code, 128 + SIGTERM) << o.out << o.err;
        if (!quiet) {
            EXPECT_NE(o.out.find("[progress] Aborted!"), std::string::npos);
        }
        EXPECT_NE(o.err.find("runnex: the run was cancelled (signal 15)"), std::string::npos)
            << o.err;
        // The solve stopped before its energy.
        EXPECT_EQ(o.out.find(" energy = "), std::string::npos) << o.out;
    }
}

// A solve that fails is no success: a mesh whose two triangles have no
// area (a node moved onto another) makes MUMPS refuse the system; the run
// exits with 2 and an "Error:" line naming the phase, and writes no
// result file.
TEST(Runnex, FailedSolveExitsWithTwoAndWritesNoResults)
{
    RunFolder run;
    write_file(run.path() / "output/Kor.prbmsh", R"(PRBMSH v1.0
Node  {6}
  0  0  0  0
  1  5  0  0
  2  10  0  0
  3  0  2  0
  4  5  0  0
  5  10  2  0
Element  {4}
  0 TRI3LIN 1  0 1 4  1 0 0
  1 TRI3LIN 1  0 3 4  4 0 3
  2 TRI3LIN 1  1 2 5  1 0 2
  3 TRI3LIN 1  1 4 5  0 0 3
)");
    write_file(run.path() / "output/Kor.json", capacitor_json());
    const Outcome o = run_runnex(run.path(), {"2d", "output/Kor", "es"});
    EXPECT_EQ(o.exit_code, 2) << o.out << o.err;
    EXPECT_NE(o.err.find("Error: the linear solve failed: status "), std::string::npos) << o.err;
    EXPECT_EQ(o.out.find(kSolvedLine), std::string::npos) << o.out;
    for (const auto& entry : fs::directory_iterator(run.path() / "output")) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "Kor.json" || name == "Kor.prbmsh") << name;
    }
}

// Material values that no material has, and tensors of another length
// than 1, 3 or 9 (two entries are no anisotropic form), are refused at read,
// naming the material and the property; a conductivity of 0 is an insulator.
TEST(Runnex, MaterialValuesThatCannotBeRightAreRefused)
{
    struct Case {
        const char* properties; // the material's properties after its id
        const char* refused;    // the reader's text, or null when the run solves
    };
    const Case cases[] = {
        {R"("eps_r": 0.0)", "material \"vacuum\": eps_r = 0 must be above 0"},
        {R"("eps_r": -2.0)", "material \"vacuum\": eps_r = -2 must be above 0"},
        {R"("eps_r": [1.0, -1.0, 1.0])", "material \"vacuum\": eps_r = -1 must be above 0"},
        {R"("eps_r": 1.0, "mu_r": 0.0)", "material \"vacuum\": mu_r = 0 must be above 0"},
        {R"("eps_r": 1.0, "sigma": -0.001)",
         "material \"vacuum\": sigma = -0.001 must be at least 0"},
        {R"("eps_r": 1.0, "k": 0.0)", "material \"vacuum\": k = 0 must be above 0"},
        {R"("eps_r": [1.0, 1.0])",
         "material \"vacuum\": the length of eps_r should be 1,3 or 9, not 2"},
        {R"("eps_r": 1.0, "mu_r": [1000, 1000])",
         "material \"vacuum\": the length of mu_r should be 1,3 or 9, not 2"},
        {R"("eps_r": 1.0, "sigma": 0.0)", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.properties);
        RunFolder run;
        std::string json = capacitor_json();
        const std::string given = R"("eps_r": 1.0)";
        json.replace(json.find(given), given.size(), c.properties);
        write_file(run.path() / "output/Kor.prbmsh", grid_prbmsh(10, 2, 10.0, 2.0));
        write_file(run.path() / "output/Kor.json", json);
        expect_refused_at_read(run_runnex(run.path(), {"2d", "output/Kor", "es"}), c.refused);
    }
}

// A Neumann condition whose reference the mesh lacks is named by a warning
// and the run goes on (the capacitor's free sides carry no flux either);
// a Dirichlet condition's is refused (RunnexInputs).
TEST(Runnex, NeumannReferencesThatTheMeshLacksAreNamed)
{
    RunFolder run;
    write_file(run.path() / "output/Kor.prbmsh", grid_prbmsh(10, 2, 10.0, 2.0));
    write_file(run.path() / "output/Kor.json", capacitor_with_unmatched_neumann());
    const Outcome o = run_runnex(run.path(), {"2d", "output/Kor", "es"});
    EXPECT_EQ(o.exit_code, 0) << o.out << o.err;
    EXPECT_NE(o.out.find("Warning: the Neumann boundary condition \"side\" refers to boundary "
                         "reference 7, which the mesh does not have; it is ignored."),
              std::string::npos)
        << o.out;
}
