// Helpers on fast-multipole operators that the block machinery uses
// without new members on the declared classes: the scale of a set-up
// tree's operator, its near-field diagonal by matrix row, the
// electrostatic panel pair of a panel with itself, and the inverses of the
// leaves' self blocks as a preconditioner.
#pragma once

#include <vector>

class bem_FmmTree;
class bem_Matrix;
class bem_PanelInteraction;

namespace voluna::detail {

// Multiplies the operator of a set-up tree by s: the leaves' moments (both
// sets) and their near and self blocks.
void fmm_scale(bem_FmmTree& tree, double s);
// The near-field diagonal of a fast-multipole matrix, one entry per row.
std::vector<double> fmm_diagonal(const bem_Matrix& m);
// The electrostatic blocks (operator kind 1: normalised by 1/(4 pi)) of a
// panel with itself through trees: P the single layer of constant trial
// functions, Q the double layer of nodal trial functions with the source
// facets' normal, not transposed and without its local term, and the
// local term in compressed rows; the dense Q is Q + local / 2.
void build_electrostatic_fmm_blocks(bem_PanelInteraction& pair);

// The block-diagonal part of a tree operator of one function per facet on
// both sides (each unknown in one leaf): the inverses of the leaves' self
// blocks times 1/s, a preconditioner of s A. A leaf whose block LAPACK
// finds singular, and every operator of another layout, keep the identity.
class FmmSelfBlockInverse {
public:
    FmmSelfBlockInverse(const bem_Matrix& m, double s);
    // y = the blocks' inverses applied to x (n unknowns; those of no block
    // copied). x and y must not overlap.
    void apply(const double* x, double* y, int n) const;

private:
    struct Block {
        std::vector<int> unknowns;
        std::vector<double> inverse; // column-major, unknowns^2
    };
    std::vector<Block> blocks_;
    mutable std::vector<double> gathered_, solved_;
};

} // namespace voluna::detail
