// The runtime repository over the metadata database's shared connection.
// Every changing command is one transaction of conditional updates whose
// changed-row count must be exactly 1; a job view is read inside one read
// transaction, so it never mixes rows of two moments. Three functions work
// inside a transaction owned by another store and neither commit nor roll
// back: InsertSubmittedJob, InsertOperationInTx and CompleteAttemptInTx.
#pragma once

#include "Repository.h"
#include "SqlDatabase.h"

#include <utility>

namespace kor::runtime {

// The job row exists but names no project revision (a job of the older kind).
const Error& ErrLegacyJob(); // "legacy job has no runtime identity"

class SQLiteRepository final : public Repository {
public:
    // NewSQLiteRepository: runs Migrate first. The database is shared and
    // not owned; empty options take their defaults.
    static Result<std::unique_ptr<SQLiteRepository>> New(const Context& ctx, sql::Database* db,
                                                         repositoryOptions options = {});

    Result<Attempt> ClaimOperation(const Context& ctx, const ClaimOperationCommand& cmd) override;
    Result<JobView> CompleteAttempt(const Context& ctx, const CompleteAttemptCommand& cmd) override;
    Result<JobView> CreateOperation(const Context& ctx, const CreateOperationCommand& cmd) override;
    Result<JobView> GetJob(const Context& ctx, const std::string& jobID) override;
    Result<std::vector<Attempt>> RecoverStaleAttempts(const Context& ctx,
                                                      const RecoverStaleCommand& cmd) override;
    Result<JobView> RequestCancel(const Context& ctx, const RequestCancelCommand& cmd) override;
    Result<JobView> RetryOperation(const Context& ctx, const RetryOperationCommand& cmd) override;
    Result<Attempt> StartAttempt(const Context& ctx, const StartAttemptCommand& cmd) override;
    Result<JobView> SubmitJob(const Context& ctx, const SubmitJobCommand& cmd) override;

private:
    SQLiteRepository(sql::Database* db, repositoryOptions options)
        : db(db), options(std::move(options))
    {
    }
    // One command on an operation (cancel or retry) inside a transaction.
    Result<std::string> operationCommand(const Context& ctx, const std::string& operationID,
                                         bool retry);

    sql::Database* db;
    repositoryOptions options;
};

// Creates a job with status "QUEUED" and its PENDING SOLVE operation.
Result<std::pair<Job, Operation>> InsertSubmittedJob(const Context& ctx, sql::Tx* tx,
                                                     const std::string& jobID,
                                                     const std::string& operationID,
                                                     const SubmitJobCommand& cmd, Time at);
// Adds a PUBLISH_RESULT or DERIVE operation to a job.
Result<Operation> InsertOperationInTx(const Context& ctx, sql::Tx* tx,
                                      const CreateOperationCommand& cmd,
                                      const std::string& operationID, Time at);
// The job's view read on a lease the caller holds, inside the caller's
// read transaction, so that it can read other run records at the same moment.
Result<JobView> ReadJobView(const sql::Conn& conn, const std::string& jobID);
// Ends an attempt with its outcome and artifacts; the owning job's id.
Result<std::string> CompleteAttemptInTx(const Context& ctx, sql::Tx* tx, Time at,
                                        const CompleteAttemptCommand& cmd);

} // namespace kor::runtime
