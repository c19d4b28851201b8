// The manual time source. A parked thread is listed with the mutex and
// condition variable it waits with; an advance notifies each while holding
// that mutex, so a thread between its time check and its wait cannot miss
// the wake-up. A listed waiter leaves only once no advance holds a pointer
// to it (its pins), and it leaves without its own lock, which an advance may
// be taking at that moment.
#include "ManualTimeSource.h"

#include <algorithm>

namespace kor {

ManualTimeSource::ManualTimeSource(SysTime wall)
    : now_(Clock::time_point(std::chrono::hours(1))), wall_(wall)
{
}

Clock::time_point ManualTimeSource::now() const
{
    std::lock_guard guard(mu_);
    return now_;
}

SysTime ManualTimeSource::wall_now() const
{
    std::lock_guard guard(mu_);
    return wall_;
}

bool ManualTimeSource::wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                                  Clock::time_point until) const
{
    Waiter self{lock.mutex(), &cv, until, 0, 0};
    {
        std::lock_guard guard(mu_);
        if (now_ >= until)
            return false;
        self.generation = generation_;
        waiters_.push_back(&self);
    }
    changed_.notify_all();
    cv.wait(lock);
    lock.unlock();
    bool before = false;
    {
        std::unique_lock guard(mu_);
        std::erase(waiters_, &self);
        changed_.wait(guard, [&] { return self.pins == 0; });
        before = now_ < until;
    }
    lock.lock();
    return before;
}

void ManualTimeSource::advance(Clock::duration d)
{
    std::vector<Waiter*> parked;
    {
        std::lock_guard guard(mu_);
        const Clock::duration step = std::max(d, Clock::duration::zero());
        now_ += step;
        wall_ += std::chrono::duration_cast<SysTime::duration>(step);
        ++generation_;
        parked = waiters_;
        for (Waiter* w : parked)
            ++w->pins;
    }
    for (Waiter* w : parked) {
        std::lock_guard hold(*w->mu);
        w->cv->notify_all();
    }
    {
        std::lock_guard guard(mu_);
        for (Waiter* w : parked)
            --w->pins;
    }
    changed_.notify_all();
}

std::size_t ManualTimeSource::current_waiters() const
{
    return static_cast<std::size_t>(
        std::count_if(waiters_.begin(), waiters_.end(),
                      [this](const Waiter* w) { return w->generation == generation_; }));
}

bool ManualTimeSource::await_waiters(std::size_t n, std::chrono::milliseconds limit) const
{
    std::unique_lock guard(mu_);
    return changed_.wait_for(guard, limit, [&] { return current_waiters() >= n; });
}

bool ManualTimeSource::await_deadline(Clock::time_point until,
                                      std::chrono::milliseconds limit) const
{
    std::unique_lock guard(mu_);
    return changed_.wait_for(guard, limit, [&] {
        return std::any_of(waiters_.begin(), waiters_.end(), [&](const Waiter* w) {
            return w->generation == generation_ && w->until == until;
        });
    });
}

std::optional<Clock::time_point> ManualTimeSource::earliest_deadline() const
{
    std::lock_guard guard(mu_);
    std::optional<Clock::time_point> earliest;
    for (const Waiter* w : waiters_)
        if (w->until > now_ && (!earliest || w->until < *earliest))
            earliest = w->until;
    return earliest;
}

} // namespace kor
