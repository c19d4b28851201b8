// The formwright edit session: one process, one request at a time, the
// done line read by a reader thread while the request waits for it or for
// the end of its context.
#include "CadWorkerSession.h"

#include "CadAssemblyAdapters.h"
#include "JsonText.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace kor::app {

namespace {

// The trailing blank belongs to the prefix, so parseExitCode gets only what follows it:
// "KOR_CAD_DONE 3" yields "3", while a second blank would make the code invalid.
constexpr std::string_view kDonePrefix = "KOR_CAD_DONE ";

// A decimal integer with an optional sign, nothing else.
Result<int> parseExitCode(const std::string& text)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // An empty text or a lone sign is refused here, since the loop below would not run and the
    // result would be 0.
    if (i == text.size())
        return {0, Error::make("invalid exit code " + json::to_string(json::Value(text)))};
    long long n = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return {0, Error::make("invalid exit code " + json::to_string(json::Value(text)))};
        n = n * 10 + (text[i] - '0');
        // Stopping at the first value above 2147483648 keeps n far from overflow however many
        // digits follow. The limit itself must pass, because -2147483648 is a valid int; without
        // the minus it is refused after the loop.
        if (n > 2147483648LL)
            return {0, Error::make("exit code out of range " + json::to_string(json::Value(text)))};
    }
    if (!negative && n > 2147483647LL)
        return {0, Error::make("exit code out of range " + json::to_string(json::Value(text)))};
    return {static_cast<int>(negative ? -n : n), Error()};
}

Error writeAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Error::make(std::string("write edit session input: ") + std::strerror(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    return Error();
}

} // namespace

cadWorkerSession::cadWorkerSession(Millis idleClose, Millis requestLimit, const TimeSource& time,
                                   const ProcessFactory& processes)
    : processes_(processes), idleClose_(idleClose), requestLimit_(requestLimit), time_(time)
{
}

cadWorkerSession::~cadWorkerSession()
{
    {
        std::lock_guard lk(timerMu);
        timerStop = true;
    }
    timerCv.notify_all();
    if (timerThread.joinable())
        timerThread.join();
    // Taken only after the join: idleLoop locks mu itself to close an idle process, so joining
    // while holding it could wait forever.
    std::lock_guard lk(mu);
    closeLocked();
}

Error cadWorkerSession::startLocked(const std::string& command,
                                    const std::vector<std::string>& args)
{
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::absolute(command, ec);
    if (ec)
        return Error::make("CAD session: " + ec.message());
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    if (::pipe2(in, O_CLOEXEC) != 0)
        return Error::make(std::string("CAD session: stdin pipe: ") + std::strerror(errno));
    if (::pipe2(out, O_CLOEXEC) != 0) {
        const int saved = errno;
        ::close(in[0]);
        ::close(in[1]);
        return Error::make(std::string("CAD session: stdout pipe: ") + std::strerror(saved));
    }
    SpawnSpec spec;
    spec.path = program.string();
    spec.args = args;
    spec.args.push_back("edit-session");
    spec.stdin_fd = in[0];
    spec.stdout_fd = out[1];
    auto started = processes_.start(spec);
    ::close(in[0]);
    ::close(out[1]);
    // Both child ends are closed in this process by now. If out[1] stayed open here, the read in
    // exchange would never report the end of the output after the child exits.
    if (started.err) {
        ::close(in[1]);
        ::close(out[0]);
        return started.err;
    }
    process = std::move(started.value);
    currentPid = process->pid();
    input = in[1];
    output = out[0];
    pending.clear();
    return Error();
}

// Sends one request line, then reads until a done line and passes over other output. It runs on
// the reader thread of runOnce, which has the descriptors and pending to itself until it is
// joined. Only a failed write is marked in the reply; that mark is what lets Run try again.
cadWorkerSession::reply cadWorkerSession::exchange(const std::string& line)
{
    if (Error e = writeAll(input, line))
        return {0, e, true};
    char buf[4096];
    for (;;) {
        // One read may bring several lines or part of one. Whole lines are taken off the front; a
        // remainder such as "KOR_CAD_DO" stays in pending until a later read completes it.
        for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
            std::string text = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            if (!text.empty() && text.back() == '\r')
                text.pop_back();
            if (text.size() > kMaxLine)
                return {0, Error::make("CAD session stopped: output line longer than 65536 bytes")};
            if (text.compare(0, kDonePrefix.size(), kDonePrefix) == 0) {
                auto code = parseExitCode(text.substr(kDonePrefix.size()));
                return {code.value, code.err};
            }
        }
        // Limits a line whose newline has not come, so a process that prints without line breaks
        // cannot grow pending without bound.
        if (pending.size() > kMaxLine)
            return {0, Error::make("CAD session stopped: output line longer than 65536 bytes")};
        const ssize_t n = ::read(output, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {0,
                    Error::make(std::string("CAD session stopped: read: ") + std::strerror(errno))};
        if (n == 0)
            return {0, Error::make("CAD session stopped: unexpected EOF")};
        pending.append(buf, static_cast<std::size_t>(n));
    }
}

// Runs one exchange under ctx. Every error return leaves the session without a process, because
// closeLocked has run; Run relies on this to start a new one for its second attempt.
Result<int> cadWorkerSession::runOnce(const Context& ctx, const std::string& line, bool& retry)
{
    struct shared {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        bool cancelled = false;
        reply r;
    };
    auto st = std::make_shared<shared>();
    std::thread reader([this, st, line] {
        reply r = exchange(line);
        std::lock_guard lk(st->m);
        st->r = std::move(r);
        st->done = true;
        st->cv.notify_all();
    });
    const int watch = ctx.on_cancel([st] {
        std::lock_guard lk(st->m);
        st->cancelled = true;
        st->cv.notify_all();
    });
    bool ended = false;
    {
        std::unique_lock lk(st->m);
        const auto deadline = ctx.deadline();
        for (;;) {
            // Tested before cancellation, so a reply that has already arrived is kept even when
            // the context has ended meanwhile.
            if (st->done)
                break;
            if (st->cancelled || (deadline && ctx.time().now() >= *deadline)) {
                ended = true;
                break;
            }
            ctx.wait_on(lk, st->cv);
        }
    }
    ctx.remove_on_cancel(watch);
    if (ended)
        process->kill(); // the pipes break and the reader ends
    // exchange uses the descriptors of the session, so the join must come before closeLocked
    // closes them; otherwise the reader could read from a number the system has since given to
    // another file.
    reader.join();
    if (ended) {
        closeLocked();
        return {0, ctx.err() ? ctx.err() : context_deadline_exceeded()};
    }
    if (st->r.err) {
        retry = st->r.writeFailed;
        closeLocked();
        return {0, st->r.err};
    }
    return {st->r.code, Error()};
}

Result<int> cadWorkerSession::Run(const Context& ctx, const std::string& command,
                                  const std::vector<std::string>& args,
                                  const std::string& requestPath, const std::string& resultPath)
{
    std::lock_guard lk(mu);
    Context rctx = Context::background();
    {
        // mu is held for the whole request, so Close reaches a running one through lifeMu instead.
        // Testing closed and storing cancel under one lock leaves no gap: either Close is seen
        // here or it finds a cancel to call.
        std::lock_guard life(lifeMu);
        if (closed)
            return {0, Error::make("CAD session is closed")};
        auto derived = requestLimit_.count() > 0 ? Context::with_timeout(ctx, requestLimit_)
                                                 : Context::with_cancel(ctx);
        rctx = derived.first;
        cancel = derived.second;
    }
    // Declared after lk, so it runs while mu is still held and cannot clear the cancel of the next
    // request.
    struct release {
        cadWorkerSession* s;
        ~release()
        {
            std::lock_guard life(s->lifeMu);
            if (s->cancel)
                s->cancel();
            s->cancel = nullptr;
        }
    } releaseOnExit{this};

    if (Error e = rctx.err())
        return {0, e};
    {
        // Zero disarms the idle close. A timer that has run out but still waits for mu sees the
        // changed value and leaves the process alone.
        std::lock_guard t(timerMu);
        idleArmed = 0;
    }
    json::Value req = json::Value::record();
    req.set("request", cadToolFilePath(requestPath));
    req.set("result", cadToolFilePath(resultPath));
    std::string line;
    if (Error e = json::write(req, line))
        return {0, e};
    line += '\n';

    // A process that died while idle refuses the line before reading any of
    // it: the request then goes once more to a new process.
    for (int attempt = 0;; ++attempt) {
        if (!process)
            if (Error e = startLocked(command, args))
                return {0, e};
        bool retry = false;
        auto r = runOnce(rctx, line, retry);
        if (r.err && retry && attempt == 0 && !rctx.err())
            continue;
        if (r.err) {
            // The derived context ran out while the caller's has not ended, so the request limit
            // is the cause and the message names it.
            if (r.err.is(context_deadline_exceeded()) && !ctx.err())
                return {0, Error::wrap("CAD session request exceeded its time limit of " +
                                           std::to_string(requestLimit_.count()) + " ms",
                                       r.err)};
            return r;
        }
        armIdleLocked();
        return r;
    }
}

void cadWorkerSession::armIdleLocked()
{
    {
        std::lock_guard t(timerMu);
        idleArmed = ++idleGeneration;
        idleAt = time_.now() + idleClose_;
        if (!timerThread.joinable())
            timerThread = std::thread([this] { idleLoop(); });
    }
    timerCv.notify_all();
}

void cadWorkerSession::idleLoop()
{
    std::unique_lock t(timerMu);
    while (!timerStop) {
        if (idleArmed == 0) {
            timerCv.wait(t);
            continue;
        }
        // The number tells this arming from a later one: if 4 was armed and a request finished
        // meanwhile, idleArmed is 5 and the wait starts over with the new idleAt.
        const std::uint64_t armed = idleArmed;
        if (time_.wait_until(t, timerCv, idleAt) || idleArmed != armed || timerStop)
            continue;
        // Run takes mu before timerMu, so timerMu is released here and both are taken in that
        // order; the reverse could deadlock. The arming is then checked again, since a request may
        // have run in between.
        t.unlock();
        {
            std::lock_guard lk(mu);
            bool still = false;
            {
                std::lock_guard again(timerMu);
                still = idleArmed == armed && !timerStop;
            }
            if (still)
                closeLocked();
        }
        t.lock();
    }
}

void cadWorkerSession::closeLocked()
{
    {
        std::lock_guard t(timerMu);
        idleArmed = 0;
    }
    if (!process)
        return;
    ::close(input);
    // The kill comes before the wait, which would otherwise last until the process ended by
    // itself.
    if (!process->killed())
        process->kill();
    process->wait();
    process->close();
    process.reset();
    currentPid = -1;
    ::close(output);
    input = output = -1;
    pending.clear();
}

void cadWorkerSession::Close()
{
    {
        // Cancelling first makes a running request end and release mu, which this call needs next;
        // without it Close would wait for the request to finish in its own time.
        std::lock_guard life(lifeMu);
        closed = true;
        if (cancel)
            cancel();
    }
    std::lock_guard lk(mu);
    closeLocked();
}

} // namespace kor::app
