// The kill points of the crash tests that drive the real program over
// HTTP: each run is killed right after a chosen acknowledgement (the n-th
// of a kind in the run, or as soon as the program listens when n is 0),
// which the test waits for while its clients keep other requests in flight.
#pragma once

#include "Eventually.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

namespace kor::app::testing {

struct KillPoint {
    const char* kind; // "" counts every kind
    int n;
};

inline std::string describe(const KillPoint& p)
{
    return p.n == 0 ? std::string("at the start")
                    : "after acknowledgement " + std::to_string(p.n) + " of " +
                          (p.kind[0] ? p.kind : "any kind");
}

// The acknowledgements the clients received in one run, by kind.
class Acknowledgements {
public:
    void add(const std::string& kind)
    {
        {
            std::lock_guard lock(mu_);
            ++byKind_[kind];
            ++all_;
        }
        cv_.notify_all();
    }
    // Blocks until the point is reached; false after a generous limit.
    bool await(const KillPoint& p)
    {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, kor::testing::kEventLimit,
                            [&] { return (p.kind[0] ? byKind_[p.kind] : all_) >= p.n; });
    }
    int total() const
    {
        std::lock_guard lock(mu_);
        return all_;
    }

private:
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::map<std::string, int> byKind_;
    int all_ = 0;
};

} // namespace kor::app::testing
