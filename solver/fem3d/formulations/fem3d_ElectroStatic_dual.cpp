// The dual (edge) formulation of electrostatics: D = curl T + sum of Q_l
// psi_l in the dielectric, psi_l the unit flux carried by the facets of
// link l from the first terminal to terminal l + 1, so that each link
// unknown is the charge on its terminal. T tangential is zero on the
// Neumann (D . n = 0) surfaces and free on the conductors (n x E = 0 is
// natural); a link row carries its terminal's voltage, or a constraint
// fixes its charge. Minimising the complementary energy bounds the
// capacitance from below, as the nodal potential bounds it from above.
//
// The terminal voltages reach the link rows through the terminal-voltage
// term of the edge assembly, which reads the nodal potentials of the
// terminal points: they are laid out here from the Dirichlet entries by the
// points' references, whatever conductor group an entry has.
#include "fem3d_ElectroStatic.h"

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
#include "fem3d_EdgeLink.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Energy.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_MapSolution.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SourceList.h"
#include "fem3d_Tetra.h"
#include "fem3d_matrix_equation.h"
#include "fem_Circuit_Port.h"
#include "fem_Source.h"
#include "yException3D.h"

#include "detail/error_codes.h"
#include "detail/output_file.h"
#include "detail/solution_file.h"
#include "formulations/solve/linear_solve.h"
#include "formulations/solve/stage.h"
#include "formulations/steps/edge_steps.h"
#include "formulations/steps/scalar_potential_steps.h"
#include "mesh/detail/entry_name.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace vd = voluna::detail;

constexpr const char* kStartingElectroStaticDual = "Starting run vector_potential_solver";
constexpr const char* kLinks = "Generating links ...";
constexpr const char* kVariablesElectroStaticDual = "Variable management ...";
constexpr const char* kSetupElectroStaticDual = "Matrix equation setup ...";
constexpr const char* kSolvingElectroStaticDual = "Solving matrix equation ...";
constexpr int kChargeSource = 3;
constexpr int kChargeDensitySource = 5;
constexpr int kPrintLast = 10;

// A conductor's points and edges take its domain id as their reference: an
// id that a facet label or the auxiliary conductor-surface label also
// carries would mix the two surfaces and give a wrong field, so it is
// refused before any reference is set.
void refuse_shared_conductor_ids(const fem3d_BndcdList* bc, const fem3d_FacetList* facets)
{
    for (const fem3d_Dirichlet* d = bc->dirichlet.head; d != nullptr; d = d->next) {
        const int id = d->domain_id;
        if (id <= 0)
            continue;
        if (id == bc->out_ref)
            throw yException3D(
                vd::kProblemType, vd::kIncompatibleCode,
                "Electrostatic solver: conductor domain %d has the id of the auxiliary "
                "conductor-surface label %d; renumber the domain",
                id, bc->out_ref);
        for (const fem3d_Facet* f = facets ? facets->head : nullptr; f != nullptr; f = f->next)
            if (f->ref == id)
                throw yException3D(
                    vd::kProblemType, vd::kIncompatibleCode,
                    "Electrostatic solver: conductor domain %d has the id of panel %d; "
                    "renumber the domain or the panel",
                    id, f->ref);
    }
}

fem3d_Terminal* terminal_of(const char* name, int id, int panel_id, int domain_id, int group,
                            double value)
{
    auto* t = new fem3d_Terminal;
    t->name = voluna::detail::copy_entry_name(name);
    t->id = id;
    t->panel_id = panel_id;
    if (domain_id > 0)
        t->domain_id = domain_id;
    t->conductor_group = group;
    t->value = value;
    t->kind = 0;
    return t;
}

int link_dof(const fem3d_EdgeLink* l, int j)
{
    return l->dofs && l->dofs[j] ? l->dofs[j]->row : -1;
}

// The domain of a facet side, or null.
const fem3d_Domain* side_domain(const fem3d_Facet& f, int side)
{
    const fem3d_Element* el = f.elem[side];
    return el ? el->domain : nullptr;
}

// Volume of an element: |det J| / 6 of a tetrahedron, else the volume the
// element list computed (prisms and hexahedra).
double element_volume(fem3d_Element& el)
{
    if (el.kind == 0 && el.tetra) {
        const fem3d_Point* const* v = el.vertices;
        double a[3][3];
        for (int i = 0; i < 3; ++i) {
            a[i][0] = v[i + 1]->x - v[0]->x;
            a[i][1] = v[i + 1]->y - v[0]->y;
            a[i][2] = v[i + 1]->z - v[0]->z;
        }
        const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                           a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
        el.volume = std::fabs(det) / 6.0;
    }
    return el.volume;
}

// The charge Q of domain D's sources: the integral of its "ChargeDensity"
// sources over D's elements, or the value of a first "Charge" source.
double domain_charge(Fem3d_Mesh& mesh, const fem3d_Domain& d)
{
    const fem_Source* first = d.sources.empty() ? nullptr : d.sources.front();
    if (first == nullptr)
        return 0.0;
    if (first->type() == kChargeSource)
        return first->value();
    if (first->type() != kChargeDensitySource)
        return 0.0;
    const double s = mesh.scaling_factor;
    double q = 0.0;
    for (fem3d_Element* el = mesh.elements->head; el; el = el->next) {
        if (el->domain != &d)
            continue;
        const double volume = element_volume(*el) * s * s * s;
        for (const fem_Source* src : d.sources)
            if (src && src->type() == kChargeDensitySource)
                q += src->value() * volume;
    }
    return q;
}

} // namespace

void fem3d_ElectroStatic::rebuild_terminal_list()
{
    fem3d_BndcdList* bc = fem3d_sys->bndcd_list;
    if (bc == nullptr)
        return;
    bc->delete_terminal_list();
    bool grouped = false;
    for (const fem3d_Dirichlet* d = bc->dirichlet.head; d; d = d->next)
        grouped = grouped || d->conductor_group > 0;
    if (grouped) {
        for (const fem3d_Dirichlet* d = bc->dirichlet.head; d; d = d->next)
            bc->add_terminal(terminal_of(d->name, d->id, d->panel_id, d->domain_id,
                                         d->conductor_group, d->value));
        return;
    }
    for (auto* p = static_cast<fem_Circuit_Port*>(fem3d_sys->port_list); p; p = p->next) {
        const int panel = p->count_0 > 0 && p->pid_0 ? p->pid_0[0] : -1;
        bc->add_terminal(terminal_of(p->name, panel, panel, p->did_0, 0, 0.0));
    }
    // A Dirichlet surface that no port names (a grounded box) is a
    // terminal too: left out, its T would be free with no link, so it
    // would float with no charge.
    if (bc->terminal.head == nullptr)
        return;
    for (const fem3d_Dirichlet* d = bc->dirichlet.head; d; d = d->next) {
        bool known = false;
        for (const fem3d_Terminal* t = bc->terminal.head; t && !known; t = t->next)
            known = t->id == d->id || (d->panel_id >= 0 && t->panel_id == d->panel_id);
        if (!known)
            bc->add_terminal(terminal_of(d->name, d->id, d->panel_id, d->domain_id, 0, d->value));
    }
}

void fem3d_ElectroStatic::vector_potential_variable_management(fem3d_DofList& dofs)
{
    rebuild_terminal_list();
    fem3d_BndcdList* bc = fem3d_sys->bndcd_list;
    fem3d_FacetList* facets = fem3d_mesh->facets;
    fem3d_PointList* points = fem3d_mesh->points;
    fem3d_EdgeList* edges = fem3d_mesh->edges;
    if (bc) {
        bc->add_VI_soucre_to_dirichlet(fem3d_sys->source_list);
        refuse_shared_conductor_ids(bc, facets);
    }
    points->clear_reference();
    edges->clear_reference();
    if (bc) {
        points->assign_dirichlet_reference(bc, facets, fem3d_mesh->domains);
        points->assign_floatingp_reference(bc, facets);
        edges->assign_dirichlet_reference(bc, facets, fem3d_mesh->domains);
        // The Neumann surfaces (D . n = 0) become T's zero Dirichlet
        // surfaces below: their edges need their references, also where
        // they meet a conductor (else flux would leave through them).
        edges->assign_neumann_reference(bc, facets);
        edges->assign_floatingp_reference(bc, facets);
    }
    if (stage(kLinks)) {
        cancelled_ = true;
        return;
    }
    if (bc)
        bc->add_conductor_neumann(facets);
    if (facets->n_link == 0) {
        fem3d_Cut cut;
        cut.build_links(fem3d_sys, fem3d_mesh);
    }
    if (stage(kVariablesElectroStaticDual)) {
        cancelled_ = true;
        return;
    }
    vd::number_edge_unknowns(fem3d_sys, fem3d_mesh, dofs);
    if (bc)
        bc->remove_conductor_neumann(facets);
}

void fem3d_ElectroStatic::vector_potential_constraint_equation_setup(fem3d_DofList&)
{
    for (fem3d_Facet* f = fem3d_mesh->facets->head; f; f = f->next) {
        const fem3d_EdgeLink* l = f->links;
        if (f->ref == 0 || l == nullptr || l->n == 0)
            continue;
        const fem3d_Domain* d1 = side_domain(*f, 0);
        const fem3d_Domain* d2 = side_domain(*f, 1);
        const fem3d_Domain* source_side = d1 && !d1->sources.empty()   ? d1
                                          : d2 && !d2->sources.empty() ? d2
                                                                       : nullptr;
        if (source_side == nullptr)
            continue;
        std::printf("test=%d ", 0);
        bool duplicate = false;
        for (std::size_t k = 0; k < constraint_equations.size(); ++k) {
            const Fem_LinEqn* q = constraint_equations[k];
            std::printf(" k= %d \n", static_cast<int>(k));
            if (q->ndof != l->n)
                continue;
            bool same = true;
            for (int j = 0; same && j < l->n; ++j) {
                std::printf(" %d %d\n", q->dof[j], link_dof(l, j));
                same = q->dof[j] == link_dof(l, j);
            }
            duplicate = duplicate || same;
        }
        std::printf("test=%d \n", duplicate ? 1 : 0);
        if (duplicate)
            return;
        auto* eq = new Fem_LinEqn(l->n);
        for (int j = 0; j < l->n; ++j) {
            eq->dof[j] = link_dof(l, j);
            eq->coeff[j] = 1.0;
        }
        eq->rhs = -domain_charge(*fem3d_mesh, *source_side);
        constraint_equations.push_back(eq);
        std::printf(" eqn_size = %d \n", static_cast<int>(constraint_equations.size()));
    }
}

void fem3d_ElectroStatic::vector_potential_equation_setup(Fem_Matrix* matrix, fem3d_DofList& dofs)
{
    matrix->initiation(dofs.num_dofs, dofs.non_zero_entries - dofs.num_dofs);
    fem3d_PointList* points = fem3d_mesh->points;
    fem3d_BndcdList* bc = fem3d_sys->bndcd_list;
    points->clear_reference();
    if (bc) {
        points->assign_dirichlet_reference(bc, fem3d_mesh->facets, fem3d_mesh->domains);
        bc->assign_dirichlet_values_vector_potential(fem3d_sys, fem3d_mesh);
    }
    std::vector<double> potential = vd::terminal_potentials(fem3d_sys, fem3d_mesh);
    fem3d_matrix_equation equation(fem3d_sys, fem3d_mesh, matrix, dofs, fem3d_sys->formulation);
    equation.node_value_b = potential.data();
    equation.edge_element_matrix_assembly(nullptr);
    equation.elm_mtx_delete();
}

void fem3d_ElectroStatic::vector_potential_solve_equation(fem3d_DofList& dofs)
{
    vector_potential_solve_equation(dofs, nullptr);
}

void fem3d_ElectroStatic::vector_potential_solve_equation(fem3d_DofList& dofs, Fem_Matrix* kept)
{
    if (stage(kSetupElectroStaticDual)) {
        cancelled_ = true;
        return;
    }
    vd::OwnedMatrix matrix;
    Fem_Matrix& m = *matrix.get();
    vector_potential_equation_setup(&m, dofs);
    const bool sources = fem3d_sys->source_list && !fem3d_sys->source_list->sources.empty();
    const bool constrained = sources && !constraint_equations.empty();
    if (constrained)
        m.add_constraint(constraint_equations);
    if (kept) {
        if (m.coo)
            kept->initiation_COO(m.dim, m.size);
        else
            kept->initiation(m.dim, m.size);
        kept->symmetric = m.symmetric;
        kept->duplicate(&m);
    }
    num_dofs = m.dim;
    vd::OwnedVector unknowns(solution_vector, num_dofs);
    if (stage(kSolvingElectroStaticDual)) {
        cancelled_ = true;
        return;
    }
    if (num_dofs > 0) {
        const int solved = vd::solve_linear(fem3d_sys, &m, solution_vector);
        if (!vd::solve_succeeded(solved, cancelled_, status_))
            return;
    }
    // The elimination leaves each constrained charge at 0: it takes its
    // equation's value again, x_d = b - sum c_l x_l (unit first terms).
    if (constrained)
        for (const Fem_LinEqn* e : constraint_equations) {
            double x = e->rhs;
            for (int l = 1; l < e->ndof; ++l)
                x -= e->coeff[l] * solution_vector[e->dof[l]];
            solution_vector[e->dof[0]] = x;
        }
    for (int i = std::max(0, num_dofs - kPrintLast); i < num_dofs; ++i)
        std::printf(" %e \n", solution_vector[i]);
    matrix.reset();
    vector_potential_solution_map();
}

void fem3d_ElectroStatic::vector_potential_solution_map()
{
    std::ofstream out = voluna::detail::open_output_file(fem3d_sys->dual_solution_name);
    fem3d_MapSolution map{fem3d_sys, fem3d_mesh, {}, nullptr};
    map.map_edge_solution_dump(out, solution_vector);
}

void fem3d_ElectroStatic::vector_potential_solution_map(int sample)
{
    const std::string name =
        std::string(fem3d_sys->dual_solution_name) + "_senstv_" + std::to_string(sample);
    std::ofstream out = voluna::detail::open_output_file(name.c_str());
    fem3d_MapSolution map{fem3d_sys, fem3d_mesh, {}, nullptr};
    map.map_edge_solution_dump(out, solution_vector);
}

void fem3d_ElectroStatic::vector_potential_solver()
{
    vd::OwnedFile log(std::fopen(fem3d_sys->log_path, "a+"));
    log_file = log.get();
    if (fem3d_sys->context && fem3d_sys->progress)
        fem3d_sys->progress->setMessage(kStartingElectroStaticDual);
    fem3d_DofList dofs(fem3d_sys, fem3d_mesh);
    dofs.log_file = log_file;
    vector_potential_variable_management(dofs);
    const bool sources = fem3d_sys->source_list && !fem3d_sys->source_list->sources.empty();
    if (!cancelled_ && sources)
        vector_potential_constraint_equation_setup(dofs);
    if (!cancelled_)
        vector_potential_solve_equation(dofs);
    if (!cancelled_ && status_ == 0) {
        if (fem3d_solution)
            vd::load_dual_file(fem3d_sys, fem3d_mesh, fem3d_solution);
        vector_potential_energy_integration();
    }
    // Nobody else owns the charge equations: they go with the solve.
    for (Fem_LinEqn* e : constraint_equations)
        delete e;
    constraint_equations.clear();
    log_file = nullptr;
}

void fem3d_ElectroStatic::vector_potential_energy_integration()
{
    vd::integrate_edge_energy(fem3d_sys, fem3d_mesh, log_file);
}
