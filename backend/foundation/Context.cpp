// Contexts: each state holds its own cancellation, its effective deadline
// (never later than its parent's), its time source and weak links to its
// children, which a cancellation visits. Waiting uses one condition variable
// per state.
#include "Context.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

namespace kor {

// Error::is compares nodes, not text, so each call has to hand out the same static object for
// callers to recognise it.
const Error& context_canceled()
{
    static const Error e = Error::make("context canceled");
    return e;
}

const Error& context_deadline_exceeded()
{
    static const Error e = Error::make("context deadline exceeded");
    return e;
}

// mu guards err, children and callbacks; deadline, time and cancellable are settled before the
// state is shared. Once err is set it is not replaced.
struct Context::State {
    std::mutex mu;
    std::condition_variable cv;
    Error err; // set on cancellation (or lazily on deadline)
    std::optional<Clock::time_point> deadline;
    // Borrowed, not owned: a source given to with_time_source has to outlive the contexts that use
    // it.
    const TimeSource* time = &system_time();
    std::vector<std::weak_ptr<State>> children;
    std::map<int, std::function<void()>> callbacks;
    int next_id = 0;
    bool cancellable = true;

    // The first reason wins; later calls return at once. Children get the same why, so Error::is
    // matches it all the way down the tree.
    void cancel(const Error& why)
    {
        std::vector<std::weak_ptr<State>> kids;
        std::map<int, std::function<void()>> calls;
        {
            std::lock_guard lock(mu);
            if (err)
                return;
            err = why;
            // Both lists are moved out under the lock but used after its release, so a callback
            // may call err() or remove_on_cancel() on this context without deadlocking on mu.
            kids.swap(children);
            calls.swap(callbacks);
        }
        cv.notify_all();
        for (auto& [id, fn] : calls)
            fn();
        for (auto& weak : kids)
            if (auto kid = weak.lock())
                kid->cancel(why);
    }

    // No timer marks a deadline as passed; the state notices when it is asked. Children on the
    // same source carry the deadline themselves and find out in the same way.
    Error current_err()
    {
        std::lock_guard lock(mu);
        if (!err && deadline && time->now() >= *deadline)
            err = context_deadline_exceeded();
        return err;
    }
};

namespace {

// The child measures on time (the parent's when null); it takes the
// parent's deadline only when both measure on the same source.
std::shared_ptr<Context::State> make_child(const std::shared_ptr<Context::State>& parent,
                                           std::optional<Clock::time_point> deadline,
                                           const TimeSource* time = nullptr)
{
    auto child = std::make_shared<Context::State>();
    child->deadline = deadline;
    child->time = time ? time : parent->time;
    Error parent_err;
    {
        std::lock_guard lock(parent->mu);
        // With the parent at 10 s, a child asking for 15 s gets 10 s, and one asking for 5 s keeps
        // 5 s. Times from different sources cannot be compared, so then nothing is inherited.
        if (parent->deadline && child->time == parent->time &&
            (!child->deadline || *parent->deadline < *child->deadline))
            child->deadline = parent->deadline;
        parent_err = parent->err;
        if (!parent_err && parent->cancellable) {
            // Children that are gone are dropped before the list would grow,
            // so a long-lived parent of many short-lived children stays small.
            auto& kids = parent->children;
            if (kids.size() == kids.capacity())
                std::erase_if(kids,
                              [](const std::weak_ptr<Context::State>& w) { return w.expired(); });
            kids.push_back(child);
        }
    }
    // A parent that is already cancelled will not visit this child later, so the child takes over
    // the parent's error here.
    if (parent_err)
        child->cancel(parent_err);
    return child;
}

} // namespace

Context Context::background()
{
    static const std::shared_ptr<State> root = [] {
        auto s = std::make_shared<State>();
        s->cancellable = false;
        return s;
    }();
    return Context(root);
}

std::pair<Context, Context::CancelFn> Context::with_cancel(const Context& parent)
{
    auto child = make_child(parent.state_, std::nullopt);
    // The cancel function holds the child strongly, so it stays valid after the Context copies are
    // gone.
    return {Context(child), [child] { child->cancel(context_canceled()); }};
}

std::pair<Context, Context::CancelFn> Context::with_deadline(const Context& parent,
                                                             Clock::time_point deadline)
{
    auto child = make_child(parent.state_, deadline);
    return {Context(child), [child] { child->cancel(context_canceled()); }};
}

std::pair<Context, Context::CancelFn> Context::with_timeout(const Context& parent,
                                                            Clock::duration timeout)
{
    // Computed on the parent's clock, because the child will be measured against that same source.
    return with_deadline(parent, parent.time().now() + timeout);
}

std::pair<Context, Context::CancelFn> Context::with_time_source(const Context& parent,
                                                                const TimeSource& time)
{
    auto child = make_child(parent.state_, std::nullopt, &time);
    return {Context(child), [child] { child->cancel(context_canceled()); }};
}

Error Context::err() const
{
    return state_->current_err();
}

std::optional<Clock::time_point> Context::deadline() const
{
    std::lock_guard lock(state_->mu);
    return state_->deadline;
}

bool Context::wait_until(Clock::time_point until) const
{
    std::unique_lock lock(state_->mu);
    for (;;) {
        if (state_->err)
            return true;
        // A tie counts as the deadline: with both at 10 s, err is set and the result is true.
        // False means that until came first.
        const bool deadline_first = state_->deadline && *state_->deadline <= until;
        const Clock::time_point limit = deadline_first ? *state_->deadline : until;
        if (state_->time->now() >= limit) {
            if (!deadline_first)
                return false;
            state_->err = context_deadline_exceeded();
            return true;
        }
        state_->time->wait_until(lock, state_->cv, limit);
    }
}

void Context::wait() const
{
    while (!wait_until(time().now() + std::chrono::hours(24))) {
    }
}

// lock and cv belong to the caller. Cancellation does not notify cv by itself; an on_cancel
// callback has to do that, and the caller checks its condition again after each return.
void Context::wait_on(std::unique_lock<std::mutex>& lock, std::condition_variable& cv) const
{
    if (const auto until = deadline())
        time().wait_until(lock, cv, *until);
    else
        cv.wait(lock);
}

const TimeSource& Context::time() const
{
    return *state_->time;
}

int Context::on_cancel(std::function<void()> fn) const
{
    {
        std::lock_guard lock(state_->mu);
        if (!state_->err) {
            const int id = state_->next_id++;
            state_->callbacks.emplace(id, std::move(fn));
            return id;
        }
    }
    // Runs outside the lock, as in cancel(). Ids start at 0, so the -1 returned here matches no
    // callback and can be passed to remove_on_cancel().
    fn();
    return -1;
}

void Context::remove_on_cancel(int id) const
{
    std::lock_guard lock(state_->mu);
    state_->callbacks.erase(id);
}

} // namespace kor
