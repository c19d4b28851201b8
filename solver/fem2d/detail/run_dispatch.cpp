// Problem dispatch of the run entries. Codes are compared whole; "p" rows
// run the formulation's parameter sweep when the problem has a "Parametric"
// section (Fem_Sys::parameter_bound). Formulations that this build does not
// have (magneto-dynamic transient, moving mortar, multiphysics, motor
// applications) throw yException2D (11, 0) and never report success.
#include "detail/run_dispatch.h"

#include "Fem2d_Sys.h"
#include "ILogger.h"
#include "fem2d_DirectCurrent.h"
#include "fem2d_EddyCurrent.h"
#include "fem2d_ElasticDynamicTransient.h"
#include "fem2d_ElasticStationary.h"
#include "fem2d_ElectroDynamic.h"
#include "fem2d_ElectroStatic.h"
#include "fem2d_ForcedVibration.h"
#include "fem2d_HeatConductionSteady.h"
#include "fem2d_HeatConductionTransient.h"
#include "fem2d_MagnetoStatic.h"
#include "fem2d_WavePropagation.h"
#include "yException2D.h"

#include <cstdio>
#include <cstring>

namespace planix_detail {

namespace {

constexpr const char* kNoProblem = "warning: no problem is indicated.\n";
constexpr const char* kEnterMagnetostatic = "Enter MagnetoStatic Solver!\n";

[[noreturn]] void not_available(const char* what)
{
    throw yException2D(11, 0, "%s: not available in this build", what);
}

bool is(const char* code, const char* name)
{
    return std::strcmp(code, name) == 0;
}

// The formulation's sweep when the problem is parametric, else one solve.
template <typename Formulation, typename Member>
void run_p(Fem2d_Sys* sys, Fem2d_Mesh* mesh, Member solve)
{
    Formulation f;
    if (sys->parameter_bound)
        f.parametric_analysis(sys, mesh);
    else
        (f.*solve)(sys, mesh);
}

template <typename Formulation, typename Member>
void run_once(Fem2d_Sys* sys, Fem2d_Mesh* mesh, Member solve)
{
    Formulation f;
    (f.*solve)(sys, mesh);
}

void run_electrostatic(RunEntry entry, Fem2d_Sys* sys, Fem2d_Mesh* mesh, int rank, int n_processes)
{
    fem2d_ElectroStatic f;
    if (entry == RunEntry::free_function)
        f.fem2d_electrostatic(sys, mesh, 0);
    else if (entry == RunEntry::wrapper && n_processes != 1)
        f.fem2d_electrostatic(sys, mesh, rank);
    else if (sys->parameter_bound)
        f.parametric_analysis(sys, mesh);
    else
        f.fem2d_electrostatic(sys, mesh, 0);
}

// The eddy-current sweep of the free function is the formulation's own
// sample loop, which also sets each sample's parameter values.
void run_eddy_current(Fem2d_Sys* sys, Fem2d_Mesh* mesh)
{
    run_p<fem2d_EddyCurrent>(sys, mesh, &fem2d_EddyCurrent::fem2d_eddy_current);
}

// The run members sweep a parametric problem without motions (the member
// runFem2d also a motor model); the free entry solves once. The motor
// applications come later.
void run_magnetostatic(RunEntry entry, Fem2d_Sys* sys, Fem2d_Mesh* mesh)
{
    if (sys->logger)
        sys->logger->log(kEnterMagnetostatic);
    if (sys->motor_optimization)
        not_available("Motor-application magnetostatic run");
    const bool sweep =
        entry != RunEntry::free_function && ((sys->parameter_bound && !sys->motion_list) ||
                                             (entry == RunEntry::wrapper && sys->is_motor));
    fem2d_MagnetoStatic f;
    if (sweep)
        f.parametric_analysis(sys, mesh);
    else
        f.fem2d_magnetostatic(sys, mesh);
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

} // namespace

int dispatch_problem(RunEntry entry, const char* code, Fem2d_Sys* sys, Fem2d_Mesh* mesh, int rank,
                     int n_processes)
{
    const bool free_entry = entry == RunEntry::free_function;
    if (!code) {
        std::printf("%s", kNoProblem);
        return kStatusNoProblem;
    }
    if (is(code, "es"))
        run_electrostatic(entry, sys, mesh, rank, n_processes);
    else if (is(code, "sc") && free_entry)
        run_once<fem2d_DirectCurrent>(sys, mesh, &fem2d_DirectCurrent::fem2d_direct_current);
    else if (is(code, "sc"))
        run_p<fem2d_DirectCurrent>(sys, mesh, &fem2d_DirectCurrent::fem2d_direct_current);
    else if (is(code, "ms"))
        run_magnetostatic(entry, sys, mesh);
    else if (is(code, "qmst"))
        not_available("Magneto-dynamic transient solver");
    else if (is(code, "qms"))
        run_eddy_current(sys, mesh);
    else if (is(code, "rmmd") && free_entry)
        return kStatusNotRun;
    else if (is(code, "qes"))
        run_once<fem2d_ElectroDynamic>(sys, mesh, &fem2d_ElectroDynamic::fem2d_electrodynamic);
    else if (is(code, "qest"))
        run_once<fem2d_ElectroDynamicTransient>(
            sys, mesh, &fem2d_ElectroDynamicTransient::fem2d_electrodynamic_transient);
    else if (is(code, "wv"))
        run_once<fem2d_WavePropagation>(sys, mesh, &fem2d_WavePropagation::fem2d_wave_propagation);
    else if (is(code, "*test-mv"))
        not_available("Moving-mortar solver");
    else if (is(code, "hcs") && free_entry)
        run_once<fem2d_HeatConductionSteady>(sys, mesh,
                                             &fem2d_HeatConductionSteady::fem2d_heatsteady);
    else if (is(code, "hcs"))
        run_p<fem2d_HeatConductionSteady>(sys, mesh, &fem2d_HeatConductionSteady::fem2d_heatsteady);
    else if (is(code, "mp-sc-hct"))
        return kStatusCoupledSc;
    else if (is_multiphysics(entry, code))
        not_available("Multiphysics solver");
    else if (is(code, "hct"))
        run_once<fem2d_HeatConductionTransient>(
            sys, mesh, &fem2d_HeatConductionTransient::fem2d_transient_heat);
    else if (is(code, "elst") && free_entry)
        run_once<fem2d_ElasticStationary>(sys, mesh,
                                          &fem2d_ElasticStationary::fem2d_elastic_stationary);
    else if (is(code, "elst"))
        run_p<fem2d_ElasticStationary>(sys, mesh,
                                       &fem2d_ElasticStationary::fem2d_elastic_stationary);
    else if (is(code, "fvbr") && free_entry)
        run_once<fem2d_ForcedVibration>(sys, mesh, &fem2d_ForcedVibration::fem2d_forced_vibration);
    else if (is(code, "fvbr"))
        run_p<fem2d_ForcedVibration>(sys, mesh, &fem2d_ForcedVibration::fem2d_forced_vibration);
    else if (is(code, "eldt"))
        run_once<fem2d_ElasticDynamicTransient>(
            sys, mesh, &fem2d_ElasticDynamicTransient::fem2d_elastic_transient);
    else if (is(code, "*test-bem"))
        return kStatusNotRun;
    else {
        std::printf("%s", kNoProblem);
        return kStatusNoProblem;
    }
    return kStatusRan;
}

} // namespace planix_detail
