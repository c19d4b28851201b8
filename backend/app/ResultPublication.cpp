// The result publication of this build: the publication service is not part
// of it, so a job whose solve succeeded is marked FAILED with the reason
// instead of being published. Its run records keep reading POSTPROCESS, so a
// build with the publication publishes it after a restart.
#include "ResultPublication.h"

#include "Job.h"
#include "Store.h"

namespace kor::app {

namespace {

constexpr const char* kUnavailable =
    "result publication failed: canonical result unavailable: not available in this build";

class unavailablePublication final : public resultPublication {
public:
    explicit unavailablePublication(Store* store) : store_(store) {}
    Result<runtime::JobView> Publish(const Context&, const std::string& jobID) override
    {
        auto job = store_->GetJob(jobID);
        if (!job.err && job.found && !isFinishedJobStatus(job.value.Status)) {
            Job& j = job.value;
            j.Status = "FAILED";
            j.FinishedAt = std::chrono::time_point_cast<SysTime::duration>(std::chrono::system_clock::now());
            j.Error = kUnavailable;
            j.ReasonCode = "RESOURCE_UNAVAILABLE";
            if (!j.LastLogLines)
                j.LastLogLines = std::vector<std::string>{};
            j.LastLogLines->push_back(kUnavailable);
            store_->UpdateJob(j);
        }
        return {{}, Error::make(kUnavailable)};
    }

private:
    Store* store_;
};

}  // namespace

Result<std::unique_ptr<resultPublication>> newResultPublication(const resultPublicationDeps& deps)
{
    return {std::make_unique<unavailablePublication>(deps.store), Error()};
}

}  // namespace kor::app
