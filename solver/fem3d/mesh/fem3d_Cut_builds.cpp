// The three cut builds of fem3d_Cut (all conductors at once, one conductor
// group after the other, facet passes followed by volume scans), the
// conductor Betti number and the reduction of multi-cut boundary edges.
// Every build ends by storing the cut count in the edge list and resetting
// the process-wide counters.
#include "fem3d_Cut.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeLink.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Panel.h"
#include "fem3d_PanelList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "mesh/detail/cut_terms.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>
#include <vector>

namespace vd = voluna::detail;
using vd::CutTerms;

namespace {

// A null domain counts as outside the group. A panel with nothing on one side and group g on the
// other therefore still registers as a group boundary in conductor_betti_number.
bool in_group(const fem3d_Domain* d, int g)
{
    return d != nullptr && d->is_conductor() && d->aux_int_a == g;
}

void print_terms(const CutTerms& t)
{
    for (const vd::CutTerm& c : t)
        std::printf("  %d, %f;", c.id, c.coeff);
    std::printf("\n");
}

} // namespace

// The count is read and stored before the counters are reset, because the reset wipes the only
// record of it. Callers must therefore finish all work that reads or advances the counters before
// calling this.
int fem3d_Cut::finish_build()
{
    const int n = vd::cut_counter();
    std::printf("number of cuts generated = %d\n", n);
    mesh->edges->n_link = n;
    vd::reset_cut_counters();
    return n;
}

// One of two strategies runs, chosen by volume_scan on entry: a volume pass over the elements, or
// facet tests alone. Both end in the same reduction and clean-up.
int fem3d_Cut::build_cuts()
{
    std::printf("Performing cut_initiation()\n");
    cut_initiation();
    terminal_step = 1;
    std::printf("Performing initial_cuts_on_terminals\n");
    initial_cuts_on_terminals();
    label_branch_separation_panels();
    std::printf("CUT = %d\n", vd::cut_counter());
    if (volume_scan) {
        facet_cut = 0;
    } else {
        facet_cut = 1;
        std::printf("Performing facet_test()\n");
        // One facet pass can make further facets solvable, so passes repeat until one reports
        // zero.
        while (facet_test() != 0) {
        }
    }
    std::printf(" CUT=%d, LABEL=%d \n", vd::cut_counter(), vd::label_counter());
    if (sys)
        sys->end_time();
    if (volume_scan) {
        tetra_pass_loop(false);
        if (sys)
            sys->end_time();
    } else {
        keep_source_cuts();
    }
    reduce_multi_links();
    free_point_labels();
    return finish_build();
}

// A boundary edge carrying several cuts gets a single one by a change of
// the cut basis: its first cut a is replaced by its whole combination, so
// every other edge's links follow exactly and facet sums stay zero.
void fem3d_Cut::reduce_multi_links()
{
    for (fem3d_Edge* e = mesh->edges->head; e != nullptr; e = e->next) {
        // Only edges with a positive ref and at least two cuts trigger a change of basis. The
        // other edges are merely rewritten by it.
        if (e->n_links <= 1 || e->ref <= 0)
            continue;
        // E and Q are copies on purpose: the inner loop also visits e itself and rewrites its
        // links while both are still in use.
        const CutTerms E = vd::terms_of(*e);
        std::printf(" eg->id=%d, eg->ref=%d, eg->label=%d eg->n_link=%d ", e->id, e->ref, e->label,
                    e->n_links);
        print_terms(E);
        const int a = E.front().id;
        // x is used as a divisor below, so the leading coefficient of a stored combination must
        // not be zero.
        const double x = E.front().coeff;
        const CutTerms Q(E.begin() + 1, E.end());
        print_terms(Q);
        for (fem3d_Edge* f = mesh->edges->head; f != nullptr; f = f->next) {
            CutTerms F = vd::terms_of(*f);
            // Worked case: e holds 2a + 3c, so x = 2, Q = 3c and a' = 2a + 3c. An edge holding 4a
            // has b = 4 and becomes (4/2)a' - (4/2)*3c = 2a' - 6c. For e itself b = 2, which gives
            // 1a' with the c terms cancelling as 3 - 3 = 0. The new cut keeps the old number a.
            const double b = vd::coefficient(F, a);
            if (b == 0.0)
                continue;
            std::printf(" %d, %d %g\n", f->id, f->n_links, b);
            // b a = (b / x) (a' - Q) with a' = x a + Q.
            std::erase_if(F, [a](const vd::CutTerm& t) { return t.id == a; });
            F.push_back({a, b / x});
            for (const vd::CutTerm& q : Q)
                vd::add_link_term(F, q.id, -b / x * q.coeff);
            vd::set_terms(*f, F);
            std::printf(" %d\n", f->n_links);
        }
    }
}

// Takes the Euler characteristic V - E + F - T of the group's elements and subtracts the number of
// panels separating the group from the rest. The result is zero or negative for ordinary shapes: a
// ball with one boundary panel gives 1 - 1 = 0, a solid ring gives 0 - 1 = -1. The caller negates
// it to get the expected number of cuts.
int fem3d_Cut::conductor_betti_number(int g)
{
    // Neighbouring elements share points, edges and facets. Sets keyed on the address count each
    // shared one once, which the alternating sum depends on.
    std::unordered_set<const void*> points, edges, facets;
    int T = 0;
    for (const fem3d_Element* el = mesh->elements->head; el != nullptr; el = el->next) {
        if (el->excluded || !in_group(el->domain, g))
            continue;
        ++T;
        for (int k = 0; k < el->n_vertices; ++k)
            points.insert(el->vertices[k]);
        for (int k = 0; k < el->n_edges; ++k)
            edges.insert(el->edges[k]);
        for (int k = 0; k < el->n_facets; ++k)
            facets.insert(el->facets[k]);
    }
    const int V = static_cast<int>(points.size());
    const int E = static_cast<int>(edges.size());
    const int F = static_cast<int>(facets.size());
    std::printf(" cnt_tetra= %d,cnt_facet= %d,cnt_edge= %d,cnt_point= %d\n", T, F, E, V);
    // Without this exit an empty group would yield 0 - 1 = -1 and the caller would expect a cut
    // for it.
    if (T == 0)
        return 0;
    int i = 0;
    for (const fem3d_Panel* p = mesh->panels ? mesh->panels->head : nullptr; p != nullptr;
         p = p->next)
        if (in_group(p->side_domain[0], g) != in_group(p->side_domain[1], g))
            ++i;
    // At least one boundary is assumed, so a group with no separating panel, or a mesh without a
    // panel list, is still treated as one closed body.
    const int betti = V - E + F - T - std::max(i, 1);
    std::printf("group_id=%d,conductor region Betti number = %d\n", g, betti);
    return betti;
}

// Each group is solved alone with empty edge links, and its result is parked in links2 while the
// next group runs. At the end links2 becomes the real link list. Cut numbers run on from group to
// group, so parked combinations do not collide.
int fem3d_Cut::build_cuts_per_conductor()
{
    n_groups = mesh->domains ? mesh->domains->n_groups : 0;
    if (n_groups == 0)
        return 0;
    std::printf("Performing cut_initiation()\n");
    cut_initiation();
    terminal_step = 1;
    std::printf("CUT = %d\n", vd::cut_counter());
    volume_scan = 0;
    facet_cut = 0;
    std::printf(" CUT=%d, LABEL=%d \n", vd::cut_counter(), vd::label_counter());
    volume_scan = 1;
    base_cut = vd::cut_counter();
    fem3d_EdgeList& edge_list = *mesh->edges;
    for (int g = 1; g <= n_groups; ++g) {
        // A zero result means the group needs no cuts, and the whole group is skipped, including
        // its volume pass.
        expected_cuts = -conductor_betti_number(g);
        if (expected_cuts == 0)
            continue;
        for (fem3d_Edge* e = edge_list.head; e != nullptr; e = e->next)
            vd::set_terms(*e, {});
        vd::cut_counter() = base_cut;
        for (fem3d_Element* el = mesh->elements->head; el != nullptr; el = el->next) {
            el->label = 0;
            for (int k = 0; k < el->n_facets; ++k)
                el->facets[k]->label = 0;
            for (int k = 0; k < el->n_edges; ++k)
                el->edges[k]->label = 0;
            // Marks as unscanned (0) only the conductor elements of this group; everything else
            // counts as already scanned and stays out of the pass.
            el->scan = el->conductor && in_group(el->domain, g) ? 0 : 1;
        }
        label_other_conductor_panels(g);
        tetra_pass_loop(false);
        // The change of basis has to happen before the links are parked. At this point the edges
        // carry only this group's cuts, so earlier groups are not disturbed.
        reduce_multi_links();
        for (fem3d_Edge* e = edge_list.head; e != nullptr; e = e->next) {
            if (!vd::has_links(*e))
                continue;
            // The parked terms are copied out before the old links2 is deleted, then merged with
            // this group's terms. Clearing the edge afterwards stops the same terms from being
            // added again for the next group.
            CutTerms saved = vd::terms_of(e->links2);
            for (const vd::CutTerm& t : vd::terms_of(*e))
                vd::add_link_term(saved, t.id, t.coeff);
            delete e->links2;
            e->links2 = vd::new_link(saved);
            vd::set_terms(*e, {});
        }
        // A mismatch only prints a warning; the cuts found are kept and the build goes on.
        if (vd::cut_counter() - base_cut != expected_cuts) {
            std::printf("----maybe error---------maybe error---------maybe error---------maybe "
                        "error-----\n");
            std::printf("----unless conductor is on the boundary of airregion-----\n");
        }
        // Moves the base forward so the next group numbers after this one: if the base was 0 and
        // this group made 2 cuts, the next starts from 2.
        base_cut = vd::cut_counter();
        if (sys)
            sys->end_time();
        std::printf("number of cuts generated = %d\n", vd::cut_counter());
        free_point_labels();
    }
    for (fem3d_Edge* e = edge_list.head; e != nullptr; e = e->next) {
        delete e->links;
        // Ownership passes from links2 to links. links2 must be nulled so that the list has one
        // owner, and n_links must be kept in step with it.
        e->links = e->links2;
        e->links2 = nullptr;
        e->n_links = e->links ? e->links->n : 0;
    }
    // The group loop left scan open for a single group at most; this opens all conductor domains
    // again.
    for (fem3d_Element* el = mesh->elements->head; el != nullptr; el = el->next)
        el->scan = el->domain && el->domain->is_conductor() ? 0 : 1;
    if (sys)
        sys->end_time();
    // Also needed after the loop, since groups skipped for having no expected cuts never reach the
    // call inside it.
    free_point_labels();
    return finish_build();
}

// Runs the facet passes to exhaustion first and then, if allowed, the volume scans, whereas
// build_cuts does one or the other.
int fem3d_Cut::build_cuts_with_volume_scan()
{
    std::printf("Performing cut_initiation()\n");
    cut_initiation();
    std::printf("Performing initial_cuts_on_terminals\n");
    initial_cuts_on_terminals();
    std::printf("CUT = %d\n", vd::cut_counter());
    int total = 0;
    for (;;) {
        const int previous = total;
        const int count = facet_test();
        total += count;
        std::printf("facet_cnt0 = %d, facet_cnt1 = %d, CUT=%d, LABEL=%d \n", total, previous,
                    vd::cut_counter(), vd::label_counter());
        if (count == 0)
            break;
    }
    std::printf(" CUT=%d, LABEL=%d \n", vd::cut_counter(), vd::label_counter());
    // Volume scanning is on without a system object, and is turned off only by a negative
    // bem_method.
    volume_scan = sys == nullptr || sys->bem_method >= 0 ? 1 : 0;
    if (volume_scan) {
        tetra_pass_loop(true);
        // Element and facet labels are cleared so the second scan visits them afresh. Edge labels
        // are left as they are, so what the first scan settled on the edges carries over.
        for (fem3d_Element* el = mesh->elements->head; el != nullptr; el = el->next) {
            el->label = 0;
            for (int k = 0; k < el->n_facets; ++k)
                el->facets[k]->label = 0;
        }
        std::printf("Scaning volume again\n");
        tetra_pass_loop(false);
    }
    reduce_multi_links();
    // The label records go with the build (they would leak otherwise).
    free_point_labels();
    return finish_build();
}
