// The point of the lower side (y = 0) nearest to a fraction of the mesh's
// width, whatever length unit the reader keeps the coordinates in.
#pragma once

#include "Fem2d_Mesh.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"

#include <algorithm>
#include <cmath>

inline const fem2d_Point* lower_side_point_at(const Fem2d_Mesh& mesh, double fraction)
{
    double right = 0.0;
    for (const fem2d_Point* p = mesh.points->head; p; p = p->next)
        right = std::max(right, p->x);
    const double x = right * fraction;
    const fem2d_Point* best = nullptr;
    for (const fem2d_Point* p = mesh.points->head; p; p = p->next)
        if (p->y == 0.0 && (!best || std::fabs(p->x - x) < std::fabs(best->x - x)))
            best = p;
    return best;
}
