// FIFO semaphore: every waiter draws a ticket; only the ticket at the head of
// the queue may take a free slot. A cancelled waiter leaves the queue and
// wakes the others so that the next ticket can move up.
#include "FifoSemaphore.h"

#include <algorithm>

namespace kor {

FifoSemaphore::FifoSemaphore(int slots) : slots_(slots < 1 ? 1 : slots) {}

Error FifoSemaphore::acquire(const Context& ctx)
{
    // Registered before the lock: an already cancelled context runs it at once.
    const int id = ctx.on_cancel([this] {
        std::lock_guard inner(mu_);
        cv_.notify_all();
    });
    std::unique_lock lock(mu_);
    const std::uint64_t ticket = next_ticket_++;
    queue_.push_back(ticket);
    Error result;
    for (;;) {
        if (queue_.front() == ticket && used_ < slots_) {
            ++used_;
            break;
        }
        if (Error e = ctx.err()) {
            result = e;
            break;
        }
        ctx.wait_on(lock, cv_);
    }
    queue_.erase(std::find(queue_.begin(), queue_.end(), ticket));
    lock.unlock();
    ctx.remove_on_cancel(id);
    cv_.notify_all();
    return result;
}

bool FifoSemaphore::try_acquire()
{
    std::lock_guard lock(mu_);
    if (!queue_.empty() || used_ >= slots_)
        return false;
    ++used_;
    return true;
}

void FifoSemaphore::release()
{
    {
        std::lock_guard lock(mu_);
        if (used_ > 0)
            --used_;
    }
    cv_.notify_all();
}

int FifoSemaphore::in_use() const
{
    std::lock_guard lock(mu_);
    return used_;
}

} // namespace kor
