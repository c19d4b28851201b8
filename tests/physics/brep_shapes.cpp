// The OpenCASCADE side of brep_shapes.h.
#include "brep_shapes.h"

#include <BOPAlgo_Builder.hxx>
#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepTools.hxx>
#include <Bnd_Box.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS_Face.hxx>
#include <gp_Pln.hxx>
#include <gp_Pnt.hxx>
#include <gp_Trsf.hxx>

#include <cmath>

namespace brep_shapes {

TopoDS_Shape rectangle(double x0, double y0, double x1, double y1)
{
    // The default gp_Pln is the plane z = 0 with its axes along x and y, so the face's u and v
    // bounds are x and y; they go in as pairs per axis, unlike this function's corner order.
    return BRepBuilderAPI_MakeFace(gp_Pln(), x0, x1, y0, y1).Face();
}

TopoDS_Shape fuse(const std::vector<TopoDS_Shape>& shapes)
{
    // The general fuse splits the arguments where they meet and keeps the pieces as separate
    // sub-shapes, so regions stay distinct.
    BOPAlgo_Builder builder;
    for (const TopoDS_Shape& s : shapes)
        builder.AddArgument(s);
    builder.Perform();
    return builder.Shape();
}

TopoDS_Shape scaled(const TopoDS_Shape& shape, double factor)
{
    gp_Trsf scale;
    scale.SetScale(gp_Pnt(0.0, 0.0, 0.0), factor);
    return BRepBuilderAPI_Transform(shape, scale, true).Shape();
}

bool write(const TopoDS_Shape& shape, const std::filesystem::path& path)
{
    return BRepTools::Write(shape, path.c_str());
}

Box box_of(const TopoDS_Shape& s)
{
    Bnd_Box b;
    BRepBndLib::Add(s, b);
    // Get widens the box by its gap, which Add fills from the shape's tolerances; zero it so
    // near() can match exact coordinates.
    b.SetGap(0.0);
    double x0, y0, z0, x1, y1, z1;
    b.Get(x0, y0, z0, x1, y1, z1);
    return {x0, y0, x1, y1, z0, z1};
}

std::vector<int> tags_of(const TopoDS_Shape& shape, TopAbs_ShapeEnum kind,
                         const std::function<bool(const Box&)>& test)
{
    // The map holds a shared sub-shape once: two rectangles fused along a full side give 7 edges,
    // not 8.
    TopTools_IndexedMapOfShape map;
    TopExp::MapShapes(shape, kind, map);
    std::vector<int> tags;
    for (int i = 1; i <= map.Extent(); ++i)
        if (test(box_of(map(i))))
            tags.push_back(i);
    return tags;
}

int tag_of(const TopoDS_Shape& shape, TopAbs_ShapeEnum kind,
           const std::function<bool(const Box&)>& test)
{
    const std::vector<int> tags = tags_of(shape, kind, test);
    // 0 is free to mean none, since map indices start at 1.
    return tags.empty() ? 0 : tags.front();
}

bool near(double a, double b)
{
    return std::fabs(a - b) < 1e-6;
}

} // namespace brep_shapes
