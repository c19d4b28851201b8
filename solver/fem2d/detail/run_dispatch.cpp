// Problem dispatch of the run entries. Codes are compared whole; "p" rows
// run the formulation's parameter sweep when the problem has a "Parametric"
// section (Fem_Sys::parameter_bound). The "mp-" codes run the chains of
// fem2d_MultiPhysics on the parser's coupling. Formulations that this build
// does not have throw yException2D (11, 0), and an entry's status other than
// 0 (a formulation it does not solve) yException2D (2, 1040007): neither
// reports success. In a run of several processes rank 0 runs the
// formulation and the other ranks serve its MUMPS solves (fem_MpiTeam).
#include "detail/run_dispatch.h"

#include "CFem2dRunWrapper.h"
#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "ILogger.h"
#include "fem2d_BndcdList.h"
#include "fem2d_CircuitList.h"
#include "fem2d_Coupling.h"
#include "fem2d_DirectCurrent.h"
#include "fem2d_EddyCurrent.h"
#include "fem2d_ElasticDynamicTransient.h"
#include "fem2d_ElasticStationary.h"
#include "fem2d_ElectroDynamic.h"
#include "fem2d_ElectroStatic.h"
#include "fem2d_ForcedVibration.h"
#include "fem2d_HeatConductionSteady.h"
#include "fem2d_HeatConductionTransient.h"
#include "fem2d_MagnetoDynamicTransient.h"
#include "fem2d_MagnetoStatic.h"
#include "fem2d_MovingMortar.h"
#include "fem2d_MultiPhysics.h"
#include "fem2d_SenstvPrmtList.h"
#include "fem2d_WavePropagation.h"
#include "fem_MpiTeam.h"
#include "yException2D.h"

#include "detail/formulation_support.h"
#include "detail/unsolved_formulation.h"
#include "magnetic/detail/magnetostatic_steps.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace planix_detail {

namespace {

constexpr const char* kNoProblem = "warning: no problem is indicated.\n";
constexpr const char* kEnterMagnetostatic = "Enter MagnetoStatic Solver!\n";
constexpr int kRankZeroType = 11;
constexpr int kRankZeroCode = 40;
constexpr int kNoWrapperType = 11;
constexpr int kNoWrapperCode = 0;
constexpr const char* kRankZeroFailed = "the solve on rank 0 failed";
// Output power in W of a torque in Nm at a speed in rpm: T n 1000 / 9549.3.
constexpr double kRpmNmPerKw = 9549.3;
constexpr const char* kRankZeroEndedRun = "rank 0 ended the run (status %d) before its solve";
constexpr const char* kQestUnsolved =
    "Error: transient electro-quasistatic solver: formulation %d is not solved\n";

bool is(const char* code, const char* name)
{
    return std::strcmp(code, name) == 0;
}

// The problem type each single-problem code solves (the reader's numbering).
struct CodeType {
    const char* code;
    int problem_type;
};
constexpr CodeType kCodeTypes[] = {{"es", 0},   {"sc", 1},    {"ms", 2},    {"qms", 3},
                                   {"qmst", 4}, {"qes", 5},   {"qest", 6},  {"hcs", 11},
                                   {"hct", 12}, {"elst", 15}, {"fvbr", 16}, {"eldt", 17}};
constexpr const char* kCodeMismatch = "Error: the problem code \"%s\" does not match the "
                                      "document's \"ProblemType\" \"%s\"; nothing was "
                                      "solved.\n";

const CodeType* code_type(const char* code)
{
    for (const CodeType& row : kCodeTypes)
        if (is(code, row.code))
            return &row;
    return nullptr;
}

// The code of the document's problem type, or "(type <n>)" for one that
// has no single-problem code here.
std::string document_code(int problem_type)
{
    for (const CodeType& row : kCodeTypes)
        if (row.problem_type == problem_type)
            return row.code;
    return "(type " + std::to_string(problem_type) + ")";
}

// False, after the error line, when a single-problem code names another
// problem than the document read for it: its sections would be solved as
// the wrong problem. Coupled documents and the "mp-" codes keep their own
// checks.
bool code_matches_document(const char* code, const Fem2d_Sys& sys, const fem2d_Coupling* coupling)
{
    const CodeType* row = code_type(code);
    if (!row || coupling || row->problem_type == sys.problem_type)
        return true;
    std::printf(kCodeMismatch, code, document_code(sys.problem_type).c_str());
    return false;
}

// The formulation's sweep when the problem is parametric, else one solve:
// the status of the entry that ran.
template <typename Formulation, typename Member>
int run_p(Fem2d_Sys* sys, Fem2d_Mesh* mesh, Member solve)
{
    Formulation f;
    if (sys->parameter_bound)
        return f.parametric_analysis(sys, mesh);
    return (f.*solve)(sys, mesh);
}

template <typename Formulation, typename Member>
int run_once(Fem2d_Sys* sys, Fem2d_Mesh* mesh, Member solve)
{
    Formulation f;
    return (f.*solve)(sys, mesh);
}

// The transient electro-quasistatic entry steps formulation 0 alone and
// returns 0 having solved nothing for any other: refused here, before it.
int run_electrodynamic_transient(Fem2d_Sys* sys, Fem2d_Mesh* mesh)
{
    if (sys->formulation != 0) {
        std::printf(kQestUnsolved, sys->formulation);
        throw yException2D(kUnsolvedFormulationType, kUnsolvedFormulationCode,
                           "qest: formulation %d was not solved (only formulation 0 is stepped)",
                           sys->formulation);
    }
    return run_once<fem2d_ElectroDynamicTransient>(
        sys, mesh, &fem2d_ElectroDynamicTransient::fem2d_electrodynamic_transient);
}

// Every rank but 0 serves rank 0's solves instead of running the
// formulation beside it, so rank 0 solves exactly as a run of one process
// does and a parametric problem keeps its sweep at any process count.
int run_electrostatic(RunEntry entry, Fem2d_Sys* sys, Fem2d_Mesh* mesh)
{
    fem2d_ElectroStatic f;
    if (entry != RunEntry::free_function && sys->parameter_bound)
        return f.parametric_analysis(sys, mesh);
    return f.fem2d_electrostatic(sys, mesh, 0);
}

// The eddy-current sweep of the free function is the formulation's own
// sample loop, which also sets each sample's parameter values.
int run_eddy_current(Fem2d_Sys* sys, Fem2d_Mesh* mesh)
{
    return run_p<fem2d_EddyCurrent>(sys, mesh, &fem2d_EddyCurrent::fem2d_eddy_current);
}

// The motor applications of the run members: the working point with its
// losses and efficiency (output power T n / 9549.3 in W here), one point
// of an efficiency map, or the back-EMF and flux maps. The wrapper run
// solves quietly; the user run keeps the system's messages.
int run_motor_application(RunEntry entry, Fem2d_Sys* sys, Fem2d_Mesh* mesh, CFem2dRunWrapper& w)
{
    fem2d_MagnetoStatic f;
    if (sys->drive_mode != 4.0) {
        if (entry == RunEntry::wrapper)
            sys->verbose = false;
        const int status = f.fem2d_magnetostatic_motor_optimization_app(
            sys, mesh, w.motor_core_loss, w.current, w.torque, w.current_angle, w.max_torque,
            w.min_torque);
        w.motor_copper_loss = 3.0 * w.current * w.current * sys->winding_resistance;
        const double P = sys->target_speed * w.torque * 1000.0 / kRpmNmPerKw;
        const double input = P + w.motor_core_loss + w.motor_copper_loss;
        w.efficiency = input != 0.0 ? P / input : 0.0;
        return status;
    }
    if (sys->cal_method != 0)
        return f.fem2d_magnetostatic_motor_app_map_FEM(
            sys, mesh, w.motor_core_loss, w.loss_component_1, w.loss_component_2,
            w.loss_component_3, w.motor_copper_loss, w.efficiency, w.current, w.torque,
            w.current_angle);
    return f.fem2d_magnetostatic_motor_E_map(sys, mesh);
}

// The run members sweep a parametric problem without motions (the member
// runFem2d also a motor model); the free entry solves once.
int run_magnetostatic(RunEntry entry, Fem2d_Sys* sys, Fem2d_Mesh* mesh, CFem2dRunWrapper* wrapper)
{
    if (sys->logger)
        sys->logger->log(kEnterMagnetostatic);
    if (sys->motor_optimization && entry != RunEntry::free_function) {
        if (!wrapper)
            throw yException2D(
                kNoWrapperType, kNoWrapperCode,
                "Motor-application magnetostatic run: no run wrapper to take the results");
        return run_motor_application(entry, sys, mesh, *wrapper);
    }
    // A problem with circuits steps its own time axis: one coupled run, not
    // one per sample of the "time" parameter.
    const bool circuits = sys->circuit_list && sys->circuit_list->head;
    const bool sweep = entry != RunEntry::free_function && !circuits &&
                       ((sys->parameter_bound && !sys->motion_list) ||
                        (entry == RunEntry::wrapper && sys->is_motor));
    fem2d_MagnetoStatic f;
    if (sweep)
        return f.parametric_analysis(sys, mesh);
    return f.fem2d_magnetostatic(sys, mesh);
}

bool is_multiphysics(RunEntry entry, const char* code)
{
    if (is(code, "mp-qms-hcs") || is(code, "mp-qms-hct"))
        return true;
    if (entry == RunEntry::free_function)
        return false;
    return is(code, "mp-qms-fvbr") || is(code, "mp-ms-elst") || is(code, "mp-ms-hcs") ||
           (entry == RunEntry::wrapper && is(code, "mp-qmst-hct"));
}

// The motor-application rule of "mp-ms-hcs": the chain's results go to the
// wrapper; the member runFem2d also quietens the two systems and derives
// the copper loss and the efficiency, the user run does neither.
int run_motor_thermal(RunEntry entry, Fem2d_Sys* sys, fem2d_Coupling* coupling, CFem2dRunWrapper& w)
{
    Fem2d_Sys* first = coupling->parts[0];
    const bool member = entry == RunEntry::wrapper;
    if (member) {
        sys->verbose = false;
        first->verbose = false;
    }
    fem2d_MultiPhysics chain;
    const int status = chain.magnetothermal_solver_motorApp(
        coupling, w.max_temperature, w.motor_core_loss, w.current, w.torque, w.current_angle,
        w.max_torque, w.min_torque);
    if (!member)
        return status;
    w.motor_copper_loss = 3.0 * w.current * w.current * sys->winding_resistance;
    const double power = first->target_speed * w.torque * 1000.0 / kRpmNmPerKw;
    w.efficiency = power / (power + w.motor_core_loss + w.motor_copper_loss);
    return status;
}

int run_multiphysics(RunEntry entry, const char* code, Fem2d_Sys* sys, fem2d_Coupling* coupling,
                     CFem2dRunWrapper* wrapper)
{
    fem2d_MultiPhysics chain;
    if (is(code, "mp-qmst-hct"))
        return chain.magnetothermaltransient_solver_test(coupling);
    const bool motor = is(code, "mp-ms-hcs") && wrapper && coupling && !coupling->parts.empty() &&
                       coupling->parts[0] && coupling->parts[0]->motor_optimization;
    if (motor)
        return run_motor_thermal(entry, sys, coupling, *wrapper);
    return chain.fem2d_multi_physics(coupling);
}

// Runs the formulation row of code (row_status gave kStatusRan) and returns
// the status of its entry.
int run_formulation(RunEntry entry, const char* code, Fem2d_Sys* sys, Fem2d_Mesh* mesh,
                    fem2d_Coupling* coupling, CFem2dRunWrapper* wrapper)
{
    const bool free_entry = entry == RunEntry::free_function;
    if (is(code, "es"))
        return run_electrostatic(entry, sys, mesh);
    // The direct current's entry is also the steady pre-solve of other
    // problems: the problem's own sections are checked here.
    if (is(code, "sc"))
        refuse_circuits_section(*sys, "Direct Current solver", "sc");
    if (is(code, "sc") && free_entry)
        return run_once<fem2d_DirectCurrent>(sys, mesh, &fem2d_DirectCurrent::fem2d_direct_current);
    if (is(code, "sc"))
        return run_p<fem2d_DirectCurrent>(sys, mesh, &fem2d_DirectCurrent::fem2d_direct_current);
    if (is(code, "ms"))
        return run_magnetostatic(entry, sys, mesh, wrapper);
    if (is(code, "qmst"))
        return run_once<fem2d_MagnetoDynamicTransient>(
            sys, mesh, &fem2d_MagnetoDynamicTransient::fem2d_transient_magneto_dynamic);
    if (is(code, "qms"))
        return run_eddy_current(sys, mesh);
    if (is(code, "qes"))
        return run_once<fem2d_ElectroDynamic>(sys, mesh,
                                              &fem2d_ElectroDynamic::fem2d_electrodynamic);
    if (is(code, "qest"))
        return run_electrodynamic_transient(sys, mesh);
    if (is(code, "wv"))
        return run_once<fem2d_WavePropagation>(sys, mesh,
                                               &fem2d_WavePropagation::fem2d_wave_propagation);
    if (is(code, "*test-mv"))
        return fem2d_MovingMortar().fem2d_mvmortar_magneto_dynamic(sys, mesh, 0);
    if (is(code, "hcs") && free_entry)
        return run_once<fem2d_HeatConductionSteady>(sys, mesh,
                                                    &fem2d_HeatConductionSteady::fem2d_heatsteady);
    if (is(code, "hcs"))
        return run_p<fem2d_HeatConductionSteady>(sys, mesh,
                                                 &fem2d_HeatConductionSteady::fem2d_heatsteady);
    if (is_multiphysics(entry, code))
        return run_multiphysics(entry, code, sys, coupling, wrapper);
    if (is(code, "hct"))
        return run_once<fem2d_HeatConductionTransient>(
            sys, mesh, &fem2d_HeatConductionTransient::fem2d_transient_heat);
    if (is(code, "elst") && free_entry)
        return run_once<fem2d_ElasticStationary>(
            sys, mesh, &fem2d_ElasticStationary::fem2d_elastic_stationary);
    if (is(code, "elst"))
        return run_p<fem2d_ElasticStationary>(sys, mesh,
                                              &fem2d_ElasticStationary::fem2d_elastic_stationary);
    if (is(code, "fvbr") && free_entry)
        return run_once<fem2d_ForcedVibration>(sys, mesh,
                                               &fem2d_ForcedVibration::fem2d_forced_vibration);
    if (is(code, "fvbr"))
        return run_p<fem2d_ForcedVibration>(sys, mesh,
                                            &fem2d_ForcedVibration::fem2d_forced_vibration);
    if (is(code, "eldt"))
        return run_once<fem2d_ElasticDynamicTransient>(
            sys, mesh, &fem2d_ElasticDynamicTransient::fem2d_elastic_transient);
    return kStatusRan;
}

// The status of a row that runs nothing, or kStatusRan for a formulation
// row (which run_formulation then runs).
int row_status(RunEntry entry, const char* code)
{
    static const char* const kFormulationCodes[] = {"es",  "sc",   "ms",   "qmst",     "qms",
                                                    "qes", "qest", "wv",   "*test-mv", "hcs",
                                                    "hct", "elst", "fvbr", "eldt"};
    if (is(code, "rmmd") && entry == RunEntry::free_function)
        return kStatusNotRun;
    if (is(code, "mp-sc-hct"))
        return kStatusCoupledSc;
    if (is(code, "*test-bem"))
        return kStatusNotRun;
    if (is_multiphysics(entry, code))
        return kStatusRan;
    for (const char* known : kFormulationCodes)
        if (is(code, known))
            return kStatusRan;
    return kStatusNoProblem;
}

// A rank other than 0 serves rank 0's solves until its formulation ends;
// a failure there fails this rank's run too.
int serve_rank_zero()
{
    const fem_MpiTeam::Outcome outcome = fem_MpiTeam::serve(false);
    if (outcome.run_ended)
        throw yException2D(kRankZeroType, kRankZeroCode, kRankZeroEndedRun, outcome.status);
    if (outcome.status != 0)
        throw yException2D(kRankZeroType, kRankZeroCode, "%s", kRankZeroFailed);
    return kStatusRan;
}

} // namespace

bool defers_edge_list(const char* code)
{
    return code && is(code, "ms");
}

bool runs_on_kept_edges(const char* code, const Fem2d_Sys& s, const fem2d_Coupling* coupling)
{
    const fem2d_BndcdList* bc = s.bndcd_list;
    return defers_edge_list(code) && !coupling && s.problem_type == 2 && s.formulation == 0 &&
           !s.has_ports && !s.motor_optimization && !s.parameter_bound && !s.is_motor &&
           !s.motion_list && !s.lorentz_motion && !s.axisymmetric &&
           !(s.circuit_list && s.circuit_list->head) &&
           !(bc && (bc->num_mortar != 0 || bc->num_matching != 0 || bc->matching_head ||
                    bc->mortar_head)) &&
           !(s.senstv_prmt_list && s.senstv_prmt_list->count > 0) &&
           !planix::magnetic::edge_element(&s);
}

int dispatch_problem(RunEntry entry, const char* code, Fem2d_Sys* sys, Fem2d_Mesh* mesh,
                     fem2d_Coupling* coupling, CFem2dRunWrapper* wrapper, int rank)
{
    const int status = code ? row_status(entry, code) : kStatusNoProblem;
    if (status == kStatusNoProblem)
        std::printf("%s", kNoProblem);
    if (status != kStatusRan)
        return status;
    if (rank != 0)
        return serve_rank_zero();
    if (mesh && !runs_on_kept_edges(code, *sys, coupling))
        mesh->require_edges();
    if (!code_matches_document(code, *sys, coupling))
        return kStatusCodeMismatch;
    const fem_MpiTeam::Phase phase;
    // The wrapper's mesh deformation solves inside the phase: the other
    // ranks, serving from here on, take part in its Laplace solves.
    if (entry == RunEntry::wrapper && wrapper && wrapper->motion_mesh_deformation(sys, mesh) != 0)
        return kStatusDeformationCancelled;
    const int formulation = sys->formulation;
    require_solved(code, formulation, run_formulation(entry, code, sys, mesh, coupling, wrapper));
    return kStatusRan;
}

} // namespace planix_detail
