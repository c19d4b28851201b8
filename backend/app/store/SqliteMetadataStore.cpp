// Metadata index over SQLite's C API. The handle and its statements live in
// the guards below; every statement is a constant text with its values
// bound. Steps 1 to 9 of the ladder run outside a transaction and record
// their number in user_version afterwards, so an interrupted step runs again
// at the next start: its statements are written to be repeatable (IF NOT
// EXISTS, "duplicate column name" ignored, columns ensured through
// table_info). Step 10 is one transaction.
#include "SqliteMetadataStore.h"
#include "Logger.h"
#include "ResultSetSQLiteRepository.h"
#include "RevisionSQLiteRepository.h"
#include "RuntimeTables.h"
#include "StoreFiles.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <vector>

namespace kor::app {

namespace {

// WAL lets readers go on while one connection writes, and the timeout has a blocked statement
// retry for up to 5000 ms before it fails. Foreign keys are off by default in SQLite, and the ON
// DELETE CASCADE clauses of the derivation tables act only with them on.
constexpr const char* kOpenPragmas =
    "PRAGMA journal_mode=WAL; PRAGMA busy_timeout=5000; PRAGMA foreign_keys=ON;";
// Copies the write-ahead log into the database file and then cuts the log to zero length. It is
// used at start and at close, and a failure there is only logged.
constexpr const char* kCheckpoint = "PRAGMA wal_checkpoint(TRUNCATE)";
constexpr const char* kNewerVersion =
    "metadata schema version %d is newer than supported version %d";

// ---- the version ladder ----

const char* const kStep1[] = {
    "CREATE TABLE IF NOT EXISTS jobs (job_id TEXT PRIMARY KEY, project_id TEXT NOT NULL, name "
    "TEXT, "
    "status TEXT NOT NULL, created_at TEXT NOT NULL, started_at TEXT, finished_at TEXT, progress "
    "REAL, "
    "error TEXT, return_code INTEGER, updated_at TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS idx_jobs_project_id ON jobs(project_id)",
    "CREATE TABLE IF NOT EXISTS job_events (id INTEGER PRIMARY KEY AUTOINCREMENT, job_id TEXT NOT "
    "NULL, "
    "project_id TEXT NOT NULL, event_type TEXT NOT NULL, status TEXT NOT NULL, message TEXT, "
    "occurred_at TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS idx_job_events_job_id ON job_events(job_id, id)",
    "CREATE TABLE IF NOT EXISTS job_artifacts (job_id TEXT NOT NULL, project_id TEXT NOT NULL, "
    "name TEXT NOT NULL, path TEXT NOT NULL, size INTEGER NOT NULL, updated_at TEXT NOT NULL, "
    "PRIMARY KEY (job_id, name))",
    "CREATE INDEX IF NOT EXISTS idx_job_artifacts_job_id ON job_artifacts(job_id)",
};

// SQLite's ADD COLUMN has no IF NOT EXISTS form, so a repeat of this step relies on the duplicate
// column error being ignored. The UPDATE is repeatable because COALESCE keeps values that are
// already set and fills only the NULL ones.
const char* const kStep2[] = {
    "ALTER TABLE job_artifacts ADD COLUMN \"exists\" INTEGER NOT NULL DEFAULT 1",
    "ALTER TABLE job_artifacts ADD COLUMN last_seen_at TEXT",
    "ALTER TABLE job_artifacts ADD COLUMN missing_since TEXT",
    "UPDATE job_artifacts SET last_seen_at = COALESCE(last_seen_at, updated_at), \"exists\" = "
    "COALESCE(\"exists\", 1)",
    "CREATE TABLE IF NOT EXISTS job_runs (id INTEGER PRIMARY KEY AUTOINCREMENT, job_id TEXT NOT "
    "NULL, "
    "project_id TEXT NOT NULL, run_number INTEGER NOT NULL, status TEXT NOT NULL, started_at TEXT, "
    "finished_at TEXT, duration_ms INTEGER, return_code INTEGER, created_at TEXT NOT NULL, "
    "updated_at TEXT NOT NULL, UNIQUE(job_id, run_number))",
    "CREATE INDEX IF NOT EXISTS idx_job_runs_job_id ON job_runs(job_id, run_number)",
    "CREATE TABLE IF NOT EXISTS job_run_events (id INTEGER PRIMARY KEY AUTOINCREMENT, run_id "
    "INTEGER NOT NULL, "
    "job_id TEXT NOT NULL, project_id TEXT NOT NULL, event_type TEXT NOT NULL, status TEXT NOT "
    "NULL, "
    "message TEXT, occurred_at TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS idx_job_run_events_run_id ON job_run_events(run_id, id)",
    "CREATE INDEX IF NOT EXISTS idx_job_run_events_job_id ON job_run_events(job_id, id)",
};

const char* const kStep3[] = {
    "ALTER TABLE jobs ADD COLUMN reason_code TEXT",
    "ALTER TABLE job_runs ADD COLUMN reason_code TEXT",
};

// The last statement alters a table from step 1, so this step needs the earlier ones to have run.
// blob_refs has its three columns as the primary key, which lets repeated references be ignored on
// insert.
const char* const kStep4[] = {
    "CREATE TABLE IF NOT EXISTS projects (project_id TEXT PRIMARY KEY, name TEXT, created_at TEXT "
    "NOT NULL, "
    "updated_at TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS assets (project_id TEXT NOT NULL, kind TEXT NOT NULL, generation "
    "TEXT NOT NULL, "
    "name TEXT NOT NULL, sha256 TEXT, size INTEGER NOT NULL, created_at TEXT NOT NULL, "
    "PRIMARY KEY (project_id, kind, generation, name))",
    "CREATE INDEX IF NOT EXISTS idx_assets_project ON assets(project_id, kind)",
    "CREATE TABLE IF NOT EXISTS blob_refs (sha256 TEXT NOT NULL, ref_kind TEXT NOT NULL, ref_id "
    "TEXT NOT NULL, "
    "PRIMARY KEY (sha256, ref_kind, ref_id))",
    "ALTER TABLE job_artifacts ADD COLUMN sha256 TEXT",
};

// Requests and revisions hang on their job and vanish with its row through the cascade. Recipes
// have no job column, since several jobs may share one, so they need the separate orphan deletion
// after jobs are removed.
const char* const kStep8[] = {
    "CREATE TABLE IF NOT EXISTS derivation_recipes (recipe_id TEXT PRIMARY KEY)",
    "CREATE TABLE IF NOT EXISTS derivation_requests (request_id TEXT PRIMARY KEY, recipe_id TEXT "
    "NOT NULL, "
    "job_id TEXT NOT NULL REFERENCES jobs(job_id) ON DELETE CASCADE)",
    "CREATE TABLE IF NOT EXISTS derivation_revisions (revision_id TEXT PRIMARY KEY, recipe_id TEXT "
    "NOT NULL, "
    "job_id TEXT NOT NULL REFERENCES jobs(job_id) ON DELETE CASCADE)",
};

// Drops tables that steps 1 and 2 create. A new database also goes through the whole ladder, so it
// creates them, alters job_artifacts and job_runs on the way, and drops them here. The earlier
// steps must therefore stay in place and in order.
const char* const kStep9[] = {
    "DROP TABLE IF EXISTS job_run_events",
    "DROP TABLE IF EXISTS job_runs",
    "DROP TABLE IF EXISTS job_events",
    "DROP TABLE IF EXISTS job_artifacts",
};

const char* const kSetVersion[] = {
    "",
    "PRAGMA user_version = 1",
    "PRAGMA user_version = 2",
    "PRAGMA user_version = 3",
    "PRAGMA user_version = 4",
    "PRAGMA user_version = 5",
    "PRAGMA user_version = 6",
    "PRAGMA user_version = 7",
    "PRAGMA user_version = 8",
    "PRAGMA user_version = 9",
};

// Matches on the message text, lower-cased so that the spelling of the library's message doesn't
// matter. The cast to unsigned char is needed because tolower is undefined for negative char
// values.
bool is_duplicate_column(const Error& e)
{
    std::string t = e.text();
    std::transform(t.begin(), t.end(), t.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return t.find("duplicate column name") != std::string::npos;
}

// Runs the texts in order and stops at the first real error, leaving earlier ones in effect, as
// there is no transaction around them. With ignore_duplicate_column set, a column that already
// exists is skipped and the rest still runs.
template <std::size_t N>
Error run_statements(sql::Conn& conn, const char* const (&statements)[N],
                     bool ignore_duplicate_column)
{
    for (const char* s : statements) {
        Error e = conn.exec(s);
        if (e && !(ignore_duplicate_column && is_duplicate_column(e)))
            return e;
    }
    return Error();
}

// Steps 1 to 4, 8 and 9: the index's own statements on one lease.
Error apply_own_step(sql::Database& db, int step)
{
    auto conn = db.acquire(Context::background());
    if (conn.err)
        return conn.err;
    switch (step) {
    case 1:
        return run_statements(conn.value, kStep1, false);
    case 2:
        return run_statements(conn.value, kStep2, true);
    case 3:
        return run_statements(conn.value, kStep3, true);
    case 4:
        return run_statements(conn.value, kStep4, true);
    case 8:
        return run_statements(conn.value, kStep8, false);
    case 9:
        return run_statements(conn.value, kStep9, false);
    default:
        return Error::make("unknown metadata schema step");
    }
}

// Only picks who carries out the step; the caller records the number. Steps 5 to 7 get the
// database and not a connection, so no lease should be held around this call on their behalf.
Error apply_step(sql::Database& db, int step)
{
    // Steps 5 to 7 are the migrations of the runtime (which also creates
    // the artifact registry), the revisions and the result sets.
    if (step == 5)
        return runtime::Migrate(Context::background(), &db);
    if (step == 6)
        return projectrevision::Migrate(Context::background(), &db);
    if (step == 7)
        return resultpublisher::Migrate(Context::background(), &db);
    return apply_own_step(db, step);
}

// The added column, its values and the version number take effect together. That matters because a
// repeated ADD COLUMN is not tolerated here: an interruption must leave the database at version 9
// without the column, so that the step can run again from the start.
Error apply_step10(sql::Database& db)
{
    auto conn = db.acquire(Context::background());
    if (conn.err)
        return conn.err;
    auto tx = sql::Tx::begin(conn.value, true);
    if (tx.err)
        return tx.err;
    // Another connection may have finished the ladder while this one waited
    // for the write lock.
    {
        // The inner block ends this statement before the ALTER below runs, so no open read is left
        // on the connection. If the version is already reached, the function returns without a
        // commit, having written nothing.
        sql::Stmt version(conn.value, "PRAGMA user_version");
        if (!version.step())
            return version.error();
        if (version.column_int(0) >= kMetadataSchemaVersion)
            return Error();
    }
    // The default '' marks existing rows as not yet filled, and the UPDATE then copies updated_at
    // into them. A project last updated at time T thus starts with authoring version T.
    for (const char* s :
         {"ALTER TABLE projects ADD COLUMN authoring_version TEXT NOT NULL DEFAULT ''",
          "UPDATE projects SET authoring_version = updated_at WHERE authoring_version = ''",
          "PRAGMA user_version = 10"})
        if (Error e = conn.value.exec(s))
            return e;
    return tx.value.commit();
}

// ---- deletions shared by DeleteJob and DeleteProject ----

const char* const kJobArtifactRefs[] = {
    "DELETE FROM artifact_refs WHERE owner_kind = 'attempt' AND owner_id IN (SELECT a.attempt_id "
    "FROM attempts a "
    "JOIN operations o ON o.operation_id = a.operation_id WHERE o.job_id = ?1)",
    "DELETE FROM artifact_refs WHERE owner_kind = 'result_set' AND owner_id IN "
    "(SELECT result_set_id FROM result_sets WHERE job_id = ?1)",
    "DELETE FROM artifact_refs WHERE owner_kind = 'derivation_revision' AND owner_id IN "
    "(SELECT revision_id FROM derivation_revisions WHERE job_id = ?1)",
    "DELETE FROM artifact_refs WHERE owner_kind = 'derivation_recipe' AND owner_id IN "
    "(SELECT recipe_id FROM derivation_requests WHERE job_id = ?1 UNION "
    "SELECT recipe_id FROM derivation_revisions WHERE job_id = ?1) AND owner_id NOT IN "
    "(SELECT recipe_id FROM derivation_requests WHERE job_id <> ?1 UNION "
    "SELECT recipe_id FROM derivation_revisions WHERE job_id <> ?1)",
};

// Order matters: the earlier statements find their rows through jobs, so the jobs rows are deleted
// last. A recipe's references go only if no job of another project uses that recipe. In the prefix
// test, project "p1" compares the first 3 characters with "p1/", so "p1/x" matches and "p10/x"
// does not.
const char* const kProjectArtifactRefs[] = {
    "DELETE FROM artifact_refs WHERE owner_kind = 'project_revision' AND owner_id IN "
    "(SELECT revision_id FROM project_revisions WHERE project_id = ?1)",
    "DELETE FROM artifact_refs WHERE owner_kind = 'attempt' AND owner_id IN (SELECT a.attempt_id "
    "FROM attempts a "
    "JOIN operations o ON o.operation_id = a.operation_id JOIN jobs j ON j.job_id = o.job_id "
    "WHERE j.project_id = ?1)",
    "DELETE FROM artifact_refs WHERE owner_kind = 'result_set' AND owner_id IN (SELECT "
    "r.result_set_id "
    "FROM result_sets r JOIN jobs j ON j.job_id = r.job_id WHERE j.project_id = ?1)",
    "DELETE FROM artifact_refs WHERE owner_kind = 'derivation_revision' AND owner_id IN (SELECT "
    "d.revision_id "
    "FROM derivation_revisions d JOIN jobs j ON j.job_id = d.job_id WHERE j.project_id = ?1)",
    "DELETE FROM artifact_refs WHERE owner_kind = 'derivation_recipe' AND owner_id IN "
    "(SELECT u.recipe_id FROM (SELECT recipe_id, job_id FROM derivation_requests UNION ALL "
    "SELECT recipe_id, job_id FROM derivation_revisions) u JOIN jobs j ON j.job_id = u.job_id "
    "WHERE j.project_id = ?1) AND owner_id NOT IN "
    "(SELECT u.recipe_id FROM (SELECT recipe_id, job_id FROM derivation_requests UNION ALL "
    "SELECT recipe_id, job_id FROM derivation_revisions) u JOIN jobs j ON j.job_id = u.job_id "
    "WHERE j.project_id <> ?1)",
    "DELETE FROM blob_refs WHERE ref_kind = 'job_input' AND ref_id IN (SELECT job_id FROM jobs "
    "WHERE project_id = ?1)",
    // Plain prefix comparison: ids may hold "_", which LIKE would take as a wildcard.
    "DELETE FROM blob_refs WHERE ref_kind = 'generation' AND substr(ref_id, 1, length(?1) + 1) = "
    "?1 || '/'",
    "DELETE FROM jobs WHERE project_id = ?1",
};

constexpr const char* kDeleteJobRow = "DELETE FROM jobs WHERE job_id = ?1";
// A recipe counts as orphaned when neither requests nor revisions name it. Both recipe_id columns
// are NOT NULL, which NOT IN depends on: a single NULL in the list would stop any row from
// matching.
constexpr const char* kDeleteOrphanRecipes =
    "DELETE FROM derivation_recipes WHERE recipe_id NOT IN (SELECT recipe_id FROM "
    "derivation_requests) "
    "AND recipe_id NOT IN (SELECT recipe_id FROM derivation_revisions)";

// Prepares each statement with the id bound once to ?1. SQLite gives the same value to every ?1 in
// a text, so statements that use it several times need no further binding.
template <std::size_t N>
Error run_with_id(const sql::Conn& conn, const char* const (&statements)[N], const std::string& id)
{
    for (const char* s : statements) {
        sql::Stmt st(conn, s);
        if (Error e = st.text(1, id).run())
            return e;
    }
    return Error();
}

// An update in place, not a REPLACE, which would delete the old row and set off the cascades on
// the derivation tables. The final WHERE leaves an existing row untouched once it has a project
// revision; for such a job this statement succeeds but changes nothing.
constexpr const char* kUpsertJob =
    "INSERT INTO jobs (job_id, project_id, name, status, created_at, started_at, finished_at, "
    "progress, error, "
    "reason_code, return_code, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
    "?12) "
    "ON CONFLICT(job_id) DO UPDATE SET project_id = excluded.project_id, name = excluded.name, "
    "status = excluded.status, created_at = excluded.created_at, started_at = excluded.started_at, "
    "finished_at = excluded.finished_at, progress = excluded.progress, error = excluded.error, "
    "reason_code = excluded.reason_code, return_code = excluded.return_code, updated_at = "
    "excluded.updated_at "
    "WHERE jobs.project_revision_id IS NULL OR jobs.project_revision_id = ''";
constexpr const char* kUpsertProject =
    "INSERT INTO projects (project_id, name, created_at, updated_at, authoring_version) VALUES "
    "(?1, ?2, ?3, ?4, ?5) "
    "ON CONFLICT(project_id) DO UPDATE SET name = excluded.name, created_at = excluded.created_at, "
    "updated_at = excluded.updated_at, authoring_version = excluded.authoring_version";
// created_at is missing from the update list on purpose of the conflict rule: writing the same
// asset again changes its hash and size, while the time of the first insert stays.
constexpr const char* kUpsertAsset =
    "INSERT INTO assets (project_id, kind, generation, name, sha256, size, created_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(project_id, kind, generation, name) "
    "DO UPDATE SET sha256 = excluded.sha256, size = excluded.size";
// The job summaries of the project listing: one row per job record with
// what the listing shows of it, and one row per project with its counts and
// newest job, refreshed in the transaction of every job write. Created
// after the ladder: older releases ignore the tables, and the metadata
// rebuild at every start repairs what they left behind.
constexpr const char* kJobSummaryTables =
    "CREATE TABLE IF NOT EXISTS job_records (job_id TEXT PRIMARY KEY, project_id TEXT NOT NULL, "
    "kind TEXT NOT NULL, status TEXT NOT NULL, created_ns INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS idx_job_records_newest ON job_records(project_id, created_ns, "
    "job_id);"
    "CREATE TABLE IF NOT EXISTS project_job_summaries (project_id TEXT PRIMARY KEY, job_count "
    "INTEGER NOT NULL, "
    "all_count INTEGER NOT NULL, latest_job_id TEXT, latest_created_ns INTEGER, latest_status "
    "TEXT)";
constexpr const char* kJobSummaryTablesExist =
    "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN ('job_records', "
    "'project_job_summaries')";
constexpr const char* kAnyJobRow = "SELECT EXISTS (SELECT 1 FROM jobs)";
constexpr const char* kUpsertJobRecord =
    "INSERT INTO job_records (job_id, project_id, kind, status, created_ns) VALUES (?1, ?2, ?3, "
    "?4, ?5) "
    "ON CONFLICT(job_id) DO UPDATE SET project_id = excluded.project_id, kind = excluded.kind, "
    "status = excluded.status, created_ns = excluded.created_ns";
constexpr const char* kJobRecordProject = "SELECT project_id FROM job_records WHERE job_id = ?1";
constexpr const char* kAnyJobRecord = "SELECT EXISTS (SELECT 1 FROM job_records)";
// The revision conditions stand in ON, not WHERE, so records without a revisioned job row stay in
// the result. A record is listed if its own status isn't final or if its revisioned job row
// disagrees. A record at DONE beside such a row at RUNNING is listed; DONE without such a row is
// not. Mesh records are left out.
constexpr const char* kUnsettledJobRecords =
    "SELECT r.job_id FROM job_records r LEFT JOIN jobs j ON j.job_id = r.job_id "
    "AND j.project_revision_id IS NOT NULL AND j.project_revision_id <> '' "
    "WHERE r.kind <> 'mesh' AND (r.status NOT IN ('DONE', 'FAILED', 'CANCELED') "
    "OR (j.job_id IS NOT NULL AND j.status <> r.status)) ORDER BY r.created_ns, r.job_id";
constexpr const char* kDeleteJobRecord = "DELETE FROM job_records WHERE job_id = ?1";
constexpr const char* kDeleteProjectJobRecords = "DELETE FROM job_records WHERE project_id = ?1";
// Used when a whole project goes: the job records and the summary are both removed, so there is
// nothing left to recount.
const char* const kProjectJobSummaryRows[] = {
    "DELETE FROM job_records WHERE project_id = ?1",
    "DELETE FROM project_job_summaries WHERE project_id = ?1",
};
// Newest: the latest creation, then the greater id.
constexpr const char* kRefreshJobSummary =
    "INSERT INTO project_job_summaries (project_id, job_count, all_count, latest_job_id, "
    "latest_created_ns, "
    "latest_status) SELECT ?1, "
    "(SELECT COUNT(*) FROM job_records WHERE project_id = ?1 AND kind <> 'mesh'), "
    "(SELECT COUNT(*) FROM job_records WHERE project_id = ?1), l.job_id, l.created_ns, l.status "
    "FROM (SELECT 1) LEFT JOIN (SELECT job_id, created_ns, status FROM job_records "
    "WHERE project_id = ?1 AND kind <> 'mesh' ORDER BY created_ns DESC, job_id DESC LIMIT 1) l "
    "WHERE true "
    "ON CONFLICT(project_id) DO UPDATE SET job_count = excluded.job_count, all_count = "
    "excluded.all_count, "
    "latest_job_id = excluded.latest_job_id, latest_created_ns = excluded.latest_created_ns, "
    "latest_status = excluded.latest_status";
// The refresh writes a row even for a project with no records, and this removes it again. The test
// is on all_count, so a project with two mesh jobs and nothing else keeps its row with job_count
// 0, all_count 2 and no latest job.
constexpr const char* kEmptyJobSummary =
    "DELETE FROM project_job_summaries WHERE project_id = ?1 AND all_count = 0";
// The column order is a contract with summary_row, which reads by position. The single-project
// query below has to keep the same order.
constexpr const char* kSelectJobSummaries =
    "SELECT project_id, job_count, all_count, latest_job_id, latest_created_ns, latest_status "
    "FROM project_job_summaries";
constexpr const char* kSelectJobSummary =
    "SELECT project_id, job_count, all_count, latest_job_id, latest_created_ns, latest_status "
    "FROM project_job_summaries WHERE project_id = ?1";

// Stored as a whole number so that SQL can order by it directly. summary_row reads it back as
// nanoseconds, so both sides must keep the same unit.
std::int64_t created_ns(const Job& job)
{
    return job.CreatedAt.time_since_epoch().count();
}

sqliteMetadataStore::JobSummary summary_row(const sql::Stmt& q)
{
    sqliteMetadataStore::JobSummary s;
    s.Count = q.column_int(1);
    s.AllCount = q.column_int(2);
    // The latest job columns are NULL together when the project has no job other than mesh jobs,
    // and Latest then stays unset. Otherwise the Job carries only its id, creation time and
    // status; its other fields keep their defaults.
    if (!q.is_null(3)) {
        Job latest;
        latest.JobID = q.column_text(3);
        latest.CreatedAt = SysTime(std::chrono::nanoseconds(q.column_int(4)));
        latest.Status = q.column_text(5);
        s.Latest = std::move(latest);
    }
    return s;
}

// The summary rows of one job write, inside the caller's transaction.
Error write_job_record(const sql::Conn& conn, const Job& job)
{
    sql::Stmt st(conn, kUpsertJobRecord);
    // The status is normalised before it is stored, because the query for unsettled records
    // compares it with fixed names such as DONE and FAILED.
    st.text(1, job.JobID)
        .text(2, job.ProjectID)
        .text(3, job.Kind)
        .text(4, normalizeJobStatus(job.Status));
    return st.integer(5, created_ns(job)).run();
}

// Recounts the project from job_records instead of adjusting the old counts, so it must run after
// the record changes and in the same transaction. Repeating it gives the same row.
Error refresh_job_summary(const sql::Conn& conn, const std::string& projectID)
{
    if (Error e = sql::Stmt(conn, kRefreshJobSummary).text(1, projectID).run())
        return e;
    return sql::Stmt(conn, kEmptyJobSummary).text(1, projectID).run();
}

constexpr const char* kDeleteProjectRow = "DELETE FROM projects WHERE project_id = ?1";
constexpr const char* kDeleteProjectAssets = "DELETE FROM assets WHERE project_id = ?1";
constexpr const char* kDeleteGenerationAssets =
    "DELETE FROM assets WHERE project_id = ?1 AND kind = ?2 AND generation = ?3";
constexpr const char* kAddBlobRef =
    "INSERT OR IGNORE INTO blob_refs (sha256, ref_kind, ref_id) VALUES (?1, ?2, ?3)";
constexpr const char* kRemoveBlobRefs = "DELETE FROM blob_refs WHERE ref_kind = ?1 AND ref_id = ?2";
// Removes the exact reference ?2 and whatever lies below the folder-like prefix ?3. The slash is
// part of the comparison, so prefix "a/b" covers "a/b/c" but not "a/bc". It uses substr because
// LIKE would read "_" as a wildcard.
constexpr const char* kRemoveBlobRefsPrefix =
    "DELETE FROM blob_refs WHERE ref_kind = ?1 AND (ref_id = ?2 OR substr(ref_id, 1, length(?3) + "
    "1) = ?3 || '/')";
// Joins blob references and artifact references into one list of what is still in use. UNION drops
// duplicates, so a hash held by both appears once.
constexpr const char* kReferencedShas =
    "SELECT sha256 FROM blob_refs UNION SELECT artifact_id FROM artifact_refs";
constexpr const char* kJobProject = "SELECT project_id FROM jobs WHERE job_id = ?1";
constexpr const char* kProjectRowExists = "SELECT 1 FROM projects WHERE project_id = ?1";

} // namespace

std::string formatDBTime(SysTime t)
{
    return formatStoreTime(t);
}

// Only works out the path; nothing on disk is touched until open. An empty root means the working
// folder, and the normalising is purely textual, so "data/../x" becomes "x" before the file name
// is added.
sqliteMetadataStore::sqliteMetadataStore(const std::string& projectsRoot)
{
    std::string root = projectsRoot.empty() ? std::string(".") : projectsRoot;
    path_ = (std::filesystem::path(root).lexically_normal() / kMetadataFileName).string();
}

sqliteMetadataStore::~sqliteMetadataStore() = default;

// Reads the number that the ladder leaves in the file. SQLite reports 0 for a new database, which
// makes the ladder begin at step 1.
Result<int> sqliteMetadataStore::metadataUserVersion(sql::Database& db)
{
    auto conn = db.acquire(Context::background());
    if (conn.err)
        return {0, conn.err};
    sql::Stmt q(conn.value, "PRAGMA user_version");
    if (!q.step())
        return {0, q.error() ? q.error() : Error::make("read user_version: no row")};
    return {static_cast<int>(q.column_int(0)), Error()};
}

Error sqliteMetadataStore::initializeMetadataSchema(sql::Database& db)
{
    const auto version = metadataUserVersion(db);
    if (version.err)
        return version.err;
    // A database written by a newer program is refused before any statement changes it, since this
    // ladder knows nothing of its layout.
    if (version.value > kMetadataSchemaVersion) {
        char text[128];
        std::snprintf(text, sizeof text, kNewerVersion, version.value, kMetadataSchemaVersion);
        return Error::make(text);
    }
    // Starts one step after the recorded version: version 7 runs steps 8 and 9, then step 10
    // below. A version of 9 skips the loop and goes straight to step 10. The max treats a negative
    // number like a new database.
    for (int step = std::max(version.value, 0) + 1; step <= 9; ++step) {
        if (Error e = apply_step(db, step))
            return e;
        // Leased only after the step has returned, since each step takes a connection of its own.
        // The number is written last, so a stop between the two makes the next start repeat the
        // step and not skip it.
        auto conn = db.acquire(Context::background());
        if (conn.err)
            return conn.err;
        if (Error e = conn.value.exec(kSetVersion[step]))
            return e;
    }
    if (version.value < kMetadataSchemaVersion)
        return apply_step10(db);
    return Error();
}

Error sqliteMetadataStore::createJobSummaryTables(sql::Database& db)
{
    auto conn = db.acquire(Context::background());
    if (conn.err)
        return conn.err;
    sql::Stmt existing(conn.value, kJobSummaryTablesExist);
    if (!existing.step())
        return existing.error();
    // Both tables are there already, so the completeness flag is left as it stands and nothing is
    // created. If only one exists, the IF NOT EXISTS statements below add the other.
    if (existing.column_int(0) == 2)
        return Error();
    // New tables beside job rows of an older release summarise nothing yet.
    sql::Stmt any(conn.value, kAnyJobRow);
    if (!any.step())
        return any.error();
    // With no job rows, empty summary tables are already a full account. With job rows present
    // they are not, and the flag records that.
    summaries_complete_ = any.column_int(0) == 0;
    return conn.value.exec(kJobSummaryTables);
}

// Whichever caller comes first does the work, and concurrent callers wait for it. The outcome is
// kept, so a failed open is reported again on each later call and not tried anew; a retry needs a
// new store object.
Error sqliteMetadataStore::open()
{
    std::call_once(open_once_, [this] { open_err_ = openOnce(); });
    return open_err_;
}

// The pointer still belongs to this store and is valid only as long as the store lives.
Result<sql::Database*> sqliteMetadataStore::database()
{
    if (Error e = open())
        return {nullptr, e};
    return {db_.get(), Error()};
}

// db_ is set as the very last step. Any earlier error drops the local database object and leaves
// db_ null, which Close takes to mean that there is nothing to close.
Error sqliteMetadataStore::openOnce()
{
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return Error::make("create metadata folder " + folder.string() + ": " + ec.message());
    auto db = sql::Database::open(path_);
    if (db.err)
        return db.err;
    {
        // The block gives the connection back before the schema work starts, because the ladder
        // leases connections for itself.
        auto conn = db.value->acquire(Context::background());
        if (conn.err)
            return conn.err;
        if (Error e = conn.value.exec(kOpenPragmas))
            return e;
    }
    if (Error e = initializeMetadataSchema(*db.value))
        return e;
    if (Error e = createJobSummaryTables(*db.value))
        return e;
    // A log file beside the database is folded in at start. Failing to do so loses nothing, as
    // SQLite reads the log along with the main file, so it is a warning and not an error.
    if (std::filesystem::exists(path_ + "-wal", ec)) {
        auto conn = db.value->acquire(Context::background());
        if (Error ce = conn.err ? conn.err : conn.value.exec(kCheckpoint))
            Logger::default_logger().warn("startup wal checkpoint failed",
                                          {{"path", path_}, {"err", ce.text()}});
    }
    db_ = std::move(db.value);
    return Error();
}

// Closing a store that was never opened succeeds, and so does closing it again: a lease that fails
// is taken as closed already. A failed checkpoint is logged and the close goes ahead.
Error sqliteMetadataStore::Close()
{
    if (!db_)
        return Error();
    {
        auto conn = db_->acquire(Context::background());
        if (conn.err)
            return Error(); // closed already
        if (Error e = conn.value.exec(kCheckpoint))
            Logger::default_logger().warn("close wal checkpoint failed",
                                          {{"path", path_}, {"err", e.text()}});
    }
    return db_->close();
}

// The usual way in for the methods below: it opens the database on first use and then takes a
// connection. Once open has succeeded, db_ is set, so it can be used here without a check.
Result<sql::Conn> sqliteMetadataStore::lease()
{
    if (Error e = open())
        return {sql::Conn(), e};
    return db_->acquire(Context::background());
}

namespace {

// The job snapshot row; the time text of the operation's start.
Error write_job_snapshot(const sql::Conn& conn, const Job& job, const std::string& now)
{
    sql::Stmt st(conn, kUpsertJob);
    st.text(1, job.JobID)
        .text(2, job.ProjectID)
        .optional_text(3, job.Name)
        .text(4, normalizeJobStatus(job.Status));
    st.text(5, formatDBTime(job.CreatedAt));
    // Absent times, progress and return code are bound as NULL and not as zero, so a job that has
    // not started differs from one started at the epoch, and a missing return code from a code of
    // 0.
    job.StartedAt ? st.text(6, formatDBTime(*job.StartedAt)) : st.null(6);
    job.FinishedAt ? st.text(7, formatDBTime(*job.FinishedAt)) : st.null(7);
    job.Progress ? st.real(8, *job.Progress) : st.null(8);
    st.optional_text(9, job.Error).optional_text(10, job.ReasonCode);
    job.ReturnCode ? st.integer(11, *job.ReturnCode) : st.null(11);
    st.text(12, now);
    return st.run();
}

// Unset times are filled in a chain: created falls back to now, and both updated and authoring
// fall back to created. A project with only CreatedAt set to T is stored with T in all three
// columns, so none of them ever holds a zero time.
Error write_project_row(const sql::Conn& conn, const Project& project)
{
    const SysTime created = project.CreatedAt == SysTime{} ? nowUTC() : project.CreatedAt;
    const SysTime updated = project.UpdatedAt == SysTime{} ? created : project.UpdatedAt;
    const SysTime authoring =
        project.AuthoringVersion == SysTime{} ? created : project.AuthoringVersion;
    sql::Stmt st(conn, kUpsertProject);
    st.text(1, project.ProjectID).text(2, project.Name.value_or(""));
    st.text(3, formatDBTime(created))
        .text(4, formatDBTime(updated))
        .text(5, formatDBTime(authoring));
    return st.run();
}

// The project a job record was summarised under, when another: a record
// moved between projects leaves the old project's summary behind.
Result<std::string> previous_project(const sql::Conn& conn, const std::string& jobID,
                                     const std::string& projectID)
{
    sql::Stmt q(conn, kJobRecordProject);
    q.text(1, jobID);
    // The same project is reported as an empty string, so callers refresh a second summary only
    // when the job really moved. A job without a record also gives an empty string, and the two
    // cases need no distinction.
    if (q.step()) {
        std::string previous = q.column_text(0);
        return {previous == projectID ? std::string() : std::move(previous), Error()};
    }
    return {std::string(), q.error()};
}

} // namespace

// The job row, its record and the summaries change in one transaction. The optional write runs
// inside it, after the database work but before the commit, so an error from write keeps the index
// from being committed ahead of what write should have stored.
Error sqliteMetadataStore::UpsertJob(const Job& job, const std::function<Error()>& write)
{
    auto conn = lease();
    if (conn.err)
        return conn.err;
    const std::string now = formatDBTime(nowUTC());
    auto tx = sql::Tx::begin(conn.value, true);
    if (tx.err)
        return tx.err;
    if (Error e = write_job_snapshot(conn.value, job, now))
        return e;
    // Must be read before write_job_record, which overwrites the project on the record. Read
    // afterwards, it would give the new project, and the old one would go on counting a job it no
    // longer has.
    const auto previous = previous_project(conn.value, job.JobID, job.ProjectID);
    if (previous.err)
        return previous.err;
    if (Error e = write_job_record(conn.value, job))
        return e;
    if (Error e = refresh_job_summary(conn.value, job.ProjectID))
        return e;
    if (!previous.value.empty())
        if (Error e = refresh_job_summary(conn.value, previous.value))
            return e;
    if (write)
        if (Error e = write())
            return e;
    return committedSummaries(tx.value.commit());
}

// The same as UpsertJob without the extra write, so the transaction covers the index alone.
Error sqliteMetadataStore::EnsureJobIndexed(const Job& job)
{
    return UpsertJob(job);
}

// Rebuilds the records of one project from the given list. They are deleted first, so records of
// jobs no longer in the list disappear from the counts. The jobs rows themselves are only inserted
// or updated here, never removed.
Error sqliteMetadataStore::IndexProjectJobs(const Project& project, const std::vector<Job>& jobs)
{
    auto conn = lease();
    if (conn.err)
        return conn.err;
    const std::string now = formatDBTime(nowUTC());
    auto tx = sql::Tx::begin(conn.value, true);
    if (tx.err)
        return tx.err;
    if (Error e = write_project_row(conn.value, project))
        return e;
    if (Error e = sql::Stmt(conn.value, kDeleteProjectJobRecords).text(1, project.ProjectID).run())
        return e;
    // Collects other projects that lose a record to this one. As a set, it has each project
    // recounted once, however many jobs moved, and only after all the records are written.
    std::set<std::string> others;
    for (const Job& job : jobs) {
        if (Error e = write_job_snapshot(conn.value, job, now))
            return e;
        const auto previous = previous_project(conn.value, job.JobID, project.ProjectID);
        if (previous.err)
            return previous.err;
        if (!previous.value.empty())
            others.insert(previous.value);
        // Summarised under the folder that holds the record.
        Job record = job;
        // The record follows the project being indexed, even if the job names another one. The
        // snapshot above keeps the job's own ProjectID.
        record.ProjectID = project.ProjectID;
        if (Error e = write_job_record(conn.value, record))
            return e;
    }
    others.insert(project.ProjectID);
    for (const std::string& id : others)
        if (Error e = refresh_job_summary(conn.value, id))
            return e;
    return committedSummaries(tx.value.commit());
}

// Artifact references must go before the job row: they are found through operations, result sets
// and derivation rows tied to the job, and the cascade takes the derivation rows away with it.
Error sqliteMetadataStore::DeleteJob(const std::string& jobID)
{
    auto conn = lease();
    if (conn.err)
        return conn.err;
    auto tx = sql::Tx::begin(conn.value, true);
    if (tx.err)
        return tx.err;
    if (Error e = deleteRuntimeArtifactRefsForJob(tx.value, jobID))
        return e;
    if (Error e = sql::Stmt(conn.value, kDeleteJobRow).text(1, jobID).run())
        return e;
    // Runs after the job row is gone, since only then has the cascade removed the requests and
    // revisions that would still make the recipes look used.
    if (Error e = deleteOrphanDerivationRecipes(tx.value))
        return e;
    // An empty project id never equals a real one, so this call returns the project of the record
    // whatever it is. It has to come before the record is deleted, or there would be no way to
    // know which summary to recount.
    const auto summarised = previous_project(conn.value, jobID, {});
    if (summarised.err)
        return summarised.err;
    if (Error e = sql::Stmt(conn.value, kDeleteJobRecord).text(1, jobID).run())
        return e;
    if (!summarised.value.empty())
        if (Error e = refresh_job_summary(conn.value, summarised.value))
            return e;
    return committedSummaries(tx.value.commit());
}

// Removes references, jobs, records and the summary in one transaction. The projects row and the
// asset rows are not part of it; DeleteProjectRow and DeleteProjectAssets handle those separately.
Error sqliteMetadataStore::DeleteProject(const std::string& projectID)
{
    auto conn = lease();
    if (conn.err)
        return conn.err;
    auto tx = sql::Tx::begin(conn.value, true);
    if (tx.err)
        return tx.err;
    if (Error e = run_with_id(conn.value, kProjectArtifactRefs, projectID))
        return e;
    // The statements above end by deleting the project's jobs, so the derivation rows have already
    // cascaded away and shared recipes are still held by the other projects' rows.
    if (Error e = deleteOrphanDerivationRecipes(tx.value))
        return e;
    if (Error e = run_with_id(conn.value, kProjectJobSummaryRows, projectID))
        return e;
    return committedSummaries(tx.value.commit());
}

Error sqliteMetadataStore::deleteRuntimeArtifactRefsForJob(sql::Tx& tx, const std::string& jobID)
{
    return run_with_id(tx.conn(), kJobArtifactRefs, jobID);
}

Error sqliteMetadataStore::deleteOrphanDerivationRecipes(sql::Tx& tx)
{
    return tx.conn().exec(kDeleteOrphanRecipes);
}

// Runs one statement as its own implicit transaction. The first n_params values are bound in order
// to ?1, ?2 and ?3, so n_params must match the text and may not exceed 3. With 0, the values are
// ignored.
Error sqliteMetadataStore::execSingle(const char* statement, int n_params, const std::string& a,
                                      const std::string& b, const std::string& c)
{
    auto conn = lease();
    if (conn.err)
        return conn.err;
    sql::Stmt st(conn.value, statement);
    const std::string* values[3] = {&a, &b, &c};
    for (int i = 0; i < n_params; ++i)
        st.text(i + 1, *values[i]);
    return st.run();
}

Error sqliteMetadataStore::DeleteProjectRow(const std::string& projectID)
{
    return execSingle(kDeleteProjectRow, 1, projectID);
}

Error sqliteMetadataStore::DeleteProjectAssets(const std::string& projectID)
{
    return execSingle(kDeleteProjectAssets, 1, projectID);
}

Error sqliteMetadataStore::UpsertAsset(const std::string& projectID, const std::string& kind,
                                       const std::string& generation, const std::string& name,
                                       const std::string& sha256, std::int64_t size)
{
    auto conn = lease();
    if (conn.err)
        return conn.err;
    sql::Stmt st(conn.value, kUpsertAsset);
    st.text(1, projectID)
        .text(2, kind)
        .text(3, generation)
        .text(4, name)
        .text(5, sha256)
        .integer(6, size);
    return st.text(7, formatDBTime(nowUTC())).run();
}

Error sqliteMetadataStore::DeleteGenerationAssets(const std::string& projectID,
                                                  const std::string& kind,
                                                  const std::string& generation)
{
    return execSingle(kDeleteGenerationAssets, 3, projectID, kind, generation);
}

Error sqliteMetadataStore::DeleteAllAssets()
{
    return execSingle("DELETE FROM assets", 0, {});
}

Error sqliteMetadataStore::DeleteAllBlobRefs()
{
    return execSingle("DELETE FROM blob_refs", 0, {});
}

Error sqliteMetadataStore::AddBlobRef(const std::string& sha256, const std::string& refKind,
                                      const std::string& refID)
{
    return execSingle(kAddBlobRef, 3, sha256, refKind, refID);
}

Error sqliteMetadataStore::RemoveBlobRefsByRefID(const std::string& refKind,
                                                 const std::string& refID,
                                                 const std::string& prefix)
{
    // An empty prefix takes the exact-match statement. In the other one it would become "/" and
    // match any reference of that kind beginning with a slash.
    if (prefix.empty())
        return execSingle(kRemoveBlobRefs, 2, refKind, refID);
    return execSingle(kRemoveBlobRefsPrefix, 3, refKind, refID, prefix);
}

// The old rows are cleared and the new ones written in one transaction, so other connections see
// either the former index or the complete new one. An error on any row returns before the commit.
Error sqliteMetadataStore::ReplaceAssetIndex(const std::vector<AssetRow>& assets,
                                             const std::vector<BlobRefRow>& refs)
{
    auto conn = lease();
    if (conn.err)
        return conn.err;
    const std::string now = formatDBTime(nowUTC());
    auto tx = sql::Tx::begin(conn.value, true);
    if (tx.err)
        return tx.err;
    if (Error e = conn.value.exec("DELETE FROM assets; DELETE FROM blob_refs"))
        return e;
    // If two rows share project, kind, generation and name, the later one sets the hash and size.
    // Repeated blob references are dropped by the INSERT OR IGNORE below.
    for (const AssetRow& a : assets) {
        sql::Stmt st(conn.value, kUpsertAsset);
        st.text(1, a.projectID)
            .text(2, a.kind)
            .text(3, a.generation)
            .text(4, a.name)
            .text(5, a.sha256);
        if (Error e = st.integer(6, a.size).text(7, now).run())
            return e;
    }
    for (const BlobRefRow& r : refs)
        if (Error e = sql::Stmt(conn.value, kAddBlobRef)
                          .text(1, r.sha256)
                          .text(2, r.refKind)
                          .text(3, r.refID)
                          .run())
            return e;
    return tx.value.commit();
}

Result<std::set<std::string>> sqliteMetadataStore::ReferencedBlobShas()
{
    auto conn = lease();
    if (conn.err)
        return {{}, conn.err};
    sql::Stmt q(conn.value, kReferencedShas);
    std::set<std::string> shas;
    while (q.step())
        shas.insert(q.column_text(0));
    // step returns false both at the end of the rows and on failure, so the error has to be
    // checked after the loop. Without this, a cut-off read would pass for the full set and make
    // referenced blobs look unused.
    if (q.error())
        return {{}, q.error()};
    return {std::move(shas), Error()};
}

Result<sqliteMetadataStore::UnsettledJobs> sqliteMetadataStore::UnsettledJobIDs()
{
    auto conn = lease();
    if (conn.err)
        return {{}, conn.err};
    UnsettledJobs out;
    sql::Stmt any(conn.value, kAnyJobRecord);
    if (!any.step())
        return {{}, any.error() ? any.error() : Error::make("job records: no answer")};
    // Tells an index with no records at all from one whose jobs are all settled. Both give an
    // empty id list, so the caller needs this flag.
    out.AnyRecord = any.column_int(0) != 0;
    sql::Stmt q(conn.value, kUnsettledJobRecords);
    while (q.step())
        out.IDs.push_back(q.column_text(0));
    if (q.error())
        return {{}, q.error()};
    return {std::move(out), Error()};
}

Result<bool> sqliteMetadataStore::JobRecordIndexed(const std::string& jobID)
{
    auto conn = lease();
    if (conn.err)
        return {false, conn.err};
    sql::Stmt q(conn.value, kJobRecordProject);
    q.text(1, jobID);
    const bool found = q.step();
    if (q.error())
        return {false, q.error()};
    return {found, Error()};
}

Error sqliteMetadataStore::UpsertProject(const Project& project)
{
    auto conn = lease();
    if (conn.err)
        return conn.err;
    return write_project_row(conn.value, project);
}

// Deletes everything recorded for the jobs and revisions of one simulation, or nothing. Running
// work is looked for in three places: the status of jobs rows, the status given in recordJobs, and
// the operations table. Any hit returns activeWork without a commit, which also discards deletions
// already made for earlier jobs in the loop.
Error sqliteMetadataStore::DeleteSimulationRecords(
    const std::string& projectID, const std::string& simulationID,
    const std::vector<std::pair<std::string, std::string>>& recordJobs, const Error& activeWork,
    const std::function<Error(const std::vector<std::string>&)>& moveFiles)
{
    auto conn = lease();
    if (conn.err)
        return conn.err;
    auto tx = sql::Tx::begin(conn.value, true);
    if (tx.err)
        return tx.err;
    const auto active = [](const std::string& status) {
        const std::string s = normalizeJobStatus(status);
        return s == "QUEUED" || s == "RUNNING" || s == "POSTPROCESS";
    };
    // Gathered into a list first, so that the query is finished before rows of the same tables are
    // deleted further down.
    std::vector<std::string> revisions;
    {
        sql::Stmt q(
            conn.value,
            "SELECT r.revision_id FROM project_revisions r JOIN simulation_revisions s "
            "ON s.revision_id = r.revision_id WHERE r.project_id = ?1 AND s.simulation_id = ?2");
        q.text(1, projectID).text(2, simulationID);
        while (q.step())
            revisions.push_back(q.column_text(0));
        if (q.error())
            return q.error();
    }
    std::vector<std::string> jobs;
    for (const std::string& revision : revisions) {
        sql::Stmt q(conn.value, "SELECT job_id, status FROM jobs WHERE project_revision_id = ?1");
        q.text(1, revision);
        while (q.step()) {
            if (active(q.column_text(1)))
                return activeWork;
            jobs.push_back(q.column_text(0));
        }
        if (q.error())
            return q.error();
    }
    for (const auto& [jobID, status] : recordJobs) {
        // A job found through its revision has already been judged by its database status, so the
        // status in recordJobs is ignored for it. Skipping it also keeps the list free of that
        // duplicate.
        if (std::find(jobs.begin(), jobs.end(), jobID) != jobs.end())
            continue;
        if (active(status))
            return activeWork;
        jobs.push_back(jobID);
    }
    for (const std::string& jobID : jobs) {
        // Checked even though the job status was not active, because an operation may still be
        // PENDING or RUNNING under such a job. COUNT gives one row, so a missing row is an error.
        sql::Stmt pending(conn.value, "SELECT COUNT(*) FROM operations WHERE job_id = ?1 AND state "
                                      "IN ('PENDING', 'RUNNING')");
        pending.text(1, jobID);
        if (!pending.step())
            return pending.error() ? pending.error() : Error::make("sql: no row");
        if (pending.column_int(0) > 0)
            return activeWork;
        // References before the job row, as in DeleteJob, because their owners are looked up
        // through it. The summary is not recounted for each job but once after the loop.
        if (Error e = deleteRuntimeArtifactRefsForJob(tx.value, jobID))
            return e;
        if (Error e =
                sql::Stmt(conn.value,
                          "DELETE FROM blob_refs WHERE ref_kind = 'job_input' AND ref_id = ?1")
                    .text(1, jobID)
                    .run())
            return e;
        if (Error e = sql::Stmt(conn.value, kDeleteJobRow).text(1, jobID).run())
            return e;
        if (Error e = sql::Stmt(conn.value, kDeleteJobRecord).text(1, jobID).run())
            return e;
    }
    // Revisions go after their jobs, together with the artifact references they own, so no
    // reference is left to a revision that no longer exists.
    for (const std::string& revision : revisions) {
        if (Error e = sql::Stmt(conn.value,
                                "DELETE FROM artifact_refs WHERE owner_kind = 'project_revision' "
                                "AND owner_id = ?1")
                          .text(1, revision)
                          .run())
            return e;
        if (Error e = sql::Stmt(conn.value, "DELETE FROM project_revisions WHERE revision_id = ?1")
                          .text(1, revision)
                          .run())
            return e;
    }
    if (Error e = deleteOrphanDerivationRecipes(tx.value))
        return e;
    if (!jobs.empty())
        if (Error e = refresh_job_summary(conn.value, projectID))
            return e;
    // Files move last, when every database change has succeeded but is not yet committed. If
    // moving fails, the return skips the commit and the rows remain. The list passed on holds the
    // ids of all deleted jobs and may be empty.
    if (Error e = moveFiles(jobs))
        return e;
    return tx.value.commit();
}

Error sqliteMetadataStore::AssignSimulationRevisions(const std::string& projectID,
                                                     const std::string& simulationID)
{
    auto conn = lease();
    if (conn.err)
        return conn.err;
    sql::Stmt tables(conn.value,
                     "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                     "('project_revisions', 'simulation_revisions')");
    if (!tables.step())
        return tables.error() ? tables.error() : Error::make("sql: no row");
    // Without both tables there are no revisions to assign, so this counts as success and not as
    // an error.
    if (tables.column_int(0) < 2)
        return Error();
    // Gives the simulation to each revision of the project that has none yet. NOT EXISTS leaves
    // assigned revisions as they are, so running it again adds nothing and never moves a revision
    // to another simulation.
    sql::Stmt assign(
        conn.value,
        "INSERT INTO simulation_revisions (revision_id, simulation_id) SELECT r.revision_id, ?2 "
        "FROM project_revisions r WHERE r.project_id = ?1 AND NOT EXISTS "
        "(SELECT 1 FROM simulation_revisions s WHERE s.revision_id = r.revision_id)");
    assign.text(1, projectID).text(2, simulationID);
    return assign.run();
}

// An unknown job is not an error: the result then holds a default JobProject, whose flag isn't set
// to true here. The error is filled only if the query itself fails.
Result<sqliteMetadataStore::JobProject>
sqliteMetadataStore::GetJobProjectID(const std::string& jobID)
{
    auto conn = lease();
    if (conn.err)
        return {{}, conn.err};
    sql::Stmt q(conn.value, kJobProject);
    q.text(1, jobID);
    if (q.step())
        return {{q.column_text(0), true}, Error()};
    if (q.error())
        return {{}, q.error()};
    return {{}, Error()};
}

Result<std::map<std::string, sqliteMetadataStore::JobSummary>>
sqliteMetadataStore::ProjectJobSummaries()
{
    auto conn = lease();
    if (conn.err)
        return {{}, conn.err};
    sql::Stmt q(conn.value, kSelectJobSummaries);
    std::map<std::string, JobSummary> out;
    // Column 0 is the project id used as key, while summary_row reads columns 1 to 5 of the same
    // row. Projects without any job record have no row, so they are absent from the map.
    while (q.step())
        out.emplace(q.column_text(0), summary_row(q));
    if (q.error())
        return {{}, q.error()};
    return {std::move(out), Error()};
}

Result<sqliteMetadataStore::JobSummary>
sqliteMetadataStore::ProjectJobSummary(const std::string& projectID)
{
    auto conn = lease();
    if (conn.err)
        return {{}, conn.err};
    sql::Stmt q(conn.value, kSelectJobSummary);
    q.text(1, projectID);
    if (q.step())
        return {summary_row(q), Error()};
    // A project without a summary row gets an empty summary. On a plain miss q.error() is empty
    // too, so one return serves both a miss and a failure.
    return {JobSummary{}, q.error()};
}

Result<bool> sqliteMetadataStore::ProjectIndexed(const std::string& projectID)
{
    auto conn = lease();
    if (conn.err)
        return {false, conn.err};
    sql::Stmt q(conn.value, kProjectRowExists);
    q.text(1, projectID);
    if (q.step())
        return {true, Error()};
    // No row and no error means that the project is not indexed. Callers must look at the error
    // first, since a failed query also carries false.
    return {false, q.error()};
}

} // namespace kor::app
