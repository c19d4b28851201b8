// The blocks of a panel pair: dense through bem_Matrix::build_operator, or
// P and Q prepared as fast multipole operators, P with a tree and Q with a
// transposed tree over the first mesh (the transposed double layer).
#include "bem_PanelInteraction.h"

#include "bem_FmmTree.h"
#include "bem_Matrix.h"

#include <cmath>
#include <cstdio>

namespace {

bem_Layout layout_of(int x) { return x != 0 ? bem_Layout{1, 0, 0} : bem_Layout{0, 0, 1}; }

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

}  // namespace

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
    P = Q = local = nullptr;
    P = new bem_Matrix;
    P->build_operator(first_mesh, second_mesh, true, false, t, layout_of(f2), a);
    Q = new bem_Matrix;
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
    const int p = max_sparse_power > 0 ? max_sparse_power : 4;
    int limit = num_level;
    if (limit <= 0) {
        const int n = Q->rows;
        limit = n <= kAutomaticLevelRows
                    ? 2
                    : floor_int(std::log(n) / std::log(4.0) - std::log(100.0) / std::log(4.0));
    }
    delete p_tree;
    p_tree = nullptr;
    p_tree = new bem_FmmTree;
    p_tree->max_leaf = kMaxLeaf;
    p_tree->num_level = limit;
    p_tree->build(first_mesh, p);
    std::printf(kPTreeLine, p_tree->depth, p, kMaxLeaf, p_tree->first_leaf->n_facets,
                p_tree->first_leaf->n_points);
    p_tree->setup(P);
    delete q_tree;
    q_tree = nullptr;
    q_tree = new bem_FmmTree;
    q_tree->transposed = 1;
    q_tree->max_leaf = kMaxLeaf;
    q_tree->num_level = limit;
    q_tree->build(first_mesh, p);
    std::printf(kQTreeLine, q_tree->depth, p, kMaxLeaf);
    std::printf(kQLeafLine, q_tree->first_leaf->n_facets, q_tree->first_leaf->n_points);
    q_tree->setup(Q);
}
