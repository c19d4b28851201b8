// The HTTP/1.1 listener behind our own handler type. It binds a loopback
// address and serves each connection on a thread of its own. Idle
// keep-alive connections are closed after a few seconds, and each peer
// address may hold a bounded number of connections: past that, its oldest
// connection that waits for a request is closed to make room, so idle
// connections can never keep a new request waiting. A body must keep a
// minimum rate, and a few reserved connections serve one request without a
// body each when every other connection is busy. Shutdown is graceful:
// the listener closes at once and requests in progress get a grace period.
#pragma once

#include "Context.h"
#include "Error.h"
#include "HttpTypes.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kor::app {

class HttpServer {
public:
    struct Options {
        // Time for a whole request head, from its first byte.
        std::chrono::milliseconds read_header_timeout{5000};
        // Time a body read or an answer write may stall.
        std::chrono::milliseconds io_timeout{5000};
        // Time a keep-alive connection may wait for its next request.
        std::chrono::milliseconds idle_timeout{5000};
        int max_connections_per_peer = 128;
        int max_connections = 512;
        // Once its grace has passed, a request body must arrive at this
        // average rate (bytes a second, 0: no rule), so that a body sent a
        // byte at a time cannot hold a connection for ever.
        std::int64_t min_body_rate = 16384;
        std::chrono::milliseconds body_rate_grace{5000};
        // Connections admitted past the limits above, each for one request
        // without a body (health, session, a first request of a client):
        // slow clients that fill the limits cannot lock everyone out.
        int reserved_connections = 8;
        // What the shutdown grace is measured on (never null). The socket
        // time-outs above are poll() waits on the system's steady clock.
        const TimeSource* time = &system_time();
    };

    HttpServer(HttpHandler handler, Options options);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds host:port ("0" picks a free port). "listen tcp <addr>: ..." on failure.
    Error bind(const std::string& host, const std::string& port);
    int port() const;
    // Serves on a thread of its own; `on_end` runs on that thread with the
    // final error (none after shutdown).
    void start(std::function<void(Error)> on_end);
    // Stops accepting, closes idle connections and waits up to grace for the
    // requests in progress; "context deadline exceeded" when some still run.
    Error shutdown(Clock::duration grace);
    int requests_in_progress() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

} // namespace kor::app
