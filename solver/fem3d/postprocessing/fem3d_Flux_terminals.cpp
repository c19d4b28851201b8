// Charge and current through terminals of a nodal potential. With chi the
// P1 indicator of a terminal's points, grad chi = sum_e (chi(b) - chi(a)) W_e
// over the edges a -> b (Whitney functions), so an edge weighs -1, +1 or 0
// and the element's share of the terminal flux is
//   sum_e w_e sum_h G_he v_h = int c grad v . grad chi,
// G the nodal-by-edge coupling matrix with the permittivity (charge) or the
// conductivity (current) c. Summed over the elements this is (K v) . chi,
// the charge or current that the discrete field puts on the terminal.
#include "fem3d_Flux.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_Basis.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Hexa_Basis.h"
#include "fem3d_MapSolution.h"
#include "fem3d_Panel.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Prism_Basis.h"
#include "fem3d_elementary_matrix.h"
#include "fem_Circuit_Port.h"
#include "fem_Material.h"
#include "fem_PortParam.h"
#include "yException3D.h"

#include "assembly/detail/unavailable.h"
#include "detail/error_codes.h"
#include "detail/solution_file.h"
#include "mesh/detail/solid_fields.h"
#include "postprocessing/detail/element_forms.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using voluna::detail::at;

// Bounds the local arrays w and v below, which hold one entry per edge or per nodal value of an
// element.
constexpr int kRowsFluxTerminals = 20;
constexpr const char* kChargeLine = " %s, value = %e\n";

double flux_of(const double* w, fem3d_Element* el, Fem3d_Mesh* mesh, double** rows, short code,
               double coefficient, int kind, fem3d_Basis* tetra, fem3d_Prism_Basis* prism,
               fem3d_Hexa_Basis* hexa)
{
    // The callers pass a basis for one kind and null for the other two. An element of another kind
    // would make the kernel work with a null table, so it is rejected before the matrix object is
    // built.
    if (el->kind != kind)
        throw yException3D(voluna::detail::kModelRecordType, voluna::detail::kModelRecordCode,
                           "flux_linked_to_element: element %d is of kind %d, the basis of kind %d",
                           el->id, el->kind, kind);
    fem3d_elementary_matrix em(code, el, coefficient, rows, mesh->scaling_factor, 1);
    em.element_kind = el->kind;
    em.tetra_basis = tetra;
    em.prism_basis = prism;
    em.hexa_basis = hexa;
    em.nodal_one_form_coupling_matrix();
    // Read after the kernel has run and limited to the length of v. For a tetrahedron with
    // mid-edge values it exceeds the vertex count, and the rows beyond the vertices belong to
    // edges in local order.
    const int nv = em.n_nodal < kRowsFluxTerminals ? em.n_nodal : kRowsFluxTerminals;
    double v[kRowsFluxTerminals] = {};
    const double* nodal = mesh->points->solution;
    const double* mid = mesh->edges->value0;
    // With 4 vertices, row 6 takes the mid-edge value of local edge 2. These values carry no
    // orientation sign.
    for (int h = 0; h < nv; ++h)
        v[h] = h < el->n_vertices ? at(nodal, el->vertices[h]->id)
                                  : at(mid, el->edges[h - el->n_vertices]->id);
    double sum = 0.0;
    for (int j = 0; j < el->n_edges; ++j) {
        // Most columns can drop out: a tetrahedron with a single vertex on the terminal has three
        // edges of nonzero weight, and the other three are skipped before their column is summed.
        if (w[j] == 0.0)
            continue;
        double g = 0.0;
        for (int h = 0; h < nv; ++h)
            g += em.result[h][j] * v[h];
        sum += w[j] * g;
    }
    return sum;
}

// Weights of the element's edges for the terminal whose points on() picks;
// false when every weight is 0. A prism's local edge running against its
// global edge takes the opposite weight.
template <class On> bool terminal_weights(const fem3d_Element& el, On on, double* w)
{
    bool any = false;
    for (int k = 0; k < el.n_edges; ++k) {
        const fem3d_Edge* e = el.edges[k];
        const bool a = on(e->p[0]), b = on(e->p[1]);
        // An edge with both ends on the terminal weighs 0, just like one that does not touch it,
        // since the indicator does not change along it. An edge that leaves the terminal weighs -1
        // and one that arrives weighs +1.
        w[k] = a == b ? 0.0 : (b ? 1.0 : -1.0);
        if (el.kind == 1)
            w[k] *= voluna::detail::edge_orientation(el, k);
        any = any || w[k] != 0.0;
    }
    // An element that lies wholly on the terminal gives false as well, so the callers skip it
    // without building a matrix.
    return any;
}

// Names may be null, and a null must not reach strcmp or a %s conversion.
const char* text(const char* s)
{
    return s ? s : "";
}

// The Dirichlet entries that make terminal c: the first entry on panel c
// and every entry of its name.
std::vector<const fem3d_Dirichlet*> terminal_entries(const fem3d_BndcdList* list, int c)
{
    std::vector<const fem3d_Dirichlet*> out;
    const fem3d_Dirichlet* first = nullptr;
    for (const fem3d_Dirichlet* d = list ? list->dirichlet.head : nullptr; d && !first; d = d->next)
        if (d->panel_id == c || (d->panel_id < 0 && d->id == c))
            first = d;
    if (first == nullptr)
        return out;
    for (const fem3d_Dirichlet* d = list->dirichlet.head; d; d = d->next)
        if (d == first ||
            (first->name && first->name[0] && std::strcmp(text(d->name), first->name) == 0))
            out.push_back(d);
    return out;
}

} // namespace

double fem3d_Flux::flux_linked_to_element(const double* w, fem3d_Element* el, fem3d_Basis& basis,
                                          short code, double coefficient)
{
    // The literal kind must agree with the position of the one basis that is not null. The same
    // holds for the two overloads below.
    return flux_of(w, el, fem3d_mesh_, elm_mtx_, code, coefficient, 0, &basis, nullptr, nullptr);
}

double fem3d_Flux::flux_linked_to_element(const double* w, fem3d_Element* el,
                                          fem3d_Prism_Basis& basis, short code, double coefficient)
{
    return flux_of(w, el, fem3d_mesh_, elm_mtx_, code, coefficient, 1, nullptr, &basis, nullptr);
}

double fem3d_Flux::flux_linked_to_element(const double* w, fem3d_Element* el,
                                          fem3d_Hexa_Basis& basis, short code, double coefficient)
{
    return flux_of(w, el, fem3d_mesh_, elm_mtx_, code, coefficient, 2, nullptr, nullptr, &basis);
}

double fem3d_Flux::element_terminal_flux(const double* w, fem3d_Element* el, short code,
                                         double coefficient)
{
    Fem3d_Sys& sys = *fem3d_sys_;
    // The tables are dereferenced in the switch, so their presence has to be checked first.
    voluna::detail::require_tables(sys, "the terminal flux");
    switch (el->kind) {
    case 0:
        return flux_linked_to_element(w, el, *sys.tetra_table, code, coefficient);
    case 1:
        return flux_linked_to_element(w, el, *sys.prism_table, code, coefficient);
    // Kinds other than 0 and 1 are treated as hexahedra here, and flux_of still throws when the
    // kind is not 2.
    default:
        return flux_linked_to_element(w, el, *sys.hexa_table, code, coefficient);
    }
}

void fem3d_Flux::find_terminal_elements(const std::vector<int>& panels, TerminalElements& kept)
{
    std::vector<int> missing;
    // Panels that an earlier call has already searched are skipped, and a panel named by several
    // records is searched once. Kept entries refer to elements of this mesh and to its boundary
    // entries, so they hold only while both stay unchanged.
    for (const int c : panels)
        if (kept.by_panel.count(c) == 0 &&
            std::find(missing.begin(), missing.end(), c) == missing.end())
            missing.push_back(c);
    if (missing.empty())
        return;
    // The flags are indexed by point id, and ids may have gaps, so the length comes from the
    // largest id and not from the point count.
    int span = 0;
    for (const fem3d_Point* q = fem3d_mesh_->points->head; q; q = q->next)
        span = std::max(span, q->id + 1);
    // Per terminal, the flags of its points; then one walk over the
    // elements serves every terminal.
    std::vector<std::vector<char>> on_terminal;
    std::vector<TerminalElements::Terminal*> terminals;
    for (const int c : missing) {
        const std::vector<const fem3d_Dirichlet*> entries =
            terminal_entries(fem3d_sys_->bndcd_list, c);
        std::vector<char> flags(span, 0);
        // Creates the entry even if no point or element is found, so that the later lookup with
        // at() succeeds and the search is not repeated. The address is kept below, so entries of
        // by_panel must not move when further panels are inserted.
        TerminalElements::Terminal& t = kept.by_panel[c];
        for (const fem3d_Point* q = fem3d_mesh_->points->head; q; q = q->next)
            for (const fem3d_Dirichlet* d : entries)
                if (q->ref == d->id || (d->domain_id > 0 && q->ref == d->domain_id)) {
                    flags[q->id] = 1;
                    // Recorded apart from the element list, because a terminal can have points and
                    // still no element with a nonzero weight. The resistance check relies on the
                    // difference.
                    t.any_point = true;
                }
        on_terminal.push_back(std::move(flags));
        terminals.push_back(&t);
    }
    double w[kRowsFluxTerminals];
    for (fem3d_Element* el = fem3d_mesh_->elements->head; el; el = el->next) {
        if (el->excluded)
            continue;
        // An element between two terminals is kept in both lists, with different weights.
        for (std::size_t k = 0; k < terminals.size(); ++k) {
            const std::vector<char>& flags = on_terminal[k];
            const auto on = [&](const fem3d_Point* q) { return flags[q->id] != 0; };
            if (!terminal_weights(*el, on, w))
                continue;
            TerminalElements::Terminal& t = *terminals[k];
            t.elements.push_back(el);
            // The offset is the length before the insertion, so this line must come first. A
            // tetrahedron with 6 weights followed by a prism with 9 gives offsets 0 and 6, and the
            // next element starts at 15.
            t.offsets.push_back(static_cast<int>(t.weights.size()));
            t.weights.insert(t.weights.end(), w, w + el->n_edges);
        }
    }
}

void fem3d_Flux::nodal_element_flux_integration(fem_Circuit_Port* port)
{
    const int type = fem3d_sys_->problem_type;
    if (type != 0 && type != 1)
        throw yException3D(voluna::detail::kProblemType, voluna::detail::kProblemTypeCode,
                           "terminal flux of port \"%s\": problem type %d is not electric",
                           port ? text(port->name) : "", type);
    if (port->count_0 < 1 || port->pid_0 == nullptr)
        throw yException3D(voluna::detail::kModelRecordType, voluna::detail::kModelRecordCode,
                           "terminal flux: port \"%s\" has no panel on its first side",
                           text(port->name));
    // Code 0 selects the permittivity and gives a charge, code 1 the conductivity and gives a
    // current.
    const short code = type == 0 ? 0 : 1;
    const int p = port->pid_0[0];
    std::vector<fem_PortParam*> records;
    std::vector<int> panels;
    for (fem_PortParam* r = port->param_list; r; r = r->next) {
        // A side without panels becomes -1, which the check on c below turns into an error instead
        // of a lookup.
        const int r0 = r->count_0 > 0 && r->pid_0 ? r->pid_0[0] : -1;
        const int r1 = r->count_1 > 0 && r->pid_1 ? r->pid_1[0] : -1;
        // Resistance: the record's side that is not the excited panel; a
        // record of another port (an off-diagonal entry beside a shared
        // ground) collects through its own first terminal.
        int c = r0;
        if (type == 1) {
            if (r0 == p && r1 == p)
                throw yException3D(
                    voluna::detail::kModelRecordType, voluna::detail::kModelRecordCode,
                    "resistance of port \"%s\": its record \"%s\" names both sides of it",
                    text(port->name), text(r->name));
            if (r0 == p)
                c = r1;
        }
        if (c < 0)
            throw yException3D(voluna::detail::kModelRecordType, voluna::detail::kModelRecordCode,
                               "terminal flux of port \"%s\": record \"%s\" has no panel",
                               text(port->name), text(r->name));
        // Both vectors grow together, so panels[k] is the terminal of records[k] in the loops
        // below.
        records.push_back(r);
        panels.push_back(c);
    }
    TerminalElements local;
    // With a kept store attached, the element lists and weights are reused by later calls for the
    // same panels, and just the potential is read anew. Otherwise they end with this call.
    TerminalElements& kept = kept_terminals_ ? *kept_terminals_ : local;
    find_terminal_elements(panels, kept);
    std::vector<double> sums(records.size(), 0.0);
    for (std::size_t k = 0; k < records.size(); ++k) {
        const TerminalElements::Terminal& t = kept.by_panel.at(panels[k]);
        // No point on the terminal: no element contributes, and the sum 0
        // would read as an infinite resistance.
        if (type == 1 && !t.any_point)
            throw yException3D(
                voluna::detail::kModelRecordType, voluna::detail::kModelRecordCode,
                "resistance of port \"%s\": its record \"%s\" names no terminal (panel %d has no "
                "Dirichlet point)",
                text(port->name), text(records[k]->name), panels[k]);
        for (std::size_t i = 0; i < t.elements.size(); ++i)
            sums[k] +=
                element_terminal_flux(t.weights.data() + t.offsets[i], t.elements[i], code, 0.0);
    }
    // The results are written after all records have been integrated, so an exception above leaves
    // the records with their former values.
    for (std::size_t k = 0; k < records.size(); ++k) {
        fem_PortParam* r = records[k];
        if (type == 0) {
            // Scales farads to femtofarads: 2.3e-15 becomes 2.3. The charge counts as a
            // capacitance when the terminals are driven with 1 V.
            r->value = sums[k] * 1e15;
            std::printf(kChargeLine, text(r->name), r->value);
        } else {
            // The current direction depends on the side that collects, so its sign is dropped. The
            // reciprocal is a resistance for a drive of 1 V.
            r->value = 1.0 / std::fabs(sums[k]);
        }
    }
}

namespace {

// The terminal shares file: case name, "_flux" or "_current", ".sol".
voluna::detail::OwnedFile open_shares_file(Fem3d_Sys& sys, std::string& path)
{
    // The path is handed back through the reference, because write_shares needs it for its own
    // error message.
    path = std::string(sys.case_name()) + (sys.problem_type == 0 ? "_flux" : "_current") + ".sol";
    // Mode "w+" discards the contents of an earlier file. The owning handle closes the file when
    // it goes out of scope, also after an exception.
    voluna::detail::OwnedFile file(std::fopen(path.c_str(), "w+"));
    if (!file)
        throw yException3D(voluna::detail::kRunFileType, voluna::detail::kRunFileCode,
                           "Unable to open the terminal file %s for writing", path.c_str());
    std::fprintf(file.get(),
                 "NodeSolution\nPrbFile %s\nQuantities 1 ScalarPotential\nTimeSteps 1\n",
                 sys.case_name());
    return file;
}

void write_shares(FILE* file, const std::vector<double>& shares, const std::string& path)
{
    // Each id up to the span gets a line. Ids that no point uses and points off the terminals
    // appear with 0, so a line's position equals its point id.
    for (std::size_t i = 0; i < shares.size(); ++i)
        std::fprintf(file, "   %6d %15.6e\n", static_cast<int>(i), shares[i]);
    // The error flag of a stream stays set, so this one test also covers the header and the
    // element lines written before.
    if (std::ferror(file))
        throw yException3D(voluna::detail::kRunFileType, voluna::detail::kRunFileCode,
                           "Unable to write the terminal file %s", path.c_str());
}

int point_span(const Fem3d_Mesh& mesh)
{
    // An empty mesh gives 0, and the arrays sized with it are then empty.
    int span = 0;
    for (const fem3d_Point* p = mesh.points->head; p; p = p->next)
        span = std::max(span, p->id + 1);
    return span;
}

// A third of h to each vertex of a tetrahedron that lies on the terminal.
template <class On>
void share_to_vertices(const fem3d_Element& el, On on, double h, std::vector<double>& shares)
{
    if (el.kind != 0)
        return;
    for (int i = 0; i < el.n_vertices; ++i)
        if (on(el.vertices[i]))
            shares[el.vertices[i]->id] += h / 3.0;
}

short electric_code(const Fem3d_Sys& sys, const char* what)
{
    if (sys.problem_type != 0 && sys.problem_type != 1)
        throw yException3D(voluna::detail::kProblemType, voluna::detail::kProblemTypeCode,
                           "%s: problem type %d is not electric", what, sys.problem_type);
    return sys.problem_type == 0 ? 0 : 1;
}

} // namespace

void fem3d_Flux::nodal_element_flux_integration()
{
    Fem3d_Sys& sys = *fem3d_sys_;
    const short code = electric_code(sys, "terminal flux");
    std::vector<double> shares(point_span(*fem3d_mesh_), 0.0);
    double w[kRowsFluxTerminals];
    for (fem3d_Terminal* t = sys.bndcd_list ? sys.bndcd_list->terminal.head : nullptr; t;
         t = t->next) {
        // Here the terminal is found by its id alone, without the grouping by name that the port
        // overload uses.
        const auto on = [&](const fem3d_Point* q) { return q->ref == t->id; };
        double value = 0.0;
        for (fem3d_Element* el = fem3d_mesh_->elements->head; el; el = el->next)
            if (!el->excluded && terminal_weights(*el, on, w)) {
                const double h = element_terminal_flux(w, el, code, 0.0);
                // The total takes the full h of each element kind, whereas the shares are filled
                // from tetrahedra.
                value += h;
                share_to_vertices(*el, on, h, shares);
            }
        // The stored value is the raw charge or current. Only the printed number is inverted for
        // problem type 1.
        t->value = value;
        std::printf(kChargeLine, text(t->name), code == 0 ? value : 1.0 / value);
    }
    std::string path;
    // One file takes the shares of all terminals, so it is opened after the loop over them.
    voluna::detail::OwnedFile file = open_shares_file(sys, path);
    write_shares(file.get(), shares, path);
}

void fem3d_Flux::nodal_element_flux_integration(int n, int* indices, short* counts, int** nodes,
                                                double* out)
{
    Fem3d_Sys& sys = *fem3d_sys_;
    const short code = electric_code(sys, "terminal flux");
    const int span = point_span(*fem3d_mesh_);
    std::vector<char> terminal(span, 0), marked(span, 0);
    std::vector<fem3d_Element*> by_id;
    // Gives access by id for the lists passed in. Ids without an element stay null and are
    // reported as errors when a list names them.
    for (fem3d_Element* el = fem3d_mesh_->elements->head; el; el = el->next)
        if (el->id >= 0) {
            if (el->id >= static_cast<int>(by_id.size()))
                by_id.resize(el->id + 1, nullptr);
            by_id[el->id] = el;
        }
    std::vector<char> selected(by_id.size(), 0);
    for (int i = 0; i < n; ++i) {
        const int e = indices[i];
        if (e < 0 || e >= static_cast<int>(by_id.size()) || by_id[e] == nullptr)
            throw yException3D(voluna::detail::kModelRecordType, voluna::detail::kModelRecordCode,
                               "terminal flux: element %d of node list %d is not in the mesh", e,
                               i);
        for (int k = 0; k < counts[i]; ++k) {
            const int p = nodes[i][k];
            if (p < 0 || p >= span)
                throw yException3D(
                    voluna::detail::kModelRecordType, voluna::detail::kModelRecordCode,
                    "terminal flux: point %d of node list %d is not in the mesh", p, i);
            // All lists have to be read before the next loop, which asks for each vertex whether
            // any list has put it on the terminal.
            terminal[p] = 1;
        }
    }
    for (int i = 0; i < n; ++i) {
        fem3d_Element* el = by_id[indices[i]];
        selected[el->id] = 1;
        for (int v = 0; v < el->n_vertices; ++v)
            if (!terminal[el->vertices[v]->id])
                marked[el->vertices[v]->id] = 1;
    }
    for (fem3d_Element* el : by_id) {
        if (el == nullptr || selected[el->id])
            continue;
        bool has_terminal = false, has_marked = false;
        for (int v = 0; v < el->n_vertices; ++v) {
            has_terminal = has_terminal || terminal[el->vertices[v]->id];
            has_marked = has_marked || marked[el->vertices[v]->id];
        }
        // Adds the neighbours on the same side: they touch the terminal and share an off-terminal
        // vertex with a listed element. The marks no longer change here, so the selection grows by
        // one layer whatever the element order.
        selected[el->id] = has_terminal && has_marked;
    }
    const auto on = [&](const fem3d_Point* q) { return terminal[q->id] != 0; };
    std::vector<double> shares(span, 0.0);
    std::string path;
    // Opened before the walk, as each contributing element writes its own line ahead of the
    // shares.
    voluna::detail::OwnedFile file = open_shares_file(sys, path);
    double total = 0.0, selected_sum = 0.0;
    double w[kRowsFluxTerminals];
    for (fem3d_Element* el = fem3d_mesh_->elements->head; el; el = el->next) {
        if (el->excluded || !terminal_weights(*el, on, w))
            continue;
        const double h = element_terminal_flux(w, el, code, 0.0);
        // Elements with a negative id were left out of the table, so the id is tested before it is
        // used as an index.
        const bool sel = el->id >= 0 && selected[el->id];
        std::fprintf(file.get(), " %d, %d, %d, %d, %f", el->id, el->domain_id, sel ? 1 : 0,
                     el->n_edges, el->orientation);
        std::fprintf(file.get(), " val=%e. \n", h);
        (sel ? selected_sum : total) += h;
        share_to_vertices(*el, on, h, shares);
    }
    write_shares(file.get(), shares, path);
    *out = 0.0;
    // The selected elements see the terminal from the other side, so their sum is negated to give
    // both sides the same direction. If one side has no flux, the other is returned alone, and
    // with none on either side the result is 0.
    if (selected_sum != 0.0)
        *out = -selected_sum;
    if (total != 0.0)
        *out = total;
    // Averages the two sides: with 4e-15 outside the selection and -6e-15 inside it, the result is
    // (4e-15 + 6e-15) / 2 = 5e-15.
    if (selected_sum != 0.0 && total != 0.0)
        *out = (total - selected_sum) / 2.0;
}

void fem3d_Flux::nodal_element_flux_integration(fem_Circuit_Port* port, std::complex<double>* z,
                                                int n, double omega)
{
    Fem3d_Sys& sys = *fem3d_sys_;
    fem3d_PointList* points = fem3d_mesh_->points;
    // Entry k is paired with record k by position, so the boundary entries and the port's records
    // must be in the same order. Surplus records are allowed and are printed with the value they
    // already hold.
    std::vector<const fem3d_Dirichlet*> entries;
    for (const fem3d_Dirichlet* d = sys.bndcd_list ? sys.bndcd_list->dirichlet.head : nullptr; d;
         d = d->next)
        entries.push_back(d);
    std::vector<fem_PortParam*> records;
    for (fem_PortParam* r = port->param_list; r; r = r->next)
        records.push_back(r);
    if (records.size() < entries.size())
        throw yException3D(
            voluna::detail::kModelRecordType, voluna::detail::kModelRecordCode,
            "conductance of port \"%s\": %zu parameter records for %zu Dirichlet entries",
            text(port->name), records.size(), entries.size());
    // The susceptance is divided by omega further down to give a capacitance, so a zero frequency
    // cannot be evaluated.
    if (omega == 0.0 || n < 0)
        throw yException3D(voluna::detail::kModelRecordType, voluna::detail::kModelRecordCode,
                           "conductance of port \"%s\": angular frequency %g, %d values",
                           text(port->name), omega, n);
    const int span = point_span(*fem3d_mesh_);
    // The passes below use the mesh's nodal solution as working storage, so its contents are
    // copied here and put back at the end.
    std::vector<double> saved(points->solution ? points->solution : nullptr,
                              points->solution ? points->solution + span : nullptr);
    std::vector<double> part(n > 0 ? n : 1, 0.0);
    double w[kRowsFluxTerminals];
    // The element integral reads one real potential, so the complex solution is integrated in two
    // passes, real part first.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < n; ++i)
            part[i] = pass == 0 ? z[i].real() : z[i].imag();
        fem3d_MapSolution map{&sys, fem3d_mesh_, {}, nullptr};
        map.map_nodal_solution(part.data());
        // The fixed points hold their entry's part: value cos(phase) in the
        // real pass, value sin(phase) in the imaginary one (0 off entries).
        for (const fem3d_Point* q = points->head; q; q = q->next) {
            // A negative dof number marks a point outside the unknowns. These points are set after
            // the mapping, so that the prescribed value is the one that stays. If several entries
            // match, the last one counts.
            if (q->dof_no[0] >= 0)
                continue;
            double v = 0.0;
            for (const fem3d_Dirichlet* d : entries)
                if (q->ref == d->id)
                    v = d->value * (pass == 0 ? std::cos(d->phase) : std::sin(d->phase));
            points->solution[q->id] = v;
        }
        for (std::size_t k = 0; k < entries.size(); ++k) {
            const int panel = entries[k]->panel_id >= 0 ? entries[k]->panel_id : entries[k]->id;
            const auto on = [&](const fem3d_Point* q) { return q->ref == panel; };
            double g = 0.0, b = 0.0;
            for (fem3d_Element* el = fem3d_mesh_->elements->head; el; el = el->next) {
                if (el->excluded || el->kind != 0 || !terminal_weights(*el, on, w))
                    continue;
                // Permittivity code with coefficient 1.0 gives the integral without a material
                // value. Conductivity and permittivity are then applied by hand, so one matrix
                // serves both.
                const double d = element_terminal_flux(w, el, 0, 1.0);
                const fem_Material* m = el->domain ? el->domain->material : nullptr;
                const double sigma = m ? m->sigma : 0.0, eps = m ? m->epsilon : 0.0;
                // The current is (sigma + j omega eps) (d_re + j d_im). The real pass gives sigma
                // d_re to the real part and omega eps d_re to the imaginary part. The second pass
                // adds -omega eps d_im and sigma d_im, which explains the minus sign.
                g += pass == 0 ? sigma * d : -eps * omega * d;
                b += pass == 0 ? eps * omega * d : sigma * d;
            }
            // Turns the imaginary part into femtofarads: b = 6.28e-6 at omega = 6.28e9 is 1e-15 F
            // and is stored as 1.
            const double c = b * 1e15 / omega;
            fem_PortParam& r = *records[k];
            // The first pass assigns, so that a value of an earlier run is dropped, and the second
            // adds its share.
            r.cvalue =
                pass == 0 ? std::complex<double>(g, c) : r.cvalue + std::complex<double>(g, c);
        }
        // Runs after each pass, so the first set of lines shows the contribution of the real part
        // and the second set the complete values.
        for (const fem_PortParam* r : records)
            std::printf(" GC {%s}{%s} = %10.6e Simens, %10.6e fF\n", text(port->name),
                        text(r->name), r->cvalue.real(), r->cvalue.imag());
    }
    if (points->solution && !saved.empty())
        std::copy(saved.begin(), saved.end(), points->solution);
}

namespace {

// A domain of conductor group g lists the panel among its panels.
bool group_holds_panel(const Fem3d_Mesh& mesh, int group, int panel)
{
    // A group may consist of several domains, so the search goes on until one of them lists the
    // panel.
    for (const fem3d_Domain* d = mesh.domains ? mesh.domains->head : nullptr; d; d = d->next)
        if (d->aux_int_a == group)
            for (const fem3d_Panel* p : d->panels)
                if (p && p->id == panel)
                    return true;
    return false;
}

// The terminal lies on the record's first side: one of its panels, or the
// conductor (group) that holds its first panel.
bool terminal_of_record(const Fem3d_Mesh& mesh, const fem3d_Terminal& t, const fem_PortParam& r)
{
    if (r.count_0 < 1 || r.pid_0 == nullptr)
        return false;
    for (int i = 0; i < r.count_0; ++i)
        if (t.panel_id == r.pid_0[i] || (t.panel_id < 0 && t.id == r.pid_0[i]))
            return true;
    // Group numbers from 1 upwards are valid here. The fallback looks up the record's first panel
    // alone, which is enough when all its panels belong to one conductor.
    return t.conductor_group > 0 && group_holds_panel(mesh, t.conductor_group, r.pid_0[0]);
}

} // namespace

void fem3d_Flux::edge_element_flux_register(fem_Circuit_Port* port)
{
    const int type = fem3d_sys_->problem_type;
    if (type == 1)
        voluna::detail::not_available(
            "the terminal currents of the steady-current dual formulation");
    if (type != 0)
        throw yException3D(voluna::detail::kProblemType, voluna::detail::kProblemTypeCode,
                           "terminal charges of port \"%s\": problem type %d is not electrostatic",
                           port ? text(port->name) : "", type);
    if (port->count_0 < 1 || port->pid_0 == nullptr)
        throw yException3D(voluna::detail::kModelRecordType, voluna::detail::kModelRecordCode,
                           "terminal charges: port \"%s\" has no panel on its first side",
                           text(port->name));
    const fem3d_BndcdList* list = fem3d_sys_->bndcd_list;
    // The charge is read from the facet unknowns of the solution, so no element integral is needed
    // here, unlike in the nodal methods above.
    const double* facet_values = fem3d_mesh_->facets->value0;
    for (fem_PortParam* r = port->param_list; r; r = r->next) {
        // The charge of the record's conductor: the link values of its
        // terminals (a conductor of several panels may have several).
        double q = 0.0;
        // Kept apart from q, because a linked terminal may well carry a charge of 0, which must
        // not be reported as a missing link.
        bool found = false;
        for (const fem3d_Terminal* t = list ? list->terminal.head : nullptr; t; t = t->next)
            if (t->link_facet && terminal_of_record(*fem3d_mesh_, *t, *r)) {
                q += at(facet_values, t->link_facet->id) * t->link_coefficient;
                found = true;
            }
        if (!found)
            throw yException3D(
                voluna::detail::kModelRecordType, voluna::detail::kModelRecordCode,
                "terminal charges of port \"%s\": its record \"%s\" has no linked terminal",
                text(port->name), text(r->name));
        // A record whose first panel is also the port's first panel is the diagonal entry of the
        // capacitance matrix.
        const bool own = r->count_0 > 0 && r->pid_0 && r->pid_0[0] == port->pid_0[0];
        // The sign of q depends on the direction of the linked facet, so the magnitude is taken
        // and the sign set by position: positive on the diagonal, negative off it. A q of -2e-15
        // gives 2 for the port's own record, and 5e-16 gives -0.5 for another.
        r->value_2 = std::fabs(q) * 1e15 * (own ? 1.0 : -1.0);
        std::printf("%s, %s, value = %e\n", text(port->name), text(r->name), r->value_2);
    }
}
