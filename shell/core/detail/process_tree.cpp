// posix_spawn keeps the child's set-up async-signal-safe in a threaded
// program: the process group (or session), the null device and the
// environment are all given to the spawn call.
#include "detail/process_tree.h"
#include "BackendSupervisor.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kor::shell {

namespace detail {

namespace {

std::vector<std::string>
merged_environment(const std::vector<std::pair<std::string, std::string>>& overrides)
{
    std::map<std::string, std::string> values;
    std::vector<std::string> order;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry = *e;
        const std::size_t eq = entry.find('=');
        if (eq == std::string::npos)
            continue;
        if (values.emplace(entry.substr(0, eq), entry.substr(eq + 1)).second)
            order.push_back(entry.substr(0, eq));
    }
    for (const auto& [name, value] : overrides) {
        if (!values.count(name))
            order.push_back(name);
        values[name] = value;
    }
    std::vector<std::string> out;
    for (const std::string& name : order)
        out.push_back(name + "=" + values[name]);
    return out;
}

class SpawnAttributes {
public:
    SpawnAttributes()
    {
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnAttributes()
    {
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
    }
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
};

void read_both(int out_fd, int err_fd, std::string& out, std::string& err)
{
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    int open_count = 2;
    char buffer[4096];
    while (open_count > 0) {
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
}

} // namespace

Result<pid_t> spawn(const SpawnSpec& spec)
{
    SpawnAttributes sa;
    short flags = 0;
    if (spec.new_session)
        flags |= POSIX_SPAWN_SETSID;
    else if (spec.own_process_group) {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&sa.attr, 0);
    }
    // The child starts with the default signal mask and dispositions.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&sa.attr, &none);
    posix_spawnattr_setsigdefault(&sa.attr, &all);
    flags |= POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    posix_spawnattr_setflags(&sa.attr, flags);
    posix_spawn_file_actions_addopen(&sa.actions, 0, "/dev/null", O_RDONLY, 0);
    if (spec.stdout_fd >= 0)
        posix_spawn_file_actions_adddup2(&sa.actions, spec.stdout_fd, 1);
    else
        posix_spawn_file_actions_addopen(&sa.actions, 1, "/dev/null", O_WRONLY, 0);
    if (spec.stderr_fd >= 0)
        posix_spawn_file_actions_adddup2(&sa.actions, spec.stderr_fd, 2);
    else
        posix_spawn_file_actions_addopen(&sa.actions, 2, "/dev/null", O_WRONLY, 0);
    // dup2 onto 3 clears close-on-exec there; a descriptor that is 3 already
    // would keep it, so the caller passes another one.
    if (spec.inherited_fd == 3)
        return {0, Error::make("the inherited descriptor must not be 3")};
    if (spec.inherited_fd >= 0)
        posix_spawn_file_actions_adddup2(&sa.actions, spec.inherited_fd, 3);

    std::vector<std::string> args{spec.program};
    args.insert(args.end(), spec.arguments.begin(), spec.arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = merged_environment(spec.environment);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    const int rc =
        posix_spawn(&pid, spec.program.c_str(), &sa.actions, &sa.attr, argv.data(), envp.data());
    if (rc != 0)
        return {0, Error::make(std::strerror(rc))};
    return {pid, {}};
}

Result<RunOutcome> run_captured(const SpawnSpec& given)
{
    int out_pipe[2], err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0)
        return {{}, Error::make(std::strerror(errno))};
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        return {{}, Error::make(std::strerror(errno))};
    }
    SpawnSpec spec = given;
    spec.stdout_fd = out_pipe[1];
    spec.stderr_fd = err_pipe[1];
    Result<pid_t> child = spawn(spec);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    RunOutcome outcome;
    if (!child.err)
        read_both(out_pipe[0], err_pipe[0], outcome.out, outcome.err);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    if (child.err)
        return {{}, child.err};
    while (::waitpid(child.value, &outcome.status, 0) < 0 && errno == EINTR) {
    }
    return {std::move(outcome), {}};
}

} // namespace detail

std::vector<pid_t> process_descendants(pid_t root)
{
    std::multimap<pid_t, pid_t> children; // parent -> child
    if (DIR* proc = ::opendir("/proc")) {
        while (const dirent* e = ::readdir(proc)) {
            char* end = nullptr;
            const long pid = std::strtol(e->d_name, &end, 10);
            if (pid <= 0 || *end != '\0')
                continue;
            std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
            std::string line;
            std::getline(stat, line);
            // "pid (comm) state ppid ...": comm may hold blanks and parentheses.
            const std::size_t close = line.rfind(')');
            if (close == std::string::npos)
                continue;
            std::istringstream rest(line.substr(close + 1));
            std::string state;
            long ppid = 0;
            if (rest >> state >> ppid)
                children.emplace(static_cast<pid_t>(ppid), static_cast<pid_t>(pid));
        }
        ::closedir(proc);
    }
    std::vector<pid_t> found;
    std::vector<pid_t> queue{root};
    while (!queue.empty()) {
        const pid_t parent = queue.back();
        queue.pop_back();
        const auto [first, last] = children.equal_range(parent);
        for (auto it = first; it != last; ++it) {
            found.push_back(it->second);
            queue.push_back(it->second);
        }
    }
    return found;
}

} // namespace kor::shell
