/*
 * Guards a motion step that turns part of the mesh. Two checks, which change nothing in the mesh,
 * refuse an unsupported motion or a moving part that touches the open boundary by throwing. Once
 * the part has been turned, the caller tells the TurnedPart guard, whose destructor then restores
 * the rest position however the scope is left.
 */
#include "formulations/steps/turned_part.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_Bndcd.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Motion.h"
#include "fem3d_Point.h"
#include "fem3d_SourceList.h"
#include "yException3D.h"

#include "assembly/detail/unavailable.h"

#include <cstdio>
#include <set>

namespace voluna::detail {

namespace {

constexpr const char* kMotionType = "The motion type is not supported !\n";
constexpr int kMotionTypeType = 11;
constexpr int kMotionTypeCode = 1050029;

} // namespace

void require_rotation(const fem3d_Motion* motion)
{
    if (motion != nullptr && motion->is_rotation())
        return;
    std::printf("%s", kMotionType);
    throw yException3D(kMotionTypeType, kMotionTypeCode, "%s", kMotionType);
}

void refuse_turning_the_open_boundary(const Fem3d_Sys* sys, const Fem3d_Mesh* mesh,
                                      const fem3d_Motion* motion)
{
    // Panel ids select the facets, the facets give their corner points, and the moving elements
    // are tested against those points. Without a "bem" boundary the sets stay empty and nothing is
    // refused.
    std::set<int> panels;
    for (const fem3d_BemBoundary* b = sys->bndcd_list ? sys->bndcd_list->bem.head : nullptr; b;
         b = b->next)
        panels.insert(b->panel_id);
    std::set<const fem3d_Point*> open;
    for (const fem3d_Facet* f = mesh->facets ? mesh->facets->head : nullptr; f; f = f->next)
        if (panels.count(f->ref))
            for (int k = 0; k < 3; ++k)
                open.insert(f->points[k]);
    for (const fem3d_Element* el = mesh->elements ? mesh->elements->head : nullptr; el;
         el = el->next) {
        if (!motion->is_motion_domain(el->domain_id))
            continue;
        // Points are compared by address, so a single shared vertex is enough to refuse. motion is
        // used unchecked above and must not be null.
        for (int k = 0; k < el->n_vertices; ++k)
            if (open.count(el->vertices[k]))
                not_available(
                    "the FEM-BEM motion of a moving part that touches the \"bem\" boundary");
    }
}

void put_at_rest(Fem3d_Sys* sys, Fem3d_Mesh* mesh)
{
    mesh->restore_moved_mesh();
    if (sys->source_list)
        sys->source_list->refresh_linked_values();
}

// Runs during exception unwinding too, so sys_ and mesh_ must outlive the guard; an exception
// escaping from here would end the program.
TurnedPart::~TurnedPart()
{
    if (turned_)
        put_at_rest(sys_, mesh_);
}

} // namespace voluna::detail
