// Face element: construction, shape, copying and its geometry (area,
// normals, orientation signs, angles, frame rotation).
#include "mesh_Facet.h"

#include "detail/entity_cast.h"
#include "fem_Jacobian2.h"
#include "fem_Point3.h"
#include "fem_Util.h"
#include "mesh_Block.h"
#include "mesh_Edge.h"
#include "mesh_Point.h"
#include "mesh_Quadrangle.h"
#include "mesh_Triangle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace gridova_detail {
// Computes the geometry of a face element from its nodes and keeps the results in the facet.
// attach_shape makes the triangle or quadrangle record that provides the node and edge slots,
// which must be filled before the geometry is asked for. area and normal run set_area on first use
// and then reuse its result, while get_outer_normal works afresh and also needs the linked blocks.
// The function declared here is defined in mesh_Point.cpp, and the two signatures must match.
void rotate_vector_about_axis(double angle, const double c[3], const double* axis,
                              const double p[3], double out[3]);
}

namespace {
constexpr const char* kFacetInfoHead = " Facet[%d]:";
constexpr const char* kFacetInfoPoints = " points: %d, %d, %d;";
constexpr const char* kFacetInfoEdges = " edges: %d, %d, %d.\n";

void unit_normal(const mesh_Point* p0, const mesh_Point* p1, const mesh_Point* p2, double n[3])
{
    const double a[3] = {p1->x - p0->x, p1->y - p0->y, p1->z - p0->z};
    const double b[3] = {p2->x - p0->x, p2->y - p0->y, p2->z - p0->z};
    n[0] = a[1] * b[2] - a[2] * b[1];
    n[1] = a[2] * b[0] - a[0] * b[2];
    n[2] = a[0] * b[1] - a[1] * b[0];
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // Collinear nodes give len 0 and no usable normal, so the three nodes must span a plane.
    for (int k = 0; k < 3; ++k)
        n[k] /= len;
}
} // namespace

mesh_Facet::mesh_Facet()
{
    ref = 0;
}

mesh_Facet::mesh_Facet(KORSM_EntityType t)
{
    ref = 0;
    attach_shape(t);
}

mesh_Facet::~mesh_Facet()
{
    delete center;
    delete triangle;
    delete quadrangle;
}

void mesh_Facet::attach_shape(KORSM_EntityType t)
{
    delete triangle;
    delete quadrangle;
    triangle = nullptr;
    quadrangle = nullptr;
    // points and edges aimed into the deleted record, so they are cleared before the constructor
    // of a new one binds them again.
    points = nullptr;
    edges = nullptr;
    n_points = 0;
    n_edges = 0;
    if (t == KORSM_LinearTriangle)
        triangle = new mesh_Triangle(this);
    else if (t == KORSM_LinearQuadrangle)
        quadrangle = new mesh_Quadrangle(this);
}

// The centre node is shared with the source (no system road makes a second owner).
mesh_Facet& mesh_Facet::operator=(const mesh_Facet& other)
{
    if (this == &other)
        return *this;
    mesh_Entity::operator=(other);
    next = other.next;
    outer_sign = other.outer_sign;
    center = other.center;
    block1 = other.block1;
    block2 = other.block2;
    // The record present decides the shape, not type, and it must be made before the slots are
    // copied into it. Nodes and edges are shared with the source.
    attach_shape(other.triangle     ? KORSM_LinearTriangle
                 : other.quadrangle ? KORSM_LinearQuadrangle
                                    : KORSM_Unset);
    type = other.type;
    n_points = other.n_points;
    n_edges = other.n_edges;
    if (points && other.points) {
        std::copy(other.points, other.points + n_points, points);
        std::copy(other.edges, other.edges + n_edges, edges);
    }
    return *this;
}

mesh_Entity& mesh_Facet::operator=(const mesh_Entity& other)
{
    if (const mesh_Facet* f = gridova_detail::as<mesh_Facet>(other))
        *this = *f;
    return *this;
}

void mesh_Facet::set_next(mesh_Entity* e)
{
    next = static_cast<mesh_Facet*>(e);
}

mesh_Entity* mesh_Facet::getMeshPoint(int i) const
{
    return (i >= 0 && i < n_points) ? points[i] : nullptr;
}

void mesh_Facet::info() const
{
    std::printf(kFacetInfoHead, id);
    const auto pid = [this](int i) { return points && points[i] ? points[i]->id : -1; };
    const auto eid = [this](int i) { return edges && edges[i] ? edges[i]->id : -1; };
    std::printf(kFacetInfoPoints, pid(0), pid(1), pid(2));
    std::printf(kFacetInfoEdges, eid(0), eid(1), eid(2));
}

// Fan of cross products from node 0: N = sum (p_k - p_0) x (p_{k+1} - p_0).
void mesh_Facet::set_area()
{
    double n[3] = {0.0, 0.0, 0.0};
    const mesh_Point* p0 = points[0];
    // Unit square (0,0), (1,0), (1,1), (0,1) in the xy plane: k = 1 and k = 2 each add 1 to n[2],
    // so len is 2, the area 1 and the normal (0, 0, 1). A triangle takes one step.
    for (int k = 1; k + 1 < n_points; ++k) {
        const double a[3] = {points[k]->x - p0->x, points[k]->y - p0->y, points[k]->z - p0->z};
        const double b[3] = {points[k + 1]->x - p0->x, points[k + 1]->y - p0->y,
                             points[k + 1]->z - p0->z};
        n[0] += a[1] * b[2] - a[2] * b[1];
        n[1] += a[2] * b[0] - a[0] * b[2];
        n[2] += a[0] * b[1] - a[1] * b[0];
    }
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (int k = 0; k < 3; ++k)
        normal_[k] = n[k] / len;
    area_ = 0.5 * len;
}

double mesh_Facet::area()
{
    // Zero means not computed yet, so a face of zero area is recomputed on each call. A nonzero
    // area and its normal stay until set_area runs, which must therefore be called after nodes
    // move.
    if (area_ == 0.0)
        set_area();
    return area_;
}

double mesh_Facet::normal(int i)
{
    if (area_ == 0.0)
        set_area();
    return (i >= 0 && i < 3) ? normal_[i] : 0.0;
}

void mesh_Facet::set_sign()
{
    // Only x and y enter, so the sign refers to the projection on the xy plane.
    const fem_Jacobian2 j(points[0]->x, points[0]->y, points[1]->x, points[1]->y, points[2]->x,
                          points[2]->y);
    sign_ = j.sign;
}

void mesh_Facet::get_outer_normal()
{
    unit_normal(points[0], points[1], points[2], outer_normal);
    // block2 is the inner side only if its aside is 0; otherwise block1 is taken. If that is null,
    // the normal keeps the direction given by the node order and outer_sign its old value.
    const mesh_Block* inner = (block2 && block2->aside == 0) ? block2 : block1;
    if (!inner)
        return;
    double c[3] = {0.0, 0.0, 0.0};
    // For a linear tetrahedron the mean of these four nodes is the centroid, so it lies on the
    // inner side.
    for (int k = 0; k < 4; ++k) {
        c[0] += 0.25 * inner->points[k]->x;
        c[1] += 0.25 * inner->points[k]->y;
        c[2] += 0.25 * inner->points[k]->z;
    }
    const double dot = outer_normal[0] * (c[0] - points[0]->x) +
                       outer_normal[1] * (c[1] - points[0]->y) +
                       outer_normal[2] * (c[2] - points[0]->z);
    // For a facet in z = 0 with normal (0, 0, 1) and c at z = 0.25, dot is 0.25, so the normal
    // becomes (0, 0, -1) and outer_sign -1.
    if (dot > 0) {
        for (double& v : outer_normal)
            v = -v;
        outer_sign = -1;
    } else {
        outer_sign = 1;
    }
}

void mesh_Facet::outer_normal_rotation(double angle, const mesh_Point* center_, const double* axis)
{
    const double c[3] = {center_->x, center_->y, center_->z};
    const double p[3] = {outer_normal[0], outer_normal[1], outer_normal[2]};
    gridova_detail::rotate_vector_about_axis(angle, c, axis, p, outer_normal);
}

void mesh_Facet::get_angle()
{
    const double l[3] = {edges[0]->length_, edges[1]->length_, edges[2]->length_};
    for (int k = 0; k < 3; ++k)
        angles[k] = std::acos(2.0 * area_ / (l[(k + 1) % 3] * l[(k + 2) % 3]));
}

// Line through the two vertices other than k, f(q) = (b - a) x (q - a):
// the sign of f(vertex k) f(p).
int mesh_Facet::get_tri_sign(const double* p, int k) const
{
    const double* xy = plane_coordinates;
    const int a = (k + 1) % 3;
    const int b = (k + 2) % 3;
    const auto f = [&](double qx, double qy) {
        return (xy[2 * b] - xy[2 * a]) * (qy - xy[2 * a + 1]) -
               (xy[2 * b + 1] - xy[2 * a + 1]) * (qx - xy[2 * a]);
    };
    // For vertices (0,0), (1,0), (0,1) and k = 0, f is 1 - qx - qy, which is 1 at vertex 0. The
    // point (0.25, 0.25) gives 0.5 and sign 1, (1, 1) gives -1, and a point on the line gives 0. A
    // point is strictly inside when k = 0, 1 and 2 all give 1.
    const double s = f(xy[2 * k], xy[2 * k + 1]) * f(p[0], p[1]);
    return (s > 0) - (s < 0);
}

void mesh_Facet::normal_coordinate_transform(mesh_Triangle* target)
{
    if (area_ == 0.0)
        set_area();
    // Both angles come from the unit normal and serve all three nodes, so the triangle turns as a
    // whole. A normal of (0, 0, 1) gives two zero angles.
    const double phi = std::atan2(-normal_[0], normal_[1]);
    const double theta = -std::acos(normal_[2]);
    for (int k = 0; k < 3; ++k) {
        const fem_Point3 p(points[k]->id, points[k]->x, points[k]->y, points[k]->z);
        // target must already hold three nodes; their coordinates and ids are overwritten.
        mesh_Point* out = target->points[k];
        fem_Util::Euler_coordinate_rotation(phi, theta, 0.0, p, &out->x, &out->y, &out->z);
        out->id = points[k]->id;
    }
}

void mesh_Facet::center_point_set()
{
    // The old centre is replaced, so pointers to it held elsewhere become invalid. Nodes 0 to 2
    // give the centroid of a triangle.
    delete center;
    center = new mesh_Point(0, (points[0]->x + points[1]->x + points[2]->x) / 3.0,
                            (points[0]->y + points[1]->y + points[2]->y) / 3.0,
                            (points[0]->z + points[1]->z + points[2]->z) / 3.0);
}
