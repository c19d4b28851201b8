// The multiphysics chains: each stage prints its line, marks its
// sub-problem as coupled and sharing the main system's model lists, and
// runs one formulation on the coupling's mesh. A stage whose sub-problem
// has another type is skipped. The eddy-current stage, and the
// magnetostatic stage of the magneto-thermal chain, leave the loss density
// on the points (the heat source of the steady and transient heat stages);
// the magnetic stages leave nodal forces for the elastic ones. A
// stage whose entry does not solve its formulation (a status other than 0)
// ends the chain with yException2D (2, 1040007).
#include "fem2d_MultiPhysics.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "ISolverProgress.h"
#include "fem2d_Coupling.h"
#include "fem2d_EddyCurrent.h"
#include "fem2d_ElasticDynamicTransient.h"
#include "fem2d_ElasticStationary.h"
#include "fem2d_ForcedVibration.h"
#include "fem2d_HeatConductionSteady.h"
#include "fem2d_HeatConductionTransient.h"
#include "fem2d_MagnetoStatic.h"
#include "fem2d_SolutionList.h"
#include "yException2D.h"

#include "detail/unsolved_formulation.h"
#include "driver/detail/coupled_losses.h"

#include <cstdio>

namespace {

// These values are compared with a sub-problem's problem_type and select which stage runs.
constexpr int kMagnetostatic = 2;
constexpr int kEddyCurrent = 3;
constexpr int kSteadyHeat = 11;
constexpr int kTransientHeat = 12;
constexpr int kElasticStationary = 15;
constexpr int kForcedVibration = 16;
constexpr int kElasticTransient = 17;
// These two are compared with the coupling's kind, not with a problem_type, so the 2 here does not
// clash with kMagnetostatic.
constexpr int kMagnetoThermal = 2;
constexpr int kMagnetoMechanical = 4;

constexpr const char* kEddyLine = "\n ------------- calculate eddycurrent field ------------- \n";
constexpr const char* kStaticLine =
    "\n ------------- calculate MAGNETOSTATIC field ------------- \n";
constexpr const char* kStaticMechLine = "\n ------------- calculate MAGNETOSTATIC ------------- \n";
constexpr const char* kSteadyHeatLine =
    "\n ------------- calculate heat conduction steady field ------------- \n";
constexpr const char* kTransientHeatLine =
    "\n ------------- calculate heat conduction transient field ------------- \n";
constexpr const char* kVibrationLine =
    "\n ------------- calculate forced vibration field ------------- \n";
constexpr const char* kElasticTransientLine =
    "\n ------------- calculate vibration time-dependent field ------------- \n";
constexpr const char* kMotorStaticLine =
    "\n ------------- calculate magnetostatic field ------------- \n";
constexpr const char* kMotorStaticLog =
    "------------- calculate magnetostatic field ------------- \n";
constexpr const char* kMotorHeatLog =
    "------------- calculate heat conduction steady field ------------- \n";

constexpr const char* kSteadyHeatStage = "Multiphysics steady heat stage";
constexpr const char* kTransientHeatStage = "Multiphysics transient heat stage";

// Type and code of the exception for an incomplete coupling. They differ from those of an unsolved
// stage, so a caller can tell a missing sub-problem from a failed solve.
constexpr int kCouplingType = 11;
constexpr int kCouplingCode = 22;

// Sub-problems 0 and 1 of the coupling; a run without them is refused.
struct Parts {
    Fem2d_Sys* field;
    Fem2d_Sys* second;
    Fem2d_Mesh* mesh;
};

// The single gate of the chains: each solver method calls it before touching a sub-problem, so the
// stages can use all three pointers untested. The returned pointers are borrowed from the
// coupling, and sub-problems after the second are ignored.
Parts parts_of(const fem2d_Coupling* coupling)
{
    // The tests run left to right, so a null coupling or a short list is caught before anything is
    // read through it.
    if (!coupling || coupling->parts.size() < 2 || !coupling->parts[0] || !coupling->parts[1] ||
        !coupling->mesh)
        throw yException2D(kCouplingType, kCouplingCode, "%s",
                           "Multiphysics solver: the problem has no coupling of two sub-problems");
    return {coupling->parts[0], coupling->parts[1], coupling->mesh};
}

// Prints the stage line and marks the sub-problem as a coupled part.
void enter_stage(Fem2d_Sys* part, const char* line)
{
    // A null line means that the stage prints nothing here, or that the caller has already printed
    // its own text; the marking below happens either way.
    if (line)
        std::printf("%s", line);
    // Both flags must be set before the solve, since formulations read them: AiryDual, for one,
    // refuses a system marked as coupled. Nothing in these chains clears them afterwards.
    part->shares_model = true;
    part->coupled = true;
}

// Runs one stage through a pointer to the formulation's solve method, so formulations with
// differently named entries share the same marking and status check. The formulation object lives
// only for this call; results that later stages need must be left on the mesh or the sub-problem.
template <typename Formulation, typename Member>
void run_stage(Fem2d_Sys* part, Fem2d_Mesh* mesh, const char* line, const char* stage, Member solve)
{
    enter_stage(part, line);
    // Read before the solve, so that a failure is reported with the formulation the stage was
    // entered with, even if the solve changes the field.
    const int formulation = part->formulation;
    Formulation f;
    planix_detail::require_solved(stage, formulation, (f.*solve)(part, mesh));
}

// The electromagnetic stage shared by both chains.
void field_stage(const Parts& p, const char* static_line, bool primal)
{
    // A sub-problem of neither electromagnetic type runs nothing here, and the chain goes on to
    // its second stage without an error.
    if (p.field->problem_type == kEddyCurrent)
        run_stage<fem2d_EddyCurrent>(p.field, p.mesh, kEddyLine, "Multiphysics eddy-current stage",
                                     &fem2d_EddyCurrent::fem2d_eddy_current);
    if (p.field->problem_type == kMagnetostatic) {
        // Must come before run_stage, which reads the formulation for its status check. The
        // magneto-thermal chain forces formulation 0, whatever the input chose; the
        // magneto-mechanical chain passes false and keeps the input's choice.
        if (primal)
            p.field->formulation = 0;
        run_stage<fem2d_MagnetoStatic>(p.field, p.mesh, static_line,
                                       "Multiphysics magnetostatic stage",
                                       &fem2d_MagnetoStatic::fem2d_magnetostatic);
    }
}

} // namespace

fem2d_MultiPhysics::fem2d_MultiPhysics() = default;

fem2d_MultiPhysics& fem2d_MultiPhysics::operator=(const fem2d_MultiPhysics& other) = default;

// Picks the chain from the coupling's kind. A kind other than the two known ones runs nothing and
// still returns 0; failures of a stage surface as exceptions, not through the return value.
int fem2d_MultiPhysics::fem2d_multi_physics(fem2d_Coupling* coupling_)
{
    coupling = coupling_;
    // parts_of throws for a null coupling, so the reads of kind below are not reached with one.
    if (!coupling)
        parts_of(nullptr); // refuses
    if (coupling->kind == kMagnetoThermal)
        magnetothermal_solver(coupling);
    else if (coupling->kind == kMagnetoMechanical)
        magnetomechanics_solver(coupling);
    return 0;
}

// The order is essential: the field stage and the loss storing fill the points' loss density,
// which the heat stage then takes as its source. The two heat types exclude each other, so one
// heat stage runs at most.
int fem2d_MultiPhysics::magnetothermal_solver(fem2d_Coupling* coupling_)
{
    const Parts p = parts_of(coupling_);
    field_stage(p, kStaticLine, true);
    // The conductors' direct current heats as the eddy currents do.
    if (p.field->problem_type == kMagnetostatic && p.field->solution_list)
        planix_detail::store_ohmic_loss(p.field, p.mesh, p.field->solution_list->first);
    // The heat stage uses the same mesh object as the field stage, which is how the losses reach
    // it without being handed over.
    if (p.second->problem_type == kSteadyHeat)
        run_stage<fem2d_HeatConductionSteady>(p.second, p.mesh, kSteadyHeatLine, kSteadyHeatStage,
                                              &fem2d_HeatConductionSteady::fem2d_heatsteady);
    if (p.second->problem_type == kTransientHeat)
        run_stage<fem2d_HeatConductionTransient>(
            p.second, p.mesh, kTransientHeatLine, kTransientHeatStage,
            &fem2d_HeatConductionTransient::fem2d_transient_heat);
    return 0;
}

// The field stage comes first because the elastic stages take the nodal forces it leaves. Of the
// three elastic types at most one matches, and another type leaves the chain with the field
// solution alone.
int fem2d_MultiPhysics::magnetomechanics_solver(fem2d_Coupling* coupling_)
{
    const Parts p = parts_of(coupling_);
    field_stage(p, kStaticMechLine, false);
    if (p.second->problem_type == kForcedVibration)
        run_stage<fem2d_ForcedVibration>(p.second, p.mesh, kVibrationLine,
                                         "Multiphysics forced-vibration stage",
                                         &fem2d_ForcedVibration::fem2d_forced_vibration);
    if (p.second->problem_type == kElasticTransient)
        run_stage<fem2d_ElasticDynamicTransient>(
            p.second, p.mesh, kElasticTransientLine, "Multiphysics transient elastic stage",
            &fem2d_ElasticDynamicTransient::fem2d_elastic_transient);
    // The stationary stage passes a null line, so this file prints no heading for it, but its
    // sub-problem is marked like the others.
    if (p.second->problem_type == kElasticStationary)
        run_stage<fem2d_ElasticStationary>(p.second, p.mesh, nullptr, "Multiphysics elastic stage",
                                           &fem2d_ElasticStationary::fem2d_elastic_stationary);
    return 0;
}

// The results come back through the reference arguments. A stage whose sub-problem has another
// type leaves its arguments as the caller set them, so they need sensible values on entry.
int fem2d_MultiPhysics::magnetothermal_solver_motorApp(fem2d_Coupling* coupling_,
                                                       double& max_temperature,
                                                       double& motor_core_loss, double& current,
                                                       double& torque, double& current_angle,
                                                       double& max_torque, double& min_torque)
{
    const Parts p = parts_of(coupling_);
    if (p.field->problem_type == kMagnetostatic) {
        // The log text and the position need only a progress object, while the message below also
        // needs a context.
        if (p.field->progress) {
            p.field->progress->logText(kMotorStaticLog);
            p.field->progress->setPosition(5);
        }
        if (p.field->context && p.field->progress)
            p.field->progress->setMessage(kMotorStaticLine);
        std::printf("%s", kMotorStaticLine);
        // Flushed so that the heading appears before the long solve even when the output is
        // buffered.
        std::fflush(stdout);
        // The line was printed above, so only the marking is wanted here.
        enter_stage(p.field, nullptr);
        p.field->formulation = 0;
        fem2d_MagnetoStatic field;
        // Core loss, current and torque go through members of this object and are copied out after
        // the solve; the current angle and the torque limits are the caller's own variables,
        // handed straight on.
        field.fem2d_magnetostatic_motor_optimization_app(p.field, p.mesh, stage_core_loss,
                                                         stage_current, stage_torque, current_angle,
                                                         max_torque, min_torque);
        motor_core_loss = stage_core_loss;
        current = stage_current;
        torque = stage_torque;
    }
    if (p.second->problem_type == kSteadyHeat) {
        // The heat stage logs and positions through the second sub-problem's progress, but sends
        // its message through the first one's, under the same context condition as before. The two
        // may differ, so each is tested on its own.
        if (p.second->progress)
            p.second->progress->logText(kMotorHeatLog);
        if (p.field->context && p.field->progress)
            p.field->progress->setMessage(kSteadyHeatLine);
        std::printf("%s", kSteadyHeatLine);
        std::fflush(stdout);
        enter_stage(p.second, nullptr);
        fem2d_HeatConductionSteady heat;
        // This entry returns the temperature itself rather than a status, so it does not go
        // through run_stage and its status check.
        max_temperature = heat.fem2d_heatsteady_motorAPP(p.second, p.mesh);
        if (p.second->progress)
            p.second->progress->setPosition(100);
    }
    return 0;
}

int fem2d_MultiPhysics::magnetothermaltransient_solver_test(fem2d_Coupling* coupling_)
{
    const Parts p = parts_of(coupling_);
    // Marks the magnetostatic sub-problem and sets its formulation ahead of time; its solve
    // follows in the last block, after the heat call.
    if (p.field->problem_type == kMagnetostatic) {
        enter_stage(p.field, kStaticLine);
        p.field->formulation = 0;
    }
    if (p.second->problem_type == kTransientHeat)
        enter_stage(p.second, kTransientHeatLine);
    fem2d_HeatConductionTransient heat;
    planix_detail::require_solved(kTransientHeatStage, p.second->formulation,
                                  heat.fem2d_transient_heat(p.second, p.mesh));
    // The magnetostatic steps run on sub-problem 0 and the shared mesh: its
    // motion road sets the band up, turns it step by step, chains one
    // solution per step and undoes each move; without motions one solve.
    if (p.field->problem_type == kMagnetostatic) {
        fem2d_MagnetoStatic field;
        planix_detail::require_solved("Multiphysics magnetostatic stage", p.field->formulation,
                                      field.fem2d_magnetostatic(p.field, p.mesh));
    }
    return 0;
}
