// Chain record of an edge in the boundary-element spanning tree: the edges
// of the chain with one signed multiplicity each.
#pragma once

#include <vector>

class fem3d_Edge;

class fem3d_EdgeChain {
public:
    int index = -1;
    bool is_branch = false;
    std::vector<fem3d_Edge*> edges;
    std::vector<int> mult;

    // Cancels entries of the same edge with opposite multiplicities and
    // drops the zero entries; equal multiplicities print an error.
    void reduce();
};
