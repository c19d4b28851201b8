// Least-squares plane of a point set with an orthonormal frame in it.
#pragma once

#include "SPoint3.h"

#include <vector>

inline namespace shapel {

struct MeanPlane {
    double axes[3][3]; // rows: in-plane axes t1, t2, unit normal n
    double a, b, c;    // the normal again
    double d;          // n . centroid: the plane is a x + b y + c z = d
    double x, y, z;    // a point of the plane on the axis of the largest normal component
};

// The normal is the right singular vector of the smallest singular value of
// the centred coordinates. False (plane untouched) for fewer than three
// points or a failed decomposition.
bool fitMeanPlane(const std::vector<SPoint3>& points, MeanPlane& meanPlane);

} // namespace shapel
