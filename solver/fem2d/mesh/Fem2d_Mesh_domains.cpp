// Mesh container operations that read the domains: moved copies of the
// moving domains' points, the reluctivity update of nonlinear triangles,
// the display of force domains, a domain's boundary points and the swap of
// a remeshed part into the lists.
#include "Fem2d_Mesh.h"

#include "Fem_Spline.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_PeriodicLink.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Material.h"
#include "yException2D.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

namespace {
constexpr double kSaturationB = 12.0;  // above it the B-H table is not trusted
constexpr double kSaturatedNu = 3.1e9; // reluctivity taken above kSaturationB
constexpr int kErrorType = 1;
constexpr int kErrorCode = 1;

// Drops every point's moved copy.
void clear_moved_copies(fem2d_PointList* points)
{
    // A mesh without a point list has no copies to drop, so this is not an error.
    if (!points)
        return;
    for (fem2d_Point* p = points->head; p; p = p->next) {
        // Flag and pointer are reset together, since make_moved_copies trusts the flag alone to
        // decide whether a vertex still needs a copy.
        p->has_moved = false;
        delete p->moved;
        p->moved = nullptr;
    }
}

// Gives every vertex of a moving domain's triangle one moved copy made by
// `move`.
template <class Move>
void make_moved_copies(fem2d_PointList* points, fem2d_TriangleList* triangles, Move move)
{
    // Old copies go first: otherwise the has_moved flags of an earlier move would make the loop
    // keep stale positions. This happens even when there are no triangles.
    clear_moved_copies(points);
    if (!triangles)
        return;
    for (fem2d_Triangle* t = triangles->head; t; t = t->next) {
        if (!t->domain || !t->domain->motion)
            continue;
        for (fem2d_Point* v : t->points) {
            // A vertex is shared by several triangles. With six moving triangles around it, the
            // first makes the copy and the other five skip it; without the test, five copies would
            // leak.
            if (v->has_moved)
                continue;
            v->moved = new fem2d_Point(move(*v));
            v->has_moved = true;
        }
    }
}

// A missing triangle counts as outside, which lets callers test both sides of a border edge
// without a null check.
bool in_domain(const fem2d_Triangle* t, int id)
{
    return t && t->domain_index == id;
}
} // namespace

// The original coordinates stay as they are and each call starts from them, so moves do not add
// up: two calls with 10 degrees leave the copies at 10 degrees, not 20.
void Fem2d_Mesh::rotate_mesh(double angle, double cx, double cy)
{
    make_moved_copies(points, triangles,
                      [=](const fem2d_Point& p) { return p.rotation(angle, cx, cy); });
}

void Fem2d_Mesh::translate_mesh(double dx, double dy)
{
    make_moved_copies(points, triangles,
                      [=](const fem2d_Point& p) { return p.translation(dx, dy); });
}

// Takes the flux density of each nonlinear triangle from the given solution, looks up the
// reluctivity on its material's curve and stores it in the triangle. Excluded triangles and those
// that are linear or have no domain keep their value. An exception for a missing curve leaves the
// triangles before it already updated.
void Fem2d_Mesh::update_nonlinear_mu(fem2d_Solution* solution)
{
    if (!triangles)
        return;
    if (!solution || !solution->nodal_values)
        throw yException2D(kErrorType, kErrorCode,
                           "update_nonlinear_mu error! solution without nodal values.");
    for (fem2d_Triangle* t = triangles->head; t; t = t->next) {
        if (t->excluded || !t->domain || !t->domain->is_nonlinear())
            continue;
        const Fem_Spline* spline =
            t->domain->material ? t->domain->material->BH_spline(0) : nullptr;
        if (!spline)
            throw yException2D(kErrorType, kErrorCode,
                               "update_nonlinear_mu error! domain %d has no B-H curve.",
                               t->domain->id);
        double b[2];
        t->curl_field(b, 0.0, 0.0, solution->nodal_values, solution->edge_values);
        // The curl is taken in mesh coordinates, so it is divided by the squared unit: with a unit
        // of 0.001, a raw modulus of 0.0000015 becomes 1.5, the scale on which the curve is read.
        const double modulus = std::hypot(b[0], b[1]) / (unit * unit);
        double nu = 0.0;
        spline->interpolation(modulus, &nu, nullptr);
        // Overrides the interpolated value beyond the limit; exactly 12 still uses the curve.
        if (modulus > kSaturationB)
            nu = kSaturatedNu;
        t->set_nu(nu);
    }
}

// Recomputes the shown flag of every triangle from its domain and counts the shown ones afresh, so
// an earlier display choice is lost. A triangle without a domain is hidden.
void Fem2d_Mesh::hide_static_domains_deformation()
{
    shown_count = 0;
    if (!triangles)
        return;
    for (fem2d_Triangle* t = triangles->head; t; t = t->next) {
        t->shown = t->domain && t->domain->force_computation();
        if (t->shown)
            ++shown_count;
    }
}

// Collects the points on the edges that separate the domain from its surroundings. Each point
// appears once, in point-list order, and still belongs to the mesh. The label field serves as
// scratch space and is left at 0 on all points, so labels set by other code do not survive.
std::vector<fem2d_Point*> Fem2d_Mesh::get_bnd_pt_on_face(fem2d_Domain* domain)
{
    std::vector<fem2d_Point*> found;
    if (!points || !triangles || !domain)
        return found;
    for (fem2d_Point* p = points->head; p; p = p->next)
        p->label = 0;
    const int id = domain->id;
    for (fem2d_Triangle* t = triangles->head; t; t = t->next) {
        if (t->domain_index != id)
            continue;
        for (fem2d_Edge* e : t->edges) {
            if (!e)
                continue;
            // An edge is on the border when one side has no triangle or when exactly one side lies
            // in the domain. An edge with both triangles inside is interior and is skipped.
            const bool border = !e->triangle1 || !e->triangle2 ||
                                in_domain(e->triangle1, id) != in_domain(e->triangle2, id);
            if (border)
                e->p1->label = e->p2->label = 1;
        }
    }
    for (fem2d_Point* p = points->head; p; p = p->next) {
        if (p->label == 1)
            found.push_back(p);
        p->label = 0;
    }
    return found;
}

namespace {
// True when the chain holds an entity of id n - 1 directly followed by n:
// the place where a part that starts at id n is cut off.
template <class Node> bool has_cut_before(const Node* head, int n)
{
    // In a chain 1, 2, 3, 4, 5 with n = 4, node 3 is found and its successor is 4, so the answer
    // is true. If n is the first id of the chain there is nothing before it, and the answer is
    // false.
    for (const Node* q = head; q; q = q->next)
        if (q->id == n - 1)
            return q->next && q->next->id == n;
    return false;
}

// Appends the chain of `from` to `to` (head, tail and count).
template <class List> void append_chain(List& to, const List& from)
{
    // The nodes are linked over, not copied, and from keeps its own head and tail, so afterwards
    // both lists reach the same nodes. An empty from changes nothing.
    if (!from.head)
        return;
    if (to.tail)
        to.tail->next = from.head;
    else
        to.head = from.head;
    to.tail = from.tail;
    to.count += from.count;
}
} // namespace

// Swaps the old part, meaning everything from the part's first ids onwards, for the new one. New
// references for the entities outside the part are planned first and then applied while the old
// part is cut away list by list. Part points are matched by rank, so points used from outside must
// have the same rank in the old and new part.
void Fem2d_Mesh::replace_part_mesh(Fem2d_Mesh* part, int a)
{
    constexpr const char* kWhat = "replace_part_mesh error!";
    if (!part || !part->points || !part->edges || !part->triangles || !part->points->head ||
        !part->edges->head || !part->triangles->head)
        throw yException2D(kErrorType, kErrorCode, "%s the part mesh is empty.", kWhat);
    if (!points || !edges || !triangles)
        throw yException2D(kErrorType, kErrorCode, "%s the mesh has no lists.", kWhat);
    const int first_point = part->points->head->id;
    const int first_edge = part->edges->head->id;
    const int first_triangle = part->triangles->head->id;
    // The cut must exist in all three lists before anything is changed, because removal by id
    // relies on the part following directly after the rest.
    if (!has_cut_before(points->head, first_point) || !has_cut_before(edges->head, first_edge) ||
        !has_cut_before(triangles->head, first_triangle))
        throw yException2D(kErrorType, kErrorCode,
                           "%s the part does not continue the mesh's numbering.", kWhat);

    std::vector<fem2d_Point*> by_position;
    for (fem2d_Point* p = part->points->head; p; p = p->next)
        by_position.push_back(p);
    const auto part_point = [&](fem2d_Point* p) -> fem2d_Point* {
        // Points outside the part keep their identity. For the others, the id gives the rank: with
        // first_point 101, point 103 maps to index 2, the third point of the new part.
        if (p->id < first_point)
            return p;
        const auto k = static_cast<std::size_t>(p->id - first_point);
        if (k >= by_position.size())
            throw yException2D(kErrorType, kErrorCode, "%s point %d is not in the part.", kWhat,
                               p->id);
        return by_position[k];
    };

    // Everything that can fail is worked out before the lists change.
    struct TrianglePlan {
        fem2d_Triangle* triangle;
        fem2d_Point* points[3];
        fem2d_Edge* edges[3];
    };
    std::vector<TrianglePlan> triangle_plan;
    for (fem2d_Triangle* t = triangles->head; t && t->id != first_triangle; t = t->next) {
        TrianglePlan plan{t, {}, {}};
        for (int i = 0; i < 3; ++i) {
            plan.points[i] = part_point(t->points[i]);
            fem2d_Edge* e = t->edges[i];
            plan.edges[i] = e;
            // Edges outside the part, and empty edge slots, are carried over unchanged.
            if (!e || e->id < first_edge)
                continue;
            // The edge is looked up by its two end points rather than by id, since the new part
            // may number its edges differently.
            plan.edges[i] = find_edge_between_points(part_point(e->p1), part_point(e->p2));
            if (!plan.edges[i])
                throw yException2D(kErrorType, kErrorCode, "%s the part has no edge for edge %d.",
                                   kWhat, e->id);
        }
        triangle_plan.push_back(plan);
    }
    std::vector<std::array<fem2d_Point*, 2>> edge_plan;
    // The end points are recorded in chain order, because the loop that applies them later pairs
    // edges and entries by position.
    for (fem2d_Edge* e = edges->head; e && e->id != first_edge; e = e->next)
        edge_plan.push_back({part_point(e->p1), part_point(e->p2)});

    // Links held outside the part (a slave whose master lies in the part)
    // follow the swap like the vertices: same id, the new part's entity.
    std::vector<std::pair<fem2d_PeriodicLink*, fem2d_Point*>> point_links;
    for (fem2d_Point* p = points->head; p && p->id != first_point; p = p->next)
        if (p->link && p->link->target.point && p->link->target.point->id >= first_point)
            point_links.emplace_back(p->link, part_point(p->link->target.point));
    std::vector<std::pair<fem2d_PeriodicLink*, fem2d_Edge*>> edge_links;
    for (fem2d_Edge* e = edges->head; e && e->id != first_edge; e = e->next) {
        const fem2d_Edge* master = e->link ? e->link->target.edge : nullptr;
        if (master && master->id >= first_edge && master->p1 && master->p2)
            if (fem2d_Edge* f =
                    find_edge_between_points(part_point(master->p1), part_point(master->p2)))
                edge_links.emplace_back(e->link, f);
    }

    bool shown = false;
    // References are redirected before their targets disappear: the old triangles go first, then
    // links and outside triangles are switched, then the old edges go, the remaining edges get new
    // end points, and the old points go last. Reordering these steps would leave pointers to
    // deleted entities. The call also fills shown, which is used for the new triangles below.
    triangles->remove_part(first_triangle, shown);
    for (auto& [link, master] : point_links)
        link->target.point = master;
    for (auto& [link, master] : edge_links)
        link->target.edge = master;
    for (const TrianglePlan& plan : triangle_plan) {
        for (int i = 0; i < 3; ++i) {
            plan.triangle->points[i] = plan.points[i];
            plan.triangle->edges[i] = plan.edges[i];
        }
    }
    edges->remove_part(first_edge);
    // Once the old part is removed, the chain holds just the outside edges, in the order in which
    // edge_plan was filled, so k stays in step with e.
    std::size_t k = 0;
    for (fem2d_Edge* e = edges->head; e && k < edge_plan.size(); e = e->next, ++k) {
        e->p1 = edge_plan[k][0];
        e->p2 = edge_plan[k][1];
    }
    points->remove_part(first_point);

    append_chain(*points, *part->points);
    append_chain(*edges, *part->edges);
    append_chain(*triangles, *part->triangles);
    fem2d_Domain* remesh_domain = domains ? domains->get_domain_by_id(a) : nullptr;
    // The appended part is now the tail of the mesh's chain, so walking from its head to the end
    // visits exactly the new triangles. They take the domain with id a, or none when the mesh has
    // no domain list, and inherit the old part's display state.
    for (fem2d_Triangle* t = part->triangles->head; t; t = t->next) {
        t->domain = remesh_domain;
        if (shown)
            t->shown = true;
    }
}

// Raises on_moving_part on the vertices of the given domains' triangles. The flag is never cleared
// here, so marks from earlier calls add up. The parameter hides the mesh's own domains member.
void Fem2d_Mesh::mark_points_on_mv_domain(std::vector<fem2d_Domain*> domains)
{
    if (!triangles)
        return;
    for (fem2d_Triangle* t = triangles->head; t; t = t->next) {
        // A triangle not yet linked to its domain is matched by domain index instead. Null entries
        // in the list are skipped.
        const bool moving = std::any_of(domains.begin(), domains.end(), [t](const fem2d_Domain* d) {
            return d && (t->domain == d || (!t->domain && t->domain_index == d->id));
        });
        if (moving)
            for (fem2d_Point* p : t->points)
                p->on_moving_part = true;
    }
}
