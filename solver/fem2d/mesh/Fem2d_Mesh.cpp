// Mesh record: release of its lists and part meshes, and the feature size.
#include "Fem2d_Mesh.h"

#include "fem2d_DomainList.h"
#include "fem2d_EdgeList.h"
#include "fem2d_LineList.h"
#include "fem2d_PointList.h"
#include "fem2d_TriangleList.h"

#include "detail/list_chain.h"

#include <cmath>

Fem2d_Mesh::~Fem2d_Mesh()
{
    delete_part_meshes();
    release_part_view();
    delete_mesh();
}

// The view's lists hold this mesh's chains: they are emptied, then the
// view and its list records go.
void Fem2d_Mesh::release_part_view()
{
    if (!part_view_)
        return;
    if (part_view_->points)
        part_view_->points->head = part_view_->points->tail = nullptr;
    if (part_view_->edges)
        part_view_->edges->head = part_view_->edges->tail = nullptr;
    if (part_view_->triangles)
        part_view_->triangles->head = part_view_->triangles->tail = nullptr;
    part_view_.reset();
}

double Fem2d_Mesh::feature_size() const
{
    return std::hypot(xmax_ - xmin_, ymax_ - ymin_);
}

void Fem2d_Mesh::delete_mesh()
{
    delete_mesh_structure();
    planix_detail::delete_list(domains, &fem2d_DomainList::delete_domain_list);
    planix_detail::delete_list(lines, &fem2d_LineList::delete_line_list);
}

// Entry 0 is the part stored before the first remesh; it is not owned.
void Fem2d_Mesh::delete_part_meshes()
{
    for (std::size_t i = 1; i < part_meshes.size(); ++i)
        delete part_meshes[i];
    part_meshes.clear();
}

void Fem2d_Mesh::delete_mesh_structure()
{
    planix_detail::delete_list(points, &fem2d_PointList::delete_point_list);
    planix_detail::delete_list(edges, &fem2d_EdgeList::delete_edge_list);
    planix_detail::delete_list(triangles, &fem2d_TriangleList::delete_triangle_list);
}
