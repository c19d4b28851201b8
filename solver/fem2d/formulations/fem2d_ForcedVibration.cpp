// Forced vibration: K - omega^2 M folded into the first value set, the
// load's cosine and sine parts as the real and imaginary right-hand sides,
// one complex solve.
#include "fem2d_ForcedVibration.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "ISolverProgress.h"
#include "detail/elastic_setup.h"
#include "detail/owned_matrix.h"
#include "fem2d_DofList.h"
#include "fem2d_MapSolution.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_matrix_equation.h"
#include "fem_MSolver.h"
#include "formulations/detail/formulation_steps.h"
#include "formulations/detail/spread_elastic.h"

#include <memory>
#include <numbers>
#include <vector>

namespace {

constexpr int kForcedVibration = 16;

using planix::formulations::checkpoint;

} // namespace

// Returns 0 after a run, 1 for another problem type and 2 for a formulation other than 0 or 2. The
// solver itself reports nothing back, so a stop at one of its checkpoints also ends in 0.
int fem2d_ForcedVibration::fem2d_forced_vibration(Fem2d_Sys* s, Fem2d_Mesh* m)
{
    sys = s;
    mesh = m;
    output_file = sys->solution_file;
    if (sys->problem_type != kForcedVibration) {
        std::printf("Vibration under periodic force solver: problem definition incompatible\n");
        return 1;
    }
    planix_detail::prepare_elastic_mesh(sys, mesh);
    sys->complex_valued = true;
    sys->sys_option = 1; // symmetric storage
    // A coupled run is driven at twice the system frequency: 50 gives 100 here, and w in the
    // solver becomes about 628.3 rad/s.
    excitation_frequency = sys->coupled ? 2.0 * sys->frequency : sys->frequency;
    result_file = sys->result_stream;
    // In a sweep the record has already been handed over through set_solution; allocating here
    // would switch back to the head record.
    if (!in_sweep_)
        solution_array_allocation();
    solution->num_components = 2;
    if (sys->formulation != 0 && sys->formulation != 2) {
        std::printf("Error: forced vibration solver: formulation %d is not solved\n",
                    sys->formulation);
        return 2;
    }
    scalar_potential_solver();
    return 0;
}

// Each sweep point runs the ordinary entry above; the first callback directs its result into the
// record chosen by the sweep.
int fem2d_ForcedVibration::parametric_analysis(Fem2d_Sys* s, Fem2d_Mesh* m)
{
    sys = s;
    mesh = m;
    return planix::formulations::run_parameter_sweep(
        sys, mesh, in_sweep_, [this](fem2d_Solution* p) { set_solution(p); },
        [this] { return fem2d_forced_vibration(sys, mesh); });
}

void fem2d_ForcedVibration::scalar_potential_variable_management(fem2d_DofList& list)
{
    planix_detail::elastic_variable_management(sys, mesh, list);
}

void fem2d_ForcedVibration::scalar_potential_equation_setup(Fem_Matrix* matrix, fem2d_DofList& list)
{
    // The diagonal is stored apart from the terms, so the n diagonal entries are taken off the
    // count: 8000 entries for 1000 unknowns leave 7000 terms.
    const int n = list.num_dofs(), size = list.non_zero_entries() - n;
    std::printf(" dim=%d, size=%d\n", n, size);
    matrix->initiation(n, size);
    // The second value set receives the mass matrix and must exist before the assembly below.
    matrix->initiation2(n, size);
    fem2d_matrix_equation equation(sys, mesh, matrix, &list, 3, true);
    equation.nodal_element_matrix_assembly_mech(0);
    equation.nodal_element_mass_matrix_assembly_mech_diagonal();
    equation.nodal_forces_add_to_rhs();
}

void fem2d_ForcedVibration::scalar_potential_solver()
{
    if (checkpoint(sys, "Matrix equation setup ...", 5))
        return;
    fem2d_DofList list(sys, mesh);
    scalar_potential_variable_management(list);
    // Under mpirun every rank may assemble its own triangles' K and M, rank
    // 0 forming the phasor load.
    const std::unique_ptr<planix::formulations::SpreadElastic> spread =
        planix::formulations::SpreadElastic::make(sys, mesh, list, true);
    const double w = 2.0 * std::numbers::pi * excitation_frequency;
    const double w2 = w * w;
    const int n = list.num_dofs(), size = list.non_zero_entries() - n;
    planix_detail::OwnedMatrix matrix;
    if (!spread) {
        scalar_potential_equation_setup(matrix.get(), list);
        // Forms K - w2 M in place: with K = 10, M = 2 and w2 = 4 the entry becomes 2. The mass set
        // is zeroed once folded in, so the complex solve does not meet the mass again.
        for (int i = 0; i < n; ++i) {
            matrix->diagonal[i] -= w2 * matrix->diagonal2[i];
            matrix->diagonal2[i] = 0.0;
        }
        for (int k = 0; k < size; ++k) {
            matrix->terms[k] -= w2 * matrix->terms2[k];
            matrix->terms2[k] = 0.0;
        }
    }
    std::printf("print rhs : \n");
    num_dofs = n;
    std::unique_ptr<std::complex<double>[]> unknowns(
        new std::complex<double>[static_cast<std::size_t>(n)]());
    x = unknowns.get();
    // The member x only borrows the local buffer. This guard is declared after the buffer and so
    // destroyed before it, which clears x on every way out, early returns included.
    struct Forget {
        std::complex<double>*& x;
        ~Forget() { x = nullptr; }
    } forget{x};
    if (checkpoint(sys, "Solving matrix equation ...", 10))
        return;
    if (spread)
        spread->solve_phasor(-w2, x);
    else
        planix::formulations::solve_complex(sys, matrix.get(), x);
    if (checkpoint(sys, nullptr, 90))
        return;
    // The mapping needs only x, so the matrix is dropped first.
    matrix.clear();
    fem2d_MapSolution(sys, mesh).map_nodal_solution_complex(x);
    planix::formulations::stage_message(sys, "Post processing and registering solution ...");
}

void fem2d_ForcedVibration::solution_array_allocation()
{
    result_file = sys->result_stream;
    solution = sys->solution_list->first;
    solution->solution_vector_allocation(mesh, sys->problem_type, nullptr);
}
