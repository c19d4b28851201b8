// The solver's launch input: the compiled solver input and the active mesh
// of an attempt's workspace copied under the fixed prefix "output/Kor", and
// the three words of the solver host's command line.
#pragma once

#include "Error.h"
#include "JsonValue.h"

#include <string>
#include <string_view>

namespace kor::preprocess {

struct SolverLaunch {
    std::string Dimension;   // "2d" or "3d"
    std::string MeshPrefix;  // "output/Kor"
    std::string ProblemType; // trimmed problem code
};

// The identity of a launch input that cannot run as it stands (no solver
// input, no problem code, no usable active mesh); a failure without it is
// one of the file system.
const Error& ErrInvalidLaunchInput();

// Copies input/Kor.json (name matched in any case) to output/Kor.json and
// the active mesh named by input/mesh_manifest.json to output/Kor.<ext>.
Result<SolverLaunch> PrepareSolverLaunchInput(const std::string& workFolder,
                                              const json::Value& solverInput);

// The active mesh's file name from mesh_manifest.json in folder; empty when
// the folder has no manifest or names no mesh.
Result<std::string> ReadActiveSolverMesh(const std::string& folder);

// The problem code and the dimension word of a decoded solver input.
Result<std::pair<std::string, std::string>> ReadSolverLaunchParams(const json::Value& solverInput);

// A plain file name: letters, digits, "-", "." and "_" only; never "." or "..".
bool isSafeFileName(std::string_view name);

// Copies a regular file through a new file beside the target that is
// renamed over it once written and closed (a hard-linked target is never
// written in place). A source that is no regular file (a link, a FIFO) fails.
Error copyFile(const std::string& from, const std::string& to);

} // namespace kor::preprocess
