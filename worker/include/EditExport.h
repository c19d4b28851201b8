// Writing the edited model: an assembly-structured STEP file rebuilt from
// the bodies' assembly paths (each distinct part and assembly written once,
// with names, colours and appearance layers), or BREP, IGES or STL of one
// flat compound.
#pragma once

#include <filesystem>

#include <rapidjson/document.h>

#include "EditModel.h"

namespace formwright {

// "cannot write edited STEP" when the transfer or the write fails.
void writeSTEP(const BodyMap& bodies, const std::filesystem::path& path);

// Reads "export_format" and "output_model" (and "linear_deflection" for
// "stl") from the request and writes the file.
void exportModel(const BodyMap& bodies, const rapidjson::Value& request);

} // namespace formwright
