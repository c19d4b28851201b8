// Moving, copying and combining bodies. A move composes the transformation
// into the shape's location (geometry shared); a copy transforms a copy of
// the geometry. Angles arrive in degrees.
#include <cmath>
#include <stdexcept>
#include <string>

#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRep_Builder.hxx>
#include <TopLoc_Location.hxx>
#include <TopTools_ListOfShape.hxx>
#include <TopoDS_Compound.hxx>
#include <gp_Ax1.hxx>
#include <gp_Ax2.hxx>
#include <gp_Trsf.hxx>

#include "EditOperations.h"
#include "detail/edit_operation.h"

namespace formwright::detail {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDegree = kPi / 180.0;

// The factor lets pattern reuse one offset: (10, 0, 0) with factor 3 gives (30, 0, 0).
gp_Trsf translation(const rapidjson::Value& operation, double factor = 1.0)
{
    const std::array<double, 3> offset = readPoint3(requireMember(operation, "offset"));
    gp_Trsf trsf;
    trsf.SetTranslation(gp_Vec(factor * offset[0], factor * offset[1], factor * offset[2]));
    return trsf;
}

TopoDS_Shape moved(const TopoDS_Shape& shape, const gp_Trsf& trsf)
{
    // The transformation is applied after the location the shape already has, so it acts in the
    // outer coordinates and not in the shape's own.
    return shape.Moved(TopLoc_Location(trsf), false);
}

TopoDS_Shape copied(const TopoDS_Shape& shape, const gp_Trsf& trsf)
{
    // The true forces new geometry even for a rigid motion, which would otherwise become a mere
    // location on shared geometry.
    return BRepBuilderAPI_Transform(shape, trsf, true).Shape();
}

TopoDS_Shape translateBody(OperationContext& context)
{
    const std::string id = requireString(context.operation, "target");
    const gp_Trsf trsf = translation(context.operation);
    const Body& target = context.consumeId(id);
    return moved(target.shape, trsf);
}

TopoDS_Shape rotateBody(OperationContext& context)
{
    const std::string id = requireString(context.operation, "target");
    const double angle = requireFiniteNumber(context.operation, "angle");
    const gp_Dir axis = requireDirection(context.operation, "axis");
    const gp_Pnt origin = requirePoint(context.operation, "origin");
    const Body& target = context.consumeId(id);
    gp_Trsf trsf;
    trsf.SetRotation(gp_Ax1(origin, axis), angle * kDegree);
    return moved(target.shape, trsf);
}

TopoDS_Shape duplicateBody(OperationContext& context)
{
    const Body& target = context.target();
    context.fallbackSource = context.lastId;
    return copied(target.shape, translation(context.operation));
}

TopoDS_Shape mirrorBody(OperationContext& context)
{
    const Body& target = context.target();
    context.fallbackSource = context.lastId;
    const double angle = requireFiniteNumber(context.operation, "angle") * kDegree;
    const gp_Pnt origin = requirePoint(context.operation, "origin");
    gp_Trsf trsf;
    // The mirror plane contains the Z direction and the line at the given angle from X; the vector
    // here is its normal. Angle 0 gives (0, 1, 0), so y flips about the origin; angle 90 gives
    // (-1, 0, 0), so x flips.
    trsf.SetMirror(gp_Ax2(origin, gp_Dir(-std::sin(angle), std::cos(angle), 0)));
    return copied(target.shape, trsf);
}

int patternCount(const rapidjson::Value& operation)
{
    const rapidjson::Value& count = requireMember(operation, "count");
    // IsInt also turns down numbers written with a fraction, such as 3.0. The count includes the
    // original, so 2 is the smallest that yields a copy.
    if (!count.IsInt() || count.GetInt() < 2 || count.GetInt() > 100)
        throw std::runtime_error("pattern count must be between 2 and 100");
    return count.GetInt();
}

TopoDS_Shape pattern(OperationContext& context, bool circular)
{
    const Body& target = context.target();
    context.fallbackSource = context.lastId;
    const int count = patternCount(context.operation);
    TopoDS_Compound compound;
    BRep_Builder builder;
    builder.MakeCompound(compound);
    // Starts at 1 because the original counts as number 0 and stays out of the compound: count 4
    // adds three copies. Each is made from the target and not from the previous copy, so rounding
    // does not build up.
    for (int i = 1; i < count; ++i) {
        gp_Trsf trsf;
        if (circular) {
            const double angle = requireFiniteNumber(context.operation, "angle");
            const gp_Pnt origin = requirePoint(context.operation, "origin");
            // The angle is the step between neighbours, not the total: 30 degrees with count 4
            // gives copies at 30, 60 and 90. The axis is parallel to Z whatever the operation
            // says.
            trsf.SetRotation(gp_Ax1(origin, gp_Dir(0, 0, 1)), i * angle * kDegree);
        } else {
            trsf = translation(context.operation, i);
        }
        builder.Add(compound, copied(target.shape, trsf));
    }
    return compound;
}

TopoDS_Shape linearPattern(OperationContext& context)
{
    return pattern(context, false);
}
TopoDS_Shape circularPattern(OperationContext& context)
{
    return pattern(context, true);
}

TopoDS_Shape unionOfMany(OperationContext& context)
{
    constexpr const char* kTooFew = "union needs at least two different bodies";
    const std::string targetId = requireString(context.operation, "target");
    const rapidjson::Value& tools = requireMember(context.operation, "tools");
    if (!tools.IsArray() || tools.Empty())
        throw std::runtime_error(kTooFew);
    // Element types are checked in a pass of their own, so a malformed list is refused before
    // consumeId is called for any body.
    for (const rapidjson::Value& element : tools.GetArray())
        if (!element.IsString())
            throw std::runtime_error("invalid union body reference");
    const Body& target = context.consumeId(targetId);
    TopTools_ListOfShape toolShapes;
    for (const rapidjson::Value& element : tools.GetArray()) {
        const std::string id(element.GetString(), element.GetStringLength());
        // Meant for a tool listed twice as well as one equal to the target, which is consumed
        // first. It depends on consumeId adding its id to consumed, and has to stand before that
        // call, or each tool would meet its own id.
        for (const std::string& seen : context.consumed)
            if (seen == id)
                throw std::runtime_error("union needs distinct bodies");
        toolShapes.Append(context.consumeId(id).shape);
    }
    TopTools_ListOfShape arguments;
    arguments.Append(target.shape);
    BRepAlgoAPI_Fuse fuse;
    fuse.SetArguments(arguments);
    fuse.SetTools(toolShapes);
    // The inputs are the shapes the bodies still hold; this keeps the fuse from altering them, for
    // instance their tolerances.
    fuse.SetNonDestructive(true);
    fuse.Build();
    if (!fuse.IsDone())
        throw std::runtime_error("boolean operation failed");
    return fuse.Shape();
}

TopoDS_Shape twoBodyBoolean(OperationContext& context)
{
    const std::string kind = requireString(context.operation, "kind");
    const std::string targetId = requireString(context.operation, "target");
    const std::string toolId = requireString(context.operation, "tool");
    if (targetId == toolId)
        throw std::runtime_error("boolean operation needs two different bodies");
    const Body& tool = requireBody(context.bodies, toolId);
    const Body& target = requireBody(context.bodies, targetId);
    // Keeping the tool is a plain subtraction whose tool id is left out of consumed;
    // booleanOperation is given "subtract" in both cases.
    const bool keepTool = kind == "subtract_keep_tool";
    context.consumed.push_back(targetId);
    if (!keepTool)
        context.consumed.push_back(toolId);
    return booleanOperation(keepTool ? "subtract" : kind, target.shape, tool.shape);
}

} // namespace

Handler transformHandler(const std::string& kind, const rapidjson::Value& operation)
{
    if (kind == "translate")
        return translateBody;
    if (kind == "rotate")
        return rotateBody;
    if (kind == "duplicate")
        return duplicateBody;
    if (kind == "mirror")
        return mirrorBody;
    if (kind == "linear_pattern")
        return linearPattern;
    if (kind == "circular_pattern")
        return circularPattern;
    // Must stand before the two-body test below, which also accepts "union": the presence of tools
    // is what tells the two forms apart.
    if (kind == "union" && operation.HasMember("tools"))
        return unionOfMany;
    if (kind == "union" || kind == "subtract" || kind == "subtract_keep_tool" ||
        kind == "intersect")
        return twoBodyBoolean;
    return nullptr;
}

bool keepsFaceOrder(const std::string& kind)
{
    // These kinds only move or copy, so the sequence of faces survives. A pattern repeats it per
    // copy: a body with 6 faces and count 4 gives 18 faces, the same order three times. Booleans
    // can split, merge or drop faces.
    return kind == "translate" || kind == "rotate" || kind == "duplicate" || kind == "mirror" ||
           kind == "linear_pattern" || kind == "circular_pattern";
}

} // namespace formwright::detail
