// The dual (edge) formulation of steady current: J = curl T in the
// conductors alone (insulating elements are left out for the solve, whatever
// the caller's domain identification kept), T tangential fixed on their
// insulated surfaces up to the cuts
// of the conductor surfaces, one constraint equation per source panel that
// fixes the current through that panel's cut, the curl (1/sigma) curl
// assembly, the elimination of the constrained cut unknowns, the solve, the
// edge map and the domain energies. Then the current-density stage: the
// computed current spread uniformly over each conductor group as a
// "CurrentDensity" source, and that source removed again.
#include "fem3d_DirectCurrent.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_LinEqn.h"
#include "Fem_Matrix.h"
#include "ISolverProgress.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Cut.h"
#include "fem3d_Dof.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeLink.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Energy.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_MapSolution.h"
#include "fem3d_Panel.h"
#include "fem3d_PanelList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_SourceList.h"
#include "fem3d_Tetra.h"
#include "fem3d_matrix_equation.h"
#include "fem_Source.h"
#include "yException3D.h"

#include "detail/error_codes.h"
#include "detail/output_file.h"
#include "formulations/circuit_equations/coil_equations.h"
#include "formulations/circuit_equations/cut_equations.h"
#include "formulations/solve/linear_solve.h"
#include "formulations/steps/edge_steps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <vector>

namespace {

namespace vd = voluna::detail;

constexpr const char* kStartingDirectCurrentDual = "Starting run vector_potential_solver";
constexpr const char* kCuts = "Generating cuts ...";
constexpr const char* kVariablesDirectCurrentDual = "Variable management ...";
constexpr const char* kSetupDirectCurrentDual = "Matrix equation setup ...";
constexpr const char* kSolvingDirectCurrentDual = "Solving matrix equation ...";

} // namespace

// Prepares everything the edge numbering depends on, in this order: conductor flags, confinement,
// terminal references, cuts, conductor Neumann entries, numbering. A cancel returns early with the
// numbering not done, so the caller has to test cancelled_ before it uses dofs.
void fem3d_DirectCurrent::vector_potential_variable_management(fem3d_DofList& dofs)
{
    fem3d_BndcdList* bc = fem3d_sys->bndcd_list;
    fem3d_FacetList* facets = fem3d_mesh->facets;
    if (bc) {
        bc->add_VI_soucre_to_dirichlet(fem3d_sys->source_list);
        bc->identify_conductor_facets(fem3d_mesh);
    } else {
        fem3d_mesh->elements->conductor_identification();
    }
    // Reads each element's conductor flag, so it follows the identification in the branch above.
    confine_to_conductors();
    fem3d_mesh->points->clear_reference();
    fem3d_mesh->points->assign_cond_terminal_reference(facets);
    fem3d_mesh->edges->clear_reference();
    fem3d_mesh->edges->assign_cond_terminal_reference(facets);
    if (stage(kCuts))
        return;
    // Links already on the edges mean that the cuts exist, and they are used again. Cuts are also
    // skipped when the solve runs without constraint equations.
    if (!no_constraint_equations && fem3d_mesh->edges->n_link == 0) {
        fem3d_Cut cut;
        cut.sys = fem3d_sys;
        cut.mesh = fem3d_mesh;
        cut.volume_scan = cuts_per_conductor ? 1 : 0;
        cut.bndcd_list = bc;
        std::printf("Performing cond domain group classfication()\n");
        if (fem3d_mesh->domains)
            fem3d_mesh->domains->conductor_group_identification(fem3d_mesh);
        // Must come before the choice below, which reads the source_on_bcd flag it may set. A
        // source on the conductor boundary leads to build_cuts even if cuts per conductor were
        // asked for.
        test_if_src_on_bcd();
        if (!cuts_per_conductor || fem3d_sys->source_on_bcd)
            cut.build_cuts();
        else
            cut.build_cuts_per_conductor();
    }
    // These entries serve the numbering and the constraint equations; vector_potential_solver
    // takes them off the list again before the matrix is assembled.
    if (bc)
        bc->add_conductor_neumann_without_sources(facets, fem3d_mesh, fem3d_sys);
    if (stage(kVariablesDirectCurrentDual))
        return;
    vd::number_edge_unknowns(fem3d_sys, fem3d_mesh, dofs);
}

void fem3d_DirectCurrent::confine_to_conductors()
{
    // Saved flags mean that the mesh is already confined. A second pass would record the changed
    // flags as the caller's and lose the originals.
    if (!saved_excluded_.empty())
        return;
    for (fem3d_Element* el = fem3d_mesh->elements->head; el; el = el->next) {
        saved_excluded_.push_back(el->excluded);
        saved_insulating_.push_back(el->reserved_flag);
        // Insulators get reserved_flag 1 and are excluded; conductors get 0 but keep their
        // excluded flag, so a conductor left out by the caller stays out.
        el->reserved_flag = el->conductor ? 0 : 1;
        if (!el->conductor)
            el->excluded = 1;
    }
}

void fem3d_DirectCurrent::confined_restore()
{
    if (saved_excluded_.empty())
        return;
    std::size_t k = 0;
    // Flags are matched to elements by position, so the element list must keep its order and
    // length between confinement and restoration.
    for (fem3d_Element* el = fem3d_mesh->elements->head; el && k < saved_excluded_.size();
         el = el->next, ++k) {
        el->excluded = saved_excluded_[k];
        el->reserved_flag = saved_insulating_[k];
    }
    // Emptying the lists turns a further restore into a no-op and allows the next solve to confine
    // again.
    saved_excluded_.clear();
    saved_insulating_.clear();
}

void fem3d_DirectCurrent::vector_potential_constraint_equation_setup(fem3d_DofList&)
{
    vd::CoilEquationRules rules;
    rules.unit_sources = rules.unit_expressions = fem3d_sys->unit_coil_sources;
    // The system's time value counts only when there are parameters; otherwise source expressions
    // are evaluated at time 0.
    rules.expression_time = fem3d_sys->parameters.empty() ? 0.0 : fem3d_sys->time_value;
    vd::build_coil_equations(fem3d_mesh, rules, constraint_equations);
}

void fem3d_DirectCurrent::vector_potential_equation_setup(Fem_Matrix* matrix, fem3d_DofList& dofs)
{
    matrix->initiation(dofs.num_dofs, dofs.non_zero_entries - dofs.num_dofs);
    // The points still carry the terminal marks set for the cuts. They are cleared so that the
    // Dirichlet references, marked next, stand alone when the prescribed values are assigned.
    fem3d_mesh->points->clear_reference();
    if (fem3d_sys->bndcd_list) {
        fem3d_mesh->points->assign_dirichlet_reference(fem3d_sys->bndcd_list, fem3d_mesh->facets,
                                                       nullptr);
        fem3d_sys->bndcd_list->assign_dirichlet_values_vector_potential(fem3d_sys, fem3d_mesh);
    }
    fem3d_matrix_equation equation(fem3d_sys, fem3d_mesh, matrix, dofs, 1);
    equation.edge_element_matrix_assembly(nullptr);
    equation.elm_mtx_delete();
}

void fem3d_DirectCurrent::eliminate_constraints(Fem_Matrix& m)
{
    vd::eliminate_cut_equations(m, constraint_equations, false);
}

bool fem3d_DirectCurrent::vector_potential_solve_equation(fem3d_DofList& dofs)
{
    if (stage(kSetupDirectCurrentDual))
        return false;
    const int n = dofs.num_dofs;
    vd::OwnedMatrix matrix;
    vector_potential_equation_setup(matrix.get(), dofs);
    // The elimination rewrites the assembled system, so it stands between the assembly and the
    // solve.
    if (!no_constraint_equations)
        eliminate_constraints(*matrix.get());
    vd::OwnedVector unknowns(solution_vector, n);
    if (stage(kSolvingDirectCurrentDual))
        return false;
    // Without unknowns there is nothing to solve, but the constraint update and the edge map still
    // run, so the dual file is written in that case too.
    if (n > 0) {
        const int solved = vd::solve_linear(fem3d_sys, matrix.get(), solution_vector);
        matrix.reset();
        if (!vd::solve_succeeded(solved, cancelled_, status_))
            return false;
    }
    std::printf(" Constraint solution\n");
    // Recovers the cut unknowns that the elimination took out. It has to precede the map, which
    // writes the edge values from solution_vector.
    if (!no_constraint_equations)
        constraint_equation_solution_update();
    vector_potential_solution_map();
    return true;
}

void fem3d_DirectCurrent::constraint_equation_solution_update()
{
    vd::update_eliminated(constraint_equations, solution_vector);
}

void fem3d_DirectCurrent::vector_potential_solution_map()
{
    std::ofstream out = voluna::detail::open_output_file(fem3d_sys->dual_solution_name);
    fem3d_MapSolution map{fem3d_sys, fem3d_mesh, {}, nullptr};
    map.map_edge_solution_dump(out, solution_vector);
}

void fem3d_DirectCurrent::vector_potential_solver()
{
    if (fem3d_sys->context && fem3d_sys->progress)
        fem3d_sys->progress->setMessage(kStartingDirectCurrentDual);
    fem3d_FacetList* facets = fem3d_mesh->facets;
    // Facet references are copied in list order, because the preparation of cuts and boundary
    // entries may change them; they are put back from this copy before the assembly.
    std::vector<int> refs;
    for (const fem3d_Facet* f = facets->head; f; f = f->next)
        refs.push_back(f->ref);
    fem3d_DofList dofs(fem3d_sys, fem3d_mesh);
    dofs.log_file = log_file;
    // The caller's element flags come back however the solve ends.
    struct Restore {
        fem3d_DirectCurrent& dc;
        ~Restore() { dc.confined_restore(); }
    } restore{*this};
    vector_potential_variable_management(dofs);
    if (cancelled_)
        return;
    // The equations describe the current through the cuts, so they can be built only after the
    // variable management has made them.
    if (!no_constraint_equations)
        vector_potential_constraint_equation_setup(dofs);
    // The temporary Neumann entries come off first and the facet references are restored after
    // that, so the setup marks its points from the caller's references.
    if (fem3d_sys->bndcd_list)
        fem3d_sys->bndcd_list->remove_conductor_neumann(facets);
    vd::restore_facet_references(fem3d_mesh, refs);
    if (!vector_potential_solve_equation(dofs))
        return;
    vector_potential_energy_integration();
}

void fem3d_DirectCurrent::vector_potential_energy_integration()
{
    vd::integrate_edge_energy(fem3d_sys, fem3d_mesh, log_file);
}

// Keeps the direction of the computed current in each conducting tetrahedron and replaces its size
// by current / area of the element's conductor group. It needs a finished dual solution in the
// edge list and the group numbers in the domains. The result becomes a source that
// delete_uniforming_current_density takes away again.
void fem3d_DirectCurrent::uniforming_current_density()
{
    fem3d_EdgeList* edges = fem3d_mesh->edges;
    for (fem3d_Edge* e = edges->head; e; e = e->next)
        if (e->links)
            e->links->value = 0.0;
    int n = 0;
    // The arrays are indexed by element id, not by position, so the largest id sets the length:
    // ids 3, 7 and 12 need 13 entries. Gaps stay at zero, and a mesh without elements gets one
    // entry.
    for (const fem3d_Element* el = fem3d_mesh->elements->head; el; el = el->next)
        n = std::max(n, el->id + 1);
    delete[] current_density_x;
    delete[] current_density_y;
    delete[] current_density_z;
    current_density_x = new double[n > 0 ? n : 1]();
    current_density_y = new double[n > 0 ? n : 1]();
    current_density_z = new double[n > 0 ? n : 1]();
    int n_domains = 0;
    for (const fem3d_Domain* d = fem3d_mesh->domains ? fem3d_mesh->domains->head : nullptr; d;
         d = d->next)
        ++n_domains;
    // One slot more than the larger of the two counts, as group numbers start at 1 and slot 0
    // takes domains without a usable group: 5 domains in 2 groups give slots 0 to 5.
    const int groups =
        std::max(n_domains, fem3d_mesh->domains ? fem3d_mesh->domains->n_groups : 0) + 1;
    std::vector<double> density(static_cast<std::size_t>(groups), 0.0);
    const auto group_of = [&](const fem3d_Domain* d) {
        return d && d->aux_int_a >= 0 && d->aux_int_a < groups ? d->aux_int_a : 0;
    };
    const double* v = edges->solution;
    const double s = fem3d_mesh->scaling_factor;
    int previous = 0;
    for (fem3d_Panel* p = fem3d_mesh->panels ? fem3d_mesh->panels->head : nullptr; p; p = p->next) {
        if (p->source == nullptr)
            continue;
        double current = 0.0, area = 0.0;
        for (fem3d_Facet* f = fem3d_mesh->facets->head; f; f = f->next) {
            // A facet counts when it lies on this source panel and touches a conductor on at least
            // one side.
            if (f->terminal != p ||
                !((f->elem[0] && f->elem[0]->conductor) || (f->elem[1] && f->elem[1]->conductor)))
                continue;
            // With J = curl T, the current through a facet is the circulation of T along its three
            // edges; the middle edge runs against the others. Edge values 3, 1 and 2 give 3 - 1 +
            // 2 = 4.
            const double c = v[f->edges[0]->id] - v[f->edges[1]->id] + v[f->edges[2]->id];
            if (c == 0.0)
                continue;
            f->get_outer_normal();
            // Absolute values are summed because neighbouring facets may be oriented in opposite
            // ways, and their currents would cancel. Facets without current were skipped above, so
            // they do not enlarge the area.
            current += std::fabs(c);
            // Mesh units become metres through the square of the scaling factor: an area of 4 at a
            // factor of 0.001 adds 4e-6.
            area += f->area() * s * s;
        }
        // A panel without current is left out, which also avoids dividing zero by zero when no
        // facet was counted.
        if (current == 0.0)
            continue;
        std::printf("panel_id=%d,currnt_test=%f\n", p->id, current);
        // The group comes from the first side, then from the second, and if neither has one, from
        // the last panel handled.
        int g = group_of(p->side_domain[0]);
        if (g < 1)
            g = group_of(p->side_domain[1]);
        if (g < 1)
            g = previous;
        // A later panel of the same group replaces the value and does not add to it. A current of
        // 10 through 4e-6 gives a density of 2.5e6.
        density[static_cast<std::size_t>(g)] = current / area;
        previous = g;
    }
    std::vector<fem3d_Domain*> marked;
    for (fem3d_Element* el = fem3d_mesh->elements->head; el; el = el->next) {
        current_density_x[el->id] = current_density_y[el->id] = current_density_z[el->id] = 0.0;
        if (!el->conductor)
            continue;
        if (el->kind != 0 || el->tetra == nullptr)
            throw yException3D(
                voluna::detail::kProblemType, voluna::detail::kIncompatibleCode,
                "Direct Current solver: element %d is not a tetrahedron; its current density "
                "cannot be made uniform",
                el->id);
        double J[3] = {0.0, 0.0, 0.0};
        el->tetra->two_form_field(J, 0.0, 0.0, 0.0, v, nullptr, nullptr);
        const double size = std::sqrt(J[0] * J[0] + J[1] * J[1] + J[2] * J[2]);
        // A zero field has no direction to scale, and the division below would fail; the element
        // keeps the zeros set at the top of the loop.
        if (size == 0.0)
            continue;
        // Scales the vector to the group's density: J = (3, 0, 4) has size 5, so a density of 10
        // gives the factor 2 and the result (6, 0, 8).
        const double scale = density[static_cast<std::size_t>(group_of(el->domain))] / size;
        current_density_x[el->id] = J[0] * scale;
        current_density_y[el->id] = J[1] * scale;
        current_density_z[el->id] = J[2] * scale;
        // Each domain is listed once, so the source is attached to it once, however many of its
        // elements carry current.
        if (el->domain && std::find(marked.begin(), marked.end(), el->domain) == marked.end())
            marked.push_back(el->domain);
    }
    auto* source = new fem_Source(3);
    source->set_type(4);
    // The source shares the member arrays and holds no copy, so they have to live as long as it is
    // in use.
    source->local_x = current_density_x;
    source->local_y = current_density_y;
    source->local_z = current_density_z;
    if (fem3d_sys->source_list == nullptr)
        fem3d_sys->source_list = new fem3d_SourceList;
    // The removal identifies this source as the last in the list, so no other source may be
    // appended before it is taken out.
    fem3d_sys->source_list->sources.push_back(source);
    for (fem3d_Domain* d : marked)
        d->set_source(source);
}

void fem3d_DirectCurrent::delete_uniforming_current_density()
{
    delete[] current_density_x;
    delete[] current_density_y;
    delete[] current_density_z;
    // Noted before the pointers are cleared. Without arrays no source was added, and the last one
    // in the list would belong to somebody else.
    const bool made = current_density_x != nullptr;
    current_density_x = current_density_y = current_density_z = nullptr;
    fem_SourceList* list = fem3d_sys->source_list;
    if (!made || list == nullptr || list->sources.empty())
        return;
    fem_Source* source = list->sources.back();
    // A domain loses its last source only if that is the one being removed, so domains that never
    // received it are left alone. This runs before the delete, so no domain keeps a pointer to a
    // released record.
    for (fem3d_Domain* d = fem3d_mesh->domains ? fem3d_mesh->domains->head : nullptr; d;
         d = d->next)
        if (!d->sources.empty() && d->sources.back() == source)
            d->sources.pop_back();
    list->sources.pop_back();
    // Its arrays are released above: the record goes without them.
    source->local_x = source->local_y = source->local_z = nullptr;
    delete source;
}
