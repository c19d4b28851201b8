// The two adapters between the result publication service and the server:
// the finalizer runs the configured post-processing tool's "finalize-result"
// on a publication work folder and reads its report; the observer mirrors a
// publication's start, failure and success into the job record.
#pragma once

#include "ArtifactStore.h"
#include "Config.h"
#include "Logger.h"
#include "PublicationService.h"
#include "Store.h"

namespace kor::app {

class appResultFinalizer final : public resultpublisher::Finalizer {
public:
    // Keeps a copy of the configuration (command, arguments, time-out).
    explicit appResultFinalizer(Config cfg) : cfg(std::move(cfg)) {}
    // Runs the tool (when a command is configured) in workDir, or in a short
    // temporary folder when workDir is 180 bytes or longer, then checks
    // output/result.vtu and reads output/result_finalize.json strictly.
    Result<resultpublisher::Finalization> Finalize(const Context& ctx, const std::string& workDir,
                                                   const std::string& logPath) override;
    // "finalize-result/isolated-io:" and the SHA-256 of the command line as
    // configured (blanks included).
    std::string Identity() override;

private:
    Config cfg;
};

class appResultObserver final : public resultpublisher::Observer {
public:
    // The stores are shared, not owned.
    appResultObserver(Store& store, artifactstore::Store& artifacts, Logger logger)
        : store(store), artifacts(artifacts), logger(std::move(logger))
    {
    }
    void PublicationFailed(const Context& ctx, const runtime::JobView& job,
                           const runtime::Attempt& attempt) override;
    void PublicationStarted(const Context& ctx, const runtime::JobView& job,
                            const runtime::Attempt& attempt) override;
    void ResultPublished(const Context& ctx, const runtime::JobView& job,
                         const resultpublisher::ResultSet& set,
                         const resultpublisher::Manifest& manifest) override;

private:
    Store& store;
    artifactstore::Store& artifacts;
    Logger logger;
};

} // namespace kor::app
