// The HTTP API's route table (120 routes) and the router built from it. The
// three routes of the /api prefix come first; the session gate covers every
// route except /api/health and /api/version.
#pragma once

#include "Router.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace kor::app {

// Bodies: a route refuses a body larger than `max_body` from its declared
// length before anything is read (413); 0 means the route takes no body, and
// kRouteBodyOwnLimit leaves the limit to the handler (uploads, and routes
// whose handler is not in this build).
struct RouteSpec {
    const char* method;
    const char* path;
    const char* handler;
    bool gated;
    std::int64_t max_body;
};

std::span<const RouteSpec> apiRouteTable();

// Resolves a handler name to its handler.
using HandlerBinder = std::function<HttpHandler(const std::string& name)>;
// Adds one route (method, path, handler name, handler); its handler keeps
// its own body limit.
using RouteAdder =
    std::function<void(const std::string&, const std::string&, const std::string&, HttpHandler)>;
// Builds the router of the whole table; gated routes pass the session gate
// (none when the trimmed token is empty). `extra` may add routes behind the
// gate after the table's.
Router buildApiRouter(const HandlerBinder& bind, const std::string& sessionToken,
                      const std::function<void(const RouteAdder&)>& extra = nullptr);

} // namespace kor::app
