// Mesh record: release of its lists and part meshes, and the feature size.
#include "Fem2d_Mesh.h"

#include "fem2d_DomainList.h"
#include "fem2d_EdgeList.h"
#include "fem2d_LineList.h"
#include "fem2d_PointList.h"
#include "fem2d_TriangleList.h"

#include <cmath>

Fem2d_Mesh::~Fem2d_Mesh()
{
    delete_part_meshes();
    delete_mesh();
}

double Fem2d_Mesh::feature_size() const
{
    return std::hypot(xmax_ - xmin_, ymax_ - ymin_);
}

void Fem2d_Mesh::delete_mesh()
{
    delete_mesh_structure();
    if (domains) {
        domains->delete_domain_list();
        delete domains;
        domains = nullptr;
    }
    if (lines) {
        lines->delete_line_list();
        delete lines;
        lines = nullptr;
    }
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
    if (points) {
        points->delete_point_list();
        delete points;
        points = nullptr;
    }
    if (edges) {
        edges->delete_edge_list();
        delete edges;
        edges = nullptr;
    }
    if (triangles) {
        triangles->delete_triangle_list();
        delete triangles;
        triangles = nullptr;
    }
}
