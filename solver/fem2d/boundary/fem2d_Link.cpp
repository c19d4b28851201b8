// Link paths between Dirichlet terminals: a breadth-first search over the
// included triangles from the first terminal's triangle to each further
// terminal's triangle, walked back to give the crossed edges the path
// number with the edge's sign in the triangle on the far side, and the
// diagnostic mesh of the triangles next to linked edges.
#include "fem2d_Link.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_DomainList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_LinkObj.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "yException2D.h"

#include "detail/path_join.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

constexpr double kSigma[3] = {1.0, -1.0, 1.0}; // local edge signs of e0, e1, e2
constexpr const char* kNoStart = "fem2d_Link error, starting fem2d_Triangle not defined!";
constexpr const char* kNoEnd = "fem2d_Link error, end triangle not defined!";
constexpr int kLinkErrorType = 11;
constexpr int kNoEndCode = 8;
constexpr int kNoStartCode = 9;
constexpr int kUnreachableCode = 10;
constexpr const char* kDiagnosticFile = "q_CUT.post.msh";

// An edge on the border of the included region, and its included triangle.
fem2d_Triangle* included_side(const fem2d_Edge* e)
{
    const fem2d_Triangle* t1 = e->triangle1;
    const fem2d_Triangle* t2 = e->triangle2;
    if (t1 && !t2 && !t1->excluded)
        return e->triangle1;
    if (t1 && t2 && t1->excluded != t2->excluded)
        return t1->excluded ? e->triangle2 : e->triangle1;
    return nullptr;
}

fem2d_Triangle* triangle_with_facet(const Fem2d_Mesh& mesh, int id)
{
    for (fem2d_Triangle* t = mesh.triangles->head; t; t = t->next)
        if (t->terminal_facet == id)
            return t;
    return nullptr;
}

// References of the Dirichlet and floating entries: the terminals. Edges on
// Neumann or outer references are no terminals, whatever their number.
std::vector<int> terminal_references(const fem2d_BndcdList& list)
{
    std::vector<int> ids;
    for (const fem2d_Dirichlet* d = list.dirichlet_head; d; d = d->next)
        ids.push_back(d->id);
    for (const fem2d_Floating* f = list.floating_head; f; f = f->next)
        ids.push_back(f->id);
    return ids;
}

// Edges of t that lie on a terminal.
template <class Visit>
void for_terminal_edges(fem2d_Triangle* t, const std::vector<int>& terminals, Visit visit)
{
    for (int j = 0; j < 3; ++j) {
        const int ref = t->edges[j]->reference;
        if (ref != 0 && std::find(terminals.begin(), terminals.end(), ref) != terminals.end())
            visit(j, t->edges[j]);
    }
}

// Labels the triangles by their distance from start (start = 1; labels of
// earlier searches stay) until a sweep meets the end triangle; returns the
// label of the sweep that met it, or 0 when no triangle is left to sweep.
int distance_search(const Fem2d_Mesh& mesh, fem2d_Triangle* start, const fem2d_Triangle* end)
{
    start->label = 1;
    if (start == end)
        return 0;
    for (int i = 1;; ++i) {
        bool any_in_sweep = false;
        bool met = false;
        for (fem2d_Triangle* t = mesh.triangles->head; t; t = t->next) {
            if (t->label != i)
                continue;
            any_in_sweep = true;
            for (int k = 0; k < 3; ++k) {
                fem2d_Triangle* n = t->neighbor_triangle(k);
                if (!n)
                    continue;
                if (n == end)
                    met = true;
                if (!n->excluded && n->label == 0)
                    n->label = i + 1;
            }
        }
        if (met)
            return i;
        if (!any_in_sweep)
            return -1;
    }
}

// Gives the edges crossed on the way back from end (label i + 1) to the
// start (label 1) the term (c, sigma_j sign(t)) of the triangle t left.
void walk_back(fem2d_Triangle* end, int i, int c)
{
    fem2d_Triangle* t = end;
    while (i > 0) {
        int crossed = -1;
        for (int j = 0; j < 3 && crossed < 0; ++j) {
            const fem2d_Triangle* n = t->neighbor_triangle(j);
            if (n && n->label == i)
                crossed = j;
        }
        if (crossed < 0)
            return; // labels changed under the walk; nothing left to follow
        fem2d_Link::add_link_term(t->edges[crossed], c, kSigma[crossed] * t->sign());
        t = t->neighbor_triangle(crossed);
        --i;
    }
}

// Into the problem's folder (the working directory when the system has none).
void write_diagnostic_mesh(const Fem2d_Sys* sys, const Fem2d_Mesh& mesh,
                           const std::unordered_set<const fem2d_Triangle*>& marked)
{
    const std::string path =
        planix_detail::join_path(sys ? sys->project_folder : nullptr, kDiagnosticFile);
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (!out) {
        std::printf("cannot write %s\n", path.c_str());
        return;
    }
    std::fprintf(out, "# \n\n");
    std::fprintf(out, "MESH \"%s\" DIMENSION 2 ELEMTYPE Triangle NNODE 3\n", "q_CUT");
    std::fprintf(out, "\n");
    std::fprintf(out, "coordinates\n");
    for (const fem2d_Point* p = mesh.points->head; p; p = p->next)
        std::fprintf(out, "%4d   %15.8e  %15.8e\n", p->id + 1, p->x, p->y);
    std::fprintf(out, "end coordinates\n");
    std::fprintf(out, "\n");
    std::fprintf(out, "elements\n");
    std::fprintf(out, "#el_num node_1 node_2 node_3 optional_material_number\n");
    std::fprintf(out, "\n");
    const int marked_material = (mesh.domains ? mesh.domains->count : 0) + 1;
    for (const fem2d_Triangle* t = mesh.triangles->head; t; t = t->next) {
        const int material = marked.count(t) ? marked_material : t->domain_index + 1;
        std::fprintf(out, "%4d  %d  %d  %d  %d\n", t->id + 1, t->points[0]->id + 1,
                     t->points[1]->id + 1, t->points[2]->id + 1, material);
    }
    std::fprintf(out, "end elements\n");
    std::fclose(out);
}

} // namespace

fem2d_Link::fem2d_Link(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_, fem2d_BndcdList* list)
    : sys(sys_), mesh(mesh_), bndcd_list(list)
{
}

void fem2d_Link::link_facet_construction()
{
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        t->terminal_facet = 0;
        t->label = 0;
    }
    for (const fem2d_Dirichlet* d = bndcd_list->dirichlet_head; d; d = d->next) {
        for (const fem2d_Edge* e = mesh->edges->head; e; e = e->next) {
            fem2d_Triangle* inside = e->reference == d->id ? included_side(e) : nullptr;
            if (inside) {
                inside->terminal_facet = d->id;
                break;
            }
        }
    }
}

void fem2d_Link::build_link_edges()
{
    link_facet_construction();
    const std::vector<int> terminals = terminal_references(*bndcd_list);
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        t->set_sign();

    fem2d_Dirichlet* first = bndcd_list->dirichlet_head;
    fem2d_Triangle* start = first ? triangle_with_facet(*mesh, first->id) : nullptr;
    if (!start) {
        std::printf("%s\n", kNoStart);
        throw yException2D(kLinkErrorType, kNoStartCode, "%s", kNoStart);
    }
    for_terminal_edges(start, terminals, [&](int j, fem2d_Edge* e) {
        first->cut_edge = e;
        first->cut_orientation = -kSigma[j] * start->sign();
    });

    int c = 0;
    for (fem2d_Dirichlet* d = first->next; d; d = d->next) {
        ++c;
        fem2d_Triangle* end = triangle_with_facet(*mesh, d->id);
        if (!end) {
            std::printf("%s\n", kNoEnd);
            throw yException2D(kLinkErrorType, kNoEndCode, "%s", kNoEnd);
        }
        const int i = distance_search(*mesh, start, end);
        if (i < 0) {
            std::printf("fem2d_Link error, terminal %d cannot be reached from terminal %d!\n",
                        d->id, first->id);
            throw yException2D(kLinkErrorType, kUnreachableCode,
                               "fem2d_Link error, terminal %d cannot be reached from terminal %d!",
                               d->id, first->id);
        }
        for_terminal_edges(end, terminals, [&](int j, fem2d_Edge* e) {
            const double orientation = -kSigma[j] * end->sign();
            add_link_term(e, c, orientation);
            d->cut_edge = e;
            d->cut_orientation = orientation;
        });
        for_terminal_edges(start, terminals, [&](int j, fem2d_Edge* e) {
            add_link_term(e, c, kSigma[j] * start->sign());
        });
        walk_back(end, i, c);
        mesh->edges->cut_count = c;
    }

    std::unordered_set<const fem2d_Triangle*> marked;
    for (const fem2d_Edge* e = mesh->edges->head; e; e = e->next) {
        if (e->n_link == 0)
            continue;
        // A terminal's border edge has one triangle; an edge of none is the fault.
        if (!e->triangle1 && !e->triangle2)
            std::printf("ERROR: both ne1 and ne2 should not be NULL.\n");
        if (e->triangle1)
            marked.insert(e->triangle1);
        if (e->triangle2)
            marked.insert(e->triangle2);
    }
    write_diagnostic_mesh(sys, *mesh, marked);
}

void fem2d_Link::add_link_term(fem2d_Edge* e, int id, double c)
{
    if (!e->link_obj) {
        e->link_obj = new fem2d_LinkObj();
        e->n_link = 0;
    }
    fem2d_LinkObj* link = e->link_obj;
    for (int k = 0; k < link->n_link; ++k)
        if (link->cut_ids[k] == id)
            return;
    const int n = link->n_link + 1;
    auto ids = std::make_unique<int[]>(n);
    auto coefficients = std::make_unique<double[]>(n);
    for (int k = 0; k + 1 < n; ++k) {
        ids[k] = link->cut_ids[k];
        coefficients[k] = link->coefficients[k];
    }
    ids[n - 1] = id;
    coefficients[n - 1] = c;
    delete[] link->cut_ids;
    delete[] link->coefficients;
    link->cut_ids = ids.release();
    link->coefficients = coefficients.release();
    link->n_link = n;
    e->n_link = n;
}
