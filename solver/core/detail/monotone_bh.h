// A B-H law whose clamped spline of H/B over B makes H(B) = B nu(B) fall
// inside its table has a negative differential reluctivity there, and
// Newton loses its slope. Such segments get points of the Fritsch-Carlson
// monotone cubic of H over B inserted, and the spline is built again
// through the refined table; a spline that rises keeps its table as given.
#pragma once

#include <vector>

class Fem_Spline;

namespace corvex_detail {

// The table segments [B_g, B_g+1] of a reluctivity spline (kind 1, x = B,
// y = H / B) on which the sampled H(B) falls.
std::vector<int> falling_segments(const Fem_Spline& s);

// Rebuilds the reluctivity spline s of the table (h, b) of n points so that
// H(B) rises on every segment, when it does not and the table's H rises;
// returns the segments that fell (empty: s is untouched). The table's
// points stay knots of the spline.
std::vector<int> make_monotone_bh_spline(Fem_Spline& s, int n, const double* h, const double* b);

} // namespace corvex_detail
