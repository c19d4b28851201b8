// execProcess: the caller's thread starts the child and waits for it; a
// watcher thread kills the group when the context ends first; a reader
// thread splits the merged output into lines. After the child's exit the
// group is ended, so every writer of the pipe is gone and the reader sees
// its end; should a process have left the group, the reader is stopped.
#include "ProcessRunner.h"
#include "Paths.h"
#include "UniqueFd.h"
#include "detail/kill_watch.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kor::app {

namespace {

constexpr size_t kReadBuffer = 4096;
// How long the reader may take to reach the pipe's end once the group is gone.
constexpr auto kReaderGrace = std::chrono::seconds(2);

using Fd = UniqueFd;

using Event = detail::runSignal;

// Delivers lines of a stream of chunks with the 1 MiB cap per line.
class LineSplitter {
public:
    explicit LineSplitter(const std::function<void(const std::string&)>& onLine) : onLine_(onLine)
    {
    }
    void feed(const char* data, size_t n)
    {
        while (n > 0) {
            const char* nl = static_cast<const char*>(std::memchr(data, '\n', n));
            const size_t take = nl ? static_cast<size_t>(nl - data) : n;
            if (line_.size() < kMaxLineBytes)
                line_.append(data, std::min(take, kMaxLineBytes - line_.size()));
            pending_ = true;
            if (!nl)
                return;
            emit();
            data = nl + 1;
            n -= take + 1;
        }
    }
    void finish()
    {
        if (pending_ && !line_.empty())
            emit();
    }

private:
    void emit()
    {
        onLine_(line_);
        line_.clear();
        pending_ = false;
    }
    const std::function<void(const std::string&)>& onLine_;
    std::string line_;
    bool pending_ = false;
};

Error open_log(const ExecSpec& spec, Fd& log)
{
    if (spec.LogPath.empty())
        return Error();
    std::error_code ec;
    std::filesystem::create_directories(dirPath(spec.LogPath), ec);
    if (ec)
        return Error::wrap(spec.Name + ": create log dir", Error::make(ec.message()));
    // A new file replaces an old log, which may be a second name of a blob
    // or of another run's log: nothing is written into an existing file.
    if (::unlink(spec.LogPath.c_str()) != 0 && errno != ENOENT)
        return Error::wrap(spec.Name + ": replace log", Error::make(std::strerror(errno)));
    const int fd = ::open(spec.LogPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return Error::wrap(spec.Name + ": open log", Error::make(std::strerror(errno)));
    log.reset(fd);
    return Error();
}

void fill_context_outcome(const Context& ctx, ExecResult& r)
{
    r.Err = ctx.err();
    r.TimedOut = r.Err.is(context_deadline_exceeded());
}

// The line handler of one run: log file, ring, OnLine and the marker.
struct OutputLines {
    OutputLines(const ExecSpec& s, int log) : spec(s), log_fd(log), ring(s.TailLines) {}

    void operator()(const std::string& raw)
    {
        if (log_fd >= 0) {
            const std::string out = raw + "\n";
            ssize_t ignored = ::write(log_fd, out.data(), out.size());
            (void)ignored;
        }
        std::string line = raw;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        ring.push(line);
        if (spec.OnLine)
            spec.OnLine(line);
        if (!marker && !spec.SuccessMarker.empty() &&
            line.find(spec.SuccessMarker) != std::string::npos)
            marker = true;
    }

    const ExecSpec& spec;
    int log_fd;
    RingTail ring;
    bool marker = false;
};

// Reads the output on a thread of its own while waiting for the child; then
// ends the group and lets the reader reach the pipe's end (stopping it after
// a grace should a process have left the group). The child's wait status.
int wait_reading(const TimeSource& time, ChildProcess& child, int read_fd, OutputLines& output)
{
    const Fd stop(::eventfd(0, EFD_CLOEXEC));
    Event reader_done;
    std::thread reader([&] {
        streamLines(
            read_fd, [&](const std::string& line) { output(line); }, stop.get());
        reader_done.fire();
    });
    const int status = child.wait();
    child.close();
    if (!reader_done.waitUntil(time, time.now() + kReaderGrace)) {
        const std::uint64_t one = 1;
        ssize_t ignored = ::write(stop.get(), &one, sizeof one);
        (void)ignored;
    }
    reader.join();
    return status;
}

} // namespace

int exit_code_of(int status, bool killed)
{
    if (status < 0)
        return 1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return killed ? 1 : -1;
    return -1;
}

void RingTail::push(std::string line)
{
    if (lines_.size() == cap_)
        lines_.pop_front();
    lines_.push_back(std::move(line));
}

Error streamLines(int fd, const std::function<void(const std::string&)>& onLine, int stop_fd)
{
    LineSplitter splitter(onLine);
    char buf[kReadBuffer];
    for (;;) {
        if (stop_fd >= 0) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                break;
            if (fds[1].revents & POLLIN) {
                splitter.finish();
                return Error();
            }
        }
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            splitter.finish();
            return Error::make(std::string("read: ") + std::strerror(errno));
        }
        splitter.feed(buf, static_cast<size_t>(n));
    }
    splitter.finish();
    return Error();
}

Result<ExecResult> execProcess(const Context& parent, ExecSpec spec)
{
    if (spec.TailLines < 1)
        spec.TailLines = 200;
    auto [ctx, cancel] = spec.Timeout.count() > 0 ? Context::with_timeout(parent, spec.Timeout)
                                                  : Context::with_cancel(parent);
    const struct CancelGuard {
        Context::CancelFn fn;
        ~CancelGuard() { fn(); }
    } cancel_guard{cancel};
    const std::string path = isAbsPath(spec.Path) ? spec.Path : absPath(spec.Path);

    Fd log;
    if (Error e = open_log(spec, log))
        return {ExecResult(), e};
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
        return {ExecResult(),
                Error::wrap(spec.Name + ": stdout pipe", Error::make(std::strerror(errno)))};
    Fd read_end(pipe_fds[0]);
    Fd write_end(pipe_fds[1]);

    const SpawnSpec spawn{path, spec.Args,       spec.Dir,       spec.Env,
                          -1,   write_end.get(), write_end.get()};
    const TimeSource& time = ctx.time();
    const auto started = time.now();
    auto child = spec.Processes->start(spawn);
    if (child.err)
        return {ExecResult(), Error::wrap(spec.Name + ": start", child.err)};
    ChildProcess& handle = *child.value;
    write_end.reset();

    Event run_end;
    std::thread watcher = detail::startKillWatcher(ctx, handle, run_end);
    const struct Joiner {
        Event& end;
        std::thread& t;
        ~Joiner()
        {
            end.fire();
            t.join();
        }
    } joiner{run_end, watcher};

    ExecResult result;
    if (ctx.err()) {
        handle.kill();
        handle.wait();
        fill_context_outcome(ctx, result);
        return {result, Error()};
    }
    OutputLines output(spec, log.get());
    const int status = wait_reading(time, handle, read_end.get(), output);
    result.ExitCode = exit_code_of(status, handle.killed());
    result.Duration = time.now() - started;
    result.Tail = output.ring.lines();
    result.MarkerHit = output.marker;
    if (ctx.err())
        fill_context_outcome(ctx, result);
    return {result, Error()};
}

} // namespace kor::app
