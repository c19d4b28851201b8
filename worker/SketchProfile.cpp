/*
 * Turns a JSON sketch profile into a planar face and measures finished bodies for the preview. A
 * profile gives a frame in space, and its two-dimensional coordinates are placed through that
 * frame to form a circle, a polygon or a chain of segments. The resulting closed wire bounds a
 * face on the frame's plane. Measuring takes bounds, area and volumes from the exact geometry and
 * then meshes the shape.
 */
#include "SketchProfile.h"

#include <cmath>
#include <stdexcept>

#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepGProp.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRep_Tool.hxx>
#include <GC_MakeArcOfCircle.hxx>
#include <GProp_GProps.hxx>
#include <StdFail_NotDone.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Wire.hxx>
#include <gp_Ax2.hxx>
#include <gp_Circ.hxx>
#include <gp_Pln.hxx>

#include "EditOperations.h"

namespace formwright {

namespace {

// origin + u X + v Y, X the x axis made perpendicular to the normal.
struct SketchFrame {
    gp_Pnt origin;
    gp_Dir normal;
    gp_Dir x;
    gp_Dir y;
};

// The y axis is normal x x, which makes the frame right-handed. The given x axis need not be
// perpendicular to the normal, but it must not be parallel to it.
SketchFrame readFrame(const rapidjson::Value& profile)
{
    const std::array<double, 3> xAxis = readPoint3(requireMember(profile, "x_axis"));
    const std::array<double, 3> n = readPoint3(requireMember(profile, "normal"));
    const gp_Pnt origin = requirePoint(profile, "origin");
    const gp_Dir xRaw = unitDirection(xAxis[0], xAxis[1], xAxis[2]);
    const gp_Dir normal = unitDirection(n[0], n[1], n[2]);
    // For unit vectors this double cross product removes the part of x along the normal. With x
    // (0.6, 0, 0.8) and normal (0, 0, 1) it leaves (0.6, 0, 0), which gp_Dir scales to (1, 0, 0).
    // A parallel x leaves zero, which has no direction.
    const gp_Vec inPlane = gp_Vec(normal).Crossed(gp_Vec(xRaw).Crossed(gp_Vec(normal)));
    if (inPlane.Magnitude() <= gp::Resolution())
        throw std::runtime_error("gp_Dir::CrossCross() - result vector has zero norm");
    const gp_Dir x(inPlane);
    return {origin, normal, x, normal.Crossed(x)};
}

gp_Pnt sketchPoint(const SketchFrame& frame, const rapidjson::Value& value)
{
    if (!value.IsArray() || value.Size() != 2)
        throw std::runtime_error("expected sketch coordinates");
    const double u = finiteValue(value[0]);
    const double v = finiteValue(value[1]);
    return frame.origin.Translated(gp_Vec(frame.x) * u + gp_Vec(frame.y) * v);
}

// The frame's x axis sets where the circle starts, so its single seam vertex lies at center +
// radius along x.
TopoDS_Wire circleWire(const SketchFrame& frame, const rapidjson::Value& profile)
{
    const double radius = requirePositive(profile, "radius");
    const gp_Pnt center = sketchPoint(frame, requireMember(profile, "center"));
    const gp_Circ circle(gp_Ax2(center, frame.normal, frame.x), radius);
    return BRepBuilderAPI_MakeWire(BRepBuilderAPI_MakeEdge(circle).Edge()).Wire();
}

TopoDS_Wire polygonWire(const SketchFrame& frame, const rapidjson::Value& profile)
{
    const rapidjson::Value& points = requireMember(profile, "points");
    if (!points.IsArray() || points.Size() < 3)
        throw std::runtime_error("a closed profile needs at least three points");
    BRepBuilderAPI_MakePolygon polygon;
    for (const rapidjson::Value& point : points.GetArray())
        polygon.Add(sketchPoint(frame, point));
    // Adds the edge from the last point back to the first, so the profile need not repeat its
    // first point.
    polygon.Close();
    if (!polygon.IsDone())
        throw std::runtime_error("cannot build closed sketch");
    return polygon.Wire();
}

TopoDS_Edge segmentEdge(const SketchFrame& frame, const rapidjson::Value& segment)
{
    const gp_Pnt start = sketchPoint(frame, requireMember(segment, "start"));
    const gp_Pnt end = sketchPoint(frame, requireMember(segment, "end"));
    const std::string kind = requireString(segment, "kind");
    if (kind == "arc") {
        const gp_Pnt through = sketchPoint(frame, requireMember(segment, "through"));
        // The circle is fixed by three points, so points on one line give no arc. The middle point
        // also decides which way round the arc runs.
        const GC_MakeArcOfCircle arc(start, through, end);
        if (!arc.IsDone())
            throw std::runtime_error("invalid sketch arc");
        // Edge() throws StdFail_NotDone when no edge could be built, as does the line case below
        // when both points coincide.
        return BRepBuilderAPI_MakeEdge(arc.Value()).Edge();
    }
    if (kind == "line")
        return BRepBuilderAPI_MakeEdge(start, end).Edge();
    throw std::runtime_error("unknown sketch segment");
}

// Segments must be listed so that each one touches the wire built so far. An open chain can still
// be a finished wire, hence the separate closed test.
TopoDS_Wire segmentWire(const SketchFrame& frame, const rapidjson::Value& profile)
{
    const rapidjson::Value& segments = requireMember(profile, "segments");
    if (!segments.IsArray() || segments.Empty())
        throw std::runtime_error("sketch segments are required");
    BRepBuilderAPI_MakeWire wire;
    for (const rapidjson::Value& segment : segments.GetArray())
        wire.Add(segmentEdge(frame, segment));
    if (!wire.IsDone() || !BRep_Tool::IsClosed(wire.Wire()))
        throw std::runtime_error("sketch wire is not closed");
    return wire.Wire();
}

} // namespace

TopoDS_Face buildSketchFace(const rapidjson::Value& profile)
{
    const SketchFrame frame = readFrame(profile);
    const std::string kind = requireString(profile, "kind");
    TopoDS_Wire wire;
    if (kind == "circle")
        wire = circleWire(frame, profile);
    else if (kind == "polygon")
        wire = polygonWire(frame, profile);
    else if (kind == "wire")
        wire = segmentWire(frame, profile);
    else
        throw std::runtime_error("unknown sketch profile");
    // The last argument asks for the region inside the wire, so outlines drawn in either direction
    // give a bounded face. The plane comes from the sketch frame and is not guessed from the wire.
    const BRepBuilderAPI_MakeFace face(gp_Pln(gp_Ax3(frame.origin, frame.normal, frame.x)), wire,
                                       true);
    if (!face.IsDone())
        throw std::runtime_error("cannot build sketch face");
    checkOperationResult(face.Face());
    return face.Face();
}

void measureBody(Body& record)
{
    auto measure = std::make_shared<PreviewMeasure>();
    record.previewMeasure = measure;
    const TopoDS_Shape& shape = record.shape;
    // The two false flags keep the box from using a triangulation and from growing by the shape's
    // tolerances.
    BRepBndLib::AddOptimal(shape, measure->bounds, false, false);
    GProp_GProps volume, area;
    // Integrates over the exact surfaces, not over a mesh. Mass() is the plain volume or area, as
    // no density is applied.
    BRepGProp::VolumeProperties(shape, volume, false, false, false);
    BRepGProp::SurfaceProperties(shape, area, false, false);
    measure->volume = volume.Mass();
    measure->area = area.Mass();
    TopTools_IndexedMapOfShape solids;
    TopExp::MapShapes(shape, TopAbs_SOLID, solids);
    // A single solid reuses the volume already computed. Two or more are integrated one by one in
    // map order, and a shape without solids leaves the list empty.
    if (solids.Extent() == 1)
        measure->solidVolumes.push_back(measure->volume);
    for (int i = 1; solids.Extent() > 1 && i <= solids.Extent(); ++i) {
        GProp_GProps props;
        BRepGProp::VolumeProperties(solids(i), props, false, false, false);
        measure->solidVolumes.push_back(props.Mass());
    }
    // A void box has no extent to measure, so it counts as 0 and the floor below takes over.
    const double diagonal =
        measure->bounds.IsVoid() ? 0.0 : std::sqrt(measure->bounds.SquareExtent());
    // The mesh tolerance is a thousandth of the diagonal but at least 0.00001: a diagonal of 200
    // gives 0.2. The triangulation stays on the shape's faces after the mesher object is gone.
    const BRepMesh_IncrementalMesh mesh(shape, std::max(0.001 * diagonal, 0.00001), false, 0.25,
                                        false);
    if (!mesh.IsDone())
        throw std::runtime_error("cannot tessellate edited geometry");
}

} // namespace formwright
