// What the two process runners share: a flag that threads wait on, and the
// watcher thread that ends a child's process group when the run's context
// ends before the run does (cancellation or deadline).
#pragma once

#include "Context.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace kor::app {
class ChildProcess;
}

namespace kor::app::detail {

struct runSignal {
    std::mutex mu;
    std::condition_variable cv;
    bool set = false;

    void fire();
    // True when the flag was set before `until` passed on time.
    bool waitUntil(const TimeSource& time, Clock::time_point until);
};

// Waits until runOver is fired or ctx ends; in the second case kills the
// child's group. The caller fires runOver and joins the thread.
std::thread startKillWatcher(const Context& ctx, ChildProcess& child, runSignal& runOver);

} // namespace kor::app::detail
