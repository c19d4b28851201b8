// Cross-origin layers and the session gate. Both keep no state: the token
// and the mode are captured when the handler is built.
#include "HttpMiddleware.h"
#include "ConfigEnv.h"
#include "Ids.h"
#include "JsonResponse.h"
#include "Sha256.h"

#include <cctype>

namespace kor::app {

namespace {

// Wraps a handler in layers that either answer a request themselves or pass it on. corsHandler
// picks the open or the production layer from the mode text; the session gate compares a request
// header with the token and answers 401 when they differ. In both cross-origin layers a preflight
// ends at the layer and does not reach the wrapped handler.
constexpr const char* kAllowMethods = "GET, POST, PUT, DELETE, OPTIONS";
constexpr const char* kOriginNotAllowed = "origin not allowed";
constexpr const char* kSessionRequired = "desktop session required";

void set_common_headers(const HttpRequest& req, HttpResponse& res)
{
    res.set_header("Access-Control-Allow-Methods", kAllowMethods);
    const std::string asked = req.header("Access-Control-Request-Headers");
    // Repeats the header names the preflight asks for, or allows "*" when it names none.
    res.set_header("Access-Control-Allow-Headers", asked.empty() ? "*" : asked);
    res.set_header("Access-Control-Max-Age", "86400");
}

}  // namespace

bool allowedProductionOrigin(std::string_view origin)
{
    const std::string scheme = kWebViewScheme;
    const std::string allowed[] = {scheme + "://localhost", "http://" + scheme + ".localhost",
                                   "https://" + scheme + ".localhost", "http://127.0.0.1:9988",
                                   "http://localhost:9988"};
    for (const std::string& a : allowed)
        if (origin == a)
            return true;
    return false;
}

// " Prod " counts as production; "production" does not.
bool isProductionMode(std::string_view desktopEnv)
{
    return toLowerASCII(trimSpace(desktopEnv)) == "prod";
}

HttpHandler corsHandler(std::string_view desktopEnv, HttpHandler next)
{
    return isProductionMode(desktopEnv) ? withProductionCORS(std::move(next)) : withCORS(std::move(next));
}

HttpHandler withCORS(HttpHandler next)
{
    return [next = std::move(next)](HttpRequest& req, HttpResponse& res) {
        res.set_header("Access-Control-Allow-Origin", "*");
        set_common_headers(req, res);
        if (req.method == "OPTIONS") {
            res.write_status(204);
            return;
        }
        next(req, res);
    };
}

// A request without an Origin header passes. One from an origin not in the list passes only as GET
// or HEAD, and without Access-Control-Allow-Origin, so a browser keeps the answer from the page.
HttpHandler withProductionCORS(HttpHandler next)
{
    return [next = std::move(next)](HttpRequest& req, HttpResponse& res) {
        const std::string origin = toLowerASCII(trimSpace(req.header("Origin")));
        if (allowedProductionOrigin(origin)) {
            res.set_header("Access-Control-Allow-Origin", origin);
            res.set_header("Vary", "Origin");
        } else if (!origin.empty() && req.method != "GET" && req.method != "HEAD") {
            // The 204 carries no allow headers, which makes the browser's preflight fail; other
            // methods are told why with a 403.
            if (req.method == "OPTIONS")
                res.write_status(204);
            else
                writeError(res, 403, kOriginNotAllowed);
            return;
        }
        set_common_headers(req, res);
        if (req.method == "OPTIONS") {
            res.write_status(204);
            return;
        }
        next(req, res);
    };
}

HttpHandler requireDesktopSession(const std::string& token, HttpHandler next)
{
    const std::string expected = trimSpace(token);
    // With a blank token next is returned unwrapped and no session header is asked for.
    if (expected.empty())
        return next;
    return [expected, next = std::move(next)](HttpRequest& req, HttpResponse& res) {
        const std::string given = trimSpace(req.header(kSessionHeader));
        // Compares in constant time, so the duration does not tell how much of a token matched.
        if (!constant_time_equal(given, expected)) {
            writeError(res, 401, kSessionRequired);
            return;
        }
        next(req, res);
    };
}

// Derived from the trimmed token, as in the gate, so blanks around it do not change the id. Only
// the head of the digest is used.
std::string sessionID(std::string_view token)
{
    const Sha256::Digest d = Sha256::of(trimSpace(token));
    return hex_lower(d.data(), 8);
}

}  // namespace kor::app
