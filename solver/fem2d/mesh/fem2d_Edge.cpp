// Mesh edge: copy, geometry and the orientation tests against its first
// triangle.
#include "fem2d_Edge.h"

#include "detail/entity_pool.h"
#include "fem2d_Point.h"
#include "fem2d_Triangle.h"
#include "yException2D.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {
constexpr const char* kWrongDefinition = "Wrong definition of triangle and edges";
constexpr int kDefinitionType = 11;

// Centre of t: its `center` point when made, else the centroid.
void triangle_centre(const fem2d_Triangle* t, double* cx, double* cy)
{
    if (t->center) {
        *cx = t->center->x;
        *cy = t->center->y;
        return;
    }
    *cx = (t->points[0]->x + t->points[1]->x + t->points[2]->x) / 3.0;
    *cy = (t->points[0]->y + t->points[1]->y + t->points[2]->y) / 3.0;
}

// Sign of (p2 - p1) x (centre of triangle1 - p1); throws with `code` when 0.
int first_triangle_side(const fem2d_Edge& e, int code)
{
    double cx = 0.0;
    double cy = 0.0;
    triangle_centre(e.triangle1, &cx, &cy);
    // Positive when the centre lies left of p1 -> p2. With p1 (0,0), p2 (1,0) and third vertex
    // (0,1) the centroid is (1/3,1/3) and cross is 1/3, so the answer is 1.
    const double cross =
        (e.p2->x - e.p1->x) * (cy - e.p1->y) - (e.p2->y - e.p1->y) * (cx - e.p1->x);
    if (cross > 0.0)
        return 1;
    if (cross < 0.0)
        return -1;
    // Reached when the centre lies on the edge's line or the end points coincide, and also for NaN
    // coordinates, since both comparisons then fail.
    std::printf(" %s\n", kWrongDefinition);
    e.triangle1->info();
    e.info();
    throw yException2D(kDefinitionType, code, "%s", kWrongDefinition);
}
} // namespace

fem2d_Edge::fem2d_Edge(const fem2d_Edge& e)
{
    *this = e;
}

// A shallow copy: next, twin, link_obj and link point to the same objects as in e.
// delete_edge_list frees link_obj and link, so two copies holding them must not both be freed that
// way.
fem2d_Edge& fem2d_Edge::operator=(const fem2d_Edge& e)
{
    if (this == &e)
        return *this;
    id = e.id;
    reference = e.reference;
    label = e.label;
    mech_dof_numbers[0] = e.mech_dof_numbers[0];
    mech_dof_numbers[1] = e.mech_dof_numbers[1];
    aux_dof1 = e.aux_dof1;
    aux_dof2 = e.aux_dof2;
    next = e.next;
    twin = e.twin;
    ndof_ = e.ndof_;
    // ndof_ is copied as it is, but the slots copied are limited to 0..6: 8 copies six, -1 none.
    // Later slots keep what this edge held.
    const int n_slots = std::clamp(ndof_, 0, 6);
    for (int i = 0; i < n_slots; ++i) {
        dofs[i] = e.dofs[i];
        dof_numbers[i] = e.dof_numbers[i];
    }
    p1 = e.p1;
    p2 = e.p2;
    triangle1 = e.triangle1;
    triangle2 = e.triangle2;
    conductor_mark = e.conductor_mark;
    n_link = e.n_link;
    link_obj = e.link_obj;
    aux_words[0] = e.aux_words[0];
    aux_words[1] = e.aux_words[1];
    aux_ints[0] = e.aux_ints[0];
    aux_ints[1] = e.aux_ints[1];
    aux_index = e.aux_index;
    aux_word = e.aux_word;
    aux_value = e.aux_value;
    link = e.link;
    line = e.line;
    return *this;
}

void fem2d_Edge::set_number_of_avilable_dofs(int n)
{
    ndof_ = n;
    // Only rises here: calls with 6 and then 3 leave ndof_ at 3 and max_num_dof at 6 or more.
    max_num_dof = std::max(max_num_dof, n);
}

double fem2d_Edge::length() const
{
    return std::hypot(p2->x - p1->x, p2->y - p1->y);
}

fem_Vector2 fem2d_Edge::tangent_v(short s) const
{
    const double len = length();
    // Only -1 reverses the direction; 0, which sign() gives without a triangle1, counts as
    // forward. The end points must differ, or the division by len yields NaN.
    const double direction = (s == -1) ? -1.0 : 1.0;
    return fem_Vector2(direction * (p2->x - p1->x) / len, direction * (p2->y - p1->y) / len);
}

fem_Vector2 fem2d_Edge::normal() const
{
    // The tangent turned by +90 degrees: (1,0) becomes (0,1), so the normal points to the left of
    // p1 -> p2.
    const fem_Vector2 t = tangent_v(1);
    return fem_Vector2(-t.y, t.x);
}

fem2d_Triangle* fem2d_Edge::left_triangle() const
{
    if (!triangle1)
        return nullptr;
    // Null when triangle1 lies on the right and there is no triangle2, as on an outer boundary.
    return first_triangle_side(*this, 4) > 0 ? triangle1 : triangle2;
}

short fem2d_Edge::sign() const
{
    if (!triangle1)
        return 0;
    return static_cast<short>(first_triangle_side(*this, 5));
}

int fem2d_Edge::point_side(const fem2d_Point* q) const
{
    // Unlike first_triangle_side, a point on the line gives 0 without throwing. For p1 (0,0), p2
    // (2,0) and q (1,-1), cross is -2 and the result -1.
    const double cross = (p2->x - p1->x) * (q->y - p1->y) - (p2->y - p1->y) * (q->x - p1->x);
    return (cross > 0.0) - (cross < 0.0);
}

void fem2d_Edge::info() const
{
    std::printf(" Edge[%d]:\n", id);
    std::printf("p1_id=%d p2_id=%d \n", p1 ? p1->id : -1, p2 ? p2->id : -1);
}

void* fem2d_Edge::operator new(std::size_t size)
{
    return planix::detail::pooled_new(planix::detail::edge_pool(), size);
}

void fem2d_Edge::operator delete(void* block, std::size_t size) noexcept
{
    planix::detail::pooled_delete(planix::detail::edge_pool(), block, size);
}
