// How the app tests wait for an event, each with a generous deadline that
// a passing test never reaches: a process's end (its pidfd), a point that a
// stand-in script reached (it writes to a FIFO), and, for a state that
// sends no notice (an HTTP view, a file another process writes), the
// backend's shared poll.
#pragma once

#include "Eventually.h"

#include <chrono>
#include <string>
#include <sys/types.h>

namespace kor::app::testing {

using kor::testing::eventually;
using kor::testing::kEventLimit;

// True once the process has ended (a zombie awaiting its reaper has); false
// when it still runs after limit.
bool processEnds(pid_t pid, std::chrono::milliseconds limit = kEventLimit);

// A FIFO in a test folder: a stand-in script writes a line into it when it
// reaches a point ("echo started > $fifo"; the script goes on at once), and
// the test waits for that line.
class StandInSignal {
public:
    explicit StandInSignal(std::string path);
    ~StandInSignal();
    StandInSignal(const StandInSignal&) = delete;
    StandInSignal& operator=(const StandInSignal&) = delete;

    const std::string& path() const { return path_; }
    // The next line the script wrote, without "\n"; "" when none came
    // within limit.
    std::string next(std::chrono::milliseconds limit = kEventLimit);

private:
    std::string path_;
    int fd_ = -1;   // the test's reading end
    int keep_ = -1; // a writer that stays, see waiting.cpp
    std::string pending_;
};

} // namespace kor::app::testing
