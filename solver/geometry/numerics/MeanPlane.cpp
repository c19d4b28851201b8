// Mean plane of a point set through the SVD of its centred coordinates.
#include "MeanPlane.h"

#include "SVector3.h"
#include "fullMatrix.h"

#include <cmath>

inline namespace shapel {

namespace {
SVector3 normalized(const SVector3& v)
{
    // A zero vector comes back unchanged, which avoids a division by zero.
    const double n = v.norm();
    return n != 0.0 ? SVector3(v.x() / n, v.y() / n, v.z() / n) : v;
}

// The index of the strictly smallest of three magnitudes; ties give 2.
int smallest(const fullVector<double>& s)
{
    const double s0 = std::abs(s(0)), s1 = std::abs(s(1)), s2 = std::abs(s(2));
    if (s0 < s1 && s0 < s2)
        return 0;
    if (s1 < s0 && s1 < s2)
        return 1;
    return 2;
}
} // namespace

// Needs at least three points. The normal is the right singular vector of the smallest singular
// value, the direction in which the centred points spread least. On false, meanPlane is not
// written.
bool fitMeanPlane(const std::vector<SPoint3>& points, MeanPlane& meanPlane)
{
    const int m = static_cast<int>(points.size());
    if (m < 3)
        return false;
    double centroid[3] = {0.0, 0.0, 0.0};
    for (const SPoint3& p : points)
        for (int i = 0; i < 3; ++i)
            centroid[i] += p[i] / m;
    fullMatrix<double> centred(m, 3);
    for (int r = 0; r < m; ++r)
        for (int i = 0; i < 3; ++i)
            centred(r, i) = points[static_cast<std::size_t>(r)][i] - centroid[i];
    fullMatrix<double> V(3, 3);
    fullVector<double> S(3);
    if (!centred.svd(V, S))
        return false;
    const int k = smallest(S);
    const SVector3 n = normalized(SVector3(V(0, k), V(1, k), V(2, k)));
    // Picks a coordinate axis that cannot be parallel to n, so the cross product below is not
    // zero. For n = (0, 0, 1), e is (1, 0, 0), t1 is (0, 1, 0) and t2 is (1, 0, 0); t1 x t2 is
    // therefore -n.
    const SVector3 e = n.x() == 0.0   ? SVector3(1, 0, 0)
                       : n.y() == 0.0 ? SVector3(0, 1, 0)
                                      : SVector3(0, 0, 1);
    const SVector3 t1 = normalized(crossprod(n, e));
    const SVector3 t2 = normalized(crossprod(t1, n));
    for (int i = 0; i < 3; ++i) {
        meanPlane.axes[0][i] = t1[i];
        meanPlane.axes[1][i] = t2[i];
        meanPlane.axes[2][i] = n[i];
    }
    meanPlane.a = n.x();
    meanPlane.b = n.y();
    meanPlane.c = n.z();
    // With this sign the plane's points satisfy a x + b y + c z = d.
    meanPlane.d = n.x() * centroid[0] + n.y() * centroid[1] + n.z() * centroid[2];
    meanPlane.x = meanPlane.y = meanPlane.z = 0.0;
    // The stored point is where the plane cuts one coordinate axis. Dividing by the largest
    // component, at least about 0.577 for a unit normal, keeps the quotient bounded.
    const double aa = std::abs(n.x()), ab = std::abs(n.y()), ac = std::abs(n.z());
    if (aa >= ab && aa >= ac)
        meanPlane.x = meanPlane.d / n.x();
    else if (ab >= aa && ab >= ac)
        meanPlane.y = meanPlane.d / n.y();
    else
        meanPlane.z = meanPlane.d / n.z();
    return true;
}

} // namespace shapel
