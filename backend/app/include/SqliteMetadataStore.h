// The metadata index: the SQLite file "kor_metadata.sqlite" in the projects
// root, holding the index rows of projects, jobs, assets and blob
// references, and the tables of the run-record packages. One connection,
// opened on first use with the whole version ladder; the first open's
// failure is kept and returned by every later call. Every operation leases
// the one connection for its whole run, so transactions run one after
// another; the run-record packages lease the same handle (database()).
#pragma once

#include "Error.h"
#include "Job.h"
#include "Project.h"
#include "Rfc3339.h"
#include "SqlDatabase.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kor::app {

// The schema version this build writes and reads.
inline constexpr int kMetadataSchemaVersion = 10;
inline constexpr const char* kMetadataFileName = "kor_metadata.sqlite";

class sqliteMetadataStore {
public:
    // Nothing is opened here.
    explicit sqliteMetadataStore(const std::string& projectsRoot);
    ~sqliteMetadataStore();
    sqliteMetadataStore(const sqliteMetadataStore&) = delete;
    sqliteMetadataStore& operator=(const sqliteMetadataStore&) = delete;

    const std::string& path() const { return path_; }
    // Opens once (folder, WAL, busy time-out, foreign keys, ladder, checkpoint).
    Error open();
    // The shared database handle for the run-record packages, opened on
    // first use; the kept open error otherwise.
    Result<sql::Database*> database();
    // Checkpoints (TRUNCATE) and closes when open; a no-op otherwise.
    Error Close();

    // The job snapshot together with the job's summary row (kind, status,
    // creation) and its project's job summary, in one transaction. When
    // given, write runs last inside it (the record's file): its error rolls
    // everything back.
    Error UpsertJob(const Job& job, const std::function<Error()>& write = {});
    Error EnsureJobIndexed(const Job& job);
    // The metadata rebuild's mirror of one project: the project row, every
    // job snapshot, and the project's job summary rows replaced by exactly
    // these jobs; one transaction.
    Error IndexProjectJobs(const Project& project, const std::vector<Job>& jobs);
    Error DeleteJob(const std::string& jobID);
    Error DeleteProject(const std::string& projectID);
    Error DeleteProjectRow(const std::string& projectID);
    Error DeleteProjectAssets(const std::string& projectID);
    Error UpsertAsset(const std::string& projectID, const std::string& kind,
                      const std::string& generation, const std::string& name,
                      const std::string& sha256, std::int64_t size);
    Error DeleteGenerationAssets(const std::string& projectID, const std::string& kind,
                                 const std::string& generation);
    Error DeleteAllAssets();
    Error DeleteAllBlobRefs();
    Error AddBlobRef(const std::string& sha256, const std::string& refKind,
                     const std::string& refID);
    struct AssetRow {
        std::string projectID, kind, generation, name, sha256;
        std::int64_t size = 0;
    };
    struct BlobRefRow {
        std::string sha256, refKind, refID;
    };
    // The asset rows and blob references replaced by these, in one
    // transaction: a failure leaves the index as it was. Artifact
    // references are not touched.
    Error ReplaceAssetIndex(const std::vector<AssetRow>& assets,
                            const std::vector<BlobRefRow>& refs);
    Error RemoveBlobRefsByRefID(const std::string& refKind, const std::string& refID,
                                const std::string& prefix);
    Result<std::set<std::string>> ReferencedBlobShas();
    Error UpsertProject(const Project& project);
    // The records of a simulation's deletion, in one transaction: its run
    // jobs (those of its revisions, then recordJobs, the ids of its job
    // records), their artifact and input references and rows, its revisions
    // with their artifact references. activeWork is returned for a job or
    // operation still active. moveFiles runs last before the commit with the
    // collected job ids; its error rolls everything back.
    Error
    DeleteSimulationRecords(const std::string& projectID, const std::string& simulationID,
                            const std::vector<std::pair<std::string, std::string>>& recordJobs,
                            const Error& activeWork,
                            const std::function<Error(const std::vector<std::string>&)>& moveFiles);
    // Gives every revision of the project without a simulation revision row
    // one naming simulationID (nothing while the revision tables are absent).
    Error AssignSimulationRevisions(const std::string& projectID, const std::string& simulationID);
    struct JobProject {
        std::string projectID;
        bool found = false;
    };
    Result<JobProject> GetJobProjectID(const std::string& jobID);
    // True when the projects table has a row for the id.
    Result<bool> ProjectIndexed(const std::string& projectID);

    // What the project listing shows of a project's jobs, kept with every
    // job write: the jobs that are not mesh jobs, the newest of them, and
    // the number of all jobs. A project without jobs has no row.
    struct JobSummary {
        std::int64_t Count = 0;
        std::int64_t AllCount = 0;
        std::optional<Job> Latest; // JobID, CreatedAt and Status only
    };
    Result<std::map<std::string, JobSummary>> ProjectJobSummaries();
    Result<JobSummary> ProjectJobSummary(const std::string& projectID);
    // False while the summaries are known to lag the job rows (the tables
    // were just added beside the rows of an older release; a complete
    // metadata rebuild makes them whole) and when the index cannot open.
    bool jobSummariesComplete() { return !open() && summaries_complete_; }
    void markJobSummariesComplete()
    {
        summaries_complete_ = true;
        ++summaries_generation_;
    }
    // Raised after every commit that may have changed the summary rows (and
    // when they become whole): equal values saw equal rows.
    std::uint64_t jobSummariesGeneration() const { return summaries_generation_; }
    // The start-up reconciliation's records, from the summary rows: the ids
    // of the jobs other than mesh jobs whose record is not finished or whose
    // run record (a job row of a project revision) holds another status,
    // oldest first; and whether any job record is indexed at all.
    struct UnsettledJobs {
        std::vector<std::string> IDs;
        bool AnyRecord = false;
    };
    Result<UnsettledJobs> UnsettledJobIDs();
    // Whether the summary rows hold a record of the job.
    Result<bool> JobRecordIndexed(const std::string& jobID);

    // Inside the caller's open transaction on tx; neither commits nor rolls
    // back. The artifact references owned by the job's attempts, result
    // sets, derivation revisions and the recipes only this job uses.
    static Error deleteRuntimeArtifactRefsForJob(sql::Tx& tx, const std::string& jobID);
    // Derivation recipes that no request and no revision names any more.
    static Error deleteOrphanDerivationRecipes(sql::Tx& tx);

    // Runs the version ladder on an open database (exposed for tests of
    // the ladder on fixture files).
    static Error initializeMetadataSchema(sql::Database& db);
    static Result<int> metadataUserVersion(sql::Database& db);

private:
    Error openOnce();
    Error createJobSummaryTables(sql::Database& db);
    // A lease of the connection for one operation (opening it first).
    Result<sql::Conn> lease();
    Error execSingle(const char* statement, int n_params, const std::string& a,
                     const std::string& b = {}, const std::string& c = {});

    std::string path_;
    std::once_flag open_once_;
    std::shared_ptr<sql::Database> db_;
    Error open_err_;
    std::atomic<bool> summaries_complete_{true};
    std::atomic<std::uint64_t> summaries_generation_{0};
    Error committedSummaries(Error committed)
    {
        ++summaries_generation_;
        return committed;
    }
};

// RFC 3339 in UTC with up to nine fractional digits; the zero time as year 1.
std::string formatDBTime(SysTime t);

} // namespace kor::app
