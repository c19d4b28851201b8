// The rank tests' two roads in one run: rank 0 solves a case spread over
// the ranks (the distribution threshold at minimum unknowns) and with rank
// 0 assembling alone, inside one phase that the other ranks serve. Header
// only: its users link Corvex.
#pragma once

#include "fem_DistributedSystem.h"
#include "fem_MpiTeam.h"
#include "relative_difference.h"
#include "yExceptionBase.h"
#include "yExceptionLib.h"

#include <exception>
#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace test_support {

// On a rank other than 0: serves rank 0's phase, expects it to end well
// (the run not ended) and answers true. On rank 0 answers false.
inline bool served_rank_zero()
{
    if (fem_MpiTeam::world_rank() == 0)
        return false;
    const fem_MpiTeam::Outcome outcome = fem_MpiTeam::serve(false);
    EXPECT_FALSE(outcome.run_ended);
    EXPECT_EQ(outcome.status, 0);
    return true;
}

// The failure rank 0 raises when a rank's assembly threw: the distributed
// system's code, "rank <holder> failed in its assembly" (any rank when
// holder is -1) and the kernel's message.
inline void expect_rank_failure(const yExceptionLib& e, int holder, const std::string& message)
{
    EXPECT_EQ(e.code, 1052013);
    const std::string rank = holder >= 0 ? "rank " + std::to_string(holder) + " " : "";
    EXPECT_NE(e.message.find(rank + "failed in its assembly"), std::string::npos) << e.message;
    EXPECT_NE(e.message.find(message), std::string::npos) << e.message;
}

// Rank 0, inside a phase the other ranks serve: solve() spread (the
// threshold at minimum unknowns), then solve() with rank 0 assembling
// alone, as a pair.
template <class Solve> auto spread_then_alone(int minimum, Solve solve)
{
    // The shared threshold and the spread road back on every way out.
    struct Restore {
        ~Restore()
        {
            fem_DistributedSystem::set_minimum_unknowns(fem_MpiTeam::kSharedMinimum);
            fem_DistributedSystem::set_enabled(true);
        }
    } restore;
    fem_DistributedSystem::set_minimum_unknowns(minimum);
    auto spread = solve();
    fem_DistributedSystem::set_minimum_unknowns(fem_MpiTeam::kSharedMinimum);
    fem_DistributedSystem::set_enabled(false);
    auto alone = solve();
    fem_DistributedSystem::set_enabled(true);
    return std::make_pair(std::move(spread), std::move(alone));
}

// The note of a spread over this run's ranks of count elements (their
// noun as the note names them).
inline std::string spread_note(int count, const char* elements = "tetrahedra")
{
    return "Note: the " + std::to_string(fem_MpiTeam::world_size()) +
           " ranks assemble their own blocks of the " + std::to_string(count) + " " + elements +
           ".";
}

// The spread roads' note: in spread's output when the road spreads over
// several ranks, never in the output of rank 0 assembling alone.
inline void expect_spread_note(const std::string& spread, const std::string& alone,
                               bool spreads = true)
{
    constexpr const char* kNote = "assemble their own blocks";
    EXPECT_EQ(spread.find(kNote) != std::string::npos, spreads && fem_MpiTeam::world_size() > 1)
        << spread;
    EXPECT_EQ(alone.find(kNote), std::string::npos) << alone;
}

// Both runs (results with a status and their output) ended with status 0,
// the spread one assembled by the ranks and saying so, never that rank 0
// assembles the whole matrix, the lone one not.
template <class Run> void expect_both_ran(const Run& spread, const Run& alone)
{
    EXPECT_EQ(spread.status, 0) << spread.out;
    EXPECT_EQ(alone.status, 0) << alone.out;
    expect_spread_note(spread.out, alone.out);
    if (fem_MpiTeam::world_size() > 1) {
        EXPECT_EQ(spread.out.find("rank 0 assembles the whole matrix"), std::string::npos)
            << spread.out;
    }
}

// Rank 0: spread = solve() and alone = solve(), true. The other ranks serve
// the phase and answer false. A solve that throws fails the test and answers
// false too, the phase ended: a loop over cases goes on on every rank.
template <class Solve, class Result>
bool both_roads(int minimum, Solve solve, Result& spread, Result& alone)
{
    if (served_rank_zero())
        return false;
    const fem_MpiTeam::Phase phase;
    try {
        auto runs = spread_then_alone(minimum, solve);
        spread = std::move(runs.first);
        alone = std::move(runs.second);
        return true;
    } catch (const yExceptionBase& e) {
        ADD_FAILURE() << "a road threw: " << e.message;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "a road threw: " << e.what();
    }
    return false;
}

// The usual check of a solve whose result holds its field (values) and
// its captured output (out): both roads, the spread note when spreads, and
// the same field to tolerance. The other ranks serve.
template <class Solve> void expect_roads_agree(Solve solve, bool spreads, double tolerance = 1e-10)
{
    decltype(solve()) spread, alone;
    if (!both_roads(1, solve, spread, alone))
        return;
    expect_spread_note(spread.out, alone.out, spreads);
    EXPECT_EQ(spread.values.size(), alone.values.size());
    EXPECT_LT(relative_difference(spread.values, alone.values), tolerance);
}

} // namespace test_support
