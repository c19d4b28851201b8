// Inductance and resistance-inductance extraction: port i driven by a
// uniform current density 1/S_i in its conductors (one ampere), the flux
// linked with every port's conductors per ampere is row i. Ports name their
// conductor domains; a domain without a source gets a current-density
// source named after the port, which stays in the problem.
#include "fem2d_CircuitExtraction.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "fem2d_BndcdList.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_EddyCurrent.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Flux.h"
#include "fem2d_PointList.h"
#include "fem2d_PortList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_TriangleList.h"
#include "fem2d_matrix_equation.h"
#include "fem_Circuit_Param.h"
#include "fem_Circuit_Port.h"
#include "fem_Source.h"
#include "fem_SourceList.h"
#include "yException2D.h"

#include "circuits/detail/motor_coils.h"
#include "circuits/detail/port_solve.h"
#include "detail/error_codes.h"
#include "detail/owned_matrix.h"
#include "formulations/detail/formulation_steps.h"
#include "magnetic/detail/distributed_harmonic.h"

#include <algorithm>
#include <array>
#include <complex>
#include <cstring>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

namespace {

constexpr int kPortConductorType = 11;
constexpr int kPortConductorCode = 33;

using planix_circuits::domain_by_id;
using planix_circuits::driving_name;
using planix_circuits::has_source_for;
using planix_circuits::same_name;

const fem_Source* first_source(const fem2d_Domain* d)
{
    return d->sources.empty() ? nullptr : d->sources.front();
}

double area_of(fem2d_Domain* d, Fem2d_Mesh* mesh)
{
    d->compute_area(mesh->triangles);
    return d->area;
}

// Area of every domain whose first source is named name.
double area_driven_by(Fem2d_Mesh* mesh, const char* name)
{
    double s = 0.0;
    for (fem2d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next)
        if (first_source(d) && same_name(first_source(d)->get_name(), name))
            s += area_of(d, mesh);
    return s;
}

// First sources of every domain: 1/S on those named like the port's, 0 on
// the others. A port without a driven domain leaves the values as they are.
void excite_port(Fem2d_Mesh* mesh, const fem_Circuit_Port* port, double area, bool print)
{
    const char* name =
        port->count_0 > 0 && port->pid_0 ? driving_name(mesh, port->pid_0[0]) : nullptr;
    if (name == nullptr)
        return;
    for (fem2d_Domain* d = mesh->domains->head; d; d = d->next) {
        fem_Source* s = d->sources.empty() ? nullptr : d->sources.front();
        if (s == nullptr)
            continue;
        const bool driven = same_name(s->get_name(), name);
        s->set_value(driven ? 1.0 / area : 0.0);
        if (driven && print)
            std::printf("currentdensity=%e\n", 1.0 / area);
    }
}

// The scalar values of the problem's sources, put back on destruction.
class SourceValues {
public:
    explicit SourceValues(Fem2d_Sys* sys)
    {
        if (sys->source_list)
            for (fem_Source* s : sys->source_list->sources)
                if (s)
                    saved_.emplace_back(s, s->s_value());
    }
    ~SourceValues()
    {
        for (auto& [source, value] : saved_)
            source->set_value(value);
    }
    SourceValues(const SourceValues&) = delete;
    SourceValues& operator=(const SourceValues&) = delete;

private:
    std::vector<std::pair<fem_Source*, double>> saved_;
};

// The value arrays the mesh lists point at, re-attached on destruction
// when asked to (the record that replaced them is freed by then).
class MeshArrays {
public:
    MeshArrays(Fem2d_Mesh* mesh, bool active) : mesh_(mesh), active_(active)
    {
        const fem2d_PointList& p = *mesh->points;
        const fem2d_EdgeList& e = *mesh->edges;
        points_ = {p.solution, p.solution_imag, p.source, p.source_imag};
        edges_ = {e.solution, e.solution_imag, e.source, e.source_imag, e.link_values};
    }
    ~MeshArrays()
    {
        if (!active_)
            return;
        fem2d_PointList& p = *mesh_->points;
        fem2d_EdgeList& e = *mesh_->edges;
        p.solution = points_[0];
        p.solution_imag = points_[1];
        p.source = points_[2];
        p.source_imag = points_[3];
        e.solution = edges_[0];
        e.solution_imag = edges_[1];
        e.source = edges_[2];
        e.source_imag = edges_[3];
        e.link_values = edges_[4];
    }
    MeshArrays(const MeshArrays&) = delete;
    MeshArrays& operator=(const MeshArrays&) = delete;

private:
    Fem2d_Mesh* mesh_;
    bool active_;
    std::array<double*, 4> points_{};
    std::array<double*, 5> edges_{};
};

// Complex potential integrated over every domain driven like the entry's
// first conductor (no direction sign, no axial length).
std::complex<double> complex_linkage(fem2d_Flux& flux, const Fem2d_Mesh* mesh,
                                     const fem_PortParam& e)
{
    const char* name = e.count_0 > 0 && e.pid_0 ? driving_name(mesh, e.pid_0[0]) : nullptr;
    std::complex<double> psi;
    for (fem2d_Domain* d = mesh->domains->head; name && d; d = d->next)
        if (first_source(d) && same_name(first_source(d)->get_name(), name))
            psi += std::complex<double>(flux.flux_linked_to_conductor_complex(d->id, 0.0),
                                        flux.flux_linked_to_conductor_complex(d->id, 1.0));
    return psi;
}

} // namespace

std::vector<double> fem2d_CircuitExtraction::port_sources_and_areas(bool inductance)
{
    fem2d_PortList* list = ports();
    std::vector<double> areas;
    if (list == nullptr)
        return areas;
    for (fem_Circuit_Port* port = list->head; port; port = port->next)
        for (int k = 0; k < port->count_0; ++k) {
            const int id = port->pid_0[k];
            if (has_source_for(fem2d_sys, id))
                continue;
            fem2d_Domain* d =
                planix_circuits::add_port_source(fem2d_sys, fem2d_mesh, port->name, id);
            // A return conductor carries the port current back.
            if (d && k < port->count_1 && port->pid_1[k] < 0)
                d->set_source_dir(-1);
        }
    for (fem_Circuit_Port* port = list->head; port; port = port->next) {
        double s = 0.0;
        if (inductance) {
            for (int k = 0; k < port->count_0; ++k) {
                if (k >= port->count_1)
                    throw yException2D(
                        kPortConductorType, kPortConductorCode,
                        "Circuit extraction: port %s has %d directions for %d conductors",
                        port->name ? port->name : "", port->count_1, port->count_0);
                fem2d_Domain* d = domain_by_id(fem2d_mesh, port->pid_0[k]);
                if (d && port->pid_1[k] > 0)
                    s += area_of(d, fem2d_mesh);
            }
        } else if (port->count_0 > 0) {
            s = area_driven_by(fem2d_mesh, driving_name(fem2d_mesh, port->pid_0[0]));
        }
        // 1/S is the driving current density: a port without conductor
        // area has no defined row.
        if (!(s > 0.0))
            throw yException2D(kPortConductorType, kPortConductorCode,
                               "Circuit extraction: port %s has no conductor area",
                               port->name ? port->name : "");
        areas.push_back(s);
    }
    return areas;
}

void fem2d_CircuitExtraction::resistance_inductance_extraction_with_external_port()
{
    log_file = fem2d_sys->log_file;
    circuit_param_initiation_with_external_port();
    const std::vector<double> areas = port_sources_and_areas(false);
    const int formulation = fem2d_sys->formulation;
    // The potential is solved in the pass that solves (the only one, or the
    // second of formulation 2); the other pass leaves the rows at zero.
    if (formulation == 0 || formulation == 2)
        resistance_inductance_pass(areas);
    if (formulation == 0 || formulation == 2)
        lumped_solution_map(formulation, 0, -2, -2);
}

void fem2d_CircuitExtraction::resistance_inductance_pass(const std::vector<double>& areas)
{
    fem2d_EddyCurrent eddy;
    eddy.sys = fem2d_sys;
    eddy.mesh = fem2d_mesh;
    eddy.frequency = fem2d_sys->frequency;
    eddy.set_solution();
    eddy.solution->solution_vector_allocation(fem2d_mesh, fem2d_sys->problem_type, nullptr);
    fem2d_sys->sys_option = 0; // coordinate storage with the full pattern, as the eddy solve
    fem2d_DofList dofs(fem2d_sys, fem2d_mesh);
    eddy.e_oriented_variable_management(dofs);
    fem2d_mesh->edges->reset_solution();
    fem2d_mesh->points->reset_solution();
    fem2d_mesh->points->reset_source();
    fem2d_sys->bndcd_list->assign_dirichlet_values(*fem2d_mesh->points, *fem2d_mesh->edges);
    const int n = dofs.num_dofs();
    const double omega = 2.0 * std::numbers::pi * fem2d_sys->frequency;
    // Under mpirun every rank may assemble K + j omega M of its own
    // triangles, factorised at the first port and substituted for the
    // others. The ports' right-hand sides lift no fixed value, nor do the
    // ranks' blocks then.
    using planix::magnetic::DistributedHarmonic;
    std::unique_ptr<DistributedHarmonic> spread;
    if (!fem2d_sys->lorentz_motion && DistributedHarmonic::applies(*fem2d_sys, *fem2d_mesh, dofs))
        spread = std::make_unique<DistributedHarmonic>(
            fem2d_sys, fem2d_mesh, dofs, fem2d_sys->verbose,
            planix::magnetic::StepForm::vector_potential, false, false);
    planix_detail::OwnedMatrix matrix;
    const int entries =
        spread ? 0 : dofs.non_zero_entries(); // the ranks hold a spread system's entries
    matrix->initiation_COO(n, entries);
    matrix->initiation2_COO(n, entries);
    matrix->symmetric = false;
    fem2d_matrix_equation equation(fem2d_sys, fem2d_mesh, matrix.get(), &dofs, 3, true);
    std::unique_ptr<planix_circuits::PortSolve> solve;
    if (!spread) {
        equation.vector_potential_matrix_assembly(-1.0, true, nullptr);
        equation.eddy_current_time_term_matrix_assembly();
        for (int k = 0; k < matrix->size; ++k)
            matrix->terms2[k] *= omega;
        solve = std::make_unique<planix_circuits::PortSolve>(fem2d_sys, matrix.get(), true);
    }
    std::vector<std::complex<double>> z(static_cast<std::size_t>(n > 0 ? n : 1)), b(z.size());
    eddy.num_dofs = n;
    int i = 0;
    for (fem_Circuit_Port* port = ports() ? ports()->head : nullptr; port; port = port->next, ++i) {
        if (solve)
            solve->restore();
        matrix->set_rhs_zero();
        std::fill_n(matrix->rhs2, n, 0.0);
        excite_port(fem2d_mesh, port, areas[i], false);
        equation.rhs_assembly();
        std::fill(z.begin(), z.end(), std::complex<double>{});
        for (int k = 0; k < n; ++k)
            b[static_cast<std::size_t>(k)] = {matrix->rhs[k], matrix->rhs2[k]};
        if (solve)
            solve->solve(z.data());
        else if (i == 0)
            spread->solve(omega, b.data(), z.data());
        else
            spread->substitute(b.data(), z.data());
        eddy.x = z.data();
        eddy.e_oriented_solution_map(0.0);
        eddy.x = nullptr;
        fem2d_Flux flux(fem2d_sys, fem2d_mesh);
        int j = 0;
        for (fem_PortParam* e = port->param_list; e; e = e->next, ++j)
            static_cast<fem_Circuit_Param*>(e)->set_complex_port_value(
                0, complex_linkage(flux, fem2d_mesh, *e) / areas[j]);
    }
}

void fem2d_CircuitExtraction::inductance_extraction_with_external_port(fem2d_Solution* solution,
                                                                       fem2d_DofList* dofs,
                                                                       int step)
{
    log_file = fem2d_sys->log_file;
    // The magnetostatic entry hands its ports on before it binds the
    // triangles to their domains: the assembly and the areas need them.
    if (fem2d_mesh->domains && fem2d_mesh->triangles)
        fem2d_mesh->triangles->triangle_domain_identification(fem2d_mesh->domains,
                                                              fem2d_sys->problem_type);
    // The extraction drives the problem's sources and, with a record of the
    // caller's, hangs that record's arrays into the mesh: both are put back
    // when it ends, so that the caller's next solve (a motion step) sees its
    // own sources and field.
    const SourceValues sources(fem2d_sys);
    const MeshArrays arrays(fem2d_mesh, solution != nullptr);
    fem2d_MagnetoStatic ms;
    ms.fem2d_sys = fem2d_sys;
    ms.fem2d_mesh = fem2d_mesh;
    ms.log_file = log_file;
    ms.solution = solution ? solution
                           : (fem2d_sys->solution_list ? fem2d_sys->solution_list->first : nullptr);
    if (ms.solution == nullptr)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                           "Circuit extraction: the system has no solution record");
    ms.solution->solution_vector_allocation(fem2d_mesh, fem2d_sys->problem_type, nullptr);
    circuit_param_initiation_with_external_port();
    const std::vector<double> areas = port_sources_and_areas(true);
    const int formulation = fem2d_sys->formulation;
    // The potential is solved in the pass that solves (the only one, or the
    // second of formulation 2); the other pass leaves the rows at zero.
    if (formulation == 0 || formulation == 2) {
        if (dofs != nullptr) {
            inductance_pass(ms, *dofs, areas);
        } else {
            fem2d_DofList own(fem2d_sys, fem2d_mesh);
            ms.vector_potential_variable_management(own);
            inductance_pass(ms, own, areas);
        }
        lumped_solution_map(formulation, 0, -2, step);
    }
    if (solution != nullptr)
        solution->solution_vector_delete();
}

void fem2d_CircuitExtraction::inductance_pass(fem2d_MagnetoStatic& ms, fem2d_DofList& dofs,
                                              const std::vector<double>& areas)
{
    planix_detail::OwnedMatrix matrix;
    planix::formulations::UnknownsOwner unknowns(ms.x);
    ms.num_dofs = dofs.num_dofs();
    unknowns.allocate(static_cast<std::size_t>(ms.num_dofs));
    planix_circuits::StiffnessPortSolve solve(fem2d_sys, fem2d_mesh, dofs, matrix.get(), false);
    int i = 0;
    for (fem_Circuit_Port* port = ports() ? ports()->head : nullptr; port; port = port->next, ++i) {
        solve.start_port();
        excite_port(fem2d_mesh, port, areas[i], true);
        solve.equation().rhs_assembly();
        solve.solve(ms.x);
        ms.vector_potential_solution_map();
        fem2d_Flux flux(fem2d_sys, fem2d_mesh);
        flux.solution = ms.solution;
        int j = 0;
        for (fem_PortParam* e = port->param_list; e; e = e->next, ++j) {
            double psi = 0.0;
            for (int k = 0; k < e->count_0 && k < e->count_1; ++k) {
                fem2d_Domain* d = domain_by_id(fem2d_mesh, e->pid_0[k]);
                if (d == nullptr)
                    continue;
                d->set_flux_direction(e->pid_1[k]);
                psi += flux.flux_linked_to_conductor_1(d->id) * d->flux_direction() *
                       fem2d_sys->thickness;
            }
            static_cast<fem_Circuit_Param*>(e)->set_port_value(0, psi / areas[j]);
        }
    }
}
