// Planar and solid shapes for the runs on a BREP model ("--geometry"): the
// OpenCASCADE calls that build and search them stay in brep_shapes.cpp.
// Tags are 1-based indices in the shape's explorer order, as the geometry
// library numbers the faces, curves and points it meshes.
#pragma once

#include <TopAbs_ShapeEnum.hxx>
#include <TopoDS_Shape.hxx>

#include <filesystem>
#include <functional>
#include <vector>

namespace brep_shapes {

// The face [x0, x1] x [y0, y1] in the plane z = 0.
TopoDS_Shape rectangle(double x0, double y0, double x1, double y1);
// The shapes fused into one, their common boundaries shared.
TopoDS_Shape fuse(const std::vector<TopoDS_Shape>& shapes);
// A copy of the shape with every coordinate times factor, its sub-shapes in
// the same explorer order (so with the same tags).
TopoDS_Shape scaled(const TopoDS_Shape& shape, double factor);
// Writes the shape as a BREP file; false when it cannot.
bool write(const TopoDS_Shape& shape, const std::filesystem::path& path);

struct Box {
    double x0, y0, x1, y1, z0, z1;
};

// The bounding box of s, without a gap.
Box box_of(const TopoDS_Shape& s);
// The tags of the sub-shapes of that kind whose box passes the test, ascending.
std::vector<int> tags_of(const TopoDS_Shape& shape, TopAbs_ShapeEnum kind,
                         const std::function<bool(const Box&)>& test);
// The first of them; 0 when none.
int tag_of(const TopoDS_Shape& shape, TopAbs_ShapeEnum kind,
           const std::function<bool(const Box&)>& test);
// Coordinates equal to 1e-6 (the shapes' lengths are about 1 to 100).
bool near(double a, double b);

} // namespace brep_shapes
