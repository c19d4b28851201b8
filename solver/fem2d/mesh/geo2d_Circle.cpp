// Circular edges of the 2-D geometry model: the owned centre and its
// computation as the circumcentre of three of the circle's mesh nodes.
#include "geo2d_Circle.h"

#include "fem2d_Point.h"
#include "fem_Point2.h"

#include <cmath>
#include <utility>

geo2d_Circle::geo2d_Circle()
{
    geom_type = geo_circle;
}

geo2d_Circle::geo2d_Circle(const geo2d_Circle& c)
    : geo2d_Edge(c), center(c.center ? new fem_Point2(*c.center) : nullptr), radius(c.radius)
{
}

geo2d_Circle::geo2d_Circle(geo2d_Circle&& c) noexcept
    : geo2d_Edge(std::move(c)), center(std::exchange(c.center, nullptr)), radius(c.radius)
{
}

geo2d_Circle& geo2d_Circle::operator=(const geo2d_Circle& c)
{
    if (this != &c) {
        fem_Point2* copy = c.center ? new fem_Point2(*c.center) : nullptr;
        geo2d_Edge::operator=(c);
        delete center;
        center = copy;
        radius = c.radius;
    }
    return *this;
}

geo2d_Circle& geo2d_Circle::operator=(geo2d_Circle&& c) noexcept
{
    if (this != &c) {
        geo2d_Edge::operator=(std::move(c));
        delete center;
        center = std::exchange(c.center, nullptr);
        radius = c.radius;
    }
    return *this;
}

geo2d_Circle::~geo2d_Circle()
{
    delete center;
}

int geo2d_Circle::calculate_center()
{
    const int n = static_cast<int>(nodes.size());
    if (n < 3)
        return 1;
    const int q = n == 3 ? 1 : n / 4;
    const fem2d_Point* A = nodes[0];
    const fem2d_Point* B = nodes[q];
    const fem2d_Point* C = nodes[2 * q];
    if (!A || !B || !C)
        return 1;

    // Circumcentre: solve a x + b y = d1, c x + e y = d2 (equal distances
    // to A and B, and to A and C).
    const double a = 2.0 * (A->x - B->x);
    const double b = 2.0 * (A->y - B->y);
    const double c = 2.0 * (A->x - C->x);
    const double e = 2.0 * (A->y - C->y);
    const double d1 = A->x * A->x - B->x * B->x + A->y * A->y - B->y * B->y;
    const double d2 = A->x * A->x - C->x * C->x + A->y * A->y - C->y * C->y;
    const double g = a * e - c * b;
    const double x = (e * d1 - b * d2) / g;
    const double y = (a * d2 - c * d1) / g;
    if (g == 0.0 || !std::isfinite(x) || !std::isfinite(y))
        return 1; // coincident or collinear samples

    if (!center)
        center = new fem_Point2(0, 0.0, 0.0);
    center->set_coor(x, y);
    radius = std::hypot(A->x - x, A->y - y);
    return 0;
}
