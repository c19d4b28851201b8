// Segment intersection by the cross-product parameters of both segments.
#include "fem2d_SegmentIntersection.h"

#include "fem_Util.h"
#include "fem_Vector2.h"

namespace {
constexpr double kParameterSlack = 1e-9; // lets a crossing at an end point count
} // namespace

int segment_intersection(const fem_Point2& a, const fem_Point2& b, const fem_Point2& c,
                         const fem_Point2& d, fem_Point2* x)
{
    const fem_Vector2 u(b.x - a.x, b.y - a.y);
    const fem_Vector2 v(d.x - c.x, d.y - c.y);
    const fem_Vector2 w(c.x - a.x, c.y - a.y);
    const double den = fem_Util::vector_product(u, v);
    if (den == 0.0)
        return 0;
    const double s = fem_Util::vector_product(w, v) / den;
    const double t = fem_Util::vector_product(w, u) / den; // = -((A - C) x u) / den
    const auto inside = [](double r) {
        return r >= -kParameterSlack && r <= 1.0 + kParameterSlack;
    };
    if (!inside(s) || !inside(t))
        return 0;
    if (x) {
        x->x = a.x + s * u.x;
        x->y = a.y + s * u.y;
    }
    return 1;
}
