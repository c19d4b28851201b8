#include "occ/OCCFace.h"

#include "GEdge.h"
#include "GModel.h"
#include "GVertex.h"
#include "detail/failed_point.h"
#include "occ/occ_support.h"

#include <BRepClass_FaceClassifier.hxx>
#include <BRep_Tool.hxx>
#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Geom_BezierSurface.hxx>
#include <Geom_ConicalSurface.hxx>
#include <Geom_CylindricalSurface.hxx>
#include <Geom_Plane.hxx>
#include <Geom_SphericalSurface.hxx>
#include <Geom_SurfaceOfRevolution.hxx>
#include <Geom_ToroidalSurface.hxx>
#include <ShapeAnalysis.hxx>
#include <Standard_Failure.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <gp_Pln.hxx>
#include <gp_Pnt2d.hxx>
#include <gp_Vec.hxx>

#include <cmath>
#include <cstdio>
#include <limits>

inline namespace shapel {

namespace {
using shapel_detail::failed_point;
} // namespace

OCCFace::OCCFace(GModel* model, TopoDS_Face face, int tag) : GFace(model, tag), faceShape(face)
{
    setup();
    occ_support::bindEntity(model, 2, faceShape, tag);
}

OCCFace::~OCCFace()
{
    occ_support::unbindEntity(model(), 2, faceShape, tag());
}

void OCCFace::setup()
{
    edgeLoops.clear();
    faceEdges.clear();
    faceEdgeOrientations.clear();
    faceEdges.reserve(100);
    faceEdgeOrientations.reserve(100);
    for (TopExp_Explorer wires(faceShape, TopAbs_WIRE); wires.More(); wires.Next()) {
        std::vector<GEdge*> wire;
        wire.reserve(50);
        for (TopExp_Explorer exp(wires.Current(), TopAbs_EDGE); exp.More(); exp.Next()) {
            const int t = occ_support::boundTag(model(), 1, exp.Current());
            GEdge* e = t < 0 ? nullptr : model()->getEdgeByTag(t);
            if (!e)
                continue;
            if (exp.Current().Orientation() == TopAbs_INTERNAL)
                embeddedEdgeList.push_back(e);
            else
                wire.push_back(e);
            e->addFace(this);
        }
        GEdgeLoop loop(wire);
        for (const GEdgeSigned& s : loop) {
            faceEdges.push_back(s.getEdge());
            faceEdgeOrientations.push_back(s.getSign());
        }
        edgeLoops.push_back(loop);
    }
    surface = BRep_Tool::Surface(faceShape);
    for (TopExp_Explorer exp(faceShape, TopAbs_VERTEX, TopAbs_EDGE); exp.More(); exp.Next()) {
        const int t = occ_support::boundTag(model(), 0, exp.Current());
        GVertex* v = t < 0 ? nullptr : model()->getVertexByTag(t);
        if (v && exp.Current().Orientation() == TopAbs_INTERNAL)
            embeddedVertexSet.insert(v);
    }
    double sum[3] = {0.0, 0.0, 0.0};
    int n = 0;
    for (TopExp_Explorer exp(faceShape, TopAbs_VERTEX); exp.More(); exp.Next(), ++n) {
        const gp_Pnt p = BRep_Tool::Pnt(TopoDS::Vertex(exp.Current()));
        sum[0] += p.X();
        sum[1] += p.Y();
        sum[2] += p.Z();
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    centroidPoint = n ? SPoint3(sum[0] / n, sum[1] / n, sum[2] / n) : SPoint3(nan, nan, nan);

    // The parameter box, periodicity and sphere data that the queries use.
    ShapeAnalysis::GetFaceUVBounds(faceShape, uMin, uMax, vMin, vMax);
    if (!surface.IsNull()) {
        periodicFlags[0] = surface->IsUPeriodic();
        periodicFlags[1] = surface->IsVPeriodic();
        periods[0] = periodicFlags[0] ? surface->UPeriod() : 0.0;
        periods[1] = periodicFlags[1] ? surface->VPeriod() : 0.0;
        if (Handle(Geom_SphericalSurface) sphere =
                Handle(Geom_SphericalSurface)::DownCast(surface)) {
            sphereRadius = sphere->Radius();
            const gp_Pnt c = sphere->Location();
            sphereCenter = SPoint3(c.X(), c.Y(), c.Z());
        }
    }
}

GEntity::GeomType OCCFace::geomType() const
{
    if (surface.IsNull())
        return Unknown;
    const Handle(Standard_Type) t = surface->DynamicType();
    if (t == STANDARD_TYPE(Geom_Plane))
        return Plane;
    if (t == STANDARD_TYPE(Geom_ToroidalSurface))
        return Torus;
    if (t == STANDARD_TYPE(Geom_BezierSurface))
        return BezierSurface;
    if (t == STANDARD_TYPE(Geom_CylindricalSurface))
        return Cylinder;
    if (t == STANDARD_TYPE(Geom_ConicalSurface))
        return Cone;
    if (t == STANDARD_TYPE(Geom_SurfaceOfRevolution))
        return SurfaceOfRevolution;
    if (t == STANDARD_TYPE(Geom_SphericalSurface))
        return Sphere;
    if (t == STANDARD_TYPE(Geom_BSplineSurface))
        return BSplineSurface;
    return Unknown;
}

yRange<double> OCCFace::parBounds(int dir) const
{
    double u0 = 0.0, u1 = 0.0, v0 = 0.0, v1 = 0.0;
    ShapeAnalysis::GetFaceUVBounds(faceShape, u0, u1, v0, v1);
    return dir == 0 ? yRange<double>(u0, u1) : yRange<double>(v0, v1);
}

SBoundingBox3d OCCFace::bounds(bool)
{
    return occ_support::shapeBounds(faceShape);
}

GPoint OCCFace::point(double u, double v) const
{
    if (surface.IsNull())
        return failed_point();
    const gp_Pnt p = surface->Value(u, v);
    return GPoint(p.X(), p.Y(), p.Z(), this, u, v);
}

GPoint OCCFace::closestPoint(const SPoint3& q, const double[2]) const
{
    try {
        if (surface.IsNull())
            return failed_point();
        double u0 = 0.0, u1 = 0.0, v0 = 0.0, v1 = 0.0;
        ShapeAnalysis::GetFaceUVBounds(faceShape, u0, u1, v0, v1);
        GeomAPI_ProjectPointOnSurf proj(gp_Pnt(q.x(), q.y(), q.z()), surface, u0, u1, v0, v1,
                                        Extrema_ExtAlgo_Grad);
        if (!proj.NbPoints()) {
            std::printf("OCC projection of point on surface failed");
            return failed_point();
        }
        double u = 0.0, v = 0.0;
        proj.LowerDistanceParameters(u, v);
        if (u < uMin || u > uMax || v < vMin || v > vMax) {
            std::printf("Point projection is out of face bounds");
            return failed_point();
        }
        const gp_Pnt p = proj.NearestPoint();
        return GPoint(p.X(), p.Y(), p.Z(), this, u, v);
    } catch (const Standard_Failure& e) {
        std::printf("OpenCASCADE exception %s", e.GetMessageString());
        return failed_point();
    }
}

bool OCCFace::containsPoint(const SPoint3& p) const
{
    if (geomType() != Plane) {
        std::printf("Not done yet...");
        return false;
    }
    double a, b, c, d;
    Handle(Geom_Plane)::DownCast(surface)->Pln().Coefficients(a, b, c, d);
    SVector3 n(a, b, c);
    const double nn = n.norm();
    n = SVector3(a / nn, b / nn, c / nn);
    auto unit = [](SVector3 v) {
        const double l = v.norm();
        return l > 0.0 ? SVector3(v.x() / l, v.y() / l, v.z() / l) : v;
    };
    double angle = 0.0;
    for (std::size_t i = 0; i < faceEdges.size(); ++i) {
        const int sign = i < faceEdgeOrientations.size() ? faceEdgeOrientations[i] : 1;
        const yRange<double> range = faceEdges[i]->parBounds(0);
        for (int k = 0; k < 10; ++k) {
            double s1 = k / 10.0, s2 = (k + 1) / 10.0;
            if (sign < 0) {
                s1 = 1.0 - s1;
                s2 = 1.0 - s2;
            }
            const double lo = range.low(), hi = range.high();
            const GPoint p1 = faceEdges[i]->point(lo + s1 * (hi - lo));
            const GPoint p2 = faceEdges[i]->point(lo + s2 * (hi - lo));
            const SVector3 va = unit(SVector3(p1.x() - p.x(), p1.y() - p.y(), p1.z() - p.z()));
            const SVector3 vb = unit(SVector3(p2.x() - p.x(), p2.y() - p.y(), p2.z() - p.z()));
            const double sine = dot(crossprod(va, vb), n), cosine = dot(va, vb);
            angle += sine == 0.0 && cosine == 0.0 ? 0.0 : std::atan2(sine, cosine);
        }
    }
    const double turn = std::fabs(angle);
    return turn > 2.0 * M_PI - 0.5 && turn < 2.0 * M_PI + 0.5;
}

SVector3 OCCFace::normal(const SPoint2& param) const
{
    if (surface.IsNull())
        return SVector3(0.0, 0.0, 0.0);
    gp_Pnt p;
    gp_Vec du, dv;
    surface->D1(param.x(), param.y(), p, du, dv);
    SVector3 n = crossprod(SVector3(du.X(), du.Y(), du.Z()), SVector3(dv.X(), dv.Y(), dv.Z()));
    const double l = n.norm();
    if (l > 0.0)
        n = SVector3(n.x() / l, n.y() / l, n.z() / l);
    if (faceShape.Orientation() == TopAbs_REVERSED)
        n = SVector3(-n.x(), -n.y(), -n.z());
    return n;
}

bool OCCFace::isSphere(double& radius, SPoint3& center) const
{
    if (geomType() != Sphere)
        return false;
    radius = sphereRadius;
    center = sphereCenter;
    return true;
}

bool OCCFace::containsParam(const SPoint2& param) const
{
    BRepClass_FaceClassifier classifier(faceShape, gp_Pnt2d(param.x(), param.y()),
                                        BRep_Tool::Tolerance(faceShape));
    const TopAbs_State state = classifier.State();
    return state == TopAbs_IN || state == TopAbs_ON;
}

bool OCCFace::writeBREP(const std::string& fileName) const
{
    return occ_support::writeBREP(faceShape, fileName.c_str());
}

} // namespace shapel
