// Shared set-up of the runtime tests: a database file with the metadata
// store's pragmas, and a repository of either kind on a clock the test
// moves, with predictable ids.
#pragma once

#include "MemoryRepository.h"
#include "SQLiteRepository.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace kor::runtime::test_support {

using namespace std::chrono_literals;

inline const std::string kDigest(64, 'a');
inline const std::string kDigest2(64, 'b');

// A database file in a temporary folder, with the metadata store's pragmas
// (commits are not synced: these tests are about the records, not the disk).
struct TestDatabase {
    std::string dir;
    std::shared_ptr<kor::sql::Database> db;
    TestDatabase()
    {
        std::string templ =
            (std::filesystem::temp_directory_path() / "kor-runtime-XXXXXX").string();
        dir = ::mkdtemp(templ.data());
        db = kor::sql::Database::open(dir + "/kor_metadata.sqlite").value;
        auto conn = db->acquire(Context::background());
        EXPECT_FALSE(conn.value.exec(
            "PRAGMA journal_mode=WAL; PRAGMA busy_timeout=5000; PRAGMA foreign_keys=ON; "
            "PRAGMA synchronous=OFF;"));
    }
    ~TestDatabase()
    {
        db.reset();
        std::filesystem::remove_all(dir);
    }
    // The first column of every row.
    std::vector<std::string> column(const std::string& sql)
    {
        auto conn = db->acquire(Context::background());
        kor::sql::Stmt q(conn.value, sql.c_str());
        std::vector<std::string> out;
        while (q.step())
            out.push_back(q.is_null(0) ? "NULL" : q.column_text(0));
        return out;
    }
    void exec(const std::string& sql)
    {
        auto conn = db->acquire(Context::background());
        EXPECT_FALSE(conn.value.exec(sql)) << sql;
    }
};

// A repository of either kind on a clock the test moves and with predictable ids.
struct Fixture {
    Time clock = kor::parse_rfc3339("2025-03-01T08:00:00Z").value;
    int ids = 0;
    repositoryOptions options{
        [this] { return clock; },
        [this](const std::string& p) { return p + "_" + std::to_string(++ids); }};
    Context ctx = Context::background();
    std::unique_ptr<TestDatabase> database;
    std::unique_ptr<Repository> owned;
    Repository& repo;

    explicit Fixture(bool sql = false) : owned(make(sql)), repo(*owned) {}
    std::unique_ptr<Repository> make(bool sql)
    {
        if (!sql)
            return std::make_unique<MemoryRepository>(options);
        database = std::make_unique<TestDatabase>();
        auto r = SQLiteRepository::New(ctx, database->db.get(), options);
        EXPECT_FALSE(r.err) << r.err.text();
        return std::move(r.value);
    }

    JobView submit()
    {
        auto v = repo.SubmitJob(ctx, {"p1", "rev1", "run", kDigest});
        EXPECT_FALSE(v.err);
        return v.value;
    }
    // Claims, starts and completes the operation with the given outcome.
    JobView finish(const std::string& opID, const char* state)
    {
        const auto a = repo.ClaimOperation(ctx, {opID, "w", 1min});
        EXPECT_FALSE(a.err);
        EXPECT_FALSE(repo.StartAttempt(ctx, {a.value.ID, "w", "/work"}).err);
        CompleteAttemptCommand done;
        done.AttemptID = a.value.ID;
        done.WorkerID = "w";
        done.State = state;
        auto v = repo.CompleteAttempt(ctx, done);
        EXPECT_FALSE(v.err) << v.err.text();
        return v.value;
    }
};
} // namespace kor::runtime::test_support
