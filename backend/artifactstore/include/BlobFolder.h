// The blob folder shared by the artifact store and the project file store:
// <root>/<first two hex digits of the id>/<id>. Both write it the same way:
// stream into a temporary file (hashing on the way), sync it, then move it
// into place by a rename and sync the folders that gained an entry. Helpers
// for that road, and the reader that stops a copy when its context ends.
#pragma once

#include "ArtifactStore.h"

#include <string>

namespace kor::artifactstore {

// <root>/<id[0:2]>/<id>; the id is not checked.
std::string blobPath(const std::string& root, const std::string& id);

// A finished temporary file: content synced to disk, permission 0644.
struct StagedBlob {
    std::string tmpPath;
    Artifact artifact;
};
// Copies r (through a ContextReader) into a new file <folder>/<prefix>XXXXXX,
// hashing and counting it; syncs, closes and sets 0644. The file is removed
// on every failure.
Result<StagedBlob> stageBlob(const Context& ctx, const std::string& folder,
                             const std::string& prefix, Reader& r);

// Creates a folder and its parents (0755); reports whether the last
// component was new, so that its parent can be synced.
Result<bool> makeFolder(const std::string& dir);
// fsync of a folder, so that entries created or renamed in it survive a crash.
Error syncDir(const std::string& dir);

// Reads through to an inner reader while the context runs.
class ContextReader final : public Reader {
public:
    ContextReader(const Context& ctx, Reader& inner) : ctx_(ctx), inner_(inner) {}
    Result<std::size_t> read(char* buf, std::size_t n) override;

private:
    const Context& ctx_;
    Reader& inner_;
};

// Size of the copy buffers.
inline constexpr std::size_t kCopyBufferBytes = 256 * 1024;

} // namespace kor::artifactstore
