// Cut construction: the point labels form a spanning forest grown edge by
// edge over the triangles; an edge that would close a loop is settled by a
// link (a combination of cut numbers) or by a new cut. Edge labels: 0 free,
// 1 fixed, -d on conductor domain d while the conductor cuts are set up.
// Triangle labels: 0 untested, 1 closed, 2 link generated.
#include "fem2d_Cut.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_LinkObj.h"
#include "fem2d_MasterRef.h"
#include "fem2d_MtchBndr.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "yException2D.h"

#include <algorithm>
#include <cstdio>
#include <memory>

// Number of the latest cut, reported by build_cuts as the count. give_new_cut raises it before
// use, so numbering starts at 1.
int CUT2D = 0;
// Latest point label handed out. Label 0 means a point is in no tree yet; 1 is taken by the start
// value, so a newly grown tree gets 2 or above.
int LABEL2D = 1;

namespace {

constexpr int kDirectCurrent = 1;
// Around a triangle the links must satisfy s0 L0 + s1 L1 + s2 L2 = 0, which generate_link solves
// for an edge without a link. As the signs are 1 or -1, dividing by one equals multiplying by it.
constexpr double kSigma[3] = {1.0, -1.0, 1.0}; // local edge signs of e0, e1, e2
constexpr const char* kLinkError = "Link generation error! 0";
constexpr int kLinkErrorType = 11;
constexpr int kLinkErrorCode = 11;

// Puts CUT2D and LABEL2D back to their start values when a construction
// ends, normally or by an exception.
struct CounterReset {
    ~CounterReset()
    {
        CUT2D = 0;
        LABEL2D = 1;
    }
};

bool has_link(const fem2d_Edge* e)
{
    return e->link_obj != nullptr;
}

bool is_free(const fem2d_Edge* e)
{
    return e->label == 0 && !has_link(e);
}

// The edge takes the link (null: none); n_link follows it.
void set_link(fem2d_Edge* e, fem2d_LinkObj* link)
{
    // A combination whose terms all cancelled counts as no link. The edge owns the link it is
    // given and deletes its old one, so the argument must be a separate object from e->link_obj.
    if (link && link->n_link == 0) {
        delete link;
        link = nullptr;
    }
    delete e->link_obj;
    e->link_obj = link;
    e->n_link = link ? link->n_link : 0;
}

// The edge's label is left alone; it must be 0 by the time generate_link sees the edge, as a fixed
// edge with a link raises an error there.
void give_new_cut(fem2d_Edge* e)
{
    ++CUT2D;
    auto link = std::make_unique<fem2d_LinkObj>();
    fem2d_Cut::add_link_term(link.get(), CUT2D, 1.0);
    set_link(e, link.release());
}

void label_edge_and_points(fem2d_Edge* e, int point_label)
{
    e->label = 1;
    e->p1->label = point_label;
    e->p2->label = point_label;
}

void print_edge(const char* prefix, const fem2d_Edge* e)
{
    std::printf("%seg->id=%d, eg->ref=%d, eg->label=%d eg->n_link=%d\n", prefix, e->id,
                e->reference, e->label, e->n_link);
}

bool in_domain(const fem2d_Triangle* t, const fem2d_Domain* d)
{
    return t && t->domain && t->domain->id == d->id;
}

bool is_conductor_triangle(const fem2d_Triangle* t)
{
    return t->domain && t->domain->is_conductor();
}

bool touches_part(const fem2d_Edge* e, int part)
{
    return (e->triangle1 && e->triangle1->label == part) ||
           (e->triangle2 && e->triangle2->label == part);
}

} // namespace

fem2d_Cut::fem2d_Cut(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_, fem2d_BndcdList* list)
    : sys(sys_), mesh(mesh_), bndcd_list(list)
{
}

int fem2d_Cut::build_cuts()
{
    const CounterReset reset;
    int excluded = 0;
    int included = 0;
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        ++(t->excluded ? excluded : included);
    std::printf(" excluded triangles = %d, included triangles = %d\n", excluded, included);

    std::printf("Performing cut_initiation()\n");
    if (sys->problem_type == kDirectCurrent) {
        cut_initiation();
        std::printf("Performing initial_cuts_on_terminals\n");
        initial_cuts_on_terminals();
    } else {
        cut_initiation_on_conductors();
        std::printf("Performing initial_cuts_on_conductor_and_neumann_boundary\n");
        initial_cuts_on_conductor_and_neumann_boundary();
    }

    std::printf("Performing triangle_test()\n");
    // The unequal start values force a first pass, and the loop ends after a pass that settles no
    // triangle. If passes settle 5, 2 and 0 triangles, cnt0 and cnt1 run 5 and 0, then 7 and 5,
    // then 7 and 7.
    int cnt0 = 0;
    int cnt1 = 1;
    while (cnt0 != cnt1) {
        std::printf("triangle_cnt0 = %d, triangle_cnt1 = %d -> \n", cnt0, cnt1);
        cnt1 = cnt0;
        cnt0 += triangle_test();
        std::printf("triangle_cnt0 = %d, triangle_cnt1 = %d, CUT2D=%d, LABEL2D=%d \n", cnt0, cnt1,
                    CUT2D, LABEL2D);
    }
    std::printf("number of cuts generated = %d\n", CUT2D);
    mesh->edges->cut_count = CUT2D;
    // The return value is copied before the destructor of reset sets CUT2D to 0.
    return CUT2D;
}

void fem2d_Cut::cut_initiation()
{
    for (fem2d_Point* p = mesh->points->head; p; p = p->next)
        p->label = 0;
    for (fem2d_Edge* e = mesh->edges->head; e; e = e->next)
        e->label = 0;
    int pt_test = 0;
    int eg_test = 0;
    // Neumann edges are fixed from the start and their points share label 1, so they count as one
    // tree even where the entries do not touch.
    for (const fem2d_Neumann* n = bndcd_list->neumann_head; n; n = n->next) {
        for (fem2d_Point* p = mesh->points->head; p; p = p->next) {
            if (p->reference == n->id) {
                p->label = LABEL2D;
                pt_test = 1;
            }
        }
        for (fem2d_Edge* e = mesh->edges->head; e; e = e->next) {
            if (e->reference == n->id) {
                e->label = 1;
                eg_test = 1;
            }
        }
    }
    std::printf("pt_test=%d, eg_test=%d\n", pt_test, eg_test);
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        t->label = 0;
}

// Cuts are placed before the remaining terminal edges are fixed; in the other order the chosen
// edge would hold label 1 and a link at once. LABEL2D is still 1 here, so the conductor outline
// and the terminals join one tree.
void fem2d_Cut::initial_cuts_on_terminals()
{
    mesh->edges->conductor_boundary_test();
    mesh->edges->conductor_terminal_test(bndcd_list);
    for (fem2d_Edge* e = mesh->edges->head; e; e = e->next)
        if (e->conductor_mark == 1)
            label_edge_and_points(e, LABEL2D);

    std::printf("Performing set_cut_edge_on_terminals()\n");
    for (fem2d_Dirichlet* d = bndcd_list->dirichlet_head; d; d = d->next) {
        std::printf("drch->name = %s, ref = %d, is_terminal = %d\n", d->name() ? d->name() : "",
                    d->id, d->is_terminal ? 1 : 0);
        if (d->is_terminal)
            set_cut_edge_on_terminals(d);
    }
    std::printf("Performing floating_terminals_label_update(flt)\n");
    for (fem2d_Floating* f = bndcd_list->floating_head; f; f = f->next)
        if (f->is_terminal)
            floating_terminals_label_update(f);
    std::printf("Performing dirichlet_terminals_label_update(drch)\n");
    for (fem2d_Dirichlet* d = bndcd_list->dirichlet_head; d; d = d->next)
        if (d->is_terminal)
            dirichlet_terminals_label_update(d);
}

void fem2d_Cut::set_cut_edge_on_terminals(fem2d_Dirichlet* drch)
{
    for (fem2d_Edge* e = mesh->edges->head; e; e = e->next) {
        // The first matching edge carries the cut; the terminal's other open edges are fixed later
        // by dirichlet_terminals_label_update.
        if (e->conductor_mark == 2 && e->reference == drch->id) {
            give_new_cut(e);
            drch->cut_edge = e;
            drch->cut_orientation = 1.0;
            return;
        }
    }
}

void fem2d_Cut::floating_terminals_label_update(fem2d_Floating* flt)
{
    for (fem2d_Edge* e = mesh->edges->head; e; e = e->next)
        if (e->conductor_mark == 3 && e->reference == flt->id && e->n_link != 1 && e->label == 0)
            label_edge_and_points(e, LABEL2D);
}

void fem2d_Cut::dirichlet_terminals_label_update(fem2d_Dirichlet* drch)
{
    for (fem2d_Edge* e = mesh->edges->head; e; e = e->next)
        if (e->conductor_mark == 2 && e->reference == drch->id && e->n_link != 1 && e->label == 0)
            label_edge_and_points(e, LABEL2D);
}

void fem2d_Cut::cut_initiation_on_conductors()
{
    for (fem2d_Point* p = mesh->points->head; p; p = p->next)
        p->label = 0;
    for (fem2d_Edge* e = mesh->edges->head; e; e = e->next)
        e->label = 0;
    std::printf("pt_test=%d, eg_test=%d\n", 0, 0);
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        t->label = 0;
        if (!is_conductor_triangle(t))
            continue;
        // Domain 3 gives its triangles and edges label -3. The edge labels later pick out a
        // domain's edges; an edge shared by two conductor domains ends up with the id of the
        // triangle visited last.
        t->label = -t->domain->id;
        for (fem2d_Edge* e : t->edges)
            e->label = -t->domain->id;
    }
}

void fem2d_Cut::initial_cuts_on_conductor_and_neumann_boundary()
{
    mesh->edges->conductor_boundary_test();
    std::printf("Performing set_cut_edge_on_conductor_and_neumann_boundary()\n");
    set_cut_edge_on_conductor_and_neumann_boundary();
    std::printf("Performing neumann_terminals_label_update(drch)\n");
    neumann_terminals_label_update();
    // Cut edges and inner conductor edges can still have negative labels here. They go back to 0
    // because triangle_test treats 0 as undecided, and a link on an edge with another label makes
    // generate_link throw.
    for (fem2d_Edge* e = mesh->edges->head; e; e = e->next)
        if (e->label < 0)
            e->label = 0;
}

// The connected parts of a conductor domain, printed as the construction
// reports them; none for other domains.
namespace {
std::vector<int> conductor_parts(fem2d_Cut& cut, const fem2d_Domain* d)
{
    std::vector<int> parts;
    int n = 0;
    if (d->is_conductor()) {
        n = cut.find_disconnected_domains(d, parts);
        std::printf(" * number of disconnected domain = %d\n", n);
    }
    std::printf(" & number of disconnected domain = %d\n", n);
    return parts;
}
} // namespace

void fem2d_Cut::set_cut_edge_on_conductor_and_neumann_boundary()
{
    const fem2d_Domain* first = mesh->domains ? mesh->domains->head : nullptr;
    for (const fem2d_Domain* d = first; d; d = d->next) {
        // Each connected part of a conductor gets a cut of its own on the first matching edge, so
        // two separate bars in one domain give two cuts.
        for (const int part : conductor_parts(*this, d)) {
            for (fem2d_Edge* e = mesh->edges->head; e; e = e->next) {
                if (e->conductor_mark == 1 && e->label == -d->id && touches_part(e, part)) {
                    print_edge("*", e);
                    give_new_cut(e);
                    break;
                }
            }
        }
    }
    if (const fem2d_Neumann* n = bndcd_list->neumann_head) {
        for (fem2d_Edge* e = mesh->edges->head; e; e = e->next) {
            if (e->reference == n->id) {
                print_edge("neumann boundary: ", e);
                give_new_cut(e);
                break;
            }
        }
    }
    std::printf(" CUT2D=%d\n", CUT2D);
}

// Joins each conductor part's outline into its own tree, then fixes the outer and matching
// boundaries. With LABEL2D at 1 and two parts, the outlines take labels 2 and 3 and LABEL2D
// becomes 3; with a Neumann entry present the boundary edges then take 4, and LABEL2D ends at 4.
void fem2d_Cut::neumann_terminals_label_update()
{
    std::printf(" LABEL2D = %d\n", LABEL2D);
    int count = 0;
    const fem2d_Domain* first = mesh->domains ? mesh->domains->head : nullptr;
    for (const fem2d_Domain* d = first; d; d = d->next) {
        for (const int part : conductor_parts(*this, d)) {
            ++count;
            for (fem2d_Edge* e = mesh->edges->head; e; e = e->next) {
                if (e->conductor_mark == 1 && e->label == -d->id && touches_part(e, part) &&
                    e->n_link != 1) {
                    label_edge_and_points(e, LABEL2D + count);
                    print_edge("*", e);
                }
            }
        }
    }
    // find_disconnected_domains has overwritten the triangle labels with part numbers. Conductor
    // triangles get their negative label back, which makes triangle_test pass them over.
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        t->label = is_conductor_triangle(t) ? -t->domain->id : 0;
    LABEL2D += count;

    const int f = bndcd_list->neumann_head ? 1 : 0;
    const auto fix_boundary = [&](int reference, const char* prefix) {
        for (fem2d_Edge* e = mesh->edges->head; e; e = e->next) {
            if (e->reference == reference && e->n_link != 1 && e->label == 0) {
                label_edge_and_points(e, LABEL2D + f);
                if (prefix)
                    print_edge(prefix, e);
            }
        }
    };
    for (const fem2d_Neumann* n = bndcd_list->neumann_head; n; n = n->next)
        fix_boundary(n->id, nullptr);
    for (const fem2d_Dirichlet* d = bndcd_list->dirichlet_head; d; d = d->next)
        fix_boundary(d->id, nullptr);
    for (const fem2d_MtchBndr* m = bndcd_list->matching_head; m; m = m->next) {
        if (m->master)
            fix_boundary(m->master->id, "match **");
        if (m->slave)
            fix_boundary(m->slave->id, "match **");
    }
    LABEL2D += f;
}

// A triangle passes its label to unlabelled neighbours, and where two labels meet one replaces the
// other. Say A, B, C come in list order and C touches both: A takes 1 and gives it to C, B takes
// 2, meets C and turns each 1 into 2, so parts is {2}. Part numbers can thus have gaps, and they
// hold until the next call resets the labels.
int fem2d_Cut::find_disconnected_domains(const fem2d_Domain* domain, std::vector<int>& parts)
{
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        t->label = 0;
    int count = 0;
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        if (!in_domain(t, domain))
            continue;
        if (t->label == 0)
            t->label = ++count;
        for (int k = 0; k < 3; ++k) {
            fem2d_Triangle* n = t->neighbor_triangle(k);
            if (!in_domain(n, domain))
                continue;
            if (n->label == 0)
                n->label = t->label;
            else if (n->label != t->label)
                relabel_triangles(n->label, t->label);
        }
    }
    parts.clear();
    for (const fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        if (in_domain(t, domain) && std::find(parts.begin(), parts.end(), t->label) == parts.end())
            parts.push_back(t->label);
    std::printf(" number of disconnected domain = %d\n", static_cast<int>(parts.size()));
    return static_cast<int>(parts.size());
}

void fem2d_Cut::relabel_triangles(int from, int to)
{
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        if (t->label == from)
            t->label = to;
}

int fem2d_Cut::triangle_test()
{
    int settled = 0;
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        if (t->excluded)
            continue;
        // A triangle settled by links whose edges have since lost them all has nothing open left:
        // its edges are fixed and it is closed.
        if (t->label == 2 && std::none_of(t->edges, t->edges + 3, has_link)) {
            for (fem2d_Edge* e : t->edges)
                e->label = 1;
            t->label = 1;
        }
        if (t->label == 0)
            settled += test_triangle(t);
    }
    return settled;
}

int fem2d_Cut::test_triangle(fem2d_Triangle* t)
{
    fem2d_Edge* const* e = t->edges;
    // On a fresh triangle with unlabelled points, edge 0 joins its ends, edge 1 takes in the third
    // point, and edge 2 would close the loop and stays 0. The pair rule below then fixes edge 2
    // and closes the triangle.
    for (int k = 0; k < 3; ++k)
        if (is_free(e[k]))
            e[k]->label = label_edge_points(e[k]);

    // The third edge of a triangle with two fixed edges is fixed too.
    const int pairs[3][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}};
    for (const auto& p : pairs) {
        if (e[p[0]]->label == 1 && e[p[1]]->label == 1) {
            e[p[2]]->label = 1;
            t->label = 1;
            // The edge just fixed may have carried a link. A fixed edge cannot keep one, so its
            // combination is removed.
            remove_links(t);
            return 1;
        }
    }
    if (std::any_of(e, e + 3, has_link)) {
        const int result = generate_link(t);
        if (result == 1)
            t->label = 2;
        return result;
    }
    // With fewer than two fixed edges and no link nothing can be decided yet; the triangle stays
    // at label 0 and is tried again in the next pass.
    return 0;
}

// Grows the forest by one edge. Returns 1 if the edge starts a tree, extends one or joins two, and
// 0 if both ends are already in the same tree, where it would close a loop.
int fem2d_Cut::label_edge_points(fem2d_Edge* e)
{
    const int a = e->p1->label;
    const int b = e->p2->label;
    if (a == 0 && b == 0) {
        ++LABEL2D;
        e->p1->label = LABEL2D;
        e->p2->label = LABEL2D;
        return 1;
    }
    if (a == 0) {
        e->p1->label = b;
        return 1;
    }
    if (b == 0) {
        e->p2->label = a;
        return 1;
    }
    if (a == b)
        return 0;
    // The whole tree of p2 takes the label of p1, so that later loop tests see the two as one.
    relabel_points(b, a);
    return 1;
}

void fem2d_Cut::relabel_points(int from, int to)
{
    for (fem2d_Point* p = mesh->points->head; p; p = p->next)
        if (p->label == from)
            p->label = to;
}

void fem2d_Cut::remove_links(fem2d_Triangle* t)
{
    for (int k = 0; k < 3; ++k) {
        fem2d_Edge* e = t->edges[k];
        if (!has_link(e) || e->label != 1)
            continue;
        fem2d_LinkObj copy(*e->link_obj);
        remove_cut(&copy);
        std::printf(" %d remove link, CUT2D=%d\n", k, CUT2D);
    }
}

namespace {

using LinkPtr = std::unique_ptr<fem2d_LinkObj>;

// sa La + sb Lb; null when empty.
LinkPtr signed_sum(const fem2d_Edge* a, double sa, const fem2d_Edge* b, double sb)
{
    return LinkPtr(fem2d_Cut::combine_links(a->link_obj, sa, b->link_obj, sb, 1.0));
}

// Two linked edges i, j and the third edge k of a triangle.
struct LinkedPair {
    int i, j, k;
    const char* warning;
    const char* removal;
};
constexpr LinkedPair kLinkedPairs[3] = {
    {0, 1, 2, " Link generation warning! 2.1.1\n", " 0 link generated on two edges: remove link\n"},
    {1, 2, 0, " Link generation warning! 2.2.1\n", " 1 link generated on two edges: remove link\n"},
    {2, 0, 1, " Link generation warning! 2.3.1\n", " 2 link generated on two edges: remove link\n"},
};

} // namespace

int fem2d_Cut::generate_link(fem2d_Triangle* t)
{
    fem2d_Edge* const* e = t->edges;
    for (int k = 0; k < 3; ++k) {
        if (e[k]->label != 0 && has_link(e[k])) {
            std::printf("%s\n", kLinkError);
            throw yException2D(kLinkErrorType, kLinkErrorCode, "%s", kLinkError);
        }
    }
    const int n_linked = static_cast<int>(std::count_if(e, e + 3, has_link));

    if (n_linked == 3) {
        // Three links must sum to zero with their signs. A combination left over, such as C1 - C2
        // + C3, is a condition on the cuts themselves and goes to remove_cut.
        const LinkPtr first = signed_sum(e[0], kSigma[0], e[1], kSigma[1]);
        LinkPtr c(combine_links(first.get(), 1.0, e[2]->link_obj, kSigma[2], 1.0));
        if (c) {
            std::printf(" link generated on three edges: remove link\n");
            remove_cut(c.get());
        }
        return 1;
    }
    if (n_linked == 2) {
        for (const LinkedPair& p : kLinkedPairs) {
            if (!has_link(e[p.i]) || !has_link(e[p.j]))
                continue;
            // The third link is -sk (si Li + sj Lj). With C1 on edge 0 and C2 on edge 1, c is C1 -
            // C2 and edge 2 takes -C1 + C2, which brings the signed sum to 0.
            LinkPtr c = signed_sum(e[p.i], kSigma[p.i], e[p.j], kSigma[p.j]);
            fem2d_Edge* third = e[p.k];
            if (is_free(third)) {
                if (c) {
                    set_link(third, scale_link(c.get(), -kSigma[p.k]));
                } else {
                    std::printf("%s", p.warning);
                    third->label = 1;
                }
            } else if (third->label == 1 && c) {
                // A fixed third edge demands that the other two cancel, so what is left over is
                // removed.
                std::printf("%s", p.removal);
                remove_cut(c.get());
            }
            return 1;
        }
    }
    if (n_linked == 1) {
        const int j = has_link(e[0]) ? 0 : (has_link(e[1]) ? 1 : 2);
        const int k1 = (j + 1) % 3;
        const int k2 = (j + 2) % 3;
        const fem2d_LinkObj* lj = e[j]->link_obj;
        // With one edge fixed the free edge follows the linked one: C1 on edge 0 and edge 2 fixed
        // give edge 1 the factor -(1)(-1) = 1, hence C1.
        if (is_free(e[k1]) && e[k2]->label == 1)
            set_link(e[k1], scale_link(lj, -kSigma[j] * kSigma[k1]));
        if (is_free(e[k2]) && e[k1]->label == 1)
            set_link(e[k2], scale_link(lj, -kSigma[j] * kSigma[k2]));
        if (!is_free(e[k1]) || !is_free(e[k2]))
            return 1;
        // Both other edges are open, so one takes a new cut and the other follows from the sum.
        // With C1 on edge 0 and CUT2D at 1, edge 1 gets C2 and edge 2 gets -(C1 - C2) = -C1 + C2.
        give_new_cut(e[k1]);
        const LinkPtr sum = signed_sum(e[j], kSigma[j], e[k1], kSigma[k1]);
        set_link(e[k2], scale_link(sum.get(), -kSigma[k2]));
        return 1;
    }
    return 0;
}
