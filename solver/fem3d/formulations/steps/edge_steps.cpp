// The shared edge-formulation steps (see edge_steps.h).
#include "formulations/steps/edge_steps.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_BndcdList.h"
#include "fem3d_DofList.h"
#include "fem3d_Edge.h"
#include "fem3d_Energy.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"

#include "formulations/solve/local_list.h"

#include <algorithm>

namespace voluna::detail {

void number_edge_unknowns(Fem3d_Sys* sys, Fem3d_Mesh*, fem3d_DofList& dofs)
{
    {
        // The copy keeps the system's own list unchanged. Only the initiation reads it, so the
        // block ends its life before the numbering and the pattern are built.
        LocalList local;
        if (sys->bndcd_list)
            sys->bndcd_list->copy_neumann_as_dirichlet_to(local.list);
        dofs.edge_element_dof_initiation(local.list, nullptr);
    }
    dofs.build_edge_element_dof();
    dofs.edge_element_non_zero_entries(nullptr);
}

std::vector<double> terminal_potentials(const Fem3d_Sys* sys, const Fem3d_Mesh* mesh)
{
    const fem3d_PointList* points = mesh->points;
    // At least one entry is allocated, so a mesh without points still gives a non-empty vector.
    std::vector<double> potential(static_cast<std::size_t>(std::max(points->count, 1)), 0.0);
    if (sys->bndcd_list == nullptr)
        return potential;
    for (const fem3d_Dirichlet* d = sys->bndcd_list->dirichlet.head; d; d = d->next) {
        // An entry with domain_id 7 and id 3 matches points of reference 7; with domain_id 0 it
        // matches reference 3. When two entries share a label, the later one in the list wins.
        const int label = d->domain_id > 0 ? d->domain_id : d->id;
        for (const fem3d_Point* p = points->head; p; p = p->next)
            if (p->ref == label && p->id >= 0 && p->id < points->count)
                potential[static_cast<std::size_t>(p->id)] = d->value;
    }
    return potential;
}

void restore_facet_references(Fem3d_Mesh* mesh, const std::vector<int>& refs)
{
    std::size_t k = 0;
    // Facets and saved references are paired by list order alone, so refs must have been saved in
    // this order. Facets beyond the end of refs keep what they have.
    for (fem3d_Facet* f = mesh->facets->head; f && k < refs.size(); f = f->next) {
        f->ref = refs[k++];
        // An edge takes the reference of the last facet that holds it, a point the first non-zero
        // one. If facets of references 2 and 5 follow each other and share an edge and an
        // unlabelled point, the edge ends with 5 and the point with 2.
        for (int m = 0; m < f->n_edges; ++m)
            f->edges[m]->ref = f->ref;
        for (int m = 0; m < f->n_points; ++m)
            if (f->points[m]->ref == 0)
                f->points[m]->ref = f->ref;
    }
}

void integrate_edge_energy(Fem3d_Sys* sys, Fem3d_Mesh* mesh, FILE* log_file)
{
    fem3d_Energy energy(sys, mesh, 2);
    energy.log_file = log_file;
    energy.elm_mtx_allocation();
    energy.edge_element_energy_integration();
    energy.elm_mtx_delete();
}

} // namespace voluna::detail
