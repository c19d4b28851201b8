// The one long-lived formwright "edit-session" process of the server. It is
// started on the first request, carries one request at a time (a line with
// the request and result file paths on its standard input, then the
// "KOR_CAD_DONE <code>" line on its standard output), is ended after an idle
// period, when a request is cancelled, fails or runs past its time limit,
// and for good by Close. The process runs in a process group of its own,
// which is what ends it.
#pragma once

#include "Context.h"
#include "Error.h"
#include "ProcessHandle.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kor::app {

class cadWorkerSession {
public:
    using Millis = std::chrono::milliseconds;
    static constexpr Millis kIdleClose{120000};
    static constexpr std::size_t kMaxLine = 64 * 1024;

    // requestLimit bounds each request (0: no bound of its own), measured on
    // the request context's time source; the idle period on time. Both time
    // and processes outlive the session.
    explicit cadWorkerSession(Millis idleClose = kIdleClose, Millis requestLimit = Millis{0},
                              const TimeSource& time = system_time(),
                              const ProcessFactory& processes = systemProcesses());
    ~cadWorkerSession();
    cadWorkerSession(const cadWorkerSession&) = delete;
    cadWorkerSession& operator=(const cadWorkerSession&) = delete;

    // Runs one evaluation; the exit code of the done line, or an error.
    Result<int> Run(const Context& ctx, const std::string& command,
                    const std::vector<std::string>& args, const std::string& requestPath,
                    const std::string& resultPath);
    // Ends the session for good; later requests fail with "CAD session is closed".
    void Close();

    // The running process's id, or -1 (for tests; takes no lock).
    pid_t processID() const { return currentPid.load(); }

private:
    struct reply {
        int code = 0;
        Error err;
        bool writeFailed = false; // the request line could not be written
    };
    Error startLocked(const std::string& command, const std::vector<std::string>& args);
    reply exchange(const std::string& line);
    Result<int> runOnce(const Context& ctx, const std::string& line, bool& retry);
    void closeLocked();
    void armIdleLocked();
    void idleLoop();

    std::mutex mu;     // serialises requests, the idle close and closeLocked
    std::mutex lifeMu; // guards closed and cancel
    Context::CancelFn cancel;
    bool closed = false;

    const ProcessFactory& processes_;
    std::unique_ptr<ChildProcess> process;
    int input = -1;
    int output = -1;
    std::string pending; // bytes read past the last line
    std::atomic<pid_t> currentPid{-1};

    // The idle timer: generation idleArmed names the armed timer (0: none).
    Millis idleClose_;
    Millis requestLimit_;
    const TimeSource& time_;
    std::mutex timerMu;
    std::condition_variable timerCv;
    std::uint64_t idleGeneration = 0;
    std::uint64_t idleArmed = 0;
    Clock::time_point idleAt{};
    bool timerStop = false;
    std::thread timerThread;
};

} // namespace kor::app
