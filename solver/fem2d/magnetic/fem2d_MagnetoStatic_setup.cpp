// Unknowns and matrix equations of the vector-potential road: boundary
// references and numbering, the set-up of one linear or Newton pass (with
// the sources updated explicitly or evaluated by the assembly at a time),
// the fixed-point set-up, the solution maps and the energy integration.
#include "fem2d_MagnetoStatic.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "fem2d_BndcdList.h"
#include "fem2d_DofList.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Energy.h"
#include "fem2d_MapSolution.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_matrix_equation.h"
#include "yException2D.h"

#include "detail/local_bndcd_list.h"
#include "formulations/detail/formulation_steps.h"
#include "magnetic/detail/distributed_passes.h"
#include "magnetic/detail/magnetostatic_steps.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr int kOutBoundaryReference = -999;
constexpr const char* kCannotWriteSolution =
    "Magnetostatic solver: cannot write the solution file %s";
// Without a solution record the Newton set-ups read sample 0, the same fallback newton_iteration
// uses for its distributed passes.
int sample_of(const fem2d_Solution* s)
{
    return s ? s->sample : 0;
}

} // namespace

// The non-zero entries are counted on the numbering just built, so the order is fixed.
// vector_potential_solve_equation does the count itself when it finds none, which lets
// number_vector_potential run alone.
void fem2d_MagnetoStatic::vector_potential_variable_management(fem2d_DofList& list)
{
    number_vector_potential(list);
    list.vector_potential_non_zero_entries(nullptr);
}

// References go onto the points before any unknown is numbered, and the edges drop their old dofs
// before the list is initiated and built.
void fem2d_MagnetoStatic::number_vector_potential(fem2d_DofList& list)
{
    Fem2d_Sys* sys = fem2d_sys;
    Fem2d_Mesh* mesh = fem2d_mesh;
    // The calls below dereference the list, so a problem without boundary conditions gets an empty
    // one, which stays with sys.
    if (!sys->bndcd_list)
        sys->bndcd_list = new fem2d_BndcdList;
    if (sys->axisymmetric)
        sys->bndcd_list->add_axis_dirichlet(*mesh->edges);
    mesh->edges->assing_out_boundary_reference(kOutBoundaryReference);
    mesh->points->assign_master_slave_reference(mesh->edges, sys->bndcd_list);
    mesh->points->assign_dirichlet_reference(mesh->edges, sys->bndcd_list);
    mesh->edges->reset_dof();
    {
        // The local copy is needed only by the initiation; the block ends its life before the
        // numbering is built.
        planix_detail::LocalBndcdList local;
        build_local_bndcdlist(local.list);
        list.vector_potential_dof_initiation(local.list, nullptr);
    }
    list.build_vector_potential_dof();
}

// Refreshes the references on the points without calling any dof routine. Unlike
// number_vector_potential it clears the old references first and creates no boundary list, so
// sys->bndcd_list must already exist.
void fem2d_MagnetoStatic::assign_boundary_references()
{
    Fem2d_Sys* sys = fem2d_sys;
    Fem2d_Mesh* mesh = fem2d_mesh;
    if (sys->axisymmetric)
        sys->bndcd_list->add_axis_dirichlet(*mesh->edges);
    mesh->points->reset_reference();
    mesh->points->assign_master_slave_reference(mesh->edges, sys->bndcd_list);
    mesh->points->assign_dirichlet_reference(mesh->edges, sys->bndcd_list);
}

// The caller's pointer is passed by reference through both copies, so the Dirichlet and matching
// conditions end up in one list.
void fem2d_MagnetoStatic::build_local_bndcdlist(fem2d_BndcdList*& list)
{
    fem2d_sys->bndcd_list->copy_dirichlet_to(list);
    fem2d_sys->bndcd_list->copy_matching_to(list);
}

void fem2d_MagnetoStatic::vector_potential_equation_setup(Fem_Matrix* matrix, fem2d_DofList& list,
                                                          int step, bool fresh)
{
    Fem2d_Sys* sys = fem2d_sys;
    planix::formulations::size_matrix(matrix, list, sys);
    // A continued step skips the linear pass: with fresh false, step 1 gives s = 2 and the set-up
    // linearises around the field already on the mesh. newton_iteration shifts its distributed
    // passes by the same one.
    const int s = fresh ? step : step + 1;
    fem2d_matrix_equation equation(sys, fem2d_mesh, matrix, &list, sys->formulation, true);
    // The distributed passes form the same loads (setup_sources).
    const planix::magnetic::PassSources load = planix::magnetic::setup_sources(*sys, time, s);
    if (s == 1) {
        // The sources enter once: either rhs_update puts them in at load.time and the assembly's
        // flag is false, or the flag is true and the assembly adds them.
        if (load.explicit_update) {
            equation.reset_rhs_vector();
            equation.rhs_update(load.time, nullptr);
        }
        equation.vector_potential_matrix_assembly(-1.0, !load.explicit_update, nullptr);
        if (sys->lorentz_motion)
            equation.lorenz_matrix_assembly();
        return;
    }
    equation.set_nl_step(s);
    // Newton passes always take their loads from the rhs_update below, so the equation's own
    // source terms are switched off before it assembles.
    equation.source_terms = false;
    equation.reset_rhs_vector();
    equation.rhs_update(load.time, nullptr);
    equation.vector_potential_non_linear_matrix_assembly(-1.0, sample_of(solution), nullptr);
}

// Here t goes straight to the assembly and no explicit update of the right-hand side is made;
// sources_at describes the same load to the distributed passes.
void fem2d_MagnetoStatic::vector_potential_equation_setup_rhsupdate(Fem_Matrix* matrix,
                                                                    fem2d_DofList& list, int step,
                                                                    double t, bool fresh)
{
    Fem2d_Sys* sys = fem2d_sys;
    planix::formulations::size_matrix(matrix, list, sys);
    const int s = fresh ? step : step + 1;
    fem2d_matrix_equation equation(sys, fem2d_mesh, matrix, &list, sys->formulation, true);
    if (s == 1) {
        equation.vector_potential_matrix_assembly(t, true, nullptr);
        if (sys->lorentz_motion)
            equation.lorenz_matrix_assembly();
        return;
    }
    equation.set_nl_step(s);
    equation.vector_potential_non_linear_matrix_assembly(t, sample_of(solution), nullptr);
}

void fem2d_MagnetoStatic::vector_potential_equation_setup_fixed_point(Fem_Matrix* matrix,
                                                                      fem2d_DofList& list, int step)
{
    Fem2d_Mesh* mesh = fem2d_mesh;
    const int n = list.num_dofs();
    // The entries must have been counted beforehand. One per unknown is taken off the total: 10
    // entries for 4 unknowns pass 6.
    matrix->initiation(n, list.non_zero_entries() - n);
    if (step == 1) {
        // Only the first pass starts from a cleared field. The clearing has to precede
        // assign_dirichlet_values, or it would wipe the prescribed values.
        mesh->edges->reset_solution();
        mesh->points->reset_solution();
        mesh->points->reset_source();
        // The cleared nodal array is where the kernels read the fixed
        // values: without them every Dirichlet A would enter as 0.
        fem2d_sys->bndcd_list->assign_dirichlet_values(*mesh->points, *mesh->edges);
        fem2d_matrix_equation equation(fem2d_sys, mesh, matrix, &list, fem2d_sys->formulation,
                                       true);
        equation.vector_potential_matrix_assembly(-1.0, true, nullptr);
        return;
    }
    // Later passes leave the mesh alone, because newton_iteration has just mapped the updated x
    // onto it.
    fem2d_matrix_equation equation(fem2d_sys, mesh, matrix, &list, fem2d_sys->formulation, true);
    equation.set_nl_step(step);
    equation.vector_potential_fixed_point_assembly();
}

// The Newton loops call this after each update of x, so that the next set-up sees the new field.
void fem2d_MagnetoStatic::vector_potential_solution_map()
{
    fem2d_MapSolution map(fem2d_sys, fem2d_mesh);
    map.map_vector_potential(x, solution);
}

// Writes x to a file instead of the solution record. With the base name "out", index 3 and
// parameter -1 give "out_3", while index 0 and parameter 2 give "out_senstv_0_2".
// remove_derivative_files rebuilds the second form, so the two must change together.
void fem2d_MagnetoStatic::vector_potential_solution_map(int index, int parameter)
{
    std::string name = fem2d_sys->primal_solution_name;
    if (parameter == -1)
        name += "_" + std::to_string(index);
    else
        name += "_senstv_" + std::to_string(index) + "_" + std::to_string(parameter);
    // An existing file of that name is overwritten; a failed open throws before anything is
    // mapped.
    std::FILE* file = std::fopen(name.c_str(), "w");
    if (!file)
        throw yException2D(planix::magnetic::kMissingInputType, planix::magnetic::kMissingInputCode,
                           kCannotWriteSolution, name.c_str());
    fem2d_MapSolution map(fem2d_sys, fem2d_mesh);
    map.map_edge_solution_dump(file, x); // closes the file
}

void fem2d_MagnetoStatic::vector_potential_energy_integration()
{
    // No method is called on the object: the work is done by constructing it.
    fem2d_Energy energy(fem2d_sys, fem2d_mesh, 1, 0.0, false, nullptr);
}
