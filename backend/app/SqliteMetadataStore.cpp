// Metadata index over SQLite's C API. The handle and its statements live in
// the guards below; every statement is a constant text with its values
// bound. Steps 1 to 9 of the ladder run outside a transaction and record
// their number in user_version afterwards, so an interrupted step runs again
// at the next start: its statements are written to be repeatable (IF NOT
// EXISTS, "duplicate column name" ignored, columns ensured through
// table_info). Step 10 is one transaction.
#include "SqliteMetadataStore.h"
#include "Logger.h"
#include "StoreFiles.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <vector>

namespace kor::app {

namespace {

// busy_timeout, in milliseconds, and foreign_keys belong to the connection and must be set at each
// open, while WAL mode is stored in the database file. Without foreign_keys the ON DELETE CASCADE
// clauses do nothing, and deleting a job would leave its operations and results behind.
constexpr const char* kOpenPragmas = "PRAGMA journal_mode=WAL; PRAGMA busy_timeout=5000; PRAGMA foreign_keys=ON;";
// TRUNCATE copies the write-ahead log into the database file and then cuts the log to zero length.
constexpr const char* kCheckpoint = "PRAGMA wal_checkpoint(TRUNCATE)";
constexpr const char* kNewerVersion = "metadata schema version %d is newer than supported version %d";
constexpr const char* kClosedText = "metadata database is closed";

// Must be called before another SQLite call on the same connection, which could replace the
// message. A null handle stands for an open that could not even allocate one.
Error db_error(sqlite3* db, const std::string& what)
{
    return Error::make(what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

// A prepared statement, finalised with the guard.
class Stmt {
public:
    // A failed prepare leaves stmt_ null and the reason in err_. The binding calls may still be
    // chained, because SQLite answers a null statement with an error code and check keeps the
    // first error.
    Stmt(sqlite3* db, const char* sql) : db_(db)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            err_ = db_error(db, "prepare");
    }
    // Finalising a null statement is a no-op, so this also fits a failed prepare.
    ~Stmt() { sqlite3_finalize(stmt_); }
    // A copy would finalise the same handle twice.
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    const Error& error() const { return err_; }
    Stmt& text(int i, const std::string& s)
    {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary such as the result of
        // formatDBTime may be bound. An empty string is stored as '' and not as NULL.
        check(sqlite3_bind_text(stmt_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT));
        return *this;
    }
    // An absent value becomes NULL, unlike an empty string.
    Stmt& text(int i, const std::optional<std::string>& s) { return s ? text(i, *s) : null(i); }
    Stmt& integer(int i, std::int64_t n)
    {
        check(sqlite3_bind_int64(stmt_, i, n));
        return *this;
    }
    Stmt& real(int i, double x)
    {
        check(sqlite3_bind_double(stmt_, i, x));
        return *this;
    }
    Stmt& null(int i)
    {
        check(sqlite3_bind_null(stmt_, i));
        return *this;
    }
    // One step; SQLITE_ROW or SQLITE_DONE, anything else sets the error.
    int step()
    {
        // A failed prepare or bind stops the statement here. Otherwise it would run with the
        // unbound parameter taken as NULL.
        if (err_)
            return SQLITE_ERROR;
        const int rc = sqlite3_step(stmt_);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            err_ = db_error(db_, "step");
        return rc;
    }
    // Runs the statement to its end.
    Error run()
    {
        // Any rows are discarded; the loop ends on SQLITE_DONE or on an error, and err_ tells
        // which.
        while (step() == SQLITE_ROW) {
        }
        return err_;
    }
    std::string column_text(int i) const
    {
        // The text has to be fetched before its byte count, since the fetch may convert the value
        // to UTF-8. NULL comes back as an empty string, so callers cannot tell the two apart.
        const auto* p = sqlite3_column_text(stmt_, i);
        return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i)))
                 : std::string();
    }
    std::int64_t column_int(int i) const { return sqlite3_column_int64(stmt_, i); }

private:
    void check(int rc)
    {
        // Only the first error is kept, as later ones usually follow from it.
        if (rc != SQLITE_OK && !err_)
            err_ = db_error(db_, "bind");
    }
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    Error err_;
};

Error exec(sqlite3* db, const char* sql)
{
    char* msg = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) == SQLITE_OK)
        return Error();
    // The message must be copied into the Error before the buffer is freed. When SQLite supplies
    // none, the connection's last message is used, and freeing null is harmless.
    Error e = Error::make(msg ? msg : sqlite3_errmsg(db));
    sqlite3_free(msg);
    return e;
}

// A write transaction, rolled back unless committed.
class Tx {
public:
    // IMMEDIATE takes the write lock at once, waiting up to the busy timeout. A deferred
    // transaction could read first and then fail when it tries to become a writer. open_ stays
    // false if BEGIN fails, so the destructor does not roll back something that never started.
    explicit Tx(sqlite3* db) : db_(db) { err_ = exec(db, "BEGIN IMMEDIATE"); open_ = !err_; }
    ~Tx()
    {
        // Each early return between BEGIN and commit ends here, so a half-done group of statements
        // is undone.
        if (open_)
            exec(db_, "ROLLBACK");
    }
    Tx(const Tx&) = delete;
    Tx& operator=(const Tx&) = delete;
    const Error& error() const { return err_; }
    Error commit()
    {
        // A failed COMMIT may leave the transaction open, so open_ is cleared only on success and
        // the destructor still rolls back.
        Error e = exec(db_, "COMMIT");
        if (!e)
            open_ = false;
        return e;
    }

private:
    sqlite3* db_;
    bool open_ = false;
    Error err_;
};

// ---- the version ladder ----

const char* const kStep1[] = {
    "CREATE TABLE IF NOT EXISTS jobs (job_id TEXT PRIMARY KEY, project_id TEXT NOT NULL, name TEXT, "
    "status TEXT NOT NULL, created_at TEXT NOT NULL, started_at TEXT, finished_at TEXT, progress REAL, "
    "error TEXT, return_code INTEGER, updated_at TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS idx_jobs_project_id ON jobs(project_id)",
    "CREATE TABLE IF NOT EXISTS job_events (id INTEGER PRIMARY KEY AUTOINCREMENT, job_id TEXT NOT NULL, "
    "project_id TEXT NOT NULL, event_type TEXT NOT NULL, status TEXT NOT NULL, message TEXT, "
    "occurred_at TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS idx_job_events_job_id ON job_events(job_id, id)",
    "CREATE TABLE IF NOT EXISTS job_artifacts (job_id TEXT NOT NULL, project_id TEXT NOT NULL, "
    "name TEXT NOT NULL, path TEXT NOT NULL, size INTEGER NOT NULL, updated_at TEXT NOT NULL, "
    "PRIMARY KEY (job_id, name))",
    "CREATE INDEX IF NOT EXISTS idx_job_artifacts_job_id ON job_artifacts(job_id)",
};

// SQLite has no IF NOT EXISTS for ADD COLUMN, so a repeated run meets duplicate columns and passes
// over them one statement at a time. COALESCE lets the UPDATE repeat without changing values
// already filled in. The column name exists is quoted because it is an SQL keyword.
const char* const kStep2[] = {
    "ALTER TABLE job_artifacts ADD COLUMN \"exists\" INTEGER NOT NULL DEFAULT 1",
    "ALTER TABLE job_artifacts ADD COLUMN last_seen_at TEXT",
    "ALTER TABLE job_artifacts ADD COLUMN missing_since TEXT",
    "UPDATE job_artifacts SET last_seen_at = COALESCE(last_seen_at, updated_at), \"exists\" = COALESCE(\"exists\", 1)",
    "CREATE TABLE IF NOT EXISTS job_runs (id INTEGER PRIMARY KEY AUTOINCREMENT, job_id TEXT NOT NULL, "
    "project_id TEXT NOT NULL, run_number INTEGER NOT NULL, status TEXT NOT NULL, started_at TEXT, "
    "finished_at TEXT, duration_ms INTEGER, return_code INTEGER, created_at TEXT NOT NULL, "
    "updated_at TEXT NOT NULL, UNIQUE(job_id, run_number))",
    "CREATE INDEX IF NOT EXISTS idx_job_runs_job_id ON job_runs(job_id, run_number)",
    "CREATE TABLE IF NOT EXISTS job_run_events (id INTEGER PRIMARY KEY AUTOINCREMENT, run_id INTEGER NOT NULL, "
    "job_id TEXT NOT NULL, project_id TEXT NOT NULL, event_type TEXT NOT NULL, status TEXT NOT NULL, "
    "message TEXT, occurred_at TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS idx_job_run_events_run_id ON job_run_events(run_id, id)",
    "CREATE INDEX IF NOT EXISTS idx_job_run_events_job_id ON job_run_events(job_id, id)",
};

// If a run stops between the two statements, the next one skips the first as a duplicate and still
// adds the second.
const char* const kStep3[] = {
    "ALTER TABLE jobs ADD COLUMN reason_code TEXT",
    "ALTER TABLE job_runs ADD COLUMN reason_code TEXT",
};

// The last statement needs job_artifacts from step 1, so it can only run before step 9 drops that
// table.
const char* const kStep4[] = {
    "CREATE TABLE IF NOT EXISTS projects (project_id TEXT PRIMARY KEY, name TEXT, created_at TEXT NOT NULL, "
    "updated_at TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS assets (project_id TEXT NOT NULL, kind TEXT NOT NULL, generation TEXT NOT NULL, "
    "name TEXT NOT NULL, sha256 TEXT, size INTEGER NOT NULL, created_at TEXT NOT NULL, "
    "PRIMARY KEY (project_id, kind, generation, name))",
    "CREATE INDEX IF NOT EXISTS idx_assets_project ON assets(project_id, kind)",
    "CREATE TABLE IF NOT EXISTS blob_refs (sha256 TEXT NOT NULL, ref_kind TEXT NOT NULL, ref_id TEXT NOT NULL, "
    "PRIMARY KEY (sha256, ref_kind, ref_id))",
    "ALTER TABLE job_artifacts ADD COLUMN sha256 TEXT",
};

// Run-record tables (runtime, artifact registry). Later migrations of those
// packages ensure their further columns.
const char* const kStep5[] = {
    "CREATE TABLE IF NOT EXISTS artifacts (artifact_id TEXT PRIMARY KEY, size INTEGER NOT NULL CHECK(size >= 0), "
    "created_at TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS artifact_refs (owner_kind TEXT NOT NULL, owner_id TEXT NOT NULL, role TEXT NOT NULL, "
    "artifact_id TEXT NOT NULL REFERENCES artifacts(artifact_id), created_at TEXT NOT NULL, "
    "PRIMARY KEY (owner_kind, owner_id, role))",
    "CREATE INDEX IF NOT EXISTS idx_artifact_refs_artifact ON artifact_refs(artifact_id)",
    "CREATE TABLE IF NOT EXISTS operations (operation_id TEXT PRIMARY KEY, "
    "job_id TEXT NOT NULL REFERENCES jobs(job_id) ON DELETE CASCADE, kind TEXT NOT NULL, "
    "input_digest TEXT NOT NULL, state TEXT NOT NULL, cancel_requested_at TEXT, last_cancel_requested_at TEXT, "
    "retry_count INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL, updated_at TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS idx_operations_job ON operations(job_id, created_at, operation_id)",
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_operations_singleton ON operations(job_id, kind) "
    "WHERE kind IN ('SOLVE', 'PUBLISH_RESULT')",
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_operations_derivation_input ON operations(job_id, kind, input_digest) "
    "WHERE kind = 'DERIVE'",
    "CREATE TABLE IF NOT EXISTS attempts (attempt_id TEXT PRIMARY KEY, "
    "operation_id TEXT NOT NULL REFERENCES operations(operation_id) ON DELETE CASCADE, "
    "attempt_number INTEGER NOT NULL, state TEXT NOT NULL, worker_id TEXT NOT NULL, work_dir TEXT, "
    "claim_expires_at TEXT, started_at TEXT, finished_at TEXT, return_code INTEGER, reason_code TEXT, "
    "error_message TEXT, degraded INTEGER NOT NULL DEFAULT 0, facts_json TEXT NOT NULL DEFAULT '[]', "
    "created_at TEXT NOT NULL, UNIQUE(operation_id, attempt_number))",
    "CREATE INDEX IF NOT EXISTS idx_attempts_operation ON attempts(operation_id, attempt_number)",
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_attempts_one_active ON attempts(operation_id) "
    "WHERE state IN ('CLAIMED', 'RUNNING')",
};

// Revision tables: the columns the index's deletions reach.
const char* const kStep6[] = {
    "CREATE TABLE IF NOT EXISTS project_revisions (revision_id TEXT PRIMARY KEY, "
    "project_id TEXT NOT NULL REFERENCES projects(project_id) ON DELETE CASCADE)",
    "CREATE TABLE IF NOT EXISTS simulation_revisions (revision_id TEXT PRIMARY KEY, "
    "project_revision_id TEXT NOT NULL REFERENCES project_revisions(revision_id) ON DELETE CASCADE)",
};

// Deleting a job takes its result_sets rows along by cascade, so artifact references found through
// them must be removed beforehand.
const char* const kStep7[] = {
    "CREATE TABLE IF NOT EXISTS result_sets (result_set_id TEXT PRIMARY KEY, "
    "job_id TEXT NOT NULL REFERENCES jobs(job_id) ON DELETE CASCADE)",
};

// Recipes carry no job_id because several jobs may share one. Their rows therefore do not cascade
// with a job and are cleared by kDeleteOrphanRecipes.
const char* const kStep8[] = {
    "CREATE TABLE IF NOT EXISTS derivation_recipes (recipe_id TEXT PRIMARY KEY)",
    "CREATE TABLE IF NOT EXISTS derivation_requests (request_id TEXT PRIMARY KEY, recipe_id TEXT NOT NULL, "
    "job_id TEXT NOT NULL REFERENCES jobs(job_id) ON DELETE CASCADE)",
    "CREATE TABLE IF NOT EXISTS derivation_revisions (revision_id TEXT PRIMARY KEY, recipe_id TEXT NOT NULL, "
    "job_id TEXT NOT NULL REFERENCES jobs(job_id) ON DELETE CASCADE)",
};

// These tables come from steps 1 and 2. A new database starts at version 0, so it creates them and
// drops them again here; the earlier steps must stay intact for databases at any version in
// between.
const char* const kStep9[] = {
    "DROP TABLE IF EXISTS job_run_events",
    "DROP TABLE IF EXISTS job_runs",
    "DROP TABLE IF EXISTS job_events",
    "DROP TABLE IF EXISTS job_artifacts",
};

const char* const kSetVersion[] = {
    "", "PRAGMA user_version = 1", "PRAGMA user_version = 2", "PRAGMA user_version = 3",
    "PRAGMA user_version = 4", "PRAGMA user_version = 5", "PRAGMA user_version = 6",
    "PRAGMA user_version = 7", "PRAGMA user_version = 8", "PRAGMA user_version = 9",
};

bool is_duplicate_column(const Error& e)
{
    std::string t = e.text();
    // The cast to unsigned char is needed because tolower is undefined for negative char values.
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return t.find("duplicate column name") != std::string::npos;
}

template <std::size_t N>
Error run_statements(sqlite3* db, const char* const (&sql)[N], bool ignore_duplicate_column)
{
    for (const char* s : sql) {
        Error e = exec(db, s);
        // Only the duplicate-column error is passed over, and only where the caller allows it; the
        // loop then goes on with the next statement. Any other error stops the step, and its
        // version number is not recorded.
        if (e && !(ignore_duplicate_column && is_duplicate_column(e)))
            return e;
    }
    return Error();
}

// Adds a column when table_info does not list it.
Error ensure_column(sqlite3* db, const char* table_info_sql, const char* column, const char* alter_sql)
{
    Stmt q(db, table_info_sql);
    // Column 1 of table_info is the column's name.
    while (q.step() == SQLITE_ROW)
        if (q.column_text(1) == column)
            return Error();
    if (q.error())
        return q.error();
    // Another process may have added it since table_info ran.
    Error e = exec(db, alter_sql);
    // An empty error is no duplicate and is returned as it is, which is success.
    return is_duplicate_column(e) ? Error() : e;
}

Error ensure_run_record_columns(sqlite3* db)
{
    // kUpsertJob tests this column, so it has to exist before any job is written.
    if (Error e = ensure_column(db, "PRAGMA table_info(jobs)", "project_revision_id",
                                "ALTER TABLE jobs ADD COLUMN project_revision_id TEXT"))
        return e;
    return Error();
}

// Runs one step without recording it. Steps 2 to 4 contain ALTER TABLE and tolerate duplicate
// columns; steps 5 and 7 add their jobs column through ensure_column first; the rest rely on IF
// EXISTS or IF NOT EXISTS.
Error apply_step(sqlite3* db, int step)
{
    switch (step) {
    case 1: return run_statements(db, kStep1, false);
    case 2: return run_statements(db, kStep2, true);
    case 3: return run_statements(db, kStep3, true);
    case 4: return run_statements(db, kStep4, true);
    case 5:
        if (Error e = ensure_run_record_columns(db))
            return e;
        return run_statements(db, kStep5, false);
    case 6: return run_statements(db, kStep6, false);
    case 7:
        if (Error e = ensure_column(db, "PRAGMA table_info(jobs)", "active_result_set_id",
                                    "ALTER TABLE jobs ADD COLUMN active_result_set_id TEXT"))
            return e;
        return run_statements(db, kStep7, false);
    case 8: return run_statements(db, kStep8, false);
    case 9: return run_statements(db, kStep9, false);
    default: return Error::make("unknown metadata schema step");
    }
}

Error apply_step10(sqlite3* db)
{
    // Its ALTER, the filling of the new column and the version number take effect together. A
    // repeat after a rollback thus finds no column yet, and no duplicate has to be tolerated.
    Tx tx(db);
    if (tx.error())
        return tx.error();
    // Another connection may have finished the ladder while this one waited
    // for the write lock.
    {
        // The inner block finalises this query before the ALTER runs.
        Stmt version(db, "PRAGMA user_version");
        if (version.step() != SQLITE_ROW)
            return version.error();
        // Returning without commit rolls back an empty transaction, which costs nothing: the other
        // connection has done the work.
        if (version.column_int(0) >= kMetadataSchemaVersion)
            return Error();
    }
    for (const char* s : {"ALTER TABLE projects ADD COLUMN authoring_version TEXT NOT NULL DEFAULT ''",
                          "UPDATE projects SET authoring_version = updated_at WHERE authoring_version = ''",
                          "PRAGMA user_version = 10"})
        if (Error e = exec(db, s))
            return e;
    return tx.commit();
}

// ---- deletions shared by DeleteJob and DeleteProject ----

const char* const kJobArtifactRefs[] = {
    "DELETE FROM artifact_refs WHERE owner_kind = 'attempt' AND owner_id IN (SELECT a.attempt_id FROM attempts a "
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

// Order matters: the subqueries find their owners through jobs, so the jobs rows go last, and
// their cascades then clear the dependent tables. A recipe's references stay while a job of
// another project uses it. For the id "p1", the prefix test compares the first three characters
// with "p1/", so "p1/a" matches and "p10/a" does not. The projects row and the assets are left for
// DeleteProjectRow and DeleteProjectAssets.
const char* const kProjectArtifactRefs[] = {
    "DELETE FROM artifact_refs WHERE owner_kind = 'project_revision' AND owner_id IN "
    "(SELECT revision_id FROM project_revisions WHERE project_id = ?1)",
    "DELETE FROM artifact_refs WHERE owner_kind = 'attempt' AND owner_id IN (SELECT a.attempt_id FROM attempts a "
    "JOIN operations o ON o.operation_id = a.operation_id JOIN jobs j ON j.job_id = o.job_id "
    "WHERE j.project_id = ?1)",
    "DELETE FROM artifact_refs WHERE owner_kind = 'result_set' AND owner_id IN (SELECT r.result_set_id "
    "FROM result_sets r JOIN jobs j ON j.job_id = r.job_id WHERE j.project_id = ?1)",
    "DELETE FROM artifact_refs WHERE owner_kind = 'derivation_revision' AND owner_id IN (SELECT d.revision_id "
    "FROM derivation_revisions d JOIN jobs j ON j.job_id = d.job_id WHERE j.project_id = ?1)",
    "DELETE FROM artifact_refs WHERE owner_kind = 'derivation_recipe' AND owner_id IN "
    "(SELECT u.recipe_id FROM (SELECT recipe_id, job_id FROM derivation_requests UNION ALL "
    "SELECT recipe_id, job_id FROM derivation_revisions) u JOIN jobs j ON j.job_id = u.job_id "
    "WHERE j.project_id = ?1) AND owner_id NOT IN "
    "(SELECT u.recipe_id FROM (SELECT recipe_id, job_id FROM derivation_requests UNION ALL "
    "SELECT recipe_id, job_id FROM derivation_revisions) u JOIN jobs j ON j.job_id = u.job_id "
    "WHERE j.project_id <> ?1)",
    "DELETE FROM blob_refs WHERE ref_kind = 'job_input' AND ref_id IN (SELECT job_id FROM jobs WHERE project_id = ?1)",
    // Plain prefix comparison: ids may hold "_", which LIKE would take as a wildcard.
    "DELETE FROM blob_refs WHERE ref_kind = 'generation' AND substr(ref_id, 1, length(?1) + 1) = ?1 || '/'",
    "DELETE FROM jobs WHERE project_id = ?1",
};

constexpr const char* kDeleteJobRow = "DELETE FROM jobs WHERE job_id = ?1";
// Has to follow the deletion of the jobs, whose cascade removes the request and revision rows. Run
// earlier, it would still find the recipes in use.
constexpr const char* kDeleteOrphanRecipes =
    "DELETE FROM derivation_recipes WHERE recipe_id NOT IN (SELECT recipe_id FROM derivation_requests) "
    "AND recipe_id NOT IN (SELECT recipe_id FROM derivation_revisions)";

// Binds the id once per statement; ?1 may occur several times in a text and takes the same value.
// The first error stops the loop with earlier deletions already applied, so callers run it inside
// a Tx.
template <std::size_t N>
Error run_with_id(sqlite3* db, const char* const (&sql)[N], const std::string& id)
{
    for (const char* s : sql) {
        Stmt st(db, s);
        if (Error e = st.text(1, id).run())
            return e;
    }
    return Error();
}

// The final WHERE shields jobs that have a project_revision_id: for them a conflict changes
// nothing and still counts as success. The upsert updates the row in place; INSERT OR REPLACE
// would delete it first and cascade into its operations and result sets.
constexpr const char* kUpsertJob =
    "INSERT INTO jobs (job_id, project_id, name, status, created_at, started_at, finished_at, progress, error, "
    "reason_code, return_code, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12) "
    "ON CONFLICT(job_id) DO UPDATE SET project_id = excluded.project_id, name = excluded.name, "
    "status = excluded.status, created_at = excluded.created_at, started_at = excluded.started_at, "
    "finished_at = excluded.finished_at, progress = excluded.progress, error = excluded.error, "
    "reason_code = excluded.reason_code, return_code = excluded.return_code, updated_at = excluded.updated_at "
    "WHERE jobs.project_revision_id IS NULL OR jobs.project_revision_id = ''";
// Updating in place matters here too, since replacing the row would cascade into
// project_revisions.
constexpr const char* kUpsertProject =
    "INSERT INTO projects (project_id, name, created_at, updated_at, authoring_version) VALUES (?1, ?2, ?3, ?4, ?5) "
    "ON CONFLICT(project_id) DO UPDATE SET name = excluded.name, created_at = excluded.created_at, "
    "updated_at = excluded.updated_at, authoring_version = excluded.authoring_version";
// On conflict created_at keeps its first value; only the hash and the size are refreshed.
constexpr const char* kUpsertAsset =
    "INSERT INTO assets (project_id, kind, generation, name, sha256, size, created_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(project_id, kind, generation, name) "
    "DO UPDATE SET sha256 = excluded.sha256, size = excluded.size";
constexpr const char* kDeleteProjectRow = "DELETE FROM projects WHERE project_id = ?1";
constexpr const char* kDeleteProjectAssets = "DELETE FROM assets WHERE project_id = ?1";
constexpr const char* kDeleteGenerationAssets =
    "DELETE FROM assets WHERE project_id = ?1 AND kind = ?2 AND generation = ?3";
// The three columns form the primary key, so adding the same reference twice leaves one row and is
// no error. References are therefore not counted: one removal clears it.
constexpr const char* kAddBlobRef = "INSERT OR IGNORE INTO blob_refs (sha256, ref_kind, ref_id) VALUES (?1, ?2, ?3)";
constexpr const char* kRemoveBlobRefs = "DELETE FROM blob_refs WHERE ref_kind = ?1 AND ref_id = ?2";
// Matches ref_id exactly or as a child of the prefix. With the prefix "p1/m", "p1/m/3" is removed
// and "p1/m2" stays, because the slash is part of the comparison.
constexpr const char* kRemoveBlobRefsPrefix =
    "DELETE FROM blob_refs WHERE ref_kind = ?1 AND (ref_id = ?2 OR substr(ref_id, 1, length(?3) + 1) = ?3 || '/')";
// Artifact ids are put in the same set as blob hashes, so a blob held only by an artifact
// reference still counts as referenced. UNION drops duplicates.
constexpr const char* kReferencedShas = "SELECT sha256 FROM blob_refs UNION SELECT artifact_id FROM artifact_refs";
constexpr const char* kJobProject = "SELECT project_id FROM jobs WHERE job_id = ?1";
constexpr const char* kProjectRowExists = "SELECT 1 FROM projects WHERE project_id = ?1";

}  // namespace

std::string formatDBTime(SysTime t)
{
    return formatStoreTime(t);
}

sqliteMetadataStore::sqliteMetadataStore(const std::string& projectsRoot)
{
    // An empty root means the current folder. Only the path is computed here; folder and database
    // are created on the first open.
    std::string root = projectsRoot.empty() ? std::string(".") : projectsRoot;
    path_ = (std::filesystem::path(root).lexically_normal() / kMetadataFileName).string();
}

sqliteMetadataStore::~sqliteMetadataStore()
{
    if (db_)
        sqlite3_close(db_);
}

Result<int> sqliteMetadataStore::metadataUserVersion(sqlite3* db)
{
    Stmt q(db, "PRAGMA user_version");
    if (q.step() != SQLITE_ROW)
        return {0, q.error() ? q.error() : Error::make("read user_version: no row")};
    return {static_cast<int>(q.column_int(0)), Error()};
}

// Brings a database from its recorded version up to the supported one. Version 0 runs steps 1 to 9
// and then step 10; version 7 runs 8, 9 and 10; version 10 runs nothing.
Error sqliteMetadataStore::initializeMetadataSchema(sqlite3* db)
{
    const auto version = metadataUserVersion(db);
    if (version.err)
        return version.err;
    // A newer database is refused before any step runs, because this code does not know its
    // tables.
    if (version.value > kMetadataSchemaVersion) {
        char text[128];
        std::snprintf(text, sizeof text, kNewerVersion, version.value, kMetadataSchemaVersion);
        return Error::make(text);
    }
    // The maximum guards against a negative user_version, which would otherwise index kSetVersion
    // below zero.
    for (int step = std::max(version.value, 0) + 1; step <= 9; ++step) {
        if (Error e = apply_step(db, step))
            return e;
        // Recorded only after the step succeeded. A stop between the two makes the next start
        // repeat the step, which its statements allow.
        if (Error e = exec(db, kSetVersion[step]))
            return e;
    }
    if (version.value < kMetadataSchemaVersion)
        return apply_step10(db);
    return Error();
}

Error sqliteMetadataStore::open()
{
    // The first caller opens the database and later ones reuse the outcome. A failed open is
    // remembered and not retried, and once an opened database has been closed it is not reopened:
    // db_ is null and callers get kClosedText.
    std::call_once(open_once_, [this] {
        std::lock_guard lock(conn_mu_);
        open_err_ = openLocked();
    });
    if (open_err_)
        return open_err_;
    return db_ ? Error() : Error::make(kClosedText);
}

Error sqliteMetadataStore::openLocked()
{
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return Error::make("create metadata folder " + folder.string() + ": " + ec.message());
    sqlite3* db = nullptr;
    // SQLite usually returns a handle even when opening fails. The message must be read from it
    // first, and then it has to be closed.
    if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        Error e = db_error(db, "open " + path_);
        sqlite3_close(db);
        return e;
    }
    Error e = exec(db, kOpenPragmas);
    if (!e)
        e = initializeMetadataSchema(db);
    if (e) {
        sqlite3_close(db);
        return e;
    }
    // A log file still present may hold commits from an earlier run. Folding it in is housekeeping
    // only: a failure is logged and the database stays usable.
    if (std::filesystem::exists(path_ + "-wal", ec))
        if (Error ce = exec(db, kCheckpoint))
            Logger::default_logger().warn("startup wal checkpoint failed", {{"path", path_}, {"err", ce.text()}});
    // Set last, so a failure above leaves db_ null and no method can use a half-prepared
    // connection.
    db_ = db;
    return Error();
}

Error sqliteMetadataStore::Close()
{
    std::lock_guard lock(conn_mu_);
    if (!db_)
        return Error();
    if (Error e = exec(db_, kCheckpoint))
        Logger::default_logger().warn("close wal checkpoint failed", {{"path", path_}, {"err", e.text()}});
    // sqlite3_close refuses while statements are unfinalised and leaves the connection valid. db_
    // is kept in that case, so the error can be read from it and Close can be called again.
    const int rc = sqlite3_close(db_);
    Error e = rc == SQLITE_OK ? Error() : db_error(db_, "close " + path_);
    if (rc == SQLITE_OK)
        db_ = nullptr;
    return e;
}

// The caller must hold conn_mu_ and have checked db_. The statement is declared after the
// transaction, so it is finalised before a rollback in the destructor.
Error sqliteMetadataStore::upsertJobLocked(const Job& job)
{
    const std::string now = formatDBTime(nowUTC());
    Tx tx(db_);
    if (tx.error())
        return tx.error();
    Stmt st(db_, kUpsertJob);
    st.text(1, job.JobID).text(2, job.ProjectID).text(3, job.Name).text(4, normalizeJobStatus(job.Status));
    st.text(5, formatDBTime(job.CreatedAt));
    // Absent optional values are bound as NULL, so an update also clears a time, progress or
    // return code stored earlier.
    job.StartedAt ? st.text(6, formatDBTime(*job.StartedAt)) : st.null(6);
    job.FinishedAt ? st.text(7, formatDBTime(*job.FinishedAt)) : st.null(7);
    job.Progress ? st.real(8, *job.Progress) : st.null(8);
    st.text(9, job.Error).text(10, job.ReasonCode);
    job.ReturnCode ? st.integer(11, *job.ReturnCode) : st.null(11);
    st.text(12, now);
    if (Error e = st.run())
        return e;
    return tx.commit();
}

Error sqliteMetadataStore::UpsertJob(const Job& job)
{
    if (Error e = open())
        return e;
    // open returns before this lock is taken, so a Close may come in between; db_ is therefore
    // tested again under the lock, here and in the other methods.
    std::lock_guard lock(conn_mu_);
    return db_ ? upsertJobLocked(job) : Error::make(kClosedText);
}

Error sqliteMetadataStore::EnsureJobIndexed(const Job& job)
{
    return UpsertJob(job);
}

Error sqliteMetadataStore::DeleteJob(const std::string& jobID)
{
    if (Error e = open())
        return e;
    std::lock_guard lock(conn_mu_);
    if (!db_)
        return Error::make(kClosedText);
    Tx tx(db_);
    if (tx.error())
        return tx.error();
    // Comes before the job row is deleted: the references carry only an owner id, and the attempts
    // and result sets leading to them vanish with the job's cascade.
    if (Error e = deleteRuntimeArtifactRefsForJob(db_, jobID))
        return e;
    if (Error e = Stmt(db_, kDeleteJobRow).text(1, jobID).run())
        return e;
    // Only now are the job's request and revision rows gone, so a recipe that nobody else uses can
    // be recognised.
    if (Error e = deleteOrphanDerivationRecipes(db_))
        return e;
    return tx.commit();
}

Error sqliteMetadataStore::DeleteProject(const std::string& projectID)
{
    if (Error e = open())
        return e;
    std::lock_guard lock(conn_mu_);
    if (!db_)
        return Error::make(kClosedText);
    Tx tx(db_);
    if (tx.error())
        return tx.error();
    // The table ends with the jobs rows themselves, so the orphan check that follows sees the
    // state after the cascades.
    if (Error e = run_with_id(db_, kProjectArtifactRefs, projectID))
        return e;
    if (Error e = deleteOrphanDerivationRecipes(db_))
        return e;
    return tx.commit();
}

// The handle must already be inside the caller's transaction; no transaction is started here.
Error sqliteMetadataStore::deleteRuntimeArtifactRefsForJob(sqlite3* tx, const std::string& jobID)
{
    return run_with_id(tx, kJobArtifactRefs, jobID);
}

Error sqliteMetadataStore::deleteOrphanDerivationRecipes(sqlite3* tx)
{
    return exec(tx, kDeleteOrphanRecipes);
}

// Runs one statement in SQLite's implicit transaction, so no Tx is needed. n_params must equal the
// number of parameters in the text: one too many is a bind error and the statement does not run,
// one too few leaves a NULL.
Error sqliteMetadataStore::execSingle(const char* sql, int n_params, const std::string& a, const std::string& b,
                                      const std::string& c)
{
    if (Error e = open())
        return e;
    std::lock_guard lock(conn_mu_);
    if (!db_)
        return Error::make(kClosedText);
    Stmt st(db_, sql);
    const std::string* values[3] = {&a, &b, &c};
    // SQLite numbers parameters from 1, the array from 0.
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
    if (Error e = open())
        return e;
    std::lock_guard lock(conn_mu_);
    if (!db_)
        return Error::make(kClosedText);
    Stmt st(db_, kUpsertAsset);
    st.text(1, projectID).text(2, kind).text(3, generation).text(4, name).text(5, sha256).integer(6, size);
    return st.text(7, formatDBTime(nowUTC())).run();
}

Error sqliteMetadataStore::DeleteGenerationAssets(const std::string& projectID, const std::string& kind,
                                                  const std::string& generation)
{
    return execSingle(kDeleteGenerationAssets, 3, projectID, kind, generation);
}

Error sqliteMetadataStore::DeleteAllAssets()
{
    if (Error e = open())
        return e;
    std::lock_guard lock(conn_mu_);
    return db_ ? exec(db_, "DELETE FROM assets") : Error::make(kClosedText);
}

Error sqliteMetadataStore::DeleteAllBlobRefs()
{
    if (Error e = open())
        return e;
    std::lock_guard lock(conn_mu_);
    return db_ ? exec(db_, "DELETE FROM blob_refs") : Error::make(kClosedText);
}

Error sqliteMetadataStore::AddBlobRef(const std::string& sha256, const std::string& refKind,
                                      const std::string& refID)
{
    return execSingle(kAddBlobRef, 3, sha256, refKind, refID);
}

Error sqliteMetadataStore::RemoveBlobRefsByRefID(const std::string& refKind, const std::string& refID,
                                                 const std::string& prefix)
{
    // An empty prefix asks for the exact id only. Passed to the prefix statement, it would also
    // match ids that begin with a slash.
    if (prefix.empty())
        return execSingle(kRemoveBlobRefs, 2, refKind, refID);
    return execSingle(kRemoveBlobRefsPrefix, 3, refKind, refID, prefix);
}

Result<std::set<std::string>> sqliteMetadataStore::ReferencedBlobShas()
{
    if (Error e = open())
        return {{}, e};
    std::lock_guard lock(conn_mu_);
    if (!db_)
        return {{}, Error::make(kClosedText)};
    Stmt q(db_, kReferencedShas);
    std::set<std::string> shas;
    while (q.step() == SQLITE_ROW)
        shas.insert(q.column_text(0));
    // After a read error the partial set is dropped, since hashes missing from it would look
    // unreferenced.
    if (q.error())
        return {{}, q.error()};
    return {std::move(shas), Error()};
}

Error sqliteMetadataStore::UpsertProject(const Project& project)
{
    if (Error e = open())
        return e;
    // A time equal to the clock's zero counts as unset. With all three unset, one reading of the
    // clock serves as created, updated and authoring version, so the stored values agree; a set
    // creation time is likewise passed on to the other two.
    const SysTime created = project.CreatedAt == SysTime{} ? nowUTC() : project.CreatedAt;
    const SysTime updated = project.UpdatedAt == SysTime{} ? created : project.UpdatedAt;
    const SysTime authoring = project.AuthoringVersion == SysTime{} ? created : project.AuthoringVersion;
    std::lock_guard lock(conn_mu_);
    if (!db_)
        return Error::make(kClosedText);
    Stmt st(db_, kUpsertProject);
    // A missing project name is stored as an empty string, not as NULL.
    st.text(1, project.ProjectID).text(2, project.Name.value_or(""));
    st.text(3, formatDBTime(created)).text(4, formatDBTime(updated)).text(5, formatDBTime(authoring));
    return st.run();
}

Result<sqliteMetadataStore::JobProject> sqliteMetadataStore::GetJobProjectID(const std::string& jobID)
{
    if (Error e = open())
        return {{}, e};
    std::lock_guard lock(conn_mu_);
    if (!db_)
        return {{}, Error::make(kClosedText)};
    Stmt q(db_, kJobProject);
    q.text(1, jobID);
    // job_id is the primary key, so one step is enough: a row means found. An unknown job is not
    // an error and yields a default JobProject with an empty Error.
    if (q.step() == SQLITE_ROW)
        return {{q.column_text(0), true}, Error()};
    if (q.error())
        return {{}, q.error()};
    return {{}, Error()};
}

Result<bool> sqliteMetadataStore::ProjectIndexed(const std::string& projectID)
{
    if (Error e = open())
        return {false, e};
    std::lock_guard lock(conn_mu_);
    if (!db_)
        return {false, Error::make(kClosedText)};
    Stmt q(db_, kProjectRowExists);
    q.text(1, projectID);
    if (q.step() == SQLITE_ROW)
        return {true, Error()};
    // False with an empty error means there is no such row; false with an error means the query
    // failed, so callers must check the error first.
    return {false, q.error()};
}

}  // namespace kor::app
