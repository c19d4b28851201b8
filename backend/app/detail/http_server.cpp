// The one translation unit that includes cpp-httplib. Every method is routed
// to our handler through catch-all patterns; bodies are streamed through the
// library's content reader. The library would parse multipart bodies itself
// (and fail without a part callback), so the Content-Type header is taken
// off its request object before the body is read: our reader parses the
// stream. A body the handler left unread is drained (up to 1 MiB) or the
// connection is closed, so the next request on it starts cleanly.
#include "HttpServer.h"

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>

namespace kor::app {

namespace {

constexpr std::size_t kDrainLimit = 1 << 20;

}  // namespace

struct HttpServer::Impl {
    httplib::Server server;
    HttpHandler handler;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::mutex mu;
    std::condition_variable cv;
    int in_progress = 0;
    bool served = false;  // the listen loop has returned
    int port = 0;

    void dispatch(const httplib::Request& lreq, httplib::Response& lres,
                  const httplib::ContentReader* reader);
};

void HttpServer::Impl::dispatch(const httplib::Request& lreq, httplib::Response& lres,
                                const httplib::ContentReader* reader)
{
    if (stopping) {
        // A request that arrives on an idle keep-alive connection after the
        // shutdown began is refused: the handler's owner may be gone.
        lres.status = 503;
        lres.set_header("Connection", "close");
        return;
    }
    {
        std::lock_guard lock(mu);
        ++in_progress;
    }
    HttpRequest req;
    req.method = lreq.method;
    req.path = lreq.path;
    for (const auto& [name, value] : lreq.headers)
        req.headers.emplace_back(name, value);
    for (const auto& [name, value] : lreq.params)
        req.query.emplace_back(name, value);
    bool body_read = false;
    if (reader) {
        // The request object is ours to change: the library handed it out const only.
        auto& mutable_headers = const_cast<httplib::Request&>(lreq).headers;
        mutable_headers.erase("Content-Type");
        req.read_body = [reader, &body_read](const ChunkReceiver& receive) {
            if (body_read)
                return false;
            body_read = true;
            return (*reader)([&](const char* data, size_t n) { return receive(data, n); });
        };
    } else {
        std::string body = lreq.body;
        req.read_body = [body = std::move(body), &body_read](const ChunkReceiver& receive) {
            if (body_read)
                return false;
            body_read = true;
            return body.empty() || receive(body.data(), body.size());
        };
    }
    HttpResponse res;
    handler(req, res);
    if (reader && !body_read) {
        size_t drained = 0;
        const bool ok = (*reader)([&](const char*, size_t n) {
            drained += n;
            return drained <= kDrainLimit;
        });
        if (!ok)
            res.set_header("Connection", "close");
    }
    lres.status = res.status;
    std::string content_type;
    for (auto& [name, value] : res.headers) {
        if (equal_fold(name, "Content-Type"))
            content_type = value;
        else
            lres.set_header(name.c_str(), value);
    }
    if (content_type.empty() && !res.body.empty())
        content_type = "text/plain; charset=utf-8";
    if (!content_type.empty())
        lres.set_content(std::move(res.body), content_type.c_str());
    {
        std::lock_guard lock(mu);
        --in_progress;
    }
    cv.notify_all();
}

HttpServer::HttpServer(HttpHandler handler, Options options) : impl_(std::make_shared<Impl>())
{
    Impl& impl = *impl_;
    impl.handler = std::move(handler);
    const int threads = options.worker_threads;
    impl.server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    impl.server.set_read_timeout(options.read_header_timeout);
    impl.server.set_keep_alive_timeout(options.idle_timeout.count());
    impl.server.set_keep_alive_max_count(1000000);
    // The library's default adds SO_REUSEPORT, which would let a second
    // backend bind a port in use; keep only SO_REUSEADDR (restart in TIME_WAIT).
    // TCP_NODELAY, inherited by accepted sockets, keeps the header and body
    // writes of an answer from waiting on the peer's delayed ACK (40 ms).
    impl.server.set_socket_options([](socket_t sock) {
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    });
    Impl* self = impl_.get();
    const auto plain = [self](const httplib::Request& req, httplib::Response& res) {
        self->dispatch(req, res, nullptr);
    };
    const auto streamed = [self](const httplib::Request& req, httplib::Response& res,
                                 const httplib::ContentReader& reader) {
        self->dispatch(req, res, &reader);
    };
    impl.server.Get(".*", plain);
    impl.server.Options(".*", plain);
    impl.server.Post(".*", streamed);
    impl.server.Put(".*", streamed);
    impl.server.Patch(".*", streamed);
    impl.server.Delete(".*", streamed);
}

HttpServer::~HttpServer()
{
    if (!impl_->thread.joinable())
        return;
    impl_->server.stop();
    // A listen loop still held by a request past its grace, or by an idle
    // keep-alive connection, keeps its state alive through its own reference
    // and ends on its own (or with the process).
    std::unique_lock lock(impl_->mu);
    const bool served = impl_->cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return impl_->served; });
    lock.unlock();
    if (served)
        impl_->thread.join();
    else
        impl_->thread.detach();
}

Error HttpServer::bind(const std::string& host, const std::string& port)
{
    const std::string address = host + ":" + port;
    char* end = nullptr;
    const long n = std::strtol(port.c_str(), &end, 10);
    if (port.empty() || *end != '\0' || n < 0 || n > 65535)
        return Error::make("listen tcp " + address + ": invalid port");
    int bound = 0;
    if (n == 0)
        bound = impl_->server.bind_to_any_port(host);
    else
        bound = impl_->server.bind_to_port(host, static_cast<int>(n)) ? static_cast<int>(n) : -1;
    if (bound <= 0)
        return Error::make("listen tcp " + address + ": bind: " + std::strerror(errno));
    impl_->port = bound;
    return Error();
}

int HttpServer::port() const
{
    return impl_->port;
}

void HttpServer::start(std::function<void(Error)> on_end)
{
    std::shared_ptr<Impl> impl = impl_;
    impl->thread = std::thread([impl, on_end = std::move(on_end)] {
        const bool ok = impl->server.listen_after_bind();
        {
            std::lock_guard lock(impl->mu);
            impl->served = true;
        }
        impl->cv.notify_all();
        Error err;
        if (!ok && !impl->stopping)
            err = Error::make("http: serve failed");
        if (on_end)
            on_end(err);
    });
    // A stop issued before the loop runs would be lost: wait until it runs.
    std::unique_lock lock(impl->mu);
    while (!impl->server.is_running() && !impl->served)
        impl->cv.wait_for(lock, std::chrono::milliseconds(1));
}

Error HttpServer::shutdown(Clock::duration grace)
{
    impl_->stopping = true;
    impl_->server.stop();
    std::unique_lock lock(impl_->mu);
    const auto deadline = Clock::now() + grace;
    const bool drained = impl_->cv.wait_until(lock, deadline, [&] { return impl_->in_progress == 0; });
    // Idle keep-alive connections may hold the listen loop until their idle
    // time-out; they carry no request, so the shutdown does not wait for them.
    return drained ? Error() : context_deadline_exceeded();
}

int HttpServer::requests_in_progress() const
{
    std::lock_guard lock(impl_->mu);
    return impl_->in_progress;
}

}  // namespace kor::app
