// A counting semaphore that serves waiters strictly in arrival order and
// whose waits end with the context's error when the context ends first.
#pragma once

#include "Context.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace kor {

class FifoSemaphore {
public:
    explicit FifoSemaphore(int slots);

    // Takes a slot, waiting behind earlier callers; the context's error when
    // it ends first (no slot is then held).
    Error acquire(const Context& ctx);
    // Takes a slot only when one is free and nobody waits.
    bool try_acquire();
    void release();
    int in_use() const;

private:
    mutable std::mutex mu_;
    std::condition_variable cv_;
    int slots_;
    int used_ = 0;
    std::deque<std::uint64_t> queue_; // tickets of the waiters, oldest first
    std::uint64_t next_ticket_ = 0;
};

} // namespace kor
