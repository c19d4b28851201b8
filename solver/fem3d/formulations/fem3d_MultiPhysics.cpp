// The multiphysics driver and its magneto-mechanical, prestressed-modal,
// magnetostatic-thermal and time-harmonic magneto-thermal chains. Each
// chain calls the ordinary run entries of its two analyses on the shared
// mesh, binding each analysis's sources and conditions to the mesh before
// its solve. A chain returns the first non-zero status of a formulation
// (nothing after it runs) or 0; a host cancel ends it with 0.
//
// Loss densities stay as the integrations leave them on the elements, in
// W/m^3 (they divide by s^3 themselves); the heat assembly multiplies them
// by the element volumes in m^3. No chain scales them again.
#include "fem3d_MultiPhysics.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "ISolverProgress.h"
#include "fem3d_Coupling.h"
#include "fem3d_EddyCurrent.h"
#include "fem3d_EdgeList.h"
#include "fem3d_ElasticStationary.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Energy.h"
#include "fem3d_HeatConduction.h"
#include "fem3d_MagnetoDynamicTransient.h"
#include "fem3d_MagnetoStatic.h"
#include "fem3d_ModalAnalysis.h"
#include "fem3d_Motion.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "yException3D.h"

#include "assembly/detail/unavailable.h"
#include "detail/error_codes.h"
#include "formulations/solve/parametric_sweep.h"
#include "formulations/steps/multiphysics_steps.h"
#include "formulations/steps/turned_part.h"
#include "mesh/detail/id_rows.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <string>
#include <utility>

namespace {

namespace vd = voluna::detail;

constexpr const char* kMagnetostaticLine =
    "\n ------------- calculate magenetic static field ------------- \n";
constexpr const char* kMagnetostaticText =
    "------------- calculate magenetic static field -------------";
constexpr const char* kTransientMagneticLine =
    "\n ------------- calculate magenetic field ------------- \n";
constexpr const char* kElasticLine4 =
    "\n ------------- calculate elastic static field ------------- \n";
constexpr const char* kElasticLine5 =
    "\n ------------- calculate elastostatic field ------------- \n";
constexpr const char* kElasticText = "------------- calculate elastostatic field -------------";
constexpr const char* kModalLine =
    "\n ------------- calculate modal analysis field ------------- \n";
constexpr const char* kModalText = "------------- calculate modal analysis field -------------";
constexpr const char* kTransientHeatLine =
    "\n ------------- calculate heat conduction transient field ------------- \n";
constexpr const char* kTransientHeatText =
    "------------- calculate heat conduction transient field -------------";
constexpr const char* kSteadyHeatLine =
    "\n ------------- calculate heat conduction steady field ------------- \n";
constexpr const char* kSteadyHeatText =
    "------------- calculate heat conduction steady field -------------";
constexpr double kSteadyTolerance = 1e-6;
constexpr int kSteadyPasses = 11;
constexpr const char* kAbort50 = "Abort at 50%";
constexpr const char* kAbortChecked = "------------- Abort checked -------------";

constexpr int kMagnetostatic = 2;
constexpr int kEddyCurrent = 3;
constexpr int kTransientMagnetic = 4;
constexpr int kSteadyHeat = 11;
constexpr int kTransientHeat = 12;
constexpr int kElastostatic = 15;
constexpr int kModal = 19;

bool has_motion(const Fem3d_Sys* sys)
{
    return sys->motions && sys->motions->head;
}

void refuse_motion(const Fem3d_Sys* sys, const char* chain)
{
    if (has_motion(sys))
        vd::not_available((std::string("the ") + chain + " chain with a motion list").c_str());
}

// Whether the magnetostatic analysis solves the scalar potential alone
// ("dual"; the numbers are exchanged by its first solve).
bool scalar_alone(const Fem3d_Sys* sys)
{
    return sys->formulation_switched ? sys->formulation == 0 : sys->formulation == 1;
}

// The magneto-mechanical chains step a motion through the magnetostatic
// object's `motion_step`, which only the multipole FEM-BEM scalar potential
// turns by one step a call. A sliding or remeshed motion steps every
// position in its first pass and puts the mesh back, the dense FEM-BEM
// road likewise steps all in one call, and the vector potential takes
// no plain steps: the passes would load the elastic solve with forces of
// other poses.
bool steps_motion(const Fem3d_Sys* sys, const char* chain)
{
    if (!has_motion(sys))
        return false;
    const fem3d_Motion* m = sys->motions->head;
    constexpr int kFemBemFmm = 4;
    if (m->steps <= 0 || m->slip_boundary() || m->remesh() || sys->bem_method != kFemBemFmm ||
        !scalar_alone(sys))
        vd::not_available((std::string("the ") + chain +
                           " chain with a motion list other than the turning steps of the "
                           "multipole FEM-BEM scalar "
                           "potential")
                              .c_str());
    return true;
}

// The records made so far end both analyses' lists.
void end_records(Fem3d_Sys* magnetic, fem3d_Solution* magnetic_last, Fem3d_Sys* elastic,
                 fem3d_Solution* elastic_last)
{
    for (auto [sys, last] : {std::pair{magnetic, magnetic_last}, std::pair{elastic, elastic_last}})
        if (last) {
            last->next = nullptr;
            sys->solution_list->tail = last;
        }
}

// Time-averaged loss densities of a time-harmonic solution: the one-form
// (e-oriented) or two-form (h-oriented) integration at phases 0 and pi/2.
// Each adds 2 P(theta) / V to the elements (P(theta) the loss at that
// phase) and the average is (P(0) + P(pi/2)) / 2: a quarter of the sum.
void eddy_losses(Fem3d_Sys* sys, Fem3d_Mesh* mesh, fem3d_EddyCurrent& eddy)
{
    fem3d_Energy energy(sys, mesh, 7);
    energy.elm_mtx_allocation();
    const double f = sys->frequency;
    for (int c = 0; c < 2; ++c) {
        const double theta = c * 90.0 * std::numbers::pi / 180.0;
        if (sys->formulation == 0) {
            eddy.load_primal_solution(theta);
            energy.one_form_element_energy_integration(1, theta, c + 1,
                                                       theta / (f * 2.0 * std::numbers::pi));
        } else if (sys->formulation == 1) {
            mesh->edges->reset_link();
            eddy.load_dual_solution(theta);
            energy.two_form_element_energy_integration(1, theta, c + 1, 0.0);
        }
    }
    energy.elm_mtx_delete();
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next)
        el->energy *= 0.25;
}

// One coupled transient heat step into the record of step `step`.
int heat_step(fem3d_Coupling* c, Fem3d_Sys* heat_sys, int step, fem3d_Solution*& last)
{
    heat_sys->is_coupled = true;
    vd::bind_analysis(heat_sys, c->mesh);
    fem3d_HeatConductionTransient heat;
    heat.set_solution(vd::step_record(heat_sys, c->mesh, step, last));
    return heat.fem3d_transient_heat(heat_sys, c->mesh);
}

// The elastic solve of pass i under the pass's forces into its record and
// the VTK file of that index: its status; cancelled when the host stopped
// the chain at its stage.
int elastic_pass(fem3d_Coupling* c, Fem3d_Sys* elastic, int i, fem3d_Solution*& last,
                 bool& cancelled)
{
    cancelled = vd::chain_stage(c, kElasticLine4, kElasticText);
    if (cancelled)
        return 0;
    elastic->is_coupled = true;
    vd::bind_analysis(elastic, c->mesh);
    fem3d_ElasticStationary elastostatics;
    elastostatics.set_solution(vd::step_record(elastic, c->mesh, i, last));
    elastostatics.output_index = i;
    return elastostatics.fem3d_elastic_stationary(elastic, c->mesh);
}

} // namespace

fem3d_MultiPhysics::~fem3d_MultiPhysics()
{
    if (file)
        std::fclose(file);
    free_port_potentials();
    delete[] saved_dirichlet_values;
}

void fem3d_MultiPhysics::free_port_potentials()
{
    for (int i = 0; i < n_ports_; ++i)
        delete[] port_potentials[i];
    delete[] port_potentials;
    port_potentials = nullptr;
    n_ports_ = 0;
}

int fem3d_MultiPhysics::fem3d_multi_physics(fem3d_Coupling* coupling_)
{
    coupling = coupling_;
    file = nullptr;
    vd::set_multiphysics_step_index(0);
    struct StepReset {
        ~StepReset() { vd::set_multiphysics_step_index(0); }
    } reset;
    fem3d_Coupling* c = coupling;
    if (c == nullptr || c->mesh == nullptr)
        throw yException3D(vd::kProblemType, vd::kIncompatibleCode,
                           "the multiphysics driver has no coupled problem");
    if (c->sub_systems.size() < 2)
        vd::analysis_of_type(c, 1, -1, "multiphysics");
    switch (c->coupling_type) {
    case 3:
        return electrothermal_solver(c);
    case 4:
        return c->main_sys && c->main_sys->parameter_bound ? magnetomechanics_parametric_solver(c)
                                                           : magnetomechanics_solver(c);
    case 2: {
        const int field = c->sub_systems[0]->problem_type;
        if (field == kMagnetostatic)
            return magnetostatic_thermal_solver(c);
        if (field == kEddyCurrent)
            return magnetodynamic_thermal_solver(c);
        if (field == kTransientMagnetic)
            return transientmagnetodynamic_thermal_solver(c);
        vd::analysis_of_types(c, 0, kMagnetostatic, kEddyCurrent, "magneto-thermal");
        return 0;
    }
    case 6:
        return magnetodynamicmechanics_solver(c);
    case 5:
        return prestressmodal_solver(c);
    default:
        return 0;
    }
}

int fem3d_MultiPhysics::magnetomechanics_solver(fem3d_Coupling* c)
{
    const char* chain = "magneto-mechanical";
    Fem3d_Sys* magnetic = vd::analysis_of_type(c, 0, kMagnetostatic, chain);
    Fem3d_Sys* elastic = vd::analysis_of_type(c, 1, kElastostatic, chain);
    if (steps_motion(magnetic, chain))
        return magnetomechanics_motion(c, magnetic, elastic);
    if (vd::chain_stage(c, kMagnetostaticLine, kMagnetostaticText))
        return 0;
    magnetic->is_coupled = true;
    vd::bind_analysis(magnetic, c->mesh);
    {
        fem3d_MagnetoStatic magnetostatics;
        magnetostatics.motion_step = 0;
        if (const int status = magnetostatics.fem3d_magnetostatic(magnetic, c->mesh); status != 0)
            return status;
    }
    if (vd::chain_position(c, 50)) {
        vd::chain_message(c, kAbort50);
        return 0;
    }
    if (vd::chain_stage(c, kElasticLine4, kElasticText))
        return 0;
    elastic->is_coupled = true;
    vd::bind_analysis(elastic, c->mesh);
    fem3d_ElasticStationary elastostatics;
    elastostatics.sol = nullptr;
    elastostatics.output_index = 0;
    const int status = elastostatics.fem3d_elastic_stationary(elastic, c->mesh);
    vd::chain_position(c, 100);
    return status;
}

// One pass per motion step: the magnetostatic object (one for all passes:
// it keeps the first step's sources) at `motion_step` i, then the elastic
// solve under that pose's forces; each analysis gets a record per pass.
// The mesh and the magnets are back at rest afterwards.
int fem3d_MultiPhysics::magnetomechanics_motion(fem3d_Coupling* c, Fem3d_Sys* magnetic,
                                                Fem3d_Sys* elastic)
{
    vd::build_labels(c);
    vd::TurnedPart rest(magnetic, c->mesh);
    rest.turned();
    fem3d_Solution* magnetic_last = nullptr;
    fem3d_Solution* elastic_last = nullptr;
    const auto close = [&] { end_records(magnetic, magnetic_last, elastic, elastic_last); };
    fem3d_MagnetoStatic magnetostatics;
    const int steps = magnetic->motions->head->steps;
    for (int i = 0; i < steps; ++i) {
        if (vd::chain_stage(c, kMagnetostaticLine, kMagnetostaticText))
            break;
        magnetic->is_coupled = true;
        vd::bind_analysis(magnetic, c->mesh);
        magnetostatics.motion_step = i;
        magnetostatics.set_sample_record(vd::step_record(magnetic, c->mesh, i, magnetic_last));
        if (const int status = magnetostatics.fem3d_magnetostatic(magnetic, c->mesh); status != 0) {
            close();
            return status;
        }
        if (vd::chain_position(c, 50)) {
            vd::chain_message(c, kAbort50);
            break;
        }
        bool cancelled = false;
        if (const int status = elastic_pass(c, elastic, i, elastic_last, cancelled); status != 0) {
            close();
            return status;
        }
        if (cancelled)
            break;
        vd::chain_position(c, 100);
    }
    close();
    return 0;
}

// One magnetostatic and one elastostatic solve per parameter sample, each
// into its sample's record of its analysis. The field analysis is marked
// coupled as in the other chains: unmarked, it would own (and free) the
// materials it shares and save under the stand-alone file name.
int fem3d_MultiPhysics::magnetomechanics_parametric_solver(fem3d_Coupling* c)
{
    const char* chain = "parametric magneto-mechanical";
    Fem3d_Sys* magnetic = vd::analysis_of_type(c, 0, kMagnetostatic, chain);
    Fem3d_Sys* elastic = vd::analysis_of_type(c, 1, kElastostatic, chain);
    const bool motion = steps_motion(magnetic, chain);
    vd::build_labels(c);
    const int count = magnetic->solution_list->n_combinations;
    if (count <= 0)
        return 0;
    magnetic->is_coupled = true;
    // With a motion one magnetostatic object serves every sample (it keeps
    // the first step's sources), the sample's index its `motion_step`; the
    // mesh and the magnets are back at rest afterwards.
    vd::TurnedPart rest(magnetic, c->mesh);
    std::unique_ptr<fem3d_MagnetoStatic> stepping;
    if (motion) {
        rest.turned();
        stepping = std::make_unique<fem3d_MagnetoStatic>();
    }
    fem3d_Solution* magnetic_last = nullptr;
    fem3d_Solution* elastic_last = nullptr;
    const auto close = [&] { end_records(magnetic, magnetic_last, elastic, elastic_last); };
    for (int i = 0; i < count; ++i) {
        std::printf("---------------------------------\n");
        std::printf("Solving with parameters: \n");
        magnetic->solution_list->update_params(i, magnetic->parameters);
        // The host's progress object is the main system's: the analyses
        // have none.
        if (ISolverProgress* progress = c->main_sys ? c->main_sys->progress : nullptr) {
            progress->setMessage(vd::sweep_line(magnetic, vd::kSharedSweep, i).c_str());
            progress->setPosition((i + 1) * 100 / count);
            if (progress->isCanceled())
                break;
        }
        vd::bind_analysis(magnetic, c->mesh);
        {
            fem3d_MagnetoStatic sample;
            fem3d_MagnetoStatic& magnetostatics = stepping ? *stepping : sample;
            magnetostatics.motion_step = motion ? i : 0;
            magnetostatics.set_sample_record(vd::step_record(magnetic, c->mesh, i, magnetic_last));
            if (const int status = magnetostatics.fem3d_magnetostatic(magnetic, c->mesh);
                status != 0) {
                close();
                return status;
            }
        }
        bool cancelled = false;
        if (const int status = elastic_pass(c, elastic, i, elastic_last, cancelled); status != 0) {
            close();
            return status;
        }
        if (cancelled)
            break;
        vd::chain_position(c, 100);
    }
    close();
    return 0;
}

// The transient magnetics steps with the coupling: after its initial state
// and after every time step the magnetic forces go into an elastostatic
// solve of the elastic analysis, one record of its list per time point.
int fem3d_MultiPhysics::magnetodynamicmechanics_solver(fem3d_Coupling* c)
{
    const char* chain = "transient magneto-mechanical";
    Fem3d_Sys* magnetic = vd::analysis_of_type(c, 0, kTransientMagnetic, chain);
    Fem3d_Sys* elastic = vd::analysis_of_type(c, 1, kElastostatic, chain);
    refuse_motion(magnetic, chain);
    // The hook runs in the e-oriented steps: an h-oriented field alone
    // would solve no mechanics.
    const int raw = magnetic->formulation;
    const bool h_only = magnetic->formulation_switched ? raw == 0 : raw == 1;
    if (h_only)
        vd::not_available("the transient magneto-mechanical chain of the h-oriented formulation");
    if (vd::chain_stage(c, kTransientMagneticLine, kMagnetostaticText))
        return 0;
    vd::build_labels(c);
    magnetic->is_coupled = true;
    elastic->is_coupled = true;
    vd::bind_analysis(magnetic, c->mesh);
    int status = 0;
    {
        fem3d_MagnetoDynamicTransient transient(c);
        status = transient.fem3d_transient_magneto_dynamic(magnetic, c->mesh);
    }
    if (vd::chain_position(c, 50))
        vd::chain_message(c, kAbort50);
    return status;
}

int fem3d_MultiPhysics::prestressmodal_solver(fem3d_Coupling* c)
{
    const char* chain = "prestressed modal";
    Fem3d_Sys* elastic = vd::analysis_of_type(c, 0, kElastostatic, chain);
    Fem3d_Sys* modal = vd::analysis_of_type(c, 1, kModal, chain);
    if (vd::chain_stage(c, kElasticLine5, kElasticText))
        return 0;
    elastic->is_coupled = true;
    vd::bind_analysis(elastic, c->mesh);
    {
        fem3d_ElasticStationary elastostatics;
        elastostatics.sol = nullptr;
        if (const int status = elastostatics.fem3d_elastic_stationary(elastic, c->mesh);
            status != 0)
            return status;
    }
    vd::build_labels(c);
    modal->is_coupled = true;
    if (vd::chain_position(c, 50)) {
        vd::chain_message(c, kAbort50);
        return 0;
    }
    if (vd::chain_stage(c, kModalLine, kModalText))
        return 0;
    vd::bind_analysis(modal, c->mesh);
    std::printf("%d", modal->sys_int);
    fem3d_ModalAnalysis modes;
    return modes.fem3d_modal_analysis(modal, c->mesh);
}

int fem3d_MultiPhysics::magnetostatic_thermal_solver(fem3d_Coupling* c)
{
    // The reader pairs "ms" with "hcs" only: a transient branch
    // has no problem that reaches it.
    const char* chain = "magnetostatic-thermal";
    Fem3d_Sys* magnetic = vd::analysis_of_type(c, 0, kMagnetostatic, chain);
    Fem3d_Sys* heat_sys = vd::analysis_of_type(c, 1, kSteadyHeat, chain);
    refuse_motion(magnetic, chain);
    // Its losses come from the vector potential.
    if (scalar_alone(magnetic))
        vd::not_available(
            "the magnetostatic-thermal chain of the magnetostatic scalar potential alone");
    Fem3d_Mesh* mesh = c->mesh;
    initial_temperature = heat_sys->initial_value;
    const int formulation = magnetic->formulation;
    const bool dependent = vd::temperature_dependent(magnetic);
    vd::build_labels(c);
    vd::start_temperatures(c, initial_temperature);
    double* temperature = mesh->points->coupling_value;
    const int span = vd::point_id_span(*mesh);
    magnetic->is_coupled = true;
    for (int i = 0;; ++i) {
        vd::set_multiphysics_step_index(i);
        if (i == 0 || dependent) {
            vd::bind_analysis(magnetic, mesh);
            fem3d_MagnetoStatic magnetostatics;
            for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
                el->energy = 0.0;
                double sum = 0.0;
                for (int k = 0; k < 4 && k < el->n_vertices; ++k)
                    if (const int id = el->vertices[k]->id; id >= 0 && id < span)
                        sum += temperature[id];
                el->temperature = 0.25 * sum;
            }
            magnetic->formulation = formulation;
            if (const int status = magnetostatics.fem3d_magnetostatic(magnetic, mesh); status != 0)
                return status;
            magnetostatics.vector_potential_loss_basedon_bp_curve();
            if (vd::chain_stage(c, kSteadyHeatLine, kSteadyHeatText)) {
                vd::chain_message(c, kAbortChecked);
                return 0;
            }
            heat_sys->is_coupled = true;
            vd::bind_analysis(heat_sys, mesh);
            fem3d_HeatConductionSteady heat;
            if (const int status = heat.fem3d_heatsteady(heat_sys, mesh); status != 0)
                return status;
        }
        if (vd::chain_position(c, 0)) {
            vd::chain_message(c, kAbortChecked);
            return 0;
        }
        double change = 0.0, size = 0.0;
        const double* solved = heat_sys->solution_list->head->nodal;
        for (const fem3d_Point* p = mesh->points->head; p; p = p->next)
            if (p->id >= 0 && p->id < span) {
                change += std::fabs(solved[p->id] - temperature[p->id]);
                size += std::fabs(temperature[p->id]);
            }
        std::printf(" magnetostatic-thermal pass %d: relative change %e\n", i,
                    size != 0.0 ? change / size : 0.0);
        if ((size != 0.0 && change / size < kSteadyTolerance) || i == kSteadyPasses - 1)
            return 0;
        for (const fem3d_Point* p = mesh->points->head; p; p = p->next)
            if (p->id >= 0 && p->id < span)
                temperature[p->id] = solved[p->id];
    }
}

int fem3d_MultiPhysics::magnetodynamic_thermal_solver(fem3d_Coupling* c)
{
    const char* chain = "time-harmonic magneto-thermal";
    Fem3d_Sys* field = vd::analysis_of_type(c, 0, kEddyCurrent, chain);
    Fem3d_Sys* heat_sys = vd::analysis_of_type(c, 1, kTransientHeat, chain);
    initial_temperature = heat_sys->initial_value;
    const bool dependent = vd::temperature_dependent(field);
    vd::build_labels(c);
    vd::start_temperatures(c, initial_temperature);
    field->is_coupled = true;
    fem3d_Solution* field_last = nullptr;
    fem3d_Solution* heat_last = nullptr;
    const int steps = heat_sys->num_time_steps;
    for (int i = 0; i < steps; ++i) {
        vd::set_multiphysics_step_index(i);
        if (i == 0 || dependent) {
            vd::bind_analysis(field, c->mesh);
            fem3d_EddyCurrent eddy;
            eddy.set_solution(vd::step_record(field, c->mesh, i, field_last));
            if (const int status = eddy.fem3d_eddy_current(field, c->mesh, 0); status != 0)
                return status;
            // The solve's own post-processing added its losses: the two
            // phases' integration below is the chain's one count.
            vd::zero_losses(c->mesh);
            eddy_losses(field, c->mesh, eddy);
        }
        if (vd::chain_stage(c, kTransientHeatLine, kTransientHeatText)) {
            vd::chain_message(c, kAbortChecked);
            return 0;
        }
        if (const int status = heat_step(c, heat_sys, i, heat_last); status != 0)
            return status;
        if (vd::chain_position(c, i * 100 / steps)) {
            vd::chain_message(c, kAbortChecked);
            return 0;
        }
    }
    return 0;
}
