// The HTTP router: paths are matched segment by segment; "{name}" matches
// one non-empty segment and becomes a route parameter; a final "*" matches
// the rest. A literal segment wins over a parameter; when the literal route
// lacks the method, matching goes on with the parameter route. No path:
// 404 "404 page not found"; a path without the method: 405, empty. A body
// larger than the route takes: 413 {"error":"request body too large"},
// decided from the declared length before any byte is read.
#pragma once

#include "HttpTypes.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kor::app {

// Route body limits: none at all, or the handler's own.
inline constexpr std::int64_t kRouteTakesNoBody = 0;
inline constexpr std::int64_t kRouteBodyOwnLimit = -1;
// The JSON bodies of the project and simulation routes.
inline constexpr std::int64_t kJSONBodyLimit = 1048576;

class Router {
public:
    enum class Outcome { Found, NotFound, MethodNotAllowed };
    struct Route {
        std::string method;
        std::string pattern;
        std::string name; // the handler's name
        HttpHandler handler;
        std::vector<std::string> param_names;
        std::int64_t max_body = kRouteBodyOwnLimit;
    };
    struct Match {
        Outcome outcome = Outcome::NotFound;
        const Route* route = nullptr;
        std::vector<Header> params;
    };

    Router();
    ~Router();
    Router(Router&&) noexcept;

    void add(const std::string& method, const std::string& pattern, std::string name,
             HttpHandler handler, std::int64_t max_body = kRouteBodyOwnLimit);
    Match match(const std::string& method, const std::string& path) const;
    // Dispatches one request: route parameters, 404, 405 and 413, and recovery of
    // a handler that throws (500 with an empty body unless it wrote its
    // status; the failure is printed to standard error).
    void serve(HttpRequest& req, HttpResponse& res) const;
    std::size_t size() const { return routes_.size(); }
    const std::vector<std::unique_ptr<Route>>& routes() const { return routes_; }

    struct Node;

private:
    std::unique_ptr<Node> root_;
    std::vector<std::unique_ptr<Route>> routes_;
};

} // namespace kor::app
