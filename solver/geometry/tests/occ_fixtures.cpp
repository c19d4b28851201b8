#include "occ_fixtures.h"

#include <BOPAlgo_Builder.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <gp_Pln.hxx>
#include <gp_Pnt.hxx>

#include <gtest/gtest.h>

namespace shapel_test {

TopoDS_Shape makeBox(double dx, double dy, double dz, double x0, double y0, double z0)
{
    return BRepPrimAPI_MakeBox(gp_Pnt(x0, y0, z0), dx, dy, dz).Shape();
}

TopoDS_Shape makeCylinder(double radius, double height) { return BRepPrimAPI_MakeCylinder(radius, height).Shape(); }

TopoDS_Shape makeSphere(double radius) { return BRepPrimAPI_MakeSphere(radius).Shape(); }

TopoDS_Shape makeSquareWithHole()
{
    const TopoDS_Face outer = BRepBuilderAPI_MakeFace(gp_Pln(), 0, 10, 0, 10).Face();
    const TopoDS_Face inner = BRepBuilderAPI_MakeFace(gp_Pln(), 4, 6, 4, 6).Face();
    return BRepAlgoAPI_Cut(outer, inner).Shape();
}

TopoDS_Shape makeTwoBoxesSharingAFace()
{
    BOPAlgo_Builder builder;
    builder.AddArgument(makeBox(1, 1, 1));
    builder.AddArgument(makeBox(1, 1, 1, 1, 0, 0));
    builder.Perform();
    return builder.Shape();
}

std::string quiet(const std::function<void()>& f)
{
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

}  // namespace shapel_test
