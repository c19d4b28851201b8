/*
 * Prepares a mesh for an elastic calculation and then numbers its unknowns. The first function
 * ties triangles to domains and sets the dof counts on domains, points and edges; the second sets
 * the boundary references, initiates the dofs from a working copy of the Dirichlet conditions,
 * builds them and counts the matrix entries.
 */
#include "detail/elastic_setup.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "detail/local_bndcd_list.h"
#include "fem2d_BndcdList.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"

namespace planix_detail {

void prepare_elastic_mesh(Fem2d_Sys* sys, Fem2d_Mesh* mesh)
{
    mesh->triangles->triangle_domain_identification(mesh->domains, sys->problem_type);
    for (fem2d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next)
        d->set_num_element_dofs(6);
    // The flag is only ever set here, so a triangle already in shadow stays so even when it is not
    // excluded.
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        if (t->excluded)
            t->in_shadow = true;
    for (fem2d_Point* p = mesh->points->head; p; p = p->next)
        p->set_number_of_avilable_dofs(2);
    for (fem2d_Edge* e = mesh->edges->head; e; e = e->next)
        e->set_number_of_avilable_dofs(2);
}

void elastic_variable_management(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list)
{
    mesh->points->clear_reference();
    mesh->edges->assing_out_boundary_reference(-999);
    mesh->points->assign_dirichlet_reference(mesh->edges, sys->bndcd_list);
    mesh->edges->reset_dof();
    {
        LocalBndcdList local;
        // No condition list is created here, so the system must already have one.
        sys->bndcd_list->copy_dirichlet_to(local.list);
        list.nodal_element_dof_initiation_mech(local.list);
    }
    list.build_nodal_element_dof_mech();
    list.nodal_element_non_zero_entries_mech();
}

} // namespace planix_detail
