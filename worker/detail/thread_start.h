// Runs one body on several threads. A thread that cannot be started stops
// the starting: the threads already running are joined before the failure
// is handed back, so none outlives the call.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <thread>

namespace formwright::detail {

using ThreadStarter = std::function<std::thread(const std::function<void()>&)>;

// Starts up to count threads running body (through start, by default a
// plain std::thread), joins every started one and returns how many started;
// startError receives the failure of the first start that failed.
std::size_t runOnThreads(std::size_t count, const std::function<void()>& body,
                         std::exception_ptr& startError, const ThreadStarter& start = {});

} // namespace formwright::detail
