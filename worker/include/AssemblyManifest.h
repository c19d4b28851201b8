// cad_assembly.json: the assembly graph with every definition's bodies,
// faces, curves, points, layers, appearance and validation properties.
#pragma once

#include <filesystem>

#include "WorkerState.h"

namespace formwright {

// Writes the manifest through a temporary name in its folder; fails with
// "cannot create cad_assembly.json", "failed while writing
// cad_assembly.json" or "non-finite number in cad_assembly.json".
void writeAssemblyManifest(const WorkerState& state, const std::filesystem::path& path);

} // namespace formwright
