// The checks of what formwright writes: the assembly manifest against the
// request and itself, the display manifest and mesh binaries against the
// assembly, and the exact set of files in the staging folder.
#pragma once

#include "FormwrightRecords.h"
#include "detail/manifests.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kor::formwright::detail {

// Definitions whose index arrays a snapshot check of this import has read.
using checkedIndexSet = std::set<std::string>;

// The assembly-only validation after a failed worker run.
Result<std::shared_ptr<Artifact>>
validateAssemblyArtifact(const std::string& workerRoot, const std::string& stagingDir,
                         const std::optional<resultArtifacts>& artifacts,
                         const ImportRequest& request);
Error validateAssembly(const assemblyDocument& doc, const ImportRequest& request);

struct expandedCount {
    std::uint64_t nodes = 0;
    bool overflow = false; // the full expansion has more than 2^64 - 1 nodes
    std::set<std::string> reached;
};
// Nodes of the full occurrence expansion from the root, counting the root;
// a cycle fails with the first id met again on the current path.
Result<expandedCount> expandedDefinitionCount(const assemblyDocument& doc);
Error finiteVector(const std::vector<double>& values, std::size_t n);

// The full validation after a successful run.
Result<std::shared_ptr<Artifact>> validateArtifact(const std::string& workerRoot,
                                                   const std::string& stagingDir,
                                                   const std::optional<resultArtifacts>& artifacts,
                                                   const ImportRequest& request);
Error validateDisplaySnapshot(const std::string& stagingDir, const std::string& snapshotPath,
                              checkedIndexSet& checked, const ImportRequest& request);
// Full mode without a set, snapshot mode with one.
Result<std::vector<DefinitionBinary>> validateDisplayParts(const std::string& stagingDir,
                                                           checkedIndexSet* checked,
                                                           const displayDocument& display,
                                                           const assemblyDocument& assembly,
                                                           const ImportRequest& request);
// The cleaned relative path ("/" separators); "must be a relative artifact path".
Result<std::string> artifactRelativePath(std::string_view path);
Error validateMeshDescriptor(const std::string& definitionID, const displayMesh& mesh,
                             const assemblyDefinition& definition);
// Streams the index array of stagingDir/rel in 32 KiB chunks.
Error validateMeshIndices(const std::string& stagingDir, const std::string& rel,
                          const std::string& definitionID, const displayMesh& mesh);
Error validateClosure(const std::string& stagingDir,
                      const std::optional<resultArtifacts>& artifacts,
                      const std::vector<DefinitionBinary>& binaries);

} // namespace kor::formwright::detail
