/*
 * Builds finite-element meshes directly in memory by chaining point and triangle records into the
 * mesh's lists and deriving the edges from them. The generators compute coordinates and vertex
 * triples, pass them through make_mesh, then label the outer edges by where each edge's midpoint
 * lies. Domain handling is a later stage on a finished mesh: the list is created first, triangles
 * may be renumbered, and binding then turns each triangle's domain_index into a pointer. Edge and
 * triangle helpers walk the same linked lists, so they need a mesh whose lists already exist.
 */
#include "support/mesh_fixtures.h"

#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <stdexcept>

namespace mesh_fixtures {
namespace {

void set_bounding_box(Fem2d_Mesh& mesh, const MeshSpec& spec)
{
    // With no points there is no first coordinate to start from, so the box keeps whatever values
    // the mesh was constructed with.
    if (spec.coordinates.empty())
        return;
    // Starting from a real point rather than zero keeps boxes away from the origin tight: x values
    // 2 to 5 give xmin 2, not 0.
    double xmin = spec.coordinates[0][0], xmax = xmin;
    double ymin = spec.coordinates[0][1], ymax = ymin;
    for (const auto& c : spec.coordinates) {
        xmin = std::min(xmin, c[0]);
        xmax = std::max(xmax, c[0]);
        ymin = std::min(ymin, c[1]);
        ymax = std::max(ymax, c[1]);
    }
    mesh.set_xmin(xmin);
    mesh.set_xmax(xmax);
    mesh.set_ymin(ymin);
    mesh.set_ymax(ymax);
}

// Ids are positions in spec.coordinates, so element i of the returned vector is the point with id
// i; add_triangles relies on this to turn vertex ids into pointers.
std::vector<fem2d_Point*> add_points(Fem2d_Mesh& mesh, const MeshSpec& spec)
{
    std::vector<fem2d_Point*> by_id;
    for (std::size_t i = 0; i < spec.coordinates.size(); ++i) {
        auto* p =
            new fem2d_Point(static_cast<int>(i), spec.coordinates[i][0], spec.coordinates[i][1]);
        if (mesh.points->tail)
            mesh.points->tail->next = p;
        else
            mesh.points->head = p;
        mesh.points->tail = p;
        by_id.push_back(p);
    }
    mesh.points->count = static_cast<int>(by_id.size());
    return by_id;
}

void add_triangles(Fem2d_Mesh& mesh, const MeshSpec& spec, const std::vector<fem2d_Point*>& by_id)
{
    for (std::size_t k = 0; k < spec.triangles.size(); ++k) {
        auto* t = new fem2d_Triangle();
        t->id = static_cast<int>(k);
        // Region numbers count from 1 and domain_index from 0: region 3 becomes 2, and a triangle
        // beyond the end of regions gets 0. Since bind_domains matches this value against domain
        // ids, such a triangle needs a domain with id 0 unless set_domain_range renumbers it.
        t->domain_index = (k < spec.regions.size() ? spec.regions[k] : 1) - 1;
        for (int v = 0; v < 3; ++v) {
            const int pid = spec.triangles[k][v];
            // Checked before by_id is indexed; with 9 points, ids 0 to 8 pass and both -1 and 9
            // throw.
            if (pid < 0 || pid >= static_cast<int>(by_id.size()))
                throw std::out_of_range("mesh fixture: triangle vertex id out of range");
            t->points[v] = by_id[pid];
            // Counts the triangles meeting at the point, so a vertex shared by six triangles is
            // incremented six times.
            ++by_id[pid]->panel_count;
        }
        if (mesh.triangles->tail)
            mesh.triangles->tail->next = t;
        else
            mesh.triangles->head = t;
        mesh.triangles->tail = t;
    }
    mesh.triangles->count = static_cast<int>(spec.triangles.size());
    mesh.triangles->array_size = mesh.triangles->count;
}

// Gives every boundary edge the reference that side_of returns (0 keeps
// it unlabelled), then marks the points reference by reference, so corner
// points keep the larger reference.
void label_boundary(Fem2d_Mesh& mesh, const std::function<int(double, double)>& side_of,
                    int max_reference)
{
    for (fem2d_Edge* e = mesh.edges->head; e; e = e->next) {
        e->reference = 0;
        // An edge with a second triangle is interior and stays at reference 0; side_of is asked
        // about outer edges only.
        if (e->triangle2)
            continue;
        // The midpoint identifies a side where an endpoint may not: the edge from (0.5, 0) to (1,
        // 0) of a unit square ends on both bottom and right, but its midpoint (0.75, 0) is on the
        // bottom alone.
        const double mx = 0.5 * (e->p1->x + e->p2->x);
        const double my = 0.5 * (e->p1->y + e->p2->y);
        e->reference = side_of(mx, my);
    }
    // max_reference must be at least the largest value side_of can return, or points on the
    // higher-numbered sides are never marked.
    for (int r = 1; r <= max_reference; ++r)
        mesh.points->assign_reference(mesh.edges, r);
}

// Sorting fixes the id order only; the resulting triangle may run clockwise or counter-clockwise.
std::array<int, 3> ascending(int a, int b, int c)
{
    std::array<int, 3> v{a, b, c};
    std::sort(v.begin(), v.end());
    return v;
}

// Ring mesh in polar coordinates; `closed` wraps the angular direction.
MeshSpec ring_spec(int n_radial, int n_angular, double r_in, double r_out, double angle,
                   bool closed)
{
    // A closed ring needs three cells, because with two the wrapped cells would join the same pair
    // of points twice.
    if (n_radial < 1 || n_angular < (closed ? 3 : 1))
        throw std::invalid_argument("mesh fixture: too few ring cells");
    // A closed ring's last cell reuses the first column, so 4 cells need 4 points per circle; an
    // open one needs 5.
    const int per_ring = closed ? n_angular : n_angular + 1;
    MeshSpec spec;
    for (int j = 0; j <= n_radial; ++j) {
        const double r = r_in + (r_out - r_in) * j / n_radial;
        for (int i = 0; i < per_ring; ++i) {
            const double theta = angle * i / n_angular;
            spec.coordinates.push_back({r * std::cos(theta), r * std::sin(theta)});
        }
    }
    for (int j = 0; j < n_radial; ++j) {
        for (int i = 0; i < n_angular; ++i) {
            const int i1 = closed ? (i + 1) % n_angular : i + 1;
            // a and b lie on the inner circle, c and d on the outer. In a closed ring of 4 cells,
            // j = 0 and i = 3 give a = 3, b = 0, c = 7, d = 4, hence the triangles (0, 3, 4) and
            // (3, 4, 7).
            const int a = j * per_ring + i, b = j * per_ring + i1;
            const int c = (j + 1) * per_ring + i, d = (j + 1) * per_ring + i1;
            spec.triangles.push_back(ascending(a, b, d));
            spec.triangles.push_back(ascending(a, d, c));
        }
    }
    return spec;
}

} // namespace

std::unique_ptr<Fem2d_Mesh> make_mesh(const MeshSpec& spec)
{
    auto mesh = std::make_unique<Fem2d_Mesh>();
    mesh->points = new fem2d_PointList();
    mesh->edges = new fem2d_EdgeList();
    mesh->triangles = new fem2d_TriangleList();
    const std::vector<fem2d_Point*> by_id = add_points(*mesh, spec);
    add_triangles(*mesh, spec, by_id);
    // Edges are derived from the triangles, so both lists must be filled before this call.
    mesh->edges->build_edge_list(mesh->triangles, mesh->points);
    set_bounding_box(*mesh, spec);
    return mesh;
}

namespace {

std::unique_ptr<Fem2d_Mesh> rectangle(int nx, int ny, double x0, double y0, double x1, double y1,
                                      bool mirrored)
{
    if (nx < 1 || ny < 1)
        throw std::invalid_argument("mesh fixture: a rectangle needs at least one cell");
    MeshSpec spec;
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i)
            spec.coordinates.push_back({x0 + (x1 - x0) * i / nx, y0 + (y1 - y0) * j / ny});
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            // Points are numbered row by row, nx + 1 to a row. For nx = 2, cell i = 1, j = 1 has a
            // = 4, b = 5, c = 7, d = 8: the rising split gives (4, 5, 8) and (4, 7, 8), the
            // falling one (4, 5, 7) and (5, 7, 8).
            const int a = j * (nx + 1) + i;
            const int b = a + 1, c = a + nx + 1, d = c + 1;
            // Selects the upper half of the rows: for ny = 4, rows 2 and 3.
            if (mirrored && 2 * j >= ny) {
                spec.triangles.push_back({a, b, c}); // falling diagonal, ids ascending
                spec.triangles.push_back({b, c, d});
                continue;
            }
            spec.triangles.push_back({a, b, d}); // counter-clockwise
            spec.triangles.push_back({a, c, d}); // clockwise: ids ascend in both
        }
    }
    auto mesh = make_mesh(spec);
    const double tol = 1e-9 * (std::fabs(x1 - x0) + std::fabs(y1 - y0)); // rounding of the grid
    // kLeft is the highest side number, so the point pass covers all four; the corner (x0, y0)
    // ends as kLeft, not kBottom.
    label_boundary(
        *mesh,
        [=](double x, double y) {
            if (std::fabs(y - y0) < tol)
                return int(kBottom);
            if (std::fabs(x - x1) < tol)
                return int(kRight);
            if (std::fabs(y - y1) < tol)
                return int(kTop);
            if (std::fabs(x - x0) < tol)
                return int(kLeft);
            return 0;
        },
        kLeft);
    return mesh;
}

} // namespace

std::unique_ptr<Fem2d_Mesh> make_rectangle(int nx, int ny, double x0, double y0, double x1,
                                           double y1)
{
    return rectangle(nx, ny, x0, y0, x1, y1, false);
}

std::unique_ptr<Fem2d_Mesh> make_mirrored_rectangle(int nx, int ny, double x0, double y0, double x1,
                                                    double y1)
{
    // With an odd count the middle row would have to mirror onto itself, which a single diagonal
    // per cell cannot do.
    if (ny % 2 != 0)
        throw std::invalid_argument(
            "mesh fixture: a mirrored rectangle needs an even number of rows");
    return rectangle(nx, ny, x0, y0, x1, y1, true);
}

std::unique_ptr<Fem2d_Mesh> make_annulus(int n_radial, int n_angular, double r_in, double r_out)
{
    auto mesh =
        make_mesh(ring_spec(n_radial, n_angular, r_in, r_out, 2.0 * std::numbers::pi, true));
    // Chord midpoints lie at the circle's radius times cos(pi / n_angular), so the labels rely on
    // enough cells to keep the outer ones beyond r_mid. Radii 1 and 2 with 12 cells give about
    // 0.97 and 1.93 against 1.5.
    const double r_mid = 0.5 * (r_in + r_out);
    label_boundary(
        *mesh,
        [=](double x, double y) { return std::hypot(x, y) < r_mid ? int(kInner) : int(kOuter); },
        kOuter);
    return mesh;
}

std::unique_ptr<Fem2d_Mesh> make_sector(int n_radial, int n_angular, double r_in, double r_out,
                                        double angle)
{
    auto mesh = make_mesh(ring_spec(n_radial, n_angular, r_in, r_out, angle, false));
    const double ray_tol = 1e-9; // radians; midpoints of ray edges lie exactly on the ray
    const double r_edge = (r_out - r_in) / n_radial;
    label_boundary(
        *mesh,
        [=](double x, double y) {
            // atan2 yields angles between -pi and pi, so the end ray is recognised only for sector
            // angles within that range.
            const double theta = std::atan2(y, x);
            // Rays are tested before the radius, since every ray midpoint would otherwise be taken
            // for an arc. Arc midpoints sit half an angular cell or more from either ray.
            if (std::fabs(theta) < ray_tol)
                return int(kStartRay);
            if (std::fabs(theta - angle) < ray_tol)
                return int(kEndRay);
            // Chord midpoints of the arcs lie just inside their circle.
            return std::hypot(x, y) < r_in + 0.5 * r_edge ? int(kInner) : int(kOuter);
        },
        kEndRay);
    return mesh;
}

fem2d_Point* point_by_id(const Fem2d_Mesh& mesh, int id)
{
    return mesh.points->get_point_from_id(id);
}

fem2d_Triangle* triangle_by_id(const Fem2d_Mesh& mesh, int id)
{
    for (fem2d_Triangle* t = mesh.triangles->head; t; t = t->next)
        if (t->id == id)
            return t;
    return nullptr;
}

// The order of the two ids does not matter: (3, 7) and (7, 3) find the same edge.
fem2d_Edge* edge_between(const Fem2d_Mesh& mesh, int point_a, int point_b)
{
    for (fem2d_Edge* e = mesh.edges->head; e; e = e->next)
        if ((e->p1->id == point_a && e->p2->id == point_b) ||
            (e->p1->id == point_b && e->p2->id == point_a))
            return e;
    return nullptr;
}

// Reference 0 also collects the interior edges that were never tagged. The result follows the edge
// list's order.
std::vector<fem2d_Edge*> edges_with_reference(const Fem2d_Mesh& mesh, int reference)
{
    std::vector<fem2d_Edge*> found;
    for (fem2d_Edge* e = mesh.edges->head; e; e = e->next)
        if (e->reference == reference)
            found.push_back(e);
    return found;
}

fem2d_DomainList* add_domains(Fem2d_Mesh& mesh, const std::vector<DomainSpec>& domains)
{
    // Triangles bound to the previous list are not updated here, so bind_domains must run again
    // before their `domain` pointers are used.
    if (mesh.domains) {
        mesh.domains->delete_domain_list();
        delete mesh.domains;
    }
    mesh.domains = new fem2d_DomainList();
    fem2d_DomainList& list = *mesh.domains;
    for (const DomainSpec& spec : domains) {
        auto* d = new fem2d_Domain();
        d->id = spec.id;
        d->set_material(spec.material);
        if (!spec.name.empty())
            d->set_name(spec.name.c_str());
        if (list.tail)
            list.tail->link_next(d);
        else
            list.head = d;
        list.tail = d;
        ++list.count;
    }
    if (list.tail)
        list.tail->link_next(nullptr);
    return mesh.domains;
}

// Both ends are inclusive, and first > last changes nothing. domain_id is stored as given, without
// the shift by one applied to region numbers, and `domain` follows only once bind_domains runs.
void set_domain_range(Fem2d_Mesh& mesh, int first, int last, int domain_id)
{
    for (fem2d_Triangle* t = mesh.triangles->head; t; t = t->next)
        if (t->id >= first && t->id <= last)
            t->domain_index = domain_id;
}

void bind_domains(Fem2d_Mesh& mesh)
{
    if (!mesh.domains)
        throw std::out_of_range("mesh fixture: the mesh has no domain list");
    for (fem2d_Triangle* t = mesh.triangles->head; t; t = t->next) {
        t->domain = mesh.domains->get_domain_by_id(t->domain_index);
        // Triangles earlier in the list are already bound when this throws.
        if (!t->domain)
            throw std::out_of_range("mesh fixture: triangle of an undefined domain");
    }
}

// Changes edge references only, overwriting earlier ones; points keep the references
// label_boundary gave them.
int tag_edges(Fem2d_Mesh& mesh, const std::function<bool(double, double)>& on_line, int tag,
              bool boundary_only)
{
    int tagged = 0;
    for (fem2d_Edge* e = mesh.edges->head; e; e = e->next) {
        if (boundary_only && e->triangle2)
            continue;
        if (on_line(0.5 * (e->p1->x + e->p2->x), 0.5 * (e->p1->y + e->p2->y))) {
            e->reference = tag;
            ++tagged;
        }
    }
    return tagged;
}

// Drops the pointers without freeing anything, so the arrays remain their owner's to release.
void detach_solution_arrays(Fem2d_Mesh& mesh)
{
    mesh.points->solution = mesh.points->solution_imag = nullptr;
    mesh.edges->solution = mesh.edges->solution_imag = nullptr;
    mesh.edges->source = mesh.edges->source_imag = nullptr;
}

} // namespace mesh_fixtures
