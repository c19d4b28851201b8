// The result set repository over the metadata database. Every statement of
// a publication runs inside its one write transaction (the database has a
// single connection, so a statement outside it would wait for ever); the
// job view is read only after the commit.
#include "ResultSetSQLiteRepository.h"

#include "Registry.h"
#include "RuntimeTables.h"
#include "SQLiteRepository.h"

namespace kor::resultpublisher {

namespace {

// The UNIQUE columns allow one result set per job and one per attempt. IF NOT EXISTS leaves an
// existing table as it is, whatever its columns, which is why replacePlaceholder has to run before
// this.
constexpr const char* kCreateSchema =
    "CREATE TABLE IF NOT EXISTS result_sets (result_set_id TEXT PRIMARY KEY, "
    "job_id TEXT NOT NULL UNIQUE REFERENCES jobs(job_id) ON DELETE CASCADE, "
    "source_attempt_id TEXT NOT NULL UNIQUE REFERENCES attempts(attempt_id), "
    "manifest_artifact_id TEXT NOT NULL REFERENCES artifacts(artifact_id), "
    "canonical_artifact_id TEXT NOT NULL REFERENCES artifacts(artifact_id), "
    "canonical_artifact_size INTEGER NOT NULL CHECK(canonical_artifact_size >= 0), "
    "published_at TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS idx_result_sets_job ON result_sets(job_id);";
// Older databases hold a placeholder result_sets of two columns that no
// build ever wrote to; it is replaced while it is empty.
constexpr const char* kHasColumns = "SELECT COUNT(*) FROM pragma_table_info('result_sets') "
                                    "WHERE name = 'canonical_artifact_id'";
constexpr const char* kTableExists =
    "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'result_sets'";
constexpr const char* kCountRows = "SELECT COUNT(*) FROM result_sets";
constexpr const char* kDropPlaceholder = "DROP TABLE result_sets";
// The column order must match the bindings 1 to 7 in publishInTx. This is a plain INSERT, so a
// second row for the same job or attempt breaks a UNIQUE constraint and fails the publication.
constexpr const char* kInsert =
    "INSERT INTO result_sets (result_set_id, job_id, source_attempt_id, manifest_artifact_id, "
    "canonical_artifact_id, canonical_artifact_size, published_at) VALUES (?, ?, ?, ?, ?, ?, ?)";
constexpr const char* kSetActive = "UPDATE jobs SET active_result_set_id = ? WHERE job_id = ?";
// ReadResultSetForJob reads these columns by position, 0 to 6, so a change in the order here must
// be made there too.
constexpr const char* kSelectForJob =
    "SELECT result_set_id, job_id, source_attempt_id, manifest_artifact_id, canonical_artifact_id, "
    "canonical_artifact_size, published_at FROM result_sets WHERE job_id = ?";

Error invalid(const char* detail)
{
    return Error::chain(ErrInvalidPublication().text() + ": " + detail, ErrInvalidPublication());
}

// A missing row is turned into an error, so a value of 0 with no error really is a count of zero.
Result<std::int64_t> count(const sql::Conn& conn, const char* query)
{
    sql::Stmt q(conn, query);
    if (!q.step())
        return {0, q.error() ? q.error() : Error::make("sql: no row")};
    return {q.column_int(0), Error()};
}

// Drops the empty placeholder table of older databases.
Error replacePlaceholder(sql::Conn& conn)
{
    // With no table there is nothing to replace: the error returned is then empty and Migrate goes
    // on to create the table.
    const auto exists = count(conn, kTableExists);
    if (exists.err || exists.value == 0)
        return exists.err;
    // A table that has canonical_artifact_id already has the current layout and is kept with its
    // rows.
    const auto complete = count(conn, kHasColumns);
    if (complete.err || complete.value > 0)
        return complete.err;
    const auto rows = count(conn, kCountRows);
    if (rows.err)
        return rows.err;
    // Dropping the table would lose these rows, so the migration stops with an error instead.
    if (rows.value > 0)
        return Error::make("result_sets holds rows in an unknown layout");
    return conn.exec(kDropPlaceholder);
}

runtime::Time clock_now_utc(const RepositoryClock& clock)
{
    return clock ? clock()
                 : std::chrono::time_point_cast<runtime::Time::duration>(
                       std::chrono::system_clock::now());
}

} // namespace

// Can be run on each start: the steps create or replace just what is absent or outdated. The order
// matters, because result_sets refers to jobs, attempts and artifacts, which belong to the two
// migrations called first.
Error Migrate(const Context& ctx, sql::Database* db)
{
    if (db == nullptr)
        return Error::chain(ErrInvalidPublication().text() + ": database is required",
                            ErrInvalidPublication());
    if (Error e = runtime::Migrate(ctx, db))
        return e;
    if (Error e = artifactstore::MigrateRegistry(ctx, db))
        return e;
    // Acquired after the two migrations above, which are handed the database rather than a
    // connection. As there is a single connection, holding it across those calls could block them.
    auto conn = db->acquire(ctx);
    if (conn.err)
        return conn.err;
    // kSetActive writes this column, so a jobs table without it must gain it before the first
    // publication.
    if (Error e = runtime::ensureSQLiteColumn(conn.value, "jobs", "active_result_set_id", "TEXT"))
        return e;
    if (Error e = replacePlaceholder(conn.value))
        return Error::wrap("create result publication schema", e);
    if (Error e = conn.value.exec(kCreateSchema))
        return Error::wrap("create result publication schema", e);
    return Error();
}

SQLiteRepository::SQLiteRepository(sql::Database* db, runtime::Repository* runtimeRepo,
                                   RepositoryClock clock)
    : db(db), runtimeRepo(runtimeRepo), clock(std::move(clock))
{
}

// Checks and migrates before constructing, so a caller gets either a repository whose schema is in
// place or a null pointer with the error. Both pointers are kept as given and used by later calls,
// so they must stay valid as long as the repository is used.
Result<std::unique_ptr<SQLiteRepository>> SQLiteRepository::New(const Context& ctx,
                                                                sql::Database* db,
                                                                runtime::Repository* runtimeRepo,
                                                                RepositoryClock clock)
{
    if (db == nullptr || runtimeRepo == nullptr)
        return {nullptr, invalid("database and runtime are required")};
    if (Error e = Migrate(ctx, db))
        return {nullptr, e};
    return {
        std::unique_ptr<SQLiteRepository>(new SQLiteRepository(db, runtimeRepo, std::move(clock))),
        Error()};
}

// Does the writes of a publication without committing. On any error Publish returns before its
// commit, so the steps take effect together or not at all. The single time passed in goes to the
// references, the row and the attempt completion, which keeps them in agreement.
Error SQLiteRepository::publishInTx(const Context& ctx, sql::Tx& tx, const PublishCommand& cmd,
                                    runtime::Time at)
{
    const ResultSet& s = cmd.Set;
    // Comes before the insert, whose manifest and canonical columns are foreign keys into
    // artifacts.
    if (Error e = artifactstore::RegisterReferences(ctx, &tx, "result_set", s.ID, cmd.Artifacts,
                                                    cmd.References, at))
        return e;
    sql::Stmt ins(tx.conn(), kInsert);
    ins.text(1, s.ID).text(2, s.JobID).text(3, s.SourceAttemptID).text(4, s.ManifestArtifactID);
    ins.text(5, s.CanonicalArtifactID).integer(6, s.CanonicalArtifactSize).text(7, formatTime(at));
    if (Error e = ins.run())
        return e;
    // The completion yields the job that owns the attempt. The row above was inserted with the job
    // named by the command, so a mismatch must be returned as an error to keep that row from being
    // committed.
    const auto owner = runtime::CompleteAttemptInTx(ctx, &tx, at, cmd.Completion);
    if (owner.err)
        return owner.err;
    if (owner.value != s.JobID)
        return invalid("publication attempt belongs to another job");
    // Points the job at its new set within the same transaction, so no committed state has the
    // pointer without the row.
    sql::Stmt up(tx.conn(), kSetActive);
    up.text(1, s.ID).text(2, s.JobID);
    return up.run();
}

// Writes inside one transaction, commits, then reads the job view through the runtime repository.
Result<Published> SQLiteRepository::Publish(const Context& ctx, const PublishCommand& cmd)
{
    if (Error e = validatePublish(cmd))
        return {{}, e};
    ResultSet stored = cmd.Set;
    {
        // The enclosing block ends the life of the transaction and then of the connection before
        // GetJob runs. Without it GetJob would wait for the connection this call still holds.
        auto conn = db->acquire(ctx);
        if (conn.err)
            return {{}, conn.err};
        auto tx = sql::Tx::begin(conn.value, true);
        if (tx.err)
            return {{}, tx.err};
        // Read after the connection and transaction are obtained, so time spent waiting for them
        // does not make the stamp older than the write. The same value is stored in the row and
        // returned to the caller.
        stored.PublishedAt = clock_now_utc(clock);
        if (Error e = publishInTx(ctx, tx.value, cmd, stored.PublishedAt))
            return {{}, e};
        if (Error e = tx.value.commit())
            return {{}, e};
    }
    // The publication is already committed here. If reading the view fails, the set is returned
    // together with the error, so an error from this point does not mean that nothing was
    // published.
    auto view = runtimeRepo->GetJob(ctx, stored.JobID);
    return {{std::move(stored), std::move(view.value)}, view.err};
}

Result<ResultSet> SQLiteRepository::GetForJob(const Context& ctx, const std::string& jobID)
{
    auto conn = db->acquire(ctx);
    if (conn.err)
        return {{}, conn.err};
    return ReadResultSetForJob(conn.value, jobID);
}

// Takes a connection instead of the database, so code that already holds the single connection can
// call it without acquiring another.
Result<ResultSet> ReadResultSetForJob(const sql::Conn& conn, const std::string& jobID)
{
    sql::Stmt q(conn, kSelectForJob);
    q.text(1, jobID);
    // step gives false both for a failure and for an empty result; the statement's error tells
    // them apart, and only the latter becomes "not found".
    if (!q.step())
        return {{}, q.error() ? q.error() : ErrResultSetNotFound()};
    ResultSet s;
    s.ID = q.column_text(0);
    s.JobID = q.column_text(1);
    s.SourceAttemptID = q.column_text(2);
    s.ManifestArtifactID = q.column_text(3);
    s.CanonicalArtifactID = q.column_text(4);
    s.CanonicalArtifactSize = q.column_int(5);
    // Reads back the text written by formatTime. If it does not parse, the error is returned along
    // with the other fields already filled.
    const auto at = runtime::parseRuntimeTime(q.column_text(6));
    s.PublishedAt = at.value;
    return {std::move(s), at.err};
}

} // namespace kor::resultpublisher
