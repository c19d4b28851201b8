// The poll that the backend's test programs share, for a state that sends
// no notice (a view read over HTTP, a file another process writes): each
// test waits for its event with a generous limit that a passing test never
// reaches, never for a duration.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace kor::testing {

inline constexpr std::chrono::seconds kEventLimit{120};

// Calls holds() until it is true (true) or limit has passed (false). The
// pause between calls grows from 1 ms to 10 ms.
inline bool eventually(const std::function<bool()>& holds,
                       std::chrono::milliseconds limit = kEventLimit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto pause = std::chrono::milliseconds(1);
    while (!holds()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace kor::testing
