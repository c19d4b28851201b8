// Router: a tree of path segments. Each node has literal children, one
// parameter child and one catch-all; a node's routes are keyed by method.
// Matching is a depth-first walk that tries literal, then parameter, then
// catch-all, and remembers whether any path matched without the method.
#include "Router.h"
#include "JsonResponse.h"

#include <exception>

namespace kor::app {

// Child nodes are owned by the tree, while the route pointers only refer to objects owned by
// routes_. A catch-all is stored in the node in front of its "*", not in a child.
struct Router::Node {
    std::map<std::string, std::unique_ptr<Node>> literals;
    std::unique_ptr<Node> param;
    std::map<std::string, const Route*> endpoints; // method -> route
    std::map<std::string, const Route*> catch_all; // routes ending in "*"
};

namespace {

constexpr const char* kRouterBodyTooLarge = "request body too large";
constexpr const char* kUnknownException = "unknown exception";

// A body the route cannot take: longer than its limit, or any body at all
// (a chunked one included) when it takes none.
bool body_too_large(const Router::Route& route, std::int64_t body_length)
{
    // A negative max_body switches the check off, and a negative body_length means the length is
    // unknown. With max_body 100 an unknown length passes here and the limit is left to whoever
    // reads the body; with max_body 0 it is refused.
    if (route.max_body < 0 || body_length == 0)
        return false;
    return body_length < 0 ? route.max_body == 0 : body_length > route.max_body;
}

std::vector<std::string> split_path(const std::string& path)
{
    std::vector<std::string> parts;
    size_t i = path.empty() || path[0] != '/' ? 0 : 1;
    // Running up to and including the size keeps a trailing empty segment: "/a/" gives "a" and "",
    // so it differs from "/a". Both "/" and an empty path give one empty segment.
    while (i <= path.size()) {
        const size_t j = std::min(path.find('/', i), path.size());
        parts.push_back(path.substr(i, j - i));
        i = j + 1;
    }
    return parts;
}

struct Walk {
    const std::string& method;
    const std::vector<std::string>& segments;
    std::vector<std::string> values;
    bool path_matched = false;
};

// Sets path_matched even when the method is missing, then returns null so that the walk goes on.
// If /runs/latest has only POST and /runs/{id} has GET, GET /runs/latest still reaches the latter.
const Router::Route* pick(const std::map<std::string, const Router::Route*>& routes, Walk& w)
{
    if (routes.empty())
        return nullptr;
    w.path_matched = true;
    const auto it = routes.find(w.method);
    return it == routes.end() ? nullptr : it->second;
}

const Router::Route* walk(const Router::Node& node, size_t depth, Walk& w)
{
    if (depth == w.segments.size())
        return pick(node.endpoints, w);
    const std::string& seg = w.segments[depth];
    if (const auto it = node.literals.find(seg); it != node.literals.end())
        if (const Router::Route* r = walk(*it->second, depth + 1, w))
            return r;
    // An empty segment never fills a parameter. The value is pushed before descending and popped
    // on failure, so values holds just the parameters of the branch that finally matches.
    if (node.param && !seg.empty()) {
        w.values.push_back(seg);
        if (const Router::Route* r = walk(*node.param, depth + 1, w))
            return r;
        w.values.pop_back();
    }
    if (!node.catch_all.empty()) {
        std::string rest = seg;
        for (size_t k = depth + 1; k < w.segments.size(); ++k)
            rest += "/" + w.segments[k];
        if (const Router::Route* r = pick(node.catch_all, w)) {
            w.values.push_back(rest);
            return r;
        }
    }
    return nullptr;
}

} // namespace

// The constructor, destructor and move are defined here because unique_ptr needs the complete Node
// type.
Router::Router() : root_(std::make_unique<Node>()) {}
Router::~Router() = default;
Router::Router(Router&&) noexcept = default;

void Router::add(const std::string& method, const std::string& pattern, std::string name,
                 HttpHandler handler, std::int64_t max_body)
{
    auto route = std::make_unique<Route>(
        Route{method, pattern, std::move(name), std::move(handler), {}, max_body});
    Node* node = root_.get();
    const std::vector<std::string> parts = split_path(pattern);
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        // Only a final "*" is a catch-all; elsewhere it is a literal segment.
        if (part == "*" && i + 1 == parts.size()) {
            route->param_names.push_back("*");
            node->catch_all[method] = route.get();
            routes_.push_back(std::move(route));
            return;
        }
        if (part.size() > 2 && part.front() == '{' && part.back() == '}') {
            // Names belong to the route and not to the node, so /a/{x} and /a/{y}/b share one
            // parameter node and still get their own names.
            route->param_names.push_back(part.substr(1, part.size() - 2));
            if (!node->param)
                node->param = std::make_unique<Node>();
            node = node->param.get();
        } else {
            auto& child = node->literals[part];
            if (!child)
                child = std::make_unique<Node>();
            node = child.get();
        }
    }
    // A second route with the same method and path replaces the pointer. The pointer stays good
    // after the move below, since only the unique_ptr moves and not the Route.
    node->endpoints[method] = route.get();
    routes_.push_back(std::move(route));
}

Router::Match Router::match(const std::string& method, const std::string& path) const
{
    const std::vector<std::string> segments = split_path(path);
    Walk w{method, segments, {}, false};
    Match m;
    if (const Route* r = walk(*root_, 0, w)) {
        m.outcome = Outcome::Found;
        m.route = r;
        // Names and values pair up by position, because both were collected from left to right
        // along the path.
        for (size_t i = 0; i < r->param_names.size() && i < w.values.size(); ++i)
            m.params.emplace_back(r->param_names[i], w.values[i]);
        return m;
    }
    m.outcome = w.path_matched ? Outcome::MethodNotAllowed : Outcome::NotFound;
    return m;
}

void Router::serve(HttpRequest& req, HttpResponse& res) const
{
    Match m = match(req.method, req.path);
    if (m.outcome == Outcome::NotFound)
        return writePlainNotFound(res);
    if (m.outcome == Outcome::MethodNotAllowed) {
        res.status = 405;
        return;
    }
    if (body_too_large(*m.route, req.body_length))
        return writeError(res, 413, kRouterBodyTooLarge);
    req.params = std::move(m.params);
    try {
        m.route->handler(req, res);
    } catch (const std::exception& ex) {
        logHandlerFailure(req, ex.what());
        // Once the status is written the response is left alone; before that it is reset, so
        // headers or body set by the failed handler do not go out with the 500.
        if (!res.wrote_status) {
            res = HttpResponse();
            res.status = 500;
        }
    } catch (...) {
        logHandlerFailure(req, kUnknownException);
        if (!res.wrote_status) {
            res = HttpResponse();
            res.status = 500;
        }
    }
}

} // namespace kor::app
