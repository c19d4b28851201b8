// cad_display.json and its progress snapshots: every definition with its
// mesh buffer views or null, and the mesh counts.
#pragma once

#include <filesystem>

#include "WorkerState.h"

namespace formwright {

// Writes the manifest for the model's present state through a temporary
// name in the target folder; fails with "cannot create cad_display.json",
// "failed while writing cad_display.json" or "non-finite number in " and
// the file name.
void writeDisplayManifest(const WorkerState& state, const std::filesystem::path& path);

} // namespace formwright
