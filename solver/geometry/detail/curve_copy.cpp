// Periodic curve pairs for gmsh (see curve_copy.h).
#include "detail/curve_copy.h"

#include "GEdge.h"
#include "GVertex.h"

#include "gmsh_model.h"

#include <cmath>

namespace shapel_detail {

namespace {
constexpr double kDegenerate = 1e-14; // a chord this short gives no direction

SPoint3 position(const GVertex* v)
{
    // A missing end vertex counts as the origin, so a curve without vertices has a zero chord and
    // gets no rotation.
    return v ? v->xyz() : SPoint3(0, 0, 0);
}
} // namespace

std::vector<double> curve_copy_transform(const GEdge* slave, const GEdge* master, int orientation)
{
    const SPoint3 a0 = position(master->getBeginVertex()), a1 = position(master->getEndVertex());
    SPoint3 b0 = position(slave->getBeginVertex()), b1 = position(slave->getEndVertex());
    // Swapping the slave's ends lets everything below map begin to begin.
    if (orientation < 0)
        std::swap(b0, b1);
    const double ax = a1.x() - a0.x(), ay = a1.y() - a0.y(), bx = b1.x() - b0.x(),
                 by = b1.y() - b0.y();
    double c = 1.0, s = 0.0;
    if (std::hypot(ax, ay) > kDegenerate && std::hypot(bx, by) > kDegenerate) {
        // The difference may fall outside -pi to pi, which is harmless because only its cosine and
        // sine are used.
        const double theta = std::atan2(by, bx) - std::atan2(ay, ax);
        c = std::cos(theta);
        s = std::sin(theta);
    }
    // The translation puts the rotated a0 onto b0. For a master from (0,0) to (1,0) and a slave
    // from (2,0) to (2,1), c = 0, s = 1, tx = 2 and ty = 0, so (1,0) lands on (2,1).
    const double tx = b0.x() - (c * a0.x() - s * a0.y()), ty = b0.y() - (s * a0.x() + c * a0.y());
    const double tz = b0.z() - a0.z();
    return {c, -s, 0.0, tx, s, c, 0.0, ty, 0.0, 0.0, 1.0, tz, 0.0, 0.0, 0.0, 1.0};
}

void pass_curve_copies(const std::vector<GEdge*>& curves)
{
    for (const GEdge* e : curves) {
        // The cast gives null for a missing master or one that is not a curve; a curve that is its
        // own master copies nothing.
        const GEdge* master = dynamic_cast<const GEdge*>(e->getMeshMaster());
        if (!master || master == e)
            continue;
        gridova_detail::gmsh_set_periodic(1, {e->tag()}, {master->tag()},
                                          curve_copy_transform(e, master, e->masterOrientation));
    }
}

} // namespace shapel_detail
