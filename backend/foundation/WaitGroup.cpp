// Wait-group: a mutex-guarded count; waiters wake when it returns to zero.
#include "WaitGroup.h"

namespace kor {

void WaitGroup::add(int n)
{
    std::lock_guard lock(mu_);
    count_ += n;
    if (count_ <= 0) {
        count_ = 0;
        cv_.notify_all();
    }
}

void WaitGroup::wait()
{
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return count_ == 0; });
}

bool WaitGroup::wait_for(std::chrono::steady_clock::duration d, const TimeSource& time)
{
    const Clock::time_point until = time.now() + d;
    std::unique_lock lock(mu_);
    while (count_ != 0 && time.wait_until(lock, cv_, until)) {
    }
    return count_ == 0;
}

int WaitGroup::count() const
{
    std::lock_guard lock(mu_);
    return count_;
}

} // namespace kor
