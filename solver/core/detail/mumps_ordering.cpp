/*
 * Turns one-based coordinate entries into a symmetric compressed-row graph, has METIS order it by
 * nested dissection and hands back the inverse permutation, one-based, as a pivot order. The graph
 * is built in two passes over the same entries, one counting and one placing, and then packed in
 * place once repeated neighbours are gone. The output vector is cleared first and filled only
 * after METIS succeeds, so a false return leaves it empty.
 */
#include "detail/mumps_ordering.h"

#include <metis.h>

#include <algorithm>
#include <cstddef>

namespace corvex_detail {

bool nested_dissection_order(int n, const std::vector<MUMPS_INT>& irn, const std::vector<MUMPS_INT>& jcn,
                             std::vector<MUMPS_INT>& perm_in)
{
    perm_in.clear();
    if (n < 2 || irn.size() != jcn.size())
        return false;
    // Symmetric adjacency in compressed rows: count, place, then sort and
    // drop repeated neighbours (coordinate storage lists both triangles).
    std::vector<idx_t> start(static_cast<std::size_t>(n) + 1, 0);
    const std::size_t nz = irn.size();
    // Diagonal and out-of-range entries are dropped. Both passes must apply this same test, or the
    // counts would not match the places filled.
    auto valid = [n](MUMPS_INT i, MUMPS_INT j) { return i != j && i >= 1 && j >= 1 && i <= n && j <= n; };
    for (std::size_t k = 0; k < nz; ++k)
        if (valid(irn[k], jcn[k])) {
            // A one-based index lands one slot past its zero-based vertex, so the running sum
            // below turns counts directly into row starts.
            ++start[irn[k]];
            ++start[jcn[k]];
        }
    for (int i = 0; i < n; ++i)
        start[i + 1] += start[i];
    if (start[n] == 0)
        return false;
    std::vector<idx_t> adjacency(static_cast<std::size_t>(start[n]));
    std::vector<idx_t> fill(start.begin(), start.end() - 1);
    for (std::size_t k = 0; k < nz; ++k)
        if (valid(irn[k], jcn[k])) {
            const idx_t i = irn[k] - 1, j = jcn[k] - 1;
            adjacency[static_cast<std::size_t>(fill[i]++)] = j;
            adjacency[static_cast<std::size_t>(fill[j]++)] = i;
        }
    // Packing moves rows leftwards. row_begin keeps the old start of the next row, since start[i +
    // 1] is overwritten with the packed end. Old starts 0, 2, 4 with rows {1, 1} and {0, 0} become
    // 0, 1, 2.
    idx_t kept = 0;
    idx_t row_begin = 0;
    for (int i = 0; i < n; ++i) {
        const auto first = adjacency.begin() + row_begin;
        const auto last = adjacency.begin() + start[i + 1];
        std::sort(first, last);
        const auto end = std::unique(first, last);
        row_begin = start[i + 1];
        start[i + 1] = kept + static_cast<idx_t>(end - first);
        std::copy(first, end, adjacency.begin() + kept);
        kept = start[i + 1];
    }
    start[0] = 0;
    adjacency.resize(static_cast<std::size_t>(kept));

    idx_t vertices = n;
    idx_t options[METIS_NOPTIONS];
    METIS_SetDefaultOptions(options);
    options[METIS_OPTION_NUMBERING] = 0;
    std::vector<idx_t> perm(static_cast<std::size_t>(n)), iperm(static_cast<std::size_t>(n));
    if (METIS_NodeND(&vertices, start.data(), adjacency.data(), nullptr, options, perm.data(), iperm.data()) !=
        METIS_OK)
        return false;
    // iperm[i]: position of vertex i in the new order.
    perm_in.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        perm_in[static_cast<std::size_t>(i)] = static_cast<MUMPS_INT>(iperm[static_cast<std::size_t>(i)]) + 1;
    return true;
}

}  // namespace corvex_detail
