// A child process in a process group of its own: the POSIX form of a
// kill-on-close job object. Children are forked by one long-lived spawner
// thread, so PR_SET_PDEATHSIG (which fires when the forking thread ends)
// kills them when the backend ends, even abnormally. Inherited descriptors
// above 2 are closed on exec; signal dispositions and mask are reset.
#pragma once

#include "Error.h"

#include <atomic>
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

class ProcessHandle {
public:
    ProcessHandle() = default;
    ~ProcessHandle();
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;

    // Starts the child; "fork/exec <path>: <reason>" when it cannot run.
    Error start(const SpawnSpec& spec);
    // Ends the child and every process of its group; only the first call acts.
    void kill();
    // Ends whatever is left in the group (the child's exit does not end its
    // grandchildren). Harmless when called again.
    void close();
    // Waits for the child's exit; the raw wait status, or -1 on failure.
    int wait();
    pid_t pid() const { return pid_; }
    bool killed() const { return killed_; }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    std::atomic<bool> killed_{false};
};

} // namespace kor::app
