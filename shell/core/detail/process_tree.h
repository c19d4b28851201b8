// Child processes for the shell: spawning in a process group of its own
// with the standard streams on /dev/null (or given descriptors), and the
// descendants of a process from the parent links of /proc.
#pragma once

#include "Error.h"

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace kor::shell::detail {

struct SpawnSpec {
    std::string program;
    std::vector<std::string> arguments;                           // without the program name
    std::vector<std::pair<std::string, std::string>> environment; // overrides of the inherited ones
    bool own_process_group = true;
    bool new_session = false; // setsid: detached from the shell's session
    int stdout_fd = -1;       // -1: /dev/null
    int stderr_fd = -1;
    int inherited_fd = -1; // given to the child as its descriptor 3 (-1: none)
};

// The child's id, or the system's error text.
Result<pid_t> spawn(const SpawnSpec& spec);

// Runs a program to its end, capturing standard output and error.
struct RunOutcome {
    int status = 0; // waitpid status
    std::string out;
    std::string err;
};
Result<RunOutcome> run_captured(const SpawnSpec& spec);

} // namespace kor::shell::detail
