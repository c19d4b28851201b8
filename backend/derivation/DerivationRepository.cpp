// The derivation repositories. The SQL form runs each command as one
// transaction on the metadata database's connection and orders revisions
// by their instants (kor_instant), not by the stored texts, whose fraction
// digits vary; the memory form takes the same newest revision.
#include "DerivationRepository.h"

#include "DerivationRecipe.h"
#include "Registry.h"
#include "ResultSetSQLiteRepository.h"
#include "RuntimeTables.h"
#include "SQLiteRepository.h"

#include <algorithm>
#include <cctype>

namespace kor::derivation {

// The error lives in a function-local static, so it is built on first use and does not depend on
// the initialization order of other source files. Callers get a reference to the one shared
// object, which invalid() puts at the end of its chains.
const Error& ErrInvalidDerivationCommand()
{
    static const Error e = Error::make("invalid derivation command");
    return e;
}

// Returned when an operation has no derivation request. The memory form also uses it when the
// runtime's new view lacks the derive operation it just asked for.
const Error& ErrRequestNotFound()
{
    static const Error e = Error::make("derivation request not found");
    return e;
}

// Covers several cases: no revision row for an ID, a ResultSet with no active revision, and no
// READY revision for a recipe and tool.
const Error& ErrRevisionNotFound()
{
    static const Error e = Error::make("derivation revision not found");
    return e;
}

namespace {

// Two UNIQUE rules carry the repository's logic. (job_id, input_digest) allows one request per job
// and input, which Request relies on to return the filed one, and source_attempt_id lets an
// attempt publish at most one revision. Deleting a job or ResultSet cascades to its requests and
// revisions, while recipes stay.
constexpr const char* kCreateSchema =
    "CREATE TABLE IF NOT EXISTS derivation_recipes (recipe_id TEXT PRIMARY KEY, "
    "manifest_artifact_id TEXT NOT NULL REFERENCES artifacts(artifact_id), created_at TEXT NOT "
    "NULL);"
    "CREATE TABLE IF NOT EXISTS derivation_requests (operation_id TEXT PRIMARY KEY REFERENCES "
    "operations(operation_id) ON DELETE CASCADE, job_id TEXT NOT NULL REFERENCES jobs(job_id) ON "
    "DELETE CASCADE, "
    "result_set_id TEXT NOT NULL REFERENCES result_sets(result_set_id) ON DELETE CASCADE, "
    "recipe_id TEXT NOT NULL REFERENCES derivation_recipes(recipe_id), tool_identity TEXT NOT "
    "NULL, "
    "input_digest TEXT NOT NULL, created_at TEXT NOT NULL, UNIQUE(job_id, input_digest));"
    "CREATE INDEX IF NOT EXISTS idx_derivation_requests_result ON "
    "derivation_requests(result_set_id, created_at);"
    "CREATE TABLE IF NOT EXISTS derivation_revisions (revision_id TEXT PRIMARY KEY, "
    "job_id TEXT NOT NULL REFERENCES jobs(job_id) ON DELETE CASCADE, "
    "result_set_id TEXT NOT NULL REFERENCES result_sets(result_set_id) ON DELETE CASCADE, "
    "recipe_id TEXT NOT NULL REFERENCES derivation_recipes(recipe_id), "
    "operation_id TEXT NOT NULL REFERENCES operations(operation_id) ON DELETE CASCADE, "
    "source_attempt_id TEXT NOT NULL UNIQUE REFERENCES attempts(attempt_id), tool_identity TEXT "
    "NOT NULL, "
    "state TEXT NOT NULL CHECK(state IN ('READY', 'FAILED', 'CANCELED')), "
    "manifest_artifact_id TEXT NOT NULL REFERENCES artifacts(artifact_id), published_at TEXT NOT "
    "NULL);"
    "CREATE INDEX IF NOT EXISTS idx_derivation_revisions_result ON "
    "derivation_revisions(result_set_id, "
    "published_at, revision_id);"
    "CREATE INDEX IF NOT EXISTS idx_derivation_revisions_recipe ON "
    "derivation_revisions(result_set_id, recipe_id, "
    "tool_identity, state);";

// Earlier builds made empty stand-ins of the three tables with other
// columns; each is replaced while it is empty.
struct StandIn {
    const char* table;
    const char* column; // a column only the real table has
};
// Referencing tables come before the table they reference: revisions and requests both point at
// derivation_recipes. Keep that order, since SQLite checks foreign keys when a parent table is
// dropped with enforcement on.
const StandIn kStandIns[] = {{"derivation_revisions", "source_attempt_id"},
                             {"derivation_requests", "input_digest"},
                             {"derivation_recipes", "manifest_artifact_id"}};

constexpr const char* kSelectResultSetJob =
    "SELECT job_id FROM result_sets WHERE result_set_id = ?";
// A recipe filed again keeps its first row and created_at. The insert reports no conflict, so
// Request reads the row back with kSelectRecipe to compare the manifest.
constexpr const char* kInsertRecipe =
    "INSERT INTO derivation_recipes (recipe_id, manifest_artifact_id, created_at) "
    "VALUES (?, ?, ?) ON CONFLICT(recipe_id) DO NOTHING";
constexpr const char* kSelectRecipe =
    "SELECT manifest_artifact_id FROM derivation_recipes WHERE recipe_id = ?";
constexpr const char* kSelectRequest = "SELECT operation_id, job_id, result_set_id, recipe_id, "
                                       "tool_identity, input_digest, created_at "
                                       "FROM derivation_requests WHERE operation_id = ?";
constexpr const char* kSelectRequestByInput =
    "SELECT operation_id FROM derivation_requests WHERE job_id = ? AND input_digest = ?";
constexpr const char* kInsertRequest = "INSERT INTO derivation_requests (operation_id, job_id, "
                                       "result_set_id, recipe_id, tool_identity, input_digest, "
                                       "created_at) VALUES (?, ?, ?, ?, ?, ?, ?)";
constexpr const char* kInsertRevision =
    "INSERT INTO derivation_revisions (revision_id, job_id, result_set_id, recipe_id, "
    "operation_id, "
    "source_attempt_id, tool_identity, state, manifest_artifact_id, published_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
// The column order is a contract with queryRevision, which reads by position from 0 (revision_id)
// to 9 (published_at). A column added or moved here must be changed there too.
constexpr const char* kRevisionColumns =
    "SELECT revision_id, job_id, result_set_id, recipe_id, operation_id, source_attempt_id, "
    "tool_identity, state, "
    "manifest_artifact_id, published_at FROM derivation_revisions ";
const std::string kSelectRevisionByID = std::string(kRevisionColumns) + "WHERE revision_id = ?";
// Takes a revision in any state, so a FAILED one can be the latest while an older READY one stays
// active. Comparing text would go wrong: "10:00:00Z" sorts after "10:00:00.5Z" because 'Z' is
// greater than '.', though it is half a second earlier. Equal instants fall back to the greater
// revision_id, which makes the choice repeatable.
const std::string kSelectLatest =
    std::string(kRevisionColumns) +
    "WHERE result_set_id = ? ORDER BY kor_instant(published_at) DESC, "
    "revision_id DESC LIMIT 1";
const std::string kSelectNewestReady =
    std::string(kRevisionColumns) +
    "WHERE result_set_id = ? AND recipe_id = ? AND tool_identity = ? AND "
    "state = 'READY' ORDER BY kor_instant(published_at) DESC, revision_id DESC "
    "LIMIT 1";
constexpr const char* kSelectActive =
    "SELECT active_derivation_revision_id FROM result_sets WHERE result_set_id = ?";
// Points the ResultSet at a revision. An unknown ResultSet updates no row and gives no SQL error,
// so a caller that cares must look at changes().
constexpr const char* kSetActive =
    "UPDATE result_sets SET active_derivation_revision_id = ? WHERE result_set_id = ?";

// Puts the detail into the message and chains the shared error beneath it, so callers can still
// recognize the kind of failure.
Error invalid(const std::string& detail)
{
    return Error::chain("invalid derivation command: " + detail, ErrInvalidDerivationCommand());
}

// Accepts exactly 64 lowercase hex digits. Uppercase is refused, so one digest cannot be stored
// under two spellings that compare as different text.
bool hex64(const std::string& s)
{
    return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// True for the empty string as well, because all_of holds on an empty range; one test therefore
// rejects both missing and whitespace-only identities. The cast matters: isspace has undefined
// behavior for a negative char.
bool blank(const std::string& s)
{
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

// An unset clock falls back to the system clock. The cast is needed because the system clock's
// tick may be finer than that of runtime::Time; the excess digits are cut off, not rounded.
runtime::Time clockNow(const resultpublisher::RepositoryClock& clock)
{
    return clock ? clock()
                 : std::chrono::time_point_cast<runtime::Time::duration>(
                       std::chrono::system_clock::now());
}

// Reads the first column of the first row, meant for COUNT queries. Those yield a row even when
// nothing matches, so a missing row is treated as an error and not as zero.
Result<std::int64_t> count(const sql::Conn& conn, const std::string& query)
{
    sql::Stmt q(conn, query.c_str());
    if (!q.step())
        return {0, q.error() ? q.error() : Error::make("sql: no row")};
    return {q.column_int(0), Error()};
}

// Asks up to three counts per table. With derivation_requests present (1), no input_digest column
// (0) and no rows (0), the table is dropped; with 3 rows, migration stops with an error and that
// table is kept. Names are concatenated because SQL cannot bind a table name in FROM or DROP, so
// they must keep coming from the constant list.
Error replaceStandIns(sql::Conn& conn)
{
    for (const StandIn& s : kStandIns) {
        const std::string table = s.table;
        const auto exists =
            count(conn, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = '" +
                            table + "'");
        if (exists.err)
            return exists.err;
        // No such table yet: kCreateSchema will make it.
        if (exists.value == 0)
            continue;
        const auto complete = count(conn, "SELECT COUNT(*) FROM pragma_table_info('" + table +
                                              "') WHERE name = '" + s.column + "'");
        // The marker column is there, so this is the real table, and it is left alone whether or
        // not it holds rows.
        if (complete.err || complete.value > 0) {
            if (complete.err)
                return complete.err;
            continue;
        }
        const auto rows = count(conn, "SELECT COUNT(*) FROM " + table);
        if (rows.err)
            return rows.err;
        if (rows.value > 0)
            return Error::make(table + " holds rows in an unknown layout");
        if (Error e = conn.exec("DROP TABLE " + table))
            return e;
    }
    return Error();
}

// Without a row the result is the SQL error if there was one, else ErrRequestNotFound. Publish
// uses it inside its transaction and GetRequest on a plain connection.
Result<Request> readRequest(const sql::Conn& conn, const std::string& operationID)
{
    sql::Stmt q(conn, kSelectRequest);
    q.text(1, operationID);
    if (!q.step())
        return {{}, q.error() ? q.error() : ErrRequestNotFound()};
    Request r;
    r.OperationID = q.column_text(0);
    r.JobID = q.column_text(1);
    r.ResultSetID = q.column_text(2);
    r.RecipeID = q.column_text(3);
    r.ToolIdentity = q.column_text(4);
    r.InputDigest = q.column_text(5);
    // A created_at that cannot be parsed comes back as the error beside an otherwise filled
    // request, so callers must test err before using the value.
    const auto at = runtime::parseRuntimeTime(q.column_text(6));
    r.CreatedAt = at.value;
    return {std::move(r), at.err};
}

// The request of (job, digest); found is false without one.
Result<std::optional<Request>> readRequestByInput(const sql::Conn& conn, const std::string& jobID,
                                                  const std::string& digest)
{
    // The ID is copied out and the inner block ends the first statement before readRequest
    // prepares its own on the same connection.
    std::string operationID;
    {
        sql::Stmt q(conn, kSelectRequestByInput);
        q.text(1, jobID).text(2, digest);
        // No row is not a failure here: q.error() is then empty, and the caller sees nullopt
        // without an error, which tells it to create the request.
        if (!q.step())
            return {std::nullopt, q.error()};
        operationID = q.column_text(0);
    }
    auto r = readRequest(conn, operationID);
    if (r.err)
        return {std::nullopt, r.err};
    return {std::move(r.value), Error()};
}

// Shared by the revision lookups, whose queries all start with kRevisionColumns. The caller's bind
// sets the parameters before the single step, so a query that can match several rows must do its
// own ordering and limiting.
template <class Bind>
Result<Revision> queryRevision(const sql::Conn& conn, const std::string& query, const Bind& bind)
{
    sql::Stmt q(conn, query.c_str());
    bind(q);
    if (!q.step())
        return {{}, q.error() ? q.error() : ErrRevisionNotFound()};
    Revision r;
    r.ID = q.column_text(0);
    r.JobID = q.column_text(1);
    r.ResultSetID = q.column_text(2);
    r.RecipeID = q.column_text(3);
    r.OperationID = q.column_text(4);
    r.SourceAttemptID = q.column_text(5);
    r.ToolIdentity = q.column_text(6);
    r.State = q.column_text(7);
    r.ManifestArtifactID = q.column_text(8);
    const auto at = runtime::parseRuntimeTime(q.column_text(9));
    r.PublishedAt = at.value;
    return {std::move(r), at.err};
}

// Maps a revision's state to the terminal state its attempt must have. It returns nullptr for any
// other text, so a caller must test for null before comparing.
const char* attemptStateFor(const std::string& revisionState)
{
    if (revisionState == kRevisionReady)
        return "SUCCEEDED";
    if (revisionState == kRevisionFailed)
        return "FAILED";
    if (revisionState == kRevisionCanceled)
        return "CANCELED";
    return nullptr;
}

// The memory counterpart of the SQL ordering: the later instant wins, and on a tie the greater ID.
// With equal times, a revision whose ID starts with "b" beats one starting with "a". Change it
// together with kSelectLatest and kSelectNewestReady, or the two forms will choose different
// revisions.
bool newer(const Revision& a, const Revision& b)
{
    return a.PublishedAt != b.PublishedAt ? a.PublishedAt > b.PublishedAt : a.ID > b.ID;
}

} // namespace

// The recipe ID, its manifest artifact ID and the ID of the supplied artifact must be one and the
// same 64-digit value. An artifact size of 0 passes; a negative one does not.
Error validateRequest(const RequestCommand& cmd)
{
    if (blank(cmd.JobID) || blank(cmd.ResultSetID) || blank(cmd.ToolIdentity) ||
        !hex64(cmd.InputDigest) || !hex64(cmd.Recipe.ID) ||
        cmd.Recipe.ManifestArtifactID != cmd.Recipe.ID || cmd.RecipeArtifact.ID != cmd.Recipe.ID ||
        cmd.RecipeArtifact.Size < 0)
        return invalid("invalid request identity");
    return Error();
}

// Checks the command by itself, before any storage is touched. Whether it agrees with the filed
// request is tested later in Publish.
Error validatePublish(const PublishCommand& cmd)
{
    const Revision& r = cmd.Revision;
    if (r.ID.empty() || r.ID != r.ManifestArtifactID || !hex64(r.ID) || blank(r.JobID) ||
        !hex64(r.ResultSetID) || !hex64(r.RecipeID) || blank(r.OperationID) ||
        blank(r.SourceAttemptID) || blank(r.ToolIdentity))
        return invalid("invalid revision identity");
    const char* state = attemptStateFor(r.State);
    if (!state)
        return invalid("invalid revision state");
    // The revision and the attempt's completion are stored together, so they must tell the same
    // story: a READY revision needs a completion of SUCCEEDED for the same attempt.
    if (cmd.Completion.AttemptID != r.SourceAttemptID || cmd.Completion.State != state)
        return invalid("revision and Attempt terminal state differ");
    return Error();
}

// Can be run again on a migrated database, or after stopping partway: real tables are skipped and
// creation uses IF NOT EXISTS.
Error Migrate(const Context& ctx, sql::Database* db)
{
    if (db == nullptr)
        return invalid("database is required");
    // The publisher's schema goes first, because the column added below belongs to result_sets and
    // the derivation tables refer to it.
    if (Error e = resultpublisher::Migrate(ctx, db))
        return e;
    auto conn = db->acquire(ctx);
    if (conn.err)
        return conn.err;
    if (Error e = runtime::ensureSQLiteColumn(conn.value, "result_sets",
                                              "active_derivation_revision_id", "TEXT"))
        return e;
    if (Error e = replaceStandIns(conn.value))
        return Error::wrap("create derivation schema", e);
    if (Error e = conn.value.exec(kCreateSchema))
        return Error::wrap("create derivation schema", e);
    return Error();
}

// ---- SQL ----

SQLiteRepository::SQLiteRepository(sql::Database* db, runtime::Repository* runtimeRepo,
                                   resultpublisher::RepositoryClock clock, IDMaker newID)
    : db(db), runtimeRepo(runtimeRepo), clock(std::move(clock)), newID(std::move(newID))
{
    // The parameter of the same name hides the member and has already been moved from, so this->
    // is needed to test the stored maker.
    if (!this->newID)
        this->newID = [](const std::string& prefix) { return randomID(prefix); };
}

runtime::Time SQLiteRepository::now() const
{
    return clockNow(clock);
}

Result<std::unique_ptr<SQLiteRepository>>
SQLiteRepository::New(const Context& ctx, sql::Database* db, runtime::Repository* runtimeRepo,
                      resultpublisher::RepositoryClock clock, IDMaker newID)
{
    if (db == nullptr || runtimeRepo == nullptr)
        return {nullptr, invalid("database and runtime are required")};
    // Migration runs before the object is built, so a caller of New gets a repository only once
    // the schema is in place.
    if (Error e = Migrate(ctx, db))
        return {nullptr, e};
    return {std::unique_ptr<SQLiteRepository>(
                new SQLiteRepository(db, runtimeRepo, std::move(clock), std::move(newID))),
            Error()};
}

// Filing is idempotent per job and input digest. If job J files digest D twice, the second call
// returns the stored request with its first operation ID and CreatedAt, and inserts no operation.
Result<Filed> SQLiteRepository::Request(const Context& ctx, const RequestCommand& cmd)
{
    if (Error e = validateRequest(cmd))
        return {{}, e};
    derivation::Request request;
    {
        auto conn = db->acquire(ctx);
        if (conn.err)
            return {{}, conn.err};
        auto tx = sql::Tx::begin(conn.value, true);
        if (tx.err)
            return {{}, tx.err};
        {
            // Checked before anything is written: the ResultSet must exist and belong to the job
            // named in the command.
            sql::Stmt q(tx.value.conn(), kSelectResultSetJob);
            q.text(1, cmd.ResultSetID);
            if (!q.step())
                return {{}, q.error() ? q.error() : resultpublisher::ErrResultSetNotFound()};
            if (q.column_text(0) != cmd.JobID)
                return {{}, invalid("ResultSet belongs to another Job")};
        }
        // One instant is taken for the whole command, so the artifact references, recipe,
        // operation and request carry the same time.
        const runtime::Time at = now();
        // Registered before the recipe row, whose manifest_artifact_id refers to the artifacts
        // table.
        if (Error e = artifactstore::RegisterReferences(ctx, &tx.value, "derivation_recipe",
                                                        cmd.Recipe.ID, {cmd.RecipeArtifact},
                                                        {{"manifest", cmd.RecipeArtifact.ID}}, at))
            return {{}, e};
        {
            sql::Stmt ins(tx.value.conn(), kInsertRecipe);
            ins.text(1, cmd.Recipe.ID)
                .text(2, cmd.Recipe.ManifestArtifactID)
                .text(3, resultpublisher::formatTime(at));
            if (Error e = ins.run())
                return {{}, e};
        }
        {
            // Reads back whichever row won the insert. An older row with another manifest is a
            // conflict and ends the command before commit.
            sql::Stmt q(tx.value.conn(), kSelectRecipe);
            q.text(1, cmd.Recipe.ID);
            if (!q.step())
                return {{}, q.error() ? q.error() : Error::make("sql: no row")};
            if (q.column_text(0) != cmd.Recipe.ManifestArtifactID)
                return {{}, invalid("recipe registry conflict")};
        }
        auto existing = readRequestByInput(tx.value.conn(), cmd.JobID, cmd.InputDigest);
        if (existing.err)
            return {{}, existing.err};
        if (existing.value) {
            request = *existing.value;
        } else {
            // The operation is inserted through the same transaction as the request row that
            // refers to it, so neither is committed without the other.
            const auto op = runtime::InsertOperationInTx(
                ctx, &tx.value, {cmd.JobID, runtime::kKindDerive, cmd.InputDigest}, newID("op"),
                at);
            if (op.err)
                return {{}, op.err};
            request = {op.value.ID,     cmd.JobID, cmd.ResultSetID, cmd.Recipe.ID, cmd.ToolIdentity,
                       cmd.InputDigest, at};
            sql::Stmt ins(tx.value.conn(), kInsertRequest);
            ins.text(1, request.OperationID).text(2, request.JobID).text(3, request.ResultSetID);
            ins.text(4, request.RecipeID)
                .text(5, request.ToolIdentity)
                .text(6, request.InputDigest);
            ins.text(7, resultpublisher::formatTime(at));
            if (Error e = ins.run())
                return {{}, e};
        }
        if (Error e = tx.value.commit())
            return {{}, e};
    }
    // Read after the block has closed the transaction and let go of the connection, so the view
    // comes from committed data. If this read fails, the request is already filed although an
    // error is returned; calling again finds it.
    auto view = runtimeRepo->GetJob(ctx, cmd.JobID);
    return {{std::move(request), std::move(view.value)}, view.err};
}

Result<derivation::Request> SQLiteRepository::GetRequest(const Context& ctx,
                                                         const std::string& operationID)
{
    auto conn = db->acquire(ctx);
    if (conn.err)
        return {{}, conn.err};
    return readRequest(conn.value, operationID);
}

// Registers the artifacts, inserts the revision, completes the attempt and, for READY, moves the
// active pointer, with one commit at the end. A failure in any of these steps returns before that
// commit.
Result<PublishedRevision> SQLiteRepository::Publish(const Context& ctx, const PublishCommand& cmd)
{
    if (Error e = validatePublish(cmd))
        return {{}, e};
    Revision stored = cmd.Revision;
    {
        auto conn = db->acquire(ctx);
        if (conn.err)
            return {{}, conn.err};
        auto tx = sql::Tx::begin(conn.value, true);
        if (tx.err)
            return {{}, tx.err};
        const auto request = readRequest(tx.value.conn(), stored.OperationID);
        if (request.err)
            return {{}, request.err};
        // The worker's revision must repeat the job, ResultSet, recipe and tool of the request
        // filed under its operation, so a result cannot be attached to another ResultSet.
        if (request.value.JobID != stored.JobID ||
            request.value.ResultSetID != stored.ResultSetID ||
            request.value.RecipeID != stored.RecipeID ||
            request.value.ToolIdentity != stored.ToolIdentity)
            return {{}, invalid("revision does not match request")};
        // Replaces whatever PublishedAt the command carried. The same instant is used for the
        // references, the row and the attempt's completion.
        stored.PublishedAt = now();
        if (Error e = artifactstore::RegisterReferences(ctx, &tx.value, "derivation_revision",
                                                        stored.ID, cmd.Artifacts, cmd.References,
                                                        stored.PublishedAt))
            return {{}, e};
        {
            sql::Stmt ins(tx.value.conn(), kInsertRevision);
            ins.text(1, stored.ID)
                .text(2, stored.JobID)
                .text(3, stored.ResultSetID)
                .text(4, stored.RecipeID);
            ins.text(5, stored.OperationID)
                .text(6, stored.SourceAttemptID)
                .text(7, stored.ToolIdentity);
            ins.text(8, stored.State).text(9, stored.ManifestArtifactID);
            ins.text(10, resultpublisher::formatTime(stored.PublishedAt));
            if (Error e = ins.run())
                return {{}, e};
        }
        // The owning job is known only from this call's result, so it is compared afterwards; a
        // mismatch returns before commit and the completion is not kept.
        const auto owner =
            runtime::CompleteAttemptInTx(ctx, &tx.value, stored.PublishedAt, cmd.Completion);
        if (owner.err)
            return {{}, owner.err};
        if (owner.value != stored.JobID)
            return {{}, invalid("Attempt belongs to another Job")};
        // FAILED and CANCELED revisions are recorded but leave the pointer alone, so an earlier
        // READY revision stays active after a failed rerun.
        if (stored.State == kRevisionReady) {
            sql::Stmt up(tx.value.conn(), kSetActive);
            up.text(1, stored.ID).text(2, stored.ResultSetID);
            if (Error e = up.run())
                return {{}, e};
        }
        if (Error e = tx.value.commit())
            return {{}, e};
    }
    auto view = runtimeRepo->GetJob(ctx, stored.JobID);
    return {{std::move(stored), std::move(view.value)}, view.err};
}

// Follows the pointer in result_sets and then loads that revision. An unknown ResultSet and a null
// pointer both give ErrRevisionNotFound.
Result<Revision> SQLiteRepository::GetActive(const Context& ctx, const std::string& resultSetID)
{
    auto conn = db->acquire(ctx);
    if (conn.err)
        return {{}, conn.err};
    std::string id;
    {
        sql::Stmt q(conn.value, kSelectActive);
        q.text(1, resultSetID);
        if (!q.step())
            return {{}, q.error() ? q.error() : ErrRevisionNotFound()};
        if (q.is_null(0))
            return {{}, ErrRevisionNotFound()};
        id = q.column_text(0);
    }
    return queryRevision(conn.value, kSelectRevisionByID, [&](sql::Stmt& q) { q.text(1, id); });
}

Result<Revision> SQLiteRepository::GetLatest(const Context& ctx, const std::string& resultSetID)
{
    auto conn = db->acquire(ctx);
    if (conn.err)
        return {{}, conn.err};
    return queryRevision(conn.value, kSelectLatest, [&](sql::Stmt& q) { q.text(1, resultSetID); });
}

// Makes an existing result active again without a new derivation. With READY revisions from 10:00
// and 11:00 for the same recipe and tool, the 11:00 one is chosen, even if another recipe's
// revision is active now. Selection and update share a transaction, so no other write comes
// between them.
Result<Revision> SQLiteRepository::ActivateReady(const Context& ctx, const std::string& resultSetID,
                                                 const std::string& recipeID,
                                                 const std::string& toolIdentity)
{
    auto conn = db->acquire(ctx);
    if (conn.err)
        return {{}, conn.err};
    auto tx = sql::Tx::begin(conn.value, true);
    if (tx.err)
        return {{}, tx.err};
    auto revision = queryRevision(tx.value.conn(), kSelectNewestReady, [&](sql::Stmt& q) {
        q.text(1, resultSetID).text(2, recipeID).text(3, toolIdentity);
    });
    if (revision.err)
        return revision;
    {
        sql::Stmt up(tx.value.conn(), kSetActive);
        up.text(1, revision.value.ID).text(2, resultSetID);
        if (Error e = up.run())
            return {{}, e};
        // The update succeeds even when it matches no row, so the count is what reveals a missing
        // ResultSet.
        if (tx.value.conn().changes() != 1)
            return {{}, resultpublisher::ErrResultSetNotFound()};
    }
    if (Error e = tx.value.commit())
        return {{}, e};
    return revision;
}

// ---- memory ----

MemoryRepository::MemoryRepository(runtime::Repository* runtimeRepo,
                                   resultpublisher::RepositoryClock clock)
    : runtimeRepo(runtimeRepo), clock(std::move(clock))
{
}

runtime::Time MemoryRepository::now() const
{
    return clockNow(clock);
}

Result<Filed> MemoryRepository::Request(const Context& ctx, const RequestCommand& cmd)
{
    if (Error e = validateRequest(cmd))
        return {{}, e};
    // Held to the end, across the calls into the runtime. The mutex is not recursive, so the
    // runtime must not call back into this repository.
    std::lock_guard<std::mutex> lock(mu);
    // The map is keyed by operation ID, so the (job, digest) pair that SQL guards with a UNIQUE
    // rule is searched for by a linear scan.
    for (const auto& [id, r] : requests)
        if (r.JobID == cmd.JobID && r.InputDigest == cmd.InputDigest) {
            auto view = runtimeRepo->GetJob(ctx, cmd.JobID);
            return {{r, std::move(view.value)}, view.err};
        }
    auto view =
        runtimeRepo->CreateOperation(ctx, {cmd.JobID, runtime::kKindDerive, cmd.InputDigest});
    if (view.err)
        return {{}, view.err};
    // The runtime returns the whole job, so the operation is found again by kind and digest. The
    // pointer refers into view.value.Operations, so op->ID has to be copied into the request
    // before view.value is moved out in the return.
    const runtime::OperationView* op = nullptr;
    for (const runtime::OperationView& o : view.value.Operations)
        if (o.Kind == runtime::kKindDerive && o.InputDigest == cmd.InputDigest)
            op = &o;
    if (!op)
        return {{}, ErrRequestNotFound()};
    const runtime::Time at = now();
    recipes[cmd.Recipe.ID] = {cmd.Recipe.ID, cmd.Recipe.ManifestArtifactID, at};
    derivation::Request r{
        op->ID, cmd.JobID, cmd.ResultSetID, cmd.Recipe.ID, cmd.ToolIdentity, cmd.InputDigest, at};
    requests[r.OperationID] = r;
    return {{std::move(r), std::move(view.value)}, Error()};
}

Result<derivation::Request> MemoryRepository::GetRequest(const Context&,
                                                         const std::string& operationID)
{
    std::lock_guard<std::mutex> lock(mu);
    const auto it = requests.find(operationID);
    if (it == requests.end())
        return {{}, ErrRequestNotFound()};
    return {it->second, Error()};
}

Result<PublishedRevision> MemoryRepository::Publish(const Context& ctx, const PublishCommand& cmd)
{
    if (Error e = validatePublish(cmd))
        return {{}, e};
    std::lock_guard<std::mutex> lock(mu);
    const Revision& r = cmd.Revision;
    const auto request = requests.find(r.OperationID);
    if (request == requests.end() || request->second.JobID != r.JobID ||
        request->second.ResultSetID != r.ResultSetID || request->second.RecipeID != r.RecipeID ||
        request->second.ToolIdentity != r.ToolIdentity)
        return {{}, ErrInvalidDerivationCommand()};
    // A revision ID already stored is answered with the stored copy and its first PublishedAt; the
    // attempt is not completed a second time.
    if (const auto known = revisions.find(r.ID); known != revisions.end()) {
        auto view = runtimeRepo->GetJob(ctx, r.JobID);
        return {{known->second, std::move(view.value)}, view.err};
    }
    // Completing the attempt comes before the maps are changed, so if the runtime refuses, no
    // revision is stored and the active one stays.
    auto view = runtimeRepo->CompleteAttempt(ctx, cmd.Completion);
    if (view.err)
        return {{}, view.err};
    Revision stored = r;
    stored.PublishedAt = now();
    revisions[stored.ID] = stored;
    if (stored.State == kRevisionReady)
        active[stored.ResultSetID] = stored.ID;
    return {{std::move(stored), std::move(view.value)}, Error()};
}

Result<Revision> MemoryRepository::GetActive(const Context&, const std::string& resultSetID)
{
    std::lock_guard<std::mutex> lock(mu);
    const auto id = active.find(resultSetID);
    if (id == active.end())
        return {{}, ErrRevisionNotFound()};
    // at() finds the entry because active receives only IDs of revisions already in the map, and
    // no method here erases any.
    return {revisions.at(id->second), Error()};
}

Result<Revision> MemoryRepository::GetLatest(const Context&, const std::string& resultSetID)
{
    std::lock_guard<std::mutex> lock(mu);
    // Points into the map and stays valid while the lock is held; the return copies the revision
    // before the lock is released.
    const Revision* best = nullptr;
    for (const auto& [id, r] : revisions)
        if (r.ResultSetID == resultSetID && (!best || newer(r, *best)))
            best = &r;
    if (!best)
        return {{}, ErrRevisionNotFound()};
    return {*best, Error()};
}

// Applies the same filter and tie-break as kSelectNewestReady. The pointer changes only after a
// match is found, so a failed call leaves the former active revision in place.
Result<Revision> MemoryRepository::ActivateReady(const Context&, const std::string& resultSetID,
                                                 const std::string& recipeID,
                                                 const std::string& toolIdentity)
{
    std::lock_guard<std::mutex> lock(mu);
    const Revision* best = nullptr;
    for (const auto& [id, r] : revisions)
        if (r.ResultSetID == resultSetID && r.RecipeID == recipeID &&
            r.ToolIdentity == toolIdentity && r.State == kRevisionReady &&
            (!best || newer(r, *best)))
            best = &r;
    if (!best)
        return {{}, ErrRevisionNotFound()};
    active[resultSetID] = best->ID;
    return {*best, Error()};
}

} // namespace kor::derivation
