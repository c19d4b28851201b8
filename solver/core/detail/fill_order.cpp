// Nested-dissection orders for MUMPS made with METIS.
#include "detail/fill_order.h"

#include <metis.h>

#include <algorithm>

namespace corvex_detail {

namespace {

// Builds a pivot order that keeps fill low, going from coordinate entries to a compressed graph
// and from there to 1-based positions. On one process nested_dissection_order runs pattern_graph
// and then graph_order. To share the work, split_graph cuts the graph in two, graph_order can
// order each half, and joined_order merges the results using the same side array. Failure is
// reported as false or an empty vector, not by an exception. The steps share no state beyond the
// vectors passed between them.
constexpr int kNestedDissectionMinUnknowns = 10000;
constexpr double kNestedDissectionMinRowEntries = 10.0;

} // namespace

bool prefers_nested_dissection(int n, long long entries, bool one_triangle)
{
    // This test also keeps n = 0 away from the division below.
    if (n < kNestedDissectionMinUnknowns)
        return false;
    // Full-pattern entries: off-diagonal entries of one triangle count twice.
    const double full =
        one_triangle ? 2.0 * static_cast<double>(entries) - n : static_cast<double>(entries);
    // For n = 10000 and 55000 entries of one triangle, diagonal included, full is 2 * 55000 -
    // 10000 = 100000. That is 10 per row, which just qualifies.
    return full / n >= kNestedDissectionMinRowEntries;
}

bool pattern_graph(int n, const MUMPS_INT* irn, const MUMPS_INT* jcn, long long entries,
                   std::vector<int>& xadj, std::vector<int>& adjncy)
{
    // The int vectors are handed to METIS as idx_t arrays without conversion, so the two types
    // must have the same size.
    static_assert(sizeof(idx_t) == sizeof(int), "METIS's indices are ints here");
    xadj.clear();
    adjncy.clear();
    if (n <= 0)
        return false;
    // The coordinates become array indices below, so all are tested before the first is used. On
    // failure both output vectors stay empty.
    for (long long k = 0; k < entries; ++k)
        if (irn[k] < 1 || irn[k] > n || jcn[k] < 1 || jcn[k] > n)
            return false;

    // Symmetric adjacency without the diagonal, both directions of every
    // entry, then sorted and made unique per row (METIS wants a simple graph).
    std::vector<int> start(static_cast<size_t>(n) + 1, 0);
    // A 1-based index i counts into start[i], one place after its 0-based row, so the running sum
    // turns counts into row starts. For n = 3 and the pairs (2,1), (3,2), (1,2) the counts 0, 2,
    // 3, 1 become 0, 2, 5, 6.
    for (long long k = 0; k < entries; ++k)
        if (irn[k] != jcn[k]) {
            ++start[irn[k]];
            ++start[jcn[k]];
        }
    for (int i = 0; i < n; ++i)
        start[i + 1] += start[i];
    adjncy.resize(static_cast<size_t>(start[n]));
    // fill holds the next free place of each row; start must stay unchanged because the compaction
    // below still needs the old row limits.
    std::vector<int> fill(start.begin(), start.end() - 1);
    for (long long k = 0; k < entries; ++k)
        if (irn[k] != jcn[k]) {
            const int i = irn[k] - 1, j = jcn[k] - 1;
            adjncy[fill[i]++] = j;
            adjncy[fill[j]++] = i;
        }
    xadj.assign(static_cast<size_t>(n) + 1, 0);
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        auto first = adjncy.begin() + start[i];
        auto last = adjncy.begin() + start[i + 1];
        std::sort(first, last);
        last = std::unique(first, last);
        for (auto it = first; it != last; ++it) // kept never passes the row's start
            adjncy[kept++] = *it;
        // In the example above rows 0 and 1 each lose one duplicate, so xadj becomes 0, 1, 3, 4.
        xadj[i + 1] = kept;
    }
    adjncy.resize(static_cast<size_t>(kept));
    return true;
}

std::vector<MUMPS_INT> graph_order(std::vector<int>& xadj, std::vector<int>& adjncy)
{
    if (xadj.size() < 2)
        return {};
    idx_t options[METIS_NOPTIONS];
    METIS_SetDefaultOptions(options);
    options[METIS_OPTION_NUMBERING] = 0;
    idx_t nvtxs = static_cast<idx_t>(xadj.size() - 1);
    std::vector<idx_t> perm(static_cast<size_t>(nvtxs)), iperm(static_cast<size_t>(nvtxs));
    // The added 0 is never taken for a neighbour since all of xadj is 0 then, but it stays in the
    // caller's vector.
    if (adjncy.empty())
        adjncy.push_back(0); // METIS reads the array even when no vertex has a neighbour
    if (METIS_NodeND(&nvtxs, xadj.data(), adjncy.data(), nullptr, options, perm.data(),
                     iperm.data()) != METIS_OK)
        return {};
    // METIS: perm[new] = old, iperm[old] = new; MUMPS wants the position of
    // each unknown.
    std::vector<MUMPS_INT> order(static_cast<size_t>(nvtxs));
    for (idx_t i = 0; i < nvtxs; ++i)
        order[i] = static_cast<MUMPS_INT>(iperm[i]) + 1;
    return order;
}

std::vector<MUMPS_INT> nested_dissection_order(int n, const MUMPS_INT* irn, const MUMPS_INT* jcn,
                                               long long entries)
{
    std::vector<int> xadj, adjncy;
    if (!pattern_graph(n, irn, jcn, entries, xadj, adjncy))
        return {};
    return graph_order(xadj, adjncy);
}

bool split_graph(std::vector<int>& xadj, std::vector<int>& adjncy, std::vector<int>& side,
                 std::vector<int> half_xadj[2], std::vector<int> half_adjncy[2])
{
    // A graph without edges is not split; the caller gets false and must order it whole or leave
    // it to MUMPS.
    if (xadj.size() < 2 || adjncy.empty())
        return false;
    idx_t options[METIS_NOPTIONS];
    METIS_SetDefaultOptions(options);
    options[METIS_OPTION_NUMBERING] = 0;
    idx_t nvtxs = static_cast<idx_t>(xadj.size() - 1), separator = 0;
    side.assign(static_cast<size_t>(nvtxs), 0);
    if (METIS_ComputeVertexSeparator(&nvtxs, xadj.data(), adjncy.data(), nullptr, options,
                                     &separator, side.data()) != METIS_OK)
        return false;
    // local gives each vertex its number within its half, counted in ascending vertex order.
    // Separator vertices keep -1.
    std::vector<int> local(static_cast<size_t>(nvtxs), -1);
    int counts[2] = {0, 0};
    for (idx_t i = 0; i < nvtxs; ++i) {
        if (side[i] < 0 || side[i] > 2)
            return false;
        if (side[i] < 2)
            local[i] = counts[side[i]]++;
    }
    if (counts[0] == 0 || counts[1] == 0)
        return false;
    for (int h = 0; h < 2; ++h) {
        half_xadj[h].assign(1, 0);
        half_xadj[h].reserve(static_cast<size_t>(counts[h]) + 1);
        half_adjncy[h].clear();
    }
    for (idx_t i = 0; i < nvtxs; ++i) {
        if (side[i] == 2)
            continue;
        const int h = side[i];
        // Neighbours on the separator are dropped, since they have no number in the half. Rows are
        // appended in the same ascending order that local counted, so row local[i] belongs to
        // vertex i.
        for (int k = xadj[i]; k < xadj[i + 1]; ++k)
            if (side[adjncy[k]] == h)
                half_adjncy[h].push_back(local[adjncy[k]]);
        half_xadj[h].push_back(static_cast<int>(half_adjncy[h].size()));
    }
    return true;
}

std::vector<MUMPS_INT> joined_order(const std::vector<int>& side,
                                    const std::vector<MUMPS_INT>& first,
                                    const std::vector<MUMPS_INT>& second)
{
    // With side 0, 2, 1, 0 and half orders {2, 1} and {1}, the second half is shifted by 2 and the
    // separator starts after 3, which gives 2, 4, 3, 1.
    const MUMPS_INT shift[2] = {0, static_cast<MUMPS_INT>(first.size())};
    const std::vector<MUMPS_INT>* halves[2] = {&first, &second};
    std::size_t next[2] = {0, 0};
    MUMPS_INT separator = static_cast<MUMPS_INT>(first.size() + second.size());
    std::vector<MUMPS_INT> order(side.size());
    for (std::size_t i = 0; i < side.size(); ++i) {
        const int h = side[i];
        if (h == 2) {
            order[i] = ++separator;
            continue;
        }
        // An empty order from a failed half is caught here, before it is read.
        if (next[h] >= halves[h]->size())
            return {};
        order[i] = (*halves[h])[next[h]++] + shift[h];
    }
    // A half order with entries left over does not belong to this side array, and its positions
    // would leave gaps.
    if (next[0] != first.size() || next[1] != second.size())
        return {};
    return order;
}

} // namespace corvex_detail
