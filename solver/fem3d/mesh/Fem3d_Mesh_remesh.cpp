// The mesh side of moving parts: the calls into the geometry library's
// current model go through the remesh seam, region tag = domain id + 1;
// the moving points turn or shift in place and come back from their
// `initial` copies; a rigid turn also turns the boundary normals and the
// magnets it carries.
#include "Fem3d_Mesh.h"

#include "Fem3d_Sys.h"
#include "fem3d_Bndcd.h"
#include "fem3d_BndcdList.h"
#include "fem3d_DomainList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Motion.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_SourceList.h"

#include "mesh/detail/remesh_seam.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace {

constexpr const char* kNoFace = "\n Can't find face by tag = %d \n";
constexpr const char* kNoRegion = "\n Can't find region by tag = %d \n";

int region_tag(int domain)
{
    return domain + 1;
}

bool on_absorbing_boundary(const fem3d_BndcdList* list, int ref)
{
    for (const fem3d_Absorbing* a = list ? list->absorbing.head : nullptr; a; a = a->next)
        if (a->id == ref)
            return true;
    return false;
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

void Fem3d_Mesh::update_mesh_rotation(fem3d_Motion* motion, double angle, fem3d_SourceList* sources)
{
    if (!motion)
        return;
    const double length = std::hypot(motion->axis[0], motion->axis[1], motion->axis[2]);
    double axis[3] = {0.0, 0.0, 1.0};
    if (length > 0.0)
        for (int k = 0; k < 3; ++k)
            axis[k] = motion->axis[k] / length;
    double c[3];
    motion->get_ref_pt(c);
    fem3d_Point centre;
    centre.set_coor(c[0], c[1], c[2]);
    const fem3d_Point origin;
    const fem3d_BndcdList* conditions = sys ? sys->bndcd_list : nullptr;
    for (fem3d_Point* p = points ? points->head : nullptr; p; p = p->next)
        p->moved = 0;
    for (fem3d_Facet* f = facets ? facets->head : nullptr; f; f = f->next)
        f->normal_rotated = 0;
    for (fem3d_Element* el = elements ? elements->head : nullptr; el; el = el->next) {
        if (!motion->is_motion_domain(el->domain_id))
            continue;
        for (int k = 0; k < el->n_vertices; ++k) {
            fem3d_Point* v = el->vertices[k];
            if (v->moved)
                continue;
            if (!v->initial) {
                v->initial = new fem3d_Point;
                v->initial->set_coor(v->x, v->y, v->z);
            }
            v->self_rotation(angle, &centre, axis);
        }
        for (int k = 0; k < el->n_facets; ++k) {
            fem3d_Facet* f = el->facets[k];
            if (!f->normal_rotated && on_absorbing_boundary(conditions, f->ref))
                f->outer_normal_rotation(angle, &origin, axis);
        }
    }
    if (sources && domains)
        sources->rotate_magnet_sources(domains, motion->domains, angle, const_cast<fem3d_Point*>(&origin), axis);
}
