// Nested-dissection orders for MUMPS made with METIS.
#include "detail/fill_order.h"

#include <metis.h>

#include <algorithm>

namespace corvex_detail {

namespace {

constexpr int kNestedDissectionMinUnknowns = 10000;
constexpr double kNestedDissectionMinRowEntries = 10.0;

} // namespace

bool prefers_nested_dissection(int n, long long entries, bool one_triangle)
{
    if (n < kNestedDissectionMinUnknowns)
        return false;
    // Full-pattern entries: off-diagonal entries of one triangle count twice.
    const double full = one_triangle ? 2.0 * static_cast<double>(entries) - n
                                     : static_cast<double>(entries);
    return full / n >= kNestedDissectionMinRowEntries;
}

std::vector<MUMPS_INT> nested_dissection_order(int n, const MUMPS_INT* irn, const MUMPS_INT* jcn,
                                               long long entries)
{
    if (n <= 0)
        return {};
    for (long long k = 0; k < entries; ++k)
        if (irn[k] < 1 || irn[k] > n || jcn[k] < 1 || jcn[k] > n)
            return {};

    // Symmetric adjacency without the diagonal, both directions of every
    // entry, then sorted and made unique per row (METIS wants a simple graph).
    std::vector<idx_t> start(static_cast<size_t>(n) + 1, 0);
    for (long long k = 0; k < entries; ++k)
        if (irn[k] != jcn[k]) {
            ++start[irn[k]];
            ++start[jcn[k]];
        }
    for (int i = 0; i < n; ++i)
        start[i + 1] += start[i];
    std::vector<idx_t> neighbours(static_cast<size_t>(start[n]));
    std::vector<idx_t> fill(start.begin(), start.end() - 1);
    for (long long k = 0; k < entries; ++k)
        if (irn[k] != jcn[k]) {
            const int i = irn[k] - 1, j = jcn[k] - 1;
            neighbours[fill[i]++] = j;
            neighbours[fill[j]++] = i;
        }
    std::vector<idx_t> xadj(static_cast<size_t>(n) + 1, 0);
    idx_t kept = 0;
    for (int i = 0; i < n; ++i) {
        auto first = neighbours.begin() + start[i];
        auto last = neighbours.begin() + start[i + 1];
        std::sort(first, last);
        last = std::unique(first, last);
        for (auto it = first; it != last; ++it) // kept never passes the row's start
            neighbours[kept++] = *it;
        xadj[i + 1] = kept;
    }
    neighbours.resize(static_cast<size_t>(kept));
    std::vector<idx_t>().swap(fill);
    std::vector<idx_t>().swap(start);

    idx_t options[METIS_NOPTIONS];
    METIS_SetDefaultOptions(options);
    options[METIS_OPTION_NUMBERING] = 0;
    idx_t nvtxs = n;
    std::vector<idx_t> perm(static_cast<size_t>(n)), iperm(static_cast<size_t>(n));
    if (neighbours.empty())
        neighbours.push_back(0); // METIS reads the array even when no vertex has a neighbour
    if (METIS_NodeND(&nvtxs, xadj.data(), neighbours.data(), nullptr, options, perm.data(),
                     iperm.data()) != METIS_OK)
        return {};
    // METIS: perm[new] = old, iperm[old] = new; MUMPS wants the position of
    // each unknown.
    std::vector<MUMPS_INT> order(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        order[i] = static_cast<MUMPS_INT>(iperm[i]) + 1;
    return order;
}

} // namespace corvex_detail
