// Time-harmonic wave propagation: the announcing entry and the e-oriented
// Helmholtz solve on three value sets (K, C, M) of one pattern.
#include "fem2d_WavePropagation.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "ILogger.h"
#include "ISolverProgress.h"
#include "fem2d_BndcdList.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Energy.h"
#include "fem2d_ErrorEstimation.h"
#include "fem2d_Force.h"
#include "fem2d_MapSolution.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_TriangleList.h"
#include "fem2d_matrix_equation.h"
#include "fem_MSolver.h"
#include "fem_Material.h"
#include "formulations/detail/formulation_steps.h"
#include "yException2D.h"

#include "detail/formulation_support.h"
#include "detail/owned_matrix.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>

namespace {

// Sets up and solves a time-harmonic electromagnetic wave problem on edge unknowns. The entry
// accepts problem type 7 alone, stores the system, mesh and frequency that the other methods read,
// and allocates and releases solution storage around its announcement. The solve is a separate
// method: it numbers the unknowns, assembles the value sets K, C and M, folds them into one
// complex system (K - omega^2 M) + i omega C, solves it and maps the result back. Energy, force
// and error evaluation then follow at two phases. The solution array is shared through the member
// x, which is valid only while the solve runs.
constexpr const char* kIncompatible =
    "Electromagnetic wave solver: problem definition incompatible";
constexpr int kIncompatibleTypeWavePropagation = 11;
constexpr int kIncompatibleCodeWavePropagation = 1;

} // namespace

int fem2d_WavePropagation::fem2d_wave_propagation(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_)
{
    sys = sys_;
    mesh = mesh_;
    output_file = sys->result_stream;
    if (sys->problem_type != 7) {
        std::printf("Electromagnetic wave solver: problem definition incompatible\n");
        if (sys->logger)
            sys->logger->log(kIncompatible);
        // The message goes through "%s", so its text is never read as a format string.
        throw yException2D(kIncompatibleTypeWavePropagation, kIncompatibleCodeWavePropagation, "%s",
                           kIncompatible);
    }
    sys->complex_valued = true;
    frequency = sys->frequency;
    planix_detail::report_penetration_depths(mesh, frequency);
    mesh->triangles->triangle_domain_identification(mesh->domains, sys->problem_type);
    sys->formulation = 1;
    std::printf("\n Inititation for EddyCurrent, fem2d_sys->problem_type=%d\n", sys->problem_type);
    std::printf(" fem2d_sys->forumlation=%d\n", sys->formulation);
    // The next call goes through the solution member, so it has to be set here first.
    set_solution();
    solution->solution_vector_allocation(mesh, sys->problem_type, nullptr);
    if (sys->inplane_e)
        std::printf(" h oriented formulation is to be checked...\n");
    else
        std::printf(" e oriented formulation is not developed, use h oriented formulation instead "
                    "(Formulation = 1).\n");
    solution->solution_vector_delete();
    return 0;
}

void fem2d_WavePropagation::set_solution()
{
    solution = planix_detail::head_solution(sys);
}

void fem2d_WavePropagation::e_oriented_variable_management(fem2d_DofList& list)
{
    planix_detail::edge_potential_dofs(sys, mesh, list);
}

void fem2d_WavePropagation::e_oriented_equation_setup(Fem_Matrix* matrix, fem2d_DofList& list)
{
    mesh->edges->reset_solution();
    mesh->points->reset_solution();
    mesh->points->reset_source();
    const int n = list.num_dofs();
    // The off-diagonal count: 4 unknowns with 12 non-zero entries give m = 8, since the diagonal
    // is stored apart.
    const int m = list.non_zero_entries() - n;
    std::printf(" dim=%d, size=%d\n", n, m);
    // All three value sets get the same n and m, which lets the solver combine them entry by entry
    // with one index.
    matrix->initiation(n, m);
    matrix->initiation2(n, m);
    matrix->initiation3(n, m);
    fem2d_matrix_equation equation(sys, mesh, matrix, &list, 4, true);
    equation.vector_potential_matrix_assembly(-1.0, true, nullptr);
    equation.eddy_current_time_term_matrix_assembly();
}

void fem2d_WavePropagation::e_oriented_solver()
{
    fem2d_DofList list(sys, mesh);
    e_oriented_variable_management(list);
    planix_detail::OwnedMatrix held;
    // A borrowed pointer; held keeps ownership, so matrix must not be used after held.clear().
    Fem_Matrix* matrix = held.get();
    e_oriented_equation_setup(matrix, list);
    // Angular frequency in rad/s: 50 Hz gives about 314.16, so M is weighted by about 98696.
    const double omega = 2.0 * std::numbers::pi * frequency;
    const int n = matrix->dim;
    for (int i = 0; i < n; ++i) {
        matrix->diagonal2[i] *= omega;
        // Every 100th row is traced. This half prints K and omega^2 M before the update below
        // overwrites K; the second half completes the line with the combined values.
        if (i % 100 == 0)
            std::printf(" mat->diagonal[%d] = %e %e ", i, matrix->diagonal[i],
                        omega * omega * matrix->diagonal3[i]);
        matrix->diagonal[i] -= omega * omega * matrix->diagonal3[i];
        if (i % 100 == 0)
            std::printf(" = %e %e\n", matrix->diagonal[i], matrix->diagonal2[i]);
    }
    // The off-diagonal entries get the same combination as the diagonal.
    for (int k = 0; k < matrix->size; ++k) {
        matrix->terms2[k] *= omega;
        matrix->terms[k] -= omega * omega * matrix->terms3[k];
    }
    // M is already folded into the first set, so its storage can go before the solve.
    matrix->matrix3_clear();
    num_dofs = n;
    // Zero-initialised, with at least one element even when there are no unknowns.
    std::unique_ptr<std::complex<double>[]> unknowns(new std::complex<double>[n > 0 ? n : 1]());
    x = unknowns.get();
    // Clears the member x on every exit, exceptions included, so it never points at the freed
    // array. Declared after unknowns, it is destroyed first.
    struct Forget {
        std::complex<double>*& x;
        ~Forget() { x = nullptr; }
    } forget{x};
    planix::formulations::stage_message(sys, "Solving matrix equation ...");
    planix::formulations::solve_complex(sys, matrix, x);
    held.clear();
    e_oriented_solution_map(0.0);

    fem2d_ErrorEstimation one_form(sys->case_name(), 7, 2);
    fem2d_ErrorEstimation two_form(sys->case_name(), 8, 2);
    one_form.open_error_file();
    two_form.open_error_file();
    one_form.sys = two_form.sys = sys;
    one_form.mesh = two_form.mesh = mesh;
    // Closes both error files when the scope ends, also if an evaluation in the loop throws.
    struct CloseBoth {
        fem2d_ErrorEstimation& a;
        fem2d_ErrorEstimation& b;
        ~CloseBoth()
        {
            a.close_error_file();
            b.close_error_file();
        }
    } close_both{one_form, two_form};
    // Phases 0 and 90 degrees, a quarter period apart. At 50 Hz the second pass has phase pi/2 and
    // time phase / omega = 0.005 s.
    for (int p = 0; p < 2; ++p) {
        const double phase = p * 90.0 * std::numbers::pi / 180.0;
        e_oriented_energy_integration();
        fem2d_Force force(sys, mesh, phase);
        force.derivative_of_energy(short{2});
        two_form.two_form_element_error_estimation(2, false, p + 1, phase / omega);
    }
}

// Reads the member x, so it has to run while the solver's array is alive; the argument is ignored.
void fem2d_WavePropagation::e_oriented_solution_map(double)
{
    planix_detail::dump_edge_solution(sys, mesh, result_file, x, "Electromagnetic wave solver");
}

void fem2d_WavePropagation::e_oriented_energy_integration()
{
    // No method is called on the object: constructing it is the whole step.
    fem2d_Energy energy(sys, mesh, 1, 0.0, false, nullptr);
}

void fem2d_WavePropagation::load_primal_solution()
{
    planix_detail::load_complex_primal(sys, mesh, solution, result_file,
                                       "Electromagnetic wave solver");
}

void fem2d_WavePropagation::load_dual_solution()
{
    planix_detail::load_complex_dual(sys, mesh, solution, result_file,
                                     "Electromagnetic wave solver");
}
