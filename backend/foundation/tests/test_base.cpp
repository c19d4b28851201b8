// Errors, contexts, the FIFO semaphore, the wait-group, RFC 3339 time, ids,
// SHA-256 and atomic file writes.
#include "AtomicFile.h"
#include "Context.h"
#include "Error.h"
#include "FifoSemaphore.h"
#include "Ids.h"
#include "ManualTimeSource.h"
#include "Rfc3339.h"
#include "Sha256.h"
#include "WaitGroup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

// Identity goes by the error object, not by its text: sentinel and other read the same, yet only
// sentinel is found in the chain. A wrap puts its text and ": " before the error it wraps, so two
// wraps around "not found" give "load project: read: not found".
TEST(Error, WrapKeepsTheChainForIdentity)
{
    const kor::Error sentinel = kor::Error::make("not found");
    const kor::Error other = kor::Error::make("not found");
    const kor::Error wrapped = kor::Error::wrap("load project", kor::Error::wrap("read", sentinel));
    EXPECT_EQ(wrapped.text(), "load project: read: not found");
    EXPECT_TRUE(wrapped.is(sentinel));
    EXPECT_FALSE(wrapped.is(other));
    // Wrapping no error gives no error, so a caller can wrap a result without testing it first.
    EXPECT_FALSE(kor::Error::wrap("x", kor::Error()));
    // cause() gives the error beneath: its text is "not found", without the ": p1" of the message
    // built on top of it.
    EXPECT_EQ(kor::Error::chain("not found: p1", sentinel).cause().text(), "not found");
}

TEST(Error, PayloadIsFoundThroughWrapping)
{
    struct Detail final : kor::ErrorPayload {
        int code = 0;
    };
    // A second payload type with nothing to carry. That find<Other>() gives null on an error with
    // a payload shows that the lookup goes by type, not by whether a payload is there.
    struct Other final : kor::ErrorPayload {};
    const kor::Error sentinel = kor::Error::make("failed");
    auto detail = std::make_shared<Detail>();
    detail->code = 7;
    // The text is taken as the whole message and sentinel only gives identity: the wrap below
    // reads "outer: failed: 7", with no second "failed" from the sentinel.
    const kor::Error carrying = kor::Error::withPayload("failed: 7", sentinel, detail);
    const kor::Error wrapped = kor::Error::wrap("outer", carrying);
    ASSERT_NE(wrapped.find<Detail>(), nullptr);
    EXPECT_EQ(wrapped.find<Detail>()->code, 7);
    EXPECT_EQ(wrapped.find<Other>(), nullptr);
    EXPECT_TRUE(wrapped.is(sentinel));
    EXPECT_EQ(wrapped.text(), "outer: failed: 7");
    // The payload belongs to the error built on the sentinel. The shared sentinel itself must stay
    // without one, or each later use of it would carry this detail.
    EXPECT_EQ(sentinel.find<Detail>(), nullptr);
}

TEST(Context, CancelReachesChildrenAndCallbacks)
{
    auto [parent, cancel] = kor::Context::with_cancel(kor::Context::background());
    auto [child, cancel_child] = kor::Context::with_timeout(parent, 1h);
    std::atomic<int> calls{0};
    child.on_cancel([&] { ++calls; });
    EXPECT_FALSE(child.done());
    // The count is read right after this call without any waiting, so the child's callback must
    // have run by the time the parent's cancel returns.
    cancel();
    EXPECT_TRUE(child.err().is(kor::context_canceled()));
    EXPECT_EQ(calls.load(), 1);
    // The child has already ended through its parent. Its own cancel must not run the callback a
    // second time, so the count stays 1.
    cancel_child();
    EXPECT_EQ(calls.load(), 1);
    // A context made from a parent that has already ended is done from the start; no later event
    // would come to end it.
    auto [late, cancel_late] = kor::Context::with_cancel(parent);
    EXPECT_TRUE(late.done());
}

TEST(Context, ManyShortLivedChildrenOfOneParent)
{
    auto [parent, cancel] = kor::Context::with_cancel(kor::Context::background());
    // Each child ends while the parent lives on, so a cost per past child would add up over 100000
    // rounds. The child made afterwards must still be reached by the parent's cancel.
    for (int i = 0; i < 100000; ++i) {
        auto [child, cancel_child] = kor::Context::with_cancel(parent);
        cancel_child();
    }
    auto [last, cancel_last] = kor::Context::with_cancel(parent);
    cancel();
    EXPECT_TRUE(last.done());
}

// A deadline on a manual clock: a waiter stays parked until the clock
// reaches the deadline, not a moment before, and a child inherits it.
TEST(Context, DeadlineEndsWaitAndIsInherited)
{
    // Declared before the contexts that refer to it, so that it is destroyed after them.
    kor::ManualTimeSource time;
    auto [root, cancel_root] = kor::Context::with_time_source(kor::Context::background(), time);
    auto [ctx, cancel] = kor::Context::with_timeout(root, 50ms);
    auto [child, cancel_child] = kor::Context::with_timeout(ctx, 1h);
    // The child asked for an hour, but a parent's earlier deadline wins: both end 50ms from the
    // clock's present time.
    EXPECT_EQ(child.deadline(), ctx.deadline());
    EXPECT_EQ(child.deadline(), time.now() + 50ms);
    std::atomic<bool> ended{false};
    // The thread holds its own copy of the context. wait_for gives true when the context ended and
    // false when only the requested time ran out.
    std::thread waiter([&, c = child] { ended = c.wait_for(1h); });
    EXPECT_TRUE(time.await_waiters(1));
    time.advance(49ms);
    // 49ms of the 50ms have passed, so the waiter must still be parked; the next advance of 1ms
    // reaches the deadline exactly, which is enough to end the wait.
    EXPECT_TRUE(time.await_waiters(1)) << "the wait ended before its deadline";
    EXPECT_FALSE(ended);
    EXPECT_FALSE(child.done());
    time.advance(1ms);
    waiter.join();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(child.err().is(kor::context_deadline_exceeded()));
    EXPECT_EQ(child.err().text(), "context deadline exceeded");
}

// A wait shorter than the deadline ends without ending the context; a
// deadline on the system's clock does not carry over to a manual child.
TEST(Context, WaitsMeasureOnTheContextsSource)
{
    kor::ManualTimeSource time;
    auto [timed, cancel_timed] = kor::Context::with_timeout(kor::Context::background(), 1ms);
    auto [root, cancel_root] = kor::Context::with_time_source(timed, time);
    // The parent's deadline is a point on the system's steady clock and means nothing on the
    // manual one, so it is dropped, not converted.
    EXPECT_EQ(root.deadline(), std::nullopt);
    EXPECT_EQ(&root.time(), &time);
    auto [ctx, cancel] = kor::Context::with_timeout(root, 10s);
    // Starts as true because the expected result is false; the check after the join cannot pass on
    // the initial value.
    std::atomic<bool> ended{true};
    std::thread waiter([&, c = ctx] { ended = c.wait_for(3s); });
    // The 3s count from the moment the thread begins to wait. If the clock moved before that, the
    // wait would end 3s after the new time and the join would hang.
    EXPECT_TRUE(time.await_waiters(1));
    // The thread waits for the earlier of its own 3s and the context's 10s, so that is the time
    // the clock reports.
    EXPECT_EQ(time.earliest_deadline(), time.now() + 3s);
    time.advance(3s);
    waiter.join();
    EXPECT_FALSE(ended);
    EXPECT_FALSE(ctx.done());
    cancel_timed();
    EXPECT_TRUE(ctx.err().is(kor::context_canceled())) << "cancellation still travels";
}

// The manual clock: a pause ends at its time on that clock; both clocks move
// by the advance; a negative advance moves nothing.
TEST(ManualTimeSource, PausesEndAtTheirTime)
{
    kor::ManualTimeSource time(kor::SysTime{1000s});
    const auto start = time.now();
    std::atomic<int> woke{0};
    std::thread sleeper([&] {
        time.sleep_for(5s);
        woke = 1;
        time.sleep_for(5s);
        woke = 2;
    });
    EXPECT_TRUE(time.await_waiters(1));
    // If this moved the clock back, the 4s and 1s below would reach only 4s and the sleeper would
    // not wake. As it is ignored, they add up to the 5s of the first pause.
    time.advance(-1s);
    time.advance(4s);
    EXPECT_TRUE(time.await_waiters(1));
    EXPECT_EQ(woke.load(), 0);
    time.advance(1s);
    // The sleeper stores 1 before it parks again, so once it is seen parked the value can be
    // checked without a race.
    EXPECT_TRUE(time.await_waiters(1));
    EXPECT_EQ(woke.load(), 1);
    // The second pause began at start + 5s, when the first one ended, and so runs to start + 10s.
    EXPECT_EQ(time.earliest_deadline(), start + 10s);
    EXPECT_TRUE(time.await_deadline(start + 10s));
    EXPECT_FALSE(time.await_deadline(start + 9s, 0ms));
    time.advance(5s);
    sleeper.join();
    EXPECT_EQ(woke.load(), 2);
    EXPECT_EQ(time.now() - start, 10s);
    EXPECT_EQ(time.wall_now(), kor::SysTime{1010s});
    EXPECT_FALSE(time.await_waiters(1, 0ms));
}

namespace {

// Runs body on a new thread and returns once it waits on time (here,
// queued in the semaphore behind a deadline that never comes).
std::thread startAndWaitParked(kor::ManualTimeSource& time, std::size_t parked,
                               std::function<void()> body)
{
    std::thread t(std::move(body));
    // parked is the total number of threads waiting on the clock, the earlier ones included. A
    // failure is recorded without leaving the function, so the caller still gets the thread and
    // can join it.
    EXPECT_TRUE(time.await_waiters(parked));
    return t;
}

} // namespace

TEST(FifoSemaphore, ServesInArrivalOrderAndCancels)
{
    kor::ManualTimeSource time;
    auto [root, cancel_root] = kor::Context::with_time_source(kor::Context::background(), time);
    // The hour gives each queued acquire a deadline on the manual clock, where await_waiters can
    // count it. This test does not advance the clock, so the hour never passes.
    auto [bounded, cancel_bounded] = kor::Context::with_timeout(root, 1h);
    kor::FifoSemaphore sem(1);
    // acquire returns an error, so false means success. The test thread now holds the only permit
    // and everyone after it has to queue.
    ASSERT_FALSE(sem.acquire(bounded));
    std::vector<int> order;
    std::mutex mu;
    std::vector<std::thread> waiters;
    // Waiter i is queued before waiter i + 1 starts.
    for (int i = 0; i < 4; ++i)
        waiters.push_back(startAndWaitParked(time, i + 1, [&, i, c = bounded] {
            ASSERT_FALSE(sem.acquire(c));
            {
                std::lock_guard lock(mu);
                // Recorded before the release, so a waiter's number is in the list before the next
                // one can be served.
                order.push_back(i);
            }
            sem.release();
        }));
    auto [ctx, cancel] = kor::Context::with_timeout(root, 1h);
    std::thread cancelled = startAndWaitParked(
        time, 5, [&, c = ctx] { EXPECT_TRUE(sem.acquire(c).is(kor::context_canceled())); });
    cancel();
    // The cancelled waiter is gone before the permit is released. It took no permit, so the
    // holder's release and one from each of the four waiters bring in_use back to 0.
    cancelled.join();
    sem.release();
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(sem.in_use(), 0);
}

// A waiter whose deadline passes leaves the queue with the context's error;
// the one behind it moves up.
TEST(FifoSemaphore, DeadlineEndsAQueuedWait)
{
    kor::ManualTimeSource time;
    auto [root, cancel_root] = kor::Context::with_time_source(kor::Context::background(), time);
    kor::FifoSemaphore sem(1);
    // Unlike acquire, this returns a bool, and true means that the permit was taken.
    ASSERT_TRUE(sem.try_acquire());
    auto [soon, cancel_soon] = kor::Context::with_timeout(root, 1s);
    auto [late, cancel_late] = kor::Context::with_timeout(root, 1h);
    kor::Error soon_err, late_err;
    std::thread first = startAndWaitParked(time, 1, [&, c = soon] { soon_err = sem.acquire(c); });
    std::thread second = startAndWaitParked(time, 2, [&, c = late] { late_err = sem.acquire(c); });
    time.advance(1s);
    first.join();
    EXPECT_TRUE(soon_err.is(kor::context_deadline_exceeded()));
    EXPECT_TRUE(time.await_waiters(1)) << "the later waiter still waits";
    sem.release();
    second.join();
    EXPECT_FALSE(late_err);
    // The second waiter got the permit and does not give it back, so one remains in use.
    EXPECT_EQ(sem.in_use(), 1);
}

TEST(WaitGroup, WaitsForZero)
{
    kor::WaitGroup wg;
    // Counted before the threads start; otherwise wait could find the count at zero and return too
    // early.
    wg.add(2);
    // Nothing has called done yet, so this runs its full 10ms on the system's clock.
    EXPECT_FALSE(wg.wait_for(10ms));
    std::thread a([&] { wg.done(); });
    std::thread b([&] { wg.done(); });
    wg.wait();
    a.join();
    b.join();
    EXPECT_EQ(wg.count(), 0);
}

TEST(Rfc3339, FormatsUtcWithTrimmedFraction)
{
    using namespace std::chrono;
    struct Case {
        long long nanos;
        const char* text;
    };
    // Trailing zeros go, and with them the point when nothing is left: 500000000 becomes ".5",
    // 000001000 becomes ".000001" and 0 gives no fraction. The last case is the leap day of a year
    // divisible by 400.
    const Case cases[] = {{0, "1970-01-01T00:00:00Z"},
                          {1767323045'500000000LL, "2026-01-02T03:04:05.5Z"},
                          {1767323045'123456789LL, "2026-01-02T03:04:05.123456789Z"},
                          {951782400'000001000LL, "2000-02-29T00:00:00.000001Z"}};
    for (const Case& c : cases) {
        const kor::SysTime t{nanoseconds(c.nanos)};
        EXPECT_EQ(kor::format_rfc3339(t), c.text);
        const auto back = kor::parse_rfc3339(c.text);
        ASSERT_FALSE(back.err);
        EXPECT_EQ(back.value, t);
    }
    const auto offset = kor::parse_rfc3339("2026-01-02T05:04:05.5+02:00");
    ASSERT_FALSE(offset.err);
    EXPECT_EQ(kor::format_rfc3339(offset.value), "2026-01-02T03:04:05.5Z");
    // A day that does not exist, a space for the "T", no zone, a point without digits and hour 24.
    // The last two are well formed, but 64-bit nanoseconds reach only about 292 years to either
    // side of 1970.
    for (const char* bad : {"2026-02-30T00:00:00Z", "2026-01-02 03:04:05Z", "2026-01-02T03:04:05",
                            "2026-01-02T03:04:05.Z", "2026-01-02T24:00:00Z", "0001-01-01T00:00:00Z",
                            "2300-01-01T00:00:00Z"})
        EXPECT_TRUE(kor::parse_rfc3339(bad).err) << bad;
}

TEST(Ids, NewIdsAreDistinctLowerHex)
{
    const std::string a = kor::new_id();
    const std::string b = kor::new_id();
    EXPECT_NE(a, b);
    for (const std::string& id : {a, b}) {
        ASSERT_EQ(id.size(), 32u);
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    }
    // The comparison is exact: a change of case or one more byte at the end makes the texts
    // unequal, and two empty texts are equal.
    EXPECT_TRUE(kor::constant_time_equal("secret", "secret"));
    EXPECT_FALSE(kor::constant_time_equal("secret", "Secret"));
    EXPECT_FALSE(kor::constant_time_equal("secret", "secret "));
    EXPECT_TRUE(kor::constant_time_equal("", ""));
}

TEST(Sha256, KnownDigestsAndStreaming)
{
    // FIPS 180-2 test vectors.
    EXPECT_EQ(kor::Sha256::hex_of(""),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(kor::Sha256::hex_of("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A million "a" in chunks of 1000. A chunk is 15 blocks of 64 bytes and 40 more, so the hash
    // must carry a partial block from one update to the next.
    kor::Sha256 h;
    const std::string chunk(1000, 'a');
    for (int i = 0; i < 1000; ++i)
        h.update(chunk);
    EXPECT_EQ(h.finish_hex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(AtomicFile, ReplacesWholeAndLeavesNoTemporary)
{
    namespace fs = std::filesystem;
    // The random id gives each run a folder of its own, so the count of entries at the end sees
    // only what this test left.
    const fs::path dir = fs::temp_directory_path() / ("kor-atomic-" + kor::new_id());
    fs::create_directories(dir);
    const std::string path = (dir / "doc.json").string();
    ASSERT_FALSE(kor::write_file_atomic(path, "first"));
    ASSERT_FALSE(kor::write_file_atomic(path, "second", 0600));
    std::ifstream in(path);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "second");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // The producer delivers 7 bytes before it fails. These must not reach the target, which keeps
    // "second", and the producer's error comes back to the caller.
    const kor::Error e = kor::write_file_atomic_from(path, [](const kor::ChunkSink& sink) {
        sink("partial", 7);
        return kor::Error::make("producer failed");
    });
    ASSERT_TRUE(e);
    std::ifstream again(path);
    std::string kept((std::istreambuf_iterator<char>(again)), {});
    EXPECT_EQ(kept, "second");
    // One entry is doc.json itself, so neither the two finished writes nor the failed one left a
    // temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    // A missing parent folder is an error; it is not created.
    EXPECT_TRUE(kor::write_file_atomic((dir / "missing" / "x").string(), "x"));
    fs::remove_all(dir);
}
