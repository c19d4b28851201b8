// Element ownership under mpirun: the element list split into one
// contiguous block per rank, of about equal work. Block b holds elements
// first(b) .. end(b) - 1 in the list's own order; a list of fewer elements
// than blocks leaves the last blocks empty. Contiguous blocks of a mesh
// whose numbering follows its geometry share few nodes, and splitting them
// costs one pass over the work figures.
#pragma once

#include <vector>

class fem_ElementBlocks {
public:
    // Blocks of equal element counts (within one element).
    fem_ElementBlocks(int n_elements, int n_blocks);
    // Blocks of about equal summed work (work[e] >= 0, the cost of element
    // e): no block's work exceeds total / n_blocks by more than one
    // element's. Throws yExceptionLib (21, 1052003) for n_blocks < 1 or a
    // negative or non-finite work figure.
    fem_ElementBlocks(const std::vector<double>& work, int n_blocks);

    int blocks() const { return static_cast<int>(first_.size()) - 1; }
    int first(int block) const { return first_[block]; }
    int end(int block) const { return first_[block + 1]; }
    int size(int block) const { return end(block) - first(block); }
    // The block that holds element e (0 <= e < the element count).
    int owner(int element) const;

private:
    std::vector<int> first_; // blocks() + 1 offsets, first_[0] = 0
};
