// The formwright client: one Import freezes the CAD input, runs the worker's
// "import" command in a fresh worker root, follows its progress events
// (checking and handing over each display snapshot), then checks the result
// file and the staging folder before the caller gets the Artifact.
#pragma once

#include "FormwrightRecords.h"

#include <memory>
#include <optional>

namespace kor::formwright {

class Client;

struct ClientResult {
    std::unique_ptr<Client> client;
    Error err;
};

// "geometry worker executable is required" for a blank executable (checked
// first), "geometry worker process runner is required" without a runner.
ClientResult New(const std::string& executable, const std::vector<std::string>& prefixArgs,
                 const std::string& tempRoot, std::shared_ptr<ProcessRunner> runner);

// An import's outcome: on success only the result; after a failed worker run
// whose assembly still validated, both the assembly-only result and the
// WorkerError; otherwise only the error, and the worker root is gone.
struct ImportOutcome {
    std::optional<ImportResult> result;
    Error err;
};

class Client {
public:
    Client(Config cfg, std::shared_ptr<ProcessRunner> runner)
        : cfg_(std::move(cfg)), runner_(std::move(runner))
    {
    }

    const Config& config() const { return cfg_; }
    // observer, when given, receives each accepted event.
    ImportOutcome Import(const Context& ctx, const std::function<void(const Event&)>& observer,
                         const ImportRequest& request) const;

private:
    Config cfg_;
    std::shared_ptr<ProcessRunner> runner_;
};

} // namespace kor::formwright
