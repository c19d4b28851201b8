// A counter that can be waited on until it reaches zero.
#pragma once

#include "TimeSource.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kor {

class WaitGroup {
public:
    void add(int n = 1);
    void done() { add(-1); }
    void wait();
    // True when the count reached zero within d, measured on time.
    bool wait_for(std::chrono::steady_clock::duration d, const TimeSource& time = system_time());
    int count() const;

private:
    mutable std::mutex mu_;
    std::condition_variable cv_;
    int count_ = 0;
};

} // namespace kor
