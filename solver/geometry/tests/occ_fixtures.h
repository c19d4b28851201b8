// Shapes of the OpenCASCADE tests, made with the primitive and boolean
// builders, and a model fixture that imports them.
#pragma once

#include "GModel.h"
#include "registry_test.h"

#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace shapel_test {

TopoDS_Shape makeBox(double dx, double dy, double dz, double x0 = 0, double y0 = 0, double z0 = 0);
TopoDS_Shape makeCylinder(double radius, double height);
TopoDS_Shape makeSphere(double radius);
// A square [0, 10]^2 at z = 0 with the square hole [4, 6]^2 cut out.
TopoDS_Shape makeSquareWithHole();
// A compound of two boxes [0,1]x[0,1]x[0,1] and [1,2]x[0,1]x[0,1] fused so
// that they share the face x = 1.
TopoDS_Shape makeTwoBoxesSharingAFace();

// Planar faces at z = 0: an axis-aligned rectangle, a closed polygon
// (vertices in order), a ring sector between radii r1 < r2 from angle 0 to
// `angle` (radians) about the origin.
TopoDS_Shape makeRectangle(double w, double h, double x0 = 0, double y0 = 0);
TopoDS_Shape makePolygon(const std::vector<std::array<double, 2>>& points);
TopoDS_Shape makeRingSector(double r1, double r2, double angle);
TopoDS_Shape makeDisk(double r, double cx, double cy);
// The shape moved by x -> (sx x + dx, sy y + dy).
TopoDS_Shape mapped(const TopoDS_Shape& s, double sx, double sy, double dx, double dy);
// The general fuse of the shapes: touching faces or solids share their
// common curves or surfaces.
TopoDS_Shape fuse(const std::vector<TopoDS_Shape>& shapes);

std::string quiet(const std::function<void()>& f);

} // namespace shapel_test
