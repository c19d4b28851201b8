// The steady-current formulation: run entry, parametric loop, the nodal
// potential solve, the conductor current density with its result file,
// and the h-oriented solve it drives.
#include "fem2d_DirectCurrent.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_LinEqn.h"
#include "Fem_Matrix.h"
#include "detail/error_codes.h"
#include "detail/local_bndcd_list.h"
#include "detail/owned_matrix.h"
#include "detail/record_chain.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Energy.h"
#include "fem2d_Flux.h"
#include "fem2d_MapSolution.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_RgstSolution.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_SolutionSources.h"
#include "fem2d_matrix_equation.h"
#include "fem_Material.h"
#include "fem_Source.h"
#include "fem_SourceList.h"
#include "formulations/detail/field_reference.h"
#include "formulations/detail/formulation_steps.h"
#include "formulations/detail/spread_nodal.h"
#include "magnetic/detail/conductor_blocks.h"
#include "magnetic/detail/distributed_steps.h"
#include "yException2D.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <numbers>
#include <vector>

namespace steps = planix::formulations;

namespace {

constexpr int kCurrentSource = 1;
constexpr short kConductivity = 1;
constexpr double kOpenConductance = 1e-12;
constexpr const char* kOpenCurrentTerminal =
    "Direct Current solver: the Current terminal %s (%g A) takes no current from its "
    "potential: no fixed potential or other terminal closes its circuit";

// Removes the source-terminal entries however the step it guards ends.
struct TerminalCleanup {
    Fem2d_Sys* sys;
    ~TerminalCleanup()
    {
        if (sys->bndcd_list)
            sys->bndcd_list->remove_source_terminals(sys->source_list);
    }
};

// The Current source whose terminal add_source_terminals held at 1 V (the
// first Current on a panel whose terminal entry it made), with that entry;
// null without one.
const fem_Source* unit_current_terminal(const Fem2d_Sys& sys, fem2d_Dirichlet*& entry)
{
    if (!sys.source_list || !sys.bndcd_list)
        return nullptr;
    for (const fem_Source* s : sys.source_list->sources) {
        if (!s || s->type() != kCurrentSource || s->panel_id() < 0)
            continue;
        for (fem2d_Dirichlet* d = sys.bndcd_list->dirichlet_head; d; d = d->next)
            if (d->is_source_terminal && d->id == s->panel_id() && d->value() == 1.0) {
                entry = d;
                return s;
            }
    }
    return nullptr;
}

// A solved potential: the nodal values, the floating conductors' potentials
// and the current into the model through one terminal (amperes through its
// depth: fem2d_Flux gives it per model unit of depth, so times the
// "thickness" in that unit; about an axis the flux takes the whole ring).
struct SolvedPotential {
    std::vector<double> nodal, floating;
    double current = 0.0;

    SolvedPotential(Fem2d_Sys& sys, Fem2d_Mesh& mesh, int panel)
        : nodal(mesh.points->solution, mesh.points->solution + mesh.points->count)
    {
        for (const fem2d_Floating* f = sys.bndcd_list->floating_head; f; f = f->next)
            floating.push_back(f->potential);
        fem2d_Flux flux(&sys, &mesh);
        current = flux.flux_linked_to_terminal(panel) * (sys.axisymmetric ? 1.0 : sys.thickness);
    }
};

// The conductance (A/V through the model's depth) of a square of the best
// conductor: a terminal that takes less than kOpenConductance of it from
// its potential has no circuit (rounding leaves 1e-15 of it there; a real
// path's is its width over its length, far above).
double square_conductance(const Fem2d_Sys& sys, const Fem2d_Mesh& mesh)
{
    double sigma = 0.0, radius = 0.0;
    for (const fem2d_Domain* d = mesh.domains ? mesh.domains->head : nullptr; d; d = d->next)
        if (d->material)
            sigma = std::max(sigma, d->material->get_material(kConductivity));
    for (const fem2d_Point* p = mesh.points->head; p; p = p->next)
        radius = std::max(radius, p->x);
    const double depth = sys.axisymmetric ? 2.0 * std::numbers::pi * radius : sys.thickness;
    return sigma * depth * mesh.unit;
}

// Drives the Current terminal's current I through the model. The field is
// affine in the terminal's potential V: u = u0 + V (u1 - u0), u1 the field
// solved with the terminal at 1 V, u0 with it at 0 V (the other terminals,
// fixed values and loads as they are), and so is the terminal's current, so
// V = (I - I0) / (I1 - I0). The terminal then stands at V (I R alone in a
// resistor) and the conductors lose what I drives (I^2 R). solve solves
// and maps the potential with the entries' values as they stand.
void drive_current_terminal(Fem2d_Sys& sys, Fem2d_Mesh& mesh, const std::function<void()>& solve)
{
    fem2d_Dirichlet* entry = nullptr;
    const fem_Source* terminal = unit_current_terminal(sys, entry);
    if (!terminal)
        return;
    const SolvedPotential unit(sys, mesh, terminal->panel_id());
    entry->set_value(0.0);
    solve();
    entry->set_value(1.0);
    const SolvedPotential rest(sys, mesh, terminal->panel_id());
    const double current = terminal->value();
    const double conductance = unit.current - rest.current;
    if (!(std::fabs(conductance) > kOpenConductance * square_conductance(sys, mesh)))
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kBadInputCode,
                           kOpenCurrentTerminal, terminal->get_name() ? terminal->get_name() : "",
                           current);
    const double v = (current - rest.current) / conductance;
    for (std::size_t i = 0; i < unit.nodal.size(); ++i)
        mesh.points->solution[i] = rest.nodal[i] + v * (unit.nodal[i] - rest.nodal[i]);
    std::size_t k = 0;
    for (fem2d_Floating* f = sys.bndcd_list->floating_head; f; f = f->next, ++k)
        f->potential = rest.floating[k] + v * (unit.floating[k] - rest.floating[k]);
}

void copy_equations(const std::vector<Fem_LinEqn*>& from, std::vector<Fem_LinEqn*>& to)
{
    to.reserve(from.size());
    for (const Fem_LinEqn* e : from)
        to.push_back(e ? new Fem_LinEqn(*e) : nullptr);
}

} // namespace

fem2d_DirectCurrent::fem2d_DirectCurrent(const fem2d_DirectCurrent& other)
    : sys(other.sys), mesh(other.mesh), output_file(other.output_file),
      result_file(other.result_file), num_dofs(other.num_dofs), x(other.x), solution(other.solution)
{
    copy_equations(other.constraint_equations, constraint_equations);
}

fem2d_DirectCurrent& fem2d_DirectCurrent::operator=(const fem2d_DirectCurrent& other)
{
    if (this == &other)
        return *this;
    std::vector<Fem_LinEqn*> copies;
    copy_equations(other.constraint_equations, copies);
    free_equations();
    constraint_equations = std::move(copies);
    sys = other.sys;
    mesh = other.mesh;
    output_file = other.output_file;
    result_file = other.result_file;
    num_dofs = other.num_dofs;
    x = other.x;
    solution = other.solution;
    return *this;
}

fem2d_DirectCurrent::~fem2d_DirectCurrent()
{
    free_equations();
}

void fem2d_DirectCurrent::free_equations()
{
    for (Fem_LinEqn* e : constraint_equations)
        delete e;
    constraint_equations.clear();
}

// --- run entry and parametric loop --------------------------------------------

int fem2d_DirectCurrent::fem2d_direct_current(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_)
{
    sys = sys_;
    mesh = mesh_;
    output_file = sys->result_stream;
    if (sys->problem_type != 1) {
        std::printf("Direct Current solver: problem definition incompatible\n");
        return 1;
    }
    if (!solution) {
        set_solution();
        if (!solution)
            throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                               "Direct Current solver: the system has no solution record");
        solution->solution_vector_allocation(mesh, sys->problem_type, nullptr);
    }
    if (sys->formulation == 0 || sys->formulation == 2) {
        TerminalCleanup cleanup{sys};
        scalar_potential_solver();
    }
    if (sys->formulation == 1 || sys->formulation == 2) {
        {
            TerminalCleanup cleanup{sys};
            scalar_potential_solver();
            double current = 0.0;
            {
                fem2d_Flux flux(sys, mesh);
                for (const fem2d_Dirichlet* d = sys->bndcd_list->dirichlet_head; d; d = d->next)
                    if (d->is_source_terminal) {
                        // The flux is the terminal current itself (A per metre
                        // of depth): a factor 0.01 here would leave the density
                        // of 100 A instead of 1 A.
                        current = flux.flux_linked_to_terminal(d->panel_ref);
                        break;
                    }
            }
            solution->conductor_current_density(mesh);
            if (current != 0.0)
                solution->scale_edge_solution(1.0 / current);
        }
        {
            fem2d_RgstSolution result(sys->case_name(), sys, mesh);
            result.open_field_file_korres(sys->formulation, true);
            result.register_field_korres(sys->solution_list);
            result.close_field_file();
        }
        solution->reset_nodal_solution();
        // The density is that of a unit terminal current: the terminal's
        // Current scales it (a Current bound to a domain drives nothing).
        const double source_current = update_terminal_current_time(sys->source_list, 0.0);
        if (source_current != 0.0) {
            solution->scale_edge_solution(source_current);
            h_oriented_solver();
            solution->scale_edge_solution(1.0 / source_current);
        }
    }
    return 0;
}

int fem2d_DirectCurrent::parametric_analysis(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_)
{
    sys = sys_;
    mesh = mesh_;
    fem2d_SolutionList* list = sys->solution_list;
    if (!list || !list->first)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                           "Direct Current solver: the system has no solution record");
    list->allocate_labels(sys->parameters);
    fem2d_Solution* s = list->first;
    s->solution_vector_allocation(mesh, sys->problem_type, nullptr);
    set_solution(s);
    for (int i = 0; i < list->num_solutions; ++i) {
        s->sample = i;
        std::printf("---------------------------------\n");
        std::printf("Solving with parameters: \n");
        list->update_params(i, sys->parameters);
        if (sys->bndcd_list) // expression entries only; tables keep their value
            for (fem2d_Dirichlet* d = sys->bndcd_list->dirichlet_head; d; d = d->next)
                if (d->is_expression() && d->expression) {
                    d->time = sys->current_time;
                    d->set_value(d->expression_value());
                }
        fem2d_direct_current(sys, mesh);
        if (i + 1 < list->num_solutions) {
            s = planix_detail::next_record(s, mesh, sys->problem_type);
            set_solution(s);
        } else {
            planix_detail::end_chain_at(*list, s);
        }
    }
    return 0;
}

// --- primal path ---------------------------------------------------------------

void fem2d_DirectCurrent::scalar_potential_solver()
{
    {
        fem2d_DofList list(sys, mesh);
        scalar_potential_variable_management(list);
        scalar_potential_solve_equation(list);
        drive_current_terminal(*sys, *mesh, [&] { scalar_potential_solve_equation(list); });
    }
    scalar_potential_energy_integration();
    steps::write_error_estimate(sys, mesh, 1, 1);
}

namespace {

// Point references of the Dirichlet, periodic and floating entries and the
// nodal marking from a local copy of those entries. With reference, the
// pieces that nothing holds are found and numbered again, grounded.
void mark_nodal_unknowns(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list,
                         steps::FieldReference* reference = nullptr)
{
    fem2d_BndcdList* bc = sys->bndcd_list;
    steps::assign_nodal_references(sys, mesh);
    planix_detail::LocalBndcdList local;
    bc->copy_dirichlet_to(local.list);
    bc->copy_floating_to(local.list);
    bc->copy_matching_to(local.list);
    list.nodal_element_dof_initiation(local.list);
    list.build_nodal_element_dof();
    if (reference) {
        *reference = steps::FieldReference::find(*mesh, list);
        if (!reference->empty()) {
            list.nodal_element_dof_initiation(local.list);
            reference->fix_grounds(*mesh);
            list.build_nodal_element_dof();
        }
    }
    list.nodal_element_non_zero_entries();
}

bool has_cut_links(const Fem2d_Mesh& mesh)
{
    for (const fem2d_Edge* e = mesh.edges->head; e; e = e->next)
        if (e->link_obj)
            return true;
    return false;
}

// The h-oriented solve with every rank assembling its own triangles'
// resistivity stiffness (the h-oriented steps' kernel, K alone); rank 0
// forms the current density's loads, the field's only ones (a region's
// sources have no term in it), and the ranks the lift of the fixed values.
// False, and nothing done, when the system stays on rank 0 (cut links
// among them, which the assembly couples).
bool spread_h_oriented_solve(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list, double* x)
{
    namespace mag = planix::magnetic;
    if (has_cut_links(*mesh) || !mag::DistributedSteps::applies_field(*sys, *mesh, list, false))
        return false;
    sys->bndcd_list->assign_dirichlet_values(*mesh->points, *mesh->edges);
    planix_detail::OwnedMatrix own; // the right-hand side only: no pattern
    mag::size_rhs_only(own.get(), list, sys);
    fem2d_matrix_equation equation(sys, mesh, own.get(), &list, sys->formulation, true);
    equation.add_conductor_edge_sources();
    mag::DistributedSteps spread(sys, mesh, list, equation, sys->verbose,
                                 mag::StepForm::magnetic_field);
    const std::size_t n = static_cast<std::size_t>(list.num_dofs());
    std::vector<double> rhs(n, 0.0);
    spread.lift(rhs.data());
    for (std::size_t i = 0; i < n; ++i)
        rhs[i] += own->rhs[i];
    steps::stage_message(sys, "Solving matrix equation ...");
    spread.solve_static(rhs.data(), x);
    return true;
}

} // namespace

void fem2d_DirectCurrent::scalar_potential_variable_management(fem2d_DofList& list)
{
    sys->bndcd_list->add_source_terminals(sys->source_list);
    mark_nodal_unknowns(sys, mesh, list);
}

void fem2d_DirectCurrent::scalar_potential_equation_setup(Fem_Matrix* matrix, fem2d_DofList& list)
{
    steps::size_matrix(matrix, list, sys);
    sys->bndcd_list->assign_dirichlet_values(*mesh->points, *mesh->edges);
    fem2d_matrix_equation equation(sys, mesh, matrix, &list, sys->formulation, true);
    equation.nodal_element_matrix_assembly(0);
}

void fem2d_DirectCurrent::scalar_potential_solve_equation(fem2d_DofList& list)
{
    // Under mpirun every rank may assemble its own triangles' stiffness.
    if (steps::spread_solve_and_map(
            sys, mesh, list, [this] { scalar_potential_solution_map(); }, x, num_dofs,
            "Solving matrix equation ..."))
        return;
    steps::solve_and_map(
        sys, list,
        {[this, &list](Fem_Matrix* matrix) { scalar_potential_equation_setup(matrix, list); },
         [this] { scalar_potential_solution_map(); }},
        x, num_dofs, "Solving matrix equation ...");
}

void fem2d_DirectCurrent::scalar_potential_solution_map()
{
    fem2d_MapSolution map(sys, mesh);
    map.map_nodal_solution(x);
}

void fem2d_DirectCurrent::scalar_potential_energy_integration()
{
    fem2d_Energy energy(sys, mesh, 0, 0.0, false, nullptr);
}

// --- h-oriented step -------------------------------------------------------------

void fem2d_DirectCurrent::h_oriented_solver()
{
    fem2d_DofList list(sys, mesh);
    for (fem2d_Dirichlet* d = sys->bndcd_list->dirichlet_head; d; d = d->next)
        d->set_active(true);
    const steps::FieldReference reference = h_oriented_variable_management(list);
    h_oriented_solve_equation(list);
    reference.centre(*mesh);
}

steps::FieldReference fem2d_DirectCurrent::h_oriented_variable_management(fem2d_DofList& list)
{
    // The current density fixes H's gradient alone: a conductor that no
    // fixed value holds (a steady source's run holds none) is grounded.
    steps::FieldReference reference;
    mark_nodal_unknowns(sys, mesh, list, &reference);
    return reference;
}

void fem2d_DirectCurrent::h_oriented_equation_setup(Fem_Matrix* matrix, fem2d_DofList& list)
{
    steps::size_matrix(matrix, list, sys);
    sys->bndcd_list->assign_dirichlet_values(*mesh->points, *mesh->edges);
    fem2d_matrix_equation equation(sys, mesh, matrix, &list, sys->formulation, true);
    equation.vector_potential_matrix_assembly(-1.0, true, nullptr);
}

void fem2d_DirectCurrent::h_oriented_solve_equation(fem2d_DofList& list)
{
    planix_detail::OwnedMatrix matrix;
    steps::UnknownsOwner unknowns(x);
    num_dofs = list.num_dofs();
    unknowns.allocate(static_cast<std::size_t>(num_dofs));
    if (spread_h_oriented_solve(sys, mesh, list, x)) {
        scalar_potential_solution_map();
        return;
    }
    h_oriented_equation_setup(matrix.get(), list);
    steps::stage_message(sys, "Solving matrix equation ...");
    steps::solve_real(sys, matrix.get(), x, 0);
    matrix.clear();
    scalar_potential_solution_map();
}

// --- stored solutions (the dual path is in fem2d_DirectCurrent_dual.cpp) -----------

void fem2d_DirectCurrent::set_solution()
{
    solution = sys && sys->solution_list ? sys->solution_list->first : nullptr;
}

void fem2d_DirectCurrent::set_solution(fem2d_Solution* s)
{
    solution = s;
}

void fem2d_DirectCurrent::load_primal_solution()
{
    if (!solution)
        set_solution();
    if (!solution)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                           "Direct Current solver: no solution record to load into");
    if (mesh->edges->solution)
        std::fill_n(mesh->edges->solution, mesh->edges->count, 0.0);
    std::FILE* file = std::fopen(sys->primal_solution_name, "r");
    if (!file)
        return;
    try {
        solution->read_nodal_solution(file, mesh);
    } catch (...) {
        std::fclose(file);
        throw;
    }
    std::fclose(file);
}

void fem2d_DirectCurrent::load_dual_solution()
{
    if (!solution)
        set_solution();
    if (!solution)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                           "Direct Current solver: no solution record to load into");
    std::FILE* file = std::fopen(sys->dual_solution_name, "r");
    if (!file)
        return;
    try {
        solution->read_edge_solution(file, mesh);
    } catch (...) {
        std::fclose(file);
        throw;
    }
    std::fclose(file);
}
