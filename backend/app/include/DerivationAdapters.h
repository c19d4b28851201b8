// The two adapters between the derivation service and the server: the
// deriver runs the configured post-processing tool's "derive" on a
// derivation work folder; the observer notes a derivation's outcome in the
// job record's log lines (a derivation never changes the job's status).
#pragma once

#include "ArtifactStore.h"
#include "Config.h"
#include "DerivationService.h"
#include "Logger.h"
#include "Store.h"

namespace kor::app {

class appDeriver final : public derivation::Deriver {
public:
    // Keeps a copy of the configuration (command and arguments).
    explicit appDeriver(Config cfg) : cfg(std::move(cfg)) {}
    // The tool with the last "finalize-result" of its arguments turned into
    // "derive", then the work folder; bounded by the context alone.
    Error Derive(const Context& ctx, const std::string& workFolder,
                 const std::string& logPath) override;
    // "derive/v2:" and the SHA-256 of the tool record as configured.
    std::string Identity() const override;
    // The configured arguments with the last "finalize-result" as "derive".
    std::vector<std::string> deriveArgs() const;

private:
    Config cfg;
};

class appDerivationObserver final : public derivation::Observer {
public:
    // The stores are shared, not owned.
    appDerivationObserver(Store& store, artifactstore::Store& artifacts, Logger logger)
        : store(store), artifacts(artifacts), logger(std::move(logger))
    {
    }
    void DerivationFailed(const Context& ctx, const runtime::JobView& view,
                          const derivation::Revision& revision,
                          const runtime::Attempt& attempt) override;
    void DerivationPublished(const Context& ctx, const runtime::JobView& view,
                             const derivation::Revision& revision,
                             const derivation::RevisionManifest& manifest) override;
    void DerivationStarted(const Context&, const runtime::JobView&, const derivation::Request&,
                           const runtime::Attempt&) override
    {
    }

private:
    Store& store;
    artifactstore::Store& artifacts;
    Logger logger;
};

} // namespace kor::app
