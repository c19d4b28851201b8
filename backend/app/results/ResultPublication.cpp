// The result publication of the job runner: the publication service over the
// run modules' stores, with the configured post-processing tool as its
// finalizer and the job record as its observer's mirror.
#include "ResultPublication.h"

#include "ConfigEnv.h"
#include "PublicationService.h"
#include "ResultFinalizer.h"
#include "Store.h"

#include <filesystem>

namespace kor::app {

namespace {

// The tool runs inside its work folder and gets that folder's path: a
// relative projects root would point elsewhere from there.
std::string absoluteRoot(const std::string& root)
{
    if (trimSpace(root).empty())
        return root;
    std::error_code ec;
    const auto path = std::filesystem::absolute(root, ec);
    return ec ? root : path.lexically_normal().string();
}

class servicePublication final : public resultPublication {
public:
    servicePublication(std::unique_ptr<appResultFinalizer> finalizer,
                       std::unique_ptr<appResultObserver> observer)
        : finalizer_(std::move(finalizer)), observer_(std::move(observer))
    {
    }
    Error start(const resultPublicationDeps& deps)
    {
        resultpublisher::ServiceOptions options;
        options.Logger = deps.logger;
        options.ProjectsRoot = absoluteRoot(deps.config->ProjectsRoot);
        options.WorkerID = deps.workerID;
        options.Timeout = deps.config->PostprocessTimeout;
        options.observer = observer_.get();
        auto service = resultpublisher::Service::New(deps.runtime, deps.results, deps.artifacts,
                                                     finalizer_.get(), std::move(options));
        if (service.err)
            return service.err;
        service_ = std::move(service.value);
        return Error();
    }
    Result<runtime::JobView> Publish(const Context& ctx, const std::string& jobID) override
    {
        auto published = service_->Publish(ctx, jobID);
        if (published.err)
            return {{}, published.err};
        return {std::move(published.value.View), Error()};
    }
    Result<runtime::JobView> Cancel(const Context& ctx, const std::string& jobID,
                                    const std::string& operationID) override
    {
        return service_->Cancel(ctx, jobID, operationID);
    }
    Error Requeue(const Context& ctx, const std::string& jobID) override
    {
        return service_->Requeue(ctx, jobID).err;
    }

private:
    std::unique_ptr<appResultFinalizer> finalizer_;
    std::unique_ptr<appResultObserver> observer_;
    std::unique_ptr<resultpublisher::Service> service_; // uses the two above
};

} // namespace

Result<std::unique_ptr<resultPublication>> newResultPublication(const resultPublicationDeps& deps)
{
    if (!deps.store || !deps.artifacts || !deps.config)
        return {
            nullptr,
            Error::make(
                "result publication needs the project store, artifact store and configuration")};
    auto publication = std::make_unique<servicePublication>(
        std::make_unique<appResultFinalizer>(*deps.config),
        std::make_unique<appResultObserver>(*deps.store, *deps.artifacts, deps.logger));
    if (Error e = publication->start(deps))
        return {nullptr, e};
    return {std::move(publication), Error()};
}

} // namespace kor::app
