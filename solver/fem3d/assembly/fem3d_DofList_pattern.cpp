// Sparsity patterns: for every element taken, the rows of one group of its
// unknowns (V vertex slot 0, V* every vertex slot, E edges, E2 second edge
// numbers, F facet sides, C edge links, L facet links, K the domain's
// circuit unknown) receive the columns of the groups the family couples,
// in the family's order. Symmetric rule: with symmetric storage only
// columns above the row; upper rule: only columns above the row always.
#include "fem3d_DofList.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_EdgeLink.h"
#include "fem3d_SourceList.h"
#include "fem_Source.h"

#include "assembly/detail/dof_columns.h"
#include "assembly/detail/dof_marks.h"
#include "assembly/detail/domain_groups.h"
#include "assembly/detail/unavailable.h"

#include <cstdio>
#include <vector>

namespace {

namespace vd = voluna::detail;

// Builds the column lists of the matrix rows, from which a matrix is later sized. A family method
// walks the mesh, gathers one element's row numbers and records into groups, and lets couple put
// columns into those records, one pair of groups at a time. The groups live outside the walk and
// are refilled per element, so nothing carries over. Numbers and records must already stand on
// vertices, edges, facets and links. Circuit rows go another way: couple_sources builds them
// source by source after the element walk. Counting comes last, because it has to see every
// inserted column.
constexpr const char* kNonZeroLine = " num_no_zero_entries =     %d\n";
constexpr int kVoltage = 2;
constexpr int kQuasiMagnetostaticDofListPattern = 3;
constexpr int kTransientMagnetic = 4;

// Unknowns of one group of an element: rows (numbers) with their records.
struct Group {
    // The two vectors run in parallel: entry i of one belongs to entry i of the other, so fill
    // them through add. Negative numbers and null records may be stored here; couple filters them.
    std::vector<int> row;
    std::vector<fem3d_Dof*> record;

    void clear()
    {
        row.clear();
        record.clear();
    }
    void add(int r, fem3d_Dof* d)
    {
        row.push_back(r);
        record.push_back(d);
    }
};

// Rows of `rows` receive the columns of `cols`; above_only keeps c > r.
void couple(const Group& rows, const Group& cols, bool above_only)
{
    for (std::size_t i = 0; i < rows.row.size(); ++i) {
        const int r = rows.row[i];
        fem3d_Dof* const d = rows.record[i];
        // A column needs just its number, so an entry with a null record is skipped as a row but
        // still serves as a column.
        if (r < 0 || d == nullptr)
            continue;
        // With rows and columns {5, 9, -1} and above_only, row 5 receives 9 and row 9 receives
        // nothing; without it both receive 5 and 9. The diagonal therefore enters only in the full
        // pattern.
        for (const int c : cols.row)
            if (c >= 0 && (!above_only || c > r))
                vd::insert_column(d, c);
    }
}

int mid_edge_count(const fem3d_Element* el)
{
    // An element without a domain yields 0, which leaves its E2 group empty.
    return el->domain ? el->domain->n_mid_edge_dof : 0;
}

void gather_vertices(const fem3d_Element* el, int n, Group& g)
{
    g.clear();
    for (int i = 0; i < n && i < el->n_vertices; ++i)
        g.add(el->vertices[i]->dof_no[0], el->vertices[i]->dof[0]);
}

void gather_vertex_slots(const fem3d_Element* el, int n, Group& g)
{
    g.clear();
    for (int i = 0; i < n && i < el->n_vertices; ++i) {
        const fem3d_Point* p = el->vertices[i];
        for (int s = 0; s < p->n_dof; ++s)
            g.add(p->dof_no[s], p->dof[s]);
    }
}

void gather_edges(const fem3d_Element* el, Group& g)
{
    g.clear();
    for (int k = 0; k < el->n_edges; ++k)
        g.add(el->edges[k]->dof_no, el->edges[k]->dof);
}

void gather_second_edges(const fem3d_Element* el, int n, Group& g)
{
    g.clear();
    for (int k = 0; k < n && k < el->n_edges; ++k)
        g.add(el->edges[k]->dof2_no, el->edges[k]->dof2);
}

void gather_edge_slots(const fem3d_Element* el, int n, Group& g)
{
    g.clear();
    for (int k = 0; k < n && k < el->n_edges; ++k) {
        const fem3d_Edge* e = el->edges[k];
        for (int s = 0; s < e->n_dof; ++s)
            g.add(e->dof_nos[s], e->dofs[s]);
    }
}

void gather_facet_sides(const fem3d_Element* el, Group& g)
{
    g.clear();
    const int nf = el->domain ? el->domain->n_facet_dof : 0;
    // Each facet has two sides: k = 5 is side 1 of facet 2, and an odd count ends on side 0 of its
    // last facet. The second bound guards against a domain count larger than the element's facets
    // can supply.
    for (int k = 0; k < nf && k / 2 < el->n_facets; ++k) {
        const fem3d_Facet* f = el->facets[k / 2];
        g.add(f->dof_no[k % 2], f->dof ? f->dof[k % 2] : nullptr);
    }
}

void add_link_records(const fem3d_EdgeLink* link, int n, Group& g)
{
    if (link == nullptr || link->dofs == nullptr)
        return;
    // The number is read from the record itself, so a link entry without a record is dropped here
    // instead of being kept as a bare column.
    for (int j = 0; j < n; ++j)
        if (fem3d_Dof* d = link->dofs[j])
            g.add(d->row, d);
}

void gather_edge_links(const fem3d_Element* el, int n_edges, Group& g)
{
    g.clear();
    for (int k = 0; k < n_edges && k < el->n_edges; ++k)
        add_link_records(el->edges[k]->links, el->edges[k]->n_links, g);
}

void gather_facet_links(const fem3d_Element* el, int n_facets, Group& g)
{
    g.clear();
    for (int k = 0; k < n_facets && k < el->n_facets; ++k)
        add_link_records(el->facets[k]->links, el->facets[k]->n_links, g);
}

// The unknown groups of one element, gathered once per element.
struct ElementGroups {
    Group V, Vs, E, E2, F, C, L, K, CK;

    // CK is left untouched: a family that needs it calls gather_links_with_circuit for the same
    // element as well.
    void gather(const fem3d_Element* el)
    {
        gather_vertices(el, el->n_vertices, V);
        gather_vertex_slots(el, el->n_vertices, Vs);
        gather_edges(el, E);
        gather_second_edges(el, mid_edge_count(el), E2);
        gather_facet_sides(el, F);
        gather_edge_links(el, el->n_edges, C);
        gather_facet_links(el, el->n_facets, L);
    }
};

bool symmetric_storage(const fem3d_DofList& list)
{
    return list.sys->sys_option != 0;
}

template <class F> void for_each_taken_element(Fem3d_Mesh* mesh, F f)
{
    vd::for_each_kept_element(mesh, f);
}

// The e-oriented E rows: for each edge its links, then the circuit
// unknown of a conductor element.
void gather_links_with_circuit(const fem3d_Element* el, Group& g)
{
    g.clear();
    const fem3d_Domain* d = el->domain;
    // The circuit unknown is repeated behind each edge's links, so a conductor element with six
    // edges puts it into g six times. A negative marker is passed on and dropped by couple.
    for (int k = 0; k < el->n_edges; ++k) {
        add_link_records(el->edges[k]->links, el->edges[k]->n_links, g);
        if (el->conductor && d)
            g.add(d->marker, d->circuit_dof);
    }
}

// The first domain of conductor group g: its circuit record and row.
const fem3d_Domain* circuit_domain(const Fem3d_Mesh* mesh, int g)
{
    // The first match in list order wins, so the order of the domains decides whose record takes
    // the circuit row. The result is null when the list is absent or no domain carries g, and
    // callers must test for that.
    for (const fem3d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d != nullptr;
         d = d->next)
        if (d->aux_int_a == g)
            return d;
    return nullptr;
}

// A taken element adds its edges (symmetric rule against r) and its
// domain's circuit row to R.
void couple_element_to_circuit(const fem3d_Element* el, fem3d_Dof* R, int r, bool symmetric)
{
    // The element must have a domain; both callers check this, and that its marker is not
    // negative, before they call.
    for (int k = 0; k < el->n_edges; ++k) {
        const int c = el->edges[k]->dof_no;
        if (c >= 0 && (!symmetric || c > r))
            vd::insert_column(R, c);
    }
    if (el->domain->marker >= 0)
        vd::insert_column(R, el->domain->marker);
}

bool in_sub_groups(const fem_Source* s, int n, int h)
{
    for (int m = 0; m < n; ++m)
        if (s->sub_group_id(m) == h)
            return true;
    return false;
}

// Fills the circuit row of sub group l in one of two ways. With f set, the row is coupled to the
// edges and circuit unknowns of elements; otherwise it receives only circuit columns computed from
// its own number.
void couple_sub_group(Fem3d_Mesh* mesh, const fem_Source* s, int l, bool symmetric)
{
    const int n = s->sub_group_count;
    const bool voltage = s->type() == kVoltage;
    const bool parallel = s->connection_type() == 1;
    const int g = s->sub_group_id(l);
    // The -1 for the last sub group is never compared with a domain: a non-voltage source reads
    // g_next only when f holds, which already means l < n - 1.
    const int g_next = l < n - 1 ? s->sub_group_id(l + 1) : -1;
    // In parallel, each voltage sub group gets an element row; in series only the first does. A
    // non-voltage source gives one to all sub groups but the last.
    const bool f = voltage ? (parallel || l == 0) : (l < n - 1);
    const fem3d_Domain* owner = circuit_domain(mesh, g);
    if (owner == nullptr || owner->circuit_dof == nullptr)
        return;
    fem3d_Dof* const R = owner->circuit_dof;
    const int r = owner->marker;
    vd::for_each_kept_element(mesh, [&](fem3d_Element* el) {
        if (el->domain == nullptr || el->domain->marker < 0 || !f)
            return;
        // Take sub groups {4, 7, 8}. Row 0 of a series voltage source takes elements of all three,
        // row 1 of a parallel one only those of 7, and row 1 of a non-voltage source those of 7
        // and 8.
        const int h = el->domain->aux_int_a;
        const bool taken =
            h == g || (voltage && !parallel && in_sub_groups(s, n, h)) || (!voltage && h == g_next);
        if (taken)
            couple_element_to_circuit(el, R, r, symmetric);
    });
    if (f)
        return;
    for (int m = 0; m < n; ++m) {
        if (m == l)
            continue;
        // This relies on the sub groups' circuit rows being numbered consecutively in sub group
        // order. With three non-voltage sub groups and r = 20 in the last, the columns are 18 and
        // 19. A later row of a series voltage source gets only r - 1, its predecessor.
        const int c = voltage ? (!parallel && m == l - 1 ? r - 1 : -1) : r - n + 1 + m;
        if (c >= 0)
            vd::insert_column(R, c);
    }
}

// Stands in for couple_sub_group when there are no sub groups to loop over: the source's own
// group_id selects both the owner of the row and the elements that fill it.
void couple_voltage_without_sub_groups(Fem3d_Mesh* mesh, const fem_Source* s, bool symmetric)
{
    const fem3d_Domain* owner = circuit_domain(mesh, s->group_id());
    if (owner == nullptr || owner->circuit_dof == nullptr)
        return;
    vd::for_each_kept_element(mesh, [&](fem3d_Element* el) {
        if (el->domain && el->domain->marker >= 0 && el->domain->aux_int_a == s->group_id())
            couple_element_to_circuit(el, owner->circuit_dof, owner->marker, symmetric);
    });
}

// The circuit rows of the sources of transient and time-harmonic magnetics.
void couple_sources(fem3d_DofList& list)
{
    const int t = list.sys->problem_type;
    if ((t != kQuasiMagnetostaticDofListPattern && t != kTransientMagnetic) ||
        list.sys->source_list == nullptr)
        return;
    const bool symmetric = symmetric_storage(list);
    for (const fem_Source* s : list.sys->source_list->sources) {
        if (s == nullptr)
            continue;
        const int n = s->sub_group_count;
        const bool voltage = s->type() == kVoltage;
        // Voltage sources always pass. Another source needs connection type 1 and a sub group
        // count other than 1; with a count of 0 it passes too, but the loop below then does
        // nothing.
        if (!voltage && !(s->connection_type() == 1 && n != 1))
            continue;
        for (int l = 0; l < n; ++l)
            couple_sub_group(list.mesh, s, l, symmetric);
        if (voltage && n == 0)
            couple_voltage_without_sub_groups(list.mesh, s, symmetric);
    }
}

// The rows of the edge-element family for one element.
void couple_edge_element(ElementGroups& u, bool sym)
{
    // Edge links and facet links are coupled to themselves but not to each other, so no C-L block
    // exists in this family.
    couple(u.E, u.E, sym);
    couple(u.E, u.F, sym);
    couple(u.E, u.C, sym);
    couple(u.E, u.L, sym);
    couple(u.F, u.F, sym);
    couple(u.F, u.C, sym);
    couple(u.F, u.L, sym);
    couple(u.C, u.C, sym);
    couple(u.L, u.L, sym);
}

} // namespace

void fem3d_DofList::edge_element_non_zero_entries(fem3d_DomainGroup* g)
{
    const bool sym = symmetric_storage(*this);
    ElementGroups u;
    for_each_taken_element(mesh, [&](fem3d_Element* el) {
        if (!vd::in_group(g, el))
            return;
        u.gather(el);
        couple_edge_element(u, sym);
    });
    // The total must be final here, since a group build sizes its matrix from non_zero_entries
    // afterwards.
    count_non_zero_entries();
    std::printf(kNonZeroLine, non_zero_entries);
}

void fem3d_DofList::edge_nodal_element_non_zero_entries()
{
    if (bem_mesh != nullptr)
        vd::not_available(
            "the interface pass of the edge-and-nodal pattern over a boundary-element mesh");
    const bool sym = symmetric_storage(*this);
    ElementGroups u;
    // The list is walked directly because excluded elements count here too: they couple vertices
    // and second edge numbers, while the others get the edge-element blocks.
    for (fem3d_Element* el = mesh->elements->head; el != nullptr; el = el->next) {
        u.gather(el);
        if (!el->excluded) {
            couple_edge_element(u, sym);
            continue;
        }
        couple(u.V, u.V, sym);
        couple(u.V, u.E2, sym);
        couple(u.E2, u.E2, sym);
    }
    count_non_zero_entries();
}

void fem3d_DofList::e_oriented_non_zero_entries()
{
    const bool sym = symmetric_storage(*this);
    ElementGroups u;
    Group first_facet_links;
    for_each_taken_element(mesh, [&](fem3d_Element* el) {
        u.gather(el);
        gather_links_with_circuit(el, u.CK);
        // E and F rows take the links of all facets as columns, but the block of facet links with
        // themselves uses only the first four facets.
        gather_facet_links(el, 4, first_facet_links);
        const bool eddy = el->domain && el->domain->is_eddycurrent();
        couple(u.E, u.E, sym);
        couple(u.E, u.F, sym);
        couple(u.E, u.CK, sym);
        couple(u.E, u.L, sym);
        // Vertex and second edge columns join the E rows only in eddy-current domains, whereas the
        // F rows below take them in every domain.
        if (eddy) {
            couple(u.E, u.V, sym);
            couple(u.E, u.E2, sym);
        }
        for (const Group* cols : {&u.F, &u.C, &u.L, &u.V, &u.E2})
            couple(u.F, *cols, sym);
        couple(u.C, u.C, sym);
        couple(u.C, u.E, sym);
        couple(first_facet_links, first_facet_links, sym);
        if (eddy) {
            couple(u.V, u.V, sym);
            // Under symmetric storage the E rows have already taken the V columns, so the mirrored
            // block is entered only when both halves are stored. The E2 rows below follow the same
            // reasoning.
            if (!sym)
                couple(u.V, u.E, sym);
            couple(u.V, u.E2, sym);
            if (!sym) {
                couple(u.E2, u.V, sym);
                couple(u.E2, u.E, sym);
            }
        }
        couple(u.E2, u.E2, sym);
    });
    // Circuit rows must be complete before the count, or their entries would be missing from the
    // total.
    couple_sources(*this);
    count_non_zero_entries();
}

void fem3d_DofList::e_oriented_non_zero_entries_darwin()
{
    const bool sym = symmetric_storage(*this);
    ElementGroups u;
    Group first_facet_links;
    for_each_taken_element(mesh, [&](fem3d_Element* el) {
        u.gather(el);
        gather_facet_links(el, 4, first_facet_links);
        // Unlike the family above, the E rows take every vertex slot and do so without an
        // eddy-current test; the V rows further down still use slot 0 alone.
        for (const Group* cols : {&u.E, &u.F, &u.C, &u.L, &u.Vs, &u.E2})
            couple(u.E, *cols, sym);
        for (const Group* cols : {&u.F, &u.C, &u.L, &u.V, &u.E2})
            couple(u.F, *cols, sym);
        couple(u.C, u.C, sym);
        couple(first_facet_links, first_facet_links, sym);
        couple(u.V, u.V, sym);
        if (!sym)
            couple(u.V, u.E, sym);
        couple(u.V, u.E2, sym);
        couple(u.E2, u.E2, sym);
    });
    count_non_zero_entries();
}

void fem3d_DofList::h_oriented_non_zero_entries()
{
    ElementGroups u;
    Group first_edge_links;
    for_each_taken_element(mesh, [&](fem3d_Element* el) {
        u.gather(el);
        gather_edge_links(el, 6, first_edge_links);
        // The upper rule holds here whatever the storage. Each mixed pair is entered from one side
        // only, so it is kept just where the column group's number lies above the row's: V row 3
        // receives edge 8, but V row 8 would not receive edge 3.
        for (const Group* cols : {&u.V, &u.E2, &u.E, &u.F, &u.C, &u.L})
            couple(u.V, *cols, true);
        for (const Group* cols : {&u.E2, &u.E, &u.F, &u.C, &u.L})
            couple(u.E2, *cols, true);
        for (const Group* cols : {&u.E, &u.F, &u.C, &u.L})
            couple(u.E, *cols, true);
        for (const Group* cols : {&u.F, &u.C, &u.L})
            couple(u.F, *cols, true);
        couple(first_edge_links, first_edge_links, true);
        couple(u.L, u.L, true);
    });
    count_non_zero_entries();
}

void fem3d_DofList::nodal_element_non_zero_entries(fem3d_DomainGroup* g)
{
    // Only two groups are needed, so they are gathered directly instead of through ElementGroups,
    // which would also collect facets and links.
    Group V, E2;
    for_each_taken_element(mesh, [&](fem3d_Element* el) {
        if (!vd::in_group(g, el))
            return;
        gather_vertices(el, el->n_vertices, V);
        gather_second_edges(el, mid_edge_count(el), E2);
        couple(V, V, true);
        couple(V, E2, true);
        couple(E2, E2, true);
    });
    count_non_zero_entries();
}

void fem3d_DofList::nodal_element_non_zero_entries_mech()
{
    Group Vs, Es;
    for_each_taken_element(mesh, [&](fem3d_Element* el) {
        // Each vertex contributes all its slots in turn: four vertices with three unknowns each
        // give twelve rows, coupled as one block above the diagonal.
        gather_vertex_slots(el, 4, Vs);
        gather_edge_slots(el, mid_edge_count(el) < 4 ? mid_edge_count(el) : 4, Es);
        couple(Vs, Vs, true);
        couple(Vs, Es, true);
        couple(Es, Es, true);
    });
    count_non_zero_entries();
    std::printf(kNonZeroLine, non_zero_entries);
}

void fem3d_DofList::nodal_element_non_zero_entries_piezo()
{
    // An extra unknown on a vertex or edge needs no pattern of its own, because the slot gathers
    // read n_dof from each entity.
    nodal_element_non_zero_entries_mech();
}
