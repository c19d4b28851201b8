/*
 * Presents an OpenCASCADE edge as a model edge, evaluated through its 3D curve or, once setTrimmed
 * has succeeded, through its parameter curve on a face. The constructor reads the 3D curve and its
 * range, and setTrimmed replaces that range with the one on the face, so the parameters passed to
 * point must follow whichever is in force. The two curves are ranked differently: point prefers
 * the face's curve, geomType the 3D one. The shape is bound to its tag for the life of the object.
 */
#include "occ/OCCEdge.h"

#include "GVertex.h"
#include "detail/failed_point.h"
#include "occ/OCCFace.h"
#include "occ/occ_support.h"

#include <BRep_Tool.hxx>
#include <Geom2d_BSplineCurve.hxx>
#include <Geom2d_BezierCurve.hxx>
#include <Geom2d_Circle.hxx>
#include <Geom2d_Ellipse.hxx>
#include <Geom2d_Hyperbola.hxx>
#include <Geom2d_Line.hxx>
#include <Geom2d_OffsetCurve.hxx>
#include <Geom2d_Parabola.hxx>
#include <Geom2d_TrimmedCurve.hxx>
#include <GeomAPI_ProjectPointOnCurve.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_BezierCurve.hxx>
#include <Geom_Circle.hxx>
#include <Geom_Ellipse.hxx>
#include <Geom_Hyperbola.hxx>
#include <Geom_Line.hxx>
#include <Geom_OffsetCurve.hxx>
#include <Geom_Parabola.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <Standard_Failure.hxx>
#include <TopoDS.hxx>
#include <gp_Pnt2d.hxx>

#include <cstdio>

inline namespace shapel {

namespace {
using shapel_detail::failed_point;
} // namespace

OCCEdge::OCCEdge(GModel* model, TopoDS_Edge edge, int tag, GVertex* begin, GVertex* end)
    : GEdge(model, tag, begin, end), edgeShape(edge)
{
    // Reversing an internal or external shape leaves its orientation as it is. Setting it forward
    // first makes reversedShape truly opposite, and the curve lookup and the binding below use the
    // same adjusted shape.
    if (edgeShape.Orientation() == TopAbs_INTERNAL || edgeShape.Orientation() == TopAbs_EXTERNAL)
        edgeShape = TopoDS::Edge(edgeShape.Oriented(TopAbs_FORWARD));
    curve3d = BRep_Tool::Curve(edgeShape, paramMin, paramMax);
    reversedShape = TopoDS::Edge(edgeShape.Reversed());
    occ_support::bindEntity(model, 1, edgeShape, tag);
}

OCCEdge::~OCCEdge()
{
    // Must name the same shape and tag as the binding made in the constructor.
    occ_support::unbindEntity(model(), 1, edgeShape, tag());
}

// The first face that has a curve for this edge wins; later calls do nothing. The face must not be
// null.
void OCCEdge::setTrimmed(OCCFace* face)
{
    if (trimmingFace)
        return;
    trimmingFace = face;
    // The range is read into locals so that a face without a curve leaves paramMin and paramMax
    // intact. trimmingFace is then reset too, and another face can be tried.
    double lo = 0.0, hi = 0.0;
    curveOnFace = BRep_Tool::CurveOnSurface(edgeShape, face->getShape(), lo, hi);
    if (curveOnFace.IsNull()) {
        trimmingFace = nullptr;
        return;
    }
    paramMin = lo;
    paramMax = hi;
}

// Compares exact dynamic types, so a trimmed circle counts as TrimmedCurve, not Circle. The curve
// on the face is consulted only when there is no 3D curve.
GEntity::GeomType OCCEdge::geomType() const
{
    if (!curve3d.IsNull()) {
        const Handle(Standard_Type) t = curve3d->DynamicType();
        if (t == STANDARD_TYPE(Geom_Circle))
            return Circle;
        if (t == STANDARD_TYPE(Geom_Line))
            return Line;
        if (t == STANDARD_TYPE(Geom_Parabola))
            return Parabola;
        if (t == STANDARD_TYPE(Geom_Hyperbola))
            return Hyperbola;
        if (t == STANDARD_TYPE(Geom_TrimmedCurve))
            return TrimmedCurve;
        if (t == STANDARD_TYPE(Geom_OffsetCurve))
            return OffsetCurve;
        if (t == STANDARD_TYPE(Geom_Ellipse))
            return Ellipse;
        if (t == STANDARD_TYPE(Geom_BSplineCurve))
            return BSpline;
        if (t == STANDARD_TYPE(Geom_BezierCurve))
            return Bezier;
        return Unknown;
    }
    if (!curveOnFace.IsNull()) {
        const Handle(Standard_Type) t = curveOnFace->DynamicType();
        if (t == STANDARD_TYPE(Geom2d_Circle))
            return Circle;
        if (t == STANDARD_TYPE(Geom2d_Line))
            return Line;
        if (t == STANDARD_TYPE(Geom2d_Ellipse))
            return Ellipse;
        if (t == STANDARD_TYPE(Geom2d_Parabola))
            return Parabola;
        if (t == STANDARD_TYPE(Geom2d_Hyperbola))
            return Hyperbola;
        if (t == STANDARD_TYPE(Geom2d_TrimmedCurve))
            return TrimmedCurve;
        if (t == STANDARD_TYPE(Geom2d_OffsetCurve))
            return OffsetCurve;
        if (t == STANDARD_TYPE(Geom2d_BSplineCurve))
            return BSpline;
        if (t == STANDARD_TYPE(Geom2d_BezierCurve))
            return Bezier;
    }
    return Unknown;
}

// True for an edge that collapses to a point, such as the pole of a sphere; it has no 3D curve,
// only one on the face.
bool OCCEdge::degenerate(int) const
{
    return BRep_Tool::Degenerated(edgeShape);
}

SBoundingBox3d OCCEdge::bounds(bool)
{
    return occ_support::shapeBounds(edgeShape);
}

bool OCCEdge::isSeam(const GFace* face) const
{
    // The native pointer may be cast to a TopoDS_Face only for an OpenCASCADE face, so the type is
    // tested first.
    if (!face || face->getNativeType() != OpenCascadeModel)
        return false;
    const TopoDS_Face* f = static_cast<const TopoDS_Face*>(face->getNativePtr());
    // Closed here means that the edge has two curves on the face, as the line where a cylinder's
    // surface meets itself.
    return BRep_Tool::IsClosed(edgeShape, *f);
}

GPoint OCCEdge::point(double t) const
{
    // No null test is needed: setTrimmed keeps trimmingFace only together with a curve. The curve
    // gives (u, v), and the face turns that into a 3D point.
    if (trimmingFace) {
        const gp_Pnt2d uv = curveOnFace->Value(t);
        return trimmingFace->point(uv.X(), uv.Y());
    }
    if (!curve3d.IsNull()) {
        const gp_Pnt p = curve3d->Value(t);
        return GPoint(p.X(), p.Y(), p.Z(), this, t);
    }
    // A collapsed edge has one position, so its begin vertex answers for any t.
    if (degenerate(0) && getBeginVertex()) {
        const GVertex* v = getBeginVertex();
        return GPoint(v->x(), v->y(), v->z());
    }
    std::printf("OCC curve %d is neither a 3D curve not a trimmed curve", tag());
    return GPoint(0.0, 0.0, 0.0);
}

// A degenerate edge has an extent only in the face's parameters, for example 0 to 2 pi at a
// sphere's pole. Its curve there is stored in curveOnFace, while paramMin and paramMax stay as
// they were.
yRange<double> OCCEdge::parBoundsOnFace(GFace* face)
{
    if (face && face->getNativeType() == OpenCascadeModel && degenerate(0)) {
        double lo = 0.0, hi = 0.0;
        const TopoDS_Face* f = static_cast<const TopoDS_Face*>(face->getNativePtr());
        curveOnFace = BRep_Tool::CurveOnSurface(edgeShape, *f, lo, hi);
        return yRange<double>(lo, hi);
    }
    return parBounds(0);
}

GPoint OCCEdge::closestPoint(const SPoint3& q, double& t) const
{
    if (curve3d.IsNull()) {
        std::printf("OCC curve is null in closestPoint");
        return failed_point();
    }
    try {
        // Only perpendicular feet within the range count, not the end points. For a segment from 0
        // to 1 on the x axis, the query (2, 1, 0) has no foot, and the failed point is returned.
        GeomAPI_ProjectPointOnCurve proj(gp_Pnt(q.x(), q.y(), q.z()), curve3d, paramMin, paramMax);
        if (!proj.NbPoints()) {
            std::printf("OCC ProjectPointOnCurve failed");
            return failed_point();
        }
        // t is set before the range test, so it may have changed even when the failed point is
        // returned.
        t = proj.LowerDistanceParameter();
        if (t < paramMin || t > paramMax) {
            std::printf("Point projection is out of edge bounds");
            return failed_point();
        }
        const gp_Pnt p = proj.NearestPoint();
        return GPoint(p.X(), p.Y(), p.Z(), this, t);
    } catch (const Standard_Failure& e) {
        std::printf("OpenCASCADE exception %s", e.GetMessageString());
        return failed_point();
    }
}

} // namespace shapel
