// Bodies made from parameters alone: box, cylinder, sphere and the
// electromagnetic presets (coils, cores, air domains). Air domains subtract
// their void bodies without consuming them.
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include <BRepGProp.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <GProp_GProps.hxx>
#include <gp_Ax2.hxx>

#include "EditOperations.h"
#include "detail/edit_operation.h"

namespace formwright::detail {

namespace {

constexpr const char* kNotEnclosed =
    "air domain must fully enclose every referenced body; increase its dimensions";

// The sign follows the shape's orientation, so subtractVoids takes absolute values before
// comparing.
double signedVolume(const TopoDS_Shape& shape)
{
    GProp_GProps props;
    BRepGProp::VolumeProperties(shape, props);
    return props.Mass();
}

// origin is the corner with the lowest coordinates, since callers pass extents that requireExtents
// has found positive.
TopoDS_Shape cornerBox(const gp_Pnt& origin, double dx, double dy, double dz)
{
    return BRepPrimAPI_MakeBox(origin, dx, dy, dz).Shape();
}

// Testing the smallest extent covers all three, and a value equal to the floor is refused. The
// caller's message tells a box error from a preset error.
std::array<double, 3> requireExtents(const rapidjson::Value& operation, const char* message)
{
    const std::array<double, 3> size = readPoint3(requireMember(operation, "size"));
    if (std::min({size[0], size[1], size[2]}) <= kPositiveFloor)
        throw std::runtime_error(message);
    return size;
}

TopoDS_Shape makeBox(OperationContext& context)
{
    const std::array<double, 3> size =
        requireExtents(context.operation, "box dimensions must be positive");
    return cornerBox(requirePoint(context.operation, "origin"), size[0], size[1], size[2]);
}

// origin is the centre of the base, and the height runs from there along axis.
TopoDS_Shape makeCylinder(OperationContext& context)
{
    const double height = requirePositive(context.operation, "height");
    const double radius = requirePositive(context.operation, "radius");
    const gp_Dir axis = requireDirection(context.operation, "axis");
    const gp_Pnt origin = requirePoint(context.operation, "origin");
    return BRepPrimAPI_MakeCylinder(gp_Ax2(origin, axis), radius, height).Shape();
}

TopoDS_Shape makeSphere(OperationContext& context)
{
    const double radius = requirePositive(context.operation, "radius");
    return BRepPrimAPI_MakeSphere(requirePoint(context.operation, "origin"), radius).Shape();
}

// The axis is always Z. Hole and outer cylinder share base and height, so the cut goes right
// through; equal radii would leave nothing and are refused first.
TopoDS_Shape hollowCylinder(const rapidjson::Value& operation, const gp_Pnt& origin)
{
    const double outer = requirePositive(operation, "radius");
    const double inner = requirePositive(operation, "inner_radius");
    const double height = requirePositive(operation, "height");
    if (outer <= inner)
        throw std::runtime_error("inner radius must be smaller than outer radius");
    const gp_Ax2 frame(origin, gp_Dir(0, 0, 1));
    const TopoDS_Shape hole = BRepPrimAPI_MakeCylinder(frame, inner, height).Shape();
    return booleanOperation("subtract", BRepPrimAPI_MakeCylinder(frame, outer, height).Shape(),
                            hole);
}

// Frame, U or E: the box with one or two windows through its full height.
TopoDS_Shape windowedBox(const rapidjson::Value& operation, const std::string& preset,
                         const gp_Pnt& origin, const std::array<double, 3>& size,
                         TopoDS_Shape shape)
{
    const double wall = requirePositive(operation, "wall");
    const bool eCore = preset == "e_core";
    // k and m count the walls along x and y. The frame has 2 and 2, the U 2 and 1, the E 3 and 1;
    // with one wall in y the window is open on the far side.
    const double k = eCore ? 3 : 2;
    const double m = preset == "rectangular_coil" ? 2 : 1;
    if (!(size[0] > k * wall) || !(size[1] > m * wall))
        throw std::runtime_error("wall thickness leaves no valid window");
    // For size 100 by 60 and wall 10, the frame's window is 80 by 40 and the U's 80 by 50. The E
    // gets two windows of (100 - 30) / 2 = 35 by 50.
    const double width = eCore ? (size[0] - 3 * wall) / 2 : size[0] - 2 * wall;
    const double depth = size[1] - m * wall;
    for (int j = 0; j < (eCore ? 2 : 1); ++j) {
        // In that E the windows start 10 and 10 + 35 + 10 = 55 from the origin; the second ends at
        // 90, leaving the last wall of 10.
        const gp_Pnt corner(origin.X() + wall + j * (width + wall), origin.Y() + wall, origin.Z());
        shape = booleanOperation("subtract", shape, cornerBox(corner, width, depth, size[2]));
    }
    return shape;
}

TopoDS_Shape subtractVoids(const OperationContext& context, TopoDS_Shape air)
{
    const rapidjson::Value& voids = requireMember(context.operation, "voids");
    if (!voids.IsArray())
        throw std::runtime_error("air domain voids must be body references");
    // All voids are checked against the uncut air before any is removed. Cutting in this loop
    // would make a body that overlaps an earlier void look as if it stuck out.
    for (const rapidjson::Value& element : voids.GetArray()) {
        if (!element.IsString())
            throw std::runtime_error("invalid air domain body reference");
        const Body& body = requireBody(context.bodies, element.GetString());
        // Volume of the part of the body beyond the air. A body flush with the boundary has none
        // and passes.
        const double outside =
            std::abs(signedVolume(booleanOperation("subtract", body.shape, air)));
        const double own = std::abs(signedVolume(body.shape));
        // Allows for rounding in the boolean: a body of volume 1000000 may stick out by 0.01, and
        // the floor takes over for tiny bodies.
        if (outside > std::max(1e-8 * own, kPositiveFloor))
            throw std::runtime_error(kNotEnclosed);
    }
    for (const rapidjson::Value& element : voids.GetArray())
        air = booleanOperation("subtract", air,
                               requireBody(context.bodies, element.GetString()).shape);
    return air;
}

// The round presets return before size is read, so they need no such member. Unknown names are
// refused before it too, which leaves windowedBox with just the frame, U and E.
TopoDS_Shape buildPreset(OperationContext& context)
{
    const rapidjson::Value& operation = context.operation;
    const std::string preset = requireString(operation, "preset");
    const gp_Pnt origin = requirePoint(operation, "origin");
    if (preset == "annular_coil" || preset == "ring_core")
        return hollowCylinder(operation, origin);
    if (preset == "air_sphere")
        return subtractVoids(
            context, BRepPrimAPI_MakeSphere(origin, requirePositive(operation, "radius")).Shape());
    if (preset != "rectangular_coil" && preset != "u_core" && preset != "e_core" &&
        preset != "air_box")
        throw std::runtime_error("unsupported CAD preset: " + preset);
    const std::array<double, 3> size =
        requireExtents(operation, "preset dimensions must be positive");
    const TopoDS_Shape box = cornerBox(origin, size[0], size[1], size[2]);
    if (preset == "air_box")
        return subtractVoids(context, box);
    return windowedBox(operation, preset, origin, size, box);
}

} // namespace

// An unknown kind gives a null Handler, not an exception, so the caller must test the result
// before calling it.
Handler primitiveHandler(const std::string& kind)
{
    if (kind == "preset")
        return buildPreset;
    if (kind == "box")
        return makeBox;
    if (kind == "cylinder")
        return makeCylinder;
    if (kind == "sphere")
        return makeSphere;
    return nullptr;
}

} // namespace formwright::detail
