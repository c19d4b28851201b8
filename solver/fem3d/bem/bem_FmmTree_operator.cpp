// A built tree as the operator of one boundary-element matrix: the set-up
// (tables, leaf moments and vectors, shifts, M2L operators, near blocks)
// and the product y += A x (P2M, M2M up, M2L and L2L down, L2P, near
// field). The expansions are allocated by the first product and reused.
//
// Nodal or constant functions on either side; a matrix with skip-self-terms
// set (double layer) takes its sources from the double-layer moments, a
// transposed tree evaluates the normal derivative on its targets instead.
#include "bem_FmmTree.h"

#include "bem_Matrix.h"
#include "bem_QuadratureRule.h"
#include "fem3d_numerics.h"
#include "yException3D.h"

#include "../detail/error_codes.h"
#include "../numerics/detail/blas_lapack.h"
#include "detail/fmm_operator.h"
#include "detail/fmm_translations.h"

#include <algorithm>

namespace vd = voluna::detail;

namespace {

// Called before setup stores anything, so a tree or matrix that fails a test is left as it was.
// The null test on the matrix comes before its layouts are read.
void check_operator(const bem_FmmTree& tree, const bem_Matrix* m)
{
    if (tree.root == nullptr)
        throw yException3D(vd::kInputErrorType, vd::kMissingInputCode,
                           "fast multipole operator: the tree is not built");
    if (m == nullptr || m->rule == nullptr || m->local_block == nullptr)
        throw yException3D(vd::kInputErrorType, vd::kMissingInputCode,
                           "fast multipole operator: the matrix is not initiated (no quadrature "
                           "rule or local block)");
    if (m->test_layout.edge != 0 || m->trial_layout.edge != 0)
        throw yException3D(
            vd::kLaterBuildType, vd::kLaterBuildCode,
            "the fast-multipole operator of edge functions: not available in this build");
}

// An expansion of n_terms complex numbers is held as interleaved real and imaginary parts, so 10
// terms take 20 doubles.
void zero(std::vector<double>& v, int n_terms)
{
    v.assign(static_cast<std::size_t>(2 * n_terms), 0.0);
}

} // namespace

// Changes the matrix as well as the tree: it links the two and turns on fast_multipole, which
// makes add_mat_vec and scale take the tree route. The steps build on each other, so their order
// has to stay.
void bem_FmmTree::setup(bem_Matrix* m)
{
    check_operator(*this, m);
    matrix = m;
    m->fmm_tree = this;
    m->fast_multipole = 1;
    bem_QuadratureRule rule;
    rule.set_triangle_rule(1);
    root->set_quadrature_rule(&rule);
    root->init_legendre_table();
    root->init_translation_tables();
    for (bem_FmmCluster* leaf = first_leaf; leaf != nullptr; leaf = leaf->next_leaf) {
        leaf->source_per_facet = m->trial_layout.per_facet();
        leaf->target_per_facet = m->test_layout.per_facet();
        leaf->build_local_maps();
        leaf->compute_source_moments(m);
        // The copy route needs the same number of functions per facet on both sides and no
        // skip-self-terms. If either fails, the target vectors are computed on their own.
        if (m->skip_self_terms != 0 || leaf->source_per_facet != leaf->target_per_facet)
            leaf->compute_target_vectors(m);
        else
            leaf->copy_target_vectors(m);
    }
    for (int l = depth - 1; l >= 2; --l)
        for (bem_FmmCluster* c : levels[static_cast<std::size_t>(l)])
            c->compute_m2m_shift();
    for (int l = 2; l < depth; ++l)
        for (bem_FmmCluster* c : levels[static_cast<std::size_t>(l)])
            c->compute_m2l_operators();
    // The deepest level is depth - 1 and has nothing below it to shift to, so the loop stops one
    // level earlier. A depth of 5 gives levels 1 to 3.
    for (int l = 1; l <= depth - 2; ++l)
        for (bem_FmmCluster* c : levels[static_cast<std::size_t>(l)])
            c->compute_l2l_shifts();
    // The leaf vectors are transposed while the matrix still has its original layouts. Only then
    // are layouts and sizes exchanged, so the near blocks below are built for the transposed
    // shape.
    if (transposed != 0) {
        for (bem_FmmCluster* leaf = first_leaf; leaf != nullptr; leaf = leaf->next_leaf)
            leaf->transpose_vectors(m);
        std::swap(m->test_layout, m->trial_layout);
        std::swap(m->rows, m->columns);
    }
    // Records are filled for all leaves before the first near block is built and dropped only
    // after the last, so build_near_field can read the records of other leaves too.
    for (bem_FmmCluster* leaf = first_leaf; leaf != nullptr; leaf = leaf->next_leaf) {
        leaf->far_records.resize(static_cast<std::size_t>(bem_Matrix::kFarRecord * leaf->n_facets));
        for (int i = 0; i < leaf->n_facets; ++i)
            m->far_record(leaf->facets[static_cast<std::size_t>(i)],
                          leaf->far_records.data() + bem_Matrix::kFarRecord * i);
    }
    for (bem_FmmCluster* leaf = first_leaf; leaf != nullptr; leaf = leaf->next_leaf)
        leaf->build_near_field(m);
    for (bem_FmmCluster* leaf = first_leaf; leaf != nullptr; leaf = leaf->next_leaf) {
        // clear alone would keep the capacity; shrink_to_fit asks for the memory back, as the
        // product does not read these records.
        leaf->far_records.clear();
        leaf->far_records.shrink_to_fit();
    }
    // The rule is a local object of this function, so the tree must let go of its address before
    // returning.
    root->set_quadrature_rule(nullptr);
}

// Adds to y without clearing it, so the caller decides the starting value. Each pass reads what
// the one before it finished: multipoles rise from the leaves, locals descend to them.
void bem_FmmTree::mat_vec(const double* x, double* y, int use_double_layer_moments)
{
    for (bem_FmmCluster* leaf = first_leaf; leaf != nullptr; leaf = leaf->next_leaf) {
        zero(leaf->multipole, leaf->n_terms);
        const std::vector<double>& moments =
            use_double_layer_moments != 0 ? leaf->double_moments : leaf->single_moments;
        const std::size_t row = static_cast<std::size_t>(2 * leaf->n_terms);
        // A leaf whose table for the chosen layer is missing or too short sends out nothing. Its
        // multipole was zeroed above, so no values of an earlier product remain.
        if (moments.size() < row * static_cast<std::size_t>(leaf->n_sources))
            continue;
        // Row s of the moments is the expansion of source s at unit strength, and the leaf's
        // multipole is the sum of these rows weighted by x.
        for (int s = 0; s < leaf->n_sources; ++s) {
            const double a = x[leaf->sources[static_cast<std::size_t>(s)]];
            const double* in = moments.data() + row * static_cast<std::size_t>(s);
            for (std::size_t q = 0; q < row; ++q)
                leaf->multipole[q] += a * in[q];
        }
    }
    for (int l = depth - 2; l >= 2; --l)
        for (bem_FmmCluster* c : levels[static_cast<std::size_t>(l)]) {
            // A childless cluster above the deepest level already has its multipole from the leaf
            // pass; zeroing it here would lose those sources.
            if (c->n_children == 0)
                continue;
            zero(c->multipole, c->n_terms);
            for (auto& d : c->children)
                vd::fmm_add_m2m(*d, c->multipole.data());
        }
    // Runs from the top down because a child reads its parent's finished local expansion. Level 2
    // is the first with a local expansion, so it takes nothing from its parent.
    for (int l = 2; l < depth; ++l)
        for (bem_FmmCluster* c : levels[static_cast<std::size_t>(l)]) {
            zero(c->local, c->n_terms);
            if (l > 2)
                vd::fmm_add_l2l(c->parent->local.data(), *c);
            c->apply_m2l();
        }
    for (bem_FmmCluster* leaf = first_leaf; leaf != nullptr; leaf = leaf->next_leaf) {
        // Leaves on levels 0 and 1 get no local expansion in the pass above, so their targets
        // receive the near field only.
        if (leaf->level < 2)
            continue;
        const std::size_t row = static_cast<std::size_t>(2 * leaf->n_terms);
        const double* L = leaf->local.data();
        for (int r = 0; r < leaf->n_targets; ++r) {
            const double* v = leaf->target_vectors.data() + row * static_cast<std::size_t>(r);
            double s = 0.0;
            // Sums the real part of the complex products. With v = (1, 2) and L = (3, 4) the term
            // is 1 * 3 - 2 * 4 = -5.
            for (std::size_t q = 0; q < row; q += 2)
                s += v[q] * L[q] - v[q + 1] * L[q + 1];
            y[leaf->targets[static_cast<std::size_t>(r)]] += s;
        }
    }
    for (bem_FmmCluster* leaf = first_leaf; leaf != nullptr; leaf = leaf->next_leaf)
        leaf->near_field_product(x, y);
}

// Adds s times the diagonal held in the near and self blocks. An unknown that is a target in
// several leaves collects a share from each, so y must start from a defined value.
void bem_FmmTree::add_near_diagonal(double* y, double s)
{
    for (bem_FmmCluster* leaf = first_leaf; leaf != nullptr; leaf = leaf->next_leaf) {
        const std::size_t rows = static_cast<std::size_t>(leaf->n_rows);
        for (int r = 0; r < leaf->n_rows; ++r) {
            const int u = leaf->targets[static_cast<std::size_t>(r)];
            if (u < 0)
                continue;
            // The binary search relies on column_unknowns being sorted in ascending order.
            const auto at =
                std::lower_bound(leaf->column_unknowns.begin(), leaf->column_unknowns.end(), u);
            if (at != leaf->column_unknowns.end() && *at == u) {
                // In symmetric mode the block also stands for the neighbour's
                // transposed one, which holds the same diagonal entry.
                const double share = leaf->symmetric != 0 ? 2.0 : 1.0;
                const std::size_t c = static_cast<std::size_t>(at - leaf->column_unknowns.begin());
                y[u] += share * s * leaf->near_block[static_cast<std::size_t>(r) + c * rows];
            }
            // The self block is indexed by local position on both sides and stored by columns.
            // With 4 rows, the diagonal entry of r = 2 is at 2 + 2 * 4 = 10.
            if (r < leaf->n_sources)
                y[u] += s * leaf->self_block[static_cast<std::size_t>(r) +
                                             static_cast<std::size_t>(r) * rows];
        }
    }
}

namespace voluna::detail {

// The far field is a product of source moments and target vectors, so only the moments are scaled;
// scaling both would give s squared. The near and self blocks enter the product once and take s
// directly.
void fmm_scale(bem_FmmTree& tree, double s)
{
    for (bem_FmmCluster* leaf = tree.first_leaf; leaf != nullptr; leaf = leaf->next_leaf)
        for (std::vector<double>* v :
             {&leaf->single_moments, &leaf->double_moments, &leaf->near_block, &leaf->self_block})
            for (double& a : *v)
                a *= s;
}

std::vector<double> fmm_diagonal(const bem_Matrix& m)
{
    // Sized for the larger dimension while the tree adds by unknown number, then cut to the row
    // count. Without a tree the result is all zeros.
    std::vector<double> d(static_cast<std::size_t>(std::max(m.rows, m.columns)), 0.0);
    if (m.fmm_tree != nullptr)
        m.fmm_tree->add_near_diagonal(d.data(), 1.0);
    d.resize(static_cast<std::size_t>(std::max(m.rows, 0)));
    return d;
}

// Inverts s times the self block of each leaf that qualifies. It needs one constant function per
// facet on both sides and a nonzero s; otherwise no block is kept and apply just copies x.
FmmSelfBlockInverse::FmmSelfBlockInverse(const bem_Matrix& m, double s)
{
    const bool one_per_facet = m.test_layout.per_facet() == 1 && m.trial_layout.per_facet() == 1 &&
                               m.test_layout.facet == 1 && m.trial_layout.facet == 1;
    if (m.fmm_tree == nullptr || !one_per_facet || s == 0.0)
        return;
    std::size_t largest = 0;
    for (const bem_FmmCluster* leaf = m.fmm_tree->first_leaf; leaf != nullptr;
         leaf = leaf->next_leaf) {
        const int n = leaf->n_rows;
        const std::size_t nn = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
        // The block must be square and list the same unknowns in the same order on both sides, so
        // that one index list serves to gather and to scatter.
        if (n <= 0 || leaf->n_sources != n || leaf->sources != leaf->targets ||
            leaf->self_block.size() != nn)
            continue;
        Block b{leaf->targets, leaf->self_block};
        for (double& v : b.inverse)
            v *= s;
        std::vector<int> pivots(static_cast<std::size_t>(n));
        int info = 0;
        dgetrf_(&n, &n, b.inverse.data(), &n, pivots.data(), &info);
        // A nonzero info means the factorization failed, for instance on a zero pivot. The leaf is
        // left out and its unknowns pass through apply unchanged.
        if (info != 0)
            continue;
        const int lwork = static_cast<int>(nn);
        std::vector<double> work(nn);
        dgetri_(&n, b.inverse.data(), &n, pivots.data(), work.data(), &lwork, &info);
        if (info != 0)
            continue;
        largest = std::max(largest, b.unknowns.size());
        blocks_.push_back(std::move(b));
    }
    // Scratch space for the largest block, shared by all of them. apply writes to it although it
    // is const, so one object cannot serve two threads at once.
    gathered_.resize(largest);
    solved_.resize(largest);
}

// Starts from a copy of x, so unknowns outside every block keep their value. x and y must be
// separate arrays, since x is still read after y has been written.
void FmmSelfBlockInverse::apply(const double* x, double* y, int n) const
{
    std::copy(x, x + std::max(n, 0), y);
    for (const Block& b : blocks_) {
        const int k = static_cast<int>(b.unknowns.size());
        for (int i = 0; i < k; ++i)
            gathered_[static_cast<std::size_t>(i)] = x[b.unknowns[static_cast<std::size_t>(i)]];
        std::fill(solved_.begin(), solved_.begin() + k, 0.0);
        voluna_numerics::matrix_vector_product("N", b.inverse.data(), gathered_.data(),
                                               solved_.data(), k, k);
        for (int i = 0; i < k; ++i)
            y[b.unknowns[static_cast<std::size_t>(i)]] = solved_[static_cast<std::size_t>(i)];
    }
}

} // namespace voluna::detail
