// The clocks behind the backend's time limits, pauses, timers and stamps.
// One interface, so that a test can run them on a clock that moves only
// when the test says (ManualTimeSource.h); the system's clocks serve
// everywhere else. Deadlines are steady time points whatever source
// measures them, so a deadline is only compared with its own source's now().
#pragma once

#include "Rfc3339.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kor {

using Clock = std::chrono::steady_clock;

class TimeSource {
public:
    virtual ~TimeSource() = default;

    // The monotonic time that deadlines and pauses are measured on.
    virtual Clock::time_point now() const = 0;
    // The calendar time of stamps and records.
    virtual SysTime wall_now() const = 0;
    // Waits on cv, with lock released meanwhile, until cv is notified or
    // `until` passes on this source, then holds lock again. False when
    // `until` has passed. Wakes spuriously as cv itself does: callers loop on
    // their condition.
    virtual bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                            Clock::time_point until) const = 0;

    // Pauses the calling thread until `until` on this source.
    void sleep_until(Clock::time_point until) const;
    void sleep_for(Clock::duration d) const { sleep_until(now() + d); }
};

// The system's steady and calendar clocks; lives as long as the process.
const TimeSource& system_time();

} // namespace kor
