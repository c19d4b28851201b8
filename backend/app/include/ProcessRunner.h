// Runs one external program to its end: standard output and error merged
// through one pipe and read line by line, a ring of the last lines, an
// optional log file, a success marker, a time limit and cancellation.
// Every child runs in its own process group, which is ended after the child
// exits, so no grandchild survives the run. The time limit, the reader's
// grace and the duration are measured on the context's time source.
#pragma once

#include "Context.h"
#include "Error.h"
#include "ProcessHandle.h"

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kor::app {

struct ExecSpec {
    std::string Name; // label of the run in error texts
    std::string Path;
    std::vector<std::string> Args;
    std::string Dir;
    std::optional<std::vector<std::string>> Env; // the whole environment when given
    std::chrono::milliseconds Timeout{0};        // 0 or less: no limit of its own
    std::string LogPath;
    std::string SuccessMarker;
    int TailLines = 0; // below 1 means 200
    std::function<void(const std::string&)> OnLine;
    const ProcessFactory* Processes = &systemProcesses(); // starts the child; never null
};

struct ExecResult {
    // 0 on success; the exit status; 1 when the run was killed (time-out,
    // cancellation) or the wait failed; -1 for any other signal death.
    int ExitCode = 0;
    bool TimedOut = false;
    bool MarkerHit = false;
    std::vector<std::string> Tail;
    std::chrono::nanoseconds Duration{0};
    Error Err; // the context's error when it ended
};

// The last `cap` lines in arrival order.
class RingTail {
public:
    explicit RingTail(int cap) : cap_(cap < 1 ? 1 : static_cast<size_t>(cap)) {}
    void push(std::string line);
    std::vector<std::string> lines() const { return {lines_.begin(), lines_.end()}; }

private:
    size_t cap_;
    std::deque<std::string> lines_;
};

// The longest line kept whole; the rest of a longer line is dropped.
inline constexpr size_t kMaxLineBytes = 1 << 20;

// Reads fd to its end through a 4096-byte buffer and passes every line
// without its "\n" (a "\r" stays), empty lines included, and a last line
// without "\n" when it is not empty. When stop_fd becomes readable, the
// pending part is delivered and reading ends. The read error, if any.
Error streamLines(int fd, const std::function<void(const std::string&)>& onLine, int stop_fd = -1);

// The exit code of a raw wait status: the exit status; 1 for a failed wait
// or a child ended by kill() (the code a killed job reports); -1 for any
// other signal death.
int exit_code_of(int status, bool killed);

// Runs the program. The error is set only when the run could not be
// prepared or started ("<Name>: start: ..."); once started, failures,
// time-outs and cancellation are reported in the result.
Result<ExecResult> execProcess(const Context& ctx, ExecSpec spec);

} // namespace kor::app
