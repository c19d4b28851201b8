// The artifact store in memory, for a backend without a projects root. The
// first stored copy of an id stays; readers get copies.
#pragma once

#include "ArtifactStore.h"

#include <map>
#include <shared_mutex>

namespace kor::artifactstore {

class MemoryStore final : public Store {
public:
    Error Materialize(const Context& ctx, const std::string& artifactID,
                      const std::string& destination) override;
    Result<Opened> Open(const Context& ctx, const std::string& artifactID) override;
    Result<Artifact> Put(const Context& ctx, Reader& reader) override;

private:
    std::shared_mutex mu;
    std::map<std::string, std::string> content;
};

} // namespace kor::artifactstore
