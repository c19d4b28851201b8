// The benchmarks' work folder, their box of n^3 cubes split into six tetrahedra each (Kuhn
// split along the main diagonal), written as version-2 .prbmsh text, and a
// guard that mutes standard output while a benchmark times a call.
#pragma once

#include "quiet_stdout.h"

#include <filesystem>

namespace ombrelix_bench {

// A temporary folder of this process (bench_<pid> under the system's
// temporary folder), removed at exit.
const std::filesystem::path& work_folder();

// Writes folder/box<n>.prbmsh unless it exists and returns its path.
// n = 26 gives 105 456 tetrahedra, n = 55 gives 998 250.
std::filesystem::path box_prbmsh(const std::filesystem::path& folder, int n);

} // namespace ombrelix_bench
