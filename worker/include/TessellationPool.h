// Stage "display_tessellation": every definition with faces meshed on a pool
// of worker threads, largest first, with progress snapshots of the display
// manifest announced while the pool runs.
#pragma once

#include <cstdint>
#include <filesystem>

#include "WorkerState.h"

namespace formwright {

// Meshes every drawable definition into stagingDir/mesh/definition-NNNNNN.bin
// and stores the meshes; returns the number of worker threads started.
// Raises the first worker failure after all workers have joined.
std::uint64_t runDisplayTessellation(WorkerState& state);

// Worker threads for a platform reporting hardwareThreads (0: unknown) and
// the number of items: two threads are left to the system.
std::uint64_t tessellationPoolSize(std::uint64_t hardwareThreads, std::uint64_t items);

// The folder of the progress snapshots: the parent of the staging folder,
// trailing separators ignored.
std::filesystem::path progressFolder(const std::filesystem::path& stagingDir);

} // namespace formwright
