// Outgoing HTTP requests through libcurl: a time-out for the whole
// exchange, a cap on the bytes of the answer kept, no redirects followed.
#pragma once

#include "Error.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace kor::app {

struct outgoingRequest {
    std::string method = "POST";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::chrono::milliseconds timeout{10000};
    // The answer's body is kept up to this many bytes; the transfer ends there.
    std::size_t max_body = 1048576;
};

struct outgoingAnswer {
    long status = 0;
    std::string body;
    bool truncated = false;  // the answer went on past max_body
};

// A transport failure (no connection, time-out) is the error; any status is an answer.
Result<outgoingAnswer> sendRequest(const outgoingRequest& request);

}  // namespace kor::app
