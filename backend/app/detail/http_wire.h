// HTTP/1.1 on one connection, independent of sockets: the request head is
// read under fixed limits (8 KiB request line, 64 KiB of header fields), the
// body is framed by Content-Length or chunked coding and streamed to the
// handler, and the answer is written with our own framing. A connection is
// closed after any answer that leaves part of its request body unread, so
// bytes of a refused body are never taken for a next request.
#pragma once

#include "HttpTypes.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace kor::app::detail {

// The byte stream of one connection and the server's view of it.
class WireStream {
public:
    virtual ~WireStream() = default;
    // Waits for the first byte of the next request (at once when `buffered`:
    // it was read with the previous one); false ends the connection (idle
    // time-out, eviction, shutdown or end of input).
    virtual bool await_request(bool buffered) = 0;
    // Up to n bytes into buf: > 0 read, 0 when the peer closed or the time to
    // read ran out, < 0 on failure. `head` tells that a request head is read.
    virtual long read_some(char* buf, std::size_t n, bool head) = 0;
    virtual bool write_all(std::string_view head, std::string_view body) = 0;
    // Brackets the handler of one request (the shutdown waits for them).
    virtual void request_started() {}
    virtual void request_finished() {}
    // The current request's context: it ends when the peer disconnects
    // before request_finished. By default one that never ends.
    virtual kor::Context request_context() { return kor::Context::background(); }
    // True once the server stops: the current answer closes the connection.
    virtual bool stopping() const { return false; }
};

struct WireLimits {
    std::size_t request_line = 8192;
    std::size_t header_bytes = 65536;
};

// Serves the requests of one connection until it closes or fails.
void serve_wire_connection(WireStream& stream, const HttpHandler& handler,
                           const WireLimits& limits = {});

// The answer's status line text ("Not Found" for 404); "Status" when unknown.
std::string_view status_text(int status);

} // namespace kor::app::detail
