// A nested-dissection pivot order for MUMPS computed with METIS (the MUMPS
// build of this machine has no METIS of its own: its default would be
// PORD, several times slower to analyse, and AMF fills more). Handed to
// MUMPS as a given order (ICNTL(7) = 1, PERM_IN).
#pragma once

#include <dmumps_c.h>

#include <vector>

namespace corvex_detail {

// Orders below this size keep MUMPS's own choice: analysis is cheap there
// and small systems keep the pivot order they always had.
constexpr int kNestedDissectionMinOrder = 5000;

// perm_in[i] = 1-based position of unknown i + 1 in the pivot order, from
// the graph of the n unknowns whose edges are the off-diagonal entries
// (irn[k], jcn[k]) (1-based, either triangle or both). False, with
// perm_in empty, when METIS fails or the graph has no edge.
bool nested_dissection_order(int n, const std::vector<MUMPS_INT>& irn, const std::vector<MUMPS_INT>& jcn,
                             std::vector<MUMPS_INT>& perm_in);

}  // namespace corvex_detail
