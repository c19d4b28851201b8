// The problem-code tables of the free entry and the run wrapper.
// Electrostatics ("es", swept by the wrapper when the problem has a
// parametric section), steady current and magnetostatics ("sc", "ms",
// swept when a parameter is sampled), quasi-electrostatics ("qes"), eddy
// currents ("qms", swept when a parameter is sampled), elastostatics
// ("elst", swept by the wrapper when the problem has a parametric
// section), the elastic transient ("eldt"), steady and transient heat
// conduction ("hcs", swept by the wrapper too, "hct"), transient magnetics
// ("qmst"), the Darwin model
// ("*darwin"), the dA/dt runs ("*trialcln"), wave propagation ("wv"), the
// electrostatic boundary elements ("bem-es", solved like "es" with the
// method "bem") and,
// in the wrapper, the
// piezoelectric analyses ("pzes", "pzef", "pzed"), forced vibration
// ("fvbr", swept by a parametric section), modal analysis ("ma"), mode
// superposition ("spm") and the response spectrum ("sa", the three swept by
// a parametric section too) solve; the coupled codes ("mp-") run the
// multiphysics driver on the reader's coupling record; the other rows that
// solve refuse with "not available" until their formulations are built.
#include "driver/detail/run_dispatch.h"

#include "Fem3d_Sys.h"
#include "ILogger.h"
#include "bem_ElectroStatic.h"
#include "fem3d_BEM_Magnetodynamic.h"
#include "fem3d_CircuitExtraction.h"
#include "fem3d_Coupling.h"
#include "fem3d_Da_Dt.h"
#include "fem3d_Darwin.h"
#include "fem3d_DirectCurrent.h"
#include "fem3d_EddyCurrent.h"
#include "fem3d_ElasticDynamicTransient.h"
#include "fem3d_ElasticStationary.h"
#include "fem3d_ElectroDynamic.h"
#include "fem3d_ElectroStatic.h"
#include "fem3d_ForcedVibration.h"
#include "fem3d_HeatConduction.h"
#include "fem3d_MagnetoDynamicTransient.h"
#include "fem3d_MagnetoStatic.h"
#include "fem3d_ModalAnalysis.h"
#include "fem3d_ModeSuperPosition.h"
#include "fem3d_Motion.h"
#include "fem3d_MultiPhysics.h"
#include "fem3d_Piezo.h"
#include "fem3d_Piezo_Freq.h"
#include "fem3d_Piezo_tran.h"
#include "fem3d_SpectrumAnalysis.h"
#include "fem3d_WavePropagation.h"
#include "fem_Param.h"
#include "yException3D.h"

#include "assembly/detail/unavailable.h"
#include "detail/error_codes.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace voluna::detail {

namespace {

// The codes the free entry solves, in table order.
constexpr const char* kSolved[] = {"qmst", "wv",   "hcs",     "hct",       "bemmd",  "bem-es",
                                   "elst", "eldt", "paraext", "*trialcln", "*darwin"};
constexpr const char* kCoupled[] = {"mp-ms-elst", "mp-sc-hct", "mp-qms-hct", "mp-qmst-hct"};

bool listed(const char* code, const auto& table)
{
    for (const char* row : table)
        if (std::strcmp(code, row) == 0)
            return true;
    return false;
}

// A sweep runs when a parameter of the problem is sampled.
bool sampled(const Fem3d_Sys* sys)
{
    for (const fem_Param* p : sys->parameters)
        if (p && p->n_samples > 1)
            return true;
    return false;
}

// Whether the first motion moves the mesh in steps of its own: over a
// sliding boundary or by remeshing.
bool steps_itself(const Fem3d_Sys* sys)
{
    const fem3d_Motion* m = sys->motions ? sys->motions->head : nullptr;
    return m && (m->slip_boundary() || m->remesh());
}

constexpr const char* kOwnRows[] = {"es",      "ms",   "sc",    "qes",       "qms",
                                    "paraext", "rmmd", "rndmv", "mp-qms-hcs"};
// The run wrapper's own codes: the free entry has no row for them.
constexpr const char* kWrapperRows[] = {"pzes", "pzed", "pzef", "fvbr", "ma", "spm", "sa"};
constexpr const char* kWrapperCoupled[] = {"mp-ms-hcs", "mp-elst-ma", "mp-qmst-elst"};
constexpr const char* kNoProblem = "warning: no problem is indicated.\n";
constexpr const char* kTypeMismatch = "Error: The definition of the problem is not compatible: "
                                      "problem type should match coupling type!\n";
constexpr const char* kTypeMismatchMessage = "The definition of the problem is not compatible: "
                                             "problem type %d does not match coupling type %d!";
constexpr int kTypeMismatchCode = 1050028;

// A coupled code's chain: the coupling-type comparison where the code asks
// for it, the logger's stepping line, the driver.
struct CoupledRow {
    const char* code;
    bool compare;
    const char* stepping;
};
constexpr CoupledRow kCoupledRows[] = {{"mp-ms-elst", false, nullptr},
                                       {"mp-sc-hct", true, "stepping into dc-htc-mp\n"},
                                       {"mp-qms-hct", true, "stepping into md-htc-mp\n"},
                                       {"mp-qmst-hct", true, "stepping into mdt-htc-mp\n"},
                                       {"mp-ms-hcs", true, "stepping into ms-hcs-mp\n"},
                                       {"mp-elst-ma", true, nullptr},
                                       {"mp-qmst-elst", true, "stepping into mdt-elst-mp\n"}};

int run_coupled(const char* code, Fem3d_Sys* sys, fem3d_Coupling* coupling)
{
    if (coupling == nullptr) {
        std::printf("Error: The problem code %s needs a coupled problem!\n", code);
        throw yException3D(voluna::detail::kProblemType, voluna::detail::kIncompatibleCode,
                           "The problem code %s needs a coupled problem", code);
    }
    for (const CoupledRow& row : kCoupledRows) {
        if (std::strcmp(code, row.code) != 0)
            continue;
        if (row.compare && coupling->coupling_type != sys->problem_type) {
            std::printf("%s", kTypeMismatch);
            throw yException3D(voluna::detail::kProblemType, kTypeMismatchCode,
                               kTypeMismatchMessage, sys->problem_type, coupling->coupling_type);
        }
        if (row.stepping && sys->logger)
            sys->logger->log(row.stepping);
    }
    coupling->main_sys = sys;
    fem3d_MultiPhysics chain;
    const int status = chain.fem3d_multi_physics(coupling);
    if (chain.file) {
        std::fclose(chain.file);
        chain.file = nullptr;
    }
    return status;
}

} // namespace

bool has_problem_row(const char* code)
{
    return code && (listed(code, kOwnRows) || listed(code, kCoupled) || listed(code, kSolved));
}

bool defers_edge_list(const char* code)
{
    if (code == nullptr)
        return false;
    for (const char* nodal : {"es", "sc", "hcs", "hct", "elst"})
        if (std::strcmp(code, nodal) == 0)
            return true;
    return false;
}

bool has_wrapper_row(const char* code)
{
    return has_problem_row(code) ||
           (code && (listed(code, kWrapperRows) || listed(code, kWrapperCoupled)));
}

int refuse_unknown_code()
{
    std::printf("%s", kNoProblem);
    return kStatusNoProblem;
}

int dispatch_problem(const char* code, Fem3d_Sys* sys, Fem3d_Mesh* mesh, fem3d_Coupling* coupling)
{
    if (std::strcmp(code, "es") == 0) {
        fem3d_ElectroStatic electrostatics;
        return electrostatics.fem3d_electrostatic(sys, mesh);
    }
    if (std::strcmp(code, "bem-es") == 0) {
        bem_ElectroStatic boundary_elements;
        return boundary_elements.bem_electrostatic(sys, mesh);
    }
    if (std::strcmp(code, "ms") == 0) {
        // A slip-boundary or remeshed motion steps its own positions, one
        // record each, instead of sampling the motion's parameter.
        fem3d_MagnetoStatic magnetostatics;
        return sampled(sys) && !steps_itself(sys) ? magnetostatics.parametric_analysis(sys, mesh)
                                                  : magnetostatics.fem3d_magnetostatic(sys, mesh);
    }
    if (std::strcmp(code, "sc") == 0) {
        fem3d_DirectCurrent steady_current;
        return sampled(sys) ? steady_current.parametric_analysis(sys, mesh)
                            : steady_current.fem3d_direct_current(sys, mesh);
    }
    if (std::strcmp(code, "qes") == 0) {
        fem3d_ElectroDynamic electrodynamics;
        return electrodynamics.fem3d_electrodynamic(sys, mesh);
    }
    if (std::strcmp(code, "qms") == 0) {
        fem3d_EddyCurrent eddy_currents;
        if (!sampled(sys))
            return eddy_currents.fem3d_eddy_current(sys, mesh, 0);
        sys->problem_type = 3;
        return eddy_currents.parametric_analysis(sys, mesh);
    }
    if (std::strcmp(code, "rmmd") == 0) {
        std::printf(
            "Error: Rotating Machinary is merged to Magnetostatic and Magnetodynamic problems!");
        return kStatusNotRun;
    }
    if (std::strcmp(code, "rndmv") == 0) {
        std::printf("Random Movement Problems (not supported yet) ...");
        return kStatusNotRun;
    }
    if (std::strcmp(code, "mp-qms-hcs") == 0)
        return kStatusNotRun;
    if (listed(code, kCoupled))
        return run_coupled(code, sys, coupling);
    if (std::strcmp(code, "bemmd") == 0) {
        fem3d_BEM_Magnetodynamic eddy_currents;
        return eddy_currents.fem3d_bem_magnetodynamic(sys, mesh);
    }
    if (std::strcmp(code, "qmst") == 0) {
        fem3d_MagnetoDynamicTransient transient;
        return transient.fem3d_transient_magneto_dynamic(sys, mesh);
    }
    if (std::strcmp(code, "wv") == 0) {
        fem3d_WavePropagation wave;
        return wave.fem3d_wave_propagation(sys, mesh);
    }
    if (std::strcmp(code, "*trialcln") == 0) {
        fem3d_Da_Dt dadt;
        return dadt.fem3d_dadt(sys, mesh);
    }
    if (std::strcmp(code, "*darwin") == 0) {
        fem3d_Darwin darwin;
        return darwin.fem3d_darwin(sys, mesh);
    }
    if (std::strcmp(code, "paraext") == 0) {
        fem3d_CircuitExtraction extraction;
        return extraction.fem3d_circuit_parameter_extraction(sys, mesh);
    }
    if (std::strcmp(code, "elst") == 0) {
        fem3d_ElasticStationary elastostatics;
        return elastostatics.fem3d_elastic_stationary(sys, mesh);
    }
    if (std::strcmp(code, "hcs") == 0) {
        fem3d_HeatConductionSteady heat;
        return heat.fem3d_heatsteady(sys, mesh);
    }
    if (std::strcmp(code, "hct") == 0) {
        fem3d_HeatConductionTransient heat;
        return heat.fem3d_transient_heat(sys, mesh);
    }
    if (std::strcmp(code, "eldt") == 0) {
        fem3d_ElasticDynamicTransient transient;
        return transient.fem3d_elastic_transient(sys, mesh);
    }
    if (listed(code, kSolved))
        not_available((std::string("the formulation of \"") + code + "\"").c_str());
    return refuse_unknown_code();
}

int dispatch_wrapper_problem(const char* code, Fem3d_Sys* sys, Fem3d_Mesh* mesh,
                             fem3d_Coupling* coupling)
{
    if (std::strcmp(code, "es") == 0 && sys->parameter_bound) {
        fem3d_ElectroStatic electrostatics;
        return electrostatics.parametric_analysis(sys, mesh);
    }
    if (std::strcmp(code, "elst") == 0 && sys->parameter_bound) {
        fem3d_ElasticStationary elastostatics;
        return elastostatics.parametric_analysis(sys, mesh);
    }
    if (std::strcmp(code, "hcs") == 0 && sys->parameter_bound) {
        fem3d_HeatConductionSteady heat;
        return heat.parametric_analysis(sys, mesh);
    }
    if (std::strcmp(code, "pzes") == 0) {
        fem3d_Piezo piezo;
        return piezo.fem3d_piezo_stationary(sys, mesh);
    }
    if (std::strcmp(code, "pzef") == 0) {
        fem3d_Piezo_Freq piezo;
        return piezo.fem3d_piezo_freq(sys, mesh);
    }
    if (std::strcmp(code, "pzed") == 0) {
        fem3d_Piezo_tran piezo;
        return piezo.fem3d_piezo_tran(sys, mesh);
    }
    if (std::strcmp(code, "fvbr") == 0) {
        fem3d_ForcedVibration vibration;
        return sys->parameter_bound ? vibration.parametric_analysis(sys, mesh)
                                    : vibration.fem3d_forced_vibration(sys, mesh);
    }
    if (std::strcmp(code, "ma") == 0) {
        fem3d_ModalAnalysis modal;
        return sys->parameter_bound ? modal.parametric_analysis(sys, mesh)
                                    : modal.fem3d_modal_analysis(sys, mesh);
    }
    if (std::strcmp(code, "spm") == 0) {
        fem3d_ModeSuperPosition superposition;
        return sys->parameter_bound ? superposition.parametric_analysis(sys, mesh)
                                    : superposition.fem3d_mode_superpositon_analysis(sys, mesh);
    }
    if (std::strcmp(code, "sa") == 0) {
        fem3d_SpectrumAnalysis spectrum;
        return sys->parameter_bound ? spectrum.parametric_analysis(sys, mesh)
                                    : spectrum.fem3d_spectrum_analysis(sys, mesh);
    }
    if (listed(code, kWrapperCoupled))
        return run_coupled(code, sys, coupling);
    return dispatch_problem(code, sys, mesh, coupling);
}

} // namespace voluna::detail
