// Result sets: the published result of one job, committed together with
// the success of its PUBLISH_RESULT attempt so that a result set exists
// exactly when that attempt succeeded. Two forms: over the metadata
// database (ResultSetSQLiteRepository.h) and in memory, for a backend
// without a projects root (ResultSetMemoryRepository.h).
#pragma once

#include "ArtifactStore.h"
#include "Context.h"
#include "RuntimeRecords.h"

#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace kor::resultpublisher {

struct ResultSet {
    std::string ID; // the manifest's artifact id
    std::string JobID;
    std::string SourceAttemptID; // the succeeded SOLVE attempt
    std::string ManifestArtifactID;
    std::string CanonicalArtifactID;
    std::int64_t CanonicalArtifactSize = 0;
    runtime::Time PublishedAt{}; // set by the repository, UTC
};

struct PublishCommand {
    ResultSet Set; // PublishedAt is ignored
    std::vector<artifactstore::Artifact> Artifacts;
    std::vector<artifactstore::Reference> References;
    runtime::CompleteAttemptCommand Completion; // State must be "SUCCEEDED"
};

// A committed publication: the stored set and the job view after it. A
// set may come with an error when only the read-back of the view failed.
struct Published {
    ResultSet Set;
    runtime::JobView View;
};

class Repository {
public:
    virtual ~Repository() = default;
    // The job's result set, or ErrResultSetNotFound.
    virtual Result<ResultSet> GetForJob(const Context& ctx, const std::string& jobID) = 0;
    virtual Result<Published> Publish(const Context& ctx, const PublishCommand& cmd) = 0;
};

// The clock of a repository; empty: the current time. Stored times are UTC.
using RepositoryClock = std::function<runtime::Time()>;

const Error& ErrInvalidPublication(); // "invalid result publication command"
const Error& ErrResultSetNotFound();  // "result set not found"

// The identity and completion checks both forms share.
Error validatePublish(const PublishCommand& cmd);
// The stored text of a time: RFC 3339 in UTC, trailing fraction zeros dropped.
std::string formatTime(runtime::Time t);

} // namespace kor::resultpublisher
