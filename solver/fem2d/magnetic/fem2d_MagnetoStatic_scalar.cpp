// The scalar-potential (h) road of the magnetostatic formulation: one nodal
// unknown phi per mesh node, in-plane H = grad phi (the nodal kernel puts
// the magnetisation on the right-hand side as -int mu M . grad psi), stiffness
// int mu grad phi . grad psi in symmetric storage. The Neumann boundaries of
// the potential problem are its essential ones (phi = 0); Dirichlet entries
// of the system stay natural (B . n = 0). A nonlinear material takes Newton
// passes with mu(|H|) = B/H of its B-H curve, the curve the A road reads.
// Without a Neumann boundary the potential is fixed only up to a constant:
// one point is grounded for the solve and the answer shifted to zero mean.
#include "fem2d_MagnetoStatic.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "fem2d_BndcdList.h"
#include "fem2d_DofList.h"
#include "fem2d_Energy.h"
#include "fem2d_Force.h"
#include "fem2d_MapSolution.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_RgstSolution.h"
#include "fem2d_Solution.h"
#include "fem2d_matrix_equation.h"
#include "fem_MSolver.h"
#include "yException2D.h"

#include "detail/local_bndcd_list.h"
#include "detail/owned_matrix.h"
#include "formulations/detail/field_reference.h"
#include "formulations/detail/formulation_steps.h"
#include "formulations/detail/spread_nodal.h"
#include "magnetic/detail/magnetostatic_steps.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace ms = planix::magnetic;
namespace steps = planix::formulations;

namespace {

constexpr const char* kSolvingMagnetoStaticScalar = "Solving matrix equation ...";
constexpr const char* kNoBoundaryList =
    "Magnetostatic solver: the h road needs a boundary-condition list";
constexpr const char* kNoScratchFile =
    "Magnetostatic solver: no scratch file for the h road's solution map";
constexpr const char* kNoSolutionFile =
    "Warning: cannot write the solution file \"%s\"; the field is mapped only\n";
constexpr const char* kMissedTolerance = "Warning: the h formulation's nonlinear iteration stopped "
                                         "after %d passes with error %e (tolerance %e)\n";
constexpr int kMaxPassesMagnetoStaticScalar = 20;
constexpr double kTolerance = 1e-5;
constexpr short kPermeability = 2;

void front_end_solve(const Fem2d_Sys* sys, Fem_Matrix* matrix, double* out)
{
    fem_MSolver solver;
    solver.solver(matrix, out, nullptr, sys->use_direct_solver, sys->solver_method, sys->progress,
                  sys->tolerance, sys->max_iterations, sys->krylov_dimension, 0, true);
}

} // namespace

void fem2d_MagnetoStatic::scalar_potential_solver()
{
    Fem2d_Sys* sys = fem2d_sys;
    Fem2d_Mesh* mesh = fem2d_mesh;
    if (solution) {
        solution->sample = 0;
        solution->solution_vector_allocation(mesh, sys->problem_type, nullptr);
    }
    {
        fem2d_DofList list(sys, mesh);
        const steps::FieldReference reference = scalar_potential_variable_management(list);
        if (nonlinear_flag)
            scalar_potential_solve_nl_equation(list, reference);
        else
            scalar_potential_solve_equation(list, reference);
    }
    // The h road's field energy is the nodal form: 1/2 int mu |H|^2.
    fem2d_Energy energy(sys, mesh, 0, 0.0, false, nullptr);
    fem2d_Force force(sys, mesh, 0.0);
    struct ForceArrays {
        fem2d_Force& f;
        ~ForceArrays() { f.nodal_force_delete(); }
    } force_arrays{force};
    force.derivative_of_coenergy(short(2));

    fem2d_RgstSolution potential(sys->case_name(), -1);
    potential.sys = sys;
    potential.mesh = mesh;
    potential.open_field_file();
    potential.register_scalar_potential();
    potential.close_field_file();

    fem2d_RgstSolution fields(sys->case_name(), 1);
    fields.sys = sys;
    fields.mesh = mesh;
    fields.open_field_file();
    fields.register_one_form_field(2, -1.0, 1);
    fields.register_two_form_field_vtk(-1, 1.0);
    fields.close_field_file();
}

steps::FieldReference fem2d_MagnetoStatic::scalar_potential_variable_management(fem2d_DofList& list)
{
    Fem2d_Sys* sys = fem2d_sys;
    Fem2d_Mesh* mesh = fem2d_mesh;
    if (!sys->bndcd_list)
        throw yException2D(ms::kMissingInputType, ms::kMissingInputCode, "%s", kNoBoundaryList);
    mesh->points->clear_reference();
    mesh->points->assign_master_slave_reference(mesh->edges, sys->bndcd_list);
    mesh->points->reset_dof();
    planix_detail::LocalBndcdList local;
    sys->bndcd_list->copy_matching_to(local.list);
    sys->bndcd_list->copy_neumann_as_dirichlet_to(local.list);
    mesh->points->assign_dirichlet_reference(mesh->edges, local.list);
    list.nodal_element_dof_initiation(local.list);
    list.build_nodal_element_dof();
    steps::FieldReference reference = steps::FieldReference::find(*mesh, list);
    if (!reference.empty()) {
        list.nodal_element_dof_initiation(local.list);
        reference.fix_grounds(*mesh);
        list.build_nodal_element_dof();
    }
    list.nodal_element_non_zero_entries();
    return reference;
}

void fem2d_MagnetoStatic::scalar_potential_equation_setup(Fem_Matrix* matrix, fem2d_DofList& list,
                                                          int step)
{
    const int n = list.num_dofs();
    const int m = list.non_zero_entries() - n;
    std::printf(" dim=%d, size=%d\n", n, m);
    matrix->initiation(n, m);
    fem2d_matrix_equation equation(fem2d_sys, fem2d_mesh, matrix, &list, fem2d_sys->formulation,
                                   true);
    // The h road's coefficient is the permeability whatever the dual
    // property of the problem type names.
    equation.property = kPermeability;
    if (step == 1) {
        equation.nodal_element_matrix_assembly(0);
        return;
    }
    equation.set_nl_step(step);
    equation.nodal_element_non_linear_matrix_assembly();
}

void fem2d_MagnetoStatic::scalar_potential_solve_equation(fem2d_DofList& list,
                                                          const steps::FieldReference& reference)
{
    Fem2d_Sys* sys = fem2d_sys;
    steps::UnknownsOwner owner(x);
    // Under mpirun every rank may assemble its own triangles' stiffness; the
    // fixed values are those the numbering stored.
    if (const std::unique_ptr<steps::SpreadNodal> spread =
            steps::SpreadNodal::make_with_property(sys, fem2d_mesh, list, kPermeability)) {
        num_dofs = list.num_dofs();
        owner.allocate(static_cast<std::size_t>(num_dofs));
        const std::vector<double> rhs = spread->load();
        if (sys->verbose)
            ms::stage_message(sys, kSolvingMagnetoStaticScalar);
        spread->solve(rhs.data(), x);
        scalar_potential_solution_map();
        scalar_potential_centre(list, reference);
        return;
    }
    planix_detail::OwnedMatrix matrix;
    scalar_potential_equation_setup(matrix.get(), list, 1);
    num_dofs = list.num_dofs();
    owner.allocate(static_cast<std::size_t>(num_dofs));
    if (sys->verbose)
        ms::stage_message(sys, kSolvingMagnetoStaticScalar);
    front_end_solve(sys, matrix.get(), x);
    matrix.clear();
    scalar_potential_solution_map();
    scalar_potential_centre(list, reference);
}

void fem2d_MagnetoStatic::scalar_potential_solve_nl_equation(fem2d_DofList& list,
                                                             const steps::FieldReference& reference)
{
    Fem2d_Sys* sys = fem2d_sys;
    steps::UnknownsOwner owner(x);
    num_dofs = list.num_dofs();
    const std::size_t n = static_cast<std::size_t>(num_dofs);
    owner.allocate(n);
    std::vector<double> dx(n, 0.0);
    // Under mpirun every rank may assemble its own triangles' tangent
    // stiffness and residual, rank 0 sending each pass's working points.
    const std::unique_ptr<steps::SpreadNodal> spread =
        steps::SpreadNodal::make_newton_with_property(sys, fem2d_mesh, list, kPermeability);
    std::printf("nonlinear iteration=%d\n", 1);
    int pass = 1;
    double error = 1.0;
    while (pass <= kMaxPassesMagnetoStaticScalar && error >= kTolerance) {
        if (spread) {
            const std::vector<double> rhs = pass == 1 ? spread->load() : std::vector<double>{};
            if (sys->verbose)
                ms::stage_message(sys, kSolvingMagnetoStaticScalar);
            if (pass == 1)
                spread->solve(rhs.data(), dx.data());
            else
                spread->solve_newton(dx.data());
            // Ends the line of the loads' Neumann traces, as the solver
            // front end's message does on rank 0's road.
            std::printf("\n");
        } else {
            planix_detail::OwnedMatrix matrix;
            scalar_potential_equation_setup(matrix.get(), list, pass);
            if (sys->verbose)
                ms::stage_message(sys, kSolvingMagnetoStaticScalar);
            front_end_solve(sys, matrix.get(), dx.data());
            matrix.clear();
        }
        double dx2 = 0.0, x2 = 0.0;
        for (std::size_t k = 0; k < n; ++k) {
            x[k] += dx[k];
            dx2 += dx[k] * dx[k];
            x2 += x[k] * x[k];
        }
        scalar_potential_solution_map();
        error = dx2 / x2; // a zero field gives nan, which ends the loop
        std::printf("iteration %d, error = %e\n", pass, error);
        ++pass;
    }
    if (error >= kTolerance)
        std::printf(kMissedTolerance, pass - 1, error, kTolerance);
    scalar_potential_centre(list, reference);
}

void fem2d_MagnetoStatic::scalar_potential_centre(const fem2d_DofList& list,
                                                  const steps::FieldReference& reference)
{
    if (reference.empty() || !x)
        return;
    Fem2d_Mesh* mesh = fem2d_mesh;
    reference.centre(*mesh);
    // The shifted values back into x (the grounds keep theirs as fixed
    // values), then mapped and written again.
    const int n = list.num_dofs();
    const double* values = mesh->points->solution;
    for (const fem2d_Point* p = mesh->points->head; p; p = p->next)
        if (const int r = *p->current_dof_number; r >= 0 && r < n)
            x[r] = values[p->id];
    scalar_potential_solution_map();
}

void fem2d_MagnetoStatic::scalar_potential_solution_map()
{
    Fem2d_Sys* sys = fem2d_sys;
    std::FILE* file = std::fopen(sys->dual_solution_name, "w");
    if (!file) {
        // The field still reaches the mesh for the post-processing; the
        // text goes to a scratch stream.
        std::printf(kNoSolutionFile, sys->dual_solution_name);
        file = std::tmpfile();
        if (!file)
            throw yException2D(ms::kMissingInputType, ms::kMissingInputCode, "%s", kNoScratchFile);
    }
    fem2d_MapSolution map(sys, fem2d_mesh);
    map.map_nodal_solution_dump(file, x); // closes the file
}

void fem2d_MagnetoStatic::scalar_potential_energy_integration()
{
    fem2d_Energy energy(fem2d_sys, fem2d_mesh, 0, 0.0, false, nullptr);
}
