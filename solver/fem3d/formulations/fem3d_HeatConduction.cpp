// Steady and transient heat conduction: the nodal numbering of the
// temperature, conduction, convection and sources (and the heat capacity)
// assembled once, the steady solve or the backward-Euler steps with the
// Newton passes of a radiating boundary, the dump map of every record and
// the temperature VTK file.
#include "fem3d_HeatConduction.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "ILogger.h"
#include "ISolverProgress.h"
#include "fem3d_Bndcd.h"
#include "fem3d_BndcdList.h"
#include "fem3d_DofList.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_MapSolution.h"
#include "fem3d_Panel.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_RgstSolution.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem3d_matrix_equation.h"
#include "fem_MumpsSequence.h"
#include "yException3D.h"

#include "assembly/detail/unavailable.h"
#include "detail/error_codes.h"
#include "detail/output_file.h"
#include "formulations/distributed/distributed_solves.h"
#include "formulations/solve/linear_solve.h"
#include "formulations/solve/parametric_sweep.h"
#include "formulations/solve/stage.h"
#include "formulations/steps/multiphysics_steps.h"
#include "formulations/steps/radiation.h"
#include "formulations/steps/scalar_potential_steps.h"
#include "mesh/detail/id_rows.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <vector>

namespace {

namespace vd = voluna::detail;

constexpr const char* kIncompatibleHeatConduction =
    "HeatConductionSteady solver: problem definition incompatible";
constexpr const char* kStartingHeatConduction = "Starting run scalar_potential_solver";
constexpr const char* kVariablesHeatConduction = "Variable management ...";
constexpr const char* kSetupHeatConduction = "Matrix equation setup ...";
constexpr const char* kSolvingHeatConduction = "Solving matrix equation ...";
// Bounds the plain sum over all unknowns of the temperature change between two passes of a time
// step. It is not scaled by the temperatures, unlike the steady bound below.
constexpr double kRadiationTolerance = 1e-10;
constexpr int kRadiationPasses = 5;
// The steady solve starts from the ambient temperature: more passes, and a
// change relative to the temperatures' sum (rounding reaches an absolute
// 1e-10 on small meshes only).
constexpr int kSteadyRadiationPasses = 50;
// Multiplied by the sum of the absolute temperatures: 1000 unknowns near 300 sum to 3e5, so the
// passes end once the summed change is at most 3e-6.
constexpr double kSteadyRadiationTolerance = 1e-11;
constexpr int kPrintEveryHeatConduction = 5000;

// Both solvers call this before they touch the mesh or a record, so a wrong problem type throws
// with nothing allocated. The message goes to the console and, where there is one, to the logger
// before the throw.
void check_type(const Fem3d_Sys* sys, int type)
{
    if (sys->problem_type == type)
        return;
    std::printf(" %s\n", kIncompatibleHeatConduction);
    if (sys->logger)
        sys->logger->log((std::string(kIncompatibleHeatConduction) + ".").c_str());
    throw yException3D(vd::kProblemType, vd::kIncompatibleCode, "%s", kIncompatibleHeatConduction);
}

// The stages before the numbering; true when the host cancelled.
bool start_stages(const Fem3d_Sys* sys, bool transient)
{
    // Messages and the cancel query need both a context and a progress object; a run without them
    // cannot be cancelled here and goes straight on.
    if (sys->context && sys->progress) {
        sys->progress->setMessage(kStartingHeatConduction);
        sys->progress->setMessage(kVariablesHeatConduction);
        if (transient)
            sys->progress->setPosition(10);
        return sys->progress->isCanceled();
    }
    return false;
}

void number_temperatures(Fem3d_Sys* sys, Fem3d_Mesh* mesh, fem3d_DofList& dofs)
{
    vd::number_scalar_potential(sys, mesh, dofs, false);
}

// Conduction, convection and sources into the first set, radiation into
// the third (with capacity the heat capacity into the second).
void set_up_heat(Fem3d_Sys* sys, Fem3d_Mesh* mesh, Fem_Matrix* matrix, fem3d_DofList& dofs,
                 bool capacity)
{
    // The diagonal is stored apart from the other terms, so it is taken off the entry count: 4
    // unknowns with 14 entries leave nz = 10 off-diagonal terms. The time steps size their own
    // matrix by the same difference.
    const int n = dofs.num_dofs, nz = dofs.non_zero_entries - dofs.num_dofs;
    matrix->initiation(n, nz);
    matrix->initiation2(n, nz);
    matrix->initiation3(n, nz);
    if (sys->bndcd_list)
        sys->bndcd_list->assign_dirichlet_values(mesh);
    fem3d_matrix_equation equation(sys, mesh, matrix, dofs, sys->formulation);
    equation.nodal_element_matrix_assembly(-1.0, true, nullptr);
    if (capacity)
        equation.nodal_element_time_term_matrix_assembly();
}

// Solves the first set of m into x (by solve, the system's solver by
// default); false (with status or cancel set) when the run must end.
template <class Solve>
bool solve_heat(const Fem3d_Sys* sys, Fem_Matrix* m, double* x, int& status, bool& cancelled,
                Solve solve)
{
    // The host is asked before every solve, so each radiation pass and each time step is a point
    // where the run can be cancelled. The matrix m is only handed on to solve; the distributed
    // callers pass null and ignore it.
    if (vd::report_stage(sys, kSolvingHeatConduction)) {
        cancelled = true;
        return false;
    }
    const int solved = solve(m, x);
    return vd::solve_succeeded(solved, cancelled, status);
}

bool solve_heat(const Fem3d_Sys* sys, Fem_Matrix* m, double* x, int& status, bool& cancelled)
{
    return solve_heat(sys, m, x, status, cancelled,
                      [sys](Fem_Matrix* a, double* y) { return vd::solve_linear(sys, a, y); });
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A time step's record: the temperatures alone (the heat solve has no
// edge values; a full record's five edge arrays made 200 steps of the
// coax benchmark hold 1.1 GB).
void allocate_temperature_record(fem3d_Solution* r, Fem3d_Mesh* mesh)
{
    // The arrays are indexed by point id, not by position in the list, so they span the ids, which
    // may exceed the number of points. At least one entry is allocated, and all start at zero.
    const int span = std::max(vd::point_id_span(*mesh), 1);
    r->n_nodes = mesh->points->count;
    // Stays 0 while the mesh has not built its edges yet; the transient solver writes the real
    // count into the step records after the solve.
    r->n_edges = mesh->edges ? mesh->edges->count : 0;
    r->nodal = new double[span]();
    r->nodal_source = new double[span]();
    // From here on the point list refers to this record's arrays, so values written through the
    // list land in this record and no longer in the previous one. The arrays must therefore be in
    // place before the prescribed values and the map.
    mesh->points->solution = r->nodal;
    mesh->points->source = r->nodal_source;
}

void map_temperatures(Fem3d_Sys* sys, Fem3d_Mesh* mesh, const double* x)
{
    std::ofstream out = vd::open_output_file(sys->primal_solution_name);
    fem3d_MapSolution map{sys, mesh, {}, nullptr};
    map.map_nodal_solution_dump(out, x);
}

void write_temperature_vtk(Fem3d_Sys* sys, Fem3d_Mesh* mesh)
{
    fem3d_RgstSolution writer(sys->case_name(), 0);
    writer.sys = sys;
    writer.mesh = mesh;
    writer.open_field_file_vtk(-1);
    writer.register_mesh_vtk();
    writer.register_scalar_potential_vtk(-1, 1.0, 0);
    writer.close_field_file();
}

// The ambient temperature of the first radiating panel of the mesh's
// elements (the last element with one decides), or none.
bool radiation_ambient(const Fem3d_Mesh* mesh, double& ambient)
{
    // When no panel radiates, ambient keeps the value the caller gave it; the callers start it at
    // 0.0 and use it only where radiation is found.
    bool found = false;
    for (const fem3d_Element* el = mesh->elements->head; el; el = el->next)
        for (int f = 0; f < el->n_facets; ++f) {
            const fem3d_Panel* panel = el->facets[f] ? el->facets[f]->terminal : nullptr;
            if (panel && panel->radiation) {
                ambient = panel->radiation->dirichlet_coefficient;
                found = true;
                // Leaves the facets of this element only. The scan goes on through the remaining
                // elements, and a later radiating panel replaces the value.
                break;
            }
        }
    return found;
}

// Adds the Newton step of the lumped radiation sigma r (T^4 - T_amb^4)
// about the temperatures T to a system's diagonal and right-hand side (r
// the third right-hand side's shares, n entries).
void add_radiation_step(int n, const double* r, double ambient, const double* T, double* diagonal,
                        double* rhs)
{
    // Lumped radiation ties each unknown to its own temperature alone, so a Newton step changes
    // the diagonal and the right-hand side and leaves the off-diagonal terms as they are. Both
    // arrays are added to, never set: the caller must restore them before each pass.
    const double ambient4 = ambient * ambient * ambient * ambient;
    for (int k = 0; k < n; ++k) {
        const vd::RadiationStep step = vd::radiation_step(r[k], T[k], ambient4);
        diagonal[k] += step.diagonal;
        rhs[k] += step.rhs;
    }
}

// The backward-Euler step matrix K + C / dt of the set-up B (K its first
// value set, C its second) into A, on B's pattern.
void lay_out_step_matrix(const Fem_Matrix& B, int n, int nz, double dt, Fem_Matrix& A)
{
    // Fills the pattern and the off-diagonal terms only; the diagonal and right-hand side come
    // from set_step_pass, which must run before A is solved. With a conduction term of -2, a
    // capacity term of 0.5 and dt = 0.1 the entry becomes -2 + 5 = 3.
    A.initiation(n, nz);
    std::copy(B.row_start, B.row_start + n + 1, A.row_start);
    std::copy(B.col_index, B.col_index + nz, A.col_index);
    for (int m = 0; m < nz; ++m)
        A.terms[m] = B.terms[m] + B.terms2[m] / dt;
}

// A step pass's diagonal and right-hand side in A: K + C / dt, and w / dt
// (w = C T of the last step) plus the loads; with radiation its Newton
// step about the pass's last temperatures.
void set_step_pass(const Fem_Matrix& B, int n, double dt, const std::vector<double>& w,
                   bool radiating, double ambient, const double* previous, Fem_Matrix& A)
{
    // Written afresh from B in every pass, which removes the radiation the previous pass added.
    // For a diagonal of 4, a capacity of 0.5, dt = 0.1, w = 150 and a load of 2, the diagonal is 4
    // + 5 = 9 and the right-hand side 1500 + 2 = 1502.
    for (int k = 0; k < n; ++k) {
        A.diagonal[k] = B.diagonal[k] + B.diagonal2[k] / dt;
        A.rhs[k] = w[k] / dt + B.rhs[k];
    }
    if (radiating)
        add_radiation_step(n, B.rhs3, ambient, previous, A.diagonal, A.rhs);
}

} // namespace

// ---- steady -----------------------------------------------------------------

int fem3d_HeatConductionSteady::fem3d_heatsteady(Fem3d_Sys* sys, Fem3d_Mesh* mesh)
{
    fem3d_sys = sys;
    fem3d_mesh = mesh;
    file = sys->log_file;
    status_ = 0;
    cancelled_ = false;
    check_type(sys, 11);
    // A mesh read without its edge list and with only its referenced
    // facets keeps them so through the solve only on the road that uses
    // neither.
    if (!vd::nodal_solve_without_edges(*sys, *mesh)) {
        mesh->require_facets();
        mesh->require_edges();
    }
    // A sweep's sample fills the record its loop made current.
    if (!in_sweep_) {
        sol = sys->solution_list->head;
        sol->solution_vector_allocation(mesh, sys->problem_type);
    }
    // Any other formulation solves nothing and returns the status 0 set above.
    if (sys->formulation == 0 || sys->formulation == 2)
        scalar_potential_solver();
    return status_;
}

int fem3d_HeatConductionSteady::parametric_analysis(Fem3d_Sys* sys, Fem3d_Mesh* mesh)
{
    fem3d_sys = sys;
    fem3d_mesh = mesh;
    mesh->require_edges(); // every sample's record takes edge arrays
    in_sweep_ = true;
    const int status =
        vd::run_parametric_sweep(sys, mesh, vd::kSharedSweep, [&](fem3d_Solution* record) {
            // The record must be current before the solve, because in a sweep fem3d_heatsteady
            // neither picks nor allocates one. A cancelled sample is reported beside its status,
            // since cancelling leaves the status at 0.
            sol = record;
            const int s = fem3d_heatsteady(sys, mesh);
            return vd::SampleOutcome{s, cancelled_};
        });
    in_sweep_ = false;
    return status;
}

void fem3d_HeatConductionSteady::scalar_potential_solver()
{
    if (start_stages(fem3d_sys, false)) {
        cancelled_ = true;
        // The edges left out at reading are built even when the run is cancelled this early.
        // Nothing is numbered yet, so null stands in place of the dof list.
        vd::build_deferred_edges(fem3d_sys, fem3d_mesh, nullptr, sol, false);
        return;
    }
    fem3d_DofList dofs(fem3d_sys, fem3d_mesh);
    scalar_potential_variable_management(dofs);
    scalar_potential_solve_equation(dofs);
    // Runs after a failed or cancelled solve too, with the last argument telling whether the
    // temperatures are valid. The VTK file below is written only when they are.
    vd::finish_deferred_edges(fem3d_sys, fem3d_mesh, dofs, sol, false, !cancelled_ && status_ == 0);
    if (!cancelled_ && status_ == 0)
        write_temperature_vtk(fem3d_sys, fem3d_mesh);
}

void fem3d_HeatConductionSteady::scalar_potential_variable_management(fem3d_DofList& dofs)
{
    number_temperatures(fem3d_sys, fem3d_mesh, dofs);
}

void fem3d_HeatConductionSteady::scalar_potential_equation_setup(Fem_Matrix* matrix,
                                                                 fem3d_DofList& dofs)
{
    set_up_heat(fem3d_sys, fem3d_mesh, matrix, dofs, false);
}

void fem3d_HeatConductionSteady::scalar_potential_solve_equation(fem3d_DofList& dofs)
{
    if (vd::report_stage(fem3d_sys, kSetupHeatConduction)) {
        cancelled_ = true;
        return;
    }
    num_dofs = dofs.num_dofs;
    // Under mpirun every rank may assemble its own tetrahedra.
    const bool spread = num_dofs > 0 && vd::distributes_temperature(*fem3d_sys, *fem3d_mesh, dofs);
    vd::OwnedMatrix matrix;
    if (spread) {
        // This road never calls set_up_heat, which otherwise puts the prescribed temperatures on
        // the points, so it is done here before any distributed solve needs them.
        if (fem3d_sys->bndcd_list)
            fem3d_sys->bndcd_list->assign_dirichlet_values(fem3d_mesh);
    } else {
        scalar_potential_equation_setup(matrix.get(), dofs);
        // Only the mesh's marks are read after the assembly.
        vd::release_numbering(dofs);
    }
    // With every temperature prescribed there is nothing to solve. The values are already on the
    // points and the status is 0, so the caller still writes the VTK file.
    if (num_dofs == 0)
        return;
    vd::OwnedVector unknowns(solution, num_dofs);
    // One solve: the compressed matrix goes once MUMPS holds its input.
    const auto solve = [this, spread, &dofs](Fem_Matrix* a, double* x) {
        // The releasing solve gives up the matrix, so it serves only the case without radiation,
        // where one solve is enough. The radiation passes below need the matrix again and use
        // other solves.
        return spread ? vd::solve_temperature_distributed(fem3d_sys, fem3d_mesh, dofs, x)
                      : vd::solve_linear_releasing(fem3d_sys, a, x);
    };
    double ambient = 0.0;
    // Radiation needs a radiating panel and, on a single process, the third right-hand side that
    // holds its shares. The distributed road assembles no global matrix, so there the panel alone
    // decides.
    const bool radiating = radiation_ambient(fem3d_mesh, ambient) && (spread || matrix.get()->rhs3);
    if (radiating && spread) {
        // Built once and kept for all passes; a pass differs only in the temperatures T about
        // which the radiation is linearised.
        vd::DistributedRadiatingTemperature system(fem3d_sys, fem3d_mesh, dofs);
        const auto pass = [&](const double* T) {
            return solve_heat(
                fem3d_sys, nullptr, solution, status_, cancelled_,
                [&](Fem_Matrix*, double* x) { return system.solve_pass(ambient, T, x); });
        };
        if (!solve_radiating(ambient, pass))
            return;
    } else if (radiating) {
        Fem_Matrix& m = *matrix.get();
        // Copies of the system without radiation. Each pass starts from them, because
        // add_radiation_step adds to the matrix in place.
        const std::vector<double> diagonal(m.diagonal, m.diagonal + num_dofs),
            rhs(m.rhs, m.rhs + num_dofs);
        // Lives outside the pass so that what the solver keeps from one pass is there for the
        // next, whose matrix has the same pattern and differs only on the diagonal.
        fem_MumpsSequence kept;
        const auto pass = [&](const double* T) {
            // Without this reset the radiation would pile up: a diagonal of 10 with a radiation
            // share of 2 would be 14 in the second pass instead of 12.
            std::copy(diagonal.begin(), diagonal.end(), m.diagonal);
            std::copy(rhs.begin(), rhs.end(), m.rhs);
            add_radiation_step(num_dofs, m.rhs3, ambient, T, m.diagonal, m.rhs);
            return solve_heat(
                fem3d_sys, &m, solution, status_, cancelled_,
                [&](Fem_Matrix* a, double* x) { return vd::solve_linear(fem3d_sys, a, x, kept); });
        };
        if (!solve_radiating(ambient, pass))
            return;
    } else if (!solve_heat(fem3d_sys, matrix.get(), solution, status_, cancelled_, solve)) {
        return;
    }
    for (int i = 0; i < num_dofs; i += kPrintEveryHeatConduction)
        std::printf(" %e \n", solution[i]);
    scalar_potential_solution_map();
}

bool fem3d_HeatConductionSteady::solve_radiating(double ambient,
                                                 const std::function<bool(const double*)>& pass)
{
    const int n = num_dofs;
    // From the ambient temperature, where the radiation's linearisation
    // already holds a body that only radiates.
    std::fill(solution, solution + n, ambient);
    double change = 0.0, size = 0.0;
    int k_pass = 1;
    for (; k_pass <= kSteadyRadiationPasses; ++k_pass) {
        // The pass overwrites solution in place, so the temperatures it starts from are copied
        // first. They serve both as the point of linearisation and as the reference for the
        // change.
        const std::vector<double> previous(solution, solution + n);
        if (!pass(previous.data()))
            return false;
        change = size = 0.0;
        for (int k = 0; k < n; ++k) {
            change += std::fabs(solution[k] - previous[k]);
            size += std::fabs(solution[k]);
        }
        std::printf("iteration %d, error = %e\n", k_pass, change);
        // The comparison includes equality, so a solution that is zero everywhere and no longer
        // changes (0 <= 0) also ends the passes.
        if (change <= kSteadyRadiationTolerance * size)
            break;
    }
    // The counter is 51 only when all 50 passes ran without a break; convergence in the last pass
    // leaves it at 50 and prints no warning.
    if (k_pass > kSteadyRadiationPasses)
        std::printf("Warning: the steady radiation iteration still changes the temperature by %e "
                    "after %d passes\n",
                    change, kSteadyRadiationPasses);
    // Passes that run out still count as a result: the last temperatures are mapped and written
    // after the warning. False is returned only when a pass was cancelled or failed, with the
    // flags already set.
    return true;
}

void fem3d_HeatConductionSteady::scalar_potential_solution_map()
{
    map_temperatures(fem3d_sys, fem3d_mesh, solution);
}

// ---- transient --------------------------------------------------------------

int fem3d_HeatConductionTransient::fem3d_transient_heat(Fem3d_Sys* sys, Fem3d_Mesh* mesh)
{
    fem3d_sys = sys;
    fem3d_mesh = mesh;
    file = sys->log_file;
    status_ = 0;
    cancelled_ = false;
    check_type(sys, 12);
    if (!vd::nodal_solve_without_edges(*sys, *mesh)) {
        mesh->require_facets();
        mesh->require_edges();
    }
    time_step = sys->time_step;
    initial_temperature = sys->initial_value;
    if (!sys->is_coupled)
        sys->solution_list->allocate_labels(sys->parameters);
    // A record set beforehand is filled as it stands. Only without one is the head of the list
    // taken as record 0 and given its arrays.
    if (sol == nullptr) {
        sol = sys->solution_list->head;
        sol->set_id(0);
        sol->solution_vector_allocation(mesh, sys->problem_type);
    }
    if (sys->formulation == 0 || sys->formulation == 2)
        scalar_potential_solver();
    return status_;
}

void fem3d_HeatConductionTransient::scalar_potential_solver()
{
    // Kept here because the time steps move sol on to each new record, while the edges built late
    // belong with the first one.
    fem3d_Solution* const first = fem3d_sys->solution_list->head;
    if (start_stages(fem3d_sys, true)) {
        cancelled_ = true;
        vd::build_deferred_edges(fem3d_sys, fem3d_mesh, nullptr, first, false);
        return;
    }
    fem3d_DofList dofs(fem3d_sys, fem3d_mesh);
    scalar_potential_variable_management(dofs);
    // Both counts must be set before the solve below, which sizes its matrices and vectors by
    // them.
    num_dofs = dofs.num_dofs;
    num_non_zeros = dofs.non_zero_entries - dofs.num_dofs;
    scalar_potential_solve_equation(dofs);
    // The edges were left out at reading and the solve did without them. They are built now, while
    // the numbering still exists, and the records made in the meantime with an edge count of 0 are
    // corrected.
    if (fem3d_mesh->edges == nullptr) {
        vd::build_deferred_edges(fem3d_sys, fem3d_mesh, &dofs, first, false);
        // The step records count the edges as those of an eager read do.
        for (fem3d_Solution* r = first ? first->next : nullptr; r; r = r->next)
            r->n_edges = fem3d_mesh->edges ? fem3d_mesh->edges->count : 0;
    }
    if (fem3d_sys->context && fem3d_sys->progress)
        fem3d_sys->progress->setPosition(90);
}

void fem3d_HeatConductionTransient::scalar_potential_variable_management(fem3d_DofList& dofs)
{
    number_temperatures(fem3d_sys, fem3d_mesh, dofs);
}

void fem3d_HeatConductionTransient::scalar_potential_equation_setup(Fem_Matrix* matrix,
                                                                    fem3d_DofList& dofs)
{
    set_up_heat(fem3d_sys, fem3d_mesh, matrix, dofs, true);
}

void fem3d_HeatConductionTransient::scalar_potential_solve_equation(fem3d_DofList& dofs)
{
    if (vd::report_stage(fem3d_sys, kSetupHeatConduction)) {
        cancelled_ = true;
        return;
    }
    const int n = num_dofs, nz = num_non_zeros;
    // The count includes the initial state: 5 time steps give record 0 with the initial
    // temperature and four solved steps, 1 to 4.
    const int N = fem3d_sys->num_time_steps;
    const double dt = time_step;
    fem3d_SolutionList* list = fem3d_sys->solution_list;
    // Under mpirun every rank may assemble its own tetrahedra.
    if (n > 0 && vd::distributes_heat_steps(*fem3d_sys, *fem3d_mesh, dofs)) {
        if (fem3d_sys->is_coupled)
            spread_coupled_step(dofs);
        else
            spread_steps(dofs);
        return;
    }
    // B: K and F (first set), C (second), radiation shares r (third rhs).
    vd::OwnedMatrix Bm;
    Fem_Matrix& B = *Bm.get();
    scalar_potential_equation_setup(&B, dofs);
    std::vector<double> T(n, initial_temperature), T_old(n, initial_temperature), w(n);
    // The map reads the temperatures through this member, which points into a local vector. T must
    // not be resized while it is set, and the member is cleared before the method returns.
    temperature = T.data();
    if (fem3d_sys->is_coupled) {
        double ambient = 0.0;
        // Stored in the object because step_passes reads it to choose between one pass and
        // several; it must be set before the first step.
        radiation = n > 0 && radiation_ambient(fem3d_mesh, ambient) && B.rhs3;
        // The step body runs only after coupled_step has loaded the chain's temperatures into T,
        // so the capacity product has to be formed inside it. Formed earlier, it would use the
        // uniform initial temperature.
        coupled_step(T, [&] {
            std::vector<double> w(n);
            B.mat2_vec(n, T.data(), w.data());
            vd::OwnedMatrix Am;
            Fem_Matrix& A = *Am.get();
            lay_out_step_matrix(B, n, nz, dt, A);
            const auto pass = [&](const double* previous) {
                set_step_pass(B, n, dt, w, radiation, ambient, previous, A);
                return solve_heat(fem3d_sys, &A, T.data(), status_, cancelled_);
            };
            return step_passes(vd::multiphysics_step_index(), T, pass);
        });
        temperature = nullptr;
        return;
    }
    // Only a run on its own sets the clock back to zero. A coupled step adds to the time the chain
    // has already reached.
    fem3d_sys->time_value = 0.0;
    elapsed_time = 0.0;
    scalar_potential_solution_map();
    double ambient = 0.0;
    radiation = n > 0 && radiation_ambient(fem3d_mesh, ambient) && B.rhs3;
    vd::OwnedMatrix Am;
    Fem_Matrix& A = *Am.get();
    // The conduction and capacity part, the same in every step and pass.
    if (n > 0)
        lay_out_step_matrix(B, n, nz, dt, A);
    // The linear steps share one factorisation; radiation passes keep the
    // analysis of the first and refactorise.
    vd::RepeatedSolve repeated(fem3d_sys, &A);
    fem_MumpsSequence kept;
    const auto solve = [&](Fem_Matrix* a, double* x) {
        // Without radiation A is the same in every step because dt is constant, and only the
        // right-hand side changes, so the factors can be used again. A step size that varied would
        // need a new factorisation at each change.
        return radiation ? vd::solve_linear(fem3d_sys, a, x, kept) : repeated.solve(x);
    };
    // Without unknowns no step is taken, and record 0 with the prescribed values is the whole
    // result.
    for (int step = 1; step < N && n > 0; ++step) {
        const auto step_start = std::chrono::steady_clock::now();
        elapsed_time += dt;
        fem3d_sys->time_value += dt;
        // T_old holds the last accepted step and stays fixed through all passes, so w is formed
        // once per step.
        B.mat2_vec(n, T_old.data(), w.data());
        const auto pass = [&](const double* previous) {
            set_step_pass(B, n, dt, w, radiation, ambient, previous, A);
            return solve_heat(fem3d_sys, &A, T.data(), status_, cancelled_, solve);
        };
        // A cancelled or failed step leaves no record: the loop ends with sol at the last complete
        // one.
        if (!step_passes(step, T, pass))
            break;
        T_old = T;
        record_step(step, seconds_since(step_start));
    }
    // record_step links new records through next alone, so the end of the list is brought up to
    // date once the loop is over, also when it stopped early.
    list->tail = sol;
    temperature = nullptr;
    if (!cancelled_ && status_ == 0)
        write_temperature_vtk(fem3d_sys, fem3d_mesh);
}

bool fem3d_HeatConductionTransient::step_passes(int step, std::vector<double>& T,
                                                const std::function<bool(const double*)>& pass)
{
    double change = 0.0;
    // A linear step is solved exactly by one pass. A radiating one repeats, each time linearised
    // about the result of the pass before, until the change is small enough or the passes run out.
    for (int k_pass = 1; k_pass <= (radiation ? kRadiationPasses : 1); ++k_pass) {
        // T is overwritten by the pass. In the first pass this copy holds the temperatures of the
        // last step, which are the starting guess.
        const std::vector<double> previous = T;
        const auto pass_start = std::chrono::steady_clock::now();
        if (!pass(previous.data()))
            return false;
        change = 0.0;
        for (std::size_t k = 0; k < T.size(); ++k)
            change += std::fabs(T[k] - previous[k]);
        if (radiation) {
            std::printf("iteration %d, error = %e\n", k_pass, change);
            std::printf(" radiation pass %d of step %d: %.4f s\n", k_pass, step,
                        seconds_since(pass_start));
        }
        if (change < kRadiationTolerance)
            break;
    }
    if (radiation && change >= kRadiationTolerance)
        std::printf("Warning: the radiation iteration of step %d still changes the temperature by "
                    "%e after %d "
                    "passes\n",
                    step, change, kRadiationPasses);
    // A step that has not settled is still accepted after the warning, and the next step starts
    // from it.
    return true;
}

void fem3d_HeatConductionTransient::record_step(int step, double seconds)
{
    auto* r = new fem3d_Solution;
    r->set_id(step);
    // The new record hangs behind the current one and takes its place, so sol must not be null and
    // steps must be recorded in order.
    sol->next = r;
    sol = r;
    allocate_temperature_record(sol, fem3d_mesh);
    // The new record's arrays start at zero and the unknowns do not cover the prescribed points,
    // so the fixed temperatures are put in again for each record.
    if (fem3d_sys->bndcd_list)
        fem3d_sys->bndcd_list->assign_dirichlet_values(fem3d_mesh);
    scalar_potential_solution_map();
    std::printf(" time step %d: %.4f s\n", step, seconds);
}

void fem3d_HeatConductionTransient::spread_steps(fem3d_DofList& dofs)
{
    const int n = num_dofs, N = fem3d_sys->num_time_steps;
    const double dt = time_step;
    if (fem3d_sys->bndcd_list)
        fem3d_sys->bndcd_list->assign_dirichlet_values(fem3d_mesh);
    // Built after the prescribed temperatures are on the points, since its lift reads them there.
    // The one object serves all steps.
    vd::DistributedHeatSteps steps(fem3d_sys, fem3d_mesh, dofs);
    std::vector<double> T(n, initial_temperature), w(n), loads(n), rhs(n);
    temperature = T.data();
    fem3d_sys->time_value = 0.0;
    elapsed_time = 0.0;
    scalar_potential_solution_map();
    steps.loads(loads.data());
    double ambient = 0.0;
    radiation = radiation_ambient(fem3d_mesh, ambient) && steps.radiates();
    for (int step = 1; step < N; ++step) {
        const auto step_start = std::chrono::steady_clock::now();
        elapsed_time += dt;
        fem3d_sys->time_value += dt;
        // Taken from T before the passes overwrite it, so this road needs no second vector for the
        // last step.
        steps.capacity_product(T.data(), w.data());
        for (int k = 0; k < n; ++k)
            rhs[k] = w[k] / dt + loads[k];
        if (!step_passes(step, T, spread_pass(steps, ambient, rhs, T)))
            break;
        record_step(step, seconds_since(step_start));
    }
    fem3d_sys->solution_list->tail = sol;
    temperature = nullptr;
    if (!cancelled_ && status_ == 0)
        write_temperature_vtk(fem3d_sys, fem3d_mesh);
}

std::function<bool(const double*)>
fem3d_HeatConductionTransient::spread_pass(vd::DistributedHeatSteps& steps, double ambient,
                                           const std::vector<double>& rhs, std::vector<double>& T)
{
    // The returned function holds references to steps, rhs and T, which must outlive it; both
    // callers use it up within the step that made it. The right-hand side carries no radiation,
    // which the radiating solve takes from ambient and the previous temperatures.
    return [this, &steps, ambient, &rhs, &T](const double* previous) {
        const double dt = time_step;
        return solve_heat(
            fem3d_sys, nullptr, T.data(), status_, cancelled_, [&](Fem_Matrix*, double* x) {
                return radiation ? steps.solve_radiating_step(dt, ambient, previous, rhs.data(), x)
                                 : steps.solve_step(dt, rhs.data(), x);
            });
    };
}

void fem3d_HeatConductionTransient::spread_coupled_step(fem3d_DofList& dofs)
{
    const int n = num_dofs;
    std::vector<double> T(n, initial_temperature);
    temperature = T.data();
    // Everything the step needs is built inside the body, so the chain's first call, with step
    // index 0, assembles nothing here.
    coupled_step(T, [&] {
        // The lift takes the fixed temperatures from the points.
        if (fem3d_sys->bndcd_list)
            fem3d_sys->bndcd_list->assign_dirichlet_values(fem3d_mesh);
        vd::DistributedHeatSteps steps(fem3d_sys, fem3d_mesh, dofs);
        double ambient = 0.0;
        radiation = radiation_ambient(fem3d_mesh, ambient) && steps.radiates();
        std::vector<double> w(n), rhs(n);
        // The loads go straight into rhs and the capacity part is added to them, which gives the
        // same w / dt + loads as in spread_steps.
        steps.loads(rhs.data());
        steps.capacity_product(T.data(), w.data());
        for (int k = 0; k < n; ++k)
            rhs[k] += w[k] / time_step;
        return step_passes(vd::multiphysics_step_index(), T, spread_pass(steps, ambient, rhs, T));
    });
    temperature = nullptr;
}

void fem3d_HeatConductionTransient::coupled_step(std::vector<double>& T,
                                                 const std::function<bool()>& step)
{
    // Shared by the single-process and the distributed road, which differ only in the step body.
    // Temperatures travel between the chain's calls through the points' coupling values; where
    // there are none, T stays at the initial temperature.
    const int n = num_dofs;
    double* shared = fem3d_mesh->points->coupling_value;
    const int span = vd::point_id_span(*fem3d_mesh);
    // Translates between the two numberings: coupling values go by point id, T by unknown. Points
    // without an unknown have no row in T and are skipped, as are ids outside the span.
    const auto by_points = [&](auto visit) {
        for (fem3d_Point* p = fem3d_mesh->points->head; p; p = p->next)
            if (p->id >= 0 && p->id < span && p->dof_no[0] >= 0 && p->dof_no[0] < n)
                visit(p->id, p->dof_no[0]);
    };
    if (shared)
        by_points([&](int id, int row) { T[row] = shared[id]; });
    // Index 0 only maps the starting temperatures and writes the VTK file. From index 1 on, each
    // call advances the time by one step and solves once.
    if (vd::multiphysics_step_index() > 0 && n > 0) {
        // One backward-Euler step from the chain's temperatures, its heat
        // sources (the elements' loss densities) assembled into F.
        elapsed_time = time_step;
        fem3d_sys->time_value += time_step;
        if (!step())
            return;
        // Reached only after a successful step, so a failed or cancelled one leaves the chain's
        // temperatures as they were.
        if (shared)
            by_points([&](int id, int row) { shared[id] = T[row]; });
    }
    if (fem3d_sys->bndcd_list)
        fem3d_sys->bndcd_list->assign_dirichlet_values(fem3d_mesh);
    scalar_potential_solution_map();
    fem3d_sys->solution_list->tail = sol;
    if (vd::multiphysics_step_index() == 0)
        write_temperature_vtk(fem3d_sys, fem3d_mesh);
}

void fem3d_HeatConductionTransient::scalar_potential_solution_map()
{
    map_temperatures(fem3d_sys, fem3d_mesh, temperature);
}
