// The coupling operator numbers its vertex functions by the points' first
// dof number: while it is built, the boundary points of a finite-element /
// boundary-element coupling carry their boundary indices there (-1 for a
// point without one), and get their own numbers back afterwards. Its
// magnetic kind numbers the boundary edges by their dof numbers the same
// way (BoundaryEdgeNumbering, after set_bem_edge_dof).
#pragma once

#include "bem_Mesh.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"

#include <utility>
#include <vector>

namespace voluna::detail {

class BoundaryNumbering {
public:
    explicit BoundaryNumbering(bem_Mesh* mesh)
    {
        for (fem3d_Point* p = mesh->points ? mesh->points->head : nullptr; p != nullptr;
             p = p->bem_next) {
            kept_.push_back({p, p->dof_no[0]});
            p->dof_no[0] = p->bem_dof_no[0] >= 0 ? p->bem_dof_no[0] : -1;
        }
    }
    BoundaryNumbering(const BoundaryNumbering&) = delete;
    BoundaryNumbering& operator=(const BoundaryNumbering&) = delete;
    ~BoundaryNumbering()
    {
        for (const auto& [p, d] : kept_)
            p->dof_no[0] = d;
    }

private:
    std::vector<std::pair<fem3d_Point*, int>> kept_;
};

class BoundaryEdgeNumbering {
public:
    explicit BoundaryEdgeNumbering(bem_Mesh* mesh)
    {
        for (fem3d_Edge* e = mesh->edges ? mesh->edges->head : nullptr; e != nullptr;
             e = e->bem_next) {
            kept_.push_back({e, e->dof_no});
            e->dof_no = e->bem_dof_no >= 0 ? e->bem_dof_no : -1;
        }
    }
    BoundaryEdgeNumbering(const BoundaryEdgeNumbering&) = delete;
    BoundaryEdgeNumbering& operator=(const BoundaryEdgeNumbering&) = delete;
    ~BoundaryEdgeNumbering()
    {
        for (const auto& [e, d] : kept_)
            e->dof_no = d;
    }

private:
    std::vector<std::pair<fem3d_Edge*, int>> kept_;
};

} // namespace voluna::detail
