// Triangle record and its geometry: copy, area and orientation, centre,
// local coordinates, quality, angles, circumcentre and the per-edge
// coefficients of the control-volume assembly.
#include "fem2d_Triangle.h"

#include "detail/entity_pool.h"
#include "fem2d_Domain.h"
#include "fem2d_Edge.h"
#include "fem2d_Point.h"
#include "fem_Jacobian2.h"
#include "fem_Material.h"
#include "fem_Table.h"
#include "fem_Table_Multicol.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace {
constexpr const char* kReactanceLookupError = "________error in <r_get_reactance>.\n";

// A null source gives null, so a copied triangle has exactly the optional records its original
// has.
template <typename T> T* copy_owned(const T* source)
{
    return source ? new T(*source) : nullptr;
}

double side_length(const fem2d_Point* p, const fem2d_Point* q)
{
    return std::hypot(q->x - p->x, q->y - p->y);
}

// Index of the triangle edge with the given id, or -1.
int local_edge_index(const fem2d_Triangle& t, int edge_id)
{
    // Empty edge slots are skipped rather than dereferenced; the getters below turn the -1 into
    // 0.0.
    for (int i = 0; i < 3; ++i)
        if (t.edges[i] && t.edges[i]->id == edge_id)
            return i;
    return -1;
}
// The vertex whose angle is obtuse (tests in vertex order), or -1.
int obtuse_vertex(const fem2d_Point& p0, const fem2d_Point& p1, const fem2d_Point& p2)
{
    const auto squared = [](const fem2d_Point& a, const fem2d_Point& b) {
        return (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
    };
    const double s0 = squared(p1, p2); // opposite vertex 0
    const double s1 = squared(p2, p0);
    const double s2 = squared(p1, p0);
    // By the law of cosines an angle exceeds 90 degrees when its opposite squared side exceeds the
    // sum of the other two. For (0,0), (4,0), (1,1) the values are s0 = 10, s1 = 2, s2 = 16, and
    // 16 > 12 returns vertex 2. Equality, a right angle, does not count as obtuse.
    if (s0 > s1 + s2)
        return 0;
    if (s1 > s2 + s0)
        return 1;
    if (s2 > s1 + s0)
        return 2;
    return -1;
}

double region_permittivity(const fem2d_Triangle& t)
{
    const fem_Domain* region = t.domain;
    // A bare 0 is also a null pointer constant and could match the overload that takes property
    // names; the typed short selects the lookup by index.
    return region && region->material ? region->material->get_material(short{0}) : 0.0;
}
} // namespace

// The assignment deletes the owned records it finds, so center, nu_table and loss_table must
// already be null when this body starts.
fem2d_Triangle::fem2d_Triangle(const fem2d_Triangle& t)
{
    *this = t;
}

// Points, edges and domain are shared with the source, as only their pointers are copied; center,
// nu_table and loss_table are owned and duplicated.
fem2d_Triangle& fem2d_Triangle::operator=(const fem2d_Triangle& t)
{
    // Besides saving work, this keeps std::copy from being given a destination that starts inside
    // its source range, which it does not allow.
    if (this == &t)
        return *this;
    std::copy(t.points, t.points + 3, points);
    std::copy(t.edges, t.edges + 3, edges);
    domain = t.domain;
    excluded = t.excluded;
    is_conductor = t.is_conductor;
    in_shadow = t.in_shadow;
    shown = t.shown;
    std::copy(t.aux_words, t.aux_words + 4, aux_words);
    domain_index = t.domain_index;
    id = t.id;
    terminal_facet = t.terminal_facet;
    element_loss = t.element_loss;
    label = t.label;
    aux_word = t.aux_word;
    force_x = t.force_x;
    force_y = t.force_y;
    nu = t.nu;
    max_b = t.max_b;
    std::copy(t.aux_doubles, t.aux_doubles + 6, aux_doubles);
    // The link is copied as well, so the target now continues into the source's chain. Code that
    // assigns to a triangle already in a list must restore its own link.
    next = t.next;
    refine_mark = t.refine_mark;
    refine_error = t.refine_error;
    nu_frozen = t.nu_frozen;
    area_ = t.area_;
    sign_ = t.sign_;
    mv_band_layer_ = t.mv_band_layer_;
    circumcenter_x = t.circumcenter_x;
    circumcenter_y = t.circumcenter_y;
    control_x = t.control_x;
    control_y = t.control_y;
    std::copy(t.r_coefficients, t.r_coefficients + 9, r_coefficients);
    energy_difference = t.energy_difference;
    // The owned records are copied, so each triangle frees only its own.
    fem2d_Point* new_center = copy_owned(t.center);
    fem_Table* new_nu_table = copy_owned(t.nu_table);
    fem_Table_Multicol* new_loss_table = copy_owned(t.loss_table);
    // The old records go only after all three copies exist, so an allocation that throws leaves
    // the pointers on live objects.
    delete center;
    delete nu_table;
    delete loss_table;
    center = new_center;
    nu_table = new_nu_table;
    loss_table = new_loss_table;
    return *this;
}

fem2d_Triangle::~fem2d_Triangle()
{
    delete center;
    delete nu_table;
    delete loss_table;
}

// Clears `center` without deleting it: the caller keeps the point.
void fem2d_Triangle::reset()
{
    excluded = false;
    // Zero marks the area as not computed, which makes the next set_area() work again. The two
    // tables stay attached.
    area_ = 0.0;
    label = 0;
    terminal_facet = 0;
    center = nullptr;
}

void fem2d_Triangle::set_area()
{
    // The area is cached: once it is nonzero, moving a vertex does not change it until reset()
    // clears it. The orientation is refreshed only together with it; set_sign() recomputes that on
    // its own.
    if (area_ != 0.0)
        return;
    const fem_Jacobian2 jac(points[0], points[1], points[2]);
    area_ = 0.5 * jac.abs_det;
    sign_ = jac.sign;
}

void fem2d_Triangle::set_sign()
{
    const fem_Jacobian2 jac(points[0], points[1], points[2]);
    sign_ = jac.sign;
}

void fem2d_Triangle::set_center()
{
    const double cx = (points[0]->x + points[1]->x + points[2]->x) / 3.0;
    const double cy = (points[0]->y + points[1]->y + points[2]->y) / 3.0;
    // An existing centre point is moved, not replaced, so pointers to it remain valid.
    if (!center)
        center = new fem2d_Point(0, cx, cy);
    else
        center->set_coor(cx, cy);
}

// Equal distance to the three vertices gives two linear equations, 2 (p1 - p0).c = g and 2 (p2 -
// p0).c = h, solved here by Cramer's rule. For (0,0), (4,0), (1,1): g = 16, h = 2, l = 8, so the
// centre is (2, -1), outside this obtuse triangle. The vertices must not be collinear, since l
// would be 0.
void fem2d_Triangle::__compute_r__xy()
{
    const double x0 = points[0]->x, y0 = points[0]->y;
    const double x1 = points[1]->x, y1 = points[1]->y;
    const double x2 = points[2]->x, y2 = points[2]->y;
    const double g = x1 * x1 + y1 * y1 - x0 * x0 - y0 * y0;
    const double h = x2 * x2 + y2 * y2 - x0 * x0 - y0 * y0;
    const double l = 2.0 * ((x1 - x0) * (y2 - y1) - (y1 - y0) * (x2 - x1));
    circumcenter_x = ((y2 - y0) * g - (y1 - y0) * h) / l;
    circumcenter_y = ((x1 - x0) * h - (x2 - x0) * g) / l;
}

// Control point C (centroid, circumcentre, mid-side of an obtuse triangle or
// incentre by type and kind) and per edge i its signed distance h_i to C,
// h_i / L_i and eps h_i / L_i (eps: the region material's permittivity, 0
// without one). Side lengths come from the vertices.
void fem2d_Triangle::r_center(int type, int kind)
{
    const fem2d_Point& p0 = *points[0];
    const fem2d_Point& p1 = *points[1];
    const fem2d_Point& p2 = *points[2];
    const double length[3] = {side_length(&p0, &p1), side_length(&p0, &p2), side_length(&p1, &p2)};
    double cx = (p0.x + p1.x + p2.x) / 3.0;
    double cy = (p0.y + p1.y + p2.y) / 3.0;
    if (type == 1) {
        __compute_r__xy();
        const int obtuse = obtuse_vertex(p0, p1, p2);
        // An obtuse triangle has its circumcentre outside. Kind 10 accepts that, kind 12 takes the
        // middle of the side facing the obtuse vertex, and other kinds keep the centroid set
        // above.
        if (obtuse < 0 || kind == 10) {
            cx = circumcenter_x;
            cy = circumcenter_y;
        } else if (kind == 12) {
            const fem2d_Point* const opposite[3][2] = {{&p1, &p2}, {&p0, &p2}, {&p0, &p1}};
            cx = 0.5 * (opposite[obtuse][0]->x + opposite[obtuse][1]->x);
            cy = 0.5 * (opposite[obtuse][0]->y + opposite[obtuse][1]->y);
        }
    } else if (type == 2) {
        const double perimeter = length[0] + length[1] + length[2];
        // The incentre weights each vertex by the length of the side facing it, hence length[0],
        // the side p0-p1, goes with p2.
        cx = (length[0] * p2.x + length[1] * p1.x + length[2] * p0.x) / perimeter;
        cy = (length[0] * p2.y + length[1] * p1.y + length[2] * p0.y) / perimeter;
    }
    control_x = cx;
    control_y = cy;

    // The sides are walked 0-1, 1-2, 2-0, so the cross product below changes sign with the vertex
    // orientation; s cancels that.
    const double s =
        (p1.x - p0.x) * (p2.y - p0.y) - (p2.x - p0.x) * (p1.y - p0.y) >= 0.0 ? 1.0 : -1.0;
    // Side i runs a -> b; h_i is positive when C lies on the interior side.
    const fem2d_Point* const side[3][2] = {{&p0, &p1}, {&p2, &p0}, {&p1, &p2}};
    const double eps = region_permittivity(*this);
    for (int i = 0; i < 3; ++i) {
        const fem2d_Point& a = *side[i][0];
        const fem2d_Point& b = *side[i][1];
        // With C = (2, -1) and side 0 from (0,0) to (4,0), h = (4 * -1 - 2 * 0) / 4 = -1: C lies
        // beyond that side, and h / L is -0.25.
        const double h = s * ((b.x - a.x) * (cy - a.y) - (cx - a.x) * (b.y - a.y)) / length[i];
        // The getters find these slots through the position of an edge in `edges`, so edges 0, 1,
        // 2 must join vertices 0-1, 0-2, 1-2.
        r_coefficients[6 + i] = h;
        r_coefficients[3 + i] = h / length[i];
        r_coefficients[i] = eps * h / length[i];
    }
}

// Valid after r_center() has filled the coefficients. An edge that is not part of the triangle
// gives 0.0 without a message, unlike the two getters below.
double fem2d_Triangle::r_get_h(int edge_id) const
{
    const int i = local_edge_index(*this, edge_id);
    return i < 0 ? 0.0 : r_coefficients[6 + i];
}

double fem2d_Triangle::r_get_r_Fw(int edge_id) const
{
    const int i = local_edge_index(*this, edge_id);
    if (i < 0) {
        std::printf("%s", kReactanceLookupError);
        return 0.0;
    }
    return r_coefficients[3 + i];
}

double fem2d_Triangle::r_get_reactance(int edge_id) const
{
    const int i = local_edge_index(*this, edge_id);
    if (i < 0) {
        std::printf("%s", kReactanceLookupError);
        return 0.0;
    }
    return r_coefficients[i];
}

void fem2d_Triangle::get_local_coordinates(const fem2d_Point* p, double* xi, double* eta) const
{
    // jinv holds the inverse transpose of the map, so it is applied with its indices swapped.
    // Vertex 0 gets (0,0), vertex 1 (1,0) and vertex 2 (0,1); a point outside the triangle gives
    // values outside that range, with no clamping.
    const fem_Jacobian2 jac(points[0], points[1], points[2]);
    const double dx = p->x - points[0]->x;
    const double dy = p->y - points[0]->y;
    *xi = jac.jinv[0][0] * dx + jac.jinv[1][0] * dy;
    *eta = jac.jinv[0][1] * dx + jac.jinv[1][1] * dy;
}

double fem2d_Triangle::calc_distance_to_axis(double*) const
{
    return calc_distance_to_z_axis();
}

double fem2d_Triangle::calc_distance_to_z_axis() const
{
    return (points[0]->x + points[1]->x + points[2]->x) / 3.0;
}

// l0 and l1 are the weights of vertices 0 and 1, and vertex 2 takes the rest. With both at 1/3
// this equals the centroid value above.
double fem2d_Triangle::calc_distance_to_z_axis(double l0, double l1) const
{
    return points[0]->x * l0 + points[1]->x * l1 + points[2]->x * (1.0 - l0 - l1);
}

fem2d_Triangle* fem2d_Triangle::neighbor_triangle(int k) const
{
    // The slot must hold an edge. The result is null where the edge has no triangle on its other
    // side.
    const fem2d_Edge* e = edges[k];
    return e->triangle1 == this ? e->triangle2 : e->triangle1;
}

fem2d_Edge* fem2d_Triangle::find_edge(const fem2d_Point* a, const fem2d_Point* b) const
{
    for (fem2d_Edge* e : edges) {
        if (!e)
            continue;
        // Points are compared by address in either direction, so a duplicated point at the same
        // position does not match.
        if ((e->p1 == a && e->p2 == b) || (e->p1 == b && e->p2 == a))
            return e;
    }
    return nullptr;
}

// 2 r / R with the inradius r = sqrt((s-a)(s-b)(s-c)/s) and the
// circumradius R = abc / (4 sqrt(s(s-a)(s-b)(s-c))).
double fem2d_Triangle::quality() const
{
    const double a = side_length(points[0], points[1]);
    const double b = side_length(points[0], points[2]);
    const double c = side_length(points[1], points[2]);
    const double s = 0.5 * (a + b + c);
    // An equilateral triangle scores 1. Sides 3, 4, 5 give s = 6, heron = 6, r = 1 and circum_r =
    // 60 / 24 = 2.5, hence 0.8.
    const double heron = (s - a) * (s - b) * (s - c);
    const double r = std::sqrt(heron / s);
    const double circum_r = a * b * c / (4.0 * std::sqrt(s * heron));
    return 2.0 * r / circum_r;
}

void fem2d_Triangle::get_angle(double* a0, double* a1, double* a2) const
{
    // The signs assume unit tangents directed 0-1, 0-2 and 1-2. At vertex 1 one edge arrives and
    // the other leaves, hence the minus; at vertex 2 both arrive and the signs cancel.
    const fem_Vector2 t0 = edges[0]->tangent_v(1);
    const fem_Vector2 t1 = edges[1]->tangent_v(1);
    const fem_Vector2 t2 = edges[2]->tangent_v(1);
    const auto degrees = [](double cosine) {
        // Rounding can push a cosine just past 1, where acos would return NaN.
        return std::acos(std::clamp(cosine, -1.0, 1.0)) * 180.0 / std::numbers::pi;
    };
    *a0 = degrees(t0.x * t1.x + t0.y * t1.y);
    *a1 = degrees(-(t0.x * t2.x + t0.y * t2.y));
    *a2 = degrees(t1.x * t2.x + t1.y * t2.y);
}

void fem2d_Triangle::info() const
{
    std::printf(" Triangle[%d]:", id);
    std::printf(" points: %d, %d, %d;", points[0] ? points[0]->id : -1,
                points[1] ? points[1]->id : -1, points[2] ? points[2]->id : -1);
    std::printf(" edges: %d, %d, %d", edges[0] ? edges[0]->id : -1, edges[1] ? edges[1]->id : -1,
                edges[2] ? edges[2]->id : -1);
    // Printed one higher than stored: domain_index 0 appears as domain 1.
    std::printf(" domain: %d\n", domain_index + 1);
}

void* fem2d_Triangle::operator new(std::size_t size)
{
    return planix::detail::pooled_new(planix::detail::triangle_pool(), size);
}

// Must stay paired with the operator new above: a block drawn from triangle_pool() has to go back
// to the same pool.
void fem2d_Triangle::operator delete(void* block, std::size_t size) noexcept
{
    planix::detail::pooled_delete(planix::detail::triangle_pool(), block, size);
}
