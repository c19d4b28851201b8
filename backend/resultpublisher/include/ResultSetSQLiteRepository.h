// Result sets in the metadata database: the table result_sets and the
// column jobs.active_result_set_id. A publication is one transaction that
// registers the references, inserts the row, completes the attempt and
// names the set on the job; the job view is read after the commit.
#pragma once

#include "Repository.h"
#include "ResultSetRepository.h"
#include "SqlDatabase.h"

#include <memory>

namespace kor::resultpublisher {

// Creates or completes the schema (runtime tables, artifact registry,
// jobs.active_result_set_id, result_sets and its index). Repeatable.
Error Migrate(const Context& ctx, sql::Database* db);

class SQLiteRepository final : public Repository {
public:
    // Runs Migrate first. The database and the runtime repository are
    // shared, not owned.
    static Result<std::unique_ptr<SQLiteRepository>> New(const Context& ctx, sql::Database* db,
                                                         runtime::Repository* runtimeRepo,
                                                         RepositoryClock clock = {});

    Result<ResultSet> GetForJob(const Context& ctx, const std::string& jobID) override;
    Result<Published> Publish(const Context& ctx, const PublishCommand& cmd) override;

private:
    SQLiteRepository(sql::Database* db, runtime::Repository* runtimeRepo, RepositoryClock clock);
    // The writes of a publication inside its transaction, at time at.
    Error publishInTx(const Context& ctx, sql::Tx& tx, const PublishCommand& cmd, runtime::Time at);

    sql::Database* db;
    runtime::Repository* runtimeRepo;
    RepositoryClock clock;
};

// The job's result set read on a lease the caller holds (inside its read
// transaction); ErrResultSetNotFound when the job has none.
Result<ResultSet> ReadResultSetForJob(const sql::Conn& conn, const std::string& jobID);

} // namespace kor::resultpublisher
