// The edited model's instanced preview ("geometries" once per distinct
// location-free shape, "bodies" placing them by matrix) and the
// region-assembly bridge, a one-level assembly of every body under
// "@regions". In an edit session the preview keeps the meshed geometries of
// its last call and reuses those that a following request left unchanged.
#pragma once

#include <cstdint>
#include <filesystem>

#include <TopoDS_Shape.hxx>

#include "EditModel.h"
#include "JsonWriter.h"

namespace formwright {

// Writes "geometries" and "bodies" into the open preview object. With
// sessionMode the definition cache is read and then replaced.
void writePreviewModel(JsonWriter& writer, const BodyMap& bodies, bool sessionMode);

// How many geometries the last writePreviewModel took from the cache.
std::uint64_t reusedPreviewDefinitions();

// Empties the preview definition cache (a new source).
void clearPreviewDefinitionCache();

// "cannot write geometry region bridge" when the file cannot be written.
void writeRegionAssembly(const std::filesystem::path& path, const BodyMap& bodies);

// "localBounds", "centroidMm", then "volumeMm3" (solid) or "areaMm2".
void writeShapeMeasures(JsonWriter& writer, const TopoDS_Shape& shape, bool solid);

} // namespace formwright
