// The motion record: its copies (each with its own name and reference
// point), its name, the axis's local coordinate type, its domains and its
// reference point. The domain groups and the posed parts are the motion
// area's (motion/fem3d_Motion_groups.cpp).
#include "fem3d_Motion.h"

#include "fem3d_Domain.h"
#include "fem3d_Point.h"

#include "mesh/detail/entry_name.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kAxisTolerance = 1e-12;

bool along(const double a[3], int k)
{
    return std::fabs(std::fabs(a[k]) - 1.0) < kAxisTolerance;
}

} // namespace

fem3d_Motion::fem3d_Motion(const fem3d_Motion& other) : fem_Motion(other)
{
    copy_own(other);
}

fem3d_Motion& fem3d_Motion::operator=(const fem3d_Motion& other)
{
    if (this == &other)
        return *this;
    fem_Motion::operator=(other);
    delete ref_point;
    delete[] name_text;
    copy_own(other);
    return *this;
}

fem3d_Motion::~fem3d_Motion()
{
    delete[] name_text;
    delete ref_point;
}

void fem3d_Motion::copy_own(const fem3d_Motion& other)
{
    moving_groups = other.moving_groups;
    next = other.next;
    domains = other.domains;
    rotation_speed = other.rotation_speed;
    step_angle = other.step_angle;
    translation_step = other.translation_step;
    slip = other.slip;
    std::copy(other.axis, other.axis + 3, axis);
    ref_point = other.ref_point ? new fem3d_Point(*other.ref_point) : nullptr;
    steps = other.steps;
    parametric = other.parametric;
    name_text = voluna::detail::copy_entry_name(other.name_text);
    local_coordinate_type = other.local_coordinate_type;
}

void fem3d_Motion::set_name(const char* text)
{
    char* copy = voluna::detail::copy_entry_name(text);
    delete[] name_text;
    name_text = copy;
}

void fem3d_Motion::set_local_coordinate_type()
{
    if (along(axis, 0))
        local_coordinate_type = 2;
    else if (along(axis, 1))
        local_coordinate_type = 1;
    else if (along(axis, 2))
        local_coordinate_type = 0;
    else
        local_coordinate_type = 3;
}

bool fem3d_Motion::is_motion_domain(int id) const
{
    return std::any_of(domains.begin(), domains.end(),
                       [id](const fem3d_Domain* d) { return d != nullptr && d->id == id; });
}

void fem3d_Motion::get_ref_pt(double out[3]) const
{
    out[0] = ref_point ? ref_point->x : 0.0;
    out[1] = ref_point ? ref_point->y : 0.0;
    out[2] = ref_point ? ref_point->z : 0.0;
}
