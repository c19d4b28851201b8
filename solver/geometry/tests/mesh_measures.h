// Measures of a model's current mesh for the meshing tests, computed from
// the node coordinates alone: areas of the facets and volumes of the
// tetrahedra on an entity, and the nodes an entity lists.
#pragma once

#include "GModel.h"

#include "UniMesh.h"
#include "mesh_Block.h"
#include "mesh_BlockList.h"
#include "mesh_Facet.h"
#include "mesh_FacetList.h"
#include "mesh_Point.h"
#include "mesh_PointList.h"

#include <cmath>

namespace shapel_test {

inline double triangle_area(const mesh_Facet* f)
{
    const mesh_Point *a = f->points[0], *b = f->points[1], *c = f->points[2];
    const double u[3] = {b->x - a->x, b->y - a->y, b->z - a->z},
                 v[3] = {c->x - a->x, c->y - a->y, c->z - a->z};
    const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                         u[0] * v[1] - u[1] * v[0]};
    return 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
}

inline double tetra_volume(const mesh_Block* t)
{
    const mesh_Point* p = t->points[0];
    double e[3][3];
    for (int i = 0; i < 3; ++i) {
        const mesh_Point* q = t->points[i + 1];
        e[i][0] = q->x - p->x;
        e[i][1] = q->y - p->y;
        e[i][2] = q->z - p->z;
    }
    const double det = e[0][0] * (e[1][1] * e[2][2] - e[1][2] * e[2][1]) -
                       e[0][1] * (e[1][0] * e[2][2] - e[1][2] * e[2][0]) +
                       e[0][2] * (e[1][0] * e[2][1] - e[1][1] * e[2][0]);
    return std::fabs(det) / 6.0;
}

// Summed area of the facets of the current mesh whose ref is tag (-1: all).
inline double facet_area(const UniMesh& mesh, int tag = -1)
{
    double area = 0.0;
    for (const mesh_Facet* f = mesh.facets ? mesh.facets->head_facet : nullptr; f; f = f->next)
        if (tag < 0 || f->ref == tag)
            area += triangle_area(f);
    return area;
}

inline double block_volume(const UniMesh& mesh, int tag = -1)
{
    double volume = 0.0;
    for (const mesh_Block* b = mesh.blocks ? mesh.blocks->head_block : nullptr; b; b = b->next)
        if (tag < 0 || b->ref == tag)
            volume += tetra_volume(b);
    return volume;
}

inline int node_count(const UniMesh& mesh)
{
    int n = 0;
    for (const mesh_Point* p = mesh.points ? mesh.points->head_point : nullptr; p; p = p->next)
        ++n;
    return n;
}

} // namespace shapel_test
