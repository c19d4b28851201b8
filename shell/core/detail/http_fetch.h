// One HTTP GET through libcurl: no redirects (an address is checked before it
// is asked, so a redirect could not be), a time limit, a byte limit, and the
// body handed over in chunks.
#pragma once

#include "Error.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kor::shell::detail {

struct FetchSpec {
    std::string url;
    std::int64_t limit = 0; // the most body bytes accepted
    std::chrono::milliseconds timeout{0};
    // Each chunk of the body; false stops the transfer.
    std::function<bool(std::string_view)> sink;
};

// The HTTP status, or the transfer's error text. A body past the limit fails.
Result<long> http_fetch(const FetchSpec& spec);

} // namespace kor::shell::detail
