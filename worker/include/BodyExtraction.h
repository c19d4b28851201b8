// The geometry records of one definition: its own bodies (solids, free
// shells, free faces), faces with colour and surface kind, edges as sampled
// curves and vertices as points; what a child occurrence places is left to
// the child's definition. Also the appearance tag rule of layer names.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <GeomAbs_SurfaceType.hxx>
#include <XCAFDoc_LayerTool.hxx>

#include "ImportModel.h"

namespace formwright {

// Fills layers, validation properties, bodies, faces, curves and points.
// Fails with "CAD body has no finite bounds", "... non-finite bounds",
// "... a non-finite measure" or "... a non-finite centroid".
void extractDefinitionGeometry(Definition& definition, const Handle(XCAFDoc_LayerTool) & layerTool,
                               const LayerIndex& layers);

// One (colour, source) per face of faceShapes, in its order.
std::vector<std::pair<Rgb8, std::string>>
resolveFaceColors(const TDF_Label& label, const TopoDS_Shape& shape,
                  const std::vector<TopoDS_Face>& faceShapes);

// "copper", "ferrite" or "air" for exactly "Ombrelix:appearance:" + tag,
// else empty.
std::string layerAppearanceTag(std::string_view layerName);

// xmin, ymin, zmin, xmax, ymax, zmax of the shape (tolerances and
// triangulations included).
std::array<double, 6> bodyBounds(const TopoDS_Shape& shape);

const char* surfaceTypeName(GeomAbs_SurfaceType type);

} // namespace formwright
