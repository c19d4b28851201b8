/*
 * Returns one of two pointers: the domain's own velocity array, with out left untouched, when
 * there is no motion or the motion is no rotation, and otherwise out, filled with the cross
 * product of the scaled axis and the arm from the reference point. Callers must therefore read the
 * returned pointer and not out.
 */
#include "assembly/detail/lorenz_velocity.h"

#include "fem3d_Domain.h"
#include "fem3d_Element.h"
#include "fem3d_Motion.h"
#include "fem3d_Point.h"

#include <cmath>

namespace voluna::detail {

double* lorenz_velocity(const fem3d_Element& el, double scaling_factor, double out[3])
{
    fem3d_Domain* d = el.domain;
    const auto* motion = static_cast<const fem3d_Motion*>(d->motion);
    if (motion == nullptr || !motion->is_rotation())
        return d->lorenz_velocity;
    const double norm =
        std::sqrt(motion->axis[0] * motion->axis[0] + motion->axis[1] * motion->axis[1] +
                  motion->axis[2] * motion->axis[2]);
    double p[3];
    motion->get_ref_pt(p);
    double r[3] = {0.0, 0.0, 0.0};
    // The centre is the plain mean of the corners, for any number of vertices.
    for (int k = 0; k < el.n_vertices; ++k) {
        r[0] += el.vertices[k]->x / el.n_vertices;
        r[1] += el.vertices[k]->y / el.n_vertices;
        r[2] += el.vertices[k]->z / el.n_vertices;
    }
    for (int k = 0; k < 3; ++k)
        r[k] = (r[k] - p[k]) * scaling_factor;
    // Dividing by the norm lets the axis have any length: axis (0, 0, 2) at 10 rad/s gives w = 5
    // and w a = (0, 0, 10). A zero axis gives zero velocity.
    const double w = norm > 0.0 ? motion->anglevelocity / norm : 0.0;
    const double* a = motion->axis;
    out[0] = w * (a[1] * r[2] - a[2] * r[1]);
    out[1] = w * (a[2] * r[0] - a[0] * r[2]);
    out[2] = w * (a[0] * r[1] - a[1] * r[0]);
    return out;
}

} // namespace voluna::detail
