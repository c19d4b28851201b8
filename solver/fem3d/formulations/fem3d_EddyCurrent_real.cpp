// The real e-oriented solves of the eddy-current class: conductors moving
// with their domains' velocities (the Lorentz switch: a steady field with
// J = sigma (v x curl a - grad phi) in the moving conductors, solved by
// direct MUMPS on unsymmetric storage, then its forces, energies and
// fluxes) and the scalar equation of the dA/dt model (div sigma (grad phi
// + a_s) = 0 for a given source field a_s). Under mpirun the moving
// conductors' system may be assembled by every rank
// (voluna::detail::distributes_lorentz_eddy_current).
#include "fem3d_EddyCurrent.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "ISolverProgress.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Flux.h"
#include "fem3d_Force.h"
#include "fem3d_MapSolution.h"
#include "fem3d_PointList.h"
#include "fem3d_matrix_equation.h"

#include "detail/output_file.h"
#include "formulations/distributed/distributed_solves.h"
#include "formulations/solve/linear_solve.h"

#include <cstdio>
#include <fstream>

namespace {

namespace vd = voluna::detail;

constexpr const char* kSetupEddyCurrentReal = "Matrix equation setup ...";
constexpr const char* kSolvingEddyCurrentReal = "Solving matrix equation ...";
constexpr int kLorenzLayout = 1; // the equation kind of the moving conductors' assembly

} // namespace

void fem3d_EddyCurrent::e_oriented_lorenz_solver()
{
    fem3d_DofList dofs(fem3d_sys, fem3d_mesh);
    if (!open_e_oriented_run(dofs))
        return;
    num_dofs = dofs.num_dofs;
    if (stage(kSetupEddyCurrentReal))
        return;
    const vd::OwnedVector unknowns(solution, num_dofs);
    if (num_dofs > 0 && vd::distributes_lorentz_eddy_current(*fem3d_sys, *fem3d_mesh, dofs)) {
        // Rank 0 holds no matrix: its equation forms the moving
        // tetrahedra's velocity blocks for the ranks' kernels.
        fem3d_mesh->edges->reset_solution();
        fem3d_mesh->points->reset_solution();
        const int n = num_dofs;
        std::printf(" dim=%d, size=%d\n", n,
                    fem3d_sys->sys_option != 0 ? dofs.non_zero_entries - n : dofs.non_zero_entries);
        vd::OwnedMatrix rhs_only;
        rhs_only.get()->initiation_COO(n, 0);
        fem3d_matrix_equation equation(fem3d_sys, fem3d_mesh, dofs, rhs_only.get(), kLorenzLayout);
        if (stage(kSolvingEddyCurrentReal) || !solved(vd::solve_lorentz_eddy_current_distributed(
                                                  fem3d_sys, fem3d_mesh, dofs, equation, solution)))
            return;
    } else if (num_dofs > 0) {
        vd::OwnedMatrix matrix;
        e_oriented_equation_setup(matrix.get(), dofs, 1);
        if (stage(kSolvingEddyCurrentReal) ||
            !solved(vd::solve_linear(fem3d_sys, matrix.get(), solution)))
            return;
    }
    e_oriented_solution_map(0);
    if (vd::any_force_domain(fem3d_mesh)) {
        fem3d_Force force(fem3d_sys, fem3d_mesh);
        force.determine_force_domain();
        force.derivative_of_energy_md(0.0, 0, 0.0, false);
    }
    e_oriented_energy_integration(0.0);
    fem3d_Flux flux;
    flux.fem3d_sys_ = fem3d_sys;
    flux.fem3d_mesh_ = fem3d_mesh;
    flux.elm_mtx_allocation();
    flux.domain_flux_integration();
}

void fem3d_EddyCurrent::e_oriented_equation_dadt_setup(Fem_Matrix* matrix, fem3d_DofList& dofs)
{
    fem3d_mesh->edges->reset_solution();
    fem3d_mesh->points->reset_solution();
    fem3d_mesh->points->reset_source();
    const int n = dofs.num_dofs;
    const int m = dofs.non_zero_entries - n;
    std::printf(" dim=%d, size=%d\n", n, m);
    matrix->initiation(n, m);
    matrix->symmetric = true;
    fem3d_matrix_equation equation(fem3d_sys, fem3d_mesh, matrix, dofs, fem3d_sys->formulation);
    equation.e_oriented_dadt_matrix_assembly();
    equation.elm_mtx_delete();
}

void fem3d_EddyCurrent::e_oriented_dadt_solver()
{
    fem3d_DofList dofs(fem3d_sys, fem3d_mesh);
    if (!open_e_oriented_run(dofs))
        return;
    if (stage(kSetupEddyCurrentReal))
        return;
    num_dofs = dofs.num_dofs;
    double* x = nullptr;
    const vd::OwnedVector unknowns(x, num_dofs);
    if (num_dofs > 0) {
        vd::OwnedMatrix matrix;
        e_oriented_equation_dadt_setup(matrix.get(), dofs);
        if (stage(kSolvingEddyCurrentReal) || !solved(vd::solve_linear(fem3d_sys, matrix.get(), x)))
            return;
    }
    e_oriented_solution_dadt_map(x);
    fem3d_mesh->edges->add_source_to_solution(false);
}

void fem3d_EddyCurrent::e_oriented_solution_dadt_map(double* x)
{
    std::ofstream out = vd::open_output_file(fem3d_sys->primal_solution_name);
    fem3d_MapSolution map{fem3d_sys, fem3d_mesh, {}, nullptr};
    map.map_nodal_solution_dump(out, x);
    map.map_edge_solution_dump(out, x);
}
