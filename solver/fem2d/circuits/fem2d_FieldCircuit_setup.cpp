// Field unknowns and equation set-ups of the field-circuit solver: the
// vector-potential (and scalar-potential) numbering, the field block of one
// linear or Newton pass, the two field-only solves and the solution maps.
// The coupled solves hold the system in symmetric storage while they number
// and assemble, so the field block is always in symmetric form here.
#include "fem2d_FieldCircuit.h"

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
#include "fem_MSolver.h"
#include "yException2D.h"

#include "circuits/detail/field_circuit_steps.h"
#include "detail/error_codes.h"
#include "detail/local_bndcd_list.h"
#include "detail/owned_matrix.h"
#include "detail/path_join.h"
#include "formulations/detail/formulation_steps.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kOutBoundaryReference = -999;
// Reaching this bound ends the nonlinear solve without an error, just as convergence does; only
// the printed error tells the two apart.
constexpr int kFieldOnlyPasses = 20;
// Compared with a ratio of squared sums, so 1e-6 means a relative change of 1e-3 in the
// root-sum-square of the field.
constexpr double kFieldOnlyTolerance = 1e-6;
constexpr const char* kSolving = "Solving matrix equation ...";

using planix_circuits::reset_mesh_values;

// Passes the number of unknowns and the pattern's entry count less one per unknown: 5 dofs with 12
// entries give 5 and 7. The list must already be numbered and counted.
void size_symmetric(Fem_Matrix* matrix, const fem2d_DofList& list)
{
    matrix->initiation(list.num_dofs(), list.non_zero_entries() - list.num_dofs());
}

// unique_ptr calls its deleter only for a non-null pointer, so a failed fopen never reaches
// fclose.
struct FileCloserFieldCircuitSetup {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

} // namespace

// Numbers the vector-potential unknowns and counts their matrix entries. The equation set-ups size
// their matrix from this list, so this has to run before them.
void fem2d_FieldCircuit::vector_potential_variable_management(fem2d_DofList& list)
{
    Fem2d_Sys* sys = fem2d_sys;
    Fem2d_Mesh* mesh = fem2d_mesh;
    // The calls below dereference the list, so a system without conditions gets an empty one,
    // which stays on the system afterwards.
    if (!sys->bndcd_list)
        sys->bndcd_list = new fem2d_BndcdList;
    // The outer boundary is marked before the master-slave and Dirichlet passes, since both are
    // handed these edges.
    mesh->edges->assing_out_boundary_reference(kOutBoundaryReference);
    mesh->points->assign_master_slave_reference(mesh->edges, sys->bndcd_list);
    mesh->points->assign_dirichlet_reference(mesh->edges, sys->bndcd_list);
    mesh->edges->reset_dof();
    {
        // Working copy of the Dirichlet and matching conditions for the dof initiation; it ends
        // with this block, before the dofs are built.
        planix_detail::LocalBndcdList local;
        sys->bndcd_list->copy_dirichlet_to(local.list);
        sys->bndcd_list->copy_matching_to(local.list);
        list.vector_potential_dof_initiation(local.list, nullptr);
    }
    list.build_vector_potential_dof();
    list.vector_potential_non_zero_entries(nullptr);
}

// Nodal counterpart of vector_potential_variable_management: it clears the point references first
// and resets the dofs of the points, not of the edges.
void fem2d_FieldCircuit::scalar_potential_variable_management_FieldCircuit(fem2d_DofList& list)
{
    Fem2d_Sys* sys = fem2d_sys;
    Fem2d_Mesh* mesh = fem2d_mesh;
    if (!sys->bndcd_list)
        sys->bndcd_list = new fem2d_BndcdList;
    mesh->points->clear_reference();
    mesh->points->assign_master_slave_reference(mesh->edges, sys->bndcd_list);
    mesh->points->reset_dof();
    {
        planix_detail::LocalBndcdList local;
        sys->bndcd_list->copy_matching_to(local.list);
        // The system's Neumann conditions act as Dirichlet ones for the scalar potential; its own
        // Dirichlet conditions are not copied here.
        sys->bndcd_list->copy_neumann_as_dirichlet_to(local.list);
        list.nodal_element_dof_initiation(local.list);
    }
    list.nodal_element_non_zero_entries();
}

// Sizes and fills the field block of one pass. Step 1 starts from reset mesh values; later steps
// use the nonlinear assembly with the step number set first. The unnamed last argument has no
// effect, so the 0 and 1 passed by the two field-only solves make no difference.
void fem2d_FieldCircuit::vector_potential_equation_setup(Fem_Matrix* matrix, fem2d_DofList& list,
                                                         int step, int)
{
    size_symmetric(matrix, list);
    // Only step 1 may reset: from step 2 on the mesh carries the field mapped after the previous
    // pass.
    if (step == 1)
        reset_mesh_values(fem2d_mesh);
    fem2d_matrix_equation equation(fem2d_sys, fem2d_mesh, matrix, &list, fem2d_sys->formulation,
                                   true);
    if (step == 1) {
        equation.vector_potential_nl_fc_matrix_assembly(1);
        return;
    }
    equation.set_nl_step(step);
    equation.vector_potential_non_linear_matrix_assembly(-1.0, 0, nullptr);
}

// Follows the same step rule as vector_potential_equation_setup, but step 1 uses the plain
// vector-potential assembly and later steps go through update_nl_matrix_m.
void fem2d_FieldCircuit::update_nl_Matrix_M(Fem_Matrix* matrix, fem2d_DofList& list, int step)
{
    size_symmetric(matrix, list);
    if (step == 1)
        reset_mesh_values(fem2d_mesh);
    fem2d_matrix_equation equation(fem2d_sys, fem2d_mesh, matrix, &list, fem2d_sys->formulation,
                                   true);
    if (step == 1) {
        equation.vector_potential_matrix_assembly(-1.0, true, nullptr);
        return;
    }
    equation.set_nl_step(step);
    equation.update_nl_matrix_m();
}

// Does not reset the mesh values, even at step 1, so the assembly meets whatever the given mesh
// holds. That mesh may differ from the solver's own, while the system and its formulation are
// still the solver's.
void fem2d_FieldCircuit::vector_potential_equation_setup_test(Fem2d_Mesh* mesh, Fem_Matrix* matrix,
                                                              fem2d_DofList& list, int step)
{
    size_symmetric(matrix, list);
    fem2d_matrix_equation equation(fem2d_sys, mesh, matrix, &list, fem2d_sys->formulation, true);
    if (step == 1) {
        equation.vector_potential_matrix_assembly(-1.0, true, nullptr);
        return;
    }
    equation.set_nl_step(step);
    equation.vector_potential_non_linear_matrix_assembly(-1.0, 0, nullptr);
}

void fem2d_FieldCircuit::vector_potential_equation_setup_test(Fem_Matrix* matrix,
                                                              fem2d_DofList& list, int step)
{
    vector_potential_equation_setup_test(fem2d_mesh, matrix, list, step);
}

void fem2d_FieldCircuit::vector_potential_equation_setup_test_initialvalue(Fem2d_Mesh* mesh,
                                                                           Fem_Matrix* matrix,
                                                                           fem2d_DofList& list,
                                                                           int step)
{
    vector_potential_equation_setup_test(mesh, matrix, list, step);
}

// Nodal version of the set-up, for a list numbered by
// scalar_potential_variable_management_FieldCircuit; a step 1 call discards the mesh values of an
// earlier solve.
void fem2d_FieldCircuit::scalar_potential_equation_setup(Fem_Matrix* matrix, fem2d_DofList& list,
                                                         int step)
{
    size_symmetric(matrix, list);
    if (step == 1)
        reset_mesh_values(fem2d_mesh);
    fem2d_matrix_equation equation(fem2d_sys, fem2d_mesh, matrix, &list, fem2d_sys->formulation,
                                   true);
    if (step == 1) {
        equation.nodal_element_matrix_assembly(0);
        return;
    }
    equation.set_nl_step(step);
    equation.nodal_element_non_linear_matrix_assembly();
}

// Linear solve in a single pass: assemble as step 1, solve, copy the result to field_x and map it
// to the mesh. field_x is released at the end, so the result lives on only through the mapping.
void fem2d_FieldCircuit::vector_potential_solve_equation(fem2d_DofList& list)
{
    planix_detail::OwnedMatrix matrix;
    vector_potential_equation_setup(matrix.get(), list, 1, 0);
    num_dofs = list.num_dofs();
    // At least one entry, so that data() points to real storage even when there are no unknowns.
    std::vector<double> x(static_cast<std::size_t>(num_dofs > 0 ? num_dofs : 1), 0.0);
    planix::formulations::stage_message(fem2d_sys, kSolving);
    planix::formulations::solve_real(fem2d_sys, matrix.get(), x.data(), 0);
    matrix.clear();
    renew_field_x(static_cast<int>(x.size()));
    std::copy(x.begin(), x.end(), field_x);
    vector_potential_solution_map(-1, -1, nullptr);
    release_field_x();
}

// Repeats assembly and solve, adding each solution to field_x, until the relative change falls
// below the tolerance, the pass limit is reached or the error is not a number. The starting error
// of 1.0 makes sure that the first pass runs.
void fem2d_FieldCircuit::vector_potential_solve_nl_equation(fem2d_DofList& list)
{
    const int n = list.num_dofs();
    num_dofs = n;
    renew_field_x(n);
    std::vector<double> dx(static_cast<std::size_t>(n > 0 ? n : 1), 0.0);
    std::printf("nonlinear iteration=%d\n", 1);
    double error = 1.0;
    for (int i = 1; i <= kFieldOnlyPasses && error >= kFieldOnlyTolerance; ++i) {
        planix_detail::OwnedMatrix matrix;
        vector_potential_equation_setup(matrix.get(), list, i, 1);
        planix::formulations::stage_message(fem2d_sys, kSolving);
        std::fill(dx.begin(), dx.end(), 0.0);
        planix::formulations::solve_real(fem2d_sys, matrix.get(), dx.data(), 0);
        matrix.clear();
        double sum_dx = 0.0, sum_x = 0.0, dx_max = 0.0, x_max = 0.0;
        int i_max = 0;
        for (int q = 0; q < n; ++q) {
            // Each solve yields an increment, so the field is the running sum over the passes;
            // overwriting it would lose the earlier ones.
            field_x[q] += dx[static_cast<std::size_t>(q)];
            const double d2 = dx[static_cast<std::size_t>(q)] * dx[static_cast<std::size_t>(q)];
            sum_dx += d2;
            sum_x += field_x[q] * field_x[q];
            // d2 is a square, so an increment of 0.01 is reported as 1e-4, next to the squared
            // field value at the same unknown. The strict comparison keeps the first of equal
            // increments.
            if (d2 > dx_max) {
                dx_max = d2;
                x_max = field_x[q] * field_x[q];
                i_max = q;
            }
        }
        // The set-up is not given field_x, so the updated field must be mapped to the mesh before
        // the next pass assembles.
        vector_potential_solution_map(-1, -1, nullptr);
        // Written after the first pass only, so the file holds the first iterate and not the final
        // field.
        if (i == 1) {
            const std::string path =
                planix_detail::join_path(fem2d_sys->project_folder, "solution");
            std::unique_ptr<std::FILE, FileCloserFieldCircuitSetup> f(
                std::fopen(path.c_str(), "w"));
            if (!f)
                throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                                   "field-circuit solver: cannot open %s", path.c_str());
            std::fprintf(f.get(), " dim = %d\n", n);
            for (int q = 0; q < n; ++q)
                std::fprintf(f.get(), " i=%d, dig=%e\n", q, field_x[q]);
        }
        // With sum_x = 4, a sum_dx of 8e-6 gives 2e-6 and another pass, while 2e-6 gives 5e-7 and
        // ends the loop.
        error = sum_dx / sum_x;
        std::printf("iteration %d, error = %e\n", i, error);
        std::printf("i_max = %d, dx_max = %e, x_max = %e\n", i_max, dx_max, x_max);
        // A field that stays zero gives 0/0, which ends the loop here; the zero field has already
        // been mapped.
        if (std::isnan(error))
            break;
    }
    release_field_x();
}

// Maps field_x to the mesh, so it must be called between renew_field_x and release_field_x.
// Circuit values are stored only for positive first and last; the field-only solves pass -1 to
// skip that part.
void fem2d_FieldCircuit::vector_potential_solution_map(int first, int last, const double* values)
{
    fem2d_MapSolution(fem2d_sys, fem2d_mesh).map_vector_potential(field_x, nullptr);
    if (first <= 0 || last <= 0)
        return;
    if (last < first) {
        std::printf("The input is not valid!\n");
        return;
    }
    if (!solution || !solution->circuit_values || !values)
        return;
    // first and last only set the count, and both arrays are read and written from index 0: first
    // = 3 and last = 7 copy entries 0 to 3, and equal bounds copy nothing.
    for (int k = 0; k < last - first; ++k)
        solution->circuit_values[k] = values[k];
}

void fem2d_FieldCircuit::scalar_potential_solution_map()
{
    fem2d_MapSolution(fem2d_sys, fem2d_mesh).map_nodal_solution(field_x);
}

void fem2d_FieldCircuit::scalar_potential_FCcoupled_solution_map()
{
    scalar_potential_solution_map();
}

// The energy object is not used after it is built, so the integration is left entirely to its
// constructor.
void fem2d_FieldCircuit::vector_potential_energy_integration()
{
    fem2d_Energy energy(fem2d_sys, fem2d_mesh, 1, 0.0, false, nullptr);
}

void fem2d_FieldCircuit::scalar_potential_energy_integration()
{
    fem2d_Energy energy(fem2d_sys, fem2d_mesh, 0, 0.0, false, nullptr);
}
