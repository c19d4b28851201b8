// Plane and axis functions of the matching of periodic faces.
#include "PlaneAxis.h"

#include <cmath>
#include <cstdio>

inline namespace shapel {

namespace {
constexpr const char* kParallel = "parallel planes do not intersect";
constexpr double kSignificant = 1e-16; // |det| / (sum of squared coefficients)

// True when the 2 x 2 system over the coefficients (p, q, r, s) with
// determinant det may be solved for a point of the line.
bool significant(double det, double p, double q, double r, double s)
{
    // Four zero coefficients are refused before the division. For (1, 0, 0, 1) the determinant is
    // 1 and the sum 2, so the ratio 0.5 passes.
    const double sum = p * p + q * q + r * r + s * s;
    return sum != 0.0 && std::abs(det) / sum >= kSignificant;
}
} // namespace

double planeValue(const Plane& plane, double x, double y, double z)
{
    return plane.a * x + plane.b * y + plane.c * z + plane.d;
}

// The direction is the unit cross product of the two normals. The point is found by setting one
// coordinate to 0 and solving the two plane equations for the others by Cramer's rule. For x - 1 =
// 0 and y - 2 = 0, dz is 1 and the point is (1, 2, 0).
Axis axisOfPlanes(const Plane& p1, const Plane& p2)
{
    const double a1 = p1.a, b1 = p1.b, c1 = p1.c, d1 = p1.d;
    const double a2 = p2.a, b2 = p2.b, c2 = p2.c, d2 = p2.d;
    Axis axis;
    const SVector3 n(b1 * c2 - c1 * b2, c1 * a2 - a1 * c2, a1 * b2 - a2 * b1);
    const double length = n.norm();
    if (length == 0.0)
        std::printf("%s", kParallel);
    else
        axis.direction = SVector3(n.x() / length, n.y() / length, n.z() / length);

    const double dz = a1 * b2 - a2 * b1;
    const double dx = b1 * c2 - c1 * b2;
    // This is the determinant over the x and z coefficients, the negative of n's y component; the
    // y = 0 solution below relies on this sign.
    const double dy = a1 * c2 - c1 * a2;
    if (significant(dz, a1, b1, a2, b2))
        axis.point = SPoint3((b1 * d2 - b2 * d1) / dz, (a2 * d1 - a1 * d2) / dz, 0.0);
    else if (significant(dx, b1, c1, b2, c2))
        axis.point = SPoint3(0.0, (c1 * d2 - c2 * d1) / dx, (b2 * d1 - b1 * d2) / dx);
    else if (significant(dy, a1, c1, a2, c2))
        axis.point = SPoint3((c1 * d2 - c2 * d1) / dy, 0.0, (a2 * d1 - a1 * d2) / dy);
    else
        std::printf("%s", kParallel);
    return axis;
}

SPoint3 projectOnAxis(const Axis& axis, const SPoint3& q)
{
    const SVector3& u = axis.direction;
    // The direction must have unit length, or the foot of the perpendicular is scaled wrongly.
    const double s = dot(SVector3(axis.point, q), u);
    return SPoint3(axis.point.x() + s * u.x(), axis.point.y() + s * u.y(),
                   axis.point.z() + s * u.z());
}

double angleAboutAxis(const SVector3& a, const SVector3& b, const SVector3& n)
{
    // Both arguments scale with |a||b|, so a and b need no normalising, but n must be a unit
    // vector perpendicular to both. From (1, 0, 0) to (0, 1, 0) about (0, 0, 1) gives pi/2; about
    // (0, 0, -1) it gives -pi/2.
    return std::atan2(dot(crossprod(a, b), n), dot(a, b));
}

// Fills tfo as a 4 x 4 matrix stored by rows: a rotation by theta about the axis, then the shift
// t. The axis direction must be a unit vector.
void axisTransform(const Axis& axis, double theta, const SVector3& t, std::vector<double>& tfo)
{
    const double c = std::cos(theta), s = std::sin(theta), k = 1.0 - c;
    const double ux = axis.direction.x(), uy = axis.direction.y(), uz = axis.direction.z();
    const double R[3][3] = {{ux * ux * k + c, ux * uy * k - uz * s, ux * uz * k + uy * s},
                            {ux * uy * k + uz * s, uy * uy * k + c, uy * uz * k - ux * s},
                            {ux * uz * k - uy * s, uy * uz * k + ux * s, uz * uz * k + c}};
    const SPoint3& p = axis.point;
    tfo.assign(16, 0.0);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            tfo[static_cast<std::size_t>(4 * i + j)] = R[i][j];
        // The last column p + t - R p keeps the axis itself fixed when t is zero. A half turn
        // about the z direction through (1, 0, 0) gives (2, 0, 0), where the origin lands.
        tfo[static_cast<std::size_t>(4 * i + 3)] =
            p[i] + t[i] - (R[i][0] * p[0] + R[i][1] * p[1] + R[i][2] * p[2]);
    }
    tfo[15] = 1.0;
}

} // namespace shapel
