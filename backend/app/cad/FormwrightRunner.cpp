// One formwright run: the calling thread reads standard output line by
// line; a reader thread collects standard error; a reaper thread waits for
// the child, ends its group and, should a process have left the group with
// the pipe open, stops the readers after a grace; the kill watcher ends the
// group when the context ends first.
#include "FormwrightRunner.h"

#include "Paths.h"
#include "ProcessRunner.h"
#include "UniqueFd.h"
#include "detail/kill_watch.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace kor::app {

namespace {

// The grace counts from the exit of the child, not from the start of the run, so a long run is not
// cut short.
constexpr auto kReaderGrace = std::chrono::seconds(2);

using Fd = UniqueFd;

using Signal = detail::runSignal;

Error errnoError(const std::string& what)
{
    return Error::wrap(what, Error::make(std::strerror(errno)));
}

// Reads fd to its end, or until stop becomes readable.
std::string readAllFd(int fd, int stop)
{
    std::string out;
    char buf[4096];
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return out;
        if (fds[1].revents & POLLIN)
            return out;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0)
            out.append(buf, static_cast<std::size_t>(n));
        else if (n == 0 || (errno != EINTR && errno != EAGAIN))
            return out;
    }
}

} // namespace

Result<formwright::ProcessResult> formwrightProcessRunner::Run(const Context& ctx,
                                                               const formwright::ProcessSpec& spec)
{
    const std::string path = isAbsPath(spec.Path) ? spec.Path : absPath(spec.Path);
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return {{}, errnoError("geometry worker stdout pipe")};
    Fd outRead(out[0]), outWrite(out[1]);
    if (::pipe2(err, O_CLOEXEC) != 0)
        return {{}, errnoError("geometry worker stderr pipe")};
    Fd errRead(err[0]), errWrite(err[1]);

    auto child = processes_.start(
        {path, spec.Args, spec.Dir, std::nullopt, -1, outWrite.get(), errWrite.get()});
    if (child.err)
        return {{}, Error::wrap("start geometry worker", child.err)};
    ChildProcess& handle = *child.value;
    // The child has its own copies. While these stayed open, the readers would never see the end
    // of either pipe.
    outWrite.reset();
    errWrite.reset();
    Signal runOver;
    std::thread watcher = detail::startKillWatcher(ctx, handle, runOver);
    // Declared after child, so on return the watcher is told to stop and joined while handle is
    // still valid.
    const struct Joiner {
        Signal& over;
        std::thread& t;
        ~Joiner()
        {
            over.fire();
            t.join();
        }
    } joiner{runOver, watcher};

    const Fd stop(::eventfd(0, EFD_CLOEXEC));
    Signal readerDone, stderrDone;
    std::string stderrText;
    // Standard error is drained on its own thread, because a child that filled that pipe would
    // block, and the standard output read below would then wait for it.
    std::thread stderrReader([&] {
        stderrText = readAllFd(errRead.get(), stop.get());
        stderrDone.fire();
    });
    int status = -1;
    std::thread reaper([&] {
        status = handle.wait();
        handle.close();
        const TimeSource& time = ctx.time();
        // One deadline covers both waits: if standard output ends after 1.5 s, standard error has
        // 0.5 s left. When it passes, stop becomes readable and the readers give up waiting for an
        // end of file.
        const auto deadline = time.now() + kReaderGrace;
        if (!readerDone.waitUntil(time, deadline) || !stderrDone.waitUntil(time, deadline)) {
            const std::uint64_t one = 1;
            ssize_t ignored = ::write(stop.get(), &one, sizeof one);
            (void)ignored;
        }
    });
    const Error readErr = streamLines(
        outRead.get(),
        [&spec](const std::string& line) {
            if (spec.OnStdoutLine)
                spec.OnStdoutLine(line);
        },
        stop.get());
    // Fired before the join, or the reaper would wait out the whole grace. status and stderrText
    // are written by other threads, so they are read only after both joins.
    readerDone.fire();
    reaper.join();
    stderrReader.join();
    if (readErr)
        return {{}, Error::wrap("read geometry worker stdout", readErr)};
    formwright::ProcessResult result;
    result.ExitCode = exit_code_of(status, handle.killed());
    result.Stderr = std::move(stderrText);
    // A run ended by its context is not an error result here: the caller gets the exit code and
    // standard error together with the context's error.
    result.ContextErr = ctx.err();
    return {std::move(result), Error()};
}

} // namespace kor::app
