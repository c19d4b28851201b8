// ombrelix-backend: loads the configuration, builds the server and serves
// until the first interrupt or terminate signal. Signals are taken by a
// thread of their own through sigwait, so later signals during the shutdown
// have no effect of their own. Started by the shell, it also ends when the
// shell does (OMBRELIX_PARENT_FD). Exit status 0, or 1 after a fatal line.
#include "Config.h"
#include "Context.h"
#include "Server.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <malloc.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kParentFdVariable = "OMBRELIX_PARENT_FD";

[[noreturn]] void fatal(const char* what, const std::string& text)
{
    std::fprintf(stderr, "%s %s: %s\n", kor::app::kServiceName, what, text.c_str());
    std::fflush(nullptr);
    // Request threads past their grace may still run: end without unwinding them.
    std::_Exit(1);
}

// Blocks the two signals in every thread created from here on, and cancels
// the context on the first one.
void watch_signals(sigset_t set, kor::Context::CancelFn cancel)
{
    std::thread([set, cancel] {
        int sig = 0;
        if (sigwait(&set, &sig) == 0)
            cancel();
        for (;;)
            sigwait(&set, &sig);
    }).detach();
}

// OMBRELIX_PARENT_FD names the read end of a pipe whose write end only the
// starting shell holds. The kernel closes that end however the shell ends,
// SIGKILL and crashes included, so its end of file means the shell is gone.
// The variable is removed so that no tool inherits it; an unset variable
// gives no descriptor, one that names no open pipe is fatal.
std::optional<int> parent_descriptor()
{
    const char* text = std::getenv(kParentFdVariable);
    if (text == nullptr)
        return std::nullopt;
    const std::string value = text;
    ::unsetenv(kParentFdVariable);
    char* end = nullptr;
    errno = 0;
    const long fd = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || errno != 0 || fd < 0 || fd > 1'000'000 ||
        ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC) != 0)
        fatal("config", std::string(kParentFdVariable) + "=\"" + value +
                            "\" does not name an open descriptor");
    struct stat st {};
    if (::fstat(static_cast<int>(fd), &st) != 0 || !S_ISFIFO(st.st_mode))
        fatal("config", std::string(kParentFdVariable) + "=\"" + value + "\" is not a pipe");
    return static_cast<int>(fd);
}

// Cancels the context once the parent's pipe reads end of file (or fails).
void watch_parent(int fd, kor::Context::CancelFn cancel)
{
    std::thread([fd, cancel] {
        char buffer[64];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
                break;
        }
        std::fprintf(stderr, "%s: the starting shell has ended; stopping\n",
                     kor::app::kServiceName);
        cancel();
    }).detach();
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    const std::optional<int> parent = parent_descriptor();
    const std::vector<std::string> args(argv + 1, argv + argc);
    const auto loaded = kor::app::LoadConfigArgsStrict(args);
    if (loaded.err)
        fatal("config", loaded.err.text());

    // Every connection has its own thread; glibc would give each of them an
    // arena that keeps what it freed. Two arenas bound the resident memory a
    // burst of connections leaves behind.
    mallopt(M_ARENA_MAX, 2);
    kor::app::Server server(loaded.value);
    // The start-up read every job record; hand that memory back.
    malloc_trim(0);
    auto [ctx, cancel] = kor::Context::with_cancel(kor::Context::background());
    watch_signals(set, cancel);
    if (parent)
        watch_parent(*parent, cancel);
    if (const kor::Error e = server.RunContext(ctx))
        fatal("stopped", e.text());
    // The store is closed. Solves still running are not cancelled: their
    // processes end with the backend, and the next start abandons their
    // attempts.
    std::fflush(nullptr);
    std::_Exit(0);
}
