// The run history member of a project archive (runtime/runtime.sqlite):
// built by copying one project's run rows from the live metadata database
// into a fresh file of the same schema, checked on the way in, and merged
// back in one transaction. Every statement is a constant text; the project
// id and the archive path are bound values.
#include "RuntimeArchive.h"

#include "ArtifactStore.h"
#include "DerivationRepository.h"
#include "FileStore.h"
#include "JsonText.h"
#include "ProjectArchive.h"
#include "RevisionSQLiteRepository.h"
#include "Rfc3339.h"
#include "SqlDatabase.h"
#include "SqliteMetadataStore.h"
#include "StoreFiles.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sys/stat.h>

namespace kor::app {

namespace fs = std::filesystem;

namespace {

// The schema name given here is the prefix that the copy statements and the identity checks use
// for the archive's tables.
constexpr const char* kAttach = "ATTACH DATABASE ?1 AS runtime_archive";
constexpr const char* kDetach = "DETACH DATABASE runtime_archive";

// The jobs of the project, the operations of those jobs.
#define KOR_PROJECT_JOBS "(SELECT job_id FROM main.jobs WHERE project_id = ?1)"
// The outer parentheses belong to the text, so the macro can stand right after IN. ?1 is a
// numbered parameter: however often the macros repeat it in one statement, it is bound once.
#define KOR_PROJECT_OPERATIONS                                                                     \
    "(SELECT operation_id FROM main.operations WHERE job_id IN " KOR_PROJECT_JOBS ")"

// A temp table belongs to its connection, so it must be filled and read on the same lease. It is
// used twice: first to choose the artifacts, at the end to copy the references themselves.
constexpr const char* kCreateExportRefs = "CREATE TEMP TABLE runtime_export_refs (owner_kind TEXT "
                                          "NOT NULL, owner_id TEXT NOT NULL, role TEXT NOT NULL, "
                                          "artifact_id TEXT NOT NULL, created_at TEXT NOT NULL)";
// Collects the references of five kinds of owner that belong to the project. A recipe row names no
// job, so recipes are found through the requests and the published revisions of the jobs; a recipe
// that was requested but has no revision yet is still included.
constexpr const char* kFillExportRefs =
    "INSERT INTO temp.runtime_export_refs SELECT owner_kind, owner_id, role, artifact_id, "
    "created_at "
    "FROM main.artifact_refs WHERE "
    "(owner_kind = 'project_revision' AND owner_id IN "
    "(SELECT revision_id FROM main.project_revisions WHERE project_id = ?1)) OR "
    "(owner_kind = 'attempt' AND owner_id IN (SELECT attempt_id FROM main.attempts WHERE "
    "operation_id IN " KOR_PROJECT_OPERATIONS ")) OR "
    "(owner_kind = 'result_set' AND owner_id IN (SELECT result_set_id FROM main.result_sets WHERE "
    "job_id IN " KOR_PROJECT_JOBS ")) OR "
    "(owner_kind = 'derivation_revision' AND owner_id IN (SELECT revision_id FROM "
    "main.derivation_revisions "
    "WHERE job_id IN " KOR_PROJECT_JOBS ")) OR "
    "(owner_kind = 'derivation_recipe' AND owner_id IN (SELECT recipe_id FROM "
    "main.derivation_requests WHERE job_id "
    "IN " KOR_PROJECT_JOBS
    " UNION SELECT recipe_id FROM main.derivation_revisions WHERE job_id IN " KOR_PROJECT_JOBS "))";
constexpr const char* kDropExportRefs = "DROP TABLE IF EXISTS temp.runtime_export_refs";

// Column lists of the copied tables, in the order of copying.
#define KOR_COLS_ARTIFACTS "artifact_id, size, created_at"
// Used by the export only. The import has no statement for projects, so the project row is not
// restored by it.
#define KOR_COLS_PROJECTS "project_id, name, created_at, updated_at, authoring_version"
#define KOR_COLS_REVISIONS                                                                         \
    "revision_id, project_id, authoring_version, manifest_artifact_id, solve_input_artifact_id, "  \
    "created_at"
#define KOR_COLS_SIMREVS "revision_id, simulation_id"
// active_result_set_id points forward: the result set it names is copied by a later statement.
#define KOR_COLS_JOBS                                                                              \
    "job_id, project_id, name, status, created_at, started_at, finished_at, progress, error, "     \
    "return_code, "                                                                                \
    "updated_at, reason_code, project_revision_id, active_result_set_id"
#define KOR_COLS_OPERATIONS                                                                        \
    "operation_id, job_id, kind, input_digest, state, cancel_requested_at, "                       \
    "last_cancel_requested_at, retry_count, "                                                      \
    "created_at, updated_at"
#define KOR_COLS_ATTEMPTS                                                                          \
    "attempt_id, operation_id, attempt_number, state, worker_id, work_dir, claim_expires_at, "     \
    "started_at, "                                                                                 \
    "finished_at, return_code, reason_code, error_message, degraded, facts_json, created_at"
// active_derivation_revision_id also points forward, to a row copied after this table, while
// source_attempt_id names an attempt copied before it.
#define KOR_COLS_RESULTS                                                                           \
    "result_set_id, job_id, source_attempt_id, manifest_artifact_id, canonical_artifact_id, "      \
    "canonical_artifact_size, published_at, active_derivation_revision_id"
#define KOR_COLS_RECIPES "recipe_id, manifest_artifact_id, created_at"
#define KOR_COLS_REQUESTS                                                                          \
    "operation_id, job_id, result_set_id, recipe_id, tool_identity, input_digest, created_at"
#define KOR_COLS_DERIVED                                                                           \
    "revision_id, job_id, result_set_id, recipe_id, operation_id, source_attempt_id, "             \
    "tool_identity, state, "                                                                       \
    "manifest_artifact_id, published_at"
#define KOR_COLS_REFS "owner_kind, owner_id, role, artifact_id, created_at"

// Run in this order with the project id bound to ?1. Owners come before the rows that name them:
// projects, revisions, jobs, operations, attempts, results. Each column list appears on both sides
// of its INSERT, so values pair up by name and not by position in the table. The condition ?1 = ?1
// is true for a bound id and is there because runBound binds a parameter in every statement.
const char* const kExportRows[] = {
    "INSERT INTO runtime_archive.artifacts (" KOR_COLS_ARTIFACTS ") SELECT " KOR_COLS_ARTIFACTS
    " FROM main.artifacts WHERE artifact_id IN (SELECT artifact_id FROM temp.runtime_export_refs) "
    "AND ?1 = ?1",
    "INSERT INTO runtime_archive.projects (" KOR_COLS_PROJECTS ") SELECT " KOR_COLS_PROJECTS
    " FROM main.projects WHERE project_id = ?1",
    "INSERT INTO runtime_archive.project_revisions (" KOR_COLS_REVISIONS
    ") SELECT " KOR_COLS_REVISIONS " FROM main.project_revisions WHERE project_id = ?1",
    "INSERT INTO runtime_archive.simulation_revisions (" KOR_COLS_SIMREVS
    ") SELECT " KOR_COLS_SIMREVS " FROM main.simulation_revisions WHERE revision_id IN "
    "(SELECT revision_id FROM main.project_revisions WHERE project_id = ?1)",
    "INSERT INTO runtime_archive.jobs (" KOR_COLS_JOBS ") SELECT " KOR_COLS_JOBS
    " FROM main.jobs WHERE project_id = ?1",
    "INSERT INTO runtime_archive.operations (" KOR_COLS_OPERATIONS ") SELECT " KOR_COLS_OPERATIONS
    " FROM main.operations WHERE job_id IN " KOR_PROJECT_JOBS,
    "INSERT INTO runtime_archive.attempts (" KOR_COLS_ATTEMPTS ") SELECT " KOR_COLS_ATTEMPTS
    " FROM main.attempts WHERE operation_id IN " KOR_PROJECT_OPERATIONS,
    "INSERT INTO runtime_archive.result_sets (" KOR_COLS_RESULTS ") SELECT " KOR_COLS_RESULTS
    " FROM main.result_sets WHERE job_id IN " KOR_PROJECT_JOBS,
    "INSERT INTO runtime_archive.derivation_recipes (" KOR_COLS_RECIPES ") SELECT " KOR_COLS_RECIPES
    " FROM main.derivation_recipes WHERE recipe_id IN (SELECT recipe_id FROM "
    "main.derivation_requests WHERE job_id IN " KOR_PROJECT_JOBS
    " UNION SELECT recipe_id FROM main.derivation_revisions WHERE job_id IN " KOR_PROJECT_JOBS ")",
    "INSERT INTO runtime_archive.derivation_requests (" KOR_COLS_REQUESTS
    ") SELECT " KOR_COLS_REQUESTS
    " FROM main.derivation_requests WHERE job_id IN " KOR_PROJECT_JOBS,
    "INSERT INTO runtime_archive.derivation_revisions (" KOR_COLS_DERIVED
    ") SELECT " KOR_COLS_DERIVED
    " FROM main.derivation_revisions WHERE job_id IN " KOR_PROJECT_JOBS,
    "INSERT INTO runtime_archive.artifact_refs (" KOR_COLS_REFS ") SELECT " KOR_COLS_REFS
    " FROM temp.runtime_export_refs WHERE ?1 = ?1",
};

// The archived jobs of the project and their operations.
#define KOR_ARCHIVED_JOBS "(SELECT job_id FROM runtime_archive.jobs WHERE project_id = ?1)"
// Counterpart of KOR_PROJECT_OPERATIONS that reads from the attached archive, for use in the
// import.
#define KOR_ARCHIVED_OPERATIONS                                                                    \
    "(SELECT operation_id FROM runtime_archive.operations WHERE job_id IN " KOR_ARCHIVED_JOBS ")"

// Artifacts, recipes and references may already be present in the live database, so rows with a
// known key are skipped. The other tables use a plain INSERT without such a test. References are
// matched by owner and role, not by artifact, so a reference to a different artifact is skipped
// here and left to kIdentityChecks.
const char* const kImportRows[] = {
    "INSERT INTO main.artifacts (" KOR_COLS_ARTIFACTS ") SELECT " KOR_COLS_ARTIFACTS
    " FROM runtime_archive.artifacts WHERE artifact_id NOT IN (SELECT artifact_id FROM "
    "main.artifacts) AND ?1 = ?1",
    "INSERT INTO main.project_revisions (" KOR_COLS_REVISIONS ") SELECT " KOR_COLS_REVISIONS
    " FROM runtime_archive.project_revisions WHERE project_id = ?1",
    "INSERT INTO main.simulation_revisions (" KOR_COLS_SIMREVS ") SELECT " KOR_COLS_SIMREVS
    " FROM runtime_archive.simulation_revisions WHERE revision_id IN "
    "(SELECT revision_id FROM runtime_archive.project_revisions WHERE project_id = ?1)",
    "INSERT INTO main.jobs (" KOR_COLS_JOBS ") SELECT " KOR_COLS_JOBS
    " FROM runtime_archive.jobs WHERE project_id = ?1",
    "INSERT INTO main.operations (" KOR_COLS_OPERATIONS ") SELECT " KOR_COLS_OPERATIONS
    " FROM runtime_archive.operations WHERE job_id IN " KOR_ARCHIVED_JOBS,
    "INSERT INTO main.attempts (" KOR_COLS_ATTEMPTS ") SELECT " KOR_COLS_ATTEMPTS
    " FROM runtime_archive.attempts WHERE operation_id IN " KOR_ARCHIVED_OPERATIONS,
    "INSERT INTO main.result_sets (" KOR_COLS_RESULTS ") SELECT " KOR_COLS_RESULTS
    " FROM runtime_archive.result_sets WHERE job_id IN " KOR_ARCHIVED_JOBS,
    "INSERT INTO main.derivation_recipes (" KOR_COLS_RECIPES ") SELECT " KOR_COLS_RECIPES
    " FROM runtime_archive.derivation_recipes WHERE recipe_id NOT IN (SELECT recipe_id FROM "
    "main.derivation_recipes) "
    "AND ?1 = ?1",
    "INSERT INTO main.derivation_requests (" KOR_COLS_REQUESTS ") SELECT " KOR_COLS_REQUESTS
    " FROM runtime_archive.derivation_requests WHERE job_id IN " KOR_ARCHIVED_JOBS,
    "INSERT INTO main.derivation_revisions (" KOR_COLS_DERIVED ") SELECT " KOR_COLS_DERIVED
    " FROM runtime_archive.derivation_revisions WHERE job_id IN " KOR_ARCHIVED_JOBS,
    "INSERT INTO main.artifact_refs (" KOR_COLS_REFS ") SELECT " KOR_COLS_REFS
    " FROM runtime_archive.artifact_refs r WHERE NOT EXISTS (SELECT 1 FROM main.artifact_refs m "
    "WHERE "
    "m.owner_kind = r.owner_kind AND m.owner_id = r.owner_id AND m.role = r.role) AND ?1 = ?1",
};

// Each query counts rows that share a key with the live database but differ in content, so each
// must give 0. An artifact archived with size 10 and stored live with size 12 is skipped by the
// import and counted as 1 here.
const char* const kIdentityChecks[] = {
    "SELECT COUNT(*) FROM runtime_archive.artifacts a JOIN main.artifacts m ON m.artifact_id = "
    "a.artifact_id "
    "WHERE m.size <> a.size",
    "SELECT COUNT(*) FROM runtime_archive.derivation_recipes a JOIN main.derivation_recipes m "
    "ON m.recipe_id = a.recipe_id WHERE m.manifest_artifact_id <> a.manifest_artifact_id",
    "SELECT COUNT(*) FROM runtime_archive.artifact_refs a JOIN main.artifact_refs m ON "
    "m.owner_kind = a.owner_kind "
    "AND m.owner_id = a.owner_id AND m.role = a.role WHERE m.artifact_id <> a.artifact_id",
};

// Yields 1 or 0. A job counts only if it has a project revision, so a project whose jobs all lack
// one, and which has no revisions, has no history to archive.
constexpr const char* kHasRunHistory =
    "SELECT EXISTS (SELECT 1 FROM project_revisions WHERE project_id = ?1) OR "
    "EXISTS (SELECT 1 FROM jobs WHERE project_id = ?1 AND project_revision_id IS NOT NULL)";

// An owner id can point into one of five tables depending on owner_kind, which a plain foreign key
// cannot express, hence this query. A reference of an unknown kind matches no branch and is
// counted too.
constexpr const char* kInvalidOwners =
    "SELECT COUNT(*) FROM artifact_refs r WHERE NOT ("
    "(r.owner_kind = 'project_revision' AND r.owner_id IN (SELECT revision_id FROM "
    "project_revisions)) OR "
    "(r.owner_kind = 'attempt' AND r.owner_id IN (SELECT attempt_id FROM attempts)) OR "
    "(r.owner_kind = 'result_set' AND r.owner_id IN (SELECT result_set_id FROM result_sets)) OR "
    "(r.owner_kind = 'derivation_recipe' AND r.owner_id IN (SELECT recipe_id FROM "
    "derivation_recipes)) OR "
    "(r.owner_kind = 'derivation_revision' AND r.owner_id IN (SELECT revision_id FROM "
    "derivation_revisions)))";
// The export takes artifacts only from the collected references, so an archive it wrote gives 0.
constexpr const char* kUnreferenced =
    "SELECT COUNT(*) FROM artifacts a WHERE NOT EXISTS (SELECT 1 FROM artifact_refs r WHERE "
    "r.artifact_id = a.artifact_id)";

// The attachment of an archive file to a lease of the live connection; the
// destructor detaches it (errors ignored: nothing is left to undo).
class attachedArchive {
public:
    // Keeps a reference to the lease, so the lease must be declared first and outlive this object.
    explicit attachedArchive(sql::Conn& conn) : conn_(conn) {}
    ~attachedArchive()
    {
        // Skipped when attach() failed or was not called, as there is then no schema of that name
        // to detach.
        if (attached_)
            (void)conn_.exec(kDetach);
    }
    Error attach(const std::string& path)
    {
        sql::Stmt st(conn_, kAttach);
        st.text(1, path);
        if (Error e = st.run())
            return Error::wrap("attach runtime archive", e);
        // Set only after the statement has run, so a failed attach leaves the destructor with
        // nothing to do.
        attached_ = true;
        return Error();
    }

private:
    sql::Conn& conn_;
    bool attached_ = false;
};

// An archive file opened as a database of its own, closed at the end.
struct archiveDatabase {
    // Leases taken from db have to end before it is closed. Declaring the connection after this
    // object does that, since locals are destroyed in reverse order.
    std::shared_ptr<sql::Database> db;
    ~archiveDatabase()
    {
        if (db)
            (void)db->close();
    }
    // The result is stored before the error is returned; on failure db may be empty, which the
    // destructor allows for.
    Error open(const std::string& path)
    {
        auto opened = sql::Database::open(path);
        db = std::move(opened.value);
        return opened.err;
    }
};

Result<std::int64_t> countOf(const sql::Conn& conn, const char* query,
                             const std::string* bound = nullptr)
{
    sql::Stmt q(conn, query);
    if (bound)
        q.text(1, *bound);
    // A query that ends without a row is an error, so callers cannot mistake it for a count of 0.
    if (!q.step())
        return {0, q.error() ? q.error() : Error::make("no row")};
    return {q.column_int(0), Error()};
}

// Binds parameter 1 unconditionally, so each statement passed in has to mention ?1.
Error runBound(const sql::Conn& conn, const char* query, const std::string& projectID)
{
    sql::Stmt st(conn, query);
    st.text(1, projectID);
    return st.run();
}

// Creates the tables that the export then fills. The file is opened as a database of its own and
// closed again before exportRuntimeRows attaches it to the live connection.
Error prepareArchiveSchema(const Context& ctx, const std::string& path)
{
    auto db = sql::Database::open(path);
    if (db.err)
        return db.err;
    Error e = projectrevision::Migrate(ctx, db.value.get());
    if (!e)
        e = derivation::Migrate(ctx, db.value.get());
    if (!e) {
        // The schema version of this build, so that an older build can tell
        // an archive it does not understand.
        auto conn = db.value->acquire(ctx);
        e = conn.err ? conn.err
                     : conn.value.exec("PRAGMA user_version = " +
                                       std::to_string(kMetadataSchemaVersion));
    }
    // The close runs whether or not a step failed, and the earlier error is reported in preference
    // to the one from closing.
    Error closed = db.value->close();
    return e ? e : closed;
}

} // namespace

const Error& errProjectIdentityExists()
{
    // Built on the first call and then shared, so every caller gets a reference to the same
    // object.
    static const Error e = Error::make("project identity already exists");
    return e;
}

// Copies the project's rows within one transaction, so the archive cannot hold jobs without their
// operations or artifacts without their references. The archive file must already have its schema.
Error exportRuntimeRows(const Context& ctx, sql::Database& live, const std::string& archivePath,
                        const std::string& projectID)
{
    auto conn = live.acquire(ctx);
    if (conn.err)
        return conn.err;
    attachedArchive archive(conn.value);
    if (Error e = archive.attach(archivePath))
        return e;
    {
        // The block ends the transaction before the temp table is dropped and before the
        // destructor detaches the archive; SQLite refuses to detach a database that is still in
        // use by a transaction.
        auto tx = sql::Tx::begin(conn.value, true);
        if (tx.err)
            return tx.err;
        // A connection that is used again may still hold the table from an earlier export, which
        // would make the CREATE fail.
        if (Error e = conn.value.exec(kDropExportRefs))
            return Error::wrap("select runtime artifact closure", e);
        if (Error e = conn.value.exec(kCreateExportRefs))
            return Error::wrap("select runtime artifact closure", e);
        // Must run before the copy loop, whose first and last statements read this table.
        if (Error e = runBound(conn.value, kFillExportRefs, projectID))
            return Error::wrap("select runtime artifact closure", e);
        for (const char* statement : kExportRows)
            if (Error e = runBound(conn.value, statement, projectID))
                return Error::wrap("copy runtime closure", e);
        if (Error e = tx.value.commit())
            return e;
    }
    // Clears the table after the commit, so the connection goes back without it; an error here is
    // still returned to the caller.
    return conn.value.exec(kDropExportRefs);
}

// Puts together the database file, the project document and the list of artifacts under staging.
// An empty optional without an error means that the project has no run history and the archive
// simply gets no runtime part.
Result<std::optional<runtimeArchive>> buildRuntimeArchive(const Context& ctx, fileStore& files,
                                                          const std::string& projectID,
                                                          const std::string& staging)
{
    auto db = files.metadata().database();
    if (db.err)
        return {std::nullopt, db.err};
    {
        // The lease is held only inside this block and given back before exportRuntimeRows
        // acquires its own.
        auto conn = db.value->acquire(ctx);
        if (conn.err)
            return {std::nullopt, conn.err};
        auto history = countOf(conn.value, kHasRunHistory, &projectID);
        if (history.err)
            return {std::nullopt, history.err};
        if (history.value == 0)
            return {std::nullopt, Error()};
    }
    runtimeArchive out;
    std::error_code ec;
    // The folder has to exist before SQLite can create the database file in it. Folders that are
    // already there are no error.
    fs::create_directories(staging + "/runtime", ec);
    if (ec)
        return {std::nullopt, Error::make("mkdir " + staging + "/runtime: " + ec.message())};
    out.DatabasePath = staging + "/" + kRuntimeDatabaseMember;
    out.ProjectPath = staging + "/" + kRuntimeProjectMember;
    // The export inserts into existing tables, so the schema comes first.
    if (Error e = prepareArchiveSchema(ctx, out.DatabasePath))
        return {std::nullopt, e};
    if (Error e = exportRuntimeRows(ctx, *db.value, out.DatabasePath, projectID))
        return {std::nullopt, e};
    // The project document is stored beside the database, because the projects row holds just a
    // few columns of it. A project that is gone by now fails the build instead of giving an
    // archive without its document.
    const auto project = files.GetProject(projectID);
    if (project.err)
        return {std::nullopt, project.err};
    if (!project.found)
        return {std::nullopt, Error::wrap(projectID, errNotExist())};
    if (Error e = writeJSONFile(out.ProjectPath, project.value.toJSON()))
        return {std::nullopt, e};
    // The fresh file goes through the same checks as any other archive, so an export with gaps
    // fails here. The list it returns is sorted by id, and ArtifactIDs keeps that order.
    auto listed = validateRuntimeArchive(ctx, out.DatabasePath, projectID);
    if (listed.err)
        return {std::nullopt, listed.err};
    for (const runtimeArchiveArtifact& a : listed.value)
        out.ArtifactIDs.push_back(a.ID);
    return {std::move(out), Error()};
}

// Checks the file from the outside in: file type, database pages, schema version, project,
// references between rows, owners of artifacts. Each step relies on the earlier ones, as the
// counts mean little in a damaged file or an unknown schema. Returns the id and size of each
// artifact the archive names; whether their contents exist is not looked at.
Result<std::vector<runtimeArchiveArtifact>>
validateRuntimeArchive(const Context& ctx, const std::string& path, const std::string& projectID)
{
    struct stat st {};
    // lstat describes the path itself, so a symbolic link is refused just like a folder or a
    // missing file. The test comes before the open, which may otherwise create a file that is not
    // there.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {{}, Error::make("open " + path + ": not a regular file")};
    archiveDatabase archived;
    if (Error e = archived.open(path))
        return {{}, e};
    auto conn = archived.db->acquire(ctx);
    if (conn.err)
        return {{}, conn.err};
    {
        sql::Stmt q(conn.value, "PRAGMA integrity_check");
        const bool row = q.step();
        const std::string text = row ? q.column_text(0) : "";
        // SQLite answers a sound file with the single row ok. Otherwise the first row describes a
        // problem and goes into the message; with no row at all the text is empty and the
        // statement's own error is chained on.
        if (!row || text != "ok") {
            const std::string msg = "runtime archive integrity check failed: " + text;
            return {{},
                    q.error() ? Error::chain(msg + ": " + q.error().text(), q.error())
                              : Error::make(msg)};
        }
    }
    {
        auto version = countOf(conn.value, "PRAGMA user_version");
        if (version.err)
            return {{}, version.err};
        // Only a higher number is refused. Archives with an equal or lower one pass, and
        // importRuntimeRows migrates them before the copy.
        if (version.value > kMetadataSchemaVersion) {
            char msg[128];
            // The fixed text takes 64 characters, the longest 64-bit number 20 and the longest int
            // 11, 95 in all, so 128 bytes are enough.
            std::snprintf(msg, sizeof msg,
                          "runtime archive schema version %lld is newer than supported version %d",
                          static_cast<long long>(version.value), kMetadataSchemaVersion);
            return {{}, Error::make(msg)};
        }
    }
    // Together with the next count this proves that there is exactly one project and that it is
    // the expected one. A failed query is reported with the same text as a wrong count.
    auto same =
        countOf(conn.value, "SELECT COUNT(*) FROM projects WHERE project_id = ?1", &projectID);
    if (same.err || same.value != 1)
        return {{}, Error::make("runtime archive project identity mismatch")};
    auto all = countOf(conn.value, "SELECT COUNT(*) FROM projects");
    if (all.err || all.value != 1)
        return {{}, Error::make("runtime archive contains another project")};
    {
        sql::Stmt q(conn.value, "PRAGMA foreign_key_check");
        if (q.step())
            return {{}, Error::make("runtime archive contains broken references")};
        if (q.error())
            return {{}, q.error()};
    }
    auto owners = countOf(conn.value, kInvalidOwners);
    if (owners.err || owners.value != 0)
        return {{}, Error::make("runtime archive contains invalid artifact owners")};
    // An artifact without a reference would be restored with no owner, so one such row is enough
    // to refuse the archive.
    auto unreferenced = countOf(conn.value, kUnreferenced);
    if (unreferenced.err || unreferenced.value != 0)
        return {{}, Error::make("runtime archive contains unreferenced artifacts")};
    std::vector<runtimeArchiveArtifact> out;
    sql::Stmt q(conn.value, "SELECT artifact_id, size FROM artifacts ORDER BY artifact_id");
    while (q.step())
        out.push_back({q.column_text(0), q.column_int(1)});
    if (q.error())
        return {{}, q.error()};
    return {std::move(out), Error()};
}

// Merges the archived rows into the live database in one transaction. The checks of
// validateRuntimeArchive are not repeated here, and the live project row is not written, so both
// are matters for the caller.
Error importRuntimeRows(const Context& ctx, sql::Database& live, const std::string& path,
                        const std::string& projectID)
{
    {
        // Works on the file itself, which may be changed by the migration: the copy statements
        // name the current columns, and an older archive may lack some. The database is closed
        // again before it is attached below.
        auto archived = sql::Database::open(path);
        if (archived.err)
            return archived.err;
        Error migrated = projectrevision::Migrate(ctx, archived.value.get());
        Error closed = archived.value->close();
        if (migrated || closed)
            return migrated ? migrated : closed;
    }
    auto conn = live.acquire(ctx);
    if (conn.err)
        return conn.err;
    attachedArchive archive(conn.value);
    if (Error e = archive.attach(path))
        return e;
    // Declared after archive, so on an early return the transaction ends first, the archive is
    // detached next and the lease is released last.
    auto tx = sql::Tx::begin(conn.value, true);
    if (tx.err)
        return tx.err;
    for (const char* statement : kImportRows)
        if (Error e = runBound(conn.value, statement, projectID))
            return Error::wrap("restore runtime closure", e);
    // These run after the inserts but before the commit, so a conflict leaves through the return
    // and the new rows are not committed.
    for (const char* check : kIdentityChecks) {
        auto n = countOf(conn.value, check);
        if (n.err)
            return n.err;
        if (n.value != 0)
            return Error::make("runtime archive identity conflict");
    }
    return tx.value.commit();
}

// ---- the readable side ----

Result<std::vector<Job>> readableArchiveJobs(const Context& ctx, const runtimeArchive* archive)
{
    // A project without run history has no archive, which gives an empty list and no error.
    if (archive == nullptr)
        return {{}, Error()};
    archiveDatabase archived;
    if (Error e = archived.open(archive->DatabasePath))
        return {{}, e};
    auto conn = archived.db->acquire(ctx);
    if (conn.err)
        return {{}, conn.err};
    // COALESCE turns a missing name or simulation into an empty string, so a nameless job comes
    // back with a name that is set but empty. Ordering by id after the time gives jobs created at
    // the same moment a fixed order. No project filter is needed as long as the archive holds one
    // project.
    sql::Stmt q(
        conn.value,
        "SELECT j.job_id, COALESCE(j.name, ''), j.status, j.created_at, COALESCE((SELECT "
        "s.simulation_id "
        "FROM simulation_revisions s WHERE s.revision_id = j.project_revision_id), '') FROM jobs j "
        "ORDER BY j.created_at, j.job_id");
    std::vector<Job> jobs;
    while (q.step()) {
        Job j;
        j.JobID = q.column_text(0);
        j.Name = q.column_text(1);
        j.Status = q.column_text(2);
        auto created = parse_rfc3339(q.column_text(3));
        // One unreadable time fails the whole list; no job is left out silently.
        if (created.err)
            return {{}, created.err};
        j.CreatedAt = created.value;
        j.SimulationID = q.column_text(4);
        jobs.push_back(std::move(j));
    }
    if (q.error())
        return {{}, q.error()};
    return {std::move(jobs), Error()};
}

namespace {

// The part after the last slash: plots/wall/log gives log, and a role without a slash is returned
// whole.
std::string lastElement(const std::string& role)
{
    const auto slash = role.rfind('/');
    return slash == std::string::npos ? role : role.substr(slash + 1);
}

// Missing key, wrong type and non-object all give an empty string, so manifests with optional
// members need no checks at the call sites.
std::string textAt(const json::Value& v, const char* key)
{
    const json::Value* f = v.is_object() ? v.find(key) : nullptr;
    return f && f->is_string() ? f->text() : std::string();
}

// Returns a reference into v, or to one shared empty list, so v must outlive the result. Callers
// can loop over it without testing whether the member exists.
const json::Value& listAt(const json::Value& v, const char* key)
{
    static const json::Value empty = json::Value::array();
    const json::Value* f = v.is_object() ? v.find(key) : nullptr;
    return f && f->is_array() ? *f : empty;
}

// Goes one level deeper: for a member canonical holding an object with artifact_id ab12 it returns
// ab12. An absent member gives an empty string, which place() skips.
std::string artifactIDOf(const json::Value& v, const char* key)
{
    const json::Value* f = v.is_object() ? v.find(key) : nullptr;
    return f ? textAt(*f, "artifact_id") : std::string();
}

// Gives the artifact its readable path unless it has one, and lists it
// among the job's resources at the path it keeps.
void place(readableProjectArchive& a, const std::string& jobID, const std::string& artifactID,
           const std::string& path, const std::string& label)
{
    // Optional manifest members arrive here as empty ids, so callers need not test them.
    if (artifactID.empty())
        return;
    // emplace does not replace an existing entry, so the first path given to an artifact stays.
    // When two jobs share a mesh, it is kept in the first job's folder and the second job's
    // resource list points there. The order of the calls therefore decides where shared artifacts
    // are found.
    const auto kept = a.ArtifactPaths.emplace(artifactID, path).first;
    const auto dir = a.JobDirs.find(jobID);
    // An artifact of a job without a folder still gets its path, but is listed under no job.
    if (dir != a.JobDirs.end())
        a.JobResources[dir->second].push_back({label, kept->second, ""});
}

Result<json::Value> readManifest(const Context& ctx, artifactstore::Store& artifacts,
                                 const std::string& id)
{
    auto bytes = artifactstore::ReadArtifact(ctx, artifacts, id);
    if (bytes.err)
        return {{}, bytes.err};
    auto doc = json::parse(bytes.value);
    if (doc.err)
        return {{}, doc.err};
    // The callers look up members by key, so a list or a bare value is refused here, with the id
    // in the message.
    if (!doc.value.is_object())
        return {{}, Error::make("manifest " + id + " is not a JSON object")};
    return doc;
}

// Two roles have names of their own, solver-input and solver-postprocessing. The other entries
// match what the rule below would give, for example mesh-binding and mesh_binding.json.
std::string inputFileName(const std::string& role)
{
    static const std::map<std::string, std::string> names = {
        {"params", "params.json"},
        {"mesh-binding", "mesh_binding.json"},
        {"result-control", "result_control.json"},
        {"scan-point", "scan_point.json"},
        {"mesh-manifest", "mesh_manifest.json"},
        {"compilation-manifest", "compilation_manifest.json"},
        {"solver-input", "Kor.json"},
        {"solver-postprocessing", "postprocessing.json"},
    };
    if (const auto it = names.find(role); it != names.end())
        return it->second;
    // A role outside the table keeps its name with dashes turned into underscores, so wall-heat
    // becomes wall_heat.json.
    std::string name = role;
    for (char& c : name)
        if (c == '-')
            c = '_';
    return name + ".json";
}

std::string referenceFileName(const std::string& role, const std::string& activeMeshFile)
{
    if (role == "active-mesh") {
        // Only the extension of the recorded file is kept: grid/wing.vtu contributes .vtu. With no
        // file name known the extension is empty.
        const std::string ext = fs::path(activeMeshFile).extension().string();
        return "计算网格" + ext;
    }
    if (role == "calculation-boundary-mesh")
        return "边界网格.vtk";
    if (role == "calculation-edge-mesh")
        return "边线网格.vtk";
    return role;
}

// Gives readable paths to the input documents of each job. JobDirs must be filled before, as it
// supplies the folders. The first unreadable manifest ends the whole capture with its error.
Error captureReadableInputs(const Context& ctx, readableProjectArchive& a, const sql::Conn& conn,
                            artifactstore::Store& artifacts)
{
    // The inner join leaves out jobs without a project revision, since they have no input
    // manifest. The oldest job comes first, so inputs shared by several jobs end up in its folder.
    sql::Stmt q(conn,
                "SELECT j.job_id, r.manifest_artifact_id FROM jobs j JOIN project_revisions r "
                "ON r.revision_id = j.project_revision_id ORDER BY j.created_at, j.job_id");
    while (q.step()) {
        const std::string jobID = q.column_text(0);
        const std::string manifestID = q.column_text(1);
        auto manifest = readManifest(ctx, artifacts, manifestID);
        if (manifest.err)
            return manifest.err;
        const auto dir = a.JobDirs.find(jobID);
        const std::string folder =
            archiveJoinPath({dir == a.JobDirs.end() ? "" : dir->second, "输入配置"});
        place(a, jobID, manifestID, archiveJoinPath({folder, "输入清单.json"}),
              "历史输入 / 输入清单");
        // Filled in while the documents are read and needed for the references afterwards, so the
        // two loops must keep this order. It is reset for each job, so one job's mesh name does
        // not carry over to the next.
        std::string activeMeshFile;
        for (const char* list : {"authored", "compiled"})
            for (const json::Value& doc : listAt(manifest.value, list).items()) {
                const std::string role = textAt(doc, "role");
                const std::string id = textAt(doc, "artifact_id");
                const std::string name = inputFileName(role);
                place(a, jobID, id, archiveJoinPath({folder, name}), "历史输入 / " + name);
                // This document is opened as well as placed, because the mesh extension is found
                // only inside it.
                if (role == "mesh-manifest") {
                    auto mesh = readManifest(ctx, artifacts, id);
                    if (mesh.err)
                        return mesh.err;
                    activeMeshFile = textAt(mesh.value, "active_mesh_file");
                }
            }
        for (const json::Value& doc : listAt(manifest.value, "references").items()) {
            const std::string name = referenceFileName(textAt(doc, "role"), activeMeshFile);
            place(a, jobID, textAt(doc, "artifact_id"), archiveJoinPath({folder, name}),
                  "历史输入 / " + name);
        }
    }
    // The loop also ends when a step fails, and this hands that error on; after a normal end it is
    // empty.
    return q.error();
}

// Lays out one published result: the canonical file, its manifest, then supports and series. It
// only assigns paths and labels and reads no artifact contents, so nothing here can fail.
void addPublishedResult(readableProjectArchive& a, const std::string& jobID,
                        const std::string& manifestID, const std::string& folder,
                        const json::Value& m)
{
    place(a, jobID, artifactIDOf(m, "canonical"), archiveJoinPath({folder, "result.vtu"}),
          "求解结果 / result.vtu");
    place(a, jobID, manifestID, archiveJoinPath({folder, "结果清单.json"}),
          "求解结果 / 字段、全局量及来源清单");
    const auto& supports = listAt(m, "supports").items();
    // The position i goes into the name, which can thus tell apart supports whose roles end in the
    // same element.
    for (std::size_t i = 0; i < supports.size(); ++i) {
        const json::Value* artifact = supports[i].find("artifact");
        const std::string role = artifact ? textAt(*artifact, "role") : "";
        const std::string name = archiveObjectDir(i, lastElement(role), "support.vtk");
        place(a, jobID, artifact ? textAt(*artifact, "artifact_id") : "",
              archiveJoinPath({folder, "计算支撑网格", name}),
              "计算支撑网格 / " + textAt(supports[i], "kind"));
    }
    const auto& series = listAt(m, "series").items();
    for (std::size_t j = 0; j < series.size(); ++j) {
        const std::string label = textAt(series[j], "label");
        const std::string dir =
            archiveJoinPath({folder, "结果序列", archiveObjectDir(j, label, "结果序列")});
        for (const json::Value& frame : listAt(series[j], "frames").items()) {
            const json::Value* sample = frame.find("sample_id");
            // A sample id that is missing, not a number or not readable as an integer counts as 0.
            const long long id = sample && sample->is_number() ? sample->as_int64().value_or(0) : 0;
            char file[64];
            // Padding to six digits makes the files sort by number: 42 is written as 000042 and
            // comes before 001000. Longer ids are not cut.
            std::snprintf(file, sizeof file, "采样-%06lld.vtu", id);
            place(a, jobID, textAt(frame, "artifact_id"), archiveJoinPath({dir, file}),
                  label + " / 采样 " + std::to_string(id));
        }
        place(a, jobID, artifactIDOf(series[j], "value_artifact"),
              archiveJoinPath({dir, "values.json"}), label + " / 数值");
    }
}

// Lays out one derivation: its manifest, the values with their labels, then the remaining files.
void addDerivedResult(readableProjectArchive& a, const std::string& jobID,
                      const std::string& manifestID, const std::string& folder,
                      const json::Value& m)
{
    place(a, jobID, manifestID, archiveJoinPath({folder, "派生清单.json"}),
          "派生结果 / " + textAt(m, "state") + " / 清单");
    // Values can be listed a second time under artifacts. Their ids are remembered so that the
    // second loop does not add them to the job's resources again as plain files.
    std::set<std::string> valueIDs;
    const auto& values = listAt(m, "values").items();
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string label = textAt(values[i], "label");
        const std::string id = artifactIDOf(values[i], "artifact");
        valueIDs.insert(id);
        place(a, jobID, id,
              archiveJoinPath({folder, "数值", archiveObjectDir(i, label, "数值") + ".json"}),
              "派生数值 / " + label);
    }
    const auto& files = listAt(m, "artifacts").items();
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string id = textAt(files[i], "artifact_id");
        // The skipped entry still uses up its position: with values at 0 and 1, a log at 2 is
        // named with index 2.
        if (valueIDs.contains(id))
            continue;
        const std::string role = textAt(files[i], "role");
        std::string name = lastElement(role);
        // A role ending in log becomes deriver.log, a name without a dot such as summary becomes
        // summary.json, and plot.csv stays as it is.
        if (name == "log")
            name = "deriver.log";
        else if (name.find('.') == std::string::npos)
            name += ".json";
        place(a, jobID, id,
              archiveJoinPath({folder, "文件", archiveObjectDir(i, name, "结果文件")}),
              "派生文件 / " + role);
    }
}

// Lists results and derivations in one sequence. Descending order on the first column puts result
// before derived; within a job the active one comes first, then the others by time, with the
// manifest id to settle ties. A derivation is active only if its result set names it and that set
// is itself the job's active one. The left joins keep rows without a partner, which then count as
// not active.
constexpr const char* kPublications =
    "SELECT 'result', r.job_id, r.manifest_artifact_id, "
    "CASE WHEN j.active_result_set_id = r.result_set_id THEN 1 ELSE 0 END, r.published_at "
    "FROM result_sets r LEFT JOIN jobs j ON j.job_id = r.job_id "
    "UNION ALL SELECT 'derived', d.job_id, d.manifest_artifact_id, "
    "CASE WHEN s.active_derivation_revision_id = d.revision_id AND j.active_result_set_id = "
    "s.result_set_id "
    "THEN 1 ELSE 0 END, d.published_at FROM derivation_revisions d "
    "LEFT JOIN result_sets s ON s.result_set_id = d.result_set_id LEFT JOIN jobs j ON j.job_id = "
    "d.job_id "
    "ORDER BY 1 DESC, 2 ASC, 4 DESC, 5 ASC, 3 ASC";

} // namespace

// Adds the run history to the readable archive in two passes: first paths for inputs and
// publications, then one entry for each file to be stored. The second pass relies on ArtifactPaths
// being complete, and JobDirs must have been filled by the caller.
Error captureReadableRuntime(const Context& ctx, readableProjectArchive& a,
                             const runtimeArchive* archive, artifactstore::Store& artifacts)
{
    if (archive == nullptr)
        return Error();
    archiveDatabase archived;
    if (Error e = archived.open(archive->DatabasePath))
        return e;
    {
        auto conn = archived.db->acquire(ctx);
        if (conn.err)
            return conn.err;
        if (Error e = captureReadableInputs(ctx, a, conn.value, artifacts))
            return e;
        // Counts the publications for each pair of job and kind. A new key starts at 0, and as the
        // active one sorts first it gets 0; two older results of the same job then get 1 and 2.
        // Without an active one the oldest gets 0.
        std::map<std::pair<std::string, std::string>, std::size_t> seen;
        sql::Stmt q(conn.value, kPublications);
        // Results are handled before derivations, so an artifact that both name keeps its path in
        // the result folder.
        while (q.step()) {
            const std::string kind = q.column_text(0);
            const std::string jobID = q.column_text(1);
            const std::string manifestID = q.column_text(2);
            const bool active = q.column_int(3) == 1;
            auto manifest = readManifest(ctx, artifacts, manifestID);
            if (manifest.err)
                return manifest.err;
            const std::size_t n = seen[{jobID, kind}]++;
            const auto dir = a.JobDirs.find(jobID);
            const char* label = active ? "当前结果" : "历史结果";
            const std::string folder = archiveJoinPath({dir == a.JobDirs.end() ? "" : dir->second,
                                                        kind == "result" ? "求解结果" : "派生结果",
                                                        archiveObjectDir(n, label, label)});
            if (kind == "result")
                addPublishedResult(a, jobID, manifestID, folder, manifest.value);
            else
                addDerivedResult(a, jobID, manifestID, folder, manifest.value);
        }
        if (q.error())
            return q.error();
    }
    a.Entries.push_back(
        {"恢复数据/runtime.sqlite", kRuntimeDatabaseMember, "", archive->DatabasePath, ""});
    // Both runtime files get a readable path and also keep the member name used for restoring, in
    // the second field.
    a.Entries.push_back(
        {"恢复数据/project.json", kRuntimeProjectMember, "", archive->ProjectPath, ""});
    for (const std::string& id : archive->ArtifactIDs) {
        // The first two characters of the id name the subfolder, so ab12 is found under
        // artifacts/ab/ab12.
        const std::string shard = id.substr(0, 2);
        const auto readable = a.ArtifactPaths.find(id);
        // An artifact with a readable path is stored there; one that no manifest led to goes to
        // the resource folder of the restore data. So each listed id gets exactly one entry, and
        // the second path gives its place in the artifact store layout.
        a.Entries.push_back({readable != a.ArtifactPaths.end()
                                 ? readable->second
                                 : archiveJoinPath({"恢复数据/资源", shard, id}),
                             archiveJoinPath({"artifacts", shard, id}), id, "", ""});
    }
    return Error();
}

} // namespace kor::app
