// The source of an edit: a BREP or STEP file read into the body map (entries
// with faces) and the reference map (curves and points), with stable ids,
// names, assembly paths, colours, placements and appearance tags.
#pragma once

#include <filesystem>

#include "EditModel.h"

namespace formwright {

// Reads path into the two maps (passed empty). Fails with "cannot read
// source BREP", "cannot read source STEP", "cannot read STEP source
// encoding" or "CAD source contains no editable faces".
void readEditSource(BodyMap& bodies, const std::filesystem::path& path, BodyMap& references);

} // namespace formwright
