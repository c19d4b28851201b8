// The phase lines of a run: the seconds of each phase by the host's clock,
// and the one-shot MUMPS solve taken as its three steps while they print.
#include "direct_solver_fixtures.h"
#include "fem_MSolver.h"
#include "fem_SolverOutput.h"
#include "phase_line_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace direct_test;

namespace {

// A clock that steps through given readings, then stays at the last.
std::vector<double> readings;
std::size_t next_reading = 0;

double scripted_clock()
{
    const double t = readings[next_reading < readings.size() ? next_reading : readings.size() - 1];
    ++next_reading;
    return t;
}

void script_clock(std::vector<double> times)
{
    readings = std::move(times);
    next_reading = 0;
}

// Stops the phase lines whatever a test left.
struct PhasesOff {
    ~PhasesOff() { fem_stop_phases(); }
};

} // namespace

TEST(PhaseLines, EachLineHoldsTheSecondsSinceThePreviousPhase)
{
    const PhasesOff off;
    testing::internal::CaptureStdout();
    fem_phase_done("before"); // not started: nothing
    script_clock({5.0, 5.25, 7.0, 7.5});
    fem_start_phases(scripted_clock);
    EXPECT_TRUE(fem_phases_on());
    fem_phase_done("read");
    fem_phase_done("solve");
    fem_stop_phases();
    fem_phase_done("after");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "phase read: 0.250 s\nphase solve: 1.750 s\n");
    EXPECT_FALSE(fem_phases_on());
}

// The steps taken one by one give the bits of the one call; a factorisation
// that fails ends them before the solve, with the solve's failure status.
TEST(PhaseLines, PhasedMumpsSolveGivesTheOneCallsSolutionAndNamesItsSteps)
{
    struct Case {
        const char* name;
        Dense (*matrix)();
        Storage storage;
        int status;
        std::vector<std::string> phases;
    };
    const std::vector<std::string> all = {"analysis", "factorisation", "solve"};
    const Case cases[] = {
        {"symmetric", symmetric_3x3, Storage::Symmetric, 0, all},
        {"coordinate", unsymmetric_3x3, Storage::Coordinate, 0, all},
        {"singular",
         [] {
             return real_dense({{1, 2, 0}, {0, 0, 0}, {0, 1, 3}});
         },
         Storage::Coordinate,
         1,
         {"analysis", "factorisation"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PhasesOff off;
        std::vector<double> solved[2];
        std::string out[2];
        for (const bool phased : {false, true}) {
            TestMatrix t;
            store(c.matrix(), c.storage, false, real_vector({1, -2, 3}), t);
            fem_MSolver solver;
            std::vector<double> x(3, 0.0);
            script_clock({0.0, 1.0, 2.0, 3.0, 4.0});
            if (phased)
                fem_start_phases(scripted_clock);
            testing::internal::CaptureStdout();
            EXPECT_EQ(solver.Mumpsolver(&t.m, x.data(), 0, nullptr), c.status);
            out[phased] = testing::internal::GetCapturedStdout();
            fem_stop_phases();
            solved[phased] = x;
        }
        EXPECT_TRUE(phase_names(out[0]).empty()) << out[0];
        EXPECT_EQ(phase_names(out[1]), c.phases) << out[1];
        if (c.status == 0) {
            EXPECT_EQ(solved[1], solved[0]);
        }
    }
}
