/*
 * Collects the threads in a vector whose size, after the joins, is the result: 2 when the third
 * start of 4 fails.
 */
#include "detail/thread_start.h"

#include <vector>

namespace formwright::detail {

std::size_t runOnThreads(std::size_t count, const std::function<void()>& body,
                         std::exception_ptr& startError, const ThreadStarter& start)
{
    std::vector<std::thread> threads;
    threads.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        try {
            threads.push_back(start ? start(body) : std::thread(body));
        } catch (...) {
            // Letting this escape would destroy joinable threads, which ends the process through
            // std::terminate.
            startError = std::current_exception();
            break;
        }
    }
    for (std::thread& thread : threads)
        thread.join();
    return threads.size();
}

} // namespace formwright::detail
