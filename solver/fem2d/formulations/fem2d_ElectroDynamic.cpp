// Frequency-domain electro-quasistatics: one complex nodal system with the
// conduction matrix as real part and omega times the permittivity matrix as
// imaginary part, solved iteratively with the problem's solver kind.
#include "fem2d_ElectroDynamic.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "ILogger.h"
#include "ISolverProgress.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Energy.h"
#include "fem2d_MapSolution.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_matrix_equation.h"
#include "fem_IterativeSettings.h"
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
constexpr double kTwoPiElectroDynamic = 2.0 * std::numbers::pi;
constexpr int kIncompatibleTypeElectroDynamic = 11;
constexpr int kIncompatibleCodeElectroDynamic = 7;

// fem2d_BndcdList::assign_dirichlet_values writes an electrode's amplitude
// V into the real array; an electrode of phase phi stands at its phasor V
// e^(j phi): V cos phi there and V sin phi in the imaginary array.
void hold_electrode_phasors(const fem2d_BndcdList& bc, fem2d_PointList& points)
{
    for (const fem2d_Dirichlet* d = bc.dirichlet_head; d; d = d->next) {
        // A zero amplitude gives a zero phasor whatever the phase, so such an electrode needs no
        // correction.
        if (!d->is_active() || d->value() == 0.0)
            continue;
        // The phase is stored in degrees. An electrode of 100 V at 60 degrees is held at 50 V in
        // the real array and about 86.6 V in the imaginary one.
        const double phi = d->phase * std::numbers::pi / 180.0;
        for (const fem2d_Point* p = points.head; p; p = p->next) {
            // The point id doubles as the index into the nodal arrays, so ids outside 0 to count -
            // 1 must be skipped before the writes below.
            if (p->reference != d->id || p->id < 0 || p->id >= points.count)
                continue;
            points.solution[p->id] = d->value() * std::cos(phi);
            if (points.solution_imag)
                points.solution_imag[p->id] = d->value() * std::sin(phi);
        }
    }
}
} // namespace

int fem2d_ElectroDynamic::fem2d_electrodynamic(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_)
{
    sys = sys_;
    mesh = mesh_;
    output_file = sys->result_stream;
    // The type is checked before any setting of sys is changed. A mismatch is reported to stdout
    // and, if there is one, the logger, and then thrown, so the caller gets no return value.
    if (sys->problem_type != 5) {
        std::printf("ElectroDynamic solver: problem definition incompatible\n");
        if (sys->logger)
            sys->logger->log("ElectroDynamic solver: problem definition incompatible");
        throw yException2D(kIncompatibleTypeElectroDynamic, kIncompatibleCodeElectroDynamic,
                           "ElectroDynamic solver: problem definition incompatible");
    }
    planix_detail::refuse_matching_pairs(*sys, "ElectroDynamic solver", "qes");
    sys->complex_valued = true;
    frequency = sys->frequency;
    std::printf(" Frequency: %e\n", frequency);
    if (mesh->domains)
        for (fem2d_Domain* d = mesh->domains->head; d; d = d->next) {
            // This loop only prints a diagnostic: the ratio of displacement to conduction current
            // in each conductor. At 50 Hz with epsilon 8.85e-12 and sigma 1e-9 it is about 2.78,
            // so the capacitive part is the larger there.
            if (!d->is_conductor() || !d->material)
                continue;
            const double epsilon = d->material->get_material(short{0});
            const double sigma = d->material->get_material(short{1});
            std::printf(" Domain %d: ration omega*epsilon/sigma: %e\n", d->id,
                        kTwoPiElectroDynamic * frequency * epsilon / sigma);
        }
    sys->formulation = 0;
    std::printf("\n Inititation for QuasiElectrostatic, fem2d_sys->problem_type=%d\n",
                sys->problem_type);
    std::printf(" fem2d_sys->forumlation=%d\n", sys->formulation);
    // With parameter_bound set, the solution member must already point to an allocated record,
    // since nothing here sets it. Otherwise the head record is used and made the last one, which
    // leaves a list of one record.
    if (!sys->parameter_bound) {
        set_solution();
        solution->solution_vector_allocation(mesh, sys->problem_type, nullptr);
        solution->next = nullptr;
        sys->solution_list->last = solution;
    }
    // This must come before the solve, which is handed sys and no separate choice of solver.
    fem_switch_to_iterative(*sys);
    scalar_potential_solver();
    sys->end_time();
    return 0;
}

void fem2d_ElectroDynamic::set_solution()
{
    solution = planix_detail::head_solution(sys);
}

void fem2d_ElectroDynamic::scalar_potential_solver()
{
    // The numbering lives on the stack for the whole solve. It has to be complete before the solve
    // step, which takes both matrix sizes from it.
    fem2d_DofList list(sys, mesh);
    scalar_potential_variable_management(list);
    scalar_potential_solve_equation(list);
}

void fem2d_ElectroDynamic::scalar_potential_variable_management(fem2d_DofList& list)
{
    planix_detail::nodal_potential_dofs(sys, mesh, list, true);
}

void fem2d_ElectroDynamic::scalar_potential_equation_setup(Fem_Matrix* matrix, fem2d_DofList& list)
{
    const int n = list.num_dofs();
    // The diagonal has its own arrays, so its n entries are taken off the count: 5 unknowns with
    // 12 entries leave m = 7 off-diagonal terms. Both value sets get the same sizes.
    const int m = list.non_zero_entries() - n;
    matrix->initiation(n, m);
    matrix->initiation2(n, m);
    // The kernel reads the fixed potentials from the nodal array: write them
    // first, or every electrode would enter at 0 V.
    sys->bndcd_list->assign_dirichlet_values(*mesh->points, *mesh->edges);
    // The order matters: assign_dirichlet_values writes the full amplitude into the real array and
    // would overwrite V cos phi if it ran second.
    hold_electrode_phasors(*sys->bndcd_list, *mesh->points);
    fem2d_matrix_equation equation(sys, mesh, matrix, &list, 3, true);
    equation.electrodynamic_matrix_assembly();
}

void fem2d_ElectroDynamic::scalar_potential_solve_equation(fem2d_DofList& list)
{
    planix_detail::OwnedMatrix held;
    Fem_Matrix* matrix = held.get();
    scalar_potential_equation_setup(matrix, list);
    const double omega = kTwoPiElectroDynamic * frequency;
    const int n = matrix->dim;
    for (int i = 0; i < n; ++i) {
        if (i % 1000 == 0)
            std::printf(" mat->diagonal[%d] = %e, %e\n", i, matrix->diagonal[i],
                        matrix->diagonal2[i]);
        // The second value set is assembled as plain permittivity, so the diagonal here and the
        // off-diagonal terms below both need the factor omega, applied exactly once, before the
        // solve.
        matrix->diagonal2[i] *= omega;
    }
    for (int k = 0; k < matrix->size; ++k)
        matrix->terms2[k] *= omega;
    for (int i = 0; i < n; ++i) {
        if (matrix->rhs[i] != 0.0 || matrix->rhs2[i] != 0.0)
            std::printf(" mat->rhs[%d] = (%e, %e)\n", i, matrix->rhs[i], matrix->rhs2[i]);
        if (i % 100 == 0)
            std::printf(" mat->rhs[%d] = (%e, %e)\n", i, matrix->rhs[i], matrix->rhs2[i]);
    }
    num_dofs = n;
    // The trailing parentheses zero the vector, and an empty system still gets one element. The
    // local pointer owns the memory; the member x only borrows it so that the mapping can read it.
    std::unique_ptr<std::complex<double>[]> unknowns(new std::complex<double>[n > 0 ? n : 1]());
    x = unknowns.get();
    planix::formulations::stage_message(sys, "Solving matrix equation ...");
    planix::formulations::solve_complex(sys, matrix, x);
    // The mapping needs only x, so the matrix is released first to keep the peak memory down.
    held.clear();
    scalar_potential_solution_map(0.0);
    // The buffer is freed when this method returns, so the member must not go on pointing to it.
    x = nullptr;
}

void fem2d_ElectroDynamic::scalar_potential_solution_map(double)
{
    solution->num_dofs = num_dofs;
    fem2d_MapSolution map(sys, mesh);
    map.map_scalar_potential_complex(x);
}

void fem2d_ElectroDynamic::scalar_potential_energy_integration()
{
    // The object is dropped at once, so whatever the integration does happens while it is
    // constructed.
    fem2d_Energy energy(sys, mesh, 0, 0.0, false, nullptr);
}
