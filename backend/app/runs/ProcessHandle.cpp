// Process handles. The spawner thread takes requests from a queue, forks,
// and reports the child's pid or the errno of a failed exec, which the
// child writes to a close-on-exec pipe. Between fork and exec the child
// calls only async-signal-safe functions on data prepared before the fork.
#include "ProcessHandle.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <linux/close_range.h>
#include <mutex>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace kor::app {

namespace {

// Owns the text that argv, envp and path point into. Moving it is fine because the vector's buffer
// moves along, but a copy would still point into the original. The descriptors and dir are
// borrowed, so the SpawnSpec must outlive it.
struct Prepared {
    std::vector<std::string> strings;
    std::vector<char*> argv;
    std::vector<char*> envp;
    const char* path;
    const char* dir;
    int fds[3];
};

[[noreturn]] void child_fail(int error_fd, int code)
{
    // _exit skips the exit handlers and stdio buffers copied from the parent, which must not run
    // twice.
    ssize_t ignored = ::write(error_fd, &code, sizeof code);
    (void)ignored;
    ::_exit(127);
}

// Runs in the forked child only.
[[noreturn]] void run_child(const Prepared& p, pid_t parent, int error_fd)
{
    ::setpgid(0, 0);
    // The death signal covers only a parent that dies after this call. Comparing getppid() with
    // the pid taken before the fork catches one that died earlier.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
        ::_exit(127);
    // Ignored signals stay ignored across exec, so each is reset to its default. This comes before
    // unblocking, so that no handler inherited from the parent can run in the child.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP)
            ::sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int target = 0; target < 3; ++target)
        if (::dup2(p.fds[target], target) < 0)
            child_fail(error_fd, errno);
    if (p.dir[0] != '\0' && ::chdir(p.dir) != 0)
        child_fail(error_fd, errno);
    // Descriptors from 3 up are marked, not closed, because error_fd must stay writable until
    // execve succeeds. The loop serves kernels without this call.
    if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) != 0)
        for (int fd = 3; fd < 65536; ++fd)
            if (fd != error_fd)
                ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::execve(p.path, p.argv.data(), p.envp.data());
    child_fail(error_fd, errno);
}

// The thread that forks every child for the life of the process.
class Spawner {
public:
    static Spawner& instance()
    {
        static Spawner* s = new Spawner(); // never destroyed: children depend on its thread
        return *s;
    }

    // Runs job on the spawner thread and waits for it.
    void run(const std::function<void()>& job)
    {
        std::unique_lock lock(mu_);
        bool done = false;
        // The lambda refers to locals of this call, which is sound only because run does not
        // return before done is set. Callers and the loop share one condition variable, so
        // notify_all is needed to reach the right waiter.
        queue_.push_back([&] {
            job();
            std::lock_guard inner(mu_);
            done = true;
            cv_.notify_all();
        });
        cv_.notify_all();
        cv_.wait(lock, [&] { return done; });
    }

private:
    Spawner()
    {
        // The parent-death signal fires when the forking thread ends, not only the process.
        // Forking from a short-lived thread would kill its children, so this one never ends.
        std::thread([this] { loop(); }).detach();
    }
    void loop()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mu_);
                cv_.wait(lock, [&] { return !queue_.empty(); });
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            // Runs with the mutex released, because the queued lambda locks it again to set done.
            // A job must not call run itself: it would wait for its own thread.
            job();
        }
    }
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
};

Prepared prepare(const SpawnSpec& spec, int null_fd)
{
    Prepared p;
    p.strings.push_back(spec.path);
    for (const std::string& a : spec.args)
        p.strings.push_back(a);
    // All strings are stored before any pointer is taken, since a growing vector moves them. For
    // path "/bin/ls", args {"-l"} and env {"A=1"}, n_args is 2: argv gets strings 0 and 1, envp
    // gets string 2.
    const size_t n_args = p.strings.size();
    if (spec.env)
        for (const std::string& e : *spec.env)
            p.strings.push_back(e);
    for (size_t i = 0; i < n_args; ++i)
        p.argv.push_back(p.strings[i].data());
    p.argv.push_back(nullptr);
    // A given but empty env starts the child with no variables at all; only a missing one inherits
    // the parent's.
    if (spec.env) {
        for (size_t i = n_args; i < p.strings.size(); ++i)
            p.envp.push_back(p.strings[i].data());
    } else {
        for (char** e = environ; e && *e; ++e)
            p.envp.push_back(*e);
    }
    p.envp.push_back(nullptr);
    p.path = p.strings[0].c_str();
    p.dir = spec.dir.c_str();
    p.fds[0] = spec.stdin_fd >= 0 ? spec.stdin_fd : null_fd;
    p.fds[1] = spec.stdout_fd >= 0 ? spec.stdout_fd : null_fd;
    p.fds[2] = spec.stderr_fd >= 0 ? spec.stderr_fd : null_fd;
    return p;
}

class SystemProcesses final : public ProcessFactory {
public:
    Result<std::unique_ptr<ChildProcess>> start(const SpawnSpec& spec) const override
    {
        auto handle = std::make_unique<ProcessHandle>();
        if (Error e = handle->start(spec))
            return {nullptr, e};
        return {std::move(handle), Error()};
    }
};

} // namespace

const ProcessFactory& systemProcesses()
{
    static const SystemProcesses factory;
    return factory;
}

ProcessHandle::~ProcessHandle()
{
    // Killing the group comes first; otherwise wait would block until the child ended by itself.
    close();
    if (pid_ > 0 && !reaped_)
        wait();
}

Error ProcessHandle::start(const SpawnSpec& spec)
{
    const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd < 0)
        return Error::make(std::string("open /dev/null: ") + std::strerror(errno));
    const Prepared p = prepare(spec, null_fd);
    int error_pipe[2];
    if (::pipe2(error_pipe, O_CLOEXEC) != 0) {
        ::close(null_fd);
        return Error::make(std::string("pipe: ") + std::strerror(errno));
    }
    pid_t child = -1;
    int fork_errno = 0;
    const pid_t parent = ::getpid();
    Spawner::instance().run([&] {
        child = ::fork();
        if (child == 0)
            run_child(p, parent, error_pipe[1]);
        // Parent and child both call setpgid, so the group exists before start returns, whichever
        // runs first, and kill can address it.
        if (child < 0)
            fork_errno = errno;
        else
            ::setpgid(child, child);
    });
    ::close(error_pipe[1]);
    ::close(null_fd);
    int exec_errno = fork_errno;
    if (child > 0) {
        ssize_t n;
        do
            n = ::read(error_pipe[0], &exec_errno, sizeof exec_errno);
        while (n < 0 && errno == EINTR);
        // A successful exec closes the pipe and read returns 0 bytes. A whole int means failure: a
        // missing program sends ENOENT.
        if (n != static_cast<ssize_t>(sizeof exec_errno))
            exec_errno = 0;
    }
    ::close(error_pipe[0]);
    if (exec_errno != 0) {
        if (child > 0) {
            // pid_ is not set on this path, so the failed child has to be reaped here.
            int status;
            ::waitpid(child, &status, 0);
        }
        return Error::make("fork/exec " + spec.path + ": " + std::strerror(exec_errno));
    }
    pid_ = child;
    return Error();
}

void ProcessHandle::kill()
{
    // The exchange lets only the first of several concurrent calls send signals.
    if (pid_ <= 0 || killed_.exchange(true))
        return;
    ::kill(-pid_, SIGKILL);
    // Once reaped, the pid may belong to another process.
    if (!reaped_)
        ::kill(pid_, SIGKILL);
}

void ProcessHandle::close()
{
    if (pid_ > 0)
        ::kill(-pid_, SIGKILL);
}

// Returns the raw wait status, not the exit code: exit(3) gives 768, death by SIGKILL 9. The
// result is -1 if nothing was started, the child was already reaped or waitpid failed.
int ProcessHandle::wait()
{
    if (pid_ <= 0 || reaped_)
        return -1;
    int status = 0;
    pid_t r;
    do
        r = ::waitpid(pid_, &status, 0);
    while (r < 0 && errno == EINTR);
    reaped_ = true;
    return r == pid_ ? status : -1;
}

} // namespace kor::app
