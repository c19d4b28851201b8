// The transient-magnetics run entry and what its two steppings share: the
// refusal of other problem types and of the roads this build does not
// step, the skin depths, the sub-groups of the sources, the steady-current
// pre-solve of "Current" and "Voltage" sources (its edge field is the unit
// source field), the e-oriented driver and numbering, the records of the
// time points, the step table, the scaling of the records' edge sources,
// the solution map and the loaders.
#include "fem3d_MagnetoDynamicTransient.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "ILogger.h"
#include "ISolverProgress.h"
#include "fem3d_BndcdList.h"
#include "fem3d_DirectCurrent.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Energy.h"
#include "fem3d_FacetList.h"
#include "fem3d_MapSolution.h"
#include "fem3d_Motion.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem3d_SourceList.h"
#include "fem_CircuitList.h"
#include "fem_Material.h"
#include "fem_Source.h"
#include "yException3D.h"

#include "assembly/detail/unavailable.h"
#include "detail/error_codes.h"
#include "detail/output_file.h"
#include "detail/solution_file.h"
#include "formulations/circuit_equations/panel_current.h"
#include "formulations/solve/linear_solve.h"
#include "formulations/solve/local_list.h"
#include "formulations/solve/stage.h"
#include "formulations/sources/source_field.h"
#include "motion/detail/moving_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

namespace vd = voluna::detail;

constexpr const char* kSolver = "Magneto Dynamic Transient solver";
constexpr const char* kIncompatibleMagnetoDynamicTransient =
    "Magneto Dynamic Transient solver: problem definition incompatible";
constexpr const char* kHOrientedLine = " h oriented formulation to be developed.\n";
constexpr const char* kStepMessage = "Calculating the %d th Time Step...\n";
constexpr const char* kInitialStep = "Calculating Initial Time Step...\n";
constexpr int kTransient = 4;
constexpr int kSteadyCurrent = 1;
constexpr int kDual = 1;
constexpr int kCurrent = 1;
constexpr int kVoltage = 2;

// Without a source list the reference is to a shared empty vector, so callers can loop over the
// result with no null test of their own.
const std::vector<fem_Source*>& sources_of(const Fem3d_Sys* sys)
{
    static const std::vector<fem_Source*> none;
    return sys->source_list ? sys->source_list->sources : none;
}

// A voltage source on the conductor of an earlier one: the conductor's
// other terminal, whose circuit (and current) the earlier one stands for.
bool second_terminal(const std::vector<fem_Source*>& sources, const fem_Source* s)
{
    // Only sources ahead of s in the list count, since the walk stops on reaching s itself. With
    // two voltage sources on conductor 3, the first gives false and the second true. A negative
    // domain id never matches, so such a source always stands for itself.
    const int dom = s->panel_related_dom_id();
    for (const fem_Source* o : sources) {
        if (o == s)
            return false;
        if (o && o->type() == kVoltage && dom >= 0 && o->panel_related_dom_id() == dom)
            return true;
    }
    return false;
}

int circuit_count(const Fem3d_Mesh* mesh)
{
    return mesh->circuit_list ? mesh->circuit_list->count : 0;
}

// The steady-current solve of the pre-solve: its edge field, the driven
// conductors' DC distribution, is the unit source field. (A second pass
// that spread the current uniformly over each conductor gave a source the
// magnetostatic and eddy-current solves do not take: a ring's settled
// field held 2 % more energy than the magnetostatic one.)
vd::SourceField direct_current_pass(Fem3d_Sys* sys, Fem3d_Mesh* mesh, bool cuts_per_conductor,
                                    int& status)
{
    fem3d_DirectCurrent dc;
    dc.cuts_per_conductor = cuts_per_conductor;
    dc.no_constraint_equations = false;
    dc.third_flag = true;
    dc.fem3d_sys = sys;
    dc.fem3d_mesh = mesh;
    const int solved = dc.fem3d_direct_current(sys, mesh);
    // The cancel is tested ahead of the return code, so a solve that the host stopped counts as
    // cancelled whatever it returned, and status keeps its old value.
    if (dc.cancelled())
        return vd::SourceField::Cancelled;
    if (solved != 0) {
        status = solved;
        return vd::SourceField::Failed;
    }
    return vd::SourceField::Solved;
}

} // namespace

fem3d_MagnetoDynamicTransient::~fem3d_MagnetoDynamicTransient()
{
    delete[] previous;
    delete[] solution;
    delete[] delta;
    previous = solution = delta = nullptr;
    free_cut_tables();
}

bool fem3d_MagnetoDynamicTransient::stage(const char* text)
{
    // The flag is only ever raised here, so after one cancel every later call returns true as
    // well, even if the host no longer reports it.
    if (vd::report_stage(fem3d_sys, text))
        cancelled_ = true;
    return cancelled_;
}

// The message and position of step k of the K time points; true when the
// host cancelled.
bool fem3d_MagnetoDynamicTransient::step_message(int k, int points)
{
    ISolverProgress* progress = fem3d_sys->progress;
    if (progress == nullptr)
        return false;
    char text[256];
    std::snprintf(text, sizeof text, kStepMessage, k);
    progress->setMessage(text);
    // Integer percentage of the run: step 3 of 8 gives 37. With no time points the bar goes
    // straight to 100, which also avoids a division by zero.
    progress->setPosition(points > 0 ? 100 * k / points : 100);
    if (progress->isCanceled())
        cancelled_ = true;
    return cancelled_;
}

bool fem3d_MagnetoDynamicTransient::initial_message(int points)
{
    ISolverProgress* progress = fem3d_sys->progress;
    if (progress == nullptr)
        return false;
    progress->setMessage(kInitialStep);
    // The initial step takes the same position as step 1 of step_message, so with 8 points both
    // show 12.
    progress->setPosition(points > 0 ? 100 / points : 100);
    if (progress->isCanceled())
        cancelled_ = true;
    return cancelled_;
}

bool fem3d_MagnetoDynamicTransient::solved(int status)
{
    return vd::solve_succeeded(status, cancelled_, status_);
}

void fem3d_MagnetoDynamicTransient::print_penetration_depths() const
{
    // The depth is sqrt(2 / (mu * sigma * omega)) with omega = 2 * pi * f, in metres when MU is
    // the absolute permeability. For sigma 5.8e7 S/m, mu 4e-7 * pi H/m and 50 Hz it comes to about
    // 9.35e-3 m. The value is printed and not stored, so no step depends on it.
    const double f = fem3d_sys->frequency;
    for (const fem3d_Domain* d = fem3d_mesh->domains ? fem3d_mesh->domains->head : nullptr; d;
         d = d->next) {
        if (!d->is_conductor() || d->material == nullptr)
            continue;
        const double sigma = d->material->get_material("SIGMA");
        const double mu = d->material->get_material("MU");
        std::printf(" Domain %s: penetration depth: %e m\n", d->name() ? d->name() : "",
                    std::sqrt(2.0 / (mu * sigma * 2.0 * std::numbers::pi * f)));
    }
}

// Every source's sub-group ids start unset and its sub-groups apart;
// voltage sources and the coils the reader made circuits of mark the
// system.
void fem3d_MagnetoDynamicTransient::mark_source_groups()
{
    // The sub-groups are separated before the flags are read. A current source marks the system
    // only when it has more than one sub-group and its circuit flag is 1; a voltage source always
    // does. The mark is set here and never cleared.
    vd::separate_sub_groups(fem3d_mesh, sources_of(fem3d_sys));
    for (const fem_Source* s : sources_of(fem3d_sys))
        if (s && (s->type() == kVoltage ||
                  (s->type() == kCurrent && s->sub_group_count > 1 && s->circuit_flag == 1)))
            fem3d_sys->voltage_sources = true;
}

// The steady-current solve of the driven conductors: its edge field
// becomes the unit edge source. False after a cancel or a failed solve.
bool fem3d_MagnetoDynamicTransient::source_field_solve(int formulation)
{
    Fem3d_Sys* sys = fem3d_sys;
    Fem3d_Mesh* mesh = fem3d_mesh;
    // The system poses as a steady-current problem for the length of this function. Both fields
    // are overwritten before the guard below exists, which is why the guard takes the formulation
    // from the argument and not from the system.
    sys->problem_type = kSteadyCurrent;
    sys->formulation = kDual;
    // The field of one ampere per turn: every step scales it by its
    // source's value at the step's time. (Solved at the source's value, a
    // 2 A coil stepped at four times its field and a current starting at
    // 0 left no field at all.)
    struct Restore {
        // The destructor puts the system back on every way out: success, cancel, failure or an
        // exception from the solve. The problem type can be restored as a constant because
        // prepare_run has already refused any other type.
        Fem3d_Sys* sys;
        int formulation;
        bool unit;
        ~Restore()
        {
            sys->problem_type = kTransient;
            sys->formulation = formulation;
            sys->unit_coil_sources = unit;
        }
    } restore{sys, formulation, sys->unit_coil_sources};
    sys->unit_coil_sources = true;
    // Elements are identified here under the steady-current type; prepare_run repeats the call
    // once the transient type is back.
    mesh->elements->element_domain_identification(sys, mesh);
    vd::print_source_field_lines(sys);
    // Cuts are made per conductor just for the codes that run the h-oriented steps, 0 and 2.
    const bool per_conductor = formulation == 0 || formulation == 2;
    // On failure the pass has already written the solver's code into status_, so the caller needs
    // no more than the false.
    switch (direct_current_pass(sys, mesh, per_conductor, status_)) {
    case vd::SourceField::Cancelled:
        cancelled_ = true;
        return false;
    case vd::SourceField::Failed:
        return false;
    case vd::SourceField::Solved:
        break;
    }
    vd::check_coil_currents(mesh, sys->source_list, kSolver, sys->unit_coil_sources);
    if (sys->bndcd_list)
        sys->bndcd_list->remove_source_terminals(sys->source_list);
    vd::orient_voltage_terminals(mesh, sources_of(sys));
    // This has to happen before prepare_run resets the edge solution, because the pre-solve's
    // field lives there until it is stored as the source.
    mesh->edges->assign_solution_to_source();
    return true;
}

int fem3d_MagnetoDynamicTransient::fem3d_transient_magneto_dynamic(Fem3d_Sys* sys, Fem3d_Mesh* mesh)
{
    // A false return means the pre-solve failed or was cancelled; refused problem types and
    // options leave by exception instead.
    if (!prepare_run(sys, mesh))
        return status_;
    // Read after prepare_run, which may have switched the code. Code 0 runs the h-oriented steps,
    // 1 the e-oriented ones, and 2 runs both, h first.
    const int formulation = sys->formulation;
    if (formulation == 0 || formulation == 2) {
        for (fem3d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next)
            if (d->is_nonlinear()) {
                nonlinear = 1;
                // The argument is 0 for the h-oriented steps and 1 for the e-oriented ones, so
                // with formulation 2 prepare_e_oriented builds the interpolation again for the
                // second run.
                d->material->build_spline_BH_interpolation_function(0);
            }
        h_oriented_solver();
        std::printf("%s", kHOrientedLine);
    }
    // With formulation 2, an error or a cancel in the h-oriented steps keeps the e-oriented ones
    // from starting.
    if ((formulation != 1 && formulation != 2) || status_ != 0 || cancelled_)
        return status_;
    prepare_e_oriented();
    e_oriented_solver();
    return status_;
}

bool fem3d_MagnetoDynamicTransient::prepare_run(Fem3d_Sys* sys, Fem3d_Mesh* mesh)
{
    fem3d_sys = sys;
    fem3d_mesh = mesh;
    log_file = sys->log_file;
    file = sys->solution_file;
    status_ = 0;
    cancelled_ = false;
    // The mismatch is reported on standard output and in the log before the throw, so it leaves a
    // trace even if the caller swallows the exception.
    if (sys->problem_type != kTransient) {
        std::printf("%s\n", kIncompatibleMagnetoDynamicTransient);
        std::printf("fem3d_sys->problem_type = %d\n", sys->problem_type);
        if (sys->logger)
            sys->logger->log((std::string(kIncompatibleMagnetoDynamicTransient) + ".").c_str());
        throw yException3D(vd::kProblemType, vd::kIncompatibleCode, "%s",
                           kIncompatibleMagnetoDynamicTransient);
    }
    if (sys->bem_method != 0)
        vd::not_available("the boundary-element transient magnetics");
    if (vd::moves_mesh(sys->motions))
        vd::not_available("transient magnetics with motion");
    if (sys->lorenz_gauge)
        vd::not_available("transient magnetics of conductors moving with the Lorentz term");
    if (sys->solution_list == nullptr || sys->solution_list->head == nullptr)
        throw yException3D(vd::kInputErrorType, vd::kMissingInputCode,
                           "Magneto Dynamic Transient solver: the system has no solution record");
    // The flag is kept on the system, not on this object, so a second run on the same system does
    // not switch an already switched code again. Every later test of the formulation in this class
    // relies on the switched value.
    if (!sys->formulation_switched) {
        sys->switched_formu();
        sys->formulation_switched = true;
    }
    // The switched codes: 0 and 2 take the h-oriented steps.
    vd::refuse_tensor_expressions(*mesh,
                                  sys->formulation == 0 || sys->formulation == 2
                                      ? "the h-oriented formulation"
                                      : "the e-oriented formulation",
                                  true, vd::ConductivityRead::eddy_current_domains);
    if (sys->formulation == 0 || sys->formulation == 2) {
        vd::refuse_permanent_magnets(*mesh, "the h-oriented formulation");
        // Its steps load the cut and conductor fields of "Current" and
        // "Voltage" sources only: an imposed field would be a silent zero.
        vd::refuse_uniform_field_sources(sources_of(sys), "the h-oriented transient magnetics");
    }
    print_penetration_depths();
    // A domain whose material has B-H points is marked here, ahead of the loops that test
    // is_nonlinear to build the interpolation and to choose the stepping.
    for (fem3d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next)
        if (d->material && d->material->bh_count > 0)
            d->set_nonlinear();
    if (!sys->is_coupled)
        sys->solution_list->allocate_labels(sys->parameters);
    mark_source_groups();
    mesh->domains->conductor_group_identification(mesh);
    bool driven = false;
    // Counts circuits, not sources: three conductors with two voltage terminals each have six
    // sources but give 3. The step table uses the number both for its columns and to find the
    // currents at the end of the unknowns.
    num_voltage_sources = 0;
    for (const fem_Source* s : sources_of(sys)) {
        if (s == nullptr || (s->type() != kCurrent && s->type() != kVoltage))
            continue;
        driven = true;
        if (s->type() == kVoltage) {
            voltage_driven = 1;
            sys->voltage_sources = true;
            if (!second_terminal(sources_of(sys), s))
                ++num_voltage_sources;
        }
    }
    // The pre-solve is skipped when there is no current or voltage source, as there is then no
    // conductor to drive.
    if (driven && !source_field_solve(sys->formulation))
        return false;
    // A record chosen earlier, for instance by set_solution, is kept, and then neither the resets
    // nor the allocation below take place.
    if (sol == nullptr) {
        sol = sys->solution_list->head;
        sol->set_id(0);
        if (driven) {
            // The edge and nodal solutions still hold the steady-current result, already stored as
            // the source; without the reset it would be left in place as the start of the
            // transient solution.
            mesh->edges->reset_solution();
            mesh->points->reset_solution();
        } else {
            sol->solution_vector_allocation(mesh, kTransient);
        }
    }
    std::printf(" fem3d_mesh->scaling_factor=%e\n", mesh->scaling_factor);
    mesh->elements->element_domain_identification(sys, mesh);
    std::printf("\n Reinititation for EddyCurrent, fem3d_sys->problem_type=%d\n",
                sys->problem_type);
    std::printf(" fem3d_sys->forumlation=%d\n", sys->formulation);
    return true;
}

void fem3d_MagnetoDynamicTransient::prepare_e_oriented()
{
    for (fem3d_Domain* d = fem3d_mesh->domains ? fem3d_mesh->domains->head : nullptr; d;
         d = d->next)
        if (d->is_nonlinear()) {
            nonlinear = 1;
            d->material->build_spline_BH_interpolation_function(1);
        }
    if (fem3d_sys->bndcd_list)
        fem3d_sys->bndcd_list->update_floating_list(fem3d_mesh);
    if (voltage_driven) {
        // Option 0 makes e_oriented_solver count the matrix entries as unsymmetric, so this must
        // be set before it runs. Voltage-driven problems also go to the direct solver.
        fem3d_sys->sys_option = 0;
        fem3d_sys->use_direct_solver = true;
    }
}

void fem3d_MagnetoDynamicTransient::e_oriented_solver()
{
    fem3d_DofList dofs(fem3d_sys, fem3d_mesh);
    dofs.log_file = log_file;
    e_oriented_variable_management(dofs);
    num_dofs = dofs.num_dofs;
    const bool symmetric = fem3d_sys->sys_option != 0;
    // Symmetric storage leaves out one entry per unknown: 10 counted entries with 4 unknowns give
    // 6, while the unsymmetric case keeps all 10. The numbering above must be complete before
    // either count is valid.
    num_nonzeros = symmetric ? dofs.non_zero_entries - num_dofs : dofs.non_zero_entries;
    bool newton_raphson = false;
    // One nonlinear domain is enough to send the whole problem through the nonlinear stepping.
    for (const fem3d_Domain* d = fem3d_mesh->domains ? fem3d_mesh->domains->head : nullptr; d;
         d = d->next)
        newton_raphson = newton_raphson || d->is_nonlinear();
    std::printf("newton_raphson=%d\n", newton_raphson ? 1 : 0);
    delete[] solution;
    // The trailing parentheses zero the vector, so the steps start from a zero state. At least one
    // element is allocated even when there are no unknowns.
    solution = new double[num_dofs > 0 ? num_dofs : 1]();
    if (newton_raphson)
        e_oriented_solve_nl_transient_equation(dofs);
    else
        e_oriented_solve_transient_equation(dofs);
}

void fem3d_MagnetoDynamicTransient::e_oriented_variable_management(fem3d_DofList& dofs)
{
    fem3d_BndcdList* bc = fem3d_sys->bndcd_list;
    fem3d_EdgeList* edges = fem3d_mesh->edges;
    fem3d_FacetList* facets = fem3d_mesh->facets;
    // The conductors' Neumann entries are taken out while the Dirichlet references are assigned to
    // the edges, and put back before the unknowns are numbered. Keep that order, since both steps
    // read the same boundary list.
    if (bc)
        bc->remove_conductor_neumann(facets);
    edges->clear_reference();
    if (bc)
        edges->assign_dirichlet_reference(bc, facets, nullptr);
    // Links and numbers from an earlier run are cleared on edges and points, so that the numbering
    // below starts fresh.
    edges->reset_link();
    edges->reset_dof();
    fem3d_mesh->points->reset_dof();
    if (bc)
        bc->add_conductor_neumann(facets, true);
    {
        // The numbering works on a temporary copy of the Dirichlet conditions, which lives only
        // until the end of this block; nothing may hold on to it afterwards.
        const vd::LocalList local;
        if (bc)
            bc->copy_dirichlet_to(local.list);
        dofs.e_oriented_dof_initiation(local.list);
    }
    dofs.build_e_oriented_dof();
    // The count needs the finished numbering, so it comes last.
    dofs.e_oriented_non_zero_entries();
}

// ---- records and the step table ---------------------------------------------

// A new record behind sol, with its vectors and sol's unit edge sources,
// made current; it is the list's tail until another follows. Each record
// keeps the circuit currents of its time point: the map points the circuit
// list at the array of the record it fills.
void fem3d_MagnetoDynamicTransient::append_record()
{
    // sol must stay on the old record until its sources are copied and both links are set; only
    // then does it move on. The circuit array starts at zero and is allocated only when there are
    // circuits.
    auto* r = new fem3d_Solution;
    sol->next = r;
    r->previous = sol;
    r->solution_vector_allocation(fem3d_mesh, kTransient);
    r->copy_src(sol);
    if (const fem_CircuitList* circuits = fem3d_mesh->circuit_list; circuits && circuits->count > 0)
        r->circuit = new double[circuits->count]();
    sol = r;
    fem3d_sys->solution_list->tail = r;
}

void fem3d_MagnetoDynamicTransient::start_circuit_values()
{
    fem_CircuitList* circuits = fem3d_mesh->circuit_list;
    if (circuits == nullptr || circuits->count <= 0)
        return;
    // Any earlier array is replaced by a zeroed one. The circuit list then only borrows the
    // record's array, so its pointer must be moved before that array is freed.
    delete[] sol->circuit;
    sol->circuit = new double[circuits->count]();
    circuits->values = sol->circuit;
}

void fem3d_MagnetoDynamicTransient::scale_first_record_sources()
{
    fem_CircuitList* circuits = fem3d_mesh->circuit_list;
    // The scaling reads the currents through the circuit list, so the list is pointed at the first
    // record's array for the length of the call and then put back. The sources are taken at time
    // 0. sol must still hold unit sources here, as they are what gets scaled into the first
    // record.
    double* const kept = circuits ? circuits->values : nullptr;
    if (circuits && first_record_ && first_record_->circuit)
        circuits->values = first_record_->circuit;
    update_e_src_to_save_solution(fem3d_sys, fem3d_mesh, 0.0, sol, first_record_, false);
    if (circuits)
        circuits->values = kept;
}

void fem3d_MagnetoDynamicTransient::close_records()
{
    sol->next = nullptr;
    fem3d_sys->solution_list->tail = sol;
}

void fem3d_MagnetoDynamicTransient::end_step_record(double t, int k, int points)
{
    // With 3 points, steps 0 and 1 append and step 2 closes. On append, the new record takes over
    // the unit sources, and the finished one behind it is scaled from them, so each step hands the
    // unscaled field to the next.
    if (k < points - 1) {
        append_record();
        update_e_src_to_save_solution(fem3d_sys, fem3d_mesh, t, sol, sol->previous, false);
    } else {
        close_records();
        // The first record is scaled before the last one, because the in-place call below turns
        // the unit sources in sol into scaled ones and no unit copy would remain.
        scale_first_record_sources();
        update_e_src_to_save_solution(fem3d_sys, fem3d_mesh, t, sol, sol->previous, true);
    }
}

void fem3d_MagnetoDynamicTransient::write_table_head(std::FILE* table) const
{
    const int m = num_voltage_sources;
    // Column names and the row of zeros for the start time are written just for one or three
    // circuits; for other counts the head is only the line with the number of steps and circuits.
    if (m == 1)
        std::fprintf(table, "time    IA \n");
    else if (m == 3)
        std::fprintf(table, "time    IA    IB    IC \n");
    std::fprintf(table, "%d %d\n", fem3d_sys->num_time_steps, m);
    if (m == 1)
        std::fprintf(table, "0 0\n");
    else if (m == 3)
        std::fprintf(table, "0 0 0 0\n");
}

// t and the voltage sources' circuit currents, the last m unknowns, in the
// default stream form (six significant digits).
void fem3d_MagnetoDynamicTransient::write_table_row(std::FILE* table, double t) const
{
    std::fprintf(table, "%g", t);
    // The currents sit at the very end of the vector: with 100 unknowns and 3 circuits they are
    // entries 97, 98 and 99.
    for (int j = 0; j < num_voltage_sources; ++j)
        std::fprintf(table, " %g", solution[num_dofs - num_voltage_sources + j]);
    std::fprintf(table, "\n");
}

// ---- maps, sources and loaders -----------------------------------------------

void fem3d_MagnetoDynamicTransient::e_oriented_solution_map()
{
    std::ofstream out = vd::open_output_file(fem3d_sys->primal_solution_name);
    fem3d_MapSolution map{fem3d_sys, fem3d_mesh, {}, nullptr};
    map.map_nodal_solution_dump(out, solution);
    map.map_edge_solution_dump(out, solution);
    if (circuit_count(fem3d_mesh) > 0) {
        fem_CircuitList* circuits = fem3d_mesh->circuit_list;
        // The list is aimed at the current record's array before the circuit dump, so the currents
        // of this time point land there and do not overwrite those of an earlier record.
        if (sol && sol->circuit)
            circuits->values = sol->circuit;
        if (circuits->values)
            map.map_circuit_solution_dump(out, solution);
    }
}

void fem3d_MagnetoDynamicTransient::update_e_src_to_save_solution(Fem3d_Sys* sys, Fem3d_Mesh* mesh,
                                                                  double t, fem3d_Solution* s,
                                                                  fem3d_Solution* o, bool in_place)
{
    // In place, s is both source and target and o is not used. Otherwise s supplies the unit field
    // and o receives the scaled one, so both need an edge array.
    if (s == nullptr || s->edge_source == nullptr ||
        (!in_place && (o == nullptr || o->edge_source == nullptr)))
        return;
    const int n_edges = s->n_edges;
    // An edge shared by several elements is visited more than once, so scaling must start from a
    // saved copy. A unit value of 2 with factor 3 and two elements gives 6 this way; multiplying
    // the stored value each time would give 18.
    const std::vector<double> unit =
        in_place ? std::vector<double>(s->edge_source, s->edge_source + n_edges)
                 : std::vector<double>();
    const auto scale = [&](const fem3d_Element* el, double factor) {
        for (int k = 0; k < el->n_edges; ++k) {
            const int e = el->edges[k]->id;
            if (e < 0 || e >= n_edges)
                continue;
            if (in_place)
                s->edge_source[e] = unit[static_cast<std::size_t>(e)] * factor;
            else
                o->edge_source[e] = s->edge_source[e] * factor;
        }
    };
    // Domains with a circuit are scaled by their solved current. The current sources follow below,
    // so where both touch an edge the source's value is the one that stays.
    if (const fem_CircuitList* circuits = mesh->circuit_list; circuits && circuits->values)
        for (const fem_CircuitNode* c = circuits->head; c; c = c->next)
            for (const fem3d_Element* el = mesh->elements->head; el; el = el->next)
                if (el->domain_id == c->domain_id && el->n_edges > 0)
                    scale(el, circuits->values[c->index]);
    // One more than the highest domain id, so the tables can be indexed by id even with gaps: ids
    // 1, 4 and 7 give a span of 8.
    int span = 0;
    for (const fem3d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next)
        span = std::max(span, d->id + 1);
    std::vector<double> v(static_cast<std::size_t>(span), 0.0);
    std::vector<char> marked(static_cast<std::size_t>(span), 0);
    for (fem_Source* src : sources_of(sys)) {
        if (src == nullptr)
            continue;
        // The source has to be moved to time t before its value is read; otherwise the value would
        // belong to whichever time was set last.
        src->update_time_space(t, nullptr);
        const double value = src->value();
        for (const fem3d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next)
            if (d->id >= 0 && d->id == src->domain_id()) {
                // When several sources name one domain, the last in the list sets the value.
                // Voltage sources store theirs too but do not mark the domain, so a voltage is
                // never used as a current factor.
                v[static_cast<std::size_t>(d->id)] = value;
                if (src->type() == kCurrent)
                    marked[static_cast<std::size_t>(d->id)] = 1;
            }
    }
    for (const fem3d_Element* el = mesh->elements->head; el; el = el->next)
        if (el->domain_id >= 0 && el->domain_id < span &&
            marked[static_cast<std::size_t>(el->domain_id)] && el->n_edges > 0)
            scale(el, v[static_cast<std::size_t>(el->domain_id)]);
}

void fem3d_MagnetoDynamicTransient::e_oriented_energy_integration()
{
    fem3d_Energy losses(fem3d_sys, fem3d_mesh, 7);
    losses.elm_mtx_allocation();
    losses.one_form_element_energy_integration(short{1}, 0.0, false, 0.0);
    // Losses and energies use separate integrators, each allocating its element matrices before it
    // integrates.
    fem3d_Energy energies(fem3d_sys, fem3d_mesh, 8);
    energies.elm_mtx_allocation();
    energies.two_form_element_energy_integration(short{2}, 0.0);
}

void fem3d_MagnetoDynamicTransient::e_oriented_clear_solution()
{
    fem3d_mesh->points->reset_solution();
    fem3d_mesh->edges->reset_solution();
    fem3d_mesh->facets->reset_solution();
}

void fem3d_MagnetoDynamicTransient::add_source_to_solution(Fem3d_Mesh* mesh)
{
    // The stored source values replace the edge solution and are not summed with it, so whatever
    // was there is lost. Without a value3 array the solution becomes zero.
    fem3d_EdgeList* edges = mesh->edges;
    for (fem3d_Edge* e = edges->head; e; e = e->next)
        edges->solution[e->id] = edges->value3 ? edges->value3[e->id] : 0.0;
}

void fem3d_MagnetoDynamicTransient::nonlinear_test()
{
    for (fem3d_Domain* d = fem3d_mesh->domains ? fem3d_mesh->domains->head : nullptr; d;
         d = d->next)
        if (d->material && d->material->bh_count > 0)
            d->set_nonlinear();
}

void fem3d_MagnetoDynamicTransient::load_primal_solution()
{
    // The handle closes the file when the function ends; the member is only a borrowed pointer and
    // is therefore cleared before returning.
    const vd::OwnedFile f = vd::open_solution_file(fem3d_sys->primal_solution_name);
    file = f.get();
    sol->read_nodal_solution(file, fem3d_mesh);
    // Both readers take the same file from its beginning, so it is rewound between the nodal and
    // the edge pass.
    std::rewind(file);
    sol->read_edge_solution(file, fem3d_mesh);
    file = nullptr;
}

void fem3d_MagnetoDynamicTransient::load_dual_solution()
{
    // Works as load_primal_solution does and fills the same record, so loading one after the other
    // leaves the values read last.
    const vd::OwnedFile f = vd::open_solution_file(fem3d_sys->dual_solution_name);
    file = f.get();
    sol->read_nodal_solution(file, fem3d_mesh);
    std::rewind(file);
    sol->read_edge_solution(file, fem3d_mesh);
    file = nullptr;
}

void fem3d_MagnetoDynamicTransient::set_solution()
{
    // Goes back to the first record of the list, which must exist; records appended later stay
    // linked behind it.
    sol = fem3d_sys->solution_list->head;
}
