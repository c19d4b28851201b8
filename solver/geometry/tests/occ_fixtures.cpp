/*
 * Makes the OpenCASCADE shapes that the tests import: solids from the primitive builders, planar
 * faces at z = 0, and combinations of them through a cut or a general fuse. The makers share no
 * state and each returns its shape by value, which in OpenCASCADE is a light handle on shared
 * topology. Shapes can therefore be passed on to mapped and fuse without being rebuilt. A separate
 * helper runs a callback and hands back what it printed.
 */
#include "occ_fixtures.h"

#include <BOPAlgo_Builder.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepBuilderAPI_GTransform.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <GC_MakeArcOfCircle.hxx>
#include <gp_Ax2.hxx>
#include <gp_Circ.hxx>
#include <gp_GTrsf.hxx>
#include <gp_Pln.hxx>
#include <gp_Pnt.hxx>

#include <gtest/gtest.h>

#include <cmath>

namespace shapel_test {

TopoDS_Shape makeBox(double dx, double dy, double dz, double x0, double y0, double z0)
{
    return BRepPrimAPI_MakeBox(gp_Pnt(x0, y0, z0), dx, dy, dz).Shape();
}

TopoDS_Shape makeCylinder(double radius, double height)
{
    return BRepPrimAPI_MakeCylinder(radius, height).Shape();
}

TopoDS_Shape makeSphere(double radius)
{
    return BRepPrimAPI_MakeSphere(radius).Shape();
}

// The hole lies strictly inside the outer square, so its boundary becomes an inner loop and the
// area left is 100 - 4 = 96.
TopoDS_Shape makeSquareWithHole()
{
    const TopoDS_Face outer = BRepBuilderAPI_MakeFace(gp_Pln(), 0, 10, 0, 10).Face();
    const TopoDS_Face inner = BRepBuilderAPI_MakeFace(gp_Pln(), 4, 6, 4, 6).Face();
    return BRepAlgoAPI_Cut(outer, inner).Shape();
}

// A general fuse keeps both solids, where a boolean union would join them. The coincident faces at
// x = 1 become one, leaving 6 + 6 - 1 = 11 distinct faces.
TopoDS_Shape makeTwoBoxesSharingAFace()
{
    BOPAlgo_Builder builder;
    builder.AddArgument(makeBox(1, 1, 1));
    builder.AddArgument(makeBox(1, 1, 1, 1, 0, 0));
    builder.Perform();
    return builder.Shape();
}

TopoDS_Shape makeRectangle(double w, double h, double x0, double y0)
{
    return BRepBuilderAPI_MakeFace(gp_Pln(), x0, x0 + w, y0, y0 + h).Face();
}

TopoDS_Shape makePolygon(const std::vector<std::array<double, 2>>& points)
{
    BRepBuilderAPI_MakePolygon polygon;
    for (const auto& p : points)
        polygon.Add(gp_Pnt(p[0], p[1], 0));
    // Adds the edge from the last point back to the first, so callers do not repeat the first
    // point.
    polygon.Close();
    return BRepBuilderAPI_MakeFace(polygon.Wire(), true).Face();
}

// The wire is built in connected order: out along angle 0, the outer arc, back along the far side,
// the inner arc. Each new edge must touch the wire so far, so the computed end points have to
// coincide with the arc ends.
TopoDS_Shape makeRingSector(double r1, double r2, double angle)
{
    const gp_Pnt a1(r1, 0, 0), a2(r2, 0, 0);
    const gp_Pnt b1(r1 * std::cos(angle), r1 * std::sin(angle), 0),
        b2(r2 * std::cos(angle), r2 * std::sin(angle), 0);
    const gp_Ax2 axis(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1));
    BRepBuilderAPI_MakeWire wire;
    wire.Add(BRepBuilderAPI_MakeEdge(a1, a2).Edge());
    wire.Add(
        BRepBuilderAPI_MakeEdge(GC_MakeArcOfCircle(gp_Circ(axis, r2), 0.0, angle, true).Value())
            .Edge());
    wire.Add(BRepBuilderAPI_MakeEdge(b2, b1).Edge());
    wire.Add(
        BRepBuilderAPI_MakeEdge(GC_MakeArcOfCircle(gp_Circ(axis, r1), 0.0, angle, true).Value())
            .Edge());
    return BRepBuilderAPI_MakeFace(wire.Wire(), true).Face();
}

TopoDS_Shape makeDisk(double r, double cx, double cy)
{
    const gp_Circ circle(gp_Ax2(gp_Pnt(cx, cy, 0), gp_Dir(0, 0, 1)), r);
    return BRepBuilderAPI_MakeFace(
               BRepBuilderAPI_MakeWire(BRepBuilderAPI_MakeEdge(circle).Edge()).Wire(), true)
        .Face();
}

// Scaling comes before the shift: with sx = 3 and dx = 1, x = 2 goes to 7. A general
// transformation is needed because sx and sy may differ, and z is unchanged.
TopoDS_Shape mapped(const TopoDS_Shape& s, double sx, double sy, double dx, double dy)
{
    gp_GTrsf t;
    t.SetValue(1, 1, sx);
    t.SetValue(2, 2, sy);
    t.SetTranslationPart(gp_XYZ(dx, dy, 0));
    return BRepBuilderAPI_GTransform(s, t, true).Shape();
}

TopoDS_Shape fuse(const std::vector<TopoDS_Shape>& shapes)
{
    BOPAlgo_Builder builder;
    for (const TopoDS_Shape& s : shapes)
        builder.AddArgument(s);
    builder.Perform();
    return builder.Shape();
}

// GoogleTest allows one stdout capture at a time, so calls must not nest, and f has to return
// normally for the capture to end.
std::string quiet(const std::function<void()>& f)
{
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

} // namespace shapel_test
