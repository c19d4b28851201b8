// The blocks of a panel pair: dense through bem_Matrix::build_operator, or
// P and Q prepared as fast multipole operators, P with a tree and Q with a
// transposed tree over the first mesh (the transposed double layer). The
// electrostatic pair of a panel with itself keeps its double layer
// untransposed (bem/detail/fmm_operator.h).
#include "bem_PanelInteraction.h"

#include "bem_FmmTree.h"
#include "bem_Matrix.h"
#include "bem_Mesh.h"

#include "detail/fmm_operator.h"

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

bem_Layout layout_of(int x)
{
    return x != 0 ? bem_Layout{1, 0, 0} : bem_Layout{0, 0, 1};
}

constexpr int kMaxLeaf = 500;
constexpr int kAutomaticLevelRows = 10000;
constexpr char kPTreeLine[] =
    "P, num_level: %d, max_sparse_power: %d, max_leaf: %d, leaf0,nt: %d, np: %d\n";
constexpr char kQTreeLine[] = "Q, num_level: %d, max_sparse_power: %d, max_leaf: %d\n";
constexpr char kQLeafLine[] = "leaf0, nt: % d, np : % d\n";

// floor(x), taken as the next integer when that lies within 1e-15 above x.
int floor_int(double x)
{
    const double up = std::ceil(x);
    return up - x < 1e-15 ? static_cast<int>(up) : static_cast<int>(std::floor(x));
}

// The expansion order is max_sparse_power when that is positive, otherwise 4.
int expansion_order(const bem_PanelInteraction& r)
{
    return r.max_sparse_power > 0 ? r.max_sparse_power : 4;
}

// The level limit: num_level when set, else by the rows of Q.
int level_limit(const bem_PanelInteraction& r, int rows)
{
    if (r.num_level > 0)
        return r.num_level;
    // Above 10000 rows the limit is the logarithm to base 4 of rows / 100, rounded down. For 25600
    // rows that is log4(256) = 4.
    return rows <= kAutomaticLevelRows
               ? 2
               : floor_int(std::log(rows) / std::log(4.0) - std::log(100.0) / std::log(4.0));
}

std::unique_ptr<bem_FmmTree> new_tree(bem_Mesh* mesh, int p, int limit, bool transposed)
{
    // The limit goes in as num_level, while the callers print the level count from depth. The
    // unique_ptr frees the tree if build throws.
    auto tree = std::make_unique<bem_FmmTree>();
    tree->transposed = transposed ? 1 : 0;
    tree->max_leaf = kMaxLeaf;
    tree->num_level = limit;
    tree->build(mesh, p);
    return tree;
}

} // namespace

// Both trees and the matrices belong to this object; the two meshes are not deleted here.
bem_PanelInteraction::~bem_PanelInteraction()
{
    delete p_tree;
    delete q_tree;
    delete P;
    delete Q;
    delete local;
    delete shared;
}

void bem_PanelInteraction::build_dense_blocks(int f1, int f2, int a)
{
    const bem_Layout t = test_side != 0 ? layout_of(f2) : layout_of(f1);
    delete P;
    delete Q;
    delete local;
    // Cleared before anything new is built, so that an exception on the way leaves no freed
    // pointer for the destructor to delete again.
    P = Q = local = nullptr;
    P = new bem_Matrix;
    P->build_operator(first_mesh, second_mesh, true, false, t, layout_of(f2), a);
    Q = new bem_Matrix;
    // For a == 1 the operator is built directly from the first mesh to the second. Otherwise the
    // meshes and layouts are swapped and the transposed form is requested.
    if (a == 1)
        Q->build_operator(first_mesh, second_mesh, false, false, t, layout_of(f1), a);
    else
        Q->build_operator(second_mesh, first_mesh, false, true, layout_of(f1), t, a);
    if (local_term != 0 && first_mesh == second_mesh) {
        local = new bem_Matrix;
        local->dense = 0;
        local->build_operator(first_mesh, second_mesh, true, true, t, layout_of(f1), a);
    }
}

void bem_PanelInteraction::build_fmm_blocks(int f1, int f2, int a)
{
    const bem_Layout t = test_side != 0 ? layout_of(f2) : layout_of(f1);
    // Blocks that already exist are kept, and only the trees are rebuilt on each call. A change of
    // f1, f2 or a therefore reaches P, Q and local only after they have been deleted and set to
    // null.
    if (P == nullptr) {
        P = new bem_Matrix;
        P->skip_self_terms = 0;
        P->symmetric = 1;
        P->prepare_operator(first_mesh, second_mesh, true, false, t, layout_of(f2));
    }
    if (Q == nullptr) {
        Q = new bem_Matrix;
        Q->skip_self_terms = 1;
        Q->prepare_operator(first_mesh, second_mesh, false, a != 1, t, layout_of(f1));
    }
    if (local == nullptr && first_mesh == second_mesh) {
        local = new bem_Matrix;
        local->dense = 0;
        local->build_operator(first_mesh, second_mesh, true, true, t, layout_of(f1), a);
    }
    const int p = expansion_order(*this);
    // Needs Q prepared, since the automatic limit depends on its row count.
    const int limit = level_limit(*this, Q->rows);
    delete p_tree;
    p_tree = nullptr;
    // The tree is handed over only once its build has succeeded; until then p_tree stays null, so
    // a failed build leaves no dangling pointer.
    p_tree = new_tree(first_mesh, p, limit, false).release();
    std::printf(kPTreeLine, p_tree->depth, p, kMaxLeaf, p_tree->first_leaf->n_facets,
                p_tree->first_leaf->n_points);
    p_tree->setup(P);
    delete q_tree;
    q_tree = nullptr;
    // Unlike P's tree, this one is flagged as transposed.
    q_tree = new_tree(first_mesh, p, limit, true).release();
    std::printf(kQTreeLine, q_tree->depth, p, kMaxLeaf);
    std::printf(kQLeafLine, q_tree->first_leaf->n_facets, q_tree->first_leaf->n_points);
    q_tree->setup(Q);
}

namespace voluna::detail {

// Starts from nothing on every call, unlike build_fmm_blocks, which keeps existing blocks. It uses
// the first mesh on both sides. The points are renumbered before each prepared block, with that
// block's column layout last, so the numbering calls must stay directly ahead of their own
// prepare_operator.
void build_electrostatic_fmm_blocks(bem_PanelInteraction& r)
{
    constexpr double kInvFourPi = 0.07957747154594767;
    const bem_Layout t = r.test_side != 0 ? layout_of(0) : layout_of(1);
    bem_Mesh* const mesh = r.first_mesh;
    delete r.p_tree;
    delete r.q_tree;
    delete r.P;
    delete r.Q;
    delete r.local;
    r.p_tree = r.q_tree = nullptr;
    r.P = r.Q = r.local = nullptr;
    // The point numbering of the dense operators of kind 1.
    mesh->number_points(t);
    mesh->number_points(layout_of(0));
    r.P = new bem_Matrix;
    r.P->skip_self_terms = 0;
    r.P->symmetric = 1;
    r.P->prepare_operator(mesh, mesh, true, false, t, layout_of(0));
    mesh->number_points(t);
    mesh->number_points(layout_of(1));
    r.Q = new bem_Matrix;
    r.Q->skip_self_terms = 1;
    r.Q->prepare_operator(mesh, mesh, false, false, t, layout_of(1));
    r.local = new bem_Matrix;
    r.local->dense = 0;
    r.local->build_operator(mesh, mesh, true, true, t, layout_of(1), 1);
    const int p = expansion_order(r);
    const int limit = level_limit(r, r.Q->rows);
    r.p_tree = new_tree(mesh, p, limit, false).release();
    std::printf(kPTreeLine, r.p_tree->depth, p, kMaxLeaf, r.p_tree->first_leaf->n_facets,
                r.p_tree->first_leaf->n_points);
    r.p_tree->setup(r.P);
    // Built untransposed to match Q, which was also prepared untransposed above.
    r.q_tree = new_tree(mesh, p, limit, false).release();
    std::printf(kQTreeLine, r.q_tree->depth, p, kMaxLeaf);
    std::printf(kQLeafLine, r.q_tree->first_leaf->n_facets, r.q_tree->first_leaf->n_points);
    r.q_tree->setup(r.Q);
    // The factor 1 / (4 pi) goes onto P and Q only after their trees are set up; local is not
    // scaled here.
    r.P->scale(kInvFourPi);
    r.Q->scale(kInvFourPi);
}

} // namespace voluna::detail
