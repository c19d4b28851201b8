// The passes of the cut builder: the start state, the cuts on terminal
// rims, the tree growth through the point label records, the facet test
// with its link propagation, and the facet and element (tetra) passes.
// Circulation signs of a facet's edges come from walking its edges, so they
// hold for any point order: the first edge is +1 and each next edge is +1
// when it runs on from where the previous one ended.
#include "fem3d_Cut.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_Bndcd.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Domain.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Panel.h"
#include "fem3d_PanelList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_SourceList.h"
#include "fem_Source.h"
#include "mesh/detail/cut_terms.h"
#include "mesh/detail/facet_walk.h"
#include "yException3D.h"

#include <cstdio>
#include <cstring>
#include <unordered_set>

namespace vd = voluna::detail;
using vd::CutTerms;

namespace {

// The boundary_type that facet_test and try_stalled_facets accept; facets of other types are
// passed over there.
constexpr int kConductorSurface = 1;
constexpr int kLinkGenerationType = 11;
constexpr int kLinkGenerationCode = 1050005;

// A free edge is still undecided: it is neither labelled, which stands for the value zero, nor
// expressed through cuts by link terms.
bool is_free(const fem3d_Edge& e)
{
    return e.label == 0 && !vd::has_links(e);
}

// Tree growth: joins the edge's two point sets; false when the edge would
// close a loop.
bool join_points(fem3d_Edge& e)
{
    fem3d_Point* P = e.p[0];
    fem3d_Point* Q = e.p[1];
    // Neither point belongs to a set yet, so a new one starts with the next label value. P is
    // marked with label 1 as the holder of the record, and Q shares the same record.
    if (P->lab == nullptr && Q->lab == nullptr) {
        P->new_lab(++vd::label_counter());
        P->label = 1;
        Q->lab = P->lab;
        return true;
    }
    if (P->lab == nullptr) {
        P->lab = Q->lab;
        return true;
    }
    if (Q->lab == nullptr) {
        Q->lab = P->lab;
        return true;
    }
    // Sets are compared by label value, not by record address, because different records can carry
    // the same value, as those of the outer boundary do.
    const int vp = P->lab->lab;
    const int vq = Q->lab->lab;
    if (vp == vq)
        return false;
    // The larger value wins: with 3 at P and 5 at Q, the record of P is set to 5 and then
    // connected to the record of Q.
    fem3d_Point* small = vp < vq ? P : Q;
    fem3d_Point* big = vp < vq ? Q : P;
    small->lab->lab = big->lab->lab;
    small->connect_lab(big->lab);
    return true;
}

// Puts both points of an edge into record r (or r's set): a point without
// a record takes r, two records are merged as in the tree growth.
void join_into(fem3d_Edge& e, fem3d_Point::labs* r, bool& used)
{
    fem3d_Point* P = e.p[0];
    fem3d_Point* Q = e.p[1];
    // The flag used tells the caller that some point now holds r. While it stays false, the caller
    // still owns r and has to delete it.
    if (P->lab == nullptr && Q->lab == nullptr) {
        P->lab = Q->lab = r;
        used = true;
        return;
    }
    if (P->lab == nullptr || Q->lab == nullptr) {
        (P->lab == nullptr ? P : Q)->lab = P->lab ? P->lab : Q->lab;
        return;
    }
    // The result is ignored on purpose: terminalsc_label_update has labelled the edge already,
    // whether or not it closes a loop.
    join_points(e);
}

// Adds up the link terms of the linked edges, each times its walking sign. Edges without links add
// nothing. The circulation round a facet has to vanish, so the edges still open must together make
// up the negative of this sum.
CutTerms circulation_sum(const fem3d_Facet& f, const vd::FacetWalk& c)
{
    CutTerms P;
    for (int k = 0; k < f.n_edges; ++k)
        if (vd::has_links(*f.edges[k]))
            P = vd::combine_links(P, 1.0, vd::terms_of(*f.edges[k]), c.sign[k], 1.0);
    return P;
}

bool any_links(const fem3d_Facet& f)
{
    for (int k = 0; k < f.n_edges; ++k)
        if (vd::has_links(*f.edges[k]))
            return true;
    return false;
}

// Used where a facet is known to carry no links: its edges then all count as zero, which lets
// neighbouring facets close on them.
void label_facet_and_edges(fem3d_Facet& f)
{
    f.label = 1;
    for (int k = 0; k < f.n_edges; ++k)
        f.edges[k]->label = 1;
}

// An element without a domain, or a domain without a name, counts as no match.
bool domain_name_starts(const fem3d_Element& el, const char* prefix)
{
    const char* name = el.domain ? el.domain->name() : nullptr;
    return name != nullptr && std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

} // namespace

fem3d_Cut::fem3d_Cut() = default;

// Every label record once, found from the points that hold it: taking the
// owner from a point's label freed a record two points held twice (an
// h-oriented numbering after the extraction by current sources on one mesh).
void fem3d_Cut::free_point_labels()
{
    // The set keeps each record once, however many points share it. A chain walk stops at the
    // first known record.
    std::unordered_set<fem3d_Point::labs*> records;
    for (fem3d_Point* p = mesh->points->head; p != nullptr; p = p->next)
        if (p->lab != nullptr)
            for (fem3d_Point::labs* r = p->lab->head ? p->lab->head : p->lab; r != nullptr;
                 r = r->next)
                if (!records.insert(r).second)
                    break;
    for (fem3d_Point* p = mesh->points->head; p != nullptr; p = p->next) {
        if (p->label == 1 && p->lab != nullptr)
            p->label = 0;
        // The point's own record is added as well, in case the walk from the head of its chain did
        // not reach it.
        if (p->lab != nullptr)
            records.insert(p->lab);
        p->lab = nullptr;
    }
    // Deletion comes last, after the walks over the chains are finished and the points have let go
    // of their records.
    for (fem3d_Point::labs* r : records)
        delete r;
}

void fem3d_Cut::cut_initiation()
{
    // Without a boundary-condition list, -1 serves as the outer reference.
    const int R = bndcd_list ? bndcd_list->out_ref : -1;
    // The old records must go before new_lab gives the boundary points new ones. The boundary
    // takes the current counter value without advancing it; join_points increments first, so a set
    // it starts afterwards gets another value.
    free_point_labels();
    bool pt_test = false;
    bool eg_test = false;
    fem3d_Point* first = nullptr;
    for (fem3d_Point* p = mesh->points->head; p != nullptr; p = p->next) {
        if (p->ref != R)
            continue;
        // Own records of one value, chained: the whole boundary stays one set
        // when a later merge relabels it.
        p->new_lab(vd::label_counter());
        p->label = 1;
        if (first != nullptr)
            first->connect_lab(p->lab);
        else
            first = p;
        pt_test = true;
    }
    // Edges on the outer boundary start out labelled, so they hold the value zero and count
    // towards closing the facets next to them. The others start undecided.
    for (fem3d_Edge* e = mesh->edges->head; e != nullptr; e = e->next) {
        e->label = e->ref == R ? 1 : 0;
        eg_test = eg_test || e->ref == R;
    }
    std::printf("pt_test=%d, eg_test=%d\n", pt_test ? 1 : 0, eg_test ? 1 : 0);
    for (fem3d_Facet* f = mesh->facets->head; f != nullptr; f = f->next)
        f->label = 0;
    for (fem3d_Element* el = mesh->elements->head; el != nullptr; el = el->next)
        el->label = 0;
}

void fem3d_Cut::initial_cuts_on_terminals()
{
    fem3d_EdgeList& edges = *mesh->edges;
    for (fem3d_Edge* e = edges.head; e != nullptr; e = e->next)
        e->scratch_mark = 0;
    for (fem3d_Facet* f = mesh->facets->head; f != nullptr; f = f->next) {
        const int kind = f->boundary_type;
        if (kind < 1 || kind > 3)
            continue;
        for (int k = 0; k < f->n_edges; ++k) {
            int& mark = f->edges[k]->scratch_mark;
            // The mark finds the rims between surface kinds. An edge between two facets of kind 1
            // goes 0, 1, 0 and drops out; one between kinds 1 and 2 goes 0, 1, -1 and then stays
            // at -1.
            mark = mark == 0 ? kind : (mark == kind ? 0 : -1);
        }
    }
    // After the change of sign, 1 means that different kinds meet at the edge, the value
    // terminalsc_label_update looks for. An edge that met a single facet of kind 2 ends at -2.
    for (fem3d_Edge* e = edges.head; e != nullptr; e = e->next)
        e->scratch_mark = -e->scratch_mark;
    fem3d_Terminal* const terminals = bndcd_list ? bndcd_list->terminal.head : nullptr;
    std::printf("Performing set_cut_edge_on_terminals()\n");
    for (fem3d_Terminal* t = terminals; t != nullptr; t = t->next) {
        if (t->kind != 0 || t->interior)
            continue;
        // One cut per terminal is enough: the first unlabelled rim edge with the terminal's
        // reference takes a new cut with coefficient 1, and the terminal remembers that edge.
        for (fem3d_Edge* e = edges.head; e != nullptr; e = e->next)
            if (e->scratch_mark != 0 && e->ref == t->id && e->label == 0) {
                vd::set_terms(*e, {{++vd::cut_counter(), 1.0}});
                t->cut_edge = e;
                t->link_coefficient = 1.0;
                break;
            }
    }
    std::printf("Performing terminalsc_label_update(trml)\n");
    // This runs after the loop above because the cut edges must already have their link: the
    // update skips edges with one link. Of a closed rim of 12 matching edges, 11 are labelled and
    // the remaining one carries the whole circulation.
    for (fem3d_Terminal* t = terminals; t != nullptr; t = t->next) {
        std::printf(" %16s %d %d %d %f\n", t->name ? t->name : "", t->id, t->panel_id, t->print,
                    t->value);
        if (!t->interior)
            terminalsc_label_update(*t);
    }
    // The marks are scratch values shared with other steps, so they are cleared once the rims are
    // done.
    for (fem3d_Edge* e = edges.head; e != nullptr; e = e->next)
        e->scratch_mark = 0;
}

void fem3d_Cut::terminalsc_label_update(const fem3d_Terminal& t)
{
    // The record is created before it is known whether any edge needs it, since join_into hands it
    // out by pointer.
    auto* fresh = new fem3d_Point::labs{vd::label_counter(), nullptr, nullptr};
    fresh->head = fresh;
    bool used = false;
    fem3d_Point* owner = nullptr;
    for (fem3d_Edge* e = mesh->edges->head; e != nullptr; e = e->next) {
        if (e->scratch_mark != 1 || e->ref != t.id || e->n_links == 1 || e->label != 0)
            continue;
        e->label = 1;
        // Comparing used before and after the call catches the one edge whose points first took
        // the record; its first point becomes the owner.
        const bool before = used;
        join_into(*e, fresh, used);
        if (used && !before)
            owner = e->p[0];
    }
    // Only a record in use consumes a label value. An unused one is held by no point and is
    // deleted at once.
    if (used) {
        owner->label = 1; // the first point that took the record owns it
        ++vd::label_counter();
    } else {
        delete fresh;
    }
    std::printf(" LABEL=%d\n", vd::label_counter());
}

void fem3d_Cut::label_branch_separation_panels()
{
    // The step matters only when some source has two or more input/output pairs, so that current
    // can split into parallel branches; otherwise the method returns without changes.
    bool parallel = false;
    if (sys && sys->source_list)
        for (const fem_Source* s : sys->source_list->sources)
            parallel = parallel || (s && s->num_input_output_pair() >= 2);
    if (!parallel || mesh->panels == nullptr)
        return;
    for (fem3d_Panel* p = mesh->panels->head; p != nullptr; p = p->next) {
        if (!p->excluded || p->id <= 0)
            continue;
        for (fem3d_Facet* f = mesh->facets->head; f != nullptr; f = f->next) {
            if (f->ref != p->id || f->n_edges != 3)
                continue;
            int joined = 0;
            // Each free edge that links two point sets joins the tree. On an untouched triangle
            // two edges join, and the third is refused because its ends already share a set.
            for (int k = 0; k < 3; ++k)
                if (is_free(*f->edges[k]) && join_points(*f->edges[k])) {
                    f->edges[k]->label = 1;
                    ++joined;
                }
            const auto* l0 = f->points[0]->lab;
            // This covers a facet whose points were connected through its neighbours, where joined
            // can be 0 or 1 although the three points already lie in one set.
            const bool same = l0 && f->points[1]->lab && f->points[2]->lab &&
                              l0->lab == f->points[1]->lab->lab &&
                              l0->lab == f->points[2]->lab->lab;
            if (joined >= 2 || same)
                label_facet_and_edges(*f);
        }
    }
}

void fem3d_Cut::label_other_conductor_panels(int g)
{
    if (!volume_scan || mesh->panels == nullptr)
        return;
    const auto conducting = [](const fem3d_Domain* d) { return d != nullptr && d->is_conductor(); };
    // A conductor counts as other when its aux_int_a differs from the group g passed in.
    const auto other = [&](const fem3d_Domain* d) { return conducting(d) && d->aux_int_a != g; };
    for (fem3d_Panel* p = mesh->panels->head; p != nullptr; p = p->next) {
        const int kind = p->source ? p->source->type() : 0;
        if (kind != 1 && kind != 2 && kind != 4)
            continue;
        const fem3d_Domain* a = p->side_domain[0];
        const fem3d_Domain* b = p->side_domain[1];
        if (!((other(a) && (b == nullptr || conducting(b))) || (a == nullptr && other(b))))
            continue;
        // As on the terminal rims, one record is offered to the whole panel. It is kept if an edge
        // with two unrecorded points takes it, and deleted otherwise.
        auto* fresh = new fem3d_Point::labs{vd::label_counter(), nullptr, nullptr};
        fresh->head = fresh;
        bool used = false;
        for (fem3d_Facet* f = mesh->facets->head; f != nullptr; f = f->next) {
            if (f->ref != p->id || f->ref <= 0)
                continue;
            for (int k = 0; k < f->n_edges; ++k) {
                fem3d_Edge* e = f->edges[k];
                // The edge must carry the panel's own reference, so edges of the panel's facets
                // that bear another reference, as a border may, are left alone.
                if (e->ref != p->id || !is_free(*e))
                    continue;
                e->label = 1;
                fem3d_Point* P = e->p[0];
                fem3d_Point* Q = e->p[1];
                if (P->lab == nullptr && Q->lab == nullptr) {
                    P->lab = Q->lab = fresh;
                    if (!used)
                        P->label = 1;
                    used = true;
                } else if (P->lab == nullptr || Q->lab == nullptr) {
                    (P->lab == nullptr ? P : Q)->lab = P->lab ? P->lab : Q->lab;
                }
            }
        }
        if (used)
            ++vd::label_counter();
        else
            delete fresh;
    }
    std::printf(" LABEL=%d\n", vd::label_counter());
}

// Returns 1 when the facet could be settled in this call and 0 when it has to wait for its
// neighbours. The tree grows first, then zero edges close the facet, and links are propagated only
// if that was not enough.
int fem3d_Cut::test_facet(fem3d_Facet* f)
{
    const int n = f->n_edges;
    int labelled = 0;
    for (int k = 0; k < n; ++k) {
        fem3d_Edge* e = f->edges[k];
        if (is_free(*e) && join_points(*e))
            e->label = 1;
        labelled += e->label == 1 ? 1 : 0;
    }
    // If all edges but one are zero, the last must be zero too, as the circulation vanishes. A
    // triangle with edge labels 1, 1, 0 becomes 1, 1, 1; a quadrilateral needs three labelled
    // edges.
    if (labelled >= n - 1) {
        for (int k = 0; k < n; ++k)
            f->edges[k]->label = 1;
        f->label = 1;
        // A labelled edge holds no independent value: its links vanish.
        for (int k = 0; k < n; ++k)
            if (vd::has_links(*f->edges[k]))
                vd::eliminate_cut(*mesh->edges, vd::terms_of(*f->edges[k]));
        return 1;
    }
    if (!any_links(*f))
        return 0;
    const int result = propagate_links(f);
    if (result == 1) {
        // Label 2 marks a facet crossed by links. In a volume scan a triangle goes back to 0 once
        // the pass has created a cut, or holds further ones back, so that it is tested again; the
        // call still reports 1.
        f->label = 2;
        if (volume_scan && n == 3 && (vd::cut_counter() != pass_start_cut || one_cut_per_pass))
            f->label = 0;
    }
    return result;
}

// Expects at least one linked edge, which test_facet checks beforehand, and at most four edges,
// the size of the local index arrays. It solves the vanishing circulation for the open edges,
// returning 0 when these are not determined.
int fem3d_Cut::propagate_links(fem3d_Facet* f)
{
    const int n = f->n_edges;
    const vd::FacetWalk c = vd::walk_facet(*f);
    const CutTerms P = circulation_sum(*f, c);
    int linked[4];
    int n_linked = 0;
    for (int k = 0; k < n; ++k)
        if (vd::has_links(*f->edges[k]))
            linked[n_linked++] = k;
    fem3d_EdgeList& edges = *mesh->edges;
    // With links on every edge nothing is left to solve for, so the sum itself has to vanish. If
    // it is cut 3 minus cut 5, the two cuts must be equal, and eliminate_cut applies that relation
    // to the mesh edges.
    if (n_linked == n) {
        vd::eliminate_cut(edges, P);
        return 1;
    }
    if (n_linked == n - 1) {
        int free_k = 0;
        while (vd::has_links(*f->edges[free_k]))
            ++free_k;
        // One edge without links remains. If it is already zero, the sum must vanish; if the sum
        // is empty, the edge becomes zero; otherwise it takes the negative sum. With a sum of cut
        // 3 and a walking sign of -1, it gets plus cut 3.
        fem3d_Edge* e = f->edges[free_k];
        if (e->label == 1)
            vd::eliminate_cut(edges, P);
        else if (P.empty())
            e->label = 1;
        else
            vd::set_terms(*e, vd::scale_link(P, -c.sign[free_k]));
        return 1;
    }
    // The edges without links in cyclic order after the first linked one.
    int others[4];
    int n_others = 0;
    for (int j = 1; j < n; ++j) {
        const int k = (linked[0] + j) % n;
        if (!vd::has_links(*f->edges[k]))
            others[n_others++] = k;
    }
    int n_free = 0;
    for (int j = 0; j < n_others; ++j)
        n_free += f->edges[others[j]]->label == 0 ? 1 : 0;
    // On a quadrilateral with two linked edges, links that cancel are met by setting both
    // remaining edges to zero. If they do not cancel, one of the two must already be zero so that
    // the other can take the full negative sum.
    if (n == 4 && n_linked == 2) {
        fem3d_Edge* g = f->edges[others[0]];
        fem3d_Edge* h = f->edges[others[1]];
        if (P.empty()) {
            g->label = h->label = 1;
            return 1;
        }
        if (n_free != 1)
            return 0;
        const int k = g->label == 0 ? others[0] : others[1];
        vd::set_terms(*f->edges[k], vd::scale_link(P, -c.sign[k]));
        return 1;
    }
    if (n_linked != 1)
        return 0;
    // The other edges without links are zero, so the single free edge alone balances the linked
    // one.
    if (n_free == 1) {
        for (int j = 0; j < n_others; ++j)
            if (f->edges[others[j]]->label == 0)
                vd::set_terms(*f->edges[others[j]], vd::scale_link(P, -c.sign[others[j]]));
        return 1;
    }
    if (n_free != n_others)
        return 0;
    // Triangles in a volume scan are limited to one that opens new cuts per pass. Once the counter
    // has moved, the flag is set and later candidates wait, so the effects of the new cut can
    // spread first.
    if (volume_scan && n == 3) {
        if (one_cut_per_pass)
            return 0;
        if (vd::cut_counter() != pass_start_cut) {
            one_cut_per_pass = 1;
            return 0;
        }
    }
    // New cuts on every free edge but the last, which closes the facet.
    CutTerms sum = P;
    // On a triangle with signs +1 whose linked edge holds cut 1, the next edge gets cut 2 and the
    // last gets minus cut 1 minus cut 2, so the sum is zero again.
    for (int j = 0; j + 1 < n_others; ++j) {
        const int k = others[j];
        const int cut = ++vd::cut_counter();
        vd::set_terms(*f->edges[k], {{cut, 1.0}});
        vd::add_link_term(sum, cut, c.sign[k]);
    }
    const int last = others[n_others - 1];
    vd::set_terms(*f->edges[last], vd::scale_link(sum, -c.sign[last]));
    return 1;
}

int fem3d_Cut::new_cut_on_stalled_facet(fem3d_Facet* f)
{
    const int n = f->n_edges;
    int labelled = 0;
    int k_lab = -1;
    for (int k = 0; k < n; ++k) {
        const fem3d_Edge* e = f->edges[k];
        // A labelled edge stands for zero and must not hold links. Finding both is a contradiction
        // in the edge state, so the build stops with an exception.
        if (e->label == 1 && vd::has_links(*e)) {
            std::printf("Link generation error! 0\n");
            throw yException3D(kLinkGenerationType, kLinkGenerationCode,
                               "Link generation error! 0");
        }
        if (e->label == 1) {
            ++labelled;
            k_lab = k;
        }
    }
    // Only a facet with exactly one zero edge and otherwise free edges qualifies; others return 0
    // unchanged.
    if (any_links(*f) || labelled != 1)
        return 0;
    const vd::FacetWalk c = vd::walk_facet(*f);
    CutTerms sum;
    int last = -1;
    // The walk starts after the labelled edge. With signs +1, a triangle gets a new cut on the
    // next edge and its negative on the last; a quadrilateral gets two new cuts, and its last edge
    // balances both.
    for (int j = 1; j < n; ++j) {
        const int k = (k_lab + j) % n;
        if (j + 1 < n) {
            const int cut = ++vd::cut_counter();
            vd::set_terms(*f->edges[k], {{cut, 1.0}});
            vd::add_link_term(sum, cut, c.sign[k]);
        } else {
            last = k;
        }
    }
    vd::set_terms(*f->edges[last], vd::scale_link(sum, -c.sign[last]));
    f->label = 2;
    return 1;
}

int fem3d_Cut::try_stalled_facets()
{
    // Stops after the first facet that takes a cut, so that the next pass can draw its
    // consequences before another one is created.
    for (fem3d_Facet* f = mesh->facets->head; f != nullptr; f = f->next)
        if (f->boundary_type == kConductorSurface && f->label == 0 &&
            new_cut_on_stalled_facet(f) == 1)
            return 1;
    return 0;
}

int fem3d_Cut::facet_test()
{
    // The counter is remembered so that test_facet and propagate_links can tell whether this pass
    // has already created a cut.
    pass_start_cut = vd::cut_counter();
    one_cut_per_pass = 0;
    int count = 0;
    for (fem3d_Facet* f = mesh->facets->head; f != nullptr; f = f->next) {
        if (f->boundary_type != kConductorSurface)
            continue;
        // A facet once crossed by links may have lost them when a cut was eliminated elsewhere; it
        // then turns into a plain labelled facet.
        if (f->label == 2 && !any_links(*f))
            label_facet_and_edges(*f);
        else if (f->label == 0)
            count += test_facet(f);
    }
    // New cuts are a last resort: they are tried only when the whole pass settled nothing and
    // facet_cut permits it.
    if (count == 0 && facet_cut)
        count += try_stalled_facets();
    return count;
}

// Settles the facets of each scanned element, then classifies the element once none of its facets
// is open. Returns the number of newly classified elements, plus one if a stalled facet took a
// cut. With ordered set, the two exclusions at the top of the loop do not apply.
int fem3d_Cut::tetra_test(bool ordered)
{
    pass_start_cut = vd::cut_counter();
    one_cut_per_pass = 0;
    int count = 0;
    const int problem_type = sys ? sys->problem_type : -1;
    for (fem3d_Element* el = mesh->elements->head; el != nullptr; el = el->next) {
        if (!ordered && domain_name_starts(*el, "Lumped_Port"))
            continue;
        // For problem type 5, an unordered pass leaves out elements whose facets all have the same
        // reference.
        if (!ordered && problem_type == 5 && el->scan) {
            bool same = true;
            for (int k = 1; k < el->n_facets; ++k)
                same = same && el->facets[k]->ref == el->facets[0]->ref;
            if (same)
                continue;
        }
        // Elements with label 1 are finished. Those with label 2 are visited again, because an
        // eliminated cut can remove the links from their facets.
        if (!el->scan || el->label == 1)
            continue;
        const int nf = el->n_facets;
        for (int k = 0; k < nf; ++k) {
            fem3d_Facet* f = el->facets[k];
            if (f->label == 2 && !any_links(*f))
                label_facet_and_edges(*f);
            else if (el->label == 0 && f->label == 0)
                test_facet(f);
        }
        int done = 0;
        int crossed = 0;
        for (int k = 0; k < nf; ++k) {
            done += el->facets[k]->label == 1 ? 1 : 0;
            crossed += el->facets[k]->label == 2 ? 1 : 0;
        }
        // Some facet is still undecided, so the element waits for a later pass.
        if (done + crossed != nf)
            continue;
        // An element classified as crossed becomes plain when its last crossed facet has lost its
        // links. A single crossed facet is reported, since a link surface that enters an element
        // has to leave it through another facet.
        if (el->label == 2) {
            if (crossed == 0)
                el->label = 1;
            else if (crossed == 1)
                std::printf(" Cutting domain error: one link surface on a tetra !!\n");
        } else {
            // For a tetrahedron, two labelled and two crossed facets give label 2, while four
            // labelled facets give label 1.
            el->label = done < nf - 1 ? 2 : 1;
            ++count;
        }
    }
    // Reached when a pass classified nothing. An ordered scan first places the terminal cuts,
    // once, as terminal_step is cleared afterwards; then one stalled facet may take a new cut to
    // set the scan going again.
    if (count == 0 && volume_scan && !facet_cut) {
        if (ordered && terminal_step) {
            initial_cuts_on_terminals();
            terminal_step = 0;
        }
        count += try_stalled_facets();
    }
    return count;
}

void fem3d_Cut::print_scan_statistics() const
{
    int link_facets = 0;
    int conductor = 0;
    int state[3] = {0, 0, 0};
    for (const fem3d_Element* el = mesh->elements->head; el != nullptr; el = el->next) {
        if (el->domain && el->domain->is_conductor()) {
            ++conductor;
            // Facets are counted per element, so one shared by two conductor elements counts
            // twice.
            for (int k = 0; k < el->n_facets; ++k)
                link_facets += el->facets[k]->label == 2 ? 1 : 0;
        } else if (el->label >= 0 && el->label <= 2) {
            ++state[el->label];
        }
    }
    std::printf(" nb of conductor furface link facets:   %d\n", link_facets);
    std::printf(" nb of conductor domain tetras:   %d\n", conductor);
    std::printf(" nb of non scanned tetras:        %d\n", state[0]);
    std::printf(" nb of single domain tetras:      %d\n", state[1]);
    std::printf(" nb of link domain tetras:        %d\n", state[2]);
}

void fem3d_Cut::tetra_pass_loop(bool ordered)
{
    std::printf("Performing tetra_test()\n");
    // The counts are running totals, and c1 starts at 1 just to enter the loop. If the passes
    // yield 40, 5 and 0, c0 goes 40, 45, 45 and c1 goes 0, 40, 45; the loop ends after the first
    // pass that adds nothing.
    int c0 = 0;
    int c1 = 1;
    int c = 0;
    while (c1 != c0) {
        print_scan_statistics();
        std::printf("tetra_cnt0 = %d, tetra_cnt1 = %d -> \n", c0, c1);
        c = c0 + tetra_test(ordered);
        std::printf("tetra_cnt0 = %d, tetra_cnt1 = %d, CUT=%d, LABEL=%d \n", c, c0,
                    vd::cut_counter(), vd::label_counter());
        c1 = c0;
        c0 = c;
    }
    print_scan_statistics();
    std::printf("tetra_cnt0 = %d, tetra_cnt1 = %d, CUT=%d, LABEL=%d \n", c, c1, vd::cut_counter(),
                vd::label_counter());
}
