// The system time source, and the pause every source shares: a wait on a
// condition variable that nobody notifies.
#include "TimeSource.h"

namespace kor {

namespace {

class SystemTime final : public TimeSource {
public:
    Clock::time_point now() const override { return Clock::now(); }
    SysTime wall_now() const override
    {
        return std::chrono::time_point_cast<SysTime::duration>(std::chrono::system_clock::now());
    }
    bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                    Clock::time_point until) const override
    {
        return cv.wait_until(lock, until) == std::cv_status::no_timeout;
    }
};

} // namespace

void TimeSource::sleep_until(Clock::time_point until) const
{
    std::mutex mu;
    std::condition_variable cv;
    std::unique_lock lock(mu);
    while (wait_until(lock, cv, until)) {
    }
}

const TimeSource& system_time()
{
    static const SystemTime source;
    return source;
}

} // namespace kor
