// The artifact store in the blob folder under the projects root, shared
// with the project file store: <root>/<first two hex digits>/<id>. Put
// copies and hashes outside any lock and takes the publish lock only to
// place the finished, synced file by a rename.
#pragma once

#include "ArtifactStore.h"

#include <mutex>

namespace kor::artifactstore {

class FilesystemStore final : public Store {
public:
    // NewFilesystemStore: cleans the path ("artifact root is required" for an
    // empty one) and creates the folder (0755).
    static Result<std::unique_ptr<FilesystemStore>> New(const std::string& root);

    Error Materialize(const Context& ctx, const std::string& artifactID,
                      const std::string& destination) override;
    Result<Opened> Open(const Context& ctx, const std::string& artifactID) override;
    Result<Artifact> Put(const Context& ctx, Reader& reader) override;
    Result<bool> RemoveDamaged(const Context& ctx, const std::string& artifactID) override;

    const std::string& root() const { return root_; }
    std::string path(const std::string& artifactID) const;

private:
    explicit FilesystemStore(std::string root) : root_(std::move(root)) {}
    Result<Artifact> publish(const Context& ctx, const std::string& tmp, const Artifact& artifact);

    std::string root_;
    std::mutex publishMu;
};

} // namespace kor::artifactstore
