// The HTTP router: paths are matched segment by segment; "{name}" matches
// one non-empty segment and becomes a route parameter; a final "*" matches
// the rest. A literal segment wins over a parameter; when the literal route
// lacks the method, matching goes on with the parameter route. No path:
// 404 "404 page not found"; a path without the method: 405, empty.
#pragma once

#include "HttpTypes.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kor::app {

class Router {
public:
    enum class Outcome { Found, NotFound, MethodNotAllowed };
    struct Route {
        std::string method;
        std::string pattern;
        std::string name;  // the handler's name
        HttpHandler handler;
        std::vector<std::string> param_names;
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
             HttpHandler handler);
    Match match(const std::string& method, const std::string& path) const;
    // Dispatches one request: route parameters, 404 and 405, and recovery of
    // a handler that throws (500 with an empty body unless it wrote its
    // status; the failure is printed to standard error).
    void serve(HttpRequest& req, HttpResponse& res) const;
    std::size_t size() const { return routes_.size(); }

    struct Node;

private:
    std::unique_ptr<Node> root_;
    std::vector<std::unique_ptr<Route>> routes_;
};

}  // namespace kor::app
