// The magnetostatic run entry, its parameter sweep and the object's
// lifecycle: refusal of other problem types and of the roads this build
// does not solve, the one-time exchange of the formulation numbers (after
// it 1 is the vector potential), the choice of the solution record, and
// the ownership of the constraint equations (one owner: copies copy them).
#include "fem3d_MagnetoStatic.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_LinEqn.h"
#include "ILogger.h"
#include "ISolverProgress.h"
#include "fem3d_Bndcd.h"
#include "fem3d_BndcdList.h"
#include "fem3d_CircuitExtraction.h"
#include "fem3d_Da_Dt.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Motion.h"
#include "fem3d_Point.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem3d_SourceList.h"
#include "fem3d_matrix_equation.h"
#include "fem_Material.h"
#include "fem_Source.h"
#include "yException3D.h"

#include "assembly/detail/unavailable.h"
#include "detail/error_codes.h"
#include "detail/solution_file.h"
#include "formulations/solve/linear_solve.h"
#include "formulations/solve/parametric_sweep.h"
#include "formulations/solve/stage.h"
#include "formulations/sources/source_field.h"
#include "formulations/steps/turned_part.h"
#include "motion/detail/moving_mesh.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <vector>

namespace {

namespace vd = voluna::detail;

constexpr const char* kIncompatible = "Magnetostatic solver: problem definition incompatible";
constexpr const char* kBemMessage = "The bem method to be added...";
constexpr const char* kBemRefusal = "BEM is not supported!\n";
constexpr const char* kNonlinearLine = "Non linear problem will be solved.\n";
constexpr int kMagnetostatic = 2;
constexpr int kBem = 1;
constexpr int kFemBem = 2;
constexpr int kFemBemFmm = 4;
constexpr int kBemType = 2;
constexpr int kBemCode = 1050001;

// Whether an element of a force domain has a vertex on the sliding
// boundary: its virtual-work layer would cross the split interface, where
// the two sides share no element, and its force would read 0.
bool force_domain_on_slip(const Fem3d_Mesh* mesh, const fem3d_SlipBndr* slip)
{
    if (!mesh || !mesh->domains || !slip)
        return false;
    std::set<const fem3d_Point*> interface(slip->master_points.begin(), slip->master_points.end());
    interface.insert(slip->slave_points.begin(), slip->slave_points.end());
    for (const fem3d_Element* el = mesh->elements ? mesh->elements->head : nullptr; el;
         el = el->next) {
        const fem3d_Domain* d = mesh->domains->get_domain_by_id(el->domain_id);
        if (!d || !d->force_computation())
            continue;
        for (int k = 0; k < el->n_vertices; ++k)
            if (interface.count(el->vertices[k]))
                return true;
    }
    return false;
}

} // namespace

fem3d_MagnetoStatic::fem3d_MagnetoStatic(const fem3d_MagnetoStatic& other)
{
    *this = other;
}

fem3d_MagnetoStatic& fem3d_MagnetoStatic::operator=(const fem3d_MagnetoStatic& other)
{
    if (this == &other)
        return *this;
    fem3d_sys = other.fem3d_sys;
    bem_mesh = nullptr; // owned by the object that made it
    fem3d_mesh = other.fem3d_mesh;
    log_file = other.log_file;
    file = nullptr;
    dof_list = other.dof_list;
    local_bndcd_list = nullptr;
    motion_step = other.motion_step;
    num_dofs = other.num_dofs;
    solution = nullptr;
    sol = other.sol;
    nonlinear = other.nonlinear;
    nl_type = other.nl_type;
    rebuild_matrix = other.rebuild_matrix;
    eta = other.eta;
    // The link tables and the backup are per-object working arrays: a copy
    // gathers its own.
    free_link_tables();
    copy_equations(other.constraint_equations);
    status_ = other.status_;
    cancelled_ = other.cancelled_;
    in_sweep_ = other.in_sweep_;
    return *this;
}

fem3d_MagnetoStatic::~fem3d_MagnetoStatic()
{
    free_remesh_lists();
    free_link_tables();
    free_equations();
    delete[] solution;
}

void fem3d_MagnetoStatic::copy_equations(const std::vector<Fem_LinEqn*>& from)
{
    // Owned until every copy exists, then handed to the member.
    std::vector<std::unique_ptr<Fem_LinEqn>> copies;
    copies.reserve(from.size());
    for (const Fem_LinEqn* e : from)
        copies.push_back(std::make_unique<Fem_LinEqn>(*e));
    free_equations();
    constraint_equations.reserve(copies.size());
    for (std::unique_ptr<Fem_LinEqn>& e : copies)
        constraint_equations.push_back(e.release());
}

void fem3d_MagnetoStatic::free_equations()
{
    for (Fem_LinEqn* e : constraint_equations)
        delete e;
    constraint_equations.clear();
}

void fem3d_MagnetoStatic::free_link_tables()
{
    const int rows = fem3d_mesh && fem3d_mesh->edges ? fem3d_mesh->edges->count : 0;
    for (int i = 0; link_dof_ids && i < rows; ++i)
        delete[] link_dof_ids[i];
    for (int i = 0; link_coefficients && i < rows; ++i)
        delete[] link_coefficients[i];
    delete[] link_dof_ids;
    delete[] link_coefficients;
    delete[] edge_source_backup;
    link_dof_ids = nullptr;
    link_coefficients = nullptr;
    edge_source_backup = nullptr;
    max_link_count = 0;
}

bool fem3d_MagnetoStatic::stage(const char* text) const
{
    return voluna::detail::report_stage(fem3d_sys, text);
}

void fem3d_MagnetoStatic::check_problem(const Fem3d_Sys* sys) const
{
    if (sys->problem_type == kMagnetostatic)
        return;
    std::printf("%s\n", kIncompatible);
    if (sys->logger)
        sys->logger->log(kIncompatible);
    throw yException3D(voluna::detail::kProblemType, voluna::detail::kIncompatibleCode, "%s",
                       kIncompatible);
}

// Roads of later builds, refused before anything is solved.
void fem3d_MagnetoStatic::refuse_later_roads() const
{
    const Fem3d_Sys* sys = fem3d_sys;
    if (sys->bem_method != 0 && sys->bem_method != kBem) {
        // "fem_bem" and "fem_bem_fmm" solve the scalar potential alone.
        if ((sys->bem_method != kFemBem && sys->bem_method != kFemBemFmm) || sys->formulation != 0)
            vd::not_available("the boundary-element and hybrid magnetostatic methods");
    }
    if (remesh_run()) {
        if (in_sweep_)
            vd::not_available("the remeshed steps inside a parameter sweep");
    } else if (slip_boundary_run()) {
        if (in_sweep_)
            vd::not_available("the slip-boundary steps inside a parameter sweep");
        if (force_domain_on_slip(fem3d_mesh, sys->bndcd_list->slip.head))
            vd::not_available("the forces of a domain on a sliding boundary");
    } else if (fembem_motion_run() && sys->formulation == 0 &&
               (sys->bem_method == kFemBem || sys->bem_method == kFemBemFmm)) {
        // The dense road steps every position in one call; a later step
        // of a sweep or a chain would go to the multipole road.
        if (sys->bem_method == kFemBem && (in_sweep_ || sys->is_coupled || motion_step > 0))
            vd::not_available("the dense FEM-BEM motion steps inside a parameter sweep or a chain");
    } else if (vd::moves_mesh(sys->motions) || motion_step > 0) {
        vd::not_available("magnetostatic motion");
    }
    if ((sys->formulation == 0 || sys->formulation == 2) && (slip_boundary_run() || remesh_run()))
        vd::not_available("the motion steps of the magnetostatic scalar potential");
    // The chains read their losses and forces from the vector potential;
    // of the scalar roads the multipole FEM-BEM one leaves its forces on
    // the points for the magneto-mechanical chain (the magneto-thermal one
    // refuses it).
    if (sys->formulation == 0 && sys->is_coupled && sys->bem_method != kFemBemFmm)
        vd::not_available("the coupled chains of the magnetostatic scalar potential alone");
}

int fem3d_MagnetoStatic::fem3d_magnetostatic(Fem3d_Sys* sys, Fem3d_Mesh* mesh)
{
    if (sys->port_extraction == 1) {
        vd::refuse_tensor_expressions(*mesh, "the inductance extraction", true,
                                      vd::ConductivityRead::none);
        // "primal" as read (before the exchange) drives the ports by voltage.
        const bool primal =
            sys->formulation_switched ? sys->formulation == 1 : sys->formulation == 0;
        fem3d_CircuitExtraction extraction;
        extraction.fem3d_sys = sys;
        extraction.fem3d_mesh = mesh;
        extraction.log_file = sys->log_file;
        return primal ? extraction.inductance_extraction_with_external_port_by_voltage_bcd(0)
                      : extraction.inductance_extraction_with_external_port();
    }
    if (sys->cln_mode) {
        // The ladder flag: the run is the dA/dt ladder network's.
        fem3d_Da_Dt ladder;
        return ladder.fem3d_CLN(sys, mesh);
    }
    fem3d_sys = sys;
    fem3d_mesh = mesh;
    log_file = sys->log_file;
    status_ = 0;
    cancelled_ = false;
    check_problem(sys);
    vd::refuse_tensor_expressions(*mesh, "the magnetostatic formulation", true,
                                  vd::ConductivityRead::none);
    if (!sys->formulation_switched) {
        sys->switched_formu();
        sys->formulation_switched = true;
    }
    if (sys->bem_method == kBem) {
        std::printf("%s", kBemMessage);
        throw yException3D(kBemType, kBemCode, "%s", kBemRefusal);
    }
    nonlinear_test();
    nonlinear = false;
    for (fem3d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next)
        if (d->is_nonlinear()) {
            nonlinear = true;
            std::printf("%s", kNonlinearLine);
        }
    refuse_later_roads();
    if (nonlinear)
        fem3d_matrix_equation::check_nonlinear_curves(sys, mesh);
    if (sys->solution_list == nullptr || sys->solution_list->head == nullptr)
        throw yException3D(voluna::detail::kInputErrorType, voluna::detail::kMissingInputCode,
                           "Magnetostatic solver: the system has no solution record");
    if (motion_step > 0) {
        // A later step of a sweep or a chain over the moving part.
        mesh->elements->element_domain_identification(sys, mesh);
        scalar_potential_solver_fembem_fmm_motion();
        if (motion_step >= sys->motions->head->steps || status_ != 0 || cancelled_)
            free_link_tables();
        return status_;
    }
    if (remesh_run())
        prepare_remesh();
    if (!in_sweep_) {
        sol = sys->solution_list->head;
        sol->solution_vector_allocation(mesh, sys->problem_type);
    }
    if (vd::has_coil_sources(sys) && !dc_source_solve(true))
        return status_;
    std::printf(" fem3d_mesh->scaling_factor=%e\n", mesh->scaling_factor);
    mesh->elements->element_domain_identification(sys, mesh);
    std::printf("\n Reinititation for magnetostatic, fem3d_sys->problem_type=%d\n",
                sys->problem_type);
    std::printf(" fem3d_sys->forumlation=%d\n", sys->formulation);
    const bool scalar = sys->formulation == 0 || sys->formulation == 2;
    // "both": the scalar road adds the impressed fields to the edges'
    // source values, which the vector road reads as its own loads: it
    // takes them as they were.
    fem3d_EdgeList* edges = mesh->edges;
    std::vector<double> sources;
    if (sys->formulation == 2 && edges->source)
        sources.assign(edges->source, edges->source + edges->count);
    if (scalar) {
        if (sys->bem_method == kFemBem && fembem_motion_run())
            scalar_potential_solver_fembem_motion();
        else if (sys->bem_method == kFemBem)
            scalar_potential_solver_fembem();
        else if (sys->bem_method == kFemBemFmm)
            scalar_potential_solver_fembem_fmm_motion();
        else
            scalar_potential_solver();
        if (status_ != 0 || cancelled_) {
            free_link_tables();
            return status_;
        }
    }
    std::vector<double> impressed;
    if (!sources.empty()) {
        impressed.assign(edges->source, edges->source + edges->count);
        std::copy(sources.begin(), sources.end(), edges->source);
    }
    if (sys->formulation != 0)
        vector_potential_solver(remesh_run(), slip_boundary_run());
    // The record keeps the scalar potential's impressed field for its H.
    if (!impressed.empty())
        std::copy(impressed.begin(), impressed.end(), edges->source);
    // The multipole road's later steps start from the first one's sources.
    if (sys->bem_method != kFemBemFmm || !fembem_motion_run())
        free_link_tables();
    return status_;
}

bool fem3d_MagnetoStatic::remesh_run() const
{
    const fem3d_Motion* m = fem3d_sys && fem3d_sys->motions ? fem3d_sys->motions->head : nullptr;
    return m && m->remesh();
}

bool fem3d_MagnetoStatic::slip_boundary_run() const
{
    const fem3d_Motion* m = fem3d_sys && fem3d_sys->motions ? fem3d_sys->motions->head : nullptr;
    return m && m->slip_boundary() && !m->remesh() && fem3d_sys->bndcd_list &&
           fem3d_sys->bndcd_list->slip.head;
}

int fem3d_MagnetoStatic::parametric_analysis(Fem3d_Sys* sys, Fem3d_Mesh* mesh)
{
    fem3d_sys = sys;
    fem3d_mesh = mesh;
    in_sweep_ = true;
    // A motion that moves the mesh steps with the samples (an unstepped one,
    // a Lorentz conductor's, does not).
    const bool motion = vd::moves_mesh(sys->motions);
    int status = 0;
    {
        // Back at rest after the sweep, also when a sample throws.
        vd::TurnedPart rest(sys, mesh);
        if (motion)
            rest.turned();
        status = vd::run_parametric_sweep(sys, mesh, vd::kMagnetostaticSweep,
                                          [&](fem3d_Solution* record) {
                                              sol = record;
                                              if (motion)
                                                  motion_step = record->id;
                                              const int s = fem3d_magnetostatic(sys, mesh);
                                              return vd::SampleOutcome{s, cancelled_};
                                          });
    }
    in_sweep_ = false;
    return status;
}

void fem3d_MagnetoStatic::nonlinear_test()
{
    for (fem3d_Domain* d = fem3d_mesh->domains ? fem3d_mesh->domains->head : nullptr; d;
         d = d->next)
        if (d->material && d->material->bh_count > 0)
            d->set_nonlinear();
}

void fem3d_MagnetoStatic::set_solution()
{
    sol = fem3d_sys->solution_list->head;
}

void fem3d_MagnetoStatic::set_sample_record(fem3d_Solution* record)
{
    sol = record;
    in_sweep_ = true;
}

void fem3d_MagnetoStatic::load_primal_solution()
{
    const vd::OwnedFile f = vd::open_solution_file(fem3d_sys->primal_solution_name);
    file = f.get();
    sol->read_edge_solution(file, fem3d_mesh);
    file = nullptr;
}

void fem3d_MagnetoStatic::load_dual_solution()
{
    const vd::OwnedFile f = vd::open_solution_file(fem3d_sys->dual_solution_name);
    file = f.get();
    sol->read_nodal_solution(file, fem3d_mesh);
    std::rewind(file);
    sol->read_edge_solution(file, fem3d_mesh);
    file = nullptr;
}
