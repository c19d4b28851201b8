// ombrelix-backend: loads the configuration, builds the server and serves
// until the first interrupt or terminate signal. Signals are taken by a
// thread of their own through sigwait, so later signals during the shutdown
// have no effect of their own. Exit status 0, or 1 after a fatal line.
#include "Config.h"
#include "Context.h"
#include "Server.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <string>
#include <thread>
#include <vector>

namespace {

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

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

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
    if (const kor::Error e = server.RunContext(ctx))
        fatal("stopped", e.text());
    // The store is closed. Solves still running are not cancelled: their
    // processes end with the backend, and the next start abandons their
    // attempts.
    std::fflush(nullptr);
    std::_Exit(0);
}
