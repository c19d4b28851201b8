// The revision repository over the metadata database: a commit is one
// transaction that checks the authoring head, registers the artifacts and
// links, writes the revision rows and inserts the job with its SOLVE
// operation; a failure rolls all of it back.
#pragma once

#include "ProjectRevision.h"
#include "SqlDatabase.h"

#include <memory>

namespace kor::projectrevision {

class SQLiteRepository final : public Repository {
public:
    // Runs Migrate first. The database is shared, not owned.
    static Result<std::unique_ptr<SQLiteRepository>> New(const Context& ctx, sql::Database* db,
                                                         RepositoryOptions options = {});

    Result<Submission> Commit(const Context& ctx, const CommitCommand& cmd) override;
    Result<Revision> GetRevision(const Context& ctx, const std::string& revisionID) override;
    Result<Revision> GetRevisionForJob(const Context& ctx, const std::string& jobID) override;

private:
    SQLiteRepository(sql::Database* db, RepositoryOptions options)
        : db(db), options(std::move(options))
    {
    }
    Result<Submission> commitTx(const Context& ctx, const CommitCommand& cmd);

    sql::Database* db;
    RepositoryOptions options;
};

// The runtime tables, the artifact registry and the three revision tables
// with their index; repeatable. Step 6 of the metadata ladder.
Error Migrate(const Context& ctx, sql::Database* db);

} // namespace kor::projectrevision
