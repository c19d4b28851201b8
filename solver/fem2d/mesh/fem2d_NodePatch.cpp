// Node patch: construction from a mesh point and release of its arrays.
#include "fem2d_NodePatch.h"

fem2d_NodePatch::fem2d_NodePatch(fem2d_Point* base)
{
    label = -100;
    next = nullptr;
    if (!base)
        return;
    base_point = base;
    label = -99;
    base->patch = this;
    panel_count = base->panel_count;
    const int n = panel_count > 0 ? panel_count : 0;
    opposite_edges = new fem2d_Edge*[n]();
    ring_triangles = new fem2d_Triangle*[n]();
    spoke_edges = new fem2d_Edge*[n + 1]();
    ring_points = new fem2d_Point*[n + 1]();
    x = base->x;
    y = base->y;
}

// The base point is not touched: it may be gone already when the regions
// release their patches after the mesh.
fem2d_NodePatch::~fem2d_NodePatch()
{
    delete[] opposite_edges;
    delete[] ring_triangles;
    delete[] spoke_edges;
    delete[] ring_points;
}

void fem2d_NodePatch::commit_position()
{
    if (base_point) {
        base_point->x = x;
        base_point->y = y;
    }
    label = -98;
}
