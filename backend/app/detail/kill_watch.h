// What the two process runners share: a flag that threads wait on, and the
// watcher thread that ends a child's process group when the run's context
// ends before the run does (cancellation or deadline).
#pragma once

#include "Context.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kor::app {
class ProcessHandle;
}

namespace kor::app::detail {

struct runSignal {
    std::mutex mu;
    std::condition_variable cv;
    bool set = false;

    void fire();
    // True when the flag was set within d.
    bool waitFor(std::chrono::steady_clock::duration d);
};

// Waits until runOver is fired or ctx ends; in the second case kills the
// child's group. The caller fires runOver and joins the thread.
std::thread startKillWatcher(const Context& ctx, ProcessHandle& handle, runSignal& runOver);

} // namespace kor::app::detail
