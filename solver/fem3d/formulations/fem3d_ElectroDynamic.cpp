// The quasi-electrostatic driver and its complex scalar-potential solve:
// voltage sources as Dirichlet entries, point and edge references, the
// nodal numbering, the electrodynamic assembly into two value sets (the
// second scaled by omega), the complex solve, the complex potential into
// the primal solution file and the mesh, and the domain energies.
#include "fem3d_ElectroDynamic.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "ILogger.h"
#include "ISolverProgress.h"
#include "fem3d_BndcdList.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_EdgeList.h"
#include "fem3d_FacetList.h"
#include "fem3d_MapSolution.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem3d_SourceList.h"
#include "fem3d_matrix_equation.h"
#include "fem_Material.h"
#include "yException3D.h"

#include "detail/error_codes.h"
#include "detail/output_file.h"
#include "formulations/distributed/distributed_electrodynamic.h"
#include "formulations/solve/linear_solve.h"
#include "formulations/solve/stage.h"
#include "formulations/steps/nodal_energy.h"
#include "formulations/steps/scalar_potential_steps.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <numbers>
#include <vector>

namespace {

namespace vd = voluna::detail;

// Runs one time-harmonic solve: the entry sets the run state, checks the problem type and hands
// over to the scalar-potential solver. That solver numbers the unknowns, assembles, solves, writes
// out the potential and integrates the energy, in that order. The steps share the members the
// entry filled, such as the system, the mesh, the frequency and the record. The outcome travels in
// cancelled_ and status_, and a solve step that returns false keeps the map and the energy from
// running.
constexpr const char* kIncompatibleElectroDynamic =
    "Electrostatic solver: problem definition incompatible";
constexpr const char* kStartingElectroDynamic = "Starting run scalar_potential_solver";
constexpr const char* kVariablesElectroDynamic = "Variable management ...";
constexpr const char* kSetupElectroDynamic = "Matrix equation setup ...";
constexpr const char* kSolvingElectroDynamic = "Solving matrix equation ...";

// Every this many rows the set-up prints the permittivity block's diagonal.
constexpr int kDiagonalLine = 1000;

double omega_of(double f)
{
    return 2.0 * std::numbers::pi * f;
}

} // namespace

// Latches a cancel: cancelled_ is set here but never cleared, so once one report has asked to
// stop, every later stage of the run returns true as well.
bool fem3d_ElectroDynamic::stage(const char* text)
{
    if (voluna::detail::report_stage(fem3d_sys, text))
        cancelled_ = true;
    return cancelled_;
}

int fem3d_ElectroDynamic::fem3d_electrodynamic(Fem3d_Sys* sys, Fem3d_Mesh* mesh)
{
    fem3d_sys = sys;
    fem3d_mesh = mesh;
    log_file = sys->log_file;
    status_ = 0;
    cancelled_ = false;
    if (sys->problem_type != 5) {
        std::printf(" %s\n", kIncompatibleElectroDynamic);
        if (sys->logger)
            sys->logger->log("Electrostatic solver: problem definition incompatible.");
        throw yException3D(voluna::detail::kProblemType, voluna::detail::kIncompatibleCode, "%s",
                           kIncompatibleElectroDynamic);
    }
    frequency = sys->frequency;
    // The printed ratio takes material value 0 as permittivity and value 1 as conductivity. At 50
    // Hz omega is about 314.16, so values of 1e-10 and 1e-6 print about 3.14e-2. It is a printout
    // only and steers nothing.
    for (fem3d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d != nullptr; d = d->next)
        if (d->is_conductor() && d->material != nullptr)
            std::printf(" Domain %d: ration omega*epsilon/sigma: %e\n", d->id,
                        omega_of(frequency) * d->material->get_material(short{0}) /
                            d->material->get_material(short{1}));
    std::printf("Problem_type: QuasiElectrostatic\n");
    std::printf("Formulation type: fem2d_sys->forumlation=%d\n", sys->formulation);
    if (sys->solution_list == nullptr || sys->solution_list->head == nullptr)
        throw yException3D(voluna::detail::kInputErrorType, voluna::detail::kMissingInputCode,
                           "Quasi-electrostatic solver: the system has no solution record");
    fem3d_solution = sys->solution_list->head;
    // The record needs its arrays before the solver runs. The 5 matches the problem type checked
    // above, as the electrostatic driver passes 0 for its own.
    fem3d_solution->solution_vector_allocation(mesh, 5);
    if (sys->formulation == 0 || sys->formulation == 2) {
        scalar_potential_solver();
        // A cancelled or failed solve leaves before end_time and before the second branch, which
        // formulation 2 would otherwise enter too.
        if (cancelled_ || status_ != 0)
            return status_;
        sys->end_time();
    }
    if (sys->formulation == 1 || sys->formulation == 2) {
        std::printf(" h oriented formulation to be developed.\n");
        sys->end_time();
    }
    return status_;
}

void fem3d_ElectroDynamic::scalar_potential_variable_management(fem3d_DofList& dofs)
{
    vd::number_scalar_potential(fem3d_sys, fem3d_mesh, dofs, false);
}

void fem3d_ElectroDynamic::scalar_potential_equation_setup(Fem_Matrix* matrix, fem3d_DofList& dofs)
{
    // The non-zero count includes the diagonal, so the off-diagonal terms are the difference: 10
    // unknowns with 34 entries leave 24. Both value sets get the same sizes, which lets the solve
    // step scale the second one with the matrix's dim and size.
    matrix->initiation(dofs.num_dofs, dofs.non_zero_entries - dofs.num_dofs);
    matrix->initiation2(dofs.num_dofs, dofs.non_zero_entries - dofs.num_dofs);
    if (fem3d_sys->bndcd_list)
        fem3d_sys->bndcd_list->assign_dirichlet_values(fem3d_mesh);
    fem3d_matrix_equation equation(fem3d_sys, fem3d_mesh, matrix, dofs, 3);
    equation.ed_nodal_element_matrix_assembly();
    equation.elm_mtx_delete();
}

bool fem3d_ElectroDynamic::scalar_potential_solve_equation(fem3d_DofList& dofs)
{
    if (stage(kSetupElectroDynamic))
        return false;
    num_dofs = dofs.num_dofs;
    // Having no unknowns counts as success, so the caller still writes the solution file and
    // integrates the energy.
    if (num_dofs == 0)
        return true;
    const double omega = omega_of(frequency);
    if (vd::distributes_quasi_electrostatics(*fem3d_sys, *fem3d_mesh, dofs)) {
        // This road skips scalar_potential_equation_setup, so the prescribed values which that
        // step puts on the mesh are written here.
        if (fem3d_sys->bndcd_list)
            fem3d_sys->bndcd_list->assign_dirichlet_values(fem3d_mesh);
        const std::vector<double> diagonal =
            vd::permittivity_diagonal(fem3d_mesh, dofs, kDiagonalLine);
        // Entry k of the sample stands for row k * 1000, so k = 2 prints as row 2000 and the lines
        // read like those of the assembled road.
        for (std::size_t k = 0; k < diagonal.size(); ++k)
            std::printf(" mat->diagonal2[%zu] = %e\n", k * kDiagonalLine, diagonal[k]);
        if (stage(kSolvingElectroDynamic))
            return false;
        return vd::solve_succeeded(vd::solve_quasi_electrostatic_distributed(
                                       fem3d_sys, fem3d_mesh, dofs, omega, complex_solution),
                                   cancelled_, status_);
    }
    vd::OwnedMatrix matrix;
    Fem_Matrix& m = *matrix.get();
    scalar_potential_equation_setup(&m, dofs);
    for (int i = 0; i < m.dim; ++i) {
        // Printed before the scaling, so the output shows the value without omega.
        if (i % kDiagonalLine == 0)
            std::printf(" mat->diagonal2[%d] = %e\n", i, m.diagonal2[i]);
        m.diagonal2[i] *= omega;
    }
    for (int k = 0; k < m.size; ++k)
        m.terms2[k] *= omega;
    if (stage(kSolvingElectroDynamic))
        return false;
    const int solved = vd::solve_linear_complex(fem3d_sys, &m, complex_solution);
    // The second value set is cleared before its matrix goes, and both are gone before the result
    // is judged, so a failed solve holds neither.
    m.matrix2_clear();
    matrix.reset();
    if (!vd::solve_succeeded(solved, cancelled_, status_))
        return false;
    return true;
}

void fem3d_ElectroDynamic::scalar_potential_solution_map()
{
    std::ofstream out = voluna::detail::open_output_file(fem3d_sys->primal_solution_name);
    fem3d_MapSolution map{fem3d_sys, fem3d_mesh, {}, nullptr};
    map.write_scalar_potential_complex(out, complex_solution);
}

void fem3d_ElectroDynamic::scalar_potential_solver()
{
    if (fem3d_sys->context && fem3d_sys->progress)
        fem3d_sys->progress->setMessage(kStartingElectroDynamic);
    if (stage(kVariablesElectroDynamic))
        return;
    fem3d_DofList dofs(fem3d_sys, fem3d_mesh);
    dofs.log_file = log_file;
    scalar_potential_variable_management(dofs);
    // Sized by the unknown count, so it must come after the numbering. Its scope spans the solve
    // and the map, which both use complex_solution.
    const vd::OwnedComplexVector unknowns(complex_solution, dofs.num_dofs);
    if (!scalar_potential_solve_equation(dofs))
        return;
    scalar_potential_solution_map();
    // Takes no potential as argument but reads the mesh, so it has to follow the map.
    scalar_potential_energy_integration();
}

void fem3d_ElectroDynamic::scalar_potential_energy_integration()
{
    vd::integrate_nodal_energy(fem3d_sys, fem3d_mesh, log_file, false);
}

void fem3d_ElectroDynamic::load_primal_solution(double angle)
{
    // Reads back the file scalar_potential_solution_map wrote, taken at the given phase angle,
    // into the current record and mesh; fem3d_solution must be set first.
    vd::read_solution_at_angle(fem3d_sys->primal_solution_name, angle, fem3d_solution, fem3d_mesh);
}
