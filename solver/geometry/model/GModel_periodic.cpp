// Periodic mesh copies: boundary-curve chains of 2-D models paired in
// opposite order, and the rigid motion that carries one planar set of
// surfaces onto another with the pairs it matches.
#include "GModel.h"

#include "GEdge.h"
#include "GFace.h"
#include "GVertex.h"
#include "MeanPlane.h"
#include "PlaneAxis.h"
#include "occ/OCCEdge.h"
#include "occ/OCC_Internals.h"

#include <Standard_Failure.hxx>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <set>

// Finds which curves or surfaces copy their mesh from which, and records the masters on the
// slaves. For curves, both tag lists are sorted into chains along the numbered boundary and paired
// end to end. For surfaces, each set is reduced to a mean plane and a centroid, a candidate motion
// is derived from these, and pairFaces then tests it against the real areas, centres and vertices.
// The matching methods only report pairs as slave, master; the two setters store them.
inline namespace shapel {

namespace {
// Used as an absolute length in some tests and as a relative factor in others, such as the area
// test.
constexpr double kEps = 1e-8;

SVector3 minus(const SPoint3& a, const SPoint3& b)
{
    return SVector3(a.x() - b.x(), a.y() - b.y(), a.z() - b.z());
}
double point_distance(const SPoint3& a, const SPoint3& b)
{
    return minus(a, b).norm();
}
SVector3 scaled(const SVector3& v, double s)
{
    return SVector3(v.x() * s, v.y() * s, v.z() * s);
}

SPoint3 transformed(const std::vector<double>& t, const SPoint3& p)
{
    SPoint3 out;
    // The matrix is stored by rows with the translation in the fourth column, so at least 12
    // numbers are needed; t[3], t[7] and t[11] shift x, y and z.
    for (int i = 0; i < 3; ++i)
        out[i] = t[4 * i] * p.x() + t[4 * i + 1] * p.y() + t[4 * i + 2] * p.z() + t[4 * i + 3];
    return out;
}

// The neighbour of c along the boundary chain, step +1 or -1; null at the
// chain's end, at a closed curve or off the chain.
GEdge* chain_neighbour(GEdge* c, int step)
{
    GVertex* v0 = c->getBeginVertex();
    GVertex* v1 = c->getEndVertex();
    if (v0 == v1 || c->boundaryCount == 0)
        return nullptr;
    const int n = c->boundaryCount;
    // Adding n before the second remainder keeps the index in 0 to n - 1, since % can be negative:
    // index 0 with step -1 and n = 4 gives -1, then 3. The test for a zero count above also
    // protects this division.
    const int h = ((c->boundaryIndex + step) % n + n) % n;
    for (GVertex* v : {v0, v1}) {
        if (!v)
            continue;
        for (GEdge* e : v->adjacentEdges)
            if (e->boundaryIndex == h && e->boundaryCount == n)
                return e;
    }
    return nullptr;
}

// The points, box and centroid of a set of surfaces; false when a tag has
// no surface or the set has fewer than three vertex positions.
struct SurfaceSet {
    std::vector<GFace*> faces;
    std::vector<SPoint3> points;
    SBoundingBox3d box;
    SPoint3 centroid;
    SVector3 normal;
    SPoint3 planePoint;
    double d = 0.0; // n . x + d = 0

    // Appends to the members, so it must be called once on a fresh object. Points are gathered per
    // surface and shared vertices count repeatedly: two rectangles with a common side give 8
    // points, not 6, which also weights the centroid.
    bool gather(const GModel& m, const std::vector<int>& tags)
    {
        for (int tag : tags) {
            GFace* f = m.getFaceByTag(tag);
            if (!f)
                return false;
            faces.push_back(f);
            box += f->bounds(false);
            for (GVertex* v : f->vertices())
                points.push_back(v->xyz());
        }
        if (points.size() < 3)
            return false;
        for (const SPoint3& p : points)
            for (int i = 0; i < 3; ++i)
                centroid[i] += p[i] / static_cast<double>(points.size());
        MeanPlane plane;
        fitMeanPlane(points, plane);
        normal = SVector3(plane.a, plane.b, plane.c);
        // With a unit normal, n . x + d is a signed distance. For the plane z = 5 and normal (0,
        // 0, 1), d is -5.
        normal = scaled(normal, 1.0 / normal.norm());
        planePoint = SPoint3(plane.x, plane.y, plane.z);
        d = -dot(normal, SVector3(planePoint.x(), planePoint.y(), planePoint.z()));
        return true;
    }

    bool planar() const
    {
        // The tolerance follows the size of the set: a box diagonal of 10 allows points to be 1e-5
        // off the plane.
        const double a = 1e-6 * point_distance(box.min(), box.max());
        auto off = [&](const SPoint3& x) {
            return std::fabs(normal.x() * x.x() + normal.y() * x.y() + normal.z() * x.z() + d);
        };
        if (off(centroid) > a)
            return false;
        return std::none_of(points.begin(), points.end(),
                            [&](const SPoint3& x) { return off(x) > a; });
    }

    Plane asPlane() const
    {
        Plane p;
        p.point = planePoint;
        p.a = normal.x();
        p.b = normal.y();
        p.c = normal.z();
        p.d = d;
        return p;
    }
};
} // namespace

int GModel::setMeshEdgeCopy(std::vector<std::pair<int, int>> slaveMasterPairs)
{
    auto occ_curve = [&](int tag) {
        GEdge* e = getEdgeByTag(tag);
        return e && e->getNativeType() == GEntity::OpenCascadeModel ? static_cast<OCCEdge*>(e)
                                                                    : nullptr;
    };
    // All pairs are checked before any is stored, so a return of 1 leaves the curves unchanged.
    // This also makes the pointers in the second loop non-null.
    for (const auto& [slave, master] : slaveMasterPairs)
        if (!occ_curve(slave) || !occ_curve(master))
            return 1;
    for (const auto& [slave, master] : slaveMasterPairs) {
        OCCEdge* s = occ_curve(slave);
        OCCEdge* m = occ_curve(master);
        // Going once round a rectangle, the bottom runs right and the top runs left, so facing
        // curves of equal orientation run against each other and get -1.
        const bool same = s->getShape().Orientation() == m->getShape().Orientation();
        s->setMeshMaster(m, same ? -1 : 1);
    }
    return 0;
}

int GModel::setMeshFaceCopy(std::vector<std::pair<int, int>> slaveMasterPairs,
                            std::vector<double>& transform)
{
    // Every tag is resolved before the first master is set, so failure leaves no partial copy. All
    // pairs share the one transform.
    for (const auto& [slave, master] : slaveMasterPairs) {
        GFace* s = getFaceByTag(slave);
        GFace* m = getFaceByTag(master);
        if (!s || !m)
            return 1;
    }
    for (const auto& [slave, master] : slaveMasterPairs)
        getFaceByTag(slave)->setMeshMaster(getFaceByTag(master), transform);
    return 0;
}

// Grows a chain from the first tag, forwards and then backwards, through neighbours that are in
// the list. With boundary indices 2, 1, 3 it starts at 2, appends 3 and puts 1 in front, giving 1,
// 2, 3. An empty list returns 1.
int GModel::sortEdgeTagsWithIndex_2d(std::vector<int> tags, std::vector<int>& sorted)
{
    if (tags.empty())
        return 1;
    std::set<GEdge*> members;
    for (int tag : tags)
        if (GEdge* e = getEdgeByTag(tag))
            members.insert(e);
    GEdge* start = getEdgeByTag(tags.front());
    if (!start)
        return 2;
    std::deque<GEdge*> chain{start};
    std::set<GEdge*> inChain{start};
    // Each walk stops at a curve already in the chain: a list holding a
    // whole closed chain would otherwise come round for ever.
    for (GEdge* next = chain_neighbour(start, 1);
         next && members.count(next) && !inChain.count(next); next = chain_neighbour(next, 1)) {
        chain.push_back(next);
        inChain.insert(next);
    }
    for (GEdge* prev = chain_neighbour(start, -1);
         prev && members.count(prev) && !inChain.count(prev); prev = chain_neighbour(prev, -1)) {
        chain.push_front(prev);
        inChain.insert(prev);
    }
    sorted.clear();
    for (GEdge* e : chain)
        sorted.push_back(e->tag());
    // A gap, an unknown tag or a duplicate leaves the chain shorter than the list: tags 5, 5 give
    // a chain of one curve, hence 2.
    return sorted.size() == tags.size() ? 0 : 2;
}

int GModel::MatchingTwoBoundaryEdgeChains(const std::vector<int>& a, const std::vector<int>& b,
                                          std::vector<std::pair<int, int>>& pairs)
{
    if (a.empty() || a.size() != b.size())
        return 1;
    for (const std::vector<int>* list : {&a, &b})
        for (int tag : *list) {
            GEdge* e = getEdgeByTag(tag);
            if (!e || e->getNativeType() != GEntity::OpenCascadeModel)
                return 1;
        }
    pairs.clear();
    std::vector<int> sa, sb;
    const int status = sortEdgeTagsWithIndex_2d(a, sa) + sortEdgeTagsWithIndex_2d(b, sb);
    // Empty lists and unknown tags were refused above, so each sort gives 0 or 2, and the result
    // here is 200 for one broken chain or 400 for two.
    if (status != 0)
        return 100 * status;
    if (sa.size() != sb.size()) {
        std::printf("Pair dismatch!");
        return 2;
    }
    const std::size_t n = sa.size();
    // Chains 1, 2, 3 and 7, 8, 9 pair as (1, 9), (2, 8), (3, 7), because facing sides are walked
    // in opposite directions.
    for (std::size_t i = 0; i < n; ++i)
        pairs.emplace_back(sa[i], sb[n - 1 - i]);
    return 0;
}

// Tries the cases in turn: identical sets, sets in one plane, parallel planes, and planes that
// meet in a line. Only a return of 0 makes the results usable; after a failure pairs and transform
// may be partly filled.
int GModel::MatchingMasterSlaveFaces(const std::vector<int>& masters,
                                     const std::vector<int>& slaves,
                                     std::vector<std::pair<int, int>>& pairs,
                                     std::vector<double>& transform)
{
    if (slaves.empty() || masters.size() != slaves.size())
        return -1;
    pairs.clear();
    transform.clear();
    SurfaceSet M, S;
    if (!occInternals || !M.gather(*this, masters))
        return 1;
    if (!S.gather(*this, slaves))
        return 2;
    const SVector3 nM = M.normal, nS = S.normal;
    const bool equalNormals =
        minus(SPoint3(nM.x(), nM.y(), nM.z()), SPoint3(nS.x(), nS.y(), nS.z())).norm() < kEps;
    // A fitted normal may point either way, so one plane can appear with both signs: (0, 0, 1)
    // with d = -5 and (0, 0, -1) with d = 5 are both z = 5. Opposite normals are therefore
    // compared with opposite offsets.
    const bool oppositeNormals =
        SVector3(nM.x() + nS.x(), nM.y() + nS.y(), nM.z() + nS.z()).norm() < kEps;
    const bool sameCentroid = point_distance(M.centroid, S.centroid) < kEps;
    const bool sameOffset = std::fabs(M.d - S.d) < kEps;
    const bool oppositeOffset = std::fabs(M.d + S.d) < kEps;

    const bool identity = (equalNormals && sameCentroid && sameOffset) ||
                          (oppositeNormals && sameCentroid && oppositeOffset);
    const bool inPlane = (equalNormals && !sameCentroid && sameOffset) ||
                         (oppositeNormals && !sameCentroid && oppositeOffset);
    const SVector3 none(0.0, 0.0, 0.0);
    if (identity) {
        axisTransform(Axis{SPoint3(0, 0, 0), SVector3(0, 0, 1)}, 0.0, none, transform);
    } else if (inPlane) {
        SVector3 n = minus(S.centroid, M.centroid);
        // The centroids are at least 1e-8 apart in this branch, so the norm is not zero.
        n = scaled(n, 1.0 / n.norm());
        Plane bisector;
        bisector.point = SPoint3(0.5 * (M.centroid.x() + S.centroid.x()),
                                 0.5 * (M.centroid.y() + S.centroid.y()),
                                 0.5 * (M.centroid.z() + S.centroid.z()));
        bisector.a = n.x();
        bisector.b = n.y();
        bisector.c = n.z();
        bisector.d =
            -(n.x() * bisector.point.x() + n.y() * bisector.point.y() + n.z() * bisector.point.z());
        // A half turn about the line where the common plane meets the bisector swaps the
        // centroids. For centroids (0, 0, 0) and (4, 0, 0) in z = 0 the axis is x = 2, and (1, 3,
        // 0) goes to (3, 3, 0).
        axisTransform(axisOfPlanes(M.asPlane(), bisector), M_PI, none, transform);
    } else {
        if (!M.planar())
            return 1;
        if (!S.planar())
            return 2;
        // For unit normals the length of k is the sine of the angle between the planes, so near
        // zero means parallel, whichever way the normals point.
        const SVector3 k = crossprod(nM, nS);
        // Planes parallel within rounding have no well-defined common line.
        if (k.norm() < kEps) {
            // Signed distance from the master plane to the slave plane. From z = 0 to z = 3 it is
            // 3 along (0, 0, 1), or -3 along (0, 0, -1); both give the translation (0, 0, 3). A
            // sideways offset is not included, so such sets fail in the pairing.
            const double shift =
                dot(nM, SVector3(S.planePoint.x(), S.planePoint.y(), S.planePoint.z())) + M.d;
            axisTransform(Axis{SPoint3(0, 0, 0), SVector3(0, 0, 1)}, 0.0, scaled(nM, shift),
                          transform);
        } else {
            const Axis line = axisOfPlanes(M.asPlane(), S.asPlane());
            const double gap = point_distance(M.centroid, S.centroid);
            double theta = 0.0;
            if (gap > kEps) {
                const SPoint3 hM = projectOnAxis(line, M.centroid);
                const SPoint3 hS = projectOnAxis(line, S.centroid);
                // A turn about the line keeps a point's foot on it, so centroids with different
                // feet cannot be carried onto each other. The limit scales with the gap: 100 apart
                // allows 1e-6.
                if (point_distance(hM, hS) > kEps * gap)
                    return 3;
                const SVector3 f = minus(M.centroid, hM), e = minus(S.centroid, hS);
                // A centroid on the axis has no direction from which to measure an angle.
                if (f.norm() <= kEps * gap)
                    return 4;
                theta = angleAboutAxis(f, e, line.direction);
            }
            axisTransform(line, theta, none, transform);
        }
    }

    try {
        if (!pairFaces(M.faces, S.faces, transform, pairs))
            return 1;
    } catch (const Standard_Failure&) {
        return 1; // a surface OpenCASCADE cannot measure
    }
    // pairFaces also returns true when surfaces find no partner, so the count has to be checked
    // here.
    if (pairs.size() != slaves.size())
        return 6;
    if (identity && slaves.size() == 1)
        M.faces.front()->physicalEntities = {1};
    return 0;
}

// Compares each master, moved by the transform, with each slave, and adds matches as slave,
// master, the order setMeshFaceCopy reads. False means a surface could not be measured, not that
// nothing matched. The caller must have checked occInternals.
bool GModel::pairFaces(const std::vector<GFace*>& masters, const std::vector<GFace*>& slaves,
                       const std::vector<double>& transform,
                       std::vector<std::pair<int, int>>& pairs)
{
    for (GFace* U : masters) {
        double areaU = 0.0;
        SPoint3 gU;
        if (!occInternals->getMass(2, U->tag(), areaU) ||
            !occInternals->getCenterOfMass(2, U->tag(), gU[0], gU[1], gU[2]))
            return false;
        const SPoint3 gUmoved = transformed(transform, gU);
        std::vector<SPoint3> movedVertices;
        for (GVertex* v : U->vertices())
            movedVertices.push_back(transformed(transform, v->xyz()));
        // The square root turns the area into a length: an area of 1e6 gives 1e-5.
        const double X = kEps * std::sqrt(areaU);
        for (GFace* Y : slaves) {
            double areaY = 0.0;
            SPoint3 gY;
            if (!occInternals->getMass(2, Y->tag(), areaY) ||
                !occInternals->getCenterOfMass(2, Y->tag(), gY[0], gY[1], gY[2]))
                return false;
            const std::vector<GVertex*> vertsY = Y->vertices();
            // Distances pass under either 1e-8 or tol, so tol matters only when larger. With area
            // 1e6 and centres 500 apart it is min(5e-6, 1e-5) = 5e-6.
            const double tol = std::min(kEps * point_distance(gU, gY), X);
            if (vertsY.size() != movedVertices.size())
                continue;
            const double centreGap = point_distance(gUmoved, gY);
            // Written as a negated "less than" so that a NaN distance is rejected as well; the
            // area test below works the same way.
            if (!(centreGap < kEps || centreGap < tol))
                continue;
            // Relative to the master's area: an area of 4 allows a difference below 4e-8.
            if (!(std::fabs(areaU - areaY) < kEps * areaU))
                continue;
            // Vertex order is not assumed, so each slave vertex may meet any moved master vertex.
            // This costliest test comes last, after the counts, centres and areas have agreed.
            const bool all = std::all_of(vertsY.begin(), vertsY.end(), [&](const GVertex* v) {
                return std::any_of(movedVertices.begin(), movedVertices.end(),
                                   [&](const SPoint3& p) {
                                       const double gapV = point_distance(v->xyz(), p);
                                       return gapV < kEps || gapV < tol;
                                   });
            });
            if (all)
                pairs.emplace_back(Y->tag(), U->tag());
        }
    }
    return true;
}

} // namespace shapel
