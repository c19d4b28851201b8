// A time source for tests that moves only when the test advances it. A
// thread that waits on it (a deadline, a timer, a pause) stays parked until
// an advance passes its deadline or its own condition variable is notified;
// the test can wait until a given number of threads are parked, which is the
// event "the code under test now waits for time to pass".
#pragma once

#include "TimeSource.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kor {

class ManualTimeSource final : public TimeSource {
public:
    // 2026-01-01T00:00:00Z.
    static constexpr SysTime kDefaultWall{std::chrono::seconds(1767225600)};

    // The calendar starts at wall; the steady time at an arbitrary point.
    explicit ManualTimeSource(SysTime wall = kDefaultWall);
    ManualTimeSource(const ManualTimeSource&) = delete;
    ManualTimeSource& operator=(const ManualTimeSource&) = delete;

    Clock::time_point now() const override;
    SysTime wall_now() const override;
    bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                    Clock::time_point until) const override;

    // Moves both clocks forward by d (not below 0) and wakes every parked
    // thread, which checks its own deadline again. The caller holds no lock
    // that a parked thread waits with.
    void advance(Clock::duration d);
    // Blocks until at least n threads are parked that have seen the latest
    // advance; false when `limit` of real time passed first (a guard that a
    // passing test never reaches).
    bool await_waiters(std::size_t n,
                       std::chrono::milliseconds limit = std::chrono::minutes(2)) const;
    // Blocks until a thread that has seen the latest advance is parked until
    // exactly `until`; false when `limit` of real time passed first.
    bool await_deadline(Clock::time_point until,
                        std::chrono::milliseconds limit = std::chrono::minutes(2)) const;
    // The earliest deadline among the parked threads; nullopt when none is.
    std::optional<Clock::time_point> earliest_deadline() const;

private:
    struct Waiter {
        std::mutex* mu;
        std::condition_variable* cv;
        Clock::time_point until;
        std::uint64_t generation;
        int pins; // advances that still hold a pointer to this waiter
    };
    std::size_t current_waiters() const;

    mutable std::mutex mu_;
    mutable std::condition_variable changed_;
    Clock::time_point now_;
    SysTime wall_;
    std::uint64_t generation_ = 0;
    mutable std::vector<Waiter*> waiters_;
};

} // namespace kor
