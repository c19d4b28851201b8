// The facet terms of the nodal panels (convection, radiation, impedance),
// one formula for the nodal assembly and the solid kernel. A triangle
// takes its three points; a quadrilateral, a side of a prism or a brick,
// its four corners in cyclic order, taken as a parallelogram as the
// elements' maps are. Convection weighs half its consistent mass and half
// its lumped one (a triangle's A/4 on the diagonal and A/24 off it; a
// parallelogram's 13A/72, A/36 along a side and A/72 across), the
// impedance its consistent mass (A/12 (1 + delta); A/9, A/18 and A/36),
// and each corner takes A/n of the facet's loads.
#pragma once

#include "fem3d_Edge.h"
#include "fem3d_Facet.h"
#include "fem3d_Point.h"

namespace voluna::detail {

// A facet's corners in cyclic order: indices into its points (n = 3 or 4;
// a facet of more points, a second-order one, takes its first three).
struct FacetCycle {
    int n = 3;
    int point[4] = {0, 1, 2, -1};
};

inline FacetCycle facet_cycle(const fem3d_Facet& facet)
{
    FacetCycle c;
    if (facet.n_points != 4)
        return c;
    // The corner across from the first: a parallelogram's diagonals share
    // their midpoint, p0 + p_k = p_j + p_l.
    const fem3d_Point* const* p = facet.points;
    int across = 2;
    double closest = -1.0;
    for (int k = 1; k < 4; ++k) {
        const int j = k == 1 ? 2 : 1, l = k == 3 ? 2 : 3;
        const double d[3] = {p[0]->x + p[k]->x - p[j]->x - p[l]->x,
                             p[0]->y + p[k]->y - p[j]->y - p[l]->y,
                             p[0]->z + p[k]->z - p[j]->z - p[l]->z};
        const double gap = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        if (closest < 0.0 || gap < closest) {
            closest = gap;
            across = k;
        }
    }
    c.n = 4;
    c.point[0] = 0;
    c.point[1] = across == 1 ? 2 : 1;
    c.point[2] = across;
    c.point[3] = across == 3 ? 2 : 3;
    return c;
}

// +1 when the edge e runs along the cycle's order of the facet's corners,
// -1 against it, 0 when it is no side of the cycle.
inline double cycle_sense(const fem3d_Facet& facet, const FacetCycle& cycle, const fem3d_Edge& e)
{
    for (int a = 0; a < cycle.n; ++a) {
        const fem3d_Point* from = facet.points[cycle.point[a]];
        const fem3d_Point* to = facet.points[cycle.point[(a + 1) % cycle.n]];
        if (e.p[0] == from && e.p[1] == to)
            return 1.0;
        if (e.p[0] == to && e.p[1] == from)
            return -1.0;
    }
    return 0.0;
}

// Convection's weight of corners a and b (cyclic places) of a facet of n.
inline double convection_weight(int n, int a, int b)
{
    if (n == 3)
        return a == b ? 1.0 / 4.0 : 1.0 / 24.0;
    const int apart = a > b ? a - b : b - a;
    return apart == 0 ? 13.0 / 72.0 : apart == 2 ? 1.0 / 72.0 : 1.0 / 36.0;
}

// The consistent surface mass's weight as a count of parts of the area
// (surface_mass_parts of them make it whole); a triangle's doubles where
// the two points share an unknown (same).
inline int surface_mass_parts(int n)
{
    return n == 3 ? 12 : 36;
}

inline double surface_mass_count(int n, int a, int b, bool same)
{
    if (n == 3)
        return same ? 2.0 : 1.0;
    const int apart = a > b ? a - b : b - a;
    return apart == 0 ? 4.0 : apart == 2 ? 1.0 : 2.0;
}

} // namespace voluna::detail
