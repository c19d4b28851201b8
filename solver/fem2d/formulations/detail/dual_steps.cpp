#include "dual_steps.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "detail/error_codes.h"
#include "detail/local_bndcd_list.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_DofList.h"
#include "fem2d_DomainList.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Force.h"
#include "fem2d_Link.h"
#include "fem2d_MapSolution.h"
#include "fem2d_PointList.h"
#include "fem2d_RgstSolution.h"
#include "fem2d_matrix_equation.h"
#include "formulation_steps.h"
#include "yException2D.h"

#include <cstdio>
#include <memory>
#include <cstring>

namespace planix::formulations {

namespace {

constexpr const char* kOutBoundary = "out_boundary";
constexpr const char* kNoDualFile = " cannot write the dual solution file %s\n";

bool has_out_boundary(const fem2d_BndcdList* list)
{
    for (const fem2d_Neumann* n = list->neumann_head; n; n = n->next)
        if (n->name() && std::strcmp(n->name(), kOutBoundary) == 0)
            return true;
    return false;
}

// Periodic, terminal, outer and Neumann references of the points: the
// later ones win, so a point where a Neumann side meets a terminal has psi
// fixed.
void assign_dual_references(Fem2d_Sys* sys, Fem2d_Mesh* mesh)
{
    fem2d_BndcdList* bc = sys->bndcd_list;
    bc->add_source_terminals(sys->source_list);
    assign_nodal_references(sys, mesh);
    bc->label_out_boundary_edges(*mesh->edges, sys->problem_type);
    mesh->points->assign_neumann_reference(mesh->edges, bc);
}

}  // namespace

void dual_flux_dofs(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list)
{
    fem2d_BndcdList* bc = sys->bndcd_list;
    assign_dual_references(sys, mesh);
    {
        fem2d_Link link(sys, mesh, bc);
        link.build_link_edges();
    }
    if (!has_out_boundary(bc))  // one entry however many runs the system sees
        bc->add_out_boundary();
    {
        planix_detail::LocalBndcdList local;
        bc->copy_neumann_as_dirichlet_to(local.list);
        list.vector_potential_dof_initiation(local.list, nullptr);
    }
    list.build_vector_potential_dof();
    list.vector_potential_non_zero_entries(nullptr);
}

void dual_flux_setup(Fem2d_Sys* sys, Fem2d_Mesh* mesh, Fem_Matrix* matrix, fem2d_DofList& list, int property)
{
    size_matrix(matrix, list, sys);
    mesh->points->clear_reference();
    mesh->points->assign_dirichlet_reference(mesh->edges, sys->bndcd_list);
    sys->bndcd_list->assign_dirichlet_values_to_edges(*mesh->edges);
    fem2d_matrix_equation equation(sys, mesh, matrix, &list, sys->formulation, true);
    if (property >= 0)
        equation.property = static_cast<short>(property);
    equation.vector_potential_matrix_assembly(-1.0, true, nullptr);
}

void dump_dual_solution(Fem2d_Sys* sys, Fem2d_Mesh* mesh, const double* x)
{
    std::FILE* file = std::fopen(sys->dual_solution_name, "w");
    if (!file) {
        // The field is still mapped, so that the energy and the files after
        // it see the dual solution; the text goes to a scratch stream.
        std::printf(kNoDualFile, sys->dual_solution_name);
        file = std::tmpfile();
        if (!file)
            throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                               "dual solution: no scratch file for the map");
    }
    fem2d_MapSolution map(sys, mesh);
    map.map_edge_solution_dump(file, x);  // closes the file
}

void dual_energy_derivative(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_Solution* solution)
{
    // The model's force domains; none, nothing to differentiate.
    int n = 0;
    int* raw = nullptr;
    mesh->domains->force_domain_ids(n, raw);
    const std::unique_ptr<int[]> ids(raw);
    if (n == 0)
        return;
    fem2d_Force force(sys, mesh);
    force.solution = solution;
    // The nodal force arrays go on every way out.
    struct NodalForces {
        fem2d_Force& f;
        ~NodalForces() { f.nodal_force_delete(); }
    } nodal{force};
    force.derivative_of_energy(n, ids.get());
}

void dual_flux_post_processing(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_Solution* solution)
{
    dual_energy_derivative(sys, mesh, solution);
    {
        fem2d_RgstSolution potential(sys->case_name(), 0);
        potential.open_field_file();
        potential.sys = sys;
        potential.mesh = mesh;
        potential.register_scalar_potential();
        potential.close_field_file();
    }
    {
        fem2d_RgstSolution flux(sys->case_name(), 2);
        flux.open_field_file();
        flux.sys = sys;
        flux.mesh = mesh;
        flux.register_two_form_field(-1, 1.0, 1);
        flux.close_field_file();
    }
    write_error_estimate(sys, mesh, 2, 0);
}

}  // namespace planix::formulations
