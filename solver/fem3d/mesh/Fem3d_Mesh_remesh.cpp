// The mesh side of moving parts that the geometry library remeshes: the
// calls into its current model go through the remesh seam, region tag =
// domain id + 1; the moving points turn or shift in place and come back
// from their `initial` copies.
#include "Fem3d_Mesh.h"

#include "fem3d_Point.h"
#include "fem3d_PointList.h"

#include "mesh/detail/remesh_seam.h"

#include <cstdio>
#include <string>

namespace {

constexpr const char* kNoFace = "\n Can't find face by tag = %d \n";
constexpr const char* kNoRegion = "\n Can't find region by tag = %d \n";

int region_tag(int domain)
{
    return domain + 1;
}

} // namespace

void Fem3d_Mesh::reassembly_model_mesh_to_shift_selected_domain_to_end(int domain, const char* path)
{
    const int tag = region_tag(domain);
    if (!voluna_mesh::remesh_seam().reassemble_region_last(*this, tag, path ? path : ""))
        std::printf(kNoFace, tag);
}

void Fem3d_Mesh::remesh_domain(int domain, const char* path)
{
    const int tag = region_tag(domain);
    if (!voluna_mesh::remesh_seam().remesh_region(tag, path ? path : ""))
        std::printf(kNoRegion, tag);
}

void Fem3d_Mesh::rotate_mesh_movepart_inside(double angle, fem3d_Point* centre, double* axis)
{
    for (fem3d_Point* p = points ? points->head : nullptr; p; p = p->next)
        if (p->in_moving_part)
            p->self_rotation(angle, centre, axis);
}

void Fem3d_Mesh::translate_mesh_movepart_inside(double dx, double dy, double dz)
{
    for (fem3d_Point* p = points ? points->head : nullptr; p; p = p->next)
        if (p->in_moving_part) {
            p->x += dx;
            p->y += dy;
            p->z += dz;
        }
}

void Fem3d_Mesh::restore_moved_mesh()
{
    for (fem3d_Point* p = points ? points->head : nullptr; p; p = p->next)
        if (p->initial) {
            p->x = p->initial->x;
            p->y = p->initial->y;
            p->z = p->initial->z;
        }
}
