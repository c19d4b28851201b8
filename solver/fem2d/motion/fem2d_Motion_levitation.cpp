// Motions driven by the computed force: the levitating object whose zones
// above, below and beside it are stretched instead of remeshed (marks on
// the points' `label`), the velocity of a Lorentz translation integrated
// from the force, and the fixed marks of the moving-mesh demonstration
// model. `initial_position` holds the object's lower side and grows with
// every bounded move.
#include "fem2d_Motion.h"

#include "Fem2d_Mesh.h"
#include "fem2d_Domain.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "yException2D.h"

#include "motion/detail/levitation_geometry.h"

#include <cstdio>
#include <initializer_list>
#include <vector>

namespace {

// Each levitation step is passed through the points' `label`: marking gives every point of a zone
// triangle a number, and the two movers pick their formula from it. One mover shifts the object
// and the zones beside it; the other stretches the zones above and below and then advances
// `initial_position`. The stretch clears the marks it has used, so the points must be marked again
// before the next step. The force helpers and the demonstration marks do not use this state.
constexpr int kInvalidLevitationType = 11;
constexpr int kInvalidLevitation = 26;

// 0 means unmarked. mark_motion_mesh_points writes 2, 3 and 4 with other meanings, so its marks
// must not reach the levitation movers.
enum Mark : int {
    kObject = 2,
    kUp = 3,
    kUpLeft = 31,
    kUpRight = 32,
    kDown = 4,
    kDownLeft = 41,
    kDownRight = 42,
    kMidLeft = 7,
    kMidRight = 8,
};

// Pairs a domain list of the motion with its mark through a member pointer, so the check and the
// marking walk the same table; `name` serves only the error text.
struct Zone {
    const char* name;
    const std::vector<fem2d_Domain*> fem2d_Motion::*domains;
    int mark;
};

// The order in which a triangle's domain is compared: a later match wins.
constexpr Zone kZones[] = {
    {"up", &fem2d_Motion::up_domains, kUp},
    {"up_left", &fem2d_Motion::up_left_domains, kUpLeft},
    {"up_right", &fem2d_Motion::up_right_domains, kUpRight},
    {"down", &fem2d_Motion::down_domains, kDown},
    {"down_left", &fem2d_Motion::down_left_domains, kDownLeft},
    {"down_right", &fem2d_Motion::down_right_domains, kDownRight},
    {"mid_left", &fem2d_Motion::mid_left_domains, kMidLeft},
    {"mid_right", &fem2d_Motion::mid_right_domains, kMidRight},
};

void mark_triangle(fem2d_Triangle* t, int mark)
{
    for (fem2d_Point* p : t->points)
        p->label = mark;
}

bool in_any(int id, std::initializer_list<int> ids)
{
    for (int v : ids)
        if (v == id)
            return true;
    return false;
}

} // namespace

namespace planix::motion {

// Guards what the other methods do unchecked: taking front() of each zone list and dividing by top
// - y_top, y_bottom - initial_position and the side zones' widths. The comparisons are exact, so a
// nearly flat zone passes.
void check_levitation_geometry(const fem2d_Motion& m)
{
    if (m.mid_domains.empty() || !m.mid_domains.front())
        throw yException2D(kInvalidLevitationType, kInvalidLevitation,
                           "levitation motion: the zone \"mid\" names no domain");
    for (const Zone& z : kZones) {
        const std::vector<fem2d_Domain*>& list = m.*z.domains;
        if (list.empty() || !list.front())
            throw yException2D(kInvalidLevitationType, kInvalidLevitation,
                               "levitation motion: the zone \"%s\" names no domain", z.name);
    }
    const double top = m.initial_position + m.object_height;
    if (top == m.y_top)
        throw yException2D(kInvalidLevitationType, kInvalidLevitation,
                           "levitation motion: the object's top %g lies on y_top", top);
    if (m.y_bottom == m.initial_position)
        throw yException2D(kInvalidLevitationType, kInvalidLevitation,
                           "levitation motion: the object's lower side %g lies on y_bottom",
                           m.initial_position);
    if (m.x_left1 == 0.0)
        throw yException2D(kInvalidLevitationType, kInvalidLevitation,
                           "levitation motion: x_left1 is 0 (the left zones' divisor)");
    if (m.x_right2 == m.x_left2)
        throw yException2D(kInvalidLevitationType, kInvalidLevitation,
                           "levitation motion: x_left2 equals x_right2 (%g)", m.x_left2);
}

double left_zone_weight(const fem2d_Motion& m, double x)
{
    return (m.x_right1 - x) / m.x_left1;
}

// Falls linearly from 1 at x_left2 to 0 at x_right2: with 4 and 10, a point at x = 7 gets 0.5 and
// follows half of dy. It is not clamped outside that range.
double right_zone_weight(const fem2d_Motion& m, double x)
{
    return (m.x_right2 - x) / (m.x_right2 - m.x_left2);
}

} // namespace planix::motion

// Reaches points through their triangles, so a point in no triangle keeps its label.
void fem2d_Motion::clear_point_marks(fem2d_BndcdList* /*bndcds*/, Fem2d_Mesh* mesh)
{
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        mark_triangle(t, 0);
}

// Old marks outside the zones stay, so stale labels need clear_point_marks first. Only the first
// domain of each outer zone counts, and a point shared by two zones takes the mark of the later
// triangle in the list.
void fem2d_Motion::mark_levitation_points(fem2d_BndcdList* /*bndcds*/, Fem2d_Mesh* mesh)
{
    planix::motion::check_levitation_geometry(*this);
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        const int id = t->domain ? t->domain->id : t->domain_index + 1;
        for (const Zone& z : kZones)
            if ((this->*z.domains).front()->id == id)
                mark_triangle(t, z.mark);
    }
    // A second pass, so that points on the object's border end as kObject and move by the full dy,
    // whatever zone they also touch.
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        const int id = t->domain ? t->domain->id : t->domain_index + 1;
        for (const fem2d_Domain* d : mid_domains)
            if (d && d->id == id)
                mark_triangle(t, kObject);
    }
}

// The check throws before any point has moved. All points are scaled from the position before the
// move, so `initial_position` may change only after the loop. A second call without new marks
// would stretch nothing yet still add dy to it.
void fem2d_Motion::move_levitation_points_bounded(Fem2d_Mesh* mesh, double dy)
{
    planix::motion::check_levitation_geometry(*this);
    const double p = initial_position;
    const double top = p + object_height;
    for (fem2d_Point* pt = mesh->points->head; pt; pt = pt->next) {
        const double y = pt->y;
        double c = dy;
        switch (pt->label) {
        case kUpLeft:
        case kUpRight:
            c = dy * (pt->label == kUpLeft ? planix::motion::left_zone_weight(*this, pt->x)
                                           : planix::motion::right_zone_weight(*this, pt->x));
            [[fallthrough]];
        case kUp:
            // Keeps y_top fixed and carries the object's top to top + c. With y_top = 10, top = 4
            // and c = 1, a point at y = 7 goes to 10 - 3 * 5 / 6 = 7.5.
            pt->y = y_top + (y - y_top) * (top + c - y_top) / (top - y_top);
            break;
        case kDownLeft:
        case kDownRight:
            c = dy * (pt->label == kDownLeft ? planix::motion::left_zone_weight(*this, pt->x)
                                             : planix::motion::right_zone_weight(*this, pt->x));
            [[fallthrough]];
        case kDown:
            // The mirror case: y_bottom stays and p goes to p + c. With p = 2, y_bottom = 0 and c
            // = 1, y = 1 becomes 3 - 1.5 = 1.5.
            pt->y = (p + c) + (y - p) * (y_bottom - p - c) / (y_bottom - p);
            break;
        // Object and side marks must survive here, because move_levitation_points still reads
        // them.
        default:
            continue;
        }
        pt->label = 0; // moved once
    }
    initial_position += dy;
}

// Relies on the check made at marking for nonzero divisors. It keeps the marks, so each further
// call shifts the same points again.
void fem2d_Motion::move_levitation_points(Fem2d_Mesh* mesh, double dy)
{
    for (fem2d_Point* pt = mesh->points->head; pt; pt = pt->next) {
        if (pt->label == kObject)
            pt->y += dy;
        else if (pt->label == kMidLeft)
            pt->y += dy * planix::motion::left_zone_weight(*this, pt->x);
        else if (pt->label == kMidRight)
            pt->y += dy * planix::motion::right_zone_weight(*this, pt->x);
    }
}

namespace {

void check_mechanics(const fem2d_Motion& m)
{
    if (!m.velocity)
        throw yException2D(kInvalidLevitationType, kInvalidLevitation,
                           "Lorentz motion: the motion has no velocity");
    if (m.mass == 0.0 || m.thickness == 0.0)
        throw yException2D(kInvalidLevitationType, kInvalidLevitation,
                           "Lorentz motion: mass %g and thickness %g must not be 0", m.mass,
                           m.thickness);
}

} // namespace

// One explicit step with the force held constant over dt: force 10, dt 0.1, mass 2 and thickness
// 0.5 add 1 to velocity[0]. Other components stay as they are.
void fem2d_Motion::update_velocity(double force, double /*t*/, double dt)
{
    check_mechanics(*this);
    velocity[0] += force * dt / mass / thickness;
    std::printf("Current velocity: %e\n", velocity[0]);
}

// Shares the check with update_velocity, so it also throws when the motion has no velocity.
double fem2d_Motion::force_to_acceleration(double force) const
{
    check_mechanics(*this);
    return force / mass / thickness;
}

// The three passes must keep their order, since later ones overwrite shared points and the last
// one reads the 2 set by the second.
void fem2d_Motion::mark_motion_mesh_points(fem2d_BndcdList* /*bndcds*/, Fem2d_Mesh* mesh)
{
    auto id_of = [](const fem2d_Triangle* t) {
        return t->domain ? t->domain->id : t->domain_index + 1;
    };
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        if (in_any(id_of(t), {1, 11, 12, 13}))
            mark_triangle(t, 1);
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        const int id = id_of(t);
        if ((id >= 2 && id <= 10) || id == 16)
            mark_triangle(t, 2);
    }
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        const int id = id_of(t);
        // Domain 12 first got 1 and now becomes 5. Domain 13 becomes 3, except at points still
        // marked 2, which it shares with the second pass's domains.
        const int mark = id == 13 ? 3 : id == 14 ? 4 : id == 12 ? 5 : id == 15 ? 6 : 0;
        if (mark == 0)
            continue;
        for (fem2d_Point* p : t->points)
            if (id != 13 || p->label != 2)
                p->label = mark;
    }
}
