// One walk round a facet's boundary for the cut builder: edge 0 forward,
// then each unvisited edge that touches the current end. Its signs give the
// circulation of edge values along the walk whatever the point order of the
// facet's record; its corners, in walk order, the walk's sense in space.
#pragma once

#include "fem3d_Edge.h"
#include "fem3d_Facet.h"
#include "fem3d_Point.h"

namespace voluna::detail {

struct FacetWalk {
    int n;                        // edges (3 or 4)
    int sign[4];                  // +1: edge k runs along the walk
    const fem3d_Point* corner[4]; // corner[k]: where the walk stands before its k-th step
};

inline FacetWalk walk_facet(const fem3d_Facet& f)
{
    FacetWalk w{f.n_edges, {1, 1, 1, 1}, {f.edges[0]->p[0], f.edges[0]->p[1], nullptr, nullptr}};
    bool seen[4] = {true, false, false, false};
    const fem3d_Point* end = f.edges[0]->p[1];
    for (int step = 1; step < f.n_edges; ++step)
        for (int j = 1; j < f.n_edges; ++j) {
            const fem3d_Edge* e = f.edges[j];
            if (seen[j] || (e->p[0] != end && e->p[1] != end))
                continue;
            seen[j] = true;
            w.sign[j] = e->p[0] == end ? 1 : -1;
            end = e->p[0] == end ? e->p[1] : e->p[0];
            if (step + 1 < f.n_edges)
                w.corner[step + 1] = end;
            break;
        }
    return w;
}

} // namespace voluna::detail
