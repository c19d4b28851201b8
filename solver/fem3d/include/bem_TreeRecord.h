// The spanning-tree record of a boundary-element edge: whether the edge is
// a tree branch (an unknown), its branch number, and its expression as a
// signed sum of branch edges (edges[i] with signs[i], +1 or -1). The edge
// owns its record; the terms point at other edges of the same mesh.
#pragma once

#include <cstdint>
#include <vector>

class fem3d_Edge;

class bem_TreeRecord {
public:
    int branch_number = -1; // -1 until numbered
    std::uint8_t branch = 0;
    std::vector<fem3d_Edge*> edges;
    std::vector<int> signs;
};

// Removes the pairs of terms of the same edge with opposite signs. An edge
// left twice with the same sign prints "Error: the built tree is wrong!".
void remove_cancelling_edges(bem_TreeRecord* record);
