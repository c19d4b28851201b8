// The result publication service: runs a job's PUBLISH_RESULT operation.
// It places the succeeded solve's raw output in a fresh work folder, has the
// Finalizer turn it into output/result.vtu and a finalization report, checks
// the report, seals the result files and the manifest as artifacts and
// commits the result set together with the attempt's success. Outcomes are
// recorded with a context that cancellation does not end, so a cancelled
// or failed attempt is always completed.
#pragma once

#include "ArtifactStore.h"
#include "Context.h"
#include "Logger.h"
#include "Repository.h"
#include "ResultManifest.h"
#include "ResultSetRepository.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kor::resultpublisher {

// Runs the post-processing tool on a work folder.
class Finalizer {
public:
    virtual ~Finalizer() = default;
    // The report of a successful run in workDir (absolute); the tool's
    // output goes to logPath. Fails with the run's or the report's error.
    virtual Result<Finalization> Finalize(const Context& ctx, const std::string& workDir,
                                          const std::string& logPath) = 0;
    // Names the tool and its command line; enters the input digest.
    virtual std::string Identity() = 0;
};

// Mirrors a publication's start, failure and success elsewhere (the job
// record). Never fails its caller.
class Observer {
public:
    virtual ~Observer() = default;
    virtual void PublicationFailed(const Context& ctx, const runtime::JobView& job,
                                   const runtime::Attempt& attempt) = 0;
    virtual void PublicationStarted(const Context& ctx, const runtime::JobView& job,
                                    const runtime::Attempt& attempt) = 0;
    virtual void ResultPublished(const Context& ctx, const runtime::JobView& job,
                                 const ResultSet& set, const Manifest& manifest) = 0;
};

struct ServiceOptions {
    std::optional<kor::Logger> Logger; // absent: the process's default logger
    std::string ProjectsRoot;
    std::string WorkerID;
    std::chrono::nanoseconds Timeout{0}; // only derives the default lease
    std::chrono::nanoseconds Lease{0};   // 0 or less: Timeout + 60 s, or 24 h
    Observer* observer = nullptr;        // not owned; may be null
};

class Service {
public:
    // NewService: the repositories, the store and the finalizer are shared,
    // not owned, and required; so are a projects root and a worker id.
    static Result<std::unique_ptr<Service>> New(runtime::Repository* runtimeRepo,
                                                Repository* repository,
                                                artifactstore::Store* artifacts,
                                                Finalizer* finalizer, ServiceOptions options);

    // Publishes the job's succeeded solve. On success the committed set and
    // job view; a cancelled publication ends with context_canceled().
    Result<Published> Publish(const Context& ctx, const std::string& jobID);
    // Stops the job's publication operation: a pending one is cancelled, a
    // running one is asked to stop (and stopped when it runs here). Another
    // operation id gives runtime::ErrNotFound().
    Result<runtime::JobView> Cancel(const Context& ctx, const std::string& jobID,
                                    const std::string& operationID);
    // Makes a FAILED or CANCELED publication PENDING again; the operation id.
    // Refused (runtime::ErrInvalidStateTransition) while any attempt of it is
    // claimed or running, in this process or another: the next Publish claims
    // it, so no second publication starts.
    Result<std::pair<std::string, runtime::JobView>> Requeue(const Context& ctx,
                                                             const std::string& jobID);

private:
    struct Run;
    Service(runtime::Repository* runtimeRepo, Repository* repository,
            artifactstore::Store* artifacts, Finalizer* finalizer, ServiceOptions options);
    // Steps up to the claim: the solve attempt, the operation, the claimed attempt.
    Result<runtime::Attempt> claim(const Context& ctx, Run& r);
    Result<Published> run(Run& r);
    Result<Published> sealAndCommit(Run& r, const Finalization& report);
    Result<Published> commit(Run& r, const PublishCommand& cmd, const Manifest& manifest);
    // The failure and cancellation completions.
    Result<Published> fail(const Context& bookkeeping, const Error& cause,
                           const std::string& workDir, const runtime::Attempt& attempt);
    Result<Published> cancel(const Context& bookkeeping, const runtime::Attempt& attempt);

    runtime::Repository* runtimeRepo;
    Repository* repository;
    artifactstore::Store* artifacts;
    Finalizer* finalizer;
    ServiceOptions options;
    std::mutex mu; // guards running
    std::map<std::string, Context::CancelFn> running;
};

// The publication's input digest: SHA-256 of {"attempt_id","tool","artifacts"}.
std::string publicationInputDigest(const runtime::Attempt& solve, const std::string& toolIdentity);
// A report path cleaned as a relative path with forward slashes; nullopt
// when it is ".", absolute or climbs out ("..").
std::optional<std::string> cleanRelativePath(const std::string& path);

} // namespace kor::resultpublisher
