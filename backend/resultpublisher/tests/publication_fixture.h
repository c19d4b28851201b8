// Shared set-up of the result publication tests: a metadata database file,
// runtime and result set repositories of either kind on a clock the test
// sets, and jobs whose SOLVE has succeeded with given raw artifacts.
#pragma once

#include "MemoryRepository.h"
#include "ResultSetMemoryRepository.h"
#include "ResultSetSQLiteRepository.h"
#include "SQLiteRepository.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace kor::resultpublisher::test_support {

using namespace std::chrono_literals;

// Brings a job to the point where its result can be published, by driving the runtime repository
// through its own commands rather than writing states directly. Repositories builds the runtime
// and result set repositories over memory or one SQLite file, both reading the same clock member.
// solvedJob submits, claims, starts and completes the first operation; runningPublication then
// needs that job's ID to create, claim and start the publication. The lookup helpers pick an
// operation or its latest attempt out of a job view.
inline std::string hexID(char c)
{
    return std::string(64, c);
}

// A new folder under the system's temporary folder, removed afterwards.
struct TempFolder {
    std::string path;
    TempFolder()
    {
        // mkdtemp overwrites the trailing XXXXXX in place, so the template must be a writable
        // named string.
        std::string templ =
            (std::filesystem::temp_directory_path() / "kor-publish-XXXXXX").string();
        path = ::mkdtemp(templ.data());
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
};

// Returns a reference into v, so a caller passing a temporary view must copy what it needs within
// the same expression.
inline const runtime::OperationView& operation(const runtime::JobView& v, const char* kind)
{
    for (const runtime::OperationView& op : v.Operations)
        if (op.Kind == kind)
            return op;
    // ADD_FAILURE does not stop the test, so a missing kind still needs an object that outlives
    // the call.
    static const runtime::OperationView none;
    ADD_FAILURE() << "no operation " << kind;
    return none;
}

inline const runtime::Attempt& solveAttempt(const runtime::JobView& v)
{
    // back() needs a SOLVE that has been claimed at least once.
    return operation(v, runtime::kKindSolve).Attempts.back();
}

struct Repositories {
    runtime::Time clock = kor::parse_rfc3339("2025-03-01T08:00:00Z").value;
    // Declared before the database and repositories, hence destroyed after them: the files go
    // last.
    TempFolder folder;
    std::shared_ptr<sql::Database> db;
    std::unique_ptr<runtime::Repository> runtimeRepo;
    std::unique_ptr<Repository> results;
    Context ctx = Context::background();

    explicit Repositories(bool sql)
    {
        // The clocks read the member through this, so assigning clock moves time for both
        // repositories, and the object must stay at its address.
        runtime::repositoryOptions options{[this] { return clock; }, {}};
        RepositoryClock setClock = [this] { return clock; };
        if (!sql) {
            runtimeRepo = std::make_unique<runtime::MemoryRepository>(options);
            results = std::make_unique<MemoryRepository>(runtimeRepo.get(), setClock);
            return;
        }
        db = sql::Database::open(folder.path + "/kor_metadata.sqlite").value;
        auto conn = db->acquire(ctx);
        EXPECT_FALSE(conn.value.exec(
            "PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON; PRAGMA synchronous=OFF;"));
        // Gives the connection back before the repositories are built on the same database.
        conn = {};
        auto rt = runtime::SQLiteRepository::New(ctx, db.get(), options);
        EXPECT_FALSE(rt.err) << rt.err.text();
        runtimeRepo = std::move(rt.value);
        auto rs = SQLiteRepository::New(ctx, db.get(), runtimeRepo.get(), setClock);
        EXPECT_FALSE(rs.err) << rs.err.text();
        results = std::move(rs.value);
    }

    // The first column of every row of a query.
    std::vector<std::string> column(const char* query)
    {
        // db stays null for the memory kind, so this works only after Repositories(true).
        auto conn = db->acquire(ctx);
        sql::Stmt q(conn.value, query);
        std::vector<std::string> out;
        while (q.step())
            out.push_back(q.is_null(0) ? "NULL" : q.column_text(0));
        return out;
    }

    // A job in project p1 whose SOLVE succeeded with these artifacts.
    runtime::JobView solvedJob(const std::vector<runtime::AttemptArtifact>& artifacts = {})
    {
        auto v = runtimeRepo->SubmitJob(ctx, {"p1", "rev1", "run", hexID('a')});
        EXPECT_FALSE(v.err) << v.err.text();
        const std::string op = v.value.Operations.at(0).ID;
        const auto a = runtimeRepo->ClaimOperation(ctx, {op, "solver", 1min});
        EXPECT_FALSE(runtimeRepo->StartAttempt(ctx, {a.value.ID, "solver", "w"}).err);
        runtime::CompleteAttemptCommand done;
        done.AttemptID = a.value.ID;
        done.WorkerID = "solver";
        done.State = "SUCCEEDED";
        done.ReturnCode = 0;
        done.Artifacts = artifacts;
        auto finished = runtimeRepo->CompleteAttempt(ctx, done);
        EXPECT_FALSE(finished.err) << finished.err.text();
        return finished.value;
    }

    // Creates, claims and starts the job's PUBLISH_RESULT attempt.
    runtime::Attempt runningPublication(const std::string& jobID,
                                        const std::string& worker = "publisher")
    {
        auto v =
            runtimeRepo->CreateOperation(ctx, {jobID, runtime::kKindPublishResult, hexID('e')});
        EXPECT_FALSE(v.err) << v.err.text();
        const auto a = runtimeRepo->ClaimOperation(
            ctx, {operation(v.value, runtime::kKindPublishResult).ID, worker, 1min});
        EXPECT_FALSE(a.err) << a.err.text();
        EXPECT_FALSE(runtimeRepo->StartAttempt(ctx, {a.value.ID, worker, "w"}).err);
        // This copy was taken at the claim, before StartAttempt, so its fields do not show the
        // start.
        return a.value;
    }
};

} // namespace kor::resultpublisher::test_support
