// Plane and axis functions of the matching of periodic faces: the side of
// a plane, the line where two planes meet, the foot of a point on it, the
// signed angle about it and the rigid motion about it.
#pragma once

#include "SPoint3.h"
#include "SVector3.h"

#include <vector>

inline namespace shapel {

// a x + b y + c z + d = 0 with (a, b, c) a unit normal and d = -(normal . point).
struct Plane {
    SPoint3 point;
    double a = 0.0, b = 0.0, c = 0.0, d = 0.0;
};

struct Axis {
    SPoint3 point;
    SVector3 direction; // unit
};

double planeValue(const Plane& plane, double x, double y, double z);
// Prints "parallel planes do not intersect" for a zero direction and again
// when no point is found (the point then stays at the origin).
Axis axisOfPlanes(const Plane& p1, const Plane& p2);
SPoint3 projectOnAxis(const Axis& axis, const SPoint3& q);
// Signed angle from a to b about n, in (-pi, pi].
double angleAboutAxis(const SVector3& a, const SVector3& b, const SVector3& n);
// The 4 x 4 transform (row by row) of the rotation by theta about the axis
// followed by the translation t.
void axisTransform(const Axis& axis, double theta, const SVector3& t, std::vector<double>& tfo);

} // namespace shapel
