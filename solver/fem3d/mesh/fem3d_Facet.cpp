// Mesh facets: storage and copies, area and normals, the outward normal
// against the reference element, the local frame with the surface
// gradients of the nodal functions, angles and the normal-plane transform.
#include "fem3d_Facet.h"

#include "fem3d_Edge.h"
#include "fem3d_EdgeLink.h"
#include "fem3d_Element.h"
#include "fem3d_Point.h"
#include "fem3d_Tetra.h"
#include "fem3d_Triangle.h"
#include "fem_Util.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// Computes a facet's geometry from its points and stores the results on the facet. Area and unit
// normal are cached, with an area_ of 0 meaning not computed yet, while the outward normal and its
// sign come from a point inside a neighbouring element. set_scalar_potential_base builds the local
// frame and the surface gradients, and must run before get_phi_n_nodal_base and get_tri_sign,
// which read them. points and edges are views into an owned triangle or quadrangle record. The
// static value here is the largest DOF count set on a facet so far.
int fem3d_Facet::max_num_dof = 0;

namespace {

constexpr double kObtuseTolerance = -1e-10; // rounding of b^2 - h^2 on a right angle

// The result is a - b, so the first argument is where the vector ends.
void sub(const fem3d_Point* a, const fem3d_Point* b, double out[3])
{
    out[0] = a->x - b->x;
    out[1] = a->y - b->y;
    out[2] = a->z - b->z;
}

// out must not be the same array as a or b, since its components are written while the inputs are
// still being read.
void cross(const double a[3], const double b[3], double out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

double dot(const double a[3], const double b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Unit (p1 - p0) x (p2 - p0) of the first three points.
void unit_normal(fem3d_Point* const* p, double n[3])
{
    double a[3], b[3];
    sub(p[1], p[0], a);
    sub(p[2], p[0], b);
    cross(a, b, n);
    // The three points must not lie on one line: the length would be zero and the division would
    // yield no usable normal.
    const double len = std::sqrt(dot(n, n));
    for (int c = 0; c < 3; ++c)
        n[c] /= len;
}

// Mean of an element's vertices: the interior point of its facets' outward
// test, for every element kind.
void element_mean(const fem3d_Element* el, double g[3])
{
    g[0] = g[1] = g[2] = 0.0;
    for (int i = 0; i < el->n_vertices; ++i) {
        g[0] += el->vertices[i]->x;
        g[1] += el->vertices[i]->y;
        g[2] += el->vertices[i]->z;
    }
    for (int c = 0; c < 3; ++c)
        g[c] /= el->n_vertices;
}

} // namespace

fem3d_Facet::fem3d_Facet(const fem3d_Facet& other)
{
    *this = other;
}

// The owned records are cloned by copy_owned, while elem, next, image and link_facet still point
// at the source's partners. Cached area and normal come along, so the copy does not compute them
// again.
fem3d_Facet& fem3d_Facet::operator=(const fem3d_Facet& other)
{
    if (this == &other)
        return *this;
    // Drops what this facet owned before, including its boundary-element arrays, which are left
    // null. The self-assignment test above keeps this from destroying the source.
    release_owned();
    std::copy(std::begin(other.elem), std::end(other.elem), elem);
    std::copy(std::begin(other.on), std::end(other.on), on);
    orient = other.orient;
    terminal = other.terminal;
    id = other.id;
    bem_id = other.bem_id;
    ref = other.ref;
    boundary_type = other.boundary_type;
    is_quad = other.is_quad;
    n_points = other.n_points;
    n_edges = other.n_edges;
    std::copy(std::begin(other.dof_no), std::end(other.dof_no), dof_no);
    bem_dof = other.bem_dof;
    bem_dof_no = other.bem_dof_no;
    std::copy(std::begin(other.comp_dof_no), std::end(other.comp_dof_no), comp_dof_no);
    flux = other.flux;
    n_links = other.n_links;
    next = other.next;
    image = other.image;
    bem_next = other.bem_next;
    std::copy(std::begin(other.phi_coef), std::end(other.phi_coef), phi_coef);
    std::copy(std::begin(other.local_xy), std::end(other.local_xy), local_xy);
    std::copy(std::begin(other.grad_phi), std::end(other.grad_phi), grad_phi);
    std::copy(std::begin(other.angle), std::end(other.angle), angle);
    split_facets = other.split_facets;
    eps_ratio = other.eps_ratio;
    normal_rotated = other.normal_rotated;
    std::copy(std::begin(other.panel_tag), std::end(other.panel_tag), panel_tag);
    circuit_mark = other.circuit_mark;
    area_ = other.area_;
    std::copy(std::begin(other.normal_), std::end(other.normal_), normal_);
    n_dof = other.n_dof;
    label = other.label;
    link_facet = other.link_facet;
    std::copy(other.side_normals, other.side_normals + 6, side_normals);
    copy_owned(other);
    return *this;
}

// Own copies of the centre, the point-and-edge storage, the DOF slots and
// the link record; the boundary-element arrays stay with the source.
void fem3d_Facet::copy_owned(const fem3d_Facet& other)
{
    if (other.center)
        center = new fem3d_Point(*other.center);
    if (other.tri) {
        tri = new fem3d_Triangle(*other.tri);
        // The views must point into the new record; the source's would dangle once the source is
        // deleted.
        points = tri->points;
        edges = tri->edges;
    } else if (other.quad) {
        quad = new fem3d_Quadrangle(*other.quad);
        points = quad->points;
        edges = quad->edges;
    } else {
        // A facet without its own storage borrowed its arrays, and the copy borrows the same ones.
        points = other.points;
        edges = other.edges;
    }
    // The two-slot array is new, but the DOF objects in it are shared with the source.
    if (other.dof)
        dof = new fem3d_Dof* [2] { other.dof[0], other.dof[1] };
    if (other.links)
        links = new fem3d_EdgeLink(*other.links);
}

fem3d_Facet::~fem3d_Facet()
{
    release_owned();
}

// Each pointer is cleared after its delete, so the facet can be filled again or destroyed later
// without a second delete.
void fem3d_Facet::release_owned()
{
    delete center;
    center = nullptr;
    delete tri;
    tri = nullptr;
    delete quad;
    quad = nullptr;
    points = nullptr;
    edges = nullptr;
    delete[] dof;
    dof = nullptr;
    delete links;
    links = nullptr;
    delete[] surface_values;
    surface_values = nullptr;
    // Taken by reference so that the null is written back into the facet's own array.
    for (double*& a : bem_arrays) {
        delete[] a;
        a = nullptr;
    }
}

// Besides the facet's own count this raises the maximum shared by all facets, which does not fall
// again here: after 3, 6 and 4 the facet has 4 and the maximum is 6.
void fem3d_Facet::set_number_of_avilable_dofs(int n)
{
    n_dof = n;
    max_num_dof = std::max(max_num_dof, n);
}

int fem3d_Facet::get_max_num_dof()
{
    return max_num_dof;
}

// Replaces any earlier storage with an empty triangle, whose points and edges the caller fills in.
// A cached area or centre is not reset by this.
void fem3d_Facet::make_triangle_storage()
{
    delete tri;
    delete quad;
    quad = nullptr;
    tri = new fem3d_Triangle;
    is_quad = 0;
    n_points = n_edges = 3;
    points = tri->points;
    edges = tri->edges;
}

// The counterpart for four points. is_quad, the counts and the views change together, since the
// loops over n_points read through points.
void fem3d_Facet::make_quad_storage()
{
    delete tri;
    tri = nullptr;
    delete quad;
    quad = new fem3d_Quadrangle;
    is_quad = 1;
    n_points = n_edges = 4;
    points = quad->points;
    edges = quad->edges;
}

// Takes the mean of the first three points at each call, unlike a shape's centre, which is built
// once. An existing point is moved rather than replaced, so pointers to it stay valid.
void fem3d_Facet::center_point_set()
{
    if (center == nullptr)
        center = new fem3d_Point;
    center->set_coor((points[0]->x + points[1]->x + points[2]->x) / 3.0,
                     (points[0]->y + points[1]->y + points[2]->y) / 3.0,
                     (points[0]->z + points[1]->z + points[2]->z) / 3.0);
}

// The fan over p0 runs round a triangle and a hexahedron's side. A prism's
// side keeps its points as (a, b, a', b') (with its first three sorted),
// where the fan crosses itself and sums to nothing: when p0 p1 p3 p2 runs
// round it, the cross product of its diagonals (p0, p3) and (p1, p2) is
// the larger, taken along (p1 - p0) x (p2 - p0).
void fem3d_Facet::set_area()
{
    double sum[3] = {0.0, 0.0, 0.0};
    // Each step adds twice the area vector of the triangle p0, pk, pk+1. A unit square in ring
    // order gives 1 + 1 = 2, halved at the end to area 1.
    for (int k = 1; k + 1 < n_points; ++k) {
        double a[3], b[3], c[3];
        sub(points[k], points[0], a);
        sub(points[k + 1], points[0], b);
        cross(a, b, c);
        for (int i = 0; i < 3; ++i)
            sum[i] += c[i];
    }
    if (n_points == 4) {
        double d1[3], d2[3], across[3], a[3], b[3], first[3];
        sub(points[3], points[0], d1);
        sub(points[2], points[1], d2);
        cross(d1, d2, across);
        // With points (0,0), (1,0), (0,1), (1,1) the fan gives 1 - 1 = 0 but the diagonals give 2,
        // so the diagonals are used and the area is again 1. In ring order these two differences
        // are parallel and the fan wins.
        if (dot(across, across) > dot(sum, sum)) {
            sub(points[1], points[0], a);
            sub(points[2], points[0], b);
            cross(a, b, first);
            // The diagonal product can point either way; the sign aligns it with the normal of the
            // first three points.
            const double f = dot(across, first) < 0.0 ? -1.0 : 1.0;
            for (int i = 0; i < 3; ++i)
                sum[i] = f * across[i];
        }
    }
    // The summed vector is twice the area long, so one square root serves both the unit normal and
    // the area.
    const double len = std::sqrt(dot(sum, sum));
    for (int i = 0; i < 3; ++i)
        normal_[i] = sum[i] / len;
    area_ = 0.5 * len;
}

// Computed on first use and then kept. Moving a point later does not renew it unless set_area is
// called again.
double fem3d_Facet::area()
{
    if (area_ == 0.0)
        set_area();
    return area_;
}

double fem3d_Facet::normal(int k)
{
    if (area_ == 0.0)
        set_area();
    // An index outside 0 to 2 gives 0 instead of reading past the array.
    return k >= 0 && k < 3 ? normal_[k] : 0.0;
}

// Returns a new vector that the caller has to delete. An argument of -1 reverses it; any other
// value keeps the direction.
fem_Vector3* fem3d_Facet::normal_v(short s)
{
    if (area_ == 0.0)
        set_area();
    const double f = s == -1 ? -1.0 : 1.0;
    return new fem_Vector3(f * normal_[0], f * normal_[1], f * normal_[2]);
}

// on = unit (p1 - p0) x (p2 - p0), reversed (orient -1) when it points
// towards the interior point.
void fem3d_Facet::orient_against(const double interior[3])
{
    unit_normal(points, on);
    const double to_interior[3] = {interior[0] - points[0]->x, interior[1] - points[0]->y,
                                   interior[2] - points[0]->z};
    // A positive product means the normal points inwards. With normal (0,0,1) and the interior
    // point one unit below, the product is -1, so the normal stays and orient is 1; one unit
    // above, it is reversed.
    if (dot(on, to_interior) > 0.0) {
        for (double& c : on)
            c = -c;
        orient = -1;
    } else {
        orient = 1;
    }
}

void fem3d_Facet::get_outer_normal()
{
    // The second element is the reference when it exists and is not excluded; otherwise the first
    // is, excluded or not. The normal points out of the reference.
    const fem3d_Element* reference = elem[1] && !elem[1]->excluded ? elem[1] : elem[0];
    // With no element on either side the normal follows the point order, and orient keeps its
    // earlier value.
    if (reference == nullptr) {
        unit_normal(points, on);
        return;
    }
    double g[3];
    element_mean(reference, g);
    orient_against(g);
}

// Points the normal out of the given tetrahedron instead of a chosen reference. A tetrahedron that
// does not touch the facet causes a message, and the normal is still taken against its centre.
void fem3d_Facet::get_outer_normal(fem3d_Tetra* t)
{
    const bool first = elem[0] && elem[0]->tetra == t;
    const bool second = elem[1] && elem[1]->tetra == t;
    if (!first && !second)
        std::printf("Error: The input should be the nerghbor element of the facet!\n");
    double g[3] = {0.0, 0.0, 0.0};
    for (const fem3d_Point* v : t->vertices) {
        g[0] += 0.25 * v->x;
        g[1] += 0.25 * v->y;
        g[2] += 0.25 * v->z;
    }
    orient_against(g);
}

// Places the triangle in its own plane: point 0 at the origin, point 1 at (c, 0) and point 2 at
// (e, h). From these it derives the three linear nodal functions and their gradients in space.
void fem3d_Facet::set_scalar_potential_base()
{
    // The sides opposite points 0, 1 and 2, from the points: a surface
    // mesh's facet keeps its edges in pair order, not opposite its points.
    auto side = [this](int i, int j) {
        double d[3];
        sub(points[j], points[i], d);
        return std::sqrt(dot(d, d));
    };
    const double a = side(1, 2), b = side(0, 2), c = side(0, 1);
    // Called directly rather than through area(), so the frame follows the points as they are now.
    set_area();
    const double h = 2.0 * area_ / c;
    double e = local_xy[4];
    // Squared distance from point 0 to the foot of the height on side 0-1. With b = 3, c = 4 and a
    // right angle at point 0, h is 3 and this is 0, where rounding can leave it slightly negative.
    const double e2 = b * b - h * h;
    if (e2 >= 0.0)
        e = std::sqrt(e2);
    else if (e2 > kObtuseTolerance)
        e = 0.0;
    else
        std::printf("ERROR in set_scalar_potential base!\n");
    // An obtuse angle at point 0 puts the foot behind it. For (0,0), (2,0), (-1,1), a * a = 10
    // exceeds 2 + 4, so e becomes -1.
    if (a * a > b * b + c * c)
        e = -e;
    local_xy[0] = 0.0;
    local_xy[1] = 0.0;
    local_xy[2] = c;
    local_xy[3] = 0.0;
    local_xy[4] = e;
    local_xy[5] = h;
    double ex[3], ey[3];
    sub(points[1], points[0], ex);
    for (double& v : ex)
        v /= c;
    // The second axis runs from the foot of the height to point 2, which makes it perpendicular to
    // the first and keeps it in the facet's plane.
    const double foot[3] = {points[0]->x + e * ex[0], points[0]->y + e * ex[1],
                            points[0]->z + e * ex[2]};
    ey[0] = points[2]->x - foot[0];
    ey[1] = points[2]->y - foot[1];
    ey[2] = points[2]->z - foot[2];
    const double ly = std::sqrt(dot(ey, ey));
    for (double& v : ey)
        v /= ly;
    const double x0 = local_xy[0], y0 = local_xy[1], x1 = local_xy[2], y1 = local_xy[3],
                 x2 = local_xy[4], y2 = local_xy[5];
    // Twice the triangle's area, c * h, in the local frame. A degenerate triangle makes it zero,
    // and the coefficients below divide by it.
    const double d = (x0 - x2) * (y1 - y2) - (y2 - y0) * (x2 - x1);
    // Three rows of constant, x and y coefficients, one per node. With c = 4, h = 3, e = 0 the
    // first row is 1 - x/4 - y/3: 1 at point 0 and 0 at the other two.
    const double coef[9] = {(x1 * y2 - x2 * y1) / d, (y1 - y2) / d, (x2 - x1) / d,
                            (x2 * y0 - y2 * x0) / d, (y2 - y0) / d, (x0 - x2) / d,
                            (x0 * y1 - x1 * y0) / d, (y0 - y1) / d, (x1 - x0) / d};
    std::copy(coef, coef + 9, phi_coef);
    // The in-plane slopes are carried into space along the two unit axes. They are constant over
    // the facet, and the three gradients sum to zero.
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 3; ++i)
            grad_phi[3 * k + i] = phi_coef[3 * k + 1] * ex[i] + phi_coef[3 * k + 2] * ey[i];
}

// Writes nine values, the gradient of each nodal function crossed with the facet normal.
// Multiplying by orient undoes the reversal of the outward normal, so the result follows the point
// order. It needs get_outer_normal as well as the local frame.
void fem3d_Facet::get_phi_n_nodal_base(double* out) const
{
    for (int k = 0; k < 3; ++k) {
        double g[3] = {grad_phi[3 * k], grad_phi[3 * k + 1], grad_phi[3 * k + 2]};
        double r[3];
        cross(g, on, r);
        for (int i = 0; i < 3; ++i)
            out[3 * k + i] = orient * r[i];
    }
}

// Gives 1 when the local point lies on the same side of the opposite edge as point k, -1 beyond
// that edge and 0 exactly on it. A point strictly inside the triangle gives 1 for k = 0, 1 and 2.
int fem3d_Facet::get_tri_sign(const double* xy, int k) const
{
    // Picks the other two points: k = 0 gives 1 and 2, k = 1 gives 0 and 2, k = 2 gives 1 and 0.
    // Their order does not matter, because the two side values multiplied below change sign
    // together.
    const int u = std::abs(1 - k);
    const int w = 3 - u - k;
    // Side of the line through u and w on which a local point lies.
    auto side = [&](double px, double py) {
        return (local_xy[2 * w] - local_xy[2 * u]) * (py - local_xy[2 * u + 1]) -
               (local_xy[2 * w + 1] - local_xy[2 * u + 1]) * (px - local_xy[2 * u]);
    };
    const double s = side(xy[0], xy[1]) * side(local_xy[2 * k], local_xy[2 * k + 1]);
    return s > 0.0 ? 1 : (s < 0.0 ? -1 : 0);
}

// Reads the cached area directly, so the area must have been computed before this call.
void fem3d_Facet::get_angle()
{
    // Edge m is opposite point m.
    for (int k = 0; k < 3; ++k) {
        const double l1 = edges[(k + 1) % 3]->length(), l2 = edges[(k + 2) % 3]->length();
        angle[k] = std::acos(2.0 * area_ / (l1 * l2));
    }
}

void fem3d_Facet::normal_coordinate_transform(fem3d_Triangle* out)
{
    if (area_ == 0.0)
        set_area();
    // These angles satisfy nx = -sin(phi) sin(theta), ny = cos(phi) sin(theta) and nz =
    // cos(theta). For a normal along y, phi is 0 and theta is 90 degrees.
    const double phi = std::atan2(-normal_[0], normal_[1]);
    const double theta = std::acos(normal_[2]);
    const int n = std::min(n_points, 3); // the triangle record holds three points
    for (int i = 0; i < n; ++i) {
        double x, y, z;
        fem_Util::Euler_coordinate_rotation(phi, -theta, 0.0, *points[i], &x, &y, &z);
        // The output triangle must already have its points, since they are written through. Each
        // also takes the id of the point it came from.
        out->points[i]->set_coor(x, y, z);
        out->points[i]->id = points[i]->id;
    }
}

// Turns the stored outward normal alone; the points and the cached normal_ stay as they are. A
// later get_outer_normal derives it from the points again and replaces the turned one.
void fem3d_Facet::outer_normal_rotation(double angle_, const fem3d_Point* c, const double* axis)
{
    fem3d_Point n;
    n.set_coor(on[0], on[1], on[2]);
    double out[3];
    n.point_rotate_to(angle_, c, axis, out);
    std::copy(out, out + 3, on);
    normal_rotated = 1;
}

// Prints the first three points and edges, so those pointers must be set; a quadrangle's fourth is
// not shown.
void fem3d_Facet::info() const
{
    std::printf(" Facet[%d]:", id);
    std::printf(" points: %d, %d, %d;", points[0]->id, points[1]->id, points[2]->id);
    std::printf(" edges: %d, %d, %d.\n", edges[0]->id, edges[1]->id, edges[2]->id);
}
