// The shared scalar-potential steps (see scalar_potential_steps.h).
#include "formulations/steps/scalar_potential_steps.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_BndcdList.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_EdgeList.h"
#include "fem3d_FacetList.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SourceList.h"

#include "assembly/detail/dof_columns.h"
#include "detail/solution_file.h"
#include "formulations/solve/linear_solve.h"
#include "formulations/solve/local_list.h"
#include "mesh/detail/entity_pools.h"

namespace voluna::detail {

// Works in stages on one boundary list: the sources are folded into it, points and edges take
// their references from it, and the unknowns are numbered from a local copy of its entries.
// Without a boundary list the references stay cleared and nothing is copied for the numbering.
void number_scalar_potential(Fem3d_Sys* sys, Fem3d_Mesh* mesh, fem3d_DofList& dofs, bool matching)
{
    fem3d_BndcdList* bc = sys->bndcd_list;
    // Has to come before the references and the copy below: both read this list, so a voltage
    // source added later would be missed by them.
    if (bc)
        bc->add_VI_soucre_to_dirichlet(sys->source_list);
    fem3d_PointList* points = mesh->points;
    fem3d_EdgeList* edges = mesh->edges;
    fem3d_FacetList* facets = mesh->facets;
    // Cleared even without a boundary list, so references from an earlier numbering of the mesh
    // cannot linger.
    points->clear_reference();
    if (edges)
        edges->clear_reference();
    if (bc) {
        points->assign_dirichlet_reference(bc, facets, nullptr);
        if (matching)
            points->assign_master_slave_reference(bc, facets, nullptr);
        points->assign_floatingp_reference(bc, facets);
        if (edges) {
            edges->assign_dirichlet_reference(bc, facets, nullptr);
            edges->assign_floatingp_reference(bc, facets);
        }
    }
    LocalList local;
    if (bc) {
        bc->copy_dirichlet_to(local.list);
        if (matching)
            bc->copy_matching_to(local.list);
    }
    dofs.nodal_element_dof_initiation(local.list, nullptr);
    dofs.build_nodal_element_dof();
    dofs.nodal_element_non_zero_entries(nullptr);
}

bool nodal_solve_without_edges(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh)
{
    if (sys.bem_method != 0 || sys.port_extraction != 0 || sys.is_coupled || sys.formulation != 0 ||
        sys.edge_order != 1)
        return false;
    // One domain with such unknowns is enough to refuse; a mesh without domains passes.
    for (const fem3d_Domain* d = mesh.domains ? mesh.domains->head : nullptr; d != nullptr;
         d = d->next)
        if (d->n_mid_edge_dof != 0 || d->n_facet_dof != 0)
            return false;
    return true;
}

void build_deferred_edges(Fem3d_Sys* sys, Fem3d_Mesh* mesh, fem3d_DofList* dofs,
                          fem3d_Solution* record, bool matching)
{
    // The step stored by finish_deferred_edges calls this function too, so sys->edge_completion
    // must be emptied before that step runs, or it returns here having built nothing.
    if (mesh->edges != nullptr || sys->edge_completion) // built, or kept for later
        return;
    fem3d_EdgeList* edges = mesh->require_edges();
    if (edges == nullptr)
        return;
    if (record != nullptr && record->nodal != nullptr)
        record->edge_vector_allocation(mesh);
    if (dofs == nullptr)
        return;
    // The voltage sources joined the Dirichlet entries in the numbering.
    fem3d_BndcdList* bc = sys->bndcd_list;
    // Repeats the edge half of number_scalar_potential; matching must be the value the solve was
    // numbered with, or the marks would follow other entries.
    edges->clear_reference();
    LocalList local;
    if (bc) {
        edges->assign_dirichlet_reference(bc, mesh->facets, nullptr);
        edges->assign_floatingp_reference(bc, mesh->facets);
        bc->copy_dirichlet_to(local.list);
        if (matching)
            bc->copy_matching_to(local.list);
    }
    dofs->nodal_element_edge_marks(local.list, nullptr);
}

void finish_deferred_edges(Fem3d_Sys* sys, Fem3d_Mesh* mesh, fem3d_DofList& dofs,
                           fem3d_Solution* record, bool matching, bool solved)
{
    if (!solved || sys->complete_edges_after_solve || mesh->edges != nullptr) {
        build_deferred_edges(sys, mesh, &dofs, record, matching);
        return;
    }
    // The marks read only the mesh and the system, so a fresh list serves.
    sys->edge_completion = [sys, mesh, record, matching] {
        // The stored step holds plain pointers, so sys, mesh and record must outlive it. The
        // caller's dofs is not captured, as it may be gone by then.
        fem3d_DofList none(sys, mesh);
        build_deferred_edges(sys, mesh, &none, record, matching);
    };
}

void release_numbering(fem3d_DofList& dofs)
{
    // The records go back first, because the pages can be handed over only once no numbering uses
    // them.
    dofs.delete_dof_list();
    dof_pool().give_back_pages();
    give_back_column_pages();
}

void load_primal_file(Fem3d_Sys* sys, Fem3d_Mesh* mesh, fem3d_Solution* solution)
{
    fem3d_EdgeList* edges = mesh->edges;
    // mesh->edges must exist by now. The values are cleared before the file is opened, so a failed
    // open leaves them at zero.
    if (edges->solution)
        for (int i = 0; i < edges->count; ++i)
            edges->solution[i] = 0.0;
    const OwnedFile file = open_solution_file(sys->primal_solution_name);
    solution->read_nodal_solution(file.get(), mesh);
}

void load_dual_file(Fem3d_Sys* sys, Fem3d_Mesh* mesh, fem3d_Solution* solution)
{
    const OwnedFile file = open_solution_file(sys->dual_solution_name);
    solution->read_edge_solution(file.get(), mesh);
}

} // namespace voluna::detail
