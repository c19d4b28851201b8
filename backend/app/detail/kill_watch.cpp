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

bool runSignal::waitFor(std::chrono::steady_clock::duration d)
{
    std::unique_lock lock(mu);
    return cv.wait_for(lock, d, [this] { return set; });
}

std::thread startKillWatcher(const Context& ctx, ProcessHandle& handle, runSignal& runOver)
{
    return std::thread([&ctx, &handle, &runOver] {
        const int id = ctx.on_cancel([&runOver] {
            std::lock_guard lock(runOver.mu);
            runOver.cv.notify_all();
        });
        std::unique_lock lock(runOver.mu);
        while (!runOver.set) {
            if (ctx.err()) {
                lock.unlock();
                handle.kill();
                lock.lock();
                break;
            }
            if (const auto deadline = ctx.deadline())
                runOver.cv.wait_until(lock, *deadline);
            else
                runOver.cv.wait(lock);
        }
        lock.unlock();
        ctx.remove_on_cancel(id);
    });
}

} // namespace kor::app::detail
