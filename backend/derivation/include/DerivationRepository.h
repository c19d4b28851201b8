// Derivation records: sealed recipes, requests (one per job and input
// digest, each with its DERIVE operation), revisions (one per attempt, READY,
// FAILED or CANCELED) and the active revision of each result set. Two forms:
// over the metadata database and in memory.
#pragma once

#include "ArtifactStore.h"
#include "Context.h"
#include "Repository.h"
#include "ResultSetRepository.h"
#include "RuntimeRecords.h"
#include "SqlDatabase.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kor::derivation {

struct Recipe {
    std::string ID; // the recipe manifest's artifact id
    std::string ManifestArtifactID;
    runtime::Time CreatedAt{};
};

struct RequestCommand {
    std::string JobID;
    std::string ResultSetID;
    derivation::Recipe Recipe;
    artifactstore::Artifact RecipeArtifact;
    std::string ToolIdentity;
    std::string InputDigest;
};

struct Request {
    std::string OperationID;
    std::string JobID;
    std::string ResultSetID;
    std::string RecipeID;
    std::string ToolIdentity;
    std::string InputDigest;
    runtime::Time CreatedAt{};
};

inline constexpr const char* kRevisionReady = "READY";
inline constexpr const char* kRevisionFailed = "FAILED";
inline constexpr const char* kRevisionCanceled = "CANCELED";

struct Revision {
    std::string ID; // the revision manifest's artifact id
    std::string JobID;
    std::string ResultSetID;
    std::string RecipeID;
    std::string OperationID;
    std::string SourceAttemptID;
    std::string ToolIdentity;
    std::string State;
    std::string ManifestArtifactID;
    runtime::Time PublishedAt{};
};

struct PublishCommand {
    derivation::Revision Revision; // PublishedAt is ignored
    std::vector<artifactstore::Artifact> Artifacts;
    std::vector<artifactstore::Reference> References;
    runtime::CompleteAttemptCommand Completion;
};

struct Filed {
    derivation::Request Request;
    runtime::JobView View;
};

struct PublishedRevision {
    derivation::Revision Revision;
    runtime::JobView View;
};

const Error& ErrInvalidDerivationCommand(); // "invalid derivation command"
const Error& ErrRequestNotFound();          // "derivation request not found"
const Error& ErrRevisionNotFound();         // "derivation revision not found"

class Repository {
public:
    virtual ~Repository() = default;
    // Makes the newest READY revision of (result set, recipe, tool) active.
    virtual Result<Revision> ActivateReady(const Context& ctx, const std::string& resultSetID,
                                           const std::string& recipeID,
                                           const std::string& toolIdentity) = 0;
    virtual Result<Revision> GetActive(const Context& ctx, const std::string& resultSetID) = 0;
    // The most recently published revision of the result set, any state.
    virtual Result<Revision> GetLatest(const Context& ctx, const std::string& resultSetID) = 0;
    virtual Result<derivation::Request> GetRequest(const Context& ctx,
                                                   const std::string& operationID) = 0;
    virtual Result<PublishedRevision> Publish(const Context& ctx, const PublishCommand& cmd) = 0;
    // The job's request of this input digest, filed with its DERIVE
    // operation when there is none yet.
    virtual Result<Filed> Request(const Context& ctx, const RequestCommand& cmd) = 0;
};

using IDMaker = std::function<std::string(const std::string& prefix)>;

Error validateRequest(const RequestCommand& cmd);
Error validatePublish(const PublishCommand& cmd);

// The derivation tables over the result set schema; repeatable.
Error Migrate(const Context& ctx, sql::Database* db);

class SQLiteRepository final : public Repository {
public:
    static Result<std::unique_ptr<SQLiteRepository>>
    New(const Context& ctx, sql::Database* db, runtime::Repository* runtimeRepo,
        resultpublisher::RepositoryClock clock = {}, IDMaker newID = {});

    Result<Revision> ActivateReady(const Context& ctx, const std::string& resultSetID,
                                   const std::string& recipeID,
                                   const std::string& toolIdentity) override;
    Result<Revision> GetActive(const Context& ctx, const std::string& resultSetID) override;
    Result<Revision> GetLatest(const Context& ctx, const std::string& resultSetID) override;
    Result<derivation::Request> GetRequest(const Context& ctx,
                                           const std::string& operationID) override;
    Result<PublishedRevision> Publish(const Context& ctx, const PublishCommand& cmd) override;
    Result<Filed> Request(const Context& ctx, const RequestCommand& cmd) override;

private:
    SQLiteRepository(sql::Database* db, runtime::Repository* runtimeRepo,
                     resultpublisher::RepositoryClock clock, IDMaker newID);
    runtime::Time now() const;

    sql::Database* db;
    runtime::Repository* runtimeRepo;
    resultpublisher::RepositoryClock clock;
    IDMaker newID;
};

class MemoryRepository final : public Repository {
public:
    // The runtime repository is shared, not owned.
    explicit MemoryRepository(runtime::Repository* runtimeRepo,
                              resultpublisher::RepositoryClock clock = {});

    Result<Revision> ActivateReady(const Context& ctx, const std::string& resultSetID,
                                   const std::string& recipeID,
                                   const std::string& toolIdentity) override;
    Result<Revision> GetActive(const Context& ctx, const std::string& resultSetID) override;
    Result<Revision> GetLatest(const Context& ctx, const std::string& resultSetID) override;
    Result<derivation::Request> GetRequest(const Context& ctx,
                                           const std::string& operationID) override;
    Result<PublishedRevision> Publish(const Context& ctx, const PublishCommand& cmd) override;
    Result<Filed> Request(const Context& ctx, const RequestCommand& cmd) override;

private:
    runtime::Time now() const;

    std::mutex mu;
    runtime::Repository* runtimeRepo;
    resultpublisher::RepositoryClock clock;
    std::map<std::string, Recipe> recipes;
    std::map<std::string, derivation::Request> requests;
    std::map<std::string, Revision> revisions;
    std::map<std::string, std::string> active; // result set id -> revision id
};

} // namespace kor::derivation
