// What the rank tests of the distributed 2-D roads share: the spread
// road's note and its agreement with rank 0's answer, the levels of a
// transient run and their comparison, and the coax's copper wires.
#pragma once

#include "fem_MpiTeam.h"
#include "relative_difference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace rank_roads {

inline constexpr const char* kSpreadNote = "assemble their own blocks";
// The two roads differ only in the order of floating-point sums and in
// MUMPS's pivot sequence; 1e-10 relative is far above that rounding and
// far below any assembly fault (a missing triangle or factor changes A at
// 1e-3 and more).
inline constexpr double kAgreement = 1e-10;

struct Levels {
    int status = -1;
    std::vector<std::vector<double>> nodal; // A by point id, one per time level
    std::vector<std::vector<double>>
        conductors; // the driven conductors' w, one per level (when any)
    std::string out;
};

using test_support::relative_difference;

// The two roads' levels of a transient run (steps after level 0): both
// solved, only the spread one announced (on several ranks, unless the road
// stays on rank 0: spreads false), and every level agrees, conductors
// included. False after a failure that leaves nothing to compare.
inline bool same_levels(const Levels& spread, const Levels& alone, int steps, bool spreads = true)
{
    if (spread.status != 0 || alone.status != 0) {
        ADD_FAILURE() << "status " << spread.status << " and " << alone.status << "\n"
                      << spread.out << alone.out;
        return false;
    }
    EXPECT_EQ(spread.out.find(kSpreadNote) != std::string::npos,
              spreads && fem_MpiTeam::world_size() > 1)
        << spread.out;
    EXPECT_EQ(alone.out.find(kSpreadNote), std::string::npos) << alone.out;
    if (alone.nodal.size() != static_cast<std::size_t>(steps + 1) ||
        spread.nodal.size() != alone.nodal.size()) {
        ADD_FAILURE() << alone.nodal.size() << " and " << spread.nodal.size() << " levels of "
                      << steps + 1;
        return false;
    }
    for (std::size_t k = 0; k < alone.nodal.size(); ++k) {
        SCOPED_TRACE("level " + std::to_string(k));
        EXPECT_EQ(spread.nodal[k].size(), alone.nodal[k].size());
        EXPECT_LT(relative_difference(spread.nodal[k], alone.nodal[k]), kAgreement);
    }
    EXPECT_EQ(spread.conductors.size(), alone.conductors.size());
    for (std::size_t k = 0; k < std::min(spread.conductors.size(), alone.conductors.size()); ++k) {
        SCOPED_TRACE("conductors of level " + std::to_string(k));
        EXPECT_EQ(spread.conductors[k].size(), alone.conductors[k].size());
        EXPECT_LT(relative_difference(spread.conductors[k], alone.conductors[k]), kAgreement);
    }
    return true;
}

inline constexpr double kCopperSigma = 5.8e7;        // S/m
inline constexpr double kWireRadius = 0.01;          // m
inline constexpr int kWireRings = 8, kRimRings = 16; // rings of the coax mesh, 1.25 mm apart

} // namespace rank_roads
