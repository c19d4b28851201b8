// One definition's triangle mesh for the viewer: its bodies meshed with the
// incremental mesher, then positions, normals, indices and colours written
// into one headerless buffer file (vertices are never shared between
// faces), with the triangle ranges of every body and face visit.
#pragma once

#include <filesystem>
#include <string>

#include "WorkerState.h"

namespace formwright {

// Meshes the definition with the request's deflections (the linear one
// relative to each edge's size) and writes meshPath; returns an empty record
// and writes no file when no face yields a triangle. The faces carry no
// triangulation afterwards.
DefinitionMesh tessellateDefinition(Definition& definition, const WorkerState& state,
                                    const std::filesystem::path& meshPath, const std::string& uri);

} // namespace formwright
