// The artifact store in memory: whole blobs in a map under a reader-writer
// lock. Open hands out a reader over a copy, so later Puts never show.
#include "MemoryStore.h"
#include "BlobFolder.h"
#include "Sha256.h"
#include "detail/materialize.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace kor::artifactstore {

namespace {

class CopyReader final : public ReadCloser {
public:
    CopyReader(const Context& ctx, std::string bytes) : ctx_(ctx), bytes_(std::move(bytes)) {}
    Result<std::size_t> read(char* buf, std::size_t n) override
    {
        if (Error e = ctx_.err())
            return {0, e};
        const std::size_t k = std::min(n, bytes_.size() - at_);
        std::memcpy(buf, bytes_.data() + at_, k);
        at_ += k;
        return {k, Error()};
    }
    Error close() override { return Error(); }

private:
    Context ctx_;
    std::string bytes_;
    std::size_t at_ = 0;
};

} // namespace

Result<Artifact> MemoryStore::Put(const Context& ctx, Reader& reader)
{
    ContextReader r(ctx, reader);
    auto bytes = readAll(r);
    if (bytes.err)
        return {{}, bytes.err};
    const Artifact artifact{Sha256::hex_of(bytes.value),
                            static_cast<std::int64_t>(bytes.value.size())};
    std::unique_lock lock(mu);
    content.try_emplace(artifact.ID, std::move(bytes.value));
    return {artifact, Error()};
}

Result<Opened> MemoryStore::Open(const Context& ctx, const std::string& artifactID)
{
    if (Error e = validateID(artifactID))
        return {{}, e};
    std::string copy;
    {
        std::shared_lock lock(mu);
        const auto it = content.find(artifactID);
        if (it == content.end())
            return {{}, ErrArtifactNotFound()};
        copy = it->second;
    }
    const Artifact artifact{artifactID, static_cast<std::int64_t>(copy.size())};
    return {{artifact, std::make_unique<CopyReader>(ctx, std::move(copy))}, Error()};
}

Error MemoryStore::Materialize(const Context& ctx, const std::string& artifactID,
                               const std::string& destination)
{
    auto opened = Open(ctx, artifactID);
    if (opened.err)
        return opened.err;
    Error err = detail::materializeReader(ctx, *opened.value.reader, destination);
    opened.value.reader->close();
    return err;
}

std::unique_ptr<Store> NewMemoryStore()
{
    return std::make_unique<MemoryStore>();
}

} // namespace kor::artifactstore
