// The HTTP request and response of our own handlers, independent of the
// server library. A request's body is streamed: read_body hands it over in
// chunks, so uploads never have to fit in memory.
#pragma once

#include "Context.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kor::app {

using Header = std::pair<std::string, std::string>;
using ChunkReceiver = std::function<bool(const char* data, std::size_t n)>;

struct HttpRequest {
    std::string method;
    std::string path; // decoded, without the query
    std::vector<Header> headers;
    std::vector<Header> query;
    std::vector<Header> params; // route parameters, filled by the router
    // The body's declared length: 0 without a body, -1 for a chunked body.
    std::int64_t body_length = 0;
    // Streams the body to the receiver; false when the connection failed or
    // the receiver stopped. May be called once.
    std::function<bool(const ChunkReceiver&)> read_body;
    // Gives the request's context, which ends when the client disconnects
    // while the handler runs; the server sets it and watches the connection
    // from the first call on.
    std::function<kor::Context()> context_source;

    // The request's context; one that never ends without a source.
    kor::Context context() const;

    // The first value of a header (names compared without case), or "".
    std::string header(std::string_view name) const;
    bool has_header(std::string_view name) const;
    std::string param(std::string_view name) const;
    std::string query_value(std::string_view name) const;
};

// Writes one piece of a streamed answer; false when the peer is gone.
using ChunkWriter = std::function<bool(std::string_view chunk)>;

struct HttpResponse {
    int status = 200;
    std::vector<Header> headers;
    std::string body;
    // A body too large to hold: when set, `stream_length` bytes are written
    // by calling `stream` after the head, in place of `body`. It returns
    // false when it could not produce them all (the connection is closed).
    std::function<bool(const ChunkWriter&)> stream;
    std::int64_t stream_length = 0;
    // Set once a handler wrote its status; a failing handler is then not
    // answered with 500.
    bool wrote_status = false;

    // Replaces every header of that name.
    void set_header(std::string_view name, std::string value);
    std::string header(std::string_view name) const;
    void write_status(int code)
    {
        status = code;
        wrote_status = true;
    }
};

using HttpHandler = std::function<void(HttpRequest&, HttpResponse&)>;

bool equal_fold(std::string_view a, std::string_view b);

// Prints "panic serving <method> <path>: <what>" to standard error: the log
// line of a handler that failed by an exception, before its 500.
void logHandlerFailure(const HttpRequest& req, std::string_view what);

} // namespace kor::app
