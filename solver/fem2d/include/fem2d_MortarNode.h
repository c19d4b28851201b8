// A mesh point's record on a mortar interface: its interface coordinate and
// the coupling entries (D on slave nodes, M on master nodes). Owned by the
// point's `mortar_node` and deleted with the point.
#pragma once

#include <vector>

class fem2d_Point;

class fem2d_MortarNode {
public:
    std::vector<fem2d_Point*> coupled;     // nodes the entries refer to
    std::vector<double> weights;           // entries, parallel to coupled
    std::vector<fem2d_Point*> coupled_pos; // positive part of the anti-periodic split
    std::vector<double> weights_pos;
    std::vector<fem2d_Point*> coupled_neg; // negative part of the split
    std::vector<double> weights_neg;
    double angle = 0.0;    // radians in [0, 2 pi)
    double position = 0.0; // linear coordinate
    int is_slave = 0;      // 1 slave-side node, 0 master-side node
    double weight = 1.0;

    explicit fem2d_MortarNode(int is_slave_) : is_slave(is_slave_) {}
    // The side of the node: 0 master, 1 slave.
    int mortar_link_side() const { return is_slave; }
};
