// Mesh node: construction, copying and the rigid motions of a node.
#include "mesh_Point.h"

#include "detail/entity_cast.h"
#include "detail/neighbor_array.h"
#include "mesh_Edge.h"
#include "mesh_Facet.h"

#include <cmath>
#include <cstdio>

namespace {
// Stores a node's position and its arrays of neighbouring edges and facets, and moves nodes.
// translation and self_rotation change the node itself, point_rotate_to writes the turned position
// to the caller's array, and rotation returns a new node. The node owns its two neighbour arrays
// but not the edges and facets they name. Moving a node does not refresh the lengths, areas or
// centres stored by elements that use it.
constexpr const char* kPointInfoHead = " Point[%d]:";
constexpr const char* kPointInfoBody = " x: %f, y: %f, z: %f\n";

// Rodrigues' rotation of (x, y, z) by `angle` about the line through c along
// the unit vector axis = (u, v, w).
void rotate_about_axis(double angle, const double c[3], const double* axis, const double p[3],
                       double out[3])
{
    const double cs = std::cos(angle);
    const double sn = std::sin(angle);
    // The axis must have unit length, as the formulas do not normalise it. All inputs are in
    // locals before out is written, so p and out may be the same array.
    const double u = axis[0], v = axis[1], w = axis[2];
    const double a = c[0], b = c[1], e = c[2];
    const double x = p[0], y = p[1], z = p[2];
    // The first two terms account for a line that misses the origin. A quarter turn about z
    // through c = (1, 0, 0) takes p = (2, 0, 0) to (1, 1, 0): x gets 1 from the first term, y gets
    // -1 from the second plus 2 from p.
    out[0] = (a * (v * v + w * w) - u * (b * v + e * w)) * (1 - cs) + (b * w - e * v) * sn +
             x * (u * u + (v * v + w * w) * cs) + y * (u * v * (1 - cs) - w * sn) +
             z * (u * w * (1 - cs) + v * sn);
    out[1] = (b * (u * u + w * w) - v * (a * u + e * w)) * (1 - cs) + (e * u - a * w) * sn +
             x * (u * v * (1 - cs) + w * sn) + y * (v * v + (u * u + w * w) * cs) +
             z * (v * w * (1 - cs) - u * sn);
    out[2] = (e * (u * u + v * v) - w * (a * u + b * v)) * (1 - cs) + (a * v - b * u) * sn +
             x * (u * w * (1 - cs) - v * sn) + y * (v * w * (1 - cs) + u * sn) +
             z * (w * w + (u * u + v * v) * cs);
}
} // namespace

namespace gridova_detail {
void rotate_vector_about_axis(double angle, const double c[3], const double* axis,
                              const double p[3], double out[3])
{
    // Gives mesh_Facet.cpp access to the file-local rotation above.
    rotate_about_axis(angle, c, axis, p, out);
}
} // namespace gridova_detail

mesh_Point::mesh_Point()
{
    type = KORSM_Node;
}

mesh_Point::mesh_Point(int id_, double x_, double y_, double z_) : x(x_), y(y_), z(z_)
{
    type = KORSM_Node;
    id = id_;
}

mesh_Point::~mesh_Point()
{
    clear_neighbors();
}

void mesh_Point::clear_neighbors()
{
    delete[] neighbor_edges;
    delete[] neighbor_facets;
    neighbor_edges = nullptr;
    neighbor_facets = nullptr;
    // The counts must drop to 0 with the arrays, since neighbor_array_append copies n old entries
    // and decides from n when to grow.
    n_edges = 0;
    n_facets = 0;
}

mesh_Point& mesh_Point::operator=(const mesh_Point& other)
{
    if (this == &other)
        return *this;
    mesh_Entity::operator=(other);
    x = other.x;
    y = other.y;
    z = other.z;
    parameter = other.parameter;
    fem2d_point = other.fem2d_point;
    fem3d_point = other.fem3d_point;
    next = other.next;
    n_elements = other.n_elements;
    // Copied before the old arrays go, so a failed allocation leaves those in place.
    // neighbor_array_copy reserves the power-of-two room that appending relies on: 5 entries get 8
    // slots, and a sixth is then written without reallocating.
    mesh_Edge** edges = gridova_detail::neighbor_array_copy(other.neighbor_edges, other.n_edges);
    mesh_Facet** facets =
        gridova_detail::neighbor_array_copy(other.neighbor_facets, other.n_facets);
    clear_neighbors();
    neighbor_edges = edges;
    neighbor_facets = facets;
    n_edges = other.n_edges;
    n_facets = other.n_facets;
    return *this;
}

mesh_Entity& mesh_Point::operator=(const mesh_Entity& other)
{
    if (const mesh_Point* p = gridova_detail::as<mesh_Point>(other))
        *this = *p;
    return *this;
}

void mesh_Point::set_next(mesh_Entity* e)
{
    next = static_cast<mesh_Point*>(e);
}

mesh_Entity* mesh_Point::getMeshPoint(int i) const
{
    return i == 0 ? const_cast<mesh_Point*>(this) : nullptr;
}

bool mesh_Point::getParameter(int i, double& out) const
{
    if (i != 0)
        return false;
    out = parameter;
    return true;
}

void mesh_Point::info() const
{
    std::printf(kPointInfoHead, id);
    std::printf(kPointInfoBody, x, y, z);
}

mesh_Point* mesh_Point::translation(double dx, double dy, double dz)
{
    x += dx;
    y += dy;
    z += dz;
    return this;
}

void mesh_Point::self_rotation(double angle, const mesh_Point* center, const double* axis)
{
    double out[3];
    point_rotate_to(angle, center, axis, out);
    x = out[0];
    y = out[1];
    z = out[2];
}

void mesh_Point::point_rotate_to(double angle, const mesh_Point* center, const double* axis,
                                 double* out) const
{
    const double c[3] = {center->x, center->y, center->z};
    const double p[3] = {x, y, z};
    rotate_about_axis(angle, c, axis, p, out);
}

mesh_Point* mesh_Point::rotation(double t, double p, double a, double b, double) const
{
    const double dx = x - a;
    const double dy = y - b;
    // The caller owns the new node, which has id 0 and ref -1; this node stays unchanged.
    auto* q =
        new mesh_Point(0, dx * std::cos(t) - dy * std::sin(t), dx * std::sin(t) + dy * std::cos(t),
                       dy * std::cos(p) + dx * std::sin(p));
    q->ref = -1;
    return q;
}
