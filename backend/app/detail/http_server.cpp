// The listener: one accept thread, one thread per connection, and a registry
// of connections by peer address. A connection is evictable while it waits
// for a request or reads a request head (no handler runs for it); eviction
// shuts its socket down, which wakes its thread. Time-outs are poll()
// deadlines on the connection's own thread, so no timer thread exists.
#include "HttpServer.h"
#include "detail/http_wire.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kor::app {

namespace {

constexpr const char* kServerBusy = "{\"error\":\"server busy\"}\n";
constexpr auto kLinger = std::chrono::milliseconds(500);
constexpr std::size_t kLingerBytes = 1 << 20;

// Milliseconds left until deadline, at least 0, for poll().
int poll_ms(Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// Waits until fd has `events` or the deadline passes; false on time-out.
bool wait_fd(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, poll_ms(deadline));
        if (r > 0)
            return true;
        if (r == 0 || errno != EINTR)
            return false;
    }
}

std::string peer_address(int fd)
{
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return "";
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&addr)->sin_addr, text, sizeof text);
    else if (addr.ss_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&addr)->sin6_addr, text,
                    sizeof text);
    return text;
}

// Cancels its context once the peer of a socket hangs up (its FIN, a reset
// or an error) while the watch lasts: a thread waits on the socket for that
// alone, so the bytes of a body are left to the handler.
class PeerWatch {
public:
    explicit PeerWatch(int fd) : stop_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        if (stop_ < 0)
            return; // not watched: the context never ends
        thread_ = std::thread([fd, stop = stop_, cancel = made_.second] {
            pollfd p[2] = {{fd, POLLRDHUP, 0}, {stop, POLLIN, 0}};
            int r = 0;
            while ((r = ::poll(p, 2, -1)) < 0 && errno == EINTR) {
            }
            if (r > 0 && !(p[1].revents & POLLIN) &&
                (p[0].revents & (POLLRDHUP | POLLHUP | POLLERR)))
                cancel();
        });
    }
    ~PeerWatch()
    {
        if (stop_ < 0)
            return;
        const std::uint64_t one = 1;
        (void)::write(stop_, &one, sizeof one);
        thread_.join();
        ::close(stop_);
    }
    PeerWatch(const PeerWatch&) = delete;
    PeerWatch& operator=(const PeerWatch&) = delete;

    const kor::Context& context() const { return made_.first; }

private:
    std::pair<kor::Context, kor::Context::CancelFn> made_ =
        kor::Context::with_cancel(kor::Context::background());
    int stop_;
    std::thread thread_;
};

} // namespace

struct HttpServer::Impl : std::enable_shared_from_this<HttpServer::Impl> {
    enum class ConnState { Waiting, Head, Busy };

    struct Conn {
        int fd = -1;
        std::string peer;
        ConnState state = ConnState::Waiting;
        Clock::time_point since;
        bool evicted = false;
        bool reserved = false; // admitted past the limits: one request, no body
    };

    class Stream;

    HttpHandler handler;
    Options options;
    int listen_fd = -1;
    int wake_fd = -1;
    int port = 0;
    std::thread accept_thread;
    std::atomic<bool> stopping{false};
    mutable std::mutex mu;
    std::condition_variable cv;
    int in_progress = 0;
    bool served = false; // the accept loop has returned
    std::map<std::string, std::vector<Conn*>> peers;
    int open = 0;
    int reserved_open = 0; // reserved connections, not in `peers`

    ~Impl()
    {
        if (listen_fd >= 0)
            ::close(listen_fd);
        if (wake_fd >= 0)
            ::close(wake_fd);
    }

    void accept_loop();
    void admit(int fd);
    // Evicts the oldest evictable connection of `peer` (any peer when
    // empty); false when every one is busy. Caller holds mu.
    bool evict_oldest(const std::string* peer);
    void evict_all_waiting();
    void serve(std::shared_ptr<Impl> self, Conn* conn);
    void forget(Conn* conn);
};

// A connection's socket as the wire layer sees it.
class HttpServer::Impl::Stream final : public detail::WireStream {
public:
    Stream(Impl& server, Conn& conn) : server_(server), conn_(conn) {}

    bool await_request(bool buffered) override
    {
        {
            std::lock_guard lock(server_.mu);
            if (conn_.evicted || server_.stopping)
                return false;
            conn_.state = ConnState::Waiting;
            conn_.since = Clock::now();
        }
        const bool ready =
            buffered || wait_fd(conn_.fd, POLLIN, Clock::now() + server_.options.idle_timeout);
        std::lock_guard lock(server_.mu);
        if (!ready || conn_.evicted)
            return false;
        conn_.state = ConnState::Head;
        head_deadline_ = Clock::now() + server_.options.read_header_timeout;
        return true;
    }

    long read_some(char* buf, std::size_t n, bool head) override
    {
        const auto deadline = head ? head_deadline_ : body_deadline();
        if (!wait_fd(conn_.fd, POLLIN, deadline))
            return 0;
        for (;;) {
            const ssize_t r = ::recv(conn_.fd, buf, n, 0);
            if (r >= 0) {
                if (!head)
                    body_bytes_ += r;
                return static_cast<long>(r);
            }
            if (errno != EINTR)
                return -1;
        }
    }

    // Head and body in one call while both fit, so that a small answer
    // leaves in one segment; what remains goes by send_all.
    bool write_all(std::string_view head, std::string_view body) override
    {
        while (!head.empty() && !body.empty()) {
            iovec parts[2] = {{const_cast<char*>(head.data()), head.size()},
                              {const_cast<char*>(body.data()), body.size()}};
            msghdr msg{};
            msg.msg_iov = parts;
            msg.msg_iovlen = 2;
            const ssize_t w = ::sendmsg(conn_.fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!wait_fd(conn_.fd, POLLOUT, Clock::now() + server_.options.io_timeout))
                    return false;
                continue;
            }
            if (w <= 0)
                return false;
            auto sent = static_cast<std::size_t>(w);
            const std::size_t fromHead = std::min(sent, head.size());
            head.remove_prefix(fromHead);
            body.remove_prefix(sent - fromHead);
        }
        return send_all(head) && send_all(body);
    }

    void request_started() override
    {
        body_start_ = Clock::now();
        body_bytes_ = 0;
        std::lock_guard lock(server_.mu);
        conn_.state = ConnState::Busy;
        ++server_.in_progress;
    }

    void request_finished() override
    {
        {
            std::lock_guard lock(watch_mu_);
            watch_.reset();
        }
        {
            std::lock_guard lock(server_.mu);
            --server_.in_progress;
        }
        server_.cv.notify_all();
    }

    // Watched from the first call: most handlers never ask, and pay nothing.
    kor::Context request_context() override
    {
        std::lock_guard lock(watch_mu_);
        if (!watch_)
            watch_ = std::make_unique<PeerWatch>(conn_.fd);
        return watch_->context();
    }

    bool stopping() const override { return server_.stopping; }

private:
    // The next body byte is due within the stall limit, and no later than
    // the minimum rate allows; bytes already received are always read, so a
    // handler that reads its body late is not taken for a slow client.
    Clock::time_point body_deadline() const
    {
        const auto now = Clock::now();
        const auto stall = now + server_.options.io_timeout;
        const std::int64_t rate = server_.options.min_body_rate;
        if (rate <= 0)
            return stall;
        const std::chrono::duration<double> behind(static_cast<double>(body_bytes_ + 1) /
                                                   static_cast<double>(rate));
        const auto due = body_start_ + server_.options.body_rate_grace +
                         std::chrono::duration_cast<Clock::duration>(behind);
        return std::max(now, std::min(stall, due));
    }

    bool send_all(std::string_view data)
    {
        while (!data.empty()) {
            const ssize_t w =
                ::send(conn_.fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (w > 0) {
                data.remove_prefix(static_cast<std::size_t>(w));
                continue;
            }
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
                wait_fd(conn_.fd, POLLOUT, Clock::now() + server_.options.io_timeout))
                continue;
            return false;
        }
        return true;
    }

    Impl& server_;
    Conn& conn_;
    Clock::time_point head_deadline_;
    Clock::time_point body_start_;
    std::int64_t body_bytes_ = 0;
    std::mutex watch_mu_;
    std::unique_ptr<PeerWatch> watch_;
};

bool HttpServer::Impl::evict_oldest(const std::string* peer)
{
    Conn* victim = nullptr;
    const auto consider = [&](const std::vector<Conn*>& list) {
        for (Conn* c : list)
            if (!c->evicted && c->state != ConnState::Busy && (!victim || c->since < victim->since))
                victim = c;
    };
    if (peer) {
        if (const auto it = peers.find(*peer); it != peers.end())
            consider(it->second);
    } else {
        for (const auto& [name, list] : peers)
            consider(list);
    }
    if (!victim)
        return false;
    victim->evicted = true;
    ::shutdown(victim->fd, SHUT_RDWR);
    return true;
}

void HttpServer::Impl::evict_all_waiting()
{
    std::lock_guard lock(mu);
    for (const auto& [name, list] : peers)
        for (Conn* c : list)
            if (!c->evicted && c->state != ConnState::Busy) {
                c->evicted = true;
                ::shutdown(c->fd, SHUT_RDWR);
            }
}

void HttpServer::Impl::admit(int fd)
{
    const int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    auto conn = std::make_unique<Conn>();
    conn->fd = fd;
    conn->peer = peer_address(fd);
    conn->since = Clock::now();
    {
        std::lock_guard lock(mu);
        auto& mine = peers[conn->peer];
        // Evicted connections still count until their threads end; room is
        // made only for the connections that stay.
        const auto live = [](const std::vector<Conn*>& list) {
            int n = 0;
            for (const Conn* c : list)
                n += c->evicted ? 0 : 1;
            return n;
        };
        int total = 0;
        for (const auto& [name, list] : peers)
            total += live(list);
        const bool room =
            (live(mine) < options.max_connections_per_peer || evict_oldest(&conn->peer)) &&
            (total < options.max_connections || evict_oldest(nullptr));
        if (!room && !stopping && reserved_open < options.reserved_connections) {
            if (mine.empty())
                peers.erase(conn->peer);
            conn->reserved = true;
            ++reserved_open;
            ++open;
            Conn* raw = conn.release();
            std::thread([self = shared_from_this(), raw] { self->serve(self, raw); }).detach();
            return;
        }
        if (!room || stopping) {
            if (mine.empty())
                peers.erase(conn->peer);
            const std::string answer =
                std::string("HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json"
                            "\r\nContent-Length: ") +
                std::to_string(std::strlen(kServerBusy)) + "\r\nConnection: close\r\n\r\n" +
                kServerBusy;
            (void)::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            ::close(fd);
            return;
        }
        mine.push_back(conn.get());
        ++open;
    }
    Conn* raw = conn.release();
    std::thread([self = shared_from_this(), raw] { self->serve(self, raw); }).detach();
}

void HttpServer::Impl::serve(std::shared_ptr<Impl> self, Conn* conn)
{
    {
        Stream stream(*self, *conn);
        if (!conn->reserved) {
            detail::serve_wire_connection(stream, handler);
        } else {
            // One request without a body, then the connection closes.
            detail::serve_wire_connection(stream, [this](HttpRequest& req, HttpResponse& res) {
                if (req.body_length != 0) {
                    res.status = 503;
                    res.set_header("Content-Type", "application/json");
                    res.body = kServerBusy;
                } else {
                    handler(req, res);
                }
                res.set_header("Connection", "close");
            });
        }
        // The slot is free once the answer is out, not after the linger.
        std::lock_guard lock(mu);
        if (conn->reserved)
            --reserved_open;
        conn->evicted = true;
    }
    // Lingering close: the peer may still be sending a body we refused; its
    // bytes are read and dropped for a moment so that the answer is not
    // destroyed by a reset, and never parsed.
    ::shutdown(conn->fd, SHUT_WR);
    const auto until = Clock::now() + kLinger;
    std::size_t dropped = 0;
    char sink[16384];
    while (dropped < kLingerBytes && wait_fd(conn->fd, POLLIN, until)) {
        const ssize_t n = ::recv(conn->fd, sink, sizeof sink, 0);
        if (n <= 0)
            break;
        dropped += static_cast<std::size_t>(n);
    }
    ::close(conn->fd);
    forget(conn);
}

void HttpServer::Impl::forget(Conn* conn)
{
    {
        std::lock_guard lock(mu);
        auto it = peers.find(conn->peer);
        if (it != peers.end()) {
            std::erase(it->second, conn);
            if (it->second.empty())
                peers.erase(it);
        }
        --open;
    }
    delete conn;
    cv.notify_all();
}

void HttpServer::Impl::accept_loop()
{
    pollfd fds[2] = {{listen_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    while (!stopping) {
        const int r = ::poll(fds, 2, -1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 || stopping)
            break;
        if (!(fds[0].revents & POLLIN))
            continue;
        const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0)
            admit(fd);
        else if (errno == EMFILE || errno == ENFILE)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

HttpServer::HttpServer(HttpHandler handler, Options options) : impl_(std::make_shared<Impl>())
{
    impl_->handler = std::move(handler);
    impl_->options = options;
    impl_->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

HttpServer::~HttpServer()
{
    if (!impl_->accept_thread.joinable())
        return;
    if (!impl_->stopping)
        shutdown(std::chrono::milliseconds(0));
    impl_->accept_thread.join();
}

Error HttpServer::bind(const std::string& host, const std::string& port)
{
    const std::string address = host + ":" + port;
    char* end = nullptr;
    const long n = std::strtol(port.c_str(), &end, 10);
    if (port.empty() || *end != '\0' || n < 0 || n > 65535)
        return Error::make("listen tcp " + address + ": invalid port");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(n));
    if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1)
        return Error::make("listen tcp " + address + ": invalid address");
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Error::make("listen tcp " + address + ": socket: " + std::strerror(errno));
    // SO_REUSEADDR only (restart in TIME_WAIT); never SO_REUSEPORT, which
    // would let a second backend bind a port in use.
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, SOMAXCONN) != 0) {
        const int saved = errno;
        ::close(fd);
        return Error::make("listen tcp " + address + ": bind: " + std::strerror(saved));
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    impl_->listen_fd = fd;
    impl_->port = ntohs(addr.sin_port);
    return Error();
}

int HttpServer::port() const
{
    return impl_->port;
}

void HttpServer::start(std::function<void(Error)> on_end)
{
    std::shared_ptr<Impl> impl = impl_;
    impl->accept_thread = std::thread([impl, on_end = std::move(on_end)] {
        impl->accept_loop();
        {
            std::lock_guard lock(impl->mu);
            impl->served = true;
        }
        impl->cv.notify_all();
        if (on_end)
            on_end(impl->stopping ? Error() : Error::make("http: accept failed"));
    });
}

Error HttpServer::shutdown(Clock::duration grace)
{
    impl_->stopping = true;
    const std::uint64_t one = 1;
    (void)::write(impl_->wake_fd, &one, sizeof one);
    impl_->evict_all_waiting();
    const TimeSource& time = *impl_->options.time;
    const auto deadline = time.now() + grace;
    std::unique_lock lock(impl_->mu);
    while (impl_->in_progress != 0 && time.wait_until(lock, impl_->cv, deadline)) {
    }
    return impl_->in_progress == 0 ? Error() : context_deadline_exceeded();
}

int HttpServer::requests_in_progress() const
{
    std::lock_guard lock(impl_->mu);
    return impl_->in_progress;
}

} // namespace kor::app
