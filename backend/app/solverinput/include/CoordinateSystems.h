// Local Cartesian coordinate systems of an authoring document, turned into
// global data before projection: material tensors and source vectors are
// rotated into global axes (each material assignment in a local system gets
// a rotated copy of its material), and 2-D motions are checked against the
// XY plane. The solver never sees a coordinate system.
#pragma once

#include "AuthoringDocument.h"
#include "Diagnostic.h"
#include "JsonValue.h"

#include <array>
#include <utility>
#include <vector>

namespace kor::solverinput {

using Rotation3 = std::array<std::array<double, 3>, 3>;

// R = Rz(c)·Ry(b)·Rx(a) for the angles (a, b, c) in degrees about the global
// axes; column k is local axis k in global coordinates.
Rotation3 coordinateRotation(const std::array<double, 3>& rotationDeg);
// A number comes back unchanged; a list of 3 (diagonal) or 9 (row-major)
// numbers comes back as the 9 entries of R·T·Rᵀ; anything else is not ok.
std::pair<json::Value, bool> rotateMaterialTensor(const json::Value& value, const Rotation3& R);

// Called in this order after the material preparations and before the
// projection; each changes the document in place as documented.
std::vector<Diagnostic> resolveMaterialCoordinates(ParamsAuthoringDocumentV2& document);
std::vector<Diagnostic> resolveSourceCoordinates(ParamsAuthoringDocumentV2& document);
std::vector<Diagnostic> validateMotionCoordinates(const ParamsAuthoringDocumentV2& document);

} // namespace kor::solverinput
