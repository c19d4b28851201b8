// Outgoing HTTP requests through libcurl: a time-out for the whole
// exchange, a cap on the bytes of the answer kept, no redirects followed.
#pragma once

#include "Context.h"
#include "Error.h"
#include "TimeSource.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kor::app {

struct outgoingRequest {
    std::string method = "POST";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The whole exchange; 0: no bound of its own.
    std::chrono::milliseconds timeout{10000};
    // When set (it outlives the call), sendRequest measures the time-out on
    // it: the exchange runs on a thread of its own while the caller waits
    // on this source, and is aborted once the time-out has passed. libcurl's
    // own timer, on the system's clock, bounds the exchange too unless this
    // is another source. Unset, and in streamRequest: libcurl's timer alone.
    const TimeSource* time = nullptr;
    // Ends the exchange when no byte arrived for this long; 0: none.
    std::chrono::seconds idle_timeout{0};
    // The answer's body is kept up to this many bytes; the transfer ends there.
    std::size_t max_body = 1048576;
    // When set (it outlives the call), the exchange ends once this context
    // ends, with its error (checked about once a second while no byte
    // arrives, more often while data flows).
    const Context* context = nullptr;
};

struct outgoingAnswer {
    long status = 0;
    std::string contentType;
    std::string body;
    bool truncated = false; // the answer went on past max_body
};

// A transport failure (no connection, time-out) is the error; any status is an answer.
Result<outgoingAnswer> sendRequest(const outgoingRequest& request);

// Streams the answer: head(status, content type) once before the first body
// byte (or at the end of an empty body), then piece for each piece as it
// arrives. Either returning false ends the transfer without an error. A
// transport failure after the head is returned too.
struct streamCallbacks {
    std::function<bool(long status, const std::string& contentType)> head;
    std::function<bool(std::string_view piece)> piece;
};
Error streamRequest(const outgoingRequest& request, const streamCallbacks& callbacks);

} // namespace kor::app
