// Mesh point: construction, the copy that keeps ownership single, and the
// point's geometric transforms.
#include "fem2d_Point.h"

#include "detail/entity_pool.h"
#include "fem2d_Edge.h"
#include "fem2d_MortarNode.h"
#include "fem2d_NodePatch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// Constructors leave the class-wide dof maximum alone: it sets the stride of
// the two-component value arrays, which must not change between the dof
// set-up and the use of the values.
fem2d_Point::fem2d_Point() : fem_Point2(0, 0.0, 0.0) {}

fem2d_Point::fem2d_Point(int id_, double x_, double y_) : fem_Point2(id_, x_, y_) {}

fem2d_Point::fem2d_Point(const fem2d_Point& p) : fem_Point2()
{
    *this = p;
}

// Chain, link, twin and patch pointers are shared with the source, while the target keeps its own
// neighbour-edge array and mortar node.
fem2d_Point& fem2d_Point::operator=(const fem2d_Point& p)
{
    if (this == &p)
        return *this;
    id = p.id;
    x = p.x;
    y = p.y;
    reference = p.reference;
    label = p.label;
    mech_dof_numbers[0] = p.mech_dof_numbers[0];
    mech_dof_numbers[1] = p.mech_dof_numbers[1];
    panel_count = p.panel_count;
    aux_a = p.aux_a;
    aux_b = p.aux_b;
    next = p.next;
    link = p.link;
    twin = p.twin;
    patch = p.patch;
    has_moved = p.has_moved;
    aux_c = p.aux_c;
    aux_d = p.aux_d;
    ndof_ = p.ndof_;
    duplicated = p.duplicated;
    // The clamp keeps the copy within six slots: ndof_ 8 copies 6 and a negative count copies
    // none. Target slots past the copied range keep their old contents.
    const int n_slots = std::clamp(ndof_, 0, 6);
    for (int i = 0; i < n_slots; ++i) {
        dofs[i] = p.dofs[i];
        dof_numbers[i] = p.dof_numbers[i];
    }
    // `moved` is owned: the target gets its own copy of the moved position.
    if (p.moved) {
        if (!moved)
            moved = new fem2d_Point(*p.moved);
        else
            *moved = *p.moved;
    } else {
        delete moved;
        moved = nullptr;
    }
    return *this;
}

// Frees what the point owns. The patch, twin and link are left alone; the point list deletes the
// link itself.
fem2d_Point::~fem2d_Point()
{
    delete mortar_node;
    mortar_node = nullptr;
    delete moved;
    moved = nullptr;
    delete[] neighbor_edges;
    neighbor_edges = nullptr;
}

void fem2d_Point::set_number_of_avilable_dofs(int n)
{
    ndof_ = n;
    // The maximum only grows here: setting 2 on one point and then 1 on another leaves it at 2.
    max_num_dof = std::max(max_num_dof, n);
}

void fem2d_Point::reset()
{
    reference = 0;
    label = 0;
    dof_numbers[0] = -1;
    dof_numbers[1] = -1;
    // The array itself stays allocated; the next neighbor_edge_insert replaces and frees it.
    neighbor_edge_count = 0;
}

void fem2d_Point::reset_dof()
{
    dof_numbers[0] = -1;
    dofs[0] = nullptr;
}

void fem2d_Point::clear_neighbor_edge()
{
    // Only the pointer array is freed, not the edges it refers to.
    delete[] neighbor_edges;
    neighbor_edges = nullptr;
    neighbor_edge_count = 0;
}

fem2d_Point fem2d_Point::rotation(double angle, double cx, double cy) const
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double dx = x - cx;
    const double dy = y - cy;
    return fem2d_Point(0, dx * c - dy * s, dx * s + dy * c);
}

// Goes through polar coordinates about the centre, with the angle in radians. Rotating (2, 0)
// about (1, 0) by a quarter turn has r = 1 and theta = 0, and gives (1, 1).
void fem2d_Point::self_rotation(double angle, double cx, double cy)
{
    const double r = std::hypot(x - cx, y - cy);
    const double theta = std::atan2(y - cy, x - cx);
    x = r * std::cos(theta + angle) + cx;
    y = r * std::sin(theta + angle) + cy;
}

fem2d_Point fem2d_Point::translation(double dx, double dy) const
{
    return fem2d_Point(0, x + dx, y + dy);
}

// The caller owns the returned point, which has id 0 and belongs to no list.
fem2d_Point* fem2d_Point::new_midpoint(const fem2d_Point& q) const
{
    return new fem2d_Point(0, 0.5 * (x + q.x), 0.5 * (y + q.y));
}

// t is the weight of this point, not the distance from it: t = 1 gives this point and t = 0 gives
// q. From (0, 0) to (4, 0), t = 0.25 gives (3, 0). The caller owns the result.
fem2d_Point* fem2d_Point::new_interpolated_point(const fem2d_Point& q, double t) const
{
    return new fem2d_Point(0, t * x + (1.0 - t) * q.x, t * y + (1.0 - t) * q.y);
}

// The unit normal is the direction to b turned a quarter turn counter-clockwise: from (0, 0) to
// (3, 4) the length is 5 and the normal (-0.8, 0.6). The points must differ, since the length is a
// divisor.
void fem2d_Point::normal_to(const fem2d_Point& b, double* nx, double* ny, double* length) const
{
    const double dx = b.x - x;
    const double dy = b.y - y;
    *length = std::hypot(dx, dy);
    *nx = -dy / *length;
    *ny = dx / *length;
}

// v = omega e_z x r for a rotation about the origin.
void fem2d_Point::calc_lvfav(double omega, double, double, double* v) const
{
    v[0] = -omega * y;
    v[1] = omega * x;
}

bool fem2d_Point::locate_in_panel(int panel) const
{
    if (!patch || !patch->spoke_edges)
        return false;
    // The bound is inclusive because a patch holds panel_count + 1 spokes; unfilled slots are null
    // and are skipped.
    for (int i = 0; i <= patch->panel_count; ++i) {
        const fem2d_Edge* e = patch->spoke_edges[i];
        if (e && e->reference == panel)
            return true;
    }
    return false;
}

void fem2d_Point::info() const
{
    std::printf(" Point[%d]:", id);
    std::printf(" x: %f, y: %f\n", x, y);
}

// Points come from a shared pool, so this must stay paired with the operator delete below, which
// hands blocks back to the same pool.
void* fem2d_Point::operator new(std::size_t size)
{
    return planix::detail::pooled_new(planix::detail::point_pool(), size);
}

void fem2d_Point::operator delete(void* block, std::size_t size) noexcept
{
    planix::detail::pooled_delete(planix::detail::point_pool(), block, size);
}
