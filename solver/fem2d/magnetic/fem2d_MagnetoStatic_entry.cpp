// Run entry of the magnetostatic formulation: the dispatch of a problem to
// its road, the static vector-potential road with its post-processing and
// result file, the one-sample road of a parameter sweep and the sweep.
#include "fem2d_MagnetoStatic.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_BndcdList.h"
#include "fem2d_CircuitExtraction.h"
#include "fem2d_CircuitList.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_FieldCircuit.h"
#include "fem2d_Force.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_RgstSolution.h"
#include "fem2d_RotatingMachinary.h"
#include "fem2d_SenstvPrmtList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_TriangleList.h"
#include "fem_SolverOutput.h"
#include "yException2D.h"

#include "formulations/detail/formulation_steps.h"
#include "formulations/detail/unused_sources.h"
#include "magnetic/detail/distributed_passes.h"
#include "magnetic/detail/magnetostatic_steps.h"
#include "motion/detail/band_geometry.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace ms = planix::magnetic;

namespace {

constexpr const char* kEdgeElementVector =
    "Error: the vector potential solver with edge element is not implemented!";
constexpr const char* kEdgeElementH =
    "Error: the h formulation solver with edge element is not implemented!";
constexpr const char* kSetup = "Matrix equation setup ...";
constexpr const char* kPost = "Post processing and registering solution ...";
constexpr const char* kNoMotion = "Magnetostatic solver: the motion list holds no motion to step";

bool vector_road(int formulation)
{
    return formulation == 0 || formulation == 2;
}

bool h_road(int formulation)
{
    return formulation == 1 || formulation == 2;
}

} // namespace

int fem2d_MagnetoStatic::fem2d_magnetostatic(Fem2d_Sys* sys, Fem2d_Mesh* mesh)
{
    fem2d_sys = sys;
    fem2d_mesh = mesh;
    log_file = sys->log_file;
    time = sys->current_time;
    cancelled_ = false;
    release_numbering_ = false;
    // A reused object must not keep the flag of an earlier problem.
    nonlinear_flag = false;
    if (sys->problem_type != 2 && sys->problem_type != 9)
        std::printf("Magnetostatic solver: problem definition incompatible\n");
    if (sys->has_ports) {
        fem2d_CircuitExtraction extraction;
        extraction.fem2d_sys = sys;
        extraction.fem2d_mesh = mesh;
        extraction.inductance_extraction_with_external_port(nullptr, nullptr, -1);
        return 0;
    }
    if (!mesh->domains || !mesh->triangles)
        throw yException2D(ms::kEmptyMeshType, ms::kEmptyMeshCode, "%s", ms::kEmptyMesh);
    mesh->triangles->triangle_domain_identification(mesh->domains, sys->problem_type);
    std::printf("\n Inititation for magnetostatic, fem2d_sys->problem_type=%d\n",
                sys->problem_type);
    std::printf(" fem2d_sys->forumlation=%d\n", sys->formulation);
    for (const fem2d_Domain* d = mesh->domains->head; d; d = d->next)
        if (d->is_nonlinear()) {
            nonlinear_flag = true;
            break;
        }
    if (sys->circuit_list && sys->circuit_list->head) {
        fem2d_FieldCircuit coupled;
        return coupled.fem2d_fieldcircuit(sys, mesh);
    }
    if (sys->bndcd_list && sys->bndcd_list->num_mortar != 0) {
        if (vector_road(sys->formulation)) {
            if (ms::edge_element(sys)) {
                std::printf("%s\n", kEdgeElementVector);
                return 1;
            }
            fem2d_RotatingMachinary machine;
            machine.sys = sys;
            machine.mesh = mesh;
            machine.set_non_linear(nonlinear_flag);
            machine.e_oriented_solver_mortar_ms(0);
            return 0;
        }
        // Formulation 1: the machine has no h road, with in-plane E either:
        // nothing is solved, so the status is a failure's.
        if (ms::edge_element(sys)) {
            std::printf("Error: the h formulation solver need to be checked!\n");
            return 1;
        }
        std::printf("%s\n", kEdgeElementH);
        return 1;
    }

    const bool motion = sys->motion_list != nullptr;
    if (!sys->parameter_bound || (motion && !sys->is_motor)) {
        fem2d_SolutionList* list = sys->solution_list;
        if (!list || !list->first)
            throw yException2D(ms::kMissingInputType, ms::kMissingInputCode, "%s", ms::kNoRecord);
        list->allocate_labels(std::vector<fem_Param*>(sys->parameters));
        solution = list->first;
        solution->sample = 0;
    }
    if (vector_road(sys->formulation)) {
        if (ms::edge_element(sys)) {
            std::printf("%s\n", kEdgeElementVector);
            return 1;
        }
        // Once per run: the samples of a sweep share their sources.
        if (!solution || solution->sample <= 0)
            planix::formulations::warn_unused_domain_sources(*mesh, "magnetostatic");
        if ((sys->parameter_bound && !motion) || sys->is_motor)
            vector_potential_solver_parametric();
        else
            vector_potential_solver();
    }
    if (h_road(sys->formulation)) {
        if (cancelled_)
            return 0;
        if (ms::edge_element(sys)) {
            scalar_potential_solver();
            return 0;
        }
        std::printf("%s\n", kEdgeElementH);
        return 1;
    }
    return 0;
}

int fem2d_MagnetoStatic::parametric_analysis(Fem2d_Sys* sys, Fem2d_Mesh* mesh)
{
    fem2d_sys = sys;
    fem2d_mesh = mesh;
    // The entry solves each sample into the record prepared by the sweep
    // only while the sweep flag is set, whatever the caller left in it. A
    // sample whose formulation is not solved ends the sweep with its status.
    int status = 0;
    planix::formulations::run_bound_sweep(
        sys, mesh, "Magnetostatic solver", [this](fem2d_Solution* s) { solution = s; },
        [this, sys, mesh, &status] {
            status = fem2d_magnetostatic(sys, mesh);
            return cancelled_ || status != 0;
        });
    return status;
}

void fem2d_MagnetoStatic::set_solution()
{
    solution = fem2d_sys->solution_list ? fem2d_sys->solution_list->first : nullptr;
}

void fem2d_MagnetoStatic::vector_potential_solver()
{
    Fem2d_Sys* sys = fem2d_sys;
    Fem2d_Mesh* mesh = fem2d_mesh;
    std::printf("\n Edge Element Formulation\n");
    if (sys->motion_list && !sys->lorentz_motion && sys->motion_list->enabled)
        sys->moving_band = true;
    if (sys->moving_band) {
        if (!sys->motion_list->head)
            throw yException2D(planix_motion::kMotionErrorType, planix_motion::kMotionErrorCode,
                               "%s", kNoMotion);
        // The first motion of the list that decides: remeshed, deformed, else the band.
        for (const fem2d_Motion* m = sys->motion_list ? sys->motion_list->head : nullptr; m;
             m = m->next) {
            if (m->remesh()) {
                vector_potential_solver_motion_remesh();
                return;
            }
            if (m->mesh_deformation_on) {
                vector_potential_solver_motion_meshdeform();
                return;
            }
        }
        vector_potential_solver_motion();
        return;
    }

    fem2d_Force force(sys, mesh);
    force.solution = solution;
    double axis[2] = {0.0, 0.0};
    force.set_axis(axis);
    force.set_torque();
    struct ForceArrays {
        fem2d_Force& f;
        ~ForceArrays() { f.nodal_force_delete(); }
    } force_arrays{force};

    int n_force = 0;
    int* ids = nullptr;
    mesh->domains->force_domain_ids(n_force, ids);
    const std::unique_ptr<int[]> owned_ids(ids);
    if (sys->lorentz_motion)
        sys->sys_option = 0; // the velocity term is unsymmetric: coordinate storage

    fem2d_DofList list(sys, mesh);
    if (!solution)
        throw yException2D(ms::kMissingInputType, ms::kMissingInputCode, "%s",
                           ms::kNoRecordToSolveInto);
    solution->sample = 0;
    release_numbering_ = true;
    const bool solved = solve_and_integrate(list);
    release_numbering_ = false;
    if (!solved)
        return;
    // Without force domains there is no body to differentiate.
    if (n_force > 0) {
        mesh->require_edges();
        force.solution = solution;
        force.derivative_of_energy(n_force, owned_ids.get());
    }
    ms::write_result_vtk(sys, mesh);
}

void fem2d_MagnetoStatic::vector_potential_solver_parametric()
{
    fem2d_DofList list(fem2d_sys, fem2d_mesh);
    vector_potential_variable_management(list);
    if (ms::report(fem2d_sys, kSetup, 5)) {
        cancelled_ = true;
        return;
    }
    if (nonlinear_flag)
        vector_potential_solve_nl_equation(list);
    else
        vector_potential_solve_equation(list);
}

bool fem2d_MagnetoStatic::solve_and_integrate(fem2d_DofList& list)
{
    Fem2d_Sys* sys = fem2d_sys;
    solution->solution_vector_allocation(fem2d_mesh, sys->problem_type, nullptr);
    const bool sensitivity = sys->senstv_prmt_list && sys->senstv_prmt_list->count > 0;
    number_vector_potential(list);
    // The linear solve that the ranks assemble reads no pattern on rank 0.
    if (sensitivity || nonlinear_flag ||
        !ms::DistributedPasses::applies(*sys, *fem2d_mesh, list, false))
        list.vector_potential_non_zero_entries(nullptr);
    fem_phase_done("numbering");
    if (!sensitivity)
        return solve_numbered(list);
    // The sensitivity road writes its own derivative files: no energy,
    // force or result file follows it.
    if (ms::report(sys, kSetup, 5)) {
        cancelled_ = true;
        return false;
    }
    vector_potential_solve_sensitivity(list);
    return false;
}

bool fem2d_MagnetoStatic::solve_numbered(fem2d_DofList& list)
{
    Fem2d_Sys* sys = fem2d_sys;
    if (ms::report(sys, kSetup, 5)) {
        cancelled_ = true;
        fem2d_mesh->require_edges();
        return false;
    }
    // A mesh read with only its boundary, interface and referenced edges
    // gets the rest once its solve is done (a failed or cancelled solve
    // always): the wrapper's queries on the kept problem use them. The
    // energy, the result file and the records read none of them.
    try {
        if (nonlinear_flag)
            vector_potential_solve_nl_equation(list);
        else
            vector_potential_solve_equation(list);
    } catch (...) {
        fem2d_mesh->require_edges();
        throw;
    }
    if (sys->complete_edges_after_solve || cancelled_)
        fem2d_mesh->require_edges();
    if (cancelled_)
        return false;
    if (sys->context)
        ms::stage_message(sys, kPost);
    vector_potential_energy_integration();
    return true;
}
