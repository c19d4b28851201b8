// Tie of a slave point or edge to its master on a matching or mortar
// boundary. The slave's `link` owns the record; the target is not owned.
#pragma once

class fem2d_Edge;
class fem2d_Point;

class fem2d_PeriodicLink {
public:
    double factor = 1.0; // +1 periodic, -1 anti-periodic
    union Target {
        fem2d_Point* point;
        fem2d_Edge* edge;
    } target{nullptr}; // the master point (point links) or master edge (edge links)

    fem2d_PeriodicLink() = default;
    fem2d_PeriodicLink(double factor_, fem2d_Point* master) : factor(factor_)
    {
        target.point = master;
    }
    fem2d_PeriodicLink(double factor_, fem2d_Edge* master) : factor(factor_)
    {
        target.edge = master;
    }
};
