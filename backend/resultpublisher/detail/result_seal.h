// Sealing the files a finalization report names: each path is cleaned,
// must lie in its own folder of the work folder, and is stored through the
// artifact store under the role the result set references it by.
#pragma once

#include "ArtifactStore.h"
#include "ResultManifest.h"

#include <optional>

namespace kor::resultpublisher {

// What sealing the series and supports produced, in sealing order.
struct SealedFiles {
    std::vector<ManifestSeries> series;
    std::vector<ManifestSupport> supports;
    std::vector<artifactstore::Artifact> artifacts;
    std::vector<artifactstore::Reference> references;
};

// Stores the regular file root/rel (never through a link).
Result<artifactstore::Artifact> putFile(const Context& ctx, artifactstore::Store& store,
                                        const std::string& root, const std::string& rel);
// As putFile; a missing file gives no artifact and no error.
Result<std::optional<artifactstore::Artifact>> putOptionalFile(const Context& ctx,
                                                               artifactstore::Store& store,
                                                               const std::string& root,
                                                               const std::string& rel);
// The lower-cased extension of a path's last name, dot included, or "".
std::string fileExtension(const std::string& path);

Error sealSeries(const Context& ctx, artifactstore::Store& store, const std::string& workDir,
                 const std::vector<FinalizedSeries>& series, SealedFiles& out);
Error sealSupports(const Context& ctx, artifactstore::Store& store, const std::string& workDir,
                   std::int64_t dimension, const std::vector<FinalizedSupport>& supports,
                   SealedFiles& out);

} // namespace kor::resultpublisher
