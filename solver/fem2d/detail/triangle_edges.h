// The local edges of a triangle as the post-processing integrals walk them,
// and the point positions they integrate over.
#pragma once

#include "fem2d_Edge.h"
#include "fem2d_Point.h"
#include "fem2d_Triangle.h"

namespace planix_detail {

// Local edge p runs from corner kEdgeEnds[p][0] to corner kEdgeEnds[p][1].
inline constexpr int kEdgeEnds[3][2] = {{0, 1}, {0, 2}, {1, 2}};

// +1 when the mesh edge of slot p runs along the local edge (corner i to j).
inline double edge_orientation(const fem2d_Triangle* t, int p)
{
    return t->edges[p]->p1 == t->points[kEdgeEnds[p][0]] ? 1.0 : -1.0;
}

// Where p stands now: its moved copy once it has moved.
inline const fem2d_Point* geometry_point(const fem2d_Point* p)
{
    return (p->has_moved && p->moved) ? p->moved : p;
}

} // namespace planix_detail
