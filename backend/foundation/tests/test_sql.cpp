// The shared SQLite connection: one lease at a time, waits that end with
// the context, statements interrupted when the lease's context ends, the
// instant keys that order RFC 3339 texts, and the lock-order check.
#include "SqlDatabase.h"

#include "ManualTimeSource.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kor;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Every test gets a fresh database file in a temporary directory of its own and reaches it through
// connections leased from db. The tests about time run on a manual clock: a helper thread blocks
// in acquire or in a statement, the test learns that it has got there, and only then does the
// clock move, so the outcome doesn't depend on real delays. The leases are locals of the test
// bodies and therefore end before TearDown lets go of the database.
struct Sql : ::testing::Test {
    std::string dir;
    std::shared_ptr<sql::Database> db;
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so it needs this writable string and not a
        // temporary.
        std::string templ = (fs::temp_directory_path() / "kor-sql-XXXXXX").string();
        dir = ::mkdtemp(templ.data());
        auto opened = sql::Database::open(dir + "/db.sqlite");
        // A fatal failure here skips the test body, but TearDown still runs and removes the
        // directory.
        ASSERT_FALSE(opened.err) << opened.err.text();
        db = opened.value;
    }
    void TearDown() override
    {
        // The database goes first, so its file is not deleted while this fixture still holds it
        // open.
        db.reset();
        fs::remove_all(dir);
    }
};

} // namespace

// Waiters on a manual clock: one without an end waits for the lease, one
// ends at its deadline, one when cancelled; the lease passes on at release.
TEST_F(Sql, OneLeaseAtATimeAndWaitsEndWithTheContext)
{
    ManualTimeSource time;
    auto [root, cancel_root] = Context::with_time_source(Context::background(), time);
    auto first = db->acquire(root);
    ASSERT_FALSE(first.err);
    std::atomic<bool> second_got{false};
    // The clock moves by 50 ms in the whole test, so this day never runs out and the waiter can
    // succeed only by getting the lease.
    auto [patient, cancel_patient] = Context::with_timeout(root, 24h);
    // The lease is a temporary that ends with the statement, so the thread hands the connection
    // back at once.
    std::thread waiter([&, c = patient] { second_got = !db->acquire(c).err; });
    // Without this wait the thread might not yet be blocked when the later steps run, and the test
    // would prove nothing about waiting.
    EXPECT_TRUE(time.await_waiters(1));

    auto [timed, cancel_timed] = Context::with_timeout(root, 50ms);
    Error timed_err;
    std::thread expiring([&, c = timed] { timed_err = db->acquire(c).err; });
    EXPECT_TRUE(time.await_waiters(2));
    // This is exactly the timed context's limit, while the patient one still has nearly 24 hours
    // left.
    time.advance(50ms);
    expiring.join();
    EXPECT_TRUE(timed_err.is(context_deadline_exceeded())) << timed_err.text();

    auto [cancelled, cancel] = Context::with_timeout(root, 24h);
    Error cancelled_err;
    std::thread dropped([&, c = cancelled] { cancelled_err = db->acquire(c).err; });
    EXPECT_TRUE(time.await_waiters(2));
    cancel();
    dropped.join();
    EXPECT_TRUE(cancelled_err.is(context_canceled())) << cancelled_err.text();

    EXPECT_FALSE(second_got) << "the second lease waits for the first";
    // Overwriting the connection with an empty one gives the lease back. It must come before the
    // join, because the waiter cannot finish while the first lease is held.
    first.value = sql::Conn();
    waiter.join();
    EXPECT_TRUE(second_got);
}

TEST_F(Sql, TransactionsRollBackUnlessCommitted)
{
    auto conn = db->acquire(Context::background());
    ASSERT_FALSE(conn.value.exec("CREATE TABLE t (v INTEGER)"));
    {
        // No commit follows, so the end of the block destroys tx and must undo the insert of 1.
        auto tx = sql::Tx::begin(conn.value, true);
        ASSERT_FALSE(sql::Stmt(conn.value, "INSERT INTO t VALUES (?1)").integer(1, 1).run());
    }
    {
        auto tx = sql::Tx::begin(conn.value, true);
        ASSERT_FALSE(sql::Stmt(conn.value, "INSERT INTO t VALUES (?1)").integer(1, 2).run());
        ASSERT_FALSE(tx.value.commit());
    }
    // Joining all values shows both faults at once: a surviving first insert would give 1 and 2
    // together, a lost commit would give NULL.
    sql::Stmt q(conn.value, "SELECT group_concat(v) FROM t");
    ASSERT_TRUE(q.step());
    EXPECT_EQ(q.column_text(0), "2");
    // One exec runs all three statements; the third repeats the primary key 1 and supplies the
    // constraint error.
    EXPECT_TRUE(sql::isConstraintError(
        conn.value.exec("CREATE TABLE u (k PRIMARY KEY); INSERT INTO u VALUES (1); "
                        "INSERT INTO u VALUES (1)")));
}

// The commit count moves with every committed write, whether a statement
// commits on its own or a transaction commits, and with nothing else: reads,
// read transactions and a rolled-back write leave it.
TEST_F(Sql, CommitCountMovesWithCommittedWritesOnly)
{
    auto conn = db->acquire(Context::background());
    ASSERT_FALSE(conn.value.exec("CREATE TABLE t (v INTEGER)"));
    struct step {
        const char* what;
        std::function<void()> run;
        std::uint64_t moves;
    };
    // The steps share one table and run in this order: the insert leaves a row, so the update that
    // is rolled back and the delete that is committed both have something to change.
    const std::vector<step> steps = {
        {"insert on its own",
         [&] { ASSERT_FALSE(sql::Stmt(conn.value, "INSERT INTO t VALUES (1)").run()); }, 1},
        {"select on its own",
         [&] { ASSERT_TRUE(sql::Stmt(conn.value, "SELECT count(*) FROM t").step()); }, 0},
        {"read transaction",
         [&] {
             auto tx = sql::Tx::begin(conn.value, false);
             ASSERT_TRUE(sql::Stmt(conn.value, "SELECT count(*) FROM t").step());
             ASSERT_FALSE(tx.value.commit());
         },
         0},
        {"write rolled back",
         [&] {
             auto tx = sql::Tx::begin(conn.value, true);
             ASSERT_FALSE(sql::Stmt(conn.value, "UPDATE t SET v = 2").run());
         },
         0},
        {"write committed",
         [&] {
             auto tx = sql::Tx::begin(conn.value, true);
             ASSERT_FALSE(sql::Stmt(conn.value, "DELETE FROM t").run());
             ASSERT_FALSE(tx.value.commit());
         },
         1},
    };
    for (const step& s : steps) {
        // Only the difference counts, since creating the table came before the first step.
        const std::uint64_t before = db->commits();
        // A failed ASSERT inside a step returns from its lambda only, so the comparison below and
        // the later steps still run.
        s.run();
        EXPECT_EQ(db->commits() - before, s.moves) << s.what;
    }
}

namespace {

// An SQL function running(x) that opens a latch on its first call and
// passes x on: the statement that calls it is then running.
struct RunningLatch {
    std::mutex mu;
    std::condition_variable cv;
    // Guarded by mu and never set back to false.
    bool open = false;

    // SQLite takes a plain function pointer, so this is static and finds its latch through the
    // user data given at registration.
    static void call(sqlite3_context* c, int, sqlite3_value** v)
    {
        auto* self = static_cast<RunningLatch*>(sqlite3_user_data(c));
        {
            std::lock_guard lock(self->mu);
            self->open = true;
        }
        self->cv.notify_all();
        sqlite3_result_value(c, v[0]);
    }
    void wait()
    {
        std::unique_lock lock(mu);
        // The predicate covers the case where the statement opened the latch before anyone waited.
        cv.wait(lock, [this] { return open; });
    }
};

} // namespace

// The deadline passes while the statement runs: the progress handler ends it.
TEST_F(Sql, EndOfTheLeaseContextInterruptsARunningStatement)
{
    ManualTimeSource time;
    auto [root, cancel_root] = Context::with_time_source(Context::background(), time);
    auto [ctx, cancel] = Context::with_timeout(root, 100ms);
    auto conn = db->acquire(ctx);
    ASSERT_FALSE(conn.err);
    RunningLatch latch;
    ASSERT_EQ(sqlite3_create_function(conn.value.handle(), "running", 1, SQLITE_UTF8, &latch,
                                      RunningLatch::call, nullptr, nullptr),
              SQLITE_OK);
    // Time moves only after the statement has called running, so the deadline cannot pass before
    // the query has started.
    std::thread clock([&] {
        latch.wait();
        time.advance(100ms);
    });
    // The recursion has no end and count(*) gives no row before its input is exhausted, so only an
    // interrupt can make step return.
    sql::Stmt q(conn.value, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
                            "SELECT count(*) FROM n WHERE running(i) > 0");
    EXPECT_FALSE(q.step());
    clock.join();
    EXPECT_TRUE(q.error().is(context_deadline_exceeded())) << q.error().text();
}

TEST_F(Sql, InstantKeysOrderTimesNotTexts)
{
    // In the first two pairs plain text order is wrong because '.' and '1' sort before 'Z'. In the
    // third, 12:00 at +02:00 is 10:00 UTC and so comes before 10:30, although its text sorts after
    // it. The last pair needs keys that also order times before 1970.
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
        // The SQL function must agree with the C++ one, and give NULL for a text that is no time.
        sql::Stmt q(conn.value,
                    "SELECT kor_instant(?1) < kor_instant(?2), kor_instant('not a time') IS NULL");
        ASSERT_TRUE(q.text(1, p.earlier).text(2, p.later).step());
        EXPECT_EQ(q.column_int(0), 1);
        EXPECT_EQ(q.column_int(1), 1);
    }
}

TEST_F(Sql, ClosedDatabaseRefusesLeases)
{
    // The closed object stays alive through db, so acquire can still be called and has to answer
    // with an error.
    ASSERT_FALSE(db->close());
    EXPECT_TRUE(db->acquire(Context::background()).err.is(sql::errDatabaseClosed()));
}

#ifndef NDEBUG
TEST_F(Sql, StoreLockWhileHoldingTheConnectionFailsInDebugBuilds)
{
    // The statement runs in a child process, so the lease it takes never exists in the parent and
    // the next check starts with a free connection.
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
