// What the mesh uploads derive from a solver mesh before storing it: the
// legacy VTK preview files of a ".prbmsh" and the mesh summary
// "mesh_info.json" of an imported simulation mesh.
#pragma once

#include "AssetCatalog.h"
#include "ConversionResult.h"
#include "Error.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace kor::app {

struct PrbmshPreview {
    std::string status; // "done" or "conversion_failed"
    Error err;          // the reader's message, trimmed
    std::map<std::string, std::string>
        files; // "mesh_result.vtk", and the boundary and edge views when not empty
};

// Reads a solver mesh and names its preview files.
PrbmshPreview convertPrbmshToVTK(std::string_view mesh);
// The same for a read result: the views that exist, by file name.
std::map<std::string, std::string> previewFiles(const msh2prbmsh::ConversionResult& mesh);

// "mesh_info.json" of an imported mesh: keys in ascending order. The file
// size is the solver mesh's length in bytes (given apart, since a mesh read
// from its file does not hold its text).
std::string simulationMeshInfo(const std::string& fileName, const std::string& sourceKind,
                               const std::string& generationID,
                               const msh2prbmsh::ConversionResult& mesh, std::int64_t fileSize);

// The current UTC time in RFC 3339 with whole seconds.
std::string wholeSecondsNow();
// A project mesh manifest (version 1) whose active and source file is the
// given one; newMeshManifest hashes the bytes itself.
meshManifest newMeshManifestFromSHA(const std::string& activeMeshFile,
                                    const std::string& sourceKind, const std::string& sourceCaseID,
                                    const std::string& sha256);
meshManifest newMeshManifest(const std::string& activeMeshFile, const std::string& sourceKind,
                             const std::string& sourceCaseID, std::string_view meshBytes);

} // namespace kor::app
