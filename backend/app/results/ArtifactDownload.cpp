// GET /api/artifacts/{artifactID}: one artifact's bytes with immutable
// caching and its id as entity tag. The store checks a blob against its id
// only at the end of the blob, after the status and almost every byte were
// sent; so the copy holds its last block back until that check passed, and
// a damaged blob ends short of its Content-Length with the connection
// closed instead of arriving as a complete answer.
#include "ArtifactStore.h"
#include "JsonResponse.h"
#include "Server.h"

#include <memory>
#include <vector>

namespace kor::app {

namespace {

constexpr const char* kArtifactStoreUnavailable = "artifact store unavailable";
constexpr const char* kOpenArtifactFailed = "open artifact failed";
constexpr const char* kImmutable = "public, max-age=31536000, immutable";
constexpr std::size_t kBlock = std::size_t{1} << 20;

// Copies the reader to write one block behind the reads: a block goes out
// once the read after it succeeded, the last one once the reader reached
// its checked end. More bytes than size also fail the copy. Returns the
// error that stopped the copy (a peer that went away gives its own text).
Error copyHeldBack(Reader& reader, const ChunkWriter& write, std::int64_t size)
{
    std::vector<char> held(kBlock), next(kBlock);
    std::size_t heldBytes = 0;
    std::int64_t total = 0;
    for (;;) {
        const Result<std::size_t> got = reader.read(next.data(), next.size());
        if (got.err)
            return got.err;
        total += static_cast<std::int64_t>(got.value);
        if (total > size)
            return Error::make("artifact is longer than its recorded size");
        if (got.value == 0)
            break;
        if (heldBytes > 0 && !write(std::string_view(held.data(), heldBytes)))
            return Error::make("client connection closed");
        held.swap(next);
        heldBytes = got.value;
    }
    if (total != size)
        return Error::make("artifact is shorter than its recorded size");
    if (heldBytes > 0 && !write(std::string_view(held.data(), heldBytes)))
        return Error::make("client connection closed");
    return Error();
}

} // namespace

void Server::downloadArtifact(HttpRequest& req, HttpResponse& res)
{
    ensureRunModules();
    if (runModulesErr)
        return writeError(res, 503, kArtifactStoreUnavailable);
    const std::string id = req.param("artifactID");
    Result<artifactstore::Opened> opened = artifacts->Open(backgroundCtx, id);
    if (opened.err) {
        if (opened.err.is(artifactstore::ErrArtifactNotFound()) ||
            opened.err.is(artifactstore::ErrInvalidArtifactID()))
            return writePlainNotFound(res);
        logger.error("open artifact", {{"artifact_id", id}, {"error", opened.err.text()}});
        return writeError(res, 500, kOpenArtifactFailed);
    }
    const artifactstore::Artifact artifact = opened.value.artifact;
    // Shared with the body's copy; a HEAD request or a 304 drops it unread.
    const std::shared_ptr<artifactstore::ReadCloser> reader(std::move(opened.value.reader));
    const std::string tag = "\"" + artifact.ID + "\"";
    if (req.header("If-None-Match") == tag) {
        reader->close();
        res.write_status(304);
        return;
    }
    res.set_header("ETag", tag);
    res.set_header("X-Artifact-ID", artifact.ID);
    res.set_header("Cache-Control", kImmutable);
    res.set_header("Content-Type", "application/octet-stream");
    res.write_status(200);
    res.stream_length = artifact.Size;
    res.stream = [reader, artifact, log = logger](const ChunkWriter& write) {
        const Error err = copyHeldBack(*reader, write, artifact.Size);
        reader->close();
        if (err)
            log.warn("stream artifact", {{"artifact_id", artifact.ID}, {"error", err.text()}});
        return !err;
    };
}

} // namespace kor::app
