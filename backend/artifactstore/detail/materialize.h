// Placing artifact bytes at a destination path: the shared steps of both
// artifact stores. Every placement is a new file renamed over the
// destination, never a write into an existing file: a destination may be a
// hard link of a blob.
#pragma once

#include "ArtifactStore.h"

namespace kor::artifactstore::detail {

// Renames from onto to (replacing it in one step), then syncs to's folder.
Error replaceFileAtomic(const std::string& from, const std::string& to);
// Copies r into a new ".tmp-materialize-*" file in destination's folder
// (synced, 0644) and renames it over destination.
Error materializeReader(const Context& ctx, Reader& r, const std::string& destination);
// Hard-links source to destination through a reserved name, or copies it
// when the file system refuses the link.
Error materializeFile(const Context& ctx, const std::string& source,
                      const std::string& destination);
// Reads the whole file through a context check; ErrArtifactNotFound when it
// is missing, ErrArtifactIntegrity when its size or digest differs.
Error verifyFile(const Context& ctx, const std::string& path, const std::string& id,
                 std::int64_t size);
// Both paths made absolute and cleaned are equal byte for byte.
bool samePath(const std::string& a, const std::string& b);

} // namespace kor::artifactstore::detail
