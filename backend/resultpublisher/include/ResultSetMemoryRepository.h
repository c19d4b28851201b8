// Result sets in process memory, for a backend without a projects root.
// One lock is held for each whole call, also across the calls into the
// runtime repository (this lock first, then the runtime's).
#pragma once

#include "Repository.h"
#include "ResultSetRepository.h"

#include <map>
#include <mutex>

namespace kor::resultpublisher {

class MemoryRepository final : public Repository {
public:
    // The runtime repository is shared, not owned.
    explicit MemoryRepository(runtime::Repository* runtimeRepo, RepositoryClock clock = {});

    Result<ResultSet> GetForJob(const Context& ctx, const std::string& jobID) override;
    // A repeated identical command returns the stored set without
    // completing the attempt again.
    Result<Published> Publish(const Context& ctx, const PublishCommand& cmd) override;

private:
    std::mutex mu;
    runtime::Repository* runtimeRepo;
    RepositoryClock clock;
    std::map<std::string, ResultSet> byJob;
};

} // namespace kor::resultpublisher
