// The shared flag and kill watcher of the process runners.
#include "detail/kill_watch.h"

#include "ProcessHandle.h"

namespace kor::app::detail {

void runSignal::fire()
{
    std::lock_guard lock(mu);
    set = true;
    cv.notify_all();
}

// Returns the flag itself and not the result of the wait, so a fire() that lands just as the wait
// gives up still yields true.
bool runSignal::waitUntil(const TimeSource& time, Clock::time_point until)
{
    std::unique_lock lock(mu);
    while (!set && time.wait_until(lock, cv, until)) {
    }
    return set;
}

std::thread startKillWatcher(const Context& ctx, ChildProcess& child, runSignal& runOver)
{
    // The thread keeps references to all three arguments, so they must outlive it until it is
    // joined.
    return std::thread([&ctx, &child, &runOver] {
        const int id = ctx.on_cancel([&runOver] {
            // Without the mutex this wake-up could fall between the watcher's ctx.err() check and
            // its wait, and be lost.
            std::lock_guard lock(runOver.mu);
            runOver.cv.notify_all();
        });
        std::unique_lock lock(runOver.mu);
        while (!runOver.set) {
            if (ctx.err()) {
                lock.unlock();
                child.kill();
                lock.lock();
                break;
            }
            ctx.wait_on(lock, runOver.cv);
        }
        lock.unlock();
        ctx.remove_on_cancel(id);
    });
}

} // namespace kor::app::detail
