// The shared SQLite connection: one lease at a time, waits that end with
// the context, statements interrupted when the lease's context ends, the
// instant keys that order RFC 3339 texts, and the lock-order check.
#include "SqlDatabase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace kor;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct Sql : ::testing::Test {
    std::string dir;
    std::shared_ptr<sql::Database> db;
    void SetUp() override
    {
        std::string templ = (fs::temp_directory_path() / "kor-sql-XXXXXX").string();
        dir = ::mkdtemp(templ.data());
        auto opened = sql::Database::open(dir + "/db.sqlite");
        ASSERT_FALSE(opened.err) << opened.err.text();
        db = opened.value;
    }
    void TearDown() override
    {
        db.reset();
        fs::remove_all(dir);
    }
};

} // namespace

TEST_F(Sql, OneLeaseAtATimeAndWaitsEndWithTheContext)
{
    auto first = db->acquire(Context::background());
    ASSERT_FALSE(first.err);
    std::atomic<bool> second_got{false};
    std::thread waiter([&] {
        auto second = db->acquire(Context::background());
        second_got = !second.err;
    });
    std::thread timed([&] {
        auto [ctx, cancel] = Context::with_timeout(Context::background(), 50ms);
        EXPECT_TRUE(db->acquire(ctx).err.is(context_deadline_exceeded()));
        auto [ctx2, cancel2] = Context::with_cancel(Context::background());
        std::thread canceller([c = cancel2] {
            std::this_thread::sleep_for(20ms);
            c();
        });
        EXPECT_TRUE(db->acquire(ctx2).err.is(context_canceled()));
        canceller.join();
    });
    timed.join();
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(second_got) << "the second lease waits for the first";
    first.value = sql::Conn();
    waiter.join();
    EXPECT_TRUE(second_got);
}

TEST_F(Sql, TransactionsRollBackUnlessCommitted)
{
    auto conn = db->acquire(Context::background());
    ASSERT_FALSE(conn.value.exec("CREATE TABLE t (v INTEGER)"));
    {
        auto tx = sql::Tx::begin(conn.value, true);
        ASSERT_FALSE(sql::Stmt(conn.value, "INSERT INTO t VALUES (?1)").integer(1, 1).run());
    }
    {
        auto tx = sql::Tx::begin(conn.value, true);
        ASSERT_FALSE(sql::Stmt(conn.value, "INSERT INTO t VALUES (?1)").integer(1, 2).run());
        ASSERT_FALSE(tx.value.commit());
    }
    sql::Stmt q(conn.value, "SELECT group_concat(v) FROM t");
    ASSERT_TRUE(q.step());
    EXPECT_EQ(q.column_text(0), "2");
    EXPECT_TRUE(sql::isConstraintError(
        conn.value.exec("CREATE TABLE u (k PRIMARY KEY); INSERT INTO u VALUES (1); "
                        "INSERT INTO u VALUES (1)")));
}

TEST_F(Sql, EndOfTheLeaseContextInterruptsARunningStatement)
{
    auto [ctx, cancel] = Context::with_timeout(Context::background(), 100ms);
    auto conn = db->acquire(ctx);
    ASSERT_FALSE(conn.err);
    const auto t0 = std::chrono::steady_clock::now();
    sql::Stmt q(
        conn.value,
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n");
    EXPECT_FALSE(q.step());
    EXPECT_TRUE(q.error().is(context_deadline_exceeded())) << q.error().text();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
}

TEST_F(Sql, InstantKeysOrderTimesNotTexts)
{
    const struct {
        const char* earlier;
        const char* later;
    } pairs[] = {
        {"2025-03-01T10:00:05Z", "2025-03-01T10:00:05.5Z"},
        {"2025-03-01T10:00:05.123Z", "2025-03-01T10:00:05.1231Z"},
        {"2025-03-01T12:00:00+02:00", "2025-03-01T10:30:00Z"},
        {"0001-01-01T00:00:00Z", "1970-01-01T00:00:00Z"},
    };
    auto conn = db->acquire(Context::background());
    for (const auto& p : pairs) {
        SCOPED_TRACE(p.earlier);
        EXPECT_LT(sql::instantKey(p.earlier), sql::instantKey(p.later));
        sql::Stmt q(conn.value,
                    "SELECT kor_instant(?1) < kor_instant(?2), kor_instant('not a time') IS NULL");
        ASSERT_TRUE(q.text(1, p.earlier).text(2, p.later).step());
        EXPECT_EQ(q.column_int(0), 1);
        EXPECT_EQ(q.column_int(1), 1);
    }
}

TEST_F(Sql, ClosedDatabaseRefusesLeases)
{
    ASSERT_FALSE(db->close());
    EXPECT_TRUE(db->acquire(Context::background()).err.is(sql::errDatabaseClosed()));
}

#ifndef NDEBUG
TEST_F(Sql, StoreLockWhileHoldingTheConnectionFailsInDebugBuilds)
{
    EXPECT_DEATH(
        {
            auto conn = db->acquire(Context::background());
            lock_order::assert_store_lock_allowed();
        },
        "store lock");
    EXPECT_DEATH(
        {
            auto conn = db->acquire(Context::background());
            auto again = db->acquire(Context::background());
        },
        "second lease");
}
#endif
