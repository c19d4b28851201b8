// Sketch profiles (a closed circle, polygon or line-and-arc wire on a plane,
// given in sketch coordinates) as planar faces, and the preview measurement
// of one body: bounds, volume, area, volume per solid and a display mesh.
#pragma once

#include <TopoDS_Face.hxx>
#include <rapidjson/document.h>

#include "EditModel.h"

namespace formwright {

// Fails with the profile messages ("unknown sketch profile", "sketch wire is
// not closed", ...) and those of checkOperationResult.
TopoDS_Face buildSketchFace(const rapidjson::Value& profile);

// Gives record a new PreviewMeasure and leaves a display triangulation on
// its shape; "cannot tessellate edited geometry" when the mesher fails.
void measureBody(Body& record);

} // namespace formwright
