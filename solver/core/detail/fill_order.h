// Fill-reducing orders handed to MUMPS's analysis. This machine's MUMPS is
// built without METIS or SCOTCH, so a nested-dissection order is made here
// with METIS and given as PERM_IN (ICNTL(7) = 1).
#pragma once

#include <dmumps_c.h>

#include <vector>

namespace corvex_detail {

// Whether a nested-dissection order pays for its cost: systems of at least
// 10 000 unknowns whose rows hold on average 10 or more entries of the full
// pattern (meshes of tetrahedra hold about 14, of triangles about 7, where
// approximate minimum fill stays cheaper). entries counts the coordinate
// entries handed to MUMPS, each off-diagonal pair once when only one
// triangle is stored.
bool prefers_nested_dissection(int n, long long entries, bool one_triangle);

// METIS nested dissection of the pattern given by 1-based coordinates
// (either triangle or both, duplicates allowed, the diagonal ignored):
// order[i] is the 1-based pivot position of unknown i + 1. Empty when METIS
// reports a failure or a coordinate lies outside 1..n; the caller then
// leaves the choice to MUMPS.
std::vector<MUMPS_INT> nested_dissection_order(int n, const MUMPS_INT* irn, const MUMPS_INT* jcn,
                                               long long entries);

// The same order's two steps: the pattern's symmetric adjacency in
// compressed rows, 0-based (false when a coordinate lies outside 1..n), and
// METIS's nested dissection of such a graph (1-based positions; empty on a
// METIS failure).
bool pattern_graph(int n, const MUMPS_INT* irn, const MUMPS_INT* jcn, long long entries,
                   std::vector<int>& xadj, std::vector<int>& adjncy);
std::vector<MUMPS_INT> graph_order(std::vector<int>& xadj, std::vector<int>& adjncy);

// One step of a nested dissection shared by processes: METIS's
// vertex separator splits the graph (side[i]: 0 or 1, 2 on the separator)
// and each half's graph is given in its own 0-based numbering, in the
// graph's vertex order. False when METIS fails or a half is empty.
bool split_graph(std::vector<int>& xadj, std::vector<int>& adjncy, std::vector<int>& side,
                 std::vector<int> half_xadj[2], std::vector<int> half_adjncy[2]);

// The whole order from the halves' orders (graph_order's): half 0 first,
// then half 1, the separator last. Empty when a half's order has the wrong
// size.
std::vector<MUMPS_INT> joined_order(const std::vector<int>& side,
                                    const std::vector<MUMPS_INT>& first,
                                    const std::vector<MUMPS_INT>& second);

} // namespace corvex_detail
