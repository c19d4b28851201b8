// The coupling operator numbers its vertex functions by the points' first
// dof number: while it is built, the boundary points of a finite-element /
// boundary-element coupling carry their boundary indices there (-1 for a
// point without one), and get their own numbers back afterwards.
#pragma once

#include "bem_Mesh.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"

#include <utility>
#include <vector>

namespace voluna::detail {

class BoundaryNumbering {
public:
    explicit BoundaryNumbering(bem_Mesh* mesh)
    {
        for (fem3d_Point* p = mesh->points ? mesh->points->head : nullptr; p != nullptr; p = p->bem_next) {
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

} // namespace voluna::detail
