// The h-oriented steps of the transient magnetics: H = grad phi + h with the
// scalar potential on the points and the edge field in the eddy-current
// domains, the impressed currents entering through the cuts and the unit
// source field (the steady-current pre-solve's edge field) scaled at each
// time. Backward Euler on M dx/dt + K x = db/dt:
// (M / dt + K) x_k = M x_(k-1) / dt + (b(t_k) - b(t_(k-1))) / dt, from the
// static state M x_0 = b(0) (or from rest), with K (the resistive terms) in
// the first value set and M (the permeability terms) in the second. The
// step matrix does not change, so it is factorised once. Under mpirun a
// linear case that the h-oriented eddy currents' conditions serve (a
// "Voltage" source too) has every rank assemble its own tetrahedra
// (formulations/distributed/distributed_h_oriented_steps.*); rank 0 forms b(t)
// as before.
#include "fem3d_MagnetoDynamicTransient.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "fem3d_Bndcd.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Cut.h"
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
#include "fem3d_Panel.h"
#include "fem3d_PanelList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem3d_matrix_equation.h"
#include "fem_Source.h"
#include "yException3D.h"

#include "assembly/detail/unavailable.h"
#include "detail/error_codes.h"
#include "formulations/distributed/distributed_h_oriented_steps.h"
#include "formulations/solve/linear_solve.h"
#include "formulations/steps/h_oriented_numbering.h"
#include "formulations/steps/transient_steps.h"
#include "postprocessing/detail/element_forms.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

namespace vd = voluna::detail;

constexpr int kTransientMagnetoDynamicTransientHoriented = 4;
// Passed both to the assembly and to the right-hand-side equation, so that the two work on the
// pair of value sets: K with rhs, M with rhs2.
constexpr int kTwoSets = 3;
constexpr int kCurrentMagnetoDynamicTransientHoriented = 1;
constexpr int kVoltageMagnetoDynamicTransientHoriented = 2;
constexpr const char* kSolvingMagnetoDynamicTransientHoriented = "Solving matrix equation ...";

bool conducting(const fem3d_Element* el)
{
    // False for a missing element or one without a domain, so a facet with a single neighbour
    // counts as not conducting on its open side.
    return el && el->domain && el->domain->is_conductor();
}

// Size of a table indexed by domain id, which may have gaps: ids 0 and 3 give 4. It starts at 1,
// so that the table has an entry even without domains.
int domain_span(const Fem3d_Mesh* mesh)
{
    int span = 1;
    for (const fem3d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next)
        span = std::max(span, d->id + 1);
    // The elements are scanned as well as the list, because update_e_src_coeff indexes its table
    // with the id of the domain an element points to.
    for (const fem3d_Element* el = mesh->elements->head; el; el = el->next)
        if (el->domain)
            span = std::max(span, el->domain->id + 1);
    return span;
}

int edge_span(const fem3d_EdgeList* edges)
{
    int span = 0;
    for (const fem3d_Edge* e = edges->head; e; e = e->next)
        span = std::max(span, e->id + 1);
    return span;
}

// The source of a facet's panel of the given kinds, or none.
fem_Source* panel_source(const fem3d_Facet* f, bool voltage_too)
{
    fem_Source* s = f->terminal ? f->terminal->source : nullptr;
    if (s == nullptr)
        return nullptr;
    // A current source qualifies in either mode, a voltage source when voltage_too is set. The cut
    // currents ask without voltages, the domain values with them.
    return s->type() == kCurrentMagnetoDynamicTransientHoriented ||
                   (voltage_too && s->type() == kVoltageMagnetoDynamicTransientHoriented)
               ? s
               : nullptr;
}

// The static level's held rows: the cuts' unknowns.
std::vector<int> cut_rows(const Fem3d_Mesh* mesh, int n)
{
    std::vector<int> rows;
    // The cuts' unknowns are numbered behind the field's: with 10 field unknowns and n = 12 the
    // held rows are 10 and 11.
    for (int r = vd::field_unknowns(mesh); r < n; ++r)
        rows.push_back(r);
    return rows;
}

} // namespace

void fem3d_MagnetoDynamicTransient::free_cut_tables()
{
    // Relies on cut_rows_ still being the row count the tables were allocated with. The pointers
    // and counts are reset below, so a second call finds nothing to free.
    for (int e = 0; e < cut_rows_; ++e) {
        delete[](edge_cut_ids ? edge_cut_ids[e] : nullptr);
        delete[](edge_cut_coefs ? edge_cut_coefs[e] : nullptr);
    }
    delete[] edge_cut_ids;
    delete[] edge_cut_coefs;
    edge_cut_ids = nullptr;
    edge_cut_coefs = nullptr;
    cut_rows_ = 0;
    num_cuts = 0;
}

// Per edge id: its cut numbers (from 1) and their signed coefficients from
// the edge's link record, zeros after.
void fem3d_MagnetoDynamicTransient::fill_cut_tables()
{
    // Besides releasing the old tables this sets num_cuts back to 0, which the maximum below
    // starts from.
    free_cut_tables();
    fem3d_EdgeList* edges = fem3d_mesh->edges;
    // The ids in a link carry a sign for the direction, so the highest cut number is the maximum
    // of their absolute values.
    for (const fem3d_Edge* e = edges->head; e; e = e->next)
        for (int j = 0; e->links && j < e->links->n; ++j)
            num_cuts = std::max(num_cuts, std::abs(e->links->ids[j]));
    cut_rows_ = edge_span(edges);
    edge_cut_ids = new int*[static_cast<std::size_t>(std::max(cut_rows_, 1))]();
    edge_cut_coefs = new double*[static_cast<std::size_t>(std::max(cut_rows_, 1))]();
    // Rows have num_cuts entries but at least one, so ids[0] can be read even when no edge has a
    // link. A second entry exists only with two cuts or more, which readers must check.
    const int width = std::max(num_cuts, 1);
    for (int r = 0; r < cut_rows_; ++r) {
        edge_cut_ids[r] = new int[static_cast<std::size_t>(width)]();
        edge_cut_coefs[r] = new double[static_cast<std::size_t>(width)]();
    }
    for (const fem3d_Edge* e = edges->head; e; e = e->next) {
        if (e->id < 0 || e->links == nullptr)
            continue;
        for (int j = 0; j < e->links->n && j < width; ++j) {
            const int id = e->links->ids[j];
            // The sign moves from the id to the coefficient: id -2 with coefficient 0.5 is stored
            // as cut 2 with -0.5. An id of 0 marks the end of a row.
            edge_cut_ids[e->id][j] = std::abs(id);
            edge_cut_coefs[e->id][j] = (id < 0 ? -1.0 : 1.0) * e->links->coeffs[j];
        }
    }
}

void fem3d_MagnetoDynamicTransient::h_oriented_solver()
{
    // The steps lift no fixed potential: their boundary values stay 0.
    for (const fem3d_Dirichlet* c = fem3d_sys->bndcd_list ? fem3d_sys->bndcd_list->dirichlet.head
                                                          : nullptr;
         c; c = c->next)
        if (c->value != 0.0 || c->is_expression)
            vd::not_available(
                "fixed scalar potentials other than 0 in the h-oriented transient magnetics");
    fem3d_DofList dofs(fem3d_sys, fem3d_mesh);
    dofs.log_file = log_file;
    // Must come before the counts are read: it generates the cuts, fills the cut tables and
    // numbers the unknowns.
    h_oriented_variable_management(dofs);
    num_dofs = dofs.num_dofs;
    // The entry count includes the diagonal, which the matrix stores apart: 100 unknowns with 900
    // entries leave 800 off-diagonal terms.
    num_nonzeros = dofs.non_zero_entries - num_dofs;
    bool newton_raphson = false;
    for (const fem3d_Domain* d = fem3d_mesh->domains ? fem3d_mesh->domains->head : nullptr; d;
         d = d->next)
        newton_raphson = newton_raphson || d->is_nonlinear();
    std::printf("newton_raphson=%d\n", newton_raphson ? 1 : 0);
    delete[] solution;
    solution = new double[num_dofs > 0 ? num_dofs : 1]();
    // A coupled analysis stops here, with the unknowns numbered and the solution allocated and
    // zeroed but no time step taken.
    if (fem3d_sys->is_coupled)
        return;
    if (newton_raphson)
        h_oriented_solve_nl_transient_equation(dofs);
    else
        h_oriented_solve_transient_equation(dofs);
}

void fem3d_MagnetoDynamicTransient::h_oriented_variable_management(fem3d_DofList& dofs)
{
    vd::HOrientedNumbering how;
    how.problem_type = kTransientMagnetoDynamicTransientHoriented;
    how.build_cuts = [this](fem3d_Cut& cut) {
        if (fem3d_sys->bem_domains_used)
            cut.build_cuts_with_volume_scan();
        else
            cut.build_cuts();
    };
    // After the generation, so that a first run sees its own cuts.
    how.after_cuts = [this] { fill_cut_tables(); };
    vd::number_h_oriented_unknowns(fem3d_sys, fem3d_mesh, dofs, how);
}

void fem3d_MagnetoDynamicTransient::h_oriented_equation_setup(Fem_Matrix* a, fem3d_DofList& dofs)
{
    fem3d_mesh->points->reset_source();
    const int n = dofs.num_dofs;
    const int m = dofs.non_zero_entries - n;
    // Both sets get the same dimension and term count, since later code addresses terms and terms2
    // with the same index k of one row structure.
    a->initiation(n, m);
    a->initiation2(n, m);
    a->symmetric = true;
    fem3d_matrix_equation equation(fem3d_sys, fem3d_mesh, a, dofs, kTwoSets);
    equation.h_oriented_matrix_assembly();
    equation.elm_mtx_delete();
}

// Writes each edge's source at time t into value3. Edges on cuts get the sum of their cut currents
// times their coefficients; the other edges of an element get the unit source times the value of
// the element's domain. Needs the tables of fill_cut_tables and does nothing when value3 is not
// allocated.
void fem3d_MagnetoDynamicTransient::update_e_src_coeff(Fem3d_Sys*, Fem3d_Mesh* mesh, double t)
{
    fem3d_EdgeList* edges = mesh->edges;
    if (edges->value3 == nullptr)
        return;
    const double* unit = edges->source;
    // v is indexed by domain id and c by cut number. Cuts count from 1, so c has one entry more
    // than there are cuts and c[0] stays 0.
    std::vector<double> v(static_cast<std::size_t>(domain_span(mesh)), 0.0);
    std::vector<double> c(static_cast<std::size_t>(num_cuts + 1), 0.0);
    std::vector<const fem3d_Domain*> entries;
    // The cut edges are summed with += further down, so the values of the previous time must go
    // first.
    for (const fem3d_Edge* e = edges->head; e; e = e->next)
        edges->value3[e->id] = 0.0;
    const auto cuts_of = [&](const fem3d_Edge* e) -> const int* {
        // Null when there are no cuts or the edge id lies outside the table; callers treat that
        // like a row starting with 0, an edge on no cut.
        return e->id >= 0 && e->id < cut_rows_ && num_cuts > 0 ? edge_cut_ids[e->id] : nullptr;
    };
    for (fem3d_Panel* panel = mesh->panels ? mesh->panels->head : nullptr; panel;
         panel = panel->next) {
        // Cut currents: the first facet of the panel with a current source.
        for (const fem3d_Facet* f = mesh->facets->head; f; f = f->next) {
            if (f->terminal != panel)
                continue;
            fem_Source* s = panel_source(f, false);
            if (s == nullptr)
                continue;
            s->update_time_space(t, nullptr);
            const double current = s->value();
            bool set = false;
            for (int k = 0; k < f->n_edges; ++k) {
                const fem3d_Edge* e = f->edges[k];
                const int* ids = cuts_of(e);
                if (ids == nullptr || ids[0] == 0)
                    continue;
                // The test on num_cuts comes first because with a single cut the row has no second
                // entry. The current is derived from one coefficient, so an edge on two cuts
                // cannot be resolved and is rejected.
                if (num_cuts > 1 && ids[1] != 0)
                    throw yException3D(
                        vd::kInputErrorType, vd::kBadInputCode,
                        "h-oriented transient magnetics: edge %d of the current panel %d lies on "
                        "more than one cut",
                        e->id, panel->id);
                const double coef = edge_cut_coefs[e->id][0];
                if (coef != 0.0 && unit)
                    c[static_cast<std::size_t>(ids[0])] = unit[e->id] / coef * current;
                set = true;
            }
            // A facet without an edge on a cut does not end the search; the next facet of the
            // panel is tried.
            if (set)
                break;
        }
        // Panel value on the domains on both sides of its first driven facet.
        const fem3d_Facet* driven = nullptr;
        for (const fem3d_Facet* f = mesh->facets->head; f && driven == nullptr; f = f->next)
            if (f->terminal == panel && panel_source(f, true))
                driven = f;
        // A panel without a driving source contributes neither a domain value nor a starting point
        // for the spreading below.
        if (driven == nullptr)
            continue;
        fem_Source* s = panel_source(driven, true);
        if (s->type() == kVoltageMagnetoDynamicTransientHoriented || s->is_expr())
            s->update_time_space(t, nullptr);
        const double value = s->value();
        const fem3d_Element* e1 = driven->elem[0];
        const fem3d_Element* e2 = driven->elem[1];
        if (e1 && e1->domain)
            v[static_cast<std::size_t>(e1->domain->id)] = value;
        if (e2 && e2->domain)
            v[static_cast<std::size_t>(e2->domain->id)] = value;
        // The conducting side is where the spreading starts, the first element's domain if both
        // conduct. With no conductor on either side the entry is null and the loop over it ends at
        // once.
        entries.push_back(conducting(e1) ? e1->domain : (conducting(e2) ? e2->domain : nullptr));
    }
    for (const fem3d_Edge* e = edges->head; e; e = e->next)
        if (const int* ids = cuts_of(e))
            for (int k = 0; k < num_cuts && ids[k] != 0; ++k)
                edges->value3[e->id] +=
                    c[static_cast<std::size_t>(ids[k])] * edge_cut_coefs[e->id][k];
    // Touching conductors share the value of the driven one.
    for (const fem3d_Domain* start : entries) {
        const fem3d_Domain* d = start;
        // One sweep over the facets per conducting domain. d is the domain the walk has reached
        // and moves on within a sweep, so the facets' order decides how far one sweep gets.
        for (const fem3d_Domain* pass = mesh->domains ? mesh->domains->head : nullptr; pass && d;
             pass = pass->next) {
            if (!pass->is_conductor())
                continue;
            for (const fem3d_Facet* f = mesh->facets->head; f; f = f->next) {
                if (!conducting(f->elem[0]) || !conducting(f->elem[1]))
                    continue;
                const fem3d_Domain* a = f->elem[0]->domain;
                const fem3d_Domain* b = f->elem[1]->domain;
                // Goes on only where two different domains meet and exactly one of them is d.
                if (a == b || ((a == d) == (b == d)))
                    continue;
                double& va = v[static_cast<std::size_t>(a->id)];
                double& vb = v[static_cast<std::size_t>(b->id)];
                // A nonzero value is copied over the facet, side 0 first: 5 and 0 become 5 and 5,
                // 0 and 3 become 3 and 3, while 4 and 7 become 4 and 4.
                if (va != 0.0)
                    vb = va;
                if (vb != 0.0)
                    va = vb;
                d = a == d ? b : a;
            }
        }
    }
    for (const fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        if (el->domain == nullptr)
            continue;
        const double scale = v[static_cast<std::size_t>(el->domain->id)];
        for (int k = 0; k < el->n_edges; ++k) {
            const fem3d_Edge* e = el->edges[k];
            const int* ids = cuts_of(e);
            // Assigned, not added, because neighbouring elements share the edge and adding would
            // count it once per element. Edges on a cut keep the sum formed above.
            if (ids == nullptr || ids[0] == 0)
                edges->value3[e->id] = scale * (unit ? unit[e->id] : 0.0);
        }
    }
}

// Every edge's value is its scaled source, then x maps onto the points and
// the edges with unknowns and into the primal file. The unknowns are the
// field beside the source (the source terms enter the right-hand side), so
// an edge with an unknown maps the unknown plus its own scaled source.
void fem3d_MagnetoDynamicTransient::map_with_sources()
{
    add_source_to_solution(fem3d_mesh);
    const fem3d_EdgeList* edges = fem3d_mesh->edges;
    // The sources go into a copy, so the bare unknowns survive for the next step's M x_(k-1). The
    // size is at least 1, like the allocation of solution.
    std::vector<double> total(solution, solution + std::max(num_dofs, 1));
    // Edges can share an unknown; the flag makes the first of them add its source and the others
    // skip it.
    std::vector<unsigned char> added(total.size(), 0);
    for (const fem3d_Edge* e = edges->head; e && edges->value3; e = e->next)
        if (e->dof_no >= 0 && e->dof_no < num_dofs && !added[static_cast<std::size_t>(e->dof_no)]) {
            // The edge's sign turns its source into the unknown's direction: unknown 1.0, sign -1
            // and source 0.25 give 0.75.
            total[static_cast<std::size_t>(e->dof_no)] += e->sign * edges->value3[e->id];
            added[static_cast<std::size_t>(e->dof_no)] = 1;
        }
    double* const unknowns = solution;
    solution = total.data();
    // e_oriented_solution_map reads the member, which now points into a local vector. The
    // destructor puts the owned array back even if the mapping throws; otherwise a later delete[]
    // would hit the vector's memory.
    struct Restore {
        double*& member;
        double* value;
        ~Restore() { member = value; }
    } restore{solution, unknowns};
    e_oriented_solution_map();
}

// Solves M x_0 = b(0) for the field unknowns with the cuts' unknowns held at 0. On a failed solve
// or a stop it simply returns; the caller looks at status_ and cancelled_.
void fem3d_MagnetoDynamicTransient::h_oriented_solve_first_step_equation(Fem_Matrix* a,
                                                                         Fem_Matrix* s)
{
    const int first = vd::field_unknowns(fem3d_mesh);
    const int n = a->dim;
    // Gives S the structure of A, so the index k below means the same entry in both.
    vd::size_like(*a, *s);
    for (int r = 0; r < n; ++r) {
        // A held row keeps a diagonal and loses its right-hand side and couplings, so its unknown
        // comes out as 0. Borrowing the first diagonal of M instead of 1 keeps the row in the
        // scale of the others.
        s->diagonal[r] = r < first ? a->diagonal2[r] : a->diagonal2[0];
        s->rhs[r] = r < first ? a->rhs2[r] : 0.0;
        for (int k = a->row_start[r]; k < a->row_start[r + 1]; ++k)
            s->terms[k] = a->col_index[k] < first && r < first ? a->terms2[k] : 0.0;
    }
    if (stage(kSolvingMagnetoDynamicTransientHoriented))
        return;
    solved(vd::solve_linear(fem3d_sys, s, solution));
    // The caller sizes S anew for the step matrix.
    s->matrix_clear();
}

void fem3d_MagnetoDynamicTransient::h_oriented_solve_transient_equation(fem3d_DofList& dofs)
{
    Fem3d_Sys* sys = fem3d_sys;
    Fem3d_Mesh* mesh = fem3d_mesh;
    const int n = num_dofs;
    const int points = sys->num_time_steps;
    fem3d_Energy losses(sys, mesh, 7), energies(sys, mesh, 8);
    losses.elm_mtx_allocation();
    energies.elm_mtx_allocation();
    mesh->edges->reset_solution();
    mesh->points->reset_solution();
    mesh->points->reset_source();
    vd::OwnedMatrix a_owner, s_owner;
    Fem_Matrix& A = *a_owner.get();
    Fem_Matrix& S = *s_owner.get();
    // Releases A's second value set on all ways out of the method, early returns included. Being
    // declared after the owner, it is destroyed while the matrix still exists.
    struct SecondSet {
        Fem_Matrix& m;
        ~SecondSet() { m.matrix2_clear(); }
    } second{A};
    // Spread, A holds only the two right-hand sides that b(t) fills.
    std::unique_ptr<vd::DistributedHOrientedSteps> spread;
    if (n > 0 && vd::distributes_h_oriented_steps(*sys, *mesh, dofs)) {
        A.initiation(n, 0);
        A.initiation2(n, 0);
        spread = std::make_unique<vd::DistributedHOrientedSteps>(mesh, dofs);
    } else {
        h_oriented_equation_setup(&A, dofs);
    }
    fem3d_matrix_equation equation(sys, mesh, dofs, &A, kTwoSets);
    // Forms b(at) in rhs2. Both right-hand sides are cleared first, and the edges' scaled sources
    // are brought to the same time before the equation is evaluated.
    const auto source_term = [&](double at) {
        std::fill(A.rhs, A.rhs + n, 0.0);
        std::fill(A.rhs2, A.rhs2 + n, 0.0);
        update_e_src_coeff(sys, mesh, at);
        equation.edge_element_rhs_update_h_oriented(at);
    };
    // Needed before b_prev is copied just below, and by the static solve, whose right-hand side is
    // b(0).
    source_term(0.0);
    std::vector<double> x_prev(static_cast<std::size_t>(n), 0.0), w(x_prev),
        b_prev(A.rhs2, A.rhs2 + n);
    theta = 1.0;
    std::fill(solution, solution + n, 0.0);
    first_record_ = sol;
    const fem3d_EdgeList* edges = mesh->edges;
    // Without a unit source field the static solve is skipped and the stepping starts from rest,
    // with x_prev at 0.
    if (edges->source && vd::any_nonzero(edges->source, edges->count)) {
        if (initial_message(points))
            return close_records();
        std::printf(" solve_first_step_nl_equation.\n");
        if (!spread)
            h_oriented_solve_first_step_equation(&A, &S);
        else if (!stage(kSolvingMagnetoDynamicTransientHoriented))
            solved(spread->solve_static(cut_rows(mesh, n), A.rhs2, solution));
        if (status_ != 0 || cancelled_)
            return close_records();
        map_with_sources();
        // With a single time point the static state is the whole result and no further record is
        // opened.
        if (points > 1)
            append_record();
        // map_with_sources leaves the bare unknowns in solution, so x_prev receives them without
        // the sources.
        std::copy(solution, solution + n, x_prev.begin());
        std::fill(solution, solution + n, 0.0);
    }
    std::printf(" Start time iteration.\n");
    std::unique_ptr<vd::RepeatedSolve> factors;
    std::vector<double> step_rhs(static_cast<std::size_t>(n), 0.0);
    if (!spread) {
        vd::size_like(A, S);
        // The matrix is combined for one time step and handed to the repeated solve once. A step
        // length that varied in the loop would need new values and new factors.
        vd::step_values(A, S, theta, sys->time_step);
        S.matrix_print(sys->project_folder);
        factors = std::make_unique<vd::RepeatedSolve>(sys, &S);
    }
    const auto step_solve = [&] {
        if (spread)
            return spread->solve_step(theta, time_step, step_rhs.data(), solution);
        // The repeated solve takes its right-hand side from S, so it is filled anew for each step.
        std::copy(step_rhs.begin(), step_rhs.end(), S.rhs);
        return factors->solve(solution);
    };
    step_count = 0;
    double t = 0.0;
    // The count includes time 0: 5 time points mean four steps, at dt to 4 dt.
    for (int k = 1; k < points; ++k) {
        sol->set_id(k);
        time_step = sys->time_step;
        if (step_message(k, points))
            break;
        // The product is written into x_prev, so the state moves to w first. From here to the end
        // of the step x_prev holds M x_(k-1), not the state.
        w = x_prev;
        if (spread)
            spread->mass_product(w.data(), x_prev.data());
        else
            vd::conductivity_product(A, w.data(), x_prev.data());
        t += time_step;
        source_term(t);
        std::printf(" rhs0=%e, rhs=%e\n", n > 1 ? A.rhs2[1] : 0.0,
                    n > 1 ? x_prev[1] / time_step : 0.0);
        // For one row with M x = 2, b going from 0.5 to 0.7 and dt = 0.1: 2 / 0.1 + 0.2 / 0.1 =
        // 22.
        for (int r = 0; r < n; ++r)
            step_rhs[static_cast<std::size_t>(r)] =
                x_prev[static_cast<std::size_t>(r)] / time_step +
                theta * (A.rhs2[r] - b_prev[static_cast<std::size_t>(r)]) / time_step;
        // Only after step_rhs is formed, which still needs b of the previous time.
        std::copy(A.rhs2, A.rhs2 + n, b_prev.begin());
        vd::print_first_nonzero("rhs", step_rhs.data(), n, t);
        // A stop or a failed solve leaves the loop before anything of this step is mapped or
        // counted; the records are still closed below.
        if (stage(kSolvingMagnetoDynamicTransientHoriented) || !solved(step_solve()))
            break;
        vd::print_first_nonzero("x_", solution, n, t);
        map_with_sources();
        // Comes after the mapping, which puts this step's field on the mesh. step_count still
        // counts from 0 here, so k = 1 passes 0 and the start time of its interval.
        energies.one_form_element_energy_integration(short{2}, 0.0, step_count, t - time_step);
        // Makes x_prev the state again after it served as the product's target; the next step
        // starts from it.
        std::copy(solution, solution + n, x_prev.begin());
        // The last time point opens no new record, which would stay empty.
        if (k < points - 1)
            append_record();
        ++step_count;
        std::printf(" step = %d\n", step_count);
    }
    close_records();
}
