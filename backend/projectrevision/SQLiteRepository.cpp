// The SQL revision repository. Every statement of a commit runs on the
// commit's own transaction: the handle has one connection, and a statement
// on the handle would wait for the lease the transaction holds.
#include "RevisionSQLiteRepository.h"

#include "Registry.h"
#include "RevisionErrors.h"
#include "RuntimeTables.h"
#include "SQLiteRepository.h"
#include "detail/commit_rules.h"

namespace kor::projectrevision {

namespace {

// Stores revisions in SQLite and turns a commit command into a revision row, its artifact
// references, a job and a SOLVE operation, written together in one transaction. New runs Migrate
// before it builds a repository, so the tables exist before the first call. Commit passes through
// detail::dispatchCommit, which checks the command and only then calls back into commitTx. The
// read methods and commitTx share getRevision, so a submission carries the revision as the table
// holds it, not as the command gave it.
constexpr const char* kRevisionSchema =
    "CREATE TABLE IF NOT EXISTS projects (project_id TEXT PRIMARY KEY, name TEXT, created_at TEXT "
    "NOT NULL, "
    "updated_at TEXT NOT NULL, authoring_version TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS project_revisions (revision_id TEXT PRIMARY KEY, "
    "project_id TEXT NOT NULL REFERENCES projects(project_id) ON DELETE CASCADE, "
    "authoring_version TEXT NOT NULL, "
    "manifest_artifact_id TEXT NOT NULL REFERENCES artifacts(artifact_id), "
    "solve_input_artifact_id TEXT NOT NULL REFERENCES artifacts(artifact_id), created_at TEXT NOT "
    "NULL);"
    "CREATE INDEX IF NOT EXISTS idx_project_revisions_project "
    "ON project_revisions(project_id, created_at, revision_id);"
    "CREATE TABLE IF NOT EXISTS simulation_revisions (revision_id TEXT PRIMARY KEY "
    "REFERENCES project_revisions(revision_id) ON DELETE CASCADE, simulation_id TEXT NOT NULL);";
// Earlier builds created empty stand-ins of the two revision tables with
// fewer columns; they never held rows and are replaced.
constexpr const char* kStandInColumns =
    "SELECT COUNT(*) FROM pragma_table_info('project_revisions') WHERE name = 'authoring_version'";
constexpr const char* kStandInTable =
    "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'project_revisions'";
// The simulation table goes first because its rows refer to project_revisions.
constexpr const char* kDropStandIns =
    "DROP TABLE IF EXISTS simulation_revisions; DROP TABLE IF EXISTS project_revisions;";
constexpr const char* kProjectHead = "SELECT authoring_version FROM projects WHERE project_id = ?1";
// A revision id that is already stored keeps its first row, created_at included. The insert then
// succeeds without a change, and commitTx must compare the stored row to tell a repeat from a
// conflict.
constexpr const char* kInsertRevision = "INSERT INTO project_revisions (revision_id, project_id, "
                                        "authoring_version, manifest_artifact_id, "
                                        "solve_input_artifact_id, created_at) VALUES (?1, ?2, ?3, "
                                        "?4, ?5, ?6) ON CONFLICT(revision_id) DO NOTHING";
constexpr const char* kInsertSimulationRevision =
    "INSERT INTO simulation_revisions (revision_id, simulation_id) VALUES (?, ?) ON "
    "CONFLICT(revision_id) DO NOTHING";
// The outer join keeps revisions that have no simulation row; they come back with an empty
// simulation id, the mark of a plain project revision.
constexpr const char* kSelectRevision =
    "SELECT r.revision_id, r.project_id, r.authoring_version, r.manifest_artifact_id, "
    "r.solve_input_artifact_id, "
    "r.created_at, COALESCE(s.simulation_id, '') FROM project_revisions r "
    "LEFT JOIN simulation_revisions s ON s.revision_id = r.revision_id WHERE r.revision_id = ?1";
constexpr const char* kJobRevision = "SELECT project_revision_id FROM jobs WHERE job_id = ?";

// The chained error value lets callers test for the kind of failure while the text carries the
// detail.
Error invalidStored(const std::string& detail)
{
    return Error::chain(ErrInvalidRevisionCommand().text() + ": " + detail,
                        ErrInvalidRevisionCommand());
}

// A COUNT query yields one row even when nothing matches, so a missing row without a statement
// error is still reported as an error and not read as 0.
Result<std::int64_t> count(const sql::Conn& conn, const char* query)
{
    sql::Stmt q(conn, query);
    if (!q.step())
        return {0, q.error() ? q.error() : Error::make("sql: no row")};
    return {q.column_int(0), Error()};
}

// Drops the tables only when project_revisions exists without authoring_version: a table count of
// 1 with a column count of 0. Must run before kRevisionSchema, whose IF NOT EXISTS would keep the
// narrower table.
Error replaceStandIns(const sql::Conn& conn)
{
    auto table = count(conn, kStandInTable);
    // A missing table also shows 0 matching columns, so its absence has to be settled before the
    // column count can mean anything. With no error and a count of 0 this returns success.
    if (table.err || table.value == 0)
        return table.err;
    auto columns = count(conn, kStandInColumns);
    if (columns.err || columns.value > 0)
        return columns.err;
    return const_cast<sql::Conn&>(conn).exec(kDropStandIns);
}

// One revision with its simulation id, through the handle's lease or a
// transaction's.
Result<Revision> getRevision(const sql::Conn& conn, const std::string& revisionID)
{
    sql::Stmt q(conn, kSelectRevision);
    q.text(1, revisionID);
    // No row without a statement error means an unknown id, which callers can tell apart from a
    // database failure.
    if (!q.step())
        return {{}, q.error() ? q.error() : ErrRevisionNotFound()};
    Revision r;
    r.ID = q.column_text(0);
    r.ProjectID = q.column_text(1);
    r.AuthoringVersion = q.column_text(2);
    r.ManifestArtifactID = q.column_text(3);
    r.SolveInputArtifactID = q.column_text(4);
    auto created = parse_rfc3339(q.column_text(5));
    if (created.err)
        return {{}, created.err};
    r.CreatedAt = created.value;
    r.SimulationID = q.column_text(6);
    return {std::move(r), Error()};
}

// Compares what a repeated commit must share with the stored row. The id is left out because it
// was the lookup key, and CreatedAt because a repeat arrives at a later time.
bool sameIdentity(const Revision& a, const Revision& b)
{
    return a.ProjectID == b.ProjectID && a.SimulationID == b.SimulationID &&
           a.AuthoringVersion == b.AuthoringVersion &&
           a.ManifestArtifactID == b.ManifestArtifactID &&
           a.SolveInputArtifactID == b.SolveInputArtifactID;
}

// A project commit needs the stored head to equal the expected version: head "v3" against expected
// "v2" is a conflict. A simulation commit needs only the project row here, since its version is
// checked by the authority that dispatchCommit runs it under.
Error checkHead(const sql::Conn& conn, const CommitCommand& cmd)
{
    sql::Stmt head(conn, kProjectHead);
    head.text(1, cmd.ProjectID);
    if (!head.step())
        return head.error() ? head.error() : ErrProjectNotFound();
    if (cmd.SimulationID.empty() && head.column_text(0) != cmd.ExpectedAuthoringVersion)
        return ErrAuthoringVersionConflict();
    return Error();
}

// Writes the simulation row second, as it refers to the revision row. Both inserts tolerate an
// existing id, so success does not prove that the stored row matches the command.
Error writeRevision(const sql::Conn& conn, const CommitCommand& cmd, const std::string& at)
{
    const Revision& r = cmd.Revision;
    if (Error e = sql::Stmt(conn, kInsertRevision)
                      .text(1, r.ID)
                      .text(2, r.ProjectID)
                      .text(3, r.AuthoringVersion)
                      .text(4, r.ManifestArtifactID)
                      .text(5, r.SolveInputArtifactID)
                      .text(6, at)
                      .run())
        return e;
    if (cmd.SimulationID.empty())
        return Error();
    return sql::Stmt(conn, kInsertSimulationRevision).text(1, r.ID).text(2, cmd.SimulationID).run();
}

} // namespace

// Can run on each start: existing tables with the current columns are left alone. The runtime and
// artifact migrations come first, and the revision tables have foreign keys into artifacts.
Error Migrate(const Context& ctx, sql::Database* db)
{
    if (!db)
        return invalidStored("sqlite database is required");
    if (Error e = runtime::Migrate(ctx, db))
        return e;
    if (Error e = artifactstore::MigrateRegistry(ctx, db))
        return e;
    // Leased only after the other two migrations, which receive the handle itself; a statement of
    // theirs on the handle would wait for a lease held here.
    auto conn = db->acquire(ctx);
    if (conn.err)
        return conn.err;
    if (Error e = replaceStandIns(conn.value))
        return Error::wrap("create project revision schema", e);
    if (Error e = conn.value.exec(kRevisionSchema))
        return Error::wrap("create project revision schema", e);
    return Error();
}

// Normalized options guarantee that commitTx can call now and newID without testing them. The
// repository works through the given database pointer, so the database must outlive it.
Result<std::unique_ptr<SQLiteRepository>>
SQLiteRepository::New(const Context& ctx, sql::Database* db, RepositoryOptions options)
{
    if (Error e = Migrate(ctx, db))
        return {nullptr, e};
    return {std::unique_ptr<SQLiteRepository>(
                new SQLiteRepository(db, detail::normalizeOptions(std::move(options)))),
            Error()};
}

Result<Submission> SQLiteRepository::Commit(const Context& ctx, const CommitCommand& cmd)
{
    return detail::dispatchCommit(options, cmd, [&] { return commitTx(ctx, cmd); });
}

// Expects a command that validateCommit has accepted. Each early return leaves before
// tx.value.commit(), so no step may be moved behind that call.
Result<Submission> SQLiteRepository::commitTx(const Context& ctx, const CommitCommand& cmd)
{
    auto conn = db->acquire(ctx);
    if (conn.err)
        return {{}, conn.err};
    auto tx = sql::Tx::begin(conn.value, true);
    if (tx.err)
        return {{}, tx.err};
    // Checked inside the transaction that also writes the revision, so the head is compared and
    // the rows are added as one unit.
    if (Error e = checkHead(conn.value, cmd))
        return {{}, e};
    // One clock reading serves the references, the revision row and the job, so their times agree.
    const SysTime now = options.now();
    const std::string at = format_rfc3339(now);
    std::vector<artifactstore::Reference> references;
    for (const ArtifactLink& l : cmd.Links)
        references.push_back({l.Role, l.ArtifactID});
    // Artifacts are registered before the revision row, whose manifest and solver input columns
    // refer to them.
    if (Error e = artifactstore::RegisterReferences(
            ctx, &tx.value, "project_revision", cmd.Revision.ID, cmd.Artifacts, references, now))
        return {{}, e};
    if (Error e = writeRevision(conn.value, cmd, at))
        return {{}, e};
    // Read back because the insert may have kept an older row. Committing the same revision again
    // returns the first CreatedAt, while the same id with, say, another project id fails the
    // comparison below.
    auto stored = getRevision(conn.value, cmd.Revision.ID);
    if (stored.err)
        return {{}, stored.err};
    if (!sameIdentity(stored.value, cmd.Revision))
        return {{}, Error::make("revision " + cmd.Revision.ID + " registry conflict")};

    // Fresh ids are drawn for each commit, so repeating a revision submits another job for it. The
    // generator may throw; that leaves before the commit, and dispatchCommit turns a
    // std::runtime_error into an error result.
    const std::string jobID = options.newID("job");
    const std::string operationID = options.newID("op");
    const runtime::SubmitJobCommand submit{cmd.ProjectID, cmd.Revision.ID, cmd.Name,
                                           cmd.Revision.ID};
    auto made = runtime::InsertSubmittedJob(ctx, &tx.value, jobID, operationID, submit, now);
    if (made.err)
        return {{}, made.err};
    if (Error e = tx.value.commit())
        return {{}, e};
    return {Submission{std::move(stored.value), std::move(made.value.first),
                       std::move(made.value.second)},
            Error()};
}

Result<Revision> SQLiteRepository::GetRevision(const Context& ctx, const std::string& revisionID)
{
    auto conn = db->acquire(ctx);
    if (conn.err)
        return {{}, conn.err};
    return getRevision(conn.value, revisionID);
}

// Two lookups under one lease: job to revision id, then revision id to record. An unknown job, a
// job without a revision id and an id with no stored revision all give ErrRevisionNotFound.
Result<Revision> SQLiteRepository::GetRevisionForJob(const Context& ctx, const std::string& jobID)
{
    auto conn = db->acquire(ctx);
    if (conn.err)
        return {{}, conn.err};
    // The id is copied out of the inner block so that the job statement ends before getRevision
    // prepares its own on the same connection.
    std::string revisionID;
    {
        sql::Stmt q(conn.value, kJobRevision);
        q.text(1, jobID);
        if (!q.step())
            return {{}, q.error() ? q.error() : ErrRevisionNotFound()};
        // NULL becomes an empty string, so the blank test below covers both.
        revisionID = q.is_null(0) ? "" : q.column_text(0);
    }
    if (revisionID.find_first_not_of(" \t\r\n\v\f") == std::string::npos)
        return {{}, ErrRevisionNotFound()};
    return getRevision(conn.value, revisionID);
}

} // namespace kor::projectrevision
