/*
 * Numbers the unknowns of an h-oriented solve in two stages on the same mesh. The first treats the
 * problem as steady-current to mark conductors and their terminals and to build the cuts where the
 * mesh has no links. The second takes the caller's problem type, identifies the elements again and
 * has the DOF list number the unknowns and lay out the matrix pattern. field_unknowns reads the
 * numbers left on points and edges, so it belongs after the numbering.
 */
#include "formulations/steps/h_oriented_numbering.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Cut.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_FacetList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"

#include "formulations/solve/local_list.h"

#include <algorithm>

namespace voluna::detail {

namespace {
constexpr int kSteadyCurrent = 1;
}

void number_h_oriented_unknowns(Fem3d_Sys* sys, Fem3d_Mesh* mesh, fem3d_DofList& dofs,
                                const HOrientedNumbering& how)
{
    fem3d_BndcdList* bc = sys->bndcd_list;
    fem3d_FacetList* facets = mesh->facets;
    // The conductor Neumann entries are out of the list for the whole conductor and cut stage;
    // they come back before the numbering.
    if (bc)
        bc->remove_conductor_neumann(facets);
    mesh->edges->clear_reference();
    mesh->edges->reset_dof();
    mesh->points->clear_reference();
    mesh->points->reset_dof();
    mesh->edges->reset_link();
    // The conductors as a steady-current problem sees them; a conductor
    // outside the eddy-current domains carries no edge field.
    sys->problem_type = kSteadyCurrent;
    mesh->elements->element_domain_identification(sys, mesh);
    // A conductor element without a domain counts as outside the eddy-current domains and is
    // excluded too.
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next)
        if (el->conductor && !(el->domain && el->domain->is_eddycurrent()))
            el->excluded = el->reserved_flag = 1;
    if (bc) {
        bc->identify_conductor_facets(mesh);
        if (how.with_dirichlet) {
            mesh->points->assign_dirichlet_reference(bc, facets, nullptr);
            mesh->edges->assign_dirichlet_reference(bc, facets, nullptr);
        }
    }
    mesh->points->assign_cond_terminal_reference(facets);
    mesh->edges->assign_cond_terminal_reference(facets);
    if (mesh->edges->n_link == 0) {
        fem3d_Cut cut;
        cut.sys = sys;
        cut.mesh = mesh;
        cut.volume_scan = 1;
        cut.bndcd_list = bc;
        how.build_cuts(cut);
    }
    // Like build_cuts, this callback still runs under the steady-current type; the caller's type
    // is set only below.
    if (how.after_cuts)
        how.after_cuts();
    sys->problem_type = how.problem_type;
    mesh->elements->element_domain_identification(sys, mesh);
    if (bc)
        bc->add_conductor_neumann(facets);
    {
        // Without with_dirichlet the list stays empty, and the numbering starts from no Dirichlet
        // entry.
        const LocalList local;
        if (how.with_dirichlet && bc)
            bc->copy_dirichlet_to(local.list);
        dofs.h_oriented_dof_initiation(local.list);
    }
    dofs.build_h_oriented_dof();
    dofs.h_oriented_non_zero_entries();
}

int field_unknowns(const Fem3d_Mesh* mesh)
{
    // Numbers count from 0, hence the + 1: a highest number of 41 on the points and 99 on the
    // edges gives 100. A negative number never raises the result.
    int first = 0;
    for (const fem3d_Point* p = mesh->points->head; p; p = p->next)
        first = std::max(first, p->dof_no[0] + 1);
    for (const fem3d_Edge* e = mesh->edges->head; e; e = e->next)
        first = std::max(first, e->dof_no + 1);
    return first;
}

} // namespace voluna::detail
