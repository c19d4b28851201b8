// A child process in a process group of its own: the POSIX form of a
// kill-on-close job object. Children are forked by one long-lived spawner
// thread, so PR_SET_PDEATHSIG (which fires when the forking thread ends)
// kills them when the backend ends, even abnormally. Inherited descriptors
// above 2 are closed on exec; signal dispositions and mask are reset. The
// runners start children through a ProcessFactory: the system's forks
// ProcessHandles, a unit test may give one of its own.
#pragma once

#include "Error.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kor::app {

struct SpawnSpec {
    std::string path;                            // run as given; no search-path lookup
    std::vector<std::string> args;               // without the program
    std::string dir;                             // "" keeps the backend's working folder
    std::optional<std::vector<std::string>> env; // NAME=value; absent inherits
    int stdin_fd = -1;                           // -1 gives /dev/null
    int stdout_fd = -1;
    int stderr_fd = -1;
};

// A started child as the runners use it.
class ChildProcess {
public:
    virtual ~ChildProcess() = default;
    // Ends the child and every process of its group; only the first call acts.
    virtual void kill() = 0;
    // Ends whatever is left in the group. Harmless when called again.
    virtual void close() = 0;
    // Waits for the child's exit; the raw wait status, or -1 on failure.
    virtual int wait() = 0;
    virtual pid_t pid() const = 0;
    // True once kill() was called.
    virtual bool killed() const = 0;
};

// Starts children. The descriptors of the launch request stay the caller's: the child
// holds its own copies.
class ProcessFactory {
public:
    virtual ~ProcessFactory() = default;
    // The started child, or "fork/exec <path>: <reason>" when it cannot run.
    virtual Result<std::unique_ptr<ChildProcess>> start(const SpawnSpec& spec) const = 0;
};

// Forks and executes real programs as ProcessHandles; lives as long as the process.
const ProcessFactory& systemProcesses();

class ProcessHandle final : public ChildProcess {
public:
    ProcessHandle() = default;
    ~ProcessHandle() override;
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;

    // Starts the child; "fork/exec <path>: <reason>" when it cannot run.
    Error start(const SpawnSpec& spec);
    // Ends the child and every process of its group; only the first call acts.
    void kill() override;
    // Ends whatever is left in the group (the child's exit does not end its
    // grandchildren). Harmless when called again.
    void close() override;
    // Waits for the child's exit; the raw wait status, or -1 on failure.
    int wait() override;
    pid_t pid() const override { return pid_; }
    bool killed() const override { return killed_; }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    std::atomic<bool> killed_{false};
};

} // namespace kor::app
