// The modal analysis: K and M on the displacement numbering, the lowest
// modes of the shared modal basis, the frequency listing, one mode record
// per mode and a line with the times of its stages.
#include "fem3d_ModalAnalysis.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "fem3d_DofList.h"
#include "fem3d_Solution.h"

#include "formulations/mechanics/mechanical_frame.h"
#include "formulations/mechanics/modal_basis.h"
#include "formulations/solve/linear_solve.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>

namespace {

namespace vd = voluna::detail;

// One more than kListed. sys_int changes how many modes are stored, not how many the solver is
// asked for.
constexpr int kRequested = 21;                            // eigenvalues asked for (nev)
constexpr int kSubspace = vd::modal_subspace(kRequested); // Krylov subspace (ncv): 42
constexpr int kListed = 20;                               // frequencies printed and written

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

// Stores both pointers before the run, since the callback reaches scalar_potential_solver(), which
// reads them from the members. The result is 0 whenever the call returns.
int fem3d_ModalAnalysis::fem3d_modal_analysis(Fem3d_Sys* sys, Fem3d_Mesh* mesh)
{
    fem3d_sys = sys;
    fem3d_mesh = mesh;
    vd::run_modal_analysis({sys, mesh, sol, in_sweep_}, [this] { scalar_potential_solver(); });
    return 0;
}

// The callback sends the sweep back through fem3d_modal_analysis(), so a sample takes the same
// path as a single run.
int fem3d_ModalAnalysis::parametric_analysis(Fem3d_Sys* sys, Fem3d_Mesh* mesh)
{
    fem3d_sys = sys;
    fem3d_mesh = mesh;
    return vd::sweep_modal_analysis({sys, mesh, sol, in_sweep_},
                                    [&] { fem3d_modal_analysis(sys, mesh); });
}

void fem3d_ModalAnalysis::scalar_potential_solver()
{
    fem3d_DofList dofs(fem3d_sys, fem3d_mesh);
    scalar_potential_variable_management(dofs);
    scalar_potential_solve_equation(dofs, 0);
}

void fem3d_ModalAnalysis::scalar_potential_variable_management(fem3d_DofList& dofs)
{
    vd::number_displacements(fem3d_sys, fem3d_mesh, dofs, false);
}

void fem3d_ModalAnalysis::scalar_potential_equation_setup(Fem_Matrix* matrix, fem3d_DofList& dofs)
{
    vd::set_up_stiffness(fem3d_sys, fem3d_mesh, matrix, dofs, true);
}

// Assembles and solves in an inner scope, then works from the basis alone. The unnamed int is
// ignored.
void fem3d_ModalAnalysis::scalar_potential_solve_equation(fem3d_DofList& dofs, int)
{
    const int n = dofs.num_dofs;
    num_dofs = n;
    auto start = Clock::now();
    // Declared outside the block because the modes are read after the matrix has gone out of
    // scope.
    vd::ModalBasis basis;
    double assembly = 0.0;
    {
        vd::OwnedMatrix matrix;
        scalar_potential_equation_setup(matrix.get(), dofs);
        assembly = seconds_since(start);
        basis =
            vd::solve_modal_basis(*matrix.get(), {"modal analysis", kRequested, kSubspace,
                                                  !fem3d_sys->is_coupled, fem3d_sys->is_coupled});
    }
    // Restarts the clock, so the "maps" time also covers the listing and printing below, not just
    // the records.
    start = Clock::now();
    const int converged = basis.converged;
    // A positive sys_int sets the number of stored modes, otherwise 20. With sys_int 6 and 21
    // converged, 20 frequencies are listed and 6 modes stored; with sys_int 0 and 15 converged,
    // both are 15 and the warning appears.
    int mode_count = fem3d_sys->sys_int > 0 ? fem3d_sys->sys_int : kListed;
    const int listed = std::min(kListed, converged);
    if (converged < std::max(kListed, mode_count))
        std::printf(
            "Warning: %d of the %d modes asked for converged; only those are listed and stored\n",
            converged, std::max(kListed, mode_count));
    // Keeps basis.mode(l) within the converged modes. With none converged the loop is skipped and
    // sol gets no frequency.
    mode_count = std::min(mode_count, converged);
    vd::list_frequencies(basis, listed, true);
    std::cout << "Generalized eigenvectors found:\n";
    vd::print_mode_rows(basis, kRequested);
    // One record per mode, this solve's chain starting at sol.
    for (int l = 0; l < mode_count; ++l) {
        vd::store_displacements(fem3d_mesh, basis.mode(l), fem3d_mesh->scaling_factor);
        sol->label_value = basis.frequency(l);
        // The last mode gets no follower: three modes chain at l = 0 and 1, with indices 1 and 2.
        // sol moves along, so it ends on the last mode's record.
        if (l + 1 < mode_count)
            sol = vd::chain_modal_record(sol, fem3d_mesh, l + 1);
    }
    scalar_potential_solution_map();
    std::printf(" Modal analysis times: assembly %.3f s, factorisation %.3f s, Lanczos iterations "
                "%.3f s (%d solves), "
                "maps %.3f s\n",
                assembly, basis.factorisation_seconds, basis.iteration_seconds, basis.solves,
                seconds_since(start));
}

// Runs after the loop, when sol is the last record of the chain rather than the first.
void fem3d_ModalAnalysis::scalar_potential_solution_map()
{
    vd::close_modal_records(fem3d_sys, sol);
}
