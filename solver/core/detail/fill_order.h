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

} // namespace corvex_detail
