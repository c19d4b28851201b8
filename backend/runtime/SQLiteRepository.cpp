// The SQL runtime repository. Reading a job (loadJobAggregate) goes through
// one lease of the connection: inside the command's transaction, or inside
// a read transaction of its own (GetJob); it takes three queries (job,
// operations, attempts with their artifacts) whatever the job's size. Transitions are conditional
// updates that repeat the state check just made; a changed-row count other
// than 1 is a refused transition. Lease and recovery checks compare
// instants through kor_instant, so "...:05Z" and "...:05.5Z" order as times.
#include "SQLiteRepository.h"
#include "Registry.h"
#include "RuntimeModel.h"
#include "RuntimeTables.h"

#include <map>
#include <set>

namespace kor::runtime {

namespace {

// The stored status is not selected: views derive it from the operations. readJob reads these
// columns by position, so their order is fixed.
constexpr const char* kSelectJob = "SELECT job_id, project_id, project_revision_id, name, "
                                   "created_at, updated_at FROM jobs WHERE job_id = ?1";
// The column list must stay equal to that of kSelectOperation, since scanOperation reads both by
// position. The order is the one projectJobView wants, so its sort is normally skipped.
constexpr const char* kSelectJobOperations =
    "SELECT operation_id, job_id, kind, input_digest, state, cancel_requested_at, "
    "last_cancel_requested_at, "
    "retry_count, created_at, updated_at FROM operations WHERE job_id = ?1 "
    "ORDER BY kor_instant(created_at), operation_id";
constexpr const char* kSelectOperation =
    "SELECT operation_id, job_id, kind, input_digest, state, cancel_requested_at, "
    "last_cancel_requested_at, "
    "retry_count, created_at, updated_at FROM operations WHERE operation_id = ?1";
// Shares its column order with kSelectAttempt, because scanAttempt reads both. Ordering by number
// within an operation means each list is built already sorted.
constexpr const char* kSelectJobAttempts =
    "SELECT a.attempt_id, a.operation_id, a.attempt_number, a.state, a.worker_id, a.work_dir, "
    "a.claim_expires_at, "
    "a.started_at, a.finished_at, a.return_code, a.reason_code, a.error_message, a.degraded, "
    "a.facts_json, "
    "a.created_at FROM attempts a JOIN operations o ON o.operation_id = a.operation_id WHERE "
    "o.job_id = ?1 "
    "ORDER BY a.operation_id, a.attempt_number";
constexpr const char* kSelectAttempt = "SELECT attempt_id, operation_id, attempt_number, state, "
                                       "worker_id, work_dir, claim_expires_at, started_at, "
                                       "finished_at, return_code, reason_code, error_message, "
                                       "degraded, facts_json, created_at FROM attempts "
                                       "WHERE attempt_id = ?1";
// The role comes from the reference and the size from the registered artifact; a reference without
// an artifact row drops out of the join. The owner kind 'attempt' is the one that
// CompleteAttemptInTx registers under.
constexpr const char* kSelectJobArtifacts =
    "SELECT r.owner_id, r.role, r.artifact_id, a.size FROM artifact_refs r "
    "JOIN artifacts a ON a.artifact_id = r.artifact_id WHERE r.owner_kind = 'attempt' AND "
    "r.owner_id IN "
    "(SELECT t.attempt_id FROM attempts t JOIN operations o ON o.operation_id = t.operation_id "
    "WHERE o.job_id = ?1) "
    "ORDER BY r.owner_id, r.role";
constexpr const char* kSyncJob = "UPDATE jobs SET status = ?, updated_at = ? WHERE job_id = ?";
constexpr const char* kOperationJob = "SELECT job_id FROM operations WHERE operation_id = ?1";
constexpr const char* kCountOperation = "SELECT COUNT(*) FROM operations WHERE operation_id = ?1";
constexpr const char* kCountAttempt = "SELECT COUNT(*) FROM attempts WHERE attempt_id = ?1";

// Binding ?5 twice makes created_at and updated_at equal. The retry count takes its default of 0
// and the cancel times start as NULL.
constexpr const char* kInsertOperation = "INSERT INTO operations (operation_id, job_id, kind, "
                                         "input_digest, state, created_at, updated_at) "
                                         "VALUES (?1, ?2, ?3, ?4, 'PENDING', ?5, ?5)";
// QUEUED is written directly because it is what deriveJobStatus yields for a job whose SOLVE is
// PENDING.
constexpr const char* kInsertJob = "INSERT INTO jobs (job_id, project_id, project_revision_id, "
                                   "name, status, created_at, updated_at) "
                                   "VALUES (?1, ?2, ?3, ?4, 'QUEUED', ?5, ?5)";
// When two workers claim the same operation, the first update moves it out of PENDING and the
// second then changes no row.
constexpr const char* kClaimOperation = "UPDATE operations SET state = 'RUNNING', updated_at = ?1 "
                                        "WHERE operation_id = ?2 AND state = 'PENDING'";
// With no attempts MAX is NULL and the result is 0 + 1 = 1; with attempts 1 and 2 it is 3.
// Finished and abandoned attempts count too, so a number is not reused while its row exists.
constexpr const char* kNextAttemptNumber =
    "SELECT COALESCE(MAX(attempt_number), 0) + 1 FROM attempts WHERE operation_id = ?1";
constexpr const char* kInsertAttempt =
    "INSERT INTO attempts (attempt_id, operation_id, attempt_number, state, worker_id, "
    "claim_expires_at, created_at) "
    "VALUES (?1, ?2, ?3, 'CLAIMED', ?4, ?5, ?6)";
// Starting needs the worker that claimed the attempt and an expiry strictly later than now. A NULL
// expiry does not satisfy the comparison and so cannot start.
constexpr const char* kStartAttempt =
    "UPDATE attempts SET state = 'RUNNING', started_at = ?1, work_dir = ?2 WHERE attempt_id = ?3 "
    "AND state = 'CLAIMED' AND worker_id = ?4 AND kor_instant(claim_expires_at) > ?5";
// The expiry is not tested here: a worker that finishes late is still accepted as long as recovery
// has not abandoned its attempt. CLAIMED is allowed, so an attempt can end without having been
// started.
constexpr const char* kCompleteAttempt = "UPDATE attempts SET state = ?1, finished_at = ?2, "
                                         "return_code = ?3, reason_code = ?4, error_message = ?5, "
                                         "degraded = ?6, facts_json = ?7 WHERE attempt_id = ?8 AND "
                                         "state IN ('CLAIMED', 'RUNNING') AND worker_id = ?9";
constexpr const char* kCompleteOperation = "UPDATE operations SET state = ?1, updated_at = ?2 "
                                           "WHERE operation_id = ?3 AND state = 'RUNNING'";
// Once a cancel has been requested, success no longer matches. FAILED and CANCELED go through
// kCompleteOperation, which has no such condition.
constexpr const char* kCompleteOperationSucceeded =
    "UPDATE operations SET state = ?1, updated_at = ?2 WHERE operation_id = ?3 AND state = "
    "'RUNNING' "
    "AND cancel_requested_at IS NULL";
// ?2 sets both cancel times. The first is cleared by a retry, while last_cancel_requested_at keeps
// the record of the request.
constexpr const char* kCancelOperation =
    "UPDATE operations SET state = ?1, cancel_requested_at = ?2, last_cancel_requested_at = ?2, "
    "updated_at = ?2 "
    "WHERE operation_id = ?3 AND state IN ('PENDING', 'RUNNING')";
constexpr const char* kCountActiveAttempts =
    "SELECT COUNT(*) FROM attempts WHERE operation_id = ?1 AND state IN ('CLAIMED', 'RUNNING')";
// Clearing cancel_requested_at matters: if it stayed, the next attempt could not complete as
// SUCCEEDED. The NOT EXISTS part repeats, inside the update itself, the check that no attempt is
// active.
constexpr const char* kRetryOperation =
    "UPDATE operations SET state = 'PENDING', cancel_requested_at = NULL, retry_count = "
    "retry_count + 1, "
    "updated_at = ?1 WHERE operation_id = ?2 AND state IN ('FAILED', 'CANCELED') AND NOT EXISTS "
    "(SELECT 1 FROM attempts WHERE operation_id = ?2 AND state IN ('CLAIMED', 'RUNNING'))";
constexpr const char* kActiveAttempts =
    "SELECT attempt_id FROM attempts WHERE state IN ('CLAIMED', 'RUNNING') ORDER BY operation_id, "
    "attempt_number";
// "<=" is the complement of the ">" in kStartAttempt: at the exact expiry instant an attempt can
// no longer be started and can be recovered.
constexpr const char* kExpiredAttempts =
    "SELECT attempt_id FROM attempts WHERE state IN ('CLAIMED', 'RUNNING') AND claim_expires_at IS "
    "NOT NULL "
    "AND kor_instant(claim_expires_at) <= ?1 ORDER BY operation_id, attempt_number";
constexpr const char* kAbandonAttempt = "UPDATE attempts SET state = 'ABANDONED', finished_at = "
                                        "?1, reason_code = 'WORKER_LOST', error_message = ?2 "
                                        "WHERE attempt_id = ?3 AND state IN ('CLAIMED', 'RUNNING')";
// The last parameter is the state the operation must still be in, so an operation that has moved
// on is left alone.
constexpr const char* kFailOperation =
    "UPDATE operations SET state = ?, updated_at = ? WHERE operation_id = ? AND state = ?";

constexpr const char* kLostOnRestart = "backend restarted while attempt was active";
constexpr const char* kLostOnLease = "attempt lease expired before recovery";

Error invalidSQL(const char* detail)
{
    return Error::chain(ErrInvalidCommand().text() + ": " + detail, ErrInvalidCommand());
}

// For stored rows that break the model's rules. They are reported with the same sentinel as a
// refused transition.
Error refusedPersisted(const char* detail)
{
    return Error::chain(ErrInvalidStateTransition().text() + ": " + detail,
                        ErrInvalidStateTransition());
}

Error noTransaction()
{
    return invalidSQL("sqlite transaction is required");
}

// Parses a stored time; a parse error is returned as it is.
Error readTime(const sql::Stmt& q, int col, Time& out)
{
    auto t = parseRuntimeTime(q.column_text(col));
    if (t.err)
        return t.err;
    // Written only after a successful parse, so a failure leaves the caller's value as it was.
    out = t.value;
    return Error();
}

// An optional time: absent for NULL (and, for attempts, empty text).
Error readOptionalTime(const sql::Stmt& q, int col, bool emptyIsAbsent, std::optional<Time>& out)
{
    // With emptyIsAbsent false, empty text is not taken as absent but goes on to the time parser.
    if (q.is_null(col) || (emptyIsAbsent && q.column_text(col).empty())) {
        out.reset();
        return Error();
    }
    Time t{};
    if (Error e = readTime(q, col, t))
        return e;
    out = t;
    return Error();
}

// Reads the row on which q already stands and does not step it, so single reads and loops over a
// job can share it.
Result<Operation> scanOperation(const sql::Stmt& q)
{
    Operation op;
    op.ID = q.column_text(0);
    op.JobID = q.column_text(1);
    op.Kind = q.column_text(2);
    op.InputDigest = q.column_text(3);
    op.State = q.column_text(4);
    // A row with an unknown kind or state stops the read. If it were let through, the status rules
    // would pass over the kind or hand on the unknown state as the job's status.
    if (!validOperationKind(op.Kind) || !validOperationState(op.State))
        return {{}, refusedPersisted("invalid persisted operation")};
    if (Error e = readOptionalTime(q, 5, false, op.CancelRequestedAt))
        return {{}, e};
    if (Error e = readOptionalTime(q, 6, false, op.LastCancelRequestedAt))
        return {{}, e};
    op.RetryCount = q.column_int(7);
    if (Error e = readTime(q, 8, op.CreatedAt))
        return {{}, e};
    if (Error e = readTime(q, 9, op.UpdatedAt))
        return {{}, e};
    return {std::move(op), Error()};
}

Result<Attempt> scanAttempt(const sql::Stmt& q)
{
    Attempt a;
    a.ID = q.column_text(0);
    a.OperationID = q.column_text(1);
    a.Number = q.column_int(2);
    a.State = q.column_text(3);
    // Numbers start at 1, as kNextAttemptNumber gives them, so a lower one marks a broken row.
    if (!validAttemptState(a.State) || a.Number < 1)
        return {{}, refusedPersisted("invalid persisted attempt")};
    a.WorkerID = q.column_text(4);
    a.WorkDir = q.column_text(5);
    if (Error e = readOptionalTime(q, 6, true, a.ClaimExpiresAt))
        return {{}, e};
    if (Error e = readOptionalTime(q, 7, true, a.StartedAt))
        return {{}, e};
    if (Error e = readOptionalTime(q, 8, true, a.FinishedAt))
        return {{}, e};
    // Keeps "no return code" apart from a return code of 0.
    if (!q.is_null(9))
        a.ReturnCode = q.column_int(9);
    a.ReasonCode = q.column_text(10);
    a.ErrorMessage = q.column_text(11);
    a.Degraded = q.column_int(12) != 0;
    // The parser's own message is dropped here; the caller sees only that the persisted facts are
    // invalid.
    auto facts = decodeAttemptFacts(q.column_text(13));
    if (facts.err)
        return {{}, refusedPersisted("invalid persisted attempt facts")};
    a.Facts = std::move(facts.value);
    if (Error e = readTime(q, 14, a.CreatedAt))
        return {{}, e};
    return {std::move(a), Error()};
}

Result<Operation> readOperation(const sql::Conn& conn, const std::string& operationID)
{
    sql::Stmt q(conn, kSelectOperation);
    q.text(1, operationID);
    // A false step means either no row or a failed read, so the statement's error is looked at
    // first. Otherwise a database error would be reported as a missing operation.
    if (!q.step())
        return {{}, q.error() ? q.error() : ErrNotFound()};
    return scanOperation(q);
}

Result<Attempt> readAttempt(const sql::Conn& conn, const std::string& attemptID)
{
    sql::Stmt q(conn, kSelectAttempt);
    q.text(1, attemptID);
    if (!q.step())
        return {{}, q.error() ? q.error() : ErrNotFound()};
    return scanAttempt(q);
}

// Everything needed to derive one job's view. The attempts are keyed by operation ID, and an
// operation without attempts has no entry.
struct JobAggregate {
    Job job;
    std::vector<Operation> operations;
    std::map<std::string, std::vector<Attempt>> attempts;
};

Result<Job> readJob(const sql::Conn& conn, const std::string& jobID)
{
    sql::Stmt q(conn, kSelectJob);
    q.text(1, jobID);
    if (!q.step())
        return {{}, q.error() ? q.error() : ErrNotFound()};
    Job job;
    job.ID = q.column_text(0);
    job.ProjectID = q.column_text(1);
    job.ProjectRevisionID = q.column_text(2);
    job.Name = q.column_text(3);
    // A job row without a project revision is reported as legacy instead of missing. The test
    // comes before its times are parsed, so such a row gives this error whatever they hold.
    if (job.ProjectRevisionID.empty())
        return {{}, ErrLegacyJob()};
    if (Error e = readTime(q, 4, job.CreatedAt))
        return {{}, e};
    if (Error e = readTime(q, 5, job.UpdatedAt))
        return {{}, e};
    return {std::move(job), Error()};
}

// Run this inside one transaction. It issues several queries, and a write committed between them
// could otherwise pair operations with attempts from a later state.
Result<JobAggregate> loadJobAggregate(const sql::Conn& conn, const std::string& jobID)
{
    JobAggregate agg;
    auto job = readJob(conn, jobID);
    if (job.err)
        return {{}, job.err};
    agg.job = std::move(job.value);
    {
        sql::Stmt q(conn, kSelectJobOperations);
        q.text(1, agg.job.ID);
        while (q.step()) {
            auto op = scanOperation(q);
            if (op.err)
                return {{}, op.err};
            agg.operations.push_back(std::move(op.value));
        }
        if (q.error())
            return {{}, q.error()};
    }
    // Every attempt of the job, then every artifact of those attempts: three
    // queries whatever the number of attempts.
    std::map<std::string, Attempt*> byID;
    {
        sql::Stmt q(conn, kSelectJobAttempts);
        q.text(1, agg.job.ID);
        while (q.step()) {
            auto a = scanAttempt(q);
            if (a.err)
                return {{}, a.err};
            // The key is still intact when it is looked up: std::move is only a cast, and the
            // attempt is emptied inside push_back, after the list has been found.
            agg.attempts[a.value.OperationID].push_back(std::move(a.value));
        }
        if (q.error())
            return {{}, q.error()};
    }
    // The pointers are taken only once all attempts are in place. A push_back can reallocate its
    // vector, so an address taken after the first attempt could dangle when the second arrives.
    for (auto& [op, list] : agg.attempts)
        for (Attempt& a : list)
            byID[a.ID] = &a;
    sql::Stmt q(conn, kSelectJobArtifacts);
    q.text(1, agg.job.ID);
    // Rows arrive ordered by owner and role, so each attempt's artifacts end up sorted by role. An
    // owner that is not among the loaded attempts is skipped.
    while (q.step())
        if (const auto it = byID.find(q.column_text(0)); it != byID.end())
            it->second->Artifacts.push_back({q.column_text(1), q.column_text(2), q.column_int(3)});
    if (q.error())
        return {{}, q.error()};
    return {std::move(agg), Error()};
}

// Both the reads and syncJobProjection come through here, so the stored status and the returned
// one are derived in the same way.
Result<JobView> viewOf(const sql::Conn& conn, const std::string& jobID)
{
    auto agg = loadJobAggregate(conn, jobID);
    if (agg.err)
        return {{}, agg.err};
    return {projectJobView(std::move(agg.value.operations), std::move(agg.value.attempts),
                           agg.value.job),
            Error()};
}

// Rewrites the job row's status from its derived view.
Error syncJobProjection(const sql::Conn& conn, const std::string& jobID, Time at)
{
    // Has to run after the operation rows have changed, on the same connection, so that the
    // derivation sees the uncommitted changes. It loads the whole job, and a failure there, such
    // as a legacy job, fails the calling command as well.
    auto view = viewOf(conn, jobID);
    if (view.err)
        return view.err;
    return sql::Stmt(conn, kSyncJob)
        .text(1, view.value.Status)
        .text(2, formatRuntimeTime(at))
        .text(3, jobID)
        .run();
}

Result<std::string> jobIDForOperation(const sql::Conn& conn, const std::string& operationID)
{
    sql::Stmt q(conn, kOperationJob);
    q.text(1, operationID);
    // Callers hold only an operation ID. A missing operation gives ErrNotFound, a failed read its
    // own error.
    if (!q.step())
        return {{}, q.error() ? q.error() : ErrNotFound()};
    return {q.column_text(0), Error()};
}

// Takes a COUNT query, so it gives an answer for an absent record too. It also serves as "are
// there active attempts" with kCountActiveAttempts.
Result<bool> exists(const sql::Conn& conn, const char* countSQL, const std::string& id)
{
    sql::Stmt q(conn, countSQL);
    q.text(1, id);
    if (!q.step())
        return {false, q.error()};
    return {q.column_int(0) != 0, Error()};
}

// "not exactly one row": the refusal when the record exists, else ErrNotFound.
Error refusedOrMissing(const sql::Conn& conn, const char* countSQL, const std::string& id,
                       const Error& refusal)
{
    // Tells a wrong state from an unknown ID, which a count of changed rows alone cannot do. A
    // failed lookup replaces the refusal.
    const auto found = exists(conn, countSQL, id);
    if (found.err)
        return found.err;
    return found.value ? refusal : ErrNotFound();
}

// A transaction on its own lease, for one command.
struct Command {
    // The connection is declared before the transaction because members are destroyed in reverse
    // order: the transaction ends while its connection still exists.
    sql::Conn conn;
    sql::Tx tx;
};

Result<std::unique_ptr<Command>> beginCommand(const Context& ctx, sql::Database* db)
{
    auto cmd = std::make_unique<Command>();
    auto conn = db->acquire(ctx);
    if (conn.err)
        return {nullptr, conn.err};
    cmd->conn = std::move(conn.value);
    // The transaction is begun on the connection in its final place inside the heap object, so
    // handing over the pointer afterwards does not move either of them. The flag is true here for
    // writing, where GetJob passes false.
    auto tx = sql::Tx::begin(cmd->conn, true);
    if (tx.err)
        return {nullptr, tx.err};
    cmd->tx = std::move(tx.value);
    return {std::move(cmd), Error()};
}

} // namespace

// Kept apart from ErrNotFound so that callers can tell a job without a project revision from one
// that does not exist.
const Error& ErrLegacyJob()
{
    static const Error e = Error::make("legacy job has no runtime identity");
    return e;
}

Result<std::unique_ptr<SQLiteRepository>>
SQLiteRepository::New(const Context& ctx, sql::Database* db, repositoryOptions options)
{
    if (db == nullptr)
        return {nullptr, invalidSQL("sqlite database is required")};
    // The tables are brought up to date before a repository exists, so no method runs against an
    // older schema. A failed migration yields no object.
    if (Error e = Migrate(ctx, db))
        return {nullptr, e};
    return {std::unique_ptr<SQLiteRepository>(
                new SQLiteRepository(db, normalizeOptions(std::move(options)))),
            Error()};
}

// Opens no transaction of its own. A caller that needs a consistent view must already hold one on
// this connection; the view then includes that transaction's own uncommitted changes.
Result<JobView> ReadJobView(const sql::Conn& conn, const std::string& jobID)
{
    return viewOf(conn, jobID);
}

Result<JobView> SQLiteRepository::GetJob(const Context& ctx, const std::string& jobID)
{
    auto conn = db->acquire(ctx);
    if (conn.err)
        return {{}, conn.err};
    // Holds all the queries of the view to one state of the database. Without it, a completion
    // committed halfway could show a RUNNING operation beside its finished attempt.
    auto tx = sql::Tx::begin(conn.value, false);
    if (tx.err)
        return {{}, tx.err};
    auto view = viewOf(conn.value, jobID);
    if (view.err)
        return view;
    if (Error e = tx.value.commit())
        return {{}, e};
    return view;
}

Result<JobView> SQLiteRepository::CreateOperation(const Context& ctx,
                                                  const CreateOperationCommand& cmd)
{
    // Checked before a connection is taken, so a malformed command costs no lease and no write
    // transaction.
    if (Error e = validateCreateOperation(cmd))
        return {{}, e};
    std::string jobID;
    {
        // The command, with its lease and transaction, ends with this block. GetJob takes a lease
        // of its own, which could have to wait if this one were still held.
        auto c = beginCommand(ctx, db);
        if (c.err)
            return {{}, c.err};
        // The clock is read after the transaction has begun, so time spent waiting for the
        // connection does not make the stored timestamps older.
        const Time now = normalizedNow(options);
        auto op = InsertOperationInTx(ctx, &c.value->tx, cmd, options.newID("op"), now);
        if (op.err)
            return {{}, op.err};
        if (Error e = c.value->tx.commit())
            return {{}, e};
        jobID = op.value.JobID;
    }
    return GetJob(ctx, jobID);
}

// Works inside the caller's transaction and leaves the commit to the caller. After an error the
// caller must not commit, because the insert may already have been made when the projection fails.
Result<Operation> InsertOperationInTx(const Context&, sql::Tx* tx,
                                      const CreateOperationCommand& cmd,
                                      const std::string& operationID, Time at)
{
    if (tx == nullptr)
        return {{}, noTransaction()};
    // CreateOperation has checked this already, but the function can also be called directly with
    // another transaction.
    if (Error e = validateCreateOperation(cmd))
        return {{}, e};
    if (trimSpace(operationID).empty())
        return {{}, invalidSQL("operation identity is required")};
    const sql::Conn& conn = tx->conn();
    // Loaded in the transaction that also inserts, so the append rule is tested against the state
    // the new row joins. An unknown or legacy job is refused here as well.
    auto agg = loadJobAggregate(conn, cmd.JobID);
    if (agg.err)
        return {{}, agg.err};
    if (Error e = validateOperationAppend(agg.value.operations, cmd.Kind, cmd.InputDigest))
        return {{}, e};
    Operation op;
    op.ID = operationID;
    op.JobID = agg.value.job.ID;
    op.Kind = cmd.Kind;
    op.InputDigest = cmd.InputDigest;
    op.State = "PENDING";
    op.CreatedAt = op.UpdatedAt = at;
    sql::Stmt ins(conn, kInsertOperation);
    ins.text(1, op.ID)
        .text(2, op.JobID)
        .text(3, op.Kind)
        .text(4, op.InputDigest)
        .text(5, formatRuntimeTime(at));
    if (Error e = ins.run())
        return {{}, e};
    // The new row can change the job's status. It also stamps the job's updated_at, even when the
    // status stays the same, as with a DERIVE on a job that is DONE.
    if (Error e = syncJobProjection(conn, op.JobID, at))
        return {{}, e};
    return {std::move(op), Error()};
}

// Moves a PENDING operation to RUNNING and gives it a new CLAIMED attempt in one transaction, so
// neither is committed without the other.
Result<Attempt> SQLiteRepository::ClaimOperation(const Context& ctx,
                                                 const ClaimOperationCommand& cmd)
{
    if (Error e = validateClaim(cmd))
        return {{}, e};
    auto c = beginCommand(ctx, db);
    if (c.err)
        return {{}, c.err};
    const sql::Conn& conn = c.value->conn;
    const Time now = normalizedNow(options);
    const std::string nowText = formatRuntimeTime(now);
    if (Error e = sql::Stmt(conn, kClaimOperation).text(1, nowText).text(2, cmd.OperationID).run())
        return {{}, e};
    // The count belongs to the most recent write on this connection, so it has to be read before
    // the attempt is inserted. An existing operation in another state gives ErrNotClaimable, an
    // unknown one ErrNotFound.
    if (conn.changes() != 1)
        return {{}, refusedOrMissing(conn, kCountOperation, cmd.OperationID, ErrNotClaimable())};
    // Read after the update and within the same transaction, so another claim cannot take the
    // number in between. The UNIQUE constraint on operation and number backs this up.
    sql::Stmt next(conn, kNextAttemptNumber);
    next.text(1, cmd.OperationID);
    if (!next.step())
        return {{}, next.error()};
    Attempt a;
    a.ID = options.newID("attempt");
    a.OperationID = cmd.OperationID;
    a.Number = next.column_int(0);
    a.State = "CLAIMED";
    a.WorkerID = trimSpace(cmd.WorkerID);
    // A claim at 12:00:00 with a 30 second lease expires at 12:00:30. It can be started before
    // that instant and recovered from that instant on.
    a.ClaimExpiresAt = now + cmd.Lease;
    a.CreatedAt = now;
    sql::Stmt ins(conn, kInsertAttempt);
    ins.text(1, a.ID).text(2, a.OperationID).integer(3, a.Number).text(4, a.WorkerID);
    ins.text(5, formatRuntimeTime(*a.ClaimExpiresAt)).text(6, nowText);
    // An insert that fails, for example on the index that allows one active attempt per operation,
    // is reported as not claimable, with the database's text kept in the message.
    if (Error e = ins.run())
        return {{}, Error::chain(ErrNotClaimable().text() + ": " + e.text(), ErrNotClaimable())};
    auto jobID = jobIDForOperation(conn, a.OperationID);
    if (jobID.err)
        return {{}, jobID.err};
    if (Error e = syncJobProjection(conn, jobID.value, now))
        return {{}, e};
    // The returns above leave the transaction uncommitted, including the operation's change to
    // RUNNING.
    if (Error e = c.value->tx.commit())
        return {{}, e};
    return {std::move(a), Error()};
}

// One conditional UPDATE is atomic by itself, so no explicit transaction is opened. The operation
// has been RUNNING since the claim, so the job's status does not change and is not synchronised.
Result<Attempt> SQLiteRepository::StartAttempt(const Context& ctx, const StartAttemptCommand& cmd)
{
    if (Error e = validateStart(cmd))
        return {{}, e};
    const Time now = normalizedNow(options);
    auto conn = db->acquire(ctx);
    if (conn.err)
        return {{}, conn.err};
    sql::Stmt up(conn.value, kStartAttempt);
    up.text(1, formatRuntimeTime(now))
        .text(2, trimSpace(cmd.WorkDir))
        .text(3, cmd.AttemptID)
        .text(4, cmd.WorkerID);
    // The bound value must be in the form that kor_instant produces for the stored text, or the
    // comparison would not order the two as times.
    up.text(5, sql::instantKey(formatRuntimeTime(now)));
    if (Error e = up.run())
        return {{}, e};
    // No changed row can mean a second start, another worker, an expired lease or an unknown
    // attempt. Only the last is reported as ErrNotFound; the others share one refusal.
    if (conn.value.changes() != 1)
        return {{},
                refusedOrMissing(conn.value, kCountAttempt, cmd.AttemptID,
                                 ErrInvalidStateTransition())};
    return readAttempt(conn.value, cmd.AttemptID);
}

Result<JobView> SQLiteRepository::CompleteAttempt(const Context& ctx,
                                                  const CompleteAttemptCommand& cmd)
{
    if (Error e = validateComplete(cmd))
        return {{}, e};
    std::string jobID;
    {
        auto c = beginCommand(ctx, db);
        if (c.err)
            return {{}, c.err};
        // The shared function does the whole transition and returns the job's ID, which the
        // command itself does not carry.
        auto done = CompleteAttemptInTx(ctx, &c.value->tx, normalizedNow(options), cmd);
        if (done.err)
            return {{}, done.err};
        if (Error e = c.value->tx.commit())
            return {{}, e};
        jobID = std::move(done.value);
    }
    // The view is read after the commit in a transaction of its own, so it may already contain
    // later changes by others. An error here does not undo the completion.
    return GetJob(ctx, jobID);
}

// Artifact references, attempt, operation and job status change together in the caller's
// transaction, which the caller commits. An error may come after some of these writes, so the
// caller must then drop the transaction.
Result<std::string> CompleteAttemptInTx(const Context& ctx, sql::Tx* tx, Time at,
                                        const CompleteAttemptCommand& cmd)
{
    if (tx == nullptr)
        return {{}, noTransaction()};
    if (Error e = validateComplete(cmd))
        return {{}, e};
    const sql::Conn& conn = tx->conn();
    auto current = readAttempt(conn, cmd.AttemptID);
    if (current.err)
        return {{}, current.err};
    // Refuses early, before artifacts are registered for an attempt that is finished or belongs to
    // another worker. The UPDATE below tests the same again.
    if (!activeAttemptState(current.value.State) || current.value.WorkerID != cmd.WorkerID)
        return {{}, ErrInvalidStateTransition()};
    const auto facts = encodeAttemptFacts(cmd.Facts);
    if (facts.err)
        return {{}, facts.err};
    // Two parallel lists: the first gives each artifact's id and size, the second ties a role to
    // that id. The references are registered under the attempt's ID, which is how
    // kSelectJobArtifacts finds them.
    std::vector<artifactstore::Artifact> artifacts;
    std::vector<artifactstore::Reference> references;
    for (const AttemptArtifact& a : cmd.Artifacts) {
        artifacts.push_back({a.ArtifactID, a.Size});
        references.push_back({a.Role, a.ArtifactID});
    }
    if (Error e = artifactstore::RegisterReferences(ctx, tx, "attempt", cmd.AttemptID, artifacts,
                                                    references, at))
        return {{}, e};
    const std::string atText = formatRuntimeTime(at);
    sql::Stmt up(conn, kCompleteAttempt);
    up.text(1, cmd.State).text(2, atText);
    // An unset return code is stored as NULL, which scanAttempt reads back as unset. The
    // conditional expression is used only for the bind it performs.
    cmd.ReturnCode ? up.integer(3, *cmd.ReturnCode) : up.null(3);
    up.text(4, trimSpace(cmd.ReasonCode))
        .text(5, trimSpace(cmd.ErrorMessage))
        .integer(6, cmd.Degraded ? 1 : 0);
    up.text(7, facts.value).text(8, cmd.AttemptID).text(9, cmd.WorkerID);
    if (Error e = up.run())
        return {{}, e};
    if (conn.changes() != 1)
        return {{}, ErrInvalidStateTransition()};
    // If a cancel was requested while the worker ran, a SUCCEEDED report changes no operation row
    // and is refused just below. The attempt's update is then left uncommitted, and the worker can
    // still complete it as CANCELED or FAILED.
    sql::Stmt op(conn, cmd.State == "SUCCEEDED" ? kCompleteOperationSucceeded : kCompleteOperation);
    if (Error e = op.text(1, cmd.State).text(2, atText).text(3, current.value.OperationID).run())
        return {{}, e};
    if (conn.changes() != 1)
        return {{}, ErrInvalidStateTransition()};
    auto jobID = jobIDForOperation(conn, current.value.OperationID);
    if (jobID.err)
        return {{}, jobID.err};
    // Comes last so that it sees the operation's new state: a SOLVE that has just become SUCCEEDED
    // turns the job from RUNNING to POSTPROCESS.
    if (Error e = syncJobProjection(conn, jobID.value, at))
        return {{}, e};
    return jobID;
}

// The common body of cancel and retry. Both read the operation, check its state, update it
// conditionally and synchronise the job in one transaction, and both return the job's ID for the
// view.
Result<std::string> SQLiteRepository::operationCommand(const Context& ctx,
                                                       const std::string& operationID, bool retry)
{
    if (trimSpace(operationID).empty())
        return {{}, invalidSQL("operation is required")};
    auto c = beginCommand(ctx, db);
    if (c.err)
        return {{}, c.err};
    const sql::Conn& conn = c.value->conn;
    auto op = readOperation(conn, operationID);
    if (op.err)
        return {{}, op.err};
    const Time now = normalizedNow(options);
    const std::string nowText = formatRuntimeTime(now);
    if (retry) {
        // Only operations that ended without success can be retried. SUCCEEDED is refused, and
        // PENDING or RUNNING needs no retry.
        if (op.value.State != "FAILED" && op.value.State != "CANCELED")
            return {{}, ErrInvalidStateTransition()};
        // Going back to PENDING would let another worker claim the operation while an earlier
        // attempt is still active.
        const auto active = exists(conn, kCountActiveAttempts, op.value.ID);
        if (active.err)
            return {{}, active.err};
        if (active.value)
            return {{}, ErrInvalidStateTransition()};
        if (Error e = sql::Stmt(conn, kRetryOperation).text(1, nowText).text(2, op.value.ID).run())
            return {{}, e};
    } else {
        if (terminalOperationState(op.value.State))
            return {{}, ErrInvalidStateTransition()};
        // A PENDING operation has no worker to wait for, so it is CANCELED at once. A RUNNING one
        // stays RUNNING with its cancel time set, and ends when the worker completes or recovery
        // gives the attempt up. Another request during that time is accepted and renews the cancel
        // times.
        const char* next = op.value.State == "PENDING" ? "CANCELED" : "RUNNING";
        if (Error e = sql::Stmt(conn, kCancelOperation)
                          .text(1, next)
                          .text(2, nowText)
                          .text(3, op.value.ID)
                          .run())
            return {{}, e};
    }
    // Serves both branches, since each ends with its UPDATE as the latest write on the connection.
    if (conn.changes() != 1)
        return {{}, ErrInvalidStateTransition()};
    if (Error e = syncJobProjection(conn, op.value.JobID, now))
        return {{}, e};
    if (Error e = c.value->tx.commit())
        return {{}, e};
    return {op.value.JobID, Error()};
}

Result<JobView> SQLiteRepository::RequestCancel(const Context& ctx, const RequestCancelCommand& cmd)
{
    auto jobID = operationCommand(ctx, cmd.OperationID, false);
    if (jobID.err)
        return {{}, jobID.err};
    // For an operation that was RUNNING the view still says so; its cancel time is what shows the
    // request.
    return GetJob(ctx, jobID.value);
}

Result<JobView> SQLiteRepository::RetryOperation(const Context& ctx,
                                                 const RetryOperationCommand& cmd)
{
    auto jobID = operationCommand(ctx, cmd.OperationID, true);
    if (jobID.err)
        return {{}, jobID.err};
    return GetJob(ctx, jobID.value);
}

// Gives up attempts whose worker is taken as lost and fails their operations, all in one
// transaction. AllActive takes all CLAIMED and RUNNING attempts regardless of their lease;
// otherwise only expired ones are taken.
Result<std::vector<Attempt>> SQLiteRepository::RecoverStaleAttempts(const Context& ctx,
                                                                    const RecoverStaleCommand& cmd)
{
    auto c = beginCommand(ctx, db);
    if (c.err)
        return {{}, c.err};
    const sql::Conn& conn = c.value->conn;
    // A default Time stands for "not given" and is replaced by the current time. The cutoff plays
    // no part when AllActive is set.
    const Time cutoff = cmd.Before == Time{} ? normalizedNow(options) : cmd.Before;
    std::vector<std::string> ids;
    {
        // The IDs are collected and the query is closed first, because the loop below updates the
        // same rows that this query selects by.
        sql::Stmt q(conn, cmd.AllActive ? kActiveAttempts : kExpiredAttempts);
        if (!cmd.AllActive)
            q.text(1, sql::instantKey(formatRuntimeTime(cutoff)));
        while (q.step())
            ids.push_back(q.column_text(0));
        if (q.error())
            return {{}, q.error()};
    }
    // The finish time is the moment of recovery, not the cutoff, which a caller may have set to
    // another time.
    const Time finished = normalizedNow(options);
    const std::string finishedText = formatRuntimeTime(finished);
    const char* message = cmd.AllActive ? kLostOnRestart : kLostOnLease;
    std::vector<Attempt> recovered;
    std::set<std::string> jobs;
    for (const std::string& id : ids) {
        // Read before the update, so the returned attempt is the old row with the four changed
        // fields set by hand further down. Those assignments have to match kAbandonAttempt. A row
        // that cannot be read stops the whole recovery.
        auto a = readAttempt(conn, id);
        if (a.err)
            return {{}, a.err};
        if (Error e = sql::Stmt(conn, kAbandonAttempt)
                          .text(1, finishedText)
                          .text(2, message)
                          .text(3, id)
                          .run())
            return {{}, e};
        // An attempt that is no longer active is neither reported as recovered nor allowed to fail
        // its operation.
        if (conn.changes() != 1)
            continue;
        // The operation becomes FAILED, not PENDING, so new work on it needs an explicit
        // RetryOperation. The changed-row count is not examined, so an operation that is not
        // RUNNING simply keeps its state.
        sql::Stmt fail(conn, kFailOperation);
        fail.text(1, "FAILED")
            .text(2, finishedText)
            .text(3, a.value.OperationID)
            .text(4, "RUNNING");
        if (Error e = fail.run())
            return {{}, e};
        auto jobID = jobIDForOperation(conn, a.value.OperationID);
        if (jobID.err)
            return {{}, jobID.err};
        // Collected in a set so that a job with several lost attempts is synchronised once, after
        // all its operations have been updated.
        jobs.insert(jobID.value);
        a.value.State = "ABANDONED";
        a.value.FinishedAt = finished;
        a.value.ReasonCode = "WORKER_LOST";
        a.value.ErrorMessage = message;
        recovered.push_back(std::move(a.value));
    }
    for (const std::string& jobID : jobs)
        if (Error e = syncJobProjection(conn, jobID, finished))
            return {{}, e};
    // One commit covers all attempts: an error on any of them returns before this and keeps the
    // recovery from being committed in part.
    if (Error e = c.value->tx.commit())
        return {{}, e};
    return {std::move(recovered), Error()};
}

// Writes the job and its SOLVE operation in the caller's transaction and leaves the commit to the
// caller. The IDs come from outside, so a caller can choose them; blank ones are refused.
Result<std::pair<Job, Operation>> InsertSubmittedJob(const Context&, sql::Tx* tx,
                                                     const std::string& jobID,
                                                     const std::string& operationID,
                                                     const SubmitJobCommand& cmd, Time at)
{
    if (tx == nullptr)
        return {{}, noTransaction()};
    if (Error e = validateSubmit(cmd))
        return {{}, e};
    if (trimSpace(jobID).empty() || trimSpace(operationID).empty())
        return {{}, invalidSQL("job and operation identities are required")};
    // The trimmed texts go into the object, and the insert binds from that object, so the returned
    // job equals the stored one.
    Job job{
        jobID, trimSpace(cmd.ProjectID), trimSpace(cmd.ProjectRevisionID), trimSpace(cmd.Name), at,
        at};
    Operation op;
    op.ID = operationID;
    op.JobID = jobID;
    op.Kind = kKindSolve;
    op.InputDigest = cmd.SolveInputDigest;
    op.State = "PENDING";
    op.CreatedAt = op.UpdatedAt = at;
    const std::string atText = formatRuntimeTime(at);
    const sql::Conn& conn = tx->conn();
    // The job row goes first, because operations.job_id references it and an enforced foreign key
    // would reject the operation without it.
    sql::Stmt insJob(conn, kInsertJob);
    insJob.text(1, job.ID)
        .text(2, job.ProjectID)
        .text(3, job.ProjectRevisionID)
        .text(4, job.Name)
        .text(5, atText);
    if (Error e = insJob.run())
        return {{}, e};
    sql::Stmt insOp(conn, kInsertOperation);
    insOp.text(1, op.ID).text(2, op.JobID).text(3, op.Kind).text(4, op.InputDigest).text(5, atText);
    if (Error e = insOp.run())
        return {{}, e};
    // No status synchronisation is needed: kInsertJob already wrote QUEUED, which is the derived
    // status of a job with a PENDING SOLVE.
    return {{std::move(job), std::move(op)}, Error()};
}

Result<JobView> SQLiteRepository::SubmitJob(const Context& ctx, const SubmitJobCommand& cmd)
{
    if (Error e = validateSubmit(cmd))
        return {{}, e};
    std::string jobID;
    {
        auto c = beginCommand(ctx, db);
        if (c.err)
            return {{}, c.err};
        // C++ leaves the order in which arguments are evaluated open, so an id source must not
        // count on being asked for "job" before "op".
        auto made = InsertSubmittedJob(ctx, &c.value->tx, options.newID("job"), options.newID("op"),
                                       cmd, normalizedNow(options));
        if (made.err)
            return {{}, made.err};
        if (Error e = c.value->tx.commit())
            return {{}, e};
        // Copied out of the block because the view is read only after the command's lease has been
        // given back.
        jobID = made.value.first.ID;
    }
    return GetJob(ctx, jobID);
}

} // namespace kor::runtime
