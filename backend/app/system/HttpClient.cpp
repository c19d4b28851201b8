// Outgoing HTTP requests through libcurl (see HttpClient.h).
#include "HttpClient.h"

#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace kor::app {

namespace {

// libcurl's text for CURLE_OPERATION_TIMEDOUT, which a time-out measured on
// a time source reports as well.
constexpr const char* kTimedOut = "http request failed: Timeout was reached";

// curl_global_init has to run before any other use of libcurl. call_once makes concurrent first
// callers wait until it has finished, and both public functions call this before they create a
// handle; sendRequest does so before its worker starts.
void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Where keepBody collects a body. limit counts the bytes of the whole body, not of one piece, and
// out has to outlive the transfer.
struct bodySink {
    std::string* out;
    std::size_t limit;
    bool truncated = false;
};

std::size_t keepBody(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* sink = static_cast<bodySink*>(user);
    const std::size_t n = size * count;
    // out never grows past limit, so this cannot wrap below zero. With a limit of 10, 8 bytes held
    // and a piece of 5, room is 2: two bytes are kept and the body counts as truncated. A piece
    // that fills the room exactly does not.
    const std::size_t room = sink->limit - sink->out->size();
    if (n > room) {
        sink->out->append(data, room);
        sink->truncated = true;
        // Any count other than n makes libcurl fail with CURLE_WRITE_ERROR, which perform accepts
        // as success when truncated is set.
        return 0; // ends the transfer
    }
    sink->out->append(data, n);
    return n;
}

// The options every request shares; the caller owns the header list.
// libcurlTimer: libcurl's own timer bounds the whole exchange.
void setCommonOptions(CURL* c, const outgoingRequest& request, curl_slist* headers,
                      bool libcurlTimer = true)
{
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for its time-outs, which matters because perform can run on
    // a worker thread.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // A redirect is not followed; the caller gets the 3xx answer itself.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // A timeout of zero or less sets no overall bound. With libcurlTimer false the bound is kept
    // by the wait in sendRequest instead.
    if (request.timeout.count() > 0 && libcurlTimer) {
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeout.count()));
    }
    // Under 1 byte per second for idle_timeout seconds ends the transfer with
    // CURLE_OPERATION_TIMEDOUT. This count goes to options that take seconds, while that of
    // timeout goes to options in milliseconds.
    if (request.idle_timeout.count() > 0) {
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>(request.idle_timeout.count()));
        // With no overall timeout, the idle limit also bounds the connection phase.
        if (request.timeout.count() <= 0)
            curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT,
                             static_cast<long>(request.idle_timeout.count()));
    }
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    // Setting POSTFIELDS makes libcurl send a body, so it is left out for GET. Other methods send
    // one even when it is empty, and the explicit size lets it contain zero bytes.
    if (request.method != "GET") {
        // libcurl keeps this pointer without copying the data, so request.body must stay unchanged
        // until the transfer ends.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
}

// The caller frees the list with curl_slist_free_all, and only after the transfer, as libcurl does
// not copy it. The strings are copied on append, so the temporaries may go.
curl_slist* headerList(const outgoingRequest& request)
{
    curl_slist* list = nullptr;
    for (const auto& [name, value] : request.headers)
        list = curl_slist_append(list, (name + ": " + value).c_str());
    // libcurl would otherwise send "Expect: 100-continue" for larger bodies.
    return curl_slist_append(list, "Expect:");
}

// Carries one streamed answer through passPiece. Both pointers are borrowed from streamRequest;
// stopped tells a callback's refusal apart from a failed transfer.
struct streamState {
    CURL* curl;
    const streamCallbacks* callbacks;
    bool headSent = false;
    bool stopped = false;

    // Runs head at most once, before the first piece, when libcurl already knows the status and
    // content type.
    bool sendHead()
    {
        if (headSent)
            return true;
        // Set before the callback runs, so a head that returned false is not called again.
        headSent = true;
        long status = 0;
        char* type = nullptr;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
        return callbacks->head(status, type ? type : "");
    }
};

std::size_t passPiece(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* state = static_cast<streamState*>(user);
    const std::size_t n = size * count;
    // A refusing head short-circuits the test, so piece is not called after it.
    if (!state->sendHead() || !state->callbacks->piece(std::string_view(data, n))) {
        state->stopped = true;
        return 0;
    }
    return n;
}

// What ends a transfer early: a flag set by the caller's time-out, the
// caller's context. libcurl asks about once a second while idle, more often
// while data flows.
struct abortWatch {
    const std::atomic<bool>* flag = nullptr;
    const Context* context = nullptr;

    bool any() const { return flag || context; }
    bool due() const { return (flag && flag->load()) || (context && context->done()); }
};

// A nonzero return makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK.
int abortWhenDue(void* watch, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<const abortWatch*>(watch)->due() ? 1 : 0;
}

void watchForAbort(CURL* c, const abortWatch& watch)
{
    if (!watch.any())
        return;
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, abortWhenDue);
    // libcurl stores only the address, so the watch must outlive the transfer. The cast is needed
    // because the option takes a plain void*; abortWhenDue only reads through it.
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<abortWatch*>(&watch));
    // The progress callback is not called while NOPROGRESS keeps its default of 1.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
}

// The error of a transfer that failed with rc: the context's when it ended.
Error transferError(CURLcode rc, const Context* context)
{
    // An abort through the context would otherwise show up as libcurl's general callback-abort
    // text.
    if (context && context->err())
        return context->err();
    return Error::make(std::string("http request failed: ") + curl_easy_strerror(rc));
}

// One exchange on the calling thread; abort, when given, ends it early.
Result<outgoingAnswer> perform(const outgoingRequest& request, const std::atomic<bool>* abort)
{
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl)
        return {{}, Error::make("http client unavailable")};
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(headerList(request),
                                                                        curl_slist_free_all);
    outgoingAnswer answer;
    bodySink sink{&answer.body, request.max_body};
    CURL* c = curl.get();
    // The third argument is false for a time source other than the system's: real time must not
    // end an exchange that is measured on another clock.
    setCommonOptions(c, request, headers.get(),
                     request.time == nullptr || request.time == &system_time());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, keepBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    const abortWatch watch{abort, request.context};
    watchForAbort(c, watch);
    const CURLcode rc = curl_easy_perform(c);
    answer.truncated = sink.truncated;
    // A body cut at max_body is still an answer: it is returned with its status and truncated set,
    // not as an error.
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && sink.truncated))
        return {{}, transferError(rc, request.context)};
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
    char* type = nullptr;
    curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type);
    answer.contentType = type ? type : "";
    return {std::move(answer), {}};
}

} // namespace

// Runs on the calling thread and invokes the callbacks from inside curl_easy_perform. An empty
// error means either that the answer is complete or that a callback stopped it. libcurl's own
// timer applies whatever request.time is.
Error streamRequest(const outgoingRequest& request, const streamCallbacks& callbacks)
{
    initCurlOnce();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl)
        return Error::make("http client unavailable");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(headerList(request),
                                                                        curl_slist_free_all);
    streamState state{curl.get(), &callbacks};
    setCommonOptions(curl.get(), request, headers.get());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, passPiece);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &state);
    const abortWatch watch{nullptr, request.context};
    watchForAbort(curl.get(), watch);
    const CURLcode rc = curl_easy_perform(curl.get());
    // Tested before rc, since a stop by a callback also leaves a write error there.
    if (state.stopped)
        return {};
    if (rc != CURLE_OK)
        return transferError(rc, request.context);
    // An answer without a body never reaches passPiece, so its head is passed on here. After a
    // body this does nothing.
    state.sendHead();
    return {};
}

Result<outgoingAnswer> sendRequest(const outgoingRequest& request)
{
    initCurlOnce();
    // Without a time source or a positive timeout there is no deadline to wait for, so no thread
    // is needed.
    if (request.time == nullptr || request.timeout.count() <= 0)
        return perform(request, nullptr);
    // Shared with the worker by reference from this stack frame; the join before returning is what
    // keeps it valid.
    struct exchange {
        std::mutex mu;
        std::condition_variable cv;
        bool done = false;
        std::atomic<bool> abort{false};
        Result<outgoingAnswer> result;
    } ex;
    const TimeSource& time = *request.time;
    const Clock::time_point until = time.now() + request.timeout;
    std::thread worker([&request, &ex] {
        // Runs without the lock, because the waiting thread needs the mutex to return from its
        // wait at the deadline.
        auto result = perform(request, &ex.abort);
        std::lock_guard lock(ex.mu);
        ex.result = std::move(result);
        ex.done = true;
        ex.cv.notify_all();
    });
    bool timedOut = false;
    {
        std::unique_lock lock(ex.mu);
        // Repeats after wake-ups that come without a result, until done is set or wait_until
        // returns false.
        while (!ex.done && time.wait_until(lock, ex.cv, until)) {
        }
        // Decided under the lock: an answer stored by the time the wait ends counts, even right at
        // the deadline.
        timedOut = !ex.done;
    }
    // After a time-out this makes the worker's progress callback end the transfer, so the join
    // lasts until libcurl next asks. After a finished exchange it has no effect.
    ex.abort = true;
    worker.join();
    // Whatever the worker stored after the deadline is dropped in favour of the time-out.
    if (timedOut)
        return {{}, Error::make(kTimedOut)};
    return std::move(ex.result);
}

} // namespace kor::app
