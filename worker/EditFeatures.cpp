// Local shape features: sketch faces and extrusions, the offset of a planar
// region (built on the region's own plane), fillets, chamfers and pushing or
// pulling a planar face.
#include <cmath>
#include <stdexcept>
#include <string>

#include <BRepAdaptor_Surface.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepFilletAPI_MakeChamfer.hxx>
#include <BRepFilletAPI_MakeFillet.hxx>
#include <BRepOffsetAPI_MakeOffset.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRep_Tool.hxx>
#include <Geom_Plane.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <gp_Pln.hxx>

#include "EditOperations.h"
#include "SketchProfile.h"
#include "detail/edit_operation.h"

namespace formwright::detail {

namespace {

constexpr const char* kOneFace = "offset requires one planar face; offset array members separately";

// The length of direction is the height of the prism. The flags share the base face instead of
// copying it and simplify swept surfaces to basic types where possible, so a swept line gives a
// plane.
TopoDS_Shape prism(const TopoDS_Shape& face, const gp_Vec& direction)
{
    return BRepPrimAPI_MakePrism(face, direction, false, true).Shape();
}

// Names no target and consumes nothing, so the result becomes a new body that inherits nothing.
TopoDS_Shape planarFace(OperationContext& context)
{
    return buildSketchFace(requireMember(context.operation, "profile"));
}

// Throws the caller's message both when nothing of the type is found and when there is more than
// one. The explorer does not merge repeats, so a sub-shape reached twice also counts as two.
TopoDS_Shape onlySubShape(const TopoDS_Shape& shape, TopAbs_ShapeEnum type, const char* message)
{
    TopExp_Explorer explorer(shape, type);
    if (!explorer.More())
        throw std::runtime_error(message);
    const TopoDS_Shape first = explorer.Current();
    explorer.Next();
    if (explorer.More())
        throw std::runtime_error(message);
    return first;
}

// The target is read but not consumed, so the original region stays in the body map beside the
// offset one.
TopoDS_Shape offsetRegion(OperationContext& context)
{
    const Body& target = context.target();
    // Lets the new body inherit path, colour and name although nothing is consumed. It has to
    // follow target(), which fills lastId.
    context.fallbackSource = context.lastId;
    const TopoDS_Face face = TopoDS::Face(onlySubShape(target.shape, TopAbs_FACE, kOneFace));
    // Only the check matters here: each hole adds a wire to the face, so a region with one hole
    // has two and is refused.
    onlySubShape(face, TopAbs_WIRE,
                 "offset of a region with holes is unsupported; offset the outer region before "
                 "subtracting holes");
    const double distance = requireFiniteNumber(context.operation, "distance");
    if (std::abs(distance) <= kPositiveFloor)
        throw std::runtime_error("offset distance must be nonzero");
    const BRepAdaptor_Surface surface(face, true);
    if (surface.GetType() != GeomAbs_Plane)
        throw std::runtime_error(kOneFace);

    // Intersection joins extend neighbouring edges until they meet, so corners stay sharp instead
    // of being rounded by arcs. The false flag asks for a closed outline.
    BRepOffsetAPI_MakeOffset offset(face, GeomAbs_Intersection, false);
    offset.Perform(distance, 0.0);
    if (!offset.IsDone() || offset.Shape().IsNull())
        throw std::runtime_error("offset failed; reduce distance or simplify the outline");
    // An inward offset can cut a narrow outline apart. Two wide areas joined by a neck 4 wide,
    // offset inward by 3, leave two wires, and a single face cannot represent them.
    const TopoDS_Wire wire = TopoDS::Wire(onlySubShape(
        offset.Shape(), TopAbs_WIRE, "offset split into multiple regions; reduce distance"));
    // The wire is put on the source's own plane rather than on one fitted to it. The last flag
    // turns the wire if needed so that the face covers the inside of the outline.
    const BRepBuilderAPI_MakeFace result(surface.Plane(), wire, true);
    if (!result.IsDone())
        throw std::runtime_error("offset did not produce a closed region");
    return result.Face();
}

TopoDS_Shape extrude(OperationContext& context)
{
    const rapidjson::Value& profile = requireMember(context.operation, "profile");
    const double length = requireFiniteNumber(context.operation, "length");
    if (std::abs(length) <= kPositiveFloor)
        throw std::runtime_error("extrusion length must be nonzero");
    // The direction has unit length, so length alone sets the height and its sign the side: normal
    // (0,0,2) with length -5 sweeps by (0,0,-5).
    const gp_Dir normal = requireDirection(profile, "normal");
    const TopoDS_Shape solid = prism(buildSketchFace(profile), gp_Vec(normal) * length);
    if (!context.operation.HasMember("target"))
        return solid;
    const Body& target = context.consume();
    return booleanOperation(requireString(context.operation, "combine"), target.shape, solid);
}

// Shared by fillet and chamfer; Builder must be constructible from a shape and accept Add(amount,
// edge). The amount is the radius of a fillet or the equal setback of a chamfer.
template <typename Builder> TopoDS_Shape edgeBlend(OperationContext& context, const char* failure)
{
    const Body& target = context.consume();
    const rapidjson::Value& edges = requireMember(context.operation, "edges");
    if (!edges.IsArray() || edges.Empty())
        throw std::runtime_error("select at least one edge");
    const TopTools_IndexedMapOfShape map = edgeMap(target.shape);
    const double amount = requirePositive(context.operation, "amount");
    Builder builder(target.shape);
    // Every index refers to the edge map of the target before blending, so all edges are added
    // before the one Build call. Blending them one at a time would renumber the edges in between.
    for (const rapidjson::Value& element : edges.GetArray())
        builder.Add(amount, TopoDS::Edge(map(requireTopologyIndex(element, map.Extent()))));
    builder.Build();
    if (!builder.IsDone())
        throw std::runtime_error(failure);
    return builder.Shape();
}

// The rational fillet shape, so that the builder has the chamfer's form.
struct RationalFillet : BRepFilletAPI_MakeFillet {
    explicit RationalFillet(const TopoDS_Shape& shape)
        : BRepFilletAPI_MakeFillet(shape, ChFi3d_Rational)
    {
    }
    using BRepFilletAPI_MakeFillet::Add;
};

TopoDS_Shape fillet(OperationContext& context)
{
    return edgeBlend<RationalFillet>(context,
                                     "fillet failed; reduce radius or change selected edges");
}

TopoDS_Shape chamfer(OperationContext& context)
{
    return edgeBlend<BRepFilletAPI_MakeChamfer>(
        context, "chamfer failed; reduce distance or change selected edges");
}

TopoDS_Shape pushFace(OperationContext& context)
{
    const Body& target = context.consume();
    const TopTools_IndexedMapOfShape faces = faceMap(target.shape);
    const TopoDS_Face face = TopoDS::Face(
        faces(requireTopologyIndex(requireMember(context.operation, "face"), faces.Extent())));
    const BRepAdaptor_Surface surface(face, true);
    if (surface.GetType() != GeomAbs_Plane)
        throw std::runtime_error("push/pull requires a planar face");
    // The plane's axis ignores how the face is used in the solid, so a reversed face needs the
    // opposite direction to point outward. A box bottom stored with axis (0,0,1) and reversed
    // gives (0,0,-1).
    gp_Dir normal = surface.Plane().Axis().Direction();
    if (face.Orientation() == TopAbs_REVERSED)
        normal.Reverse();
    const double distance = requireFiniteNumber(context.operation, "distance");
    if (std::abs(distance) <= kPositiveFloor)
        throw std::runtime_error("push/pull distance must be nonzero");
    const TopoDS_Shape tool = prism(face, gp_Vec(normal) * distance);
    // A positive distance sweeps the face outward and the prism is added; a negative one sweeps it
    // into the body and the prism is removed. Pushing the top of a box 10 high by -2 leaves it 8
    // high.
    return booleanOperation(distance > 0 ? "union" : "subtract", target.shape, tool);
}

} // namespace

// An unknown kind gives a null handler, not an error, so that findHandler can go on to the next
// family.
Handler featureHandler(const std::string& kind)
{
    if (kind == "planar_face")
        return planarFace;
    if (kind == "offset_region")
        return offsetRegion;
    if (kind == "extrude")
        return extrude;
    if (kind == "fillet")
        return fillet;
    if (kind == "chamfer")
        return chamfer;
    if (kind == "push_face")
        return pushFace;
    return nullptr;
}

} // namespace formwright::detail
