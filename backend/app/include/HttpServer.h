// The HTTP/1.1 listener behind our own handler type. It binds a loopback
// address, serves every request on a worker thread of its own pool, and
// shuts down gracefully: the listener closes at once and requests in
// progress get a grace period.
#pragma once

#include "Context.h"
#include "Error.h"
#include "HttpTypes.h"

#include <chrono>
#include <memory>
#include <string>

namespace kor::app {

class HttpServer {
public:
    struct Options {
        std::chrono::seconds read_header_timeout{5};
        std::chrono::seconds idle_timeout{120};
        int worker_threads = 128;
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
    // Stops accepting and waits up to grace for the requests in progress;
    // "context deadline exceeded" when some are still running then.
    Error shutdown(Clock::duration grace);
    int requests_in_progress() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace kor::app
