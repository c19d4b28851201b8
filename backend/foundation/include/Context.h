// Cancellation contexts: a tree of handles that end when cancelled, when
// their deadline passes or when their parent ends. Cancellation travels from
// parent to children; deadlines are checked when asked (err, wait), so no
// timer thread exists. Copies of a Context share one state. Deadlines and
// waits are measured on the context's time source, which children inherit
// (the system's clocks unless a test gave another).
#pragma once

#include "Error.h"
#include "TimeSource.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace kor {

// The errors a context ends with.
const Error& context_canceled();          // "context canceled"
const Error& context_deadline_exceeded(); // "context deadline exceeded"

class Context {
public:
    using CancelFn = std::function<void()>;
    struct State;

    // A context that never ends.
    static Context background();
    // A child that ends when cancel is called or the parent ends.
    static std::pair<Context, CancelFn> with_cancel(const Context& parent);
    // A child that also ends at the deadline (the earlier of it and the parent's).
    static std::pair<Context, CancelFn> with_deadline(const Context& parent,
                                                      Clock::time_point deadline);
    static std::pair<Context, CancelFn> with_timeout(const Context& parent,
                                                     Clock::duration timeout);
    // A child that ends with its parent and measures its deadlines and waits
    // on time, which outlives it. A parent's deadline on another source does
    // not carry over.
    static std::pair<Context, CancelFn> with_time_source(const Context& parent,
                                                         const TimeSource& time);

    // No error while the context runs; afterwards why it ended.
    Error err() const;
    bool done() const { return static_cast<bool>(err()); }
    std::optional<Clock::time_point> deadline() const;
    // Blocks until the context ends or the time passes; true when it ended.
    bool wait_until(Clock::time_point until) const;
    bool wait_for(Clock::duration d) const { return wait_until(time().now() + d); }
    void wait() const;
    // Waits on cv (lock held, released meanwhile) until it is notified or the
    // deadline passes; the caller loops on its condition and on err().
    void wait_on(std::unique_lock<std::mutex>& lock, std::condition_variable& cv) const;
    const TimeSource& time() const;

    // Calls fn once when the context is cancelled (not when only its deadline
    // passes: watch deadline() for that). Runs fn at once when already
    // cancelled. The returned id removes it again.
    int on_cancel(std::function<void()> fn) const;
    void remove_on_cancel(int id) const;

private:
    explicit Context(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

} // namespace kor
