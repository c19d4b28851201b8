// The derivation service: files a request for a recipe on a job's result set
// (one DERIVE operation per job and input digest), runs it in an attempt
// workspace through the "derive" tool, checks and seals the outputs and
// publishes the outcome as a derivation revision, ready, failed or
// cancelled. Requeue and Cancel act on its operation.
#pragma once

#include "ArtifactStore.h"
#include "Context.h"
#include "DerivationOutputs.h"
#include "DerivationRepository.h"
#include "Repository.h"
#include "ResultSetRepository.h"

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace kor::derivation {

// Runs the tool on a prepared work folder; it must end when the context does.
class Deriver {
public:
    virtual ~Deriver() = default;
    virtual Error Derive(const Context& ctx, const std::string& workFolder,
                         const std::string& logPath) = 0;
    virtual std::string Identity() const = 0;
};

struct ManifestArtifactEntry {
    std::string Role;
    std::string ArtifactID;
    std::int64_t Size = 0;
};

struct ManifestValueEntry {
    std::string ID, Label, Kind, Status;
    ManifestArtifactEntry Artifact;
};

// The revision manifest (its JSON: revisionManifestJSON).
struct RevisionManifest {
    std::int64_t SchemaVersion = 2;
    std::string State;
    std::string JobID, ResultSetID, RecipeID, OperationID, SourceAttemptID, ToolIdentity;
    std::vector<ManifestArtifactEntry> Artifacts;
    std::vector<ManifestValueEntry> Values;
    std::string ReasonCode;
    std::string ErrorMessage;
};

std::string revisionManifestJSON(const RevisionManifest& m);

// Told of outcomes; nothing it does changes them.
class Observer {
public:
    virtual ~Observer() = default;
    virtual void DerivationFailed(const Context& ctx, const runtime::JobView& view,
                                  const Revision& revision, const runtime::Attempt& attempt) = 0;
    virtual void DerivationPublished(const Context& ctx, const runtime::JobView& view,
                                     const Revision& revision,
                                     const RevisionManifest& manifest) = 0;
    virtual void DerivationStarted(const Context& ctx, const runtime::JobView& view,
                                   const Request& request, const runtime::Attempt& attempt) = 0;
};

struct ServiceOptions {
    std::string ProjectsRoot;
    std::string WorkerID;
    std::chrono::nanoseconds Timeout{0};
    std::chrono::nanoseconds Lease{0};
    Observer* observer = nullptr;
};

struct Prepared {
    std::optional<derivation::Request> Request;
    std::optional<derivation::Revision> Revision;
    runtime::JobView View;
};

struct Executed {
    std::optional<derivation::Revision> Revision;
    runtime::JobView View;
};

const Error& ErrRetryRequired();  // "derivation retry is required"
const Error& ErrAlreadyRunning(); // "derivation is already running"

// The lower-case hex SHA-256 of {"result_set_id":..,"recipe_id":..,"tool":..}.
std::string inputDigest(const std::string& resultSetID, const std::string& recipeID,
                        const std::string& tool);
// The recipe bytes as the recipe manifest's JSON (canonical: compact, keys
// sorted); fails "invalid derivation command: recipe must be valid JSON".
Result<std::string> recipeManifestJSON(std::string_view recipe);

class Service {
public:
    static Result<std::unique_ptr<Service>> New(runtime::Repository* runtimeRepo,
                                                resultpublisher::Repository* results,
                                                Repository* repository,
                                                artifactstore::Store* artifacts, Deriver* deriver,
                                                ServiceOptions options);

    Result<Prepared> Prepare(const Context& ctx, const std::string& jobID, std::string_view recipe);
    Result<runtime::JobView> Requeue(const Context& ctx, const std::string& operationID);
    Result<runtime::JobView> Cancel(const Context& ctx, const std::string& operationID);
    Result<Executed> Derive(const Context& ctx, const std::string& jobID, std::string_view recipe);
    Result<Executed> Execute(const Context& ctx, const std::string& operationID);

    const ServiceOptions& options() const { return options_; }

private:
    Service(runtime::Repository* runtimeRepo, resultpublisher::Repository* results,
            Repository* repository, artifactstore::Store* artifacts, Deriver* deriver,
            ServiceOptions options);

    Result<Executed> executeRequest(const Context& ctx, const Request& request,
                                    const runtime::JobView& view,
                                    const resultpublisher::ResultSet& set);
    Result<CalculationInputPlan> materializeInputs(const Context& ctx, const std::string& work,
                                                   const resultpublisher::ResultSet& set,
                                                   const Request& request);
    Error readyPublicationError(const Context& ctx, const Request& request);
    Result<Executed> publishReady(const Context& ctx, const std::vector<SealedOutput>& outputs,
                                  const std::string& work, const Request& request,
                                  const runtime::Attempt& attempt,
                                  const RevisionManifest& manifest);
    Result<Executed> publishRevision(const Context& ctx, const std::string& work,
                                     const Request& request, const runtime::Attempt& attempt,
                                     RevisionManifest manifest,
                                     const std::vector<SealedOutput>& outputs);
    Result<Executed> publishExecutionFailure(const Error& failure, const Context& ctx,
                                             const std::string& work, const Request& request,
                                             const runtime::Attempt& attempt);
    Result<Executed> publishFailure(const Context& ctx, const std::string& state,
                                    const std::string& reason, const Error& failure,
                                    const Request& request, const runtime::Attempt& attempt,
                                    const std::string& work);
    Result<runtime::JobView> checkedView(const Request& request, Result<runtime::JobView> view);

    runtime::Repository* runtime_;
    resultpublisher::Repository* results_;
    Repository* repository_;
    artifactstore::Store* artifacts_;
    Deriver* deriver_;
    ServiceOptions options_;
    std::mutex mu_;
    std::map<std::string, std::function<void()>> running_;
};

} // namespace kor::derivation
