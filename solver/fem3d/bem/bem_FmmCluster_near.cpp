// The near field of a leaf: the exact facet-pair integrals of the
// operator's matrix between the leaf's targets and the sources of itself
// (self block) and of its near leaves (near block, one column per distinct
// source unknown). Both blocks are column-major, entry (r, c) at
// r + c x rows. In symmetric mode each pair of neighbouring leaves is kept
// once, by the leaf of the lower index, and applied transposed as well.
#include "bem_FmmTree.h"

#include "bem_Matrix.h"
#include "fem3d_Facet.h"
#include "fem3d_numerics.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

namespace vn = voluna_numerics;

namespace {

// In symmetric mode the strict comparison gives a pair to one side: of two near leaves with
// level_index 3 and 7, leaf 3 takes 7 and 7 does not take 3. With symmetric 0 every leaf passes
// and both directions are stored. The index counts within one level, so the test ranks leaves of
// the same level.
bool passes(const bem_FmmCluster& leaf, const bem_FmmCluster& d)
{
    return leaf.symmetric == 0 || leaf.level_index < d.level_index;
}

} // namespace

// Counts with the same test as collect_near_leaves, so the two agree only while the leaf's
// symmetric flag stays unchanged between the calls.
int bem_FmmCluster::count_near_leaves(const bem_FmmCluster* leaf) const
{
    if (n_children == 0)
        return passes(*leaf, *this) ? 1 : 0;
    int n = 0;
    for (const auto& c : children)
        n += c->count_near_leaves(leaf);
    return n;
}

// Appends in child order without clearing out, so one vector can gather the leaves of several near
// clusters. The pointers stay owned by the tree.
void bem_FmmCluster::collect_near_leaves(const bem_FmmCluster* leaf,
                                         std::vector<bem_FmmCluster*>& out)
{
    if (n_children == 0) {
        if (passes(*leaf, *this))
            out.push_back(this);
        return;
    }
    for (auto& c : children)
        c->collect_near_leaves(leaf, out);
}

// Concatenates the leaves' source lists and gives each distinct unknown one column, in ascending
// order. Lists {5, 2} and {2, 9} give column_unknowns {2, 5, 9} and position_map {1, 0, 0, 2}, so
// a point shared by two leaves fills a single column.
void bem_FmmCluster::number_near_columns(int n, bem_FmmCluster** leaves)
{
    std::vector<int> all;
    for (int i = 0; i < n; ++i)
        all.insert(all.end(), leaves[i]->sources.begin(), leaves[i]->sources.end());
    std::vector<int> order(all.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return all[a] < all[b]; });
    column_unknowns.clear();
    position_map.assign(all.size(), -1);
    for (int k : order) {
        // Equal unknowns are adjacent in the sorted order, so comparing with the last column is
        // enough to find a repeat.
        if (column_unknowns.empty() || column_unknowns.back() != all[static_cast<std::size_t>(k)])
            column_unknowns.push_back(all[static_cast<std::size_t>(k)]);
        position_map[static_cast<std::size_t>(k)] = static_cast<int>(column_unknowns.size()) - 1;
    }
    n_near_columns = static_cast<int>(column_unknowns.size());
}

// Needs the local maps, source and target lists and far_records of this leaf, and the same source
// data of each near leaf, to be in place, since block sizes and column numbers are read from them.
void bem_FmmCluster::build_near_field(bem_Matrix* m)
{
    // The transposed block stands for the neighbours' own only when the
    // two sides have one layout.
    const bool same_sides = m->test_layout.vertex == m->trial_layout.vertex &&
                            m->test_layout.facet == m->trial_layout.facet;
    // Set before the near leaves are collected, because passes() reads it from this leaf.
    symmetric = same_sides ? m->symmetric : 0;
    std::vector<bem_FmmCluster*> leaves;
    for (bem_FmmCluster* c : near_coarser)
        leaves.push_back(c);
    for (bem_FmmCluster* c : near)
        c->collect_near_leaves(this, leaves);
    n_rows = n_targets;
    const std::size_t rows = static_cast<std::size_t>(n_rows);
    near_block.clear();
    n_near_columns = 0;
    column_unknowns.clear();
    position_map.clear();
    if (!leaves.empty()) {
        number_near_columns(static_cast<int>(leaves.size()), leaves.data());
        near_block.assign(rows * static_cast<std::size_t>(n_near_columns), 0.0);
    }
    self_block.assign(rows * static_cast<std::size_t>(n_sources), 0.0);
    gather_near.assign(static_cast<std::size_t>(n_near_columns), 0.0);
    gather_self.assign(static_cast<std::size_t>(n_sources), 0.0);
    const int t = m->test_layout.per_facet(), u = m->trial_layout.per_facet();
    const std::vector<double> tw(static_cast<std::size_t>(t),
                                 m->test_layout.vertex == 1 ? 1.0 / 3.0 : 1.0);
    const std::vector<double> uw(static_cast<std::size_t>(u),
                                 m->trial_layout.vertex == 1 ? 1.0 / 3.0 : 1.0);
    // Every function pair of a far facet pair takes this product times the
    // pair's one-point value.
    const double product = tw[0] * uw[0];
    // Start of each near leaf's sources in the concatenated list that position_map indexes.
    std::vector<int> offsets(leaves.size(), 0);
    for (std::size_t k = 1; k < leaves.size(); ++k)
        offsets[k] = offsets[k - 1] + leaves[k - 1]->n_sources;
    // The leaf itself goes last, after the columns and offsets were made for its neighbours alone;
    // its entries go to self_block and never look up an offset.
    leaves.push_back(this);
    const bem_LocalMap& tmap = *target_map();
    const int record = bem_Matrix::kFarRecord;
    // Source facet by source facet, so that each pair adds to one column
    // per source function (the entries' sums keep the order of the rows
    // when either side has one function per facet).
    std::vector<int> columns(static_cast<std::size_t>(u));
    std::vector<double> far_values(static_cast<std::size_t>(n_facets));
    std::vector<std::uint8_t> far(static_cast<std::size_t>(n_facets));
    for (std::size_t s = 0; s < leaves.size(); ++s) {
        bem_FmmCluster* S = leaves[s];
        const bem_LocalMap& smap = *S->source_map;
        double* block = S == this ? self_block.data() : near_block.data();
        for (int k = 0; k < S->n_facets; ++k) {
            fem3d_Facet* d = S->facets[static_cast<std::size_t>(k)];
            const double* rd = S->far_records.data() + record * k;
            for (int j = 0; j < u; ++j) {
                const int e = smap.entries[static_cast<std::size_t>(
                    smap.offsets[static_cast<std::size_t>(k)] + j)];
                // A source function without an unknown keeps column -1 and is left out when the
                // block is filled. The leaf's own entries are already self_block columns, while a
                // neighbour's go through position_map.
                columns[static_cast<std::size_t>(j)] =
                    e < 0       ? -1
                    : S == this ? e
                                : position_map[static_cast<std::size_t>(offsets[s] + e)];
            }
            // One call evaluates this source facet against all facets of the leaf; the loop below
            // uses a value only where its far flag is set.
            m->far_values(far_records.data(), n_facets, rd, far_values.data(), far.data());
            for (int i = 0; i < n_facets; ++i) {
                const double* rc = far_records.data() + record * i;
                const int* targets_of =
                    tmap.entries.data() + tmap.offsets[static_cast<std::size_t>(i)];
                const bool apart = vn::point_distance(rc, rd) > m->coincidence_distance;
                double* L = m->local_block;
                if (apart && far[static_cast<std::size_t>(i)] != 0) {
                    std::fill(L, L + t * u, product * far_values[static_cast<std::size_t>(i)]);
                } else {
                    fem3d_Facet* c = facets[static_cast<std::size_t>(i)];
                    // Cleared first so that a coincident pair adds nothing when skip_self_terms is
                    // set, as neither integral is then taken.
                    std::fill(L, L + t * u, 0.0);
                    if (apart) {
                        m->integrate_pair(c, d, tw.data(), uw.data(), t, u);
                    } else if (m->skip_self_terms == 0) {
                        double w;
                        m->self_weight(&w);
                        m->integrate_self(c, d, &w, 1);
                    }
                }
                // Entries are added, not assigned, since facets sharing a vertex meet in the same
                // row or column. With 4 rows, target 2 and column 3 go to 2 + 3 x 4 = 14.
                for (int l = 0; l < t; ++l) {
                    if (targets_of[l] < 0)
                        continue;
                    for (int j = 0; j < u; ++j)
                        if (columns[static_cast<std::size_t>(j)] >= 0)
                            block[static_cast<std::size_t>(targets_of[l]) +
                                  static_cast<std::size_t>(columns[static_cast<std::size_t>(j)]) *
                                      rows] += L[l * u + j];
                }
            }
        }
    }
}

// Adds the leaf's near part to y, so the caller clears y before the first leaf. The gather and
// scratch vectors are members, so two calls on one leaf must not overlap.
void bem_FmmCluster::near_field_product(const double* x, double* y)
{
    for (int c = 0; c < n_near_columns; ++c)
        gather_near[static_cast<std::size_t>(c)] = x[column_unknowns[static_cast<std::size_t>(c)]];
    for (int s = 0; s < n_sources; ++s)
        gather_self[static_cast<std::size_t>(s)] = x[sources[static_cast<std::size_t>(s)]];
    // Sized for the longer of the two results, since the transposed product below writes one value
    // per near column.
    std::vector<double>& t = scratch_;
    t.assign(static_cast<std::size_t>(std::max(n_rows, n_near_columns)), 0.0);
    if (n_near_columns > 0)
        vn::matrix_vector_product("N", near_block.data(), gather_near.data(), t.data(), n_rows,
                                  n_near_columns);
    // Goes into the same t as the near product and counts on the routine adding to its output.
    vn::matrix_vector_product("N", self_block.data(), gather_self.data(), t.data(), n_rows,
                              n_sources);
    for (int r = 0; r < n_rows; ++r)
        y[targets[static_cast<std::size_t>(r)]] += t[static_cast<std::size_t>(r)];
    // The transposed part writes to the neighbours' unknowns, so in symmetric mode leaves handled
    // in parallel could collide in y.
    if (symmetric == 0 || n_near_columns == 0)
        return;
    std::fill(t.begin(), t.end(), 0.0);
    // gather_self serves as the row vector here: symmetric is nonzero only with equal layouts,
    // where the source and target lists are the same.
    vn::matrix_vector_product("T", near_block.data(), gather_self.data(), t.data(), n_rows,
                              n_near_columns);
    for (int c = 0; c < n_near_columns; ++c)
        y[column_unknowns[static_cast<std::size_t>(c)]] += t[static_cast<std::size_t>(c)];
}
