// The Host check, the cross-origin layers and the session gate. Both keep no state: the token
// and the mode are captured when the handler is built.
#include "HttpMiddleware.h"
#include "ConfigEnv.h"
#include "Ids.h"
#include "JsonResponse.h"
#include "Sha256.h"

#include <cctype>

namespace kor::app {

namespace {

// Wraps an HttpHandler in further handlers, each of which either answers the request itself or
// passes it to next. The Host check answers 403 for a name that is not loopback, the session gate
// 401 for a wrong token. Between the two cross-origin layers, corsHandler picks once, when the
// chain is built, from the mode and the token. Both layers set their headers before calling next
// and answer OPTIONS themselves, so a preflight does not reach the inner handler.
constexpr const char* kAllowMethods = "GET, POST, PUT, DELETE, OPTIONS";
constexpr const char* kOriginNotAllowed = "origin not allowed";
constexpr const char* kSessionRequired = "desktop session required";
constexpr const char* kHostNotAllowed = "host not allowed";

void set_common_headers(const HttpRequest& req, HttpResponse& res)
{
    res.set_header("Access-Control-Allow-Methods", kAllowMethods);
    // The headers a preflight asks for are granted by echoing the list back; "*" is sent when the
    // request names none.
    const std::string asked = req.header("Access-Control-Request-Headers");
    res.set_header("Access-Control-Allow-Headers", asked.empty() ? "*" : asked);
    // In seconds: a browser may reuse a preflight answer for up to one day.
    res.set_header("Access-Control-Max-Age", "86400");
}

} // namespace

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

// " Prod " counts as production, "production" does not.
bool isProductionMode(std::string_view desktopEnv)
{
    return toLowerASCII(trimSpace(desktopEnv)) == "prod";
}

HttpHandler corsHandler(std::string_view desktopEnv, std::string_view sessionToken,
                        HttpHandler next)
{
    // With a blank token requireDesktopSession adds no gate, so the origin list is applied outside
    // production too. The open "*" layer is used only when a token guards the requests.
    const bool gated = !trimSpace(sessionToken).empty();
    return isProductionMode(desktopEnv) || !gated ? withProductionCORS(std::move(next))
                                                  : withCORS(std::move(next));
}

bool isLoopbackHost(std::string_view host, int port)
{
    const std::string h = toLowerASCII(trimSpace(host));
    // "[::1]:8080" keeps its brackets; a bare IPv6 address has no port.
    const std::size_t close = h.rfind(']');
    // In "[::1]:8080" the last colon follows the bracket and starts a port. In "[::1]" it lies
    // inside the brackets, so the whole text is the name.
    const std::size_t colon = h.rfind(':');
    const bool hasPort =
        colon != std::string::npos && (close == std::string::npos || colon > close);
    const std::string name = hasPort ? h.substr(0, colon) : h;
    if (name != "127.0.0.1" && name != "localhost" && name != "[::1]")
        return false;
    // A browser names the port whenever it is not the scheme's default, so
    // a loopback name alone cannot come from a page of another port.
    if (port == 0 || !hasPort)
        return true;
    // The port is compared as text, so "08080" does not match 8080.
    return h.substr(colon + 1) == std::to_string(port);
}

// The port is shared and read on every request, so the handler can be built before the port is
// known. While it is 0, a loopback name passes with any port. A request without a Host header goes
// on to next.
HttpHandler requireLoopbackHost(std::shared_ptr<const std::atomic<int>> port, HttpHandler next)
{
    return [port = std::move(port), next = std::move(next)](HttpRequest& req, HttpResponse& res) {
        const std::string host = req.header("Host");
        if (!host.empty() && !isLoopbackHost(host, port->load())) {
            writeError(res, 403, kHostNotAllowed);
            return;
        }
        next(req, res);
    };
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

HttpHandler withProductionCORS(HttpHandler next)
{
    return [next = std::move(next)](HttpRequest& req, HttpResponse& res) {
        const std::string origin = toLowerASCII(trimSpace(req.header("Origin")));
        if (allowedProductionOrigin(origin)) {
            res.set_header("Access-Control-Allow-Origin", origin);
            // The answer differs by origin; without Vary a cache could hand one origin's answer to
            // another.
            res.set_header("Vary", "Origin");
        } else if (!origin.empty() && req.method != "GET" && req.method != "HEAD") {
            // A refused preflight gets 204 without any Access-Control header, which makes the
            // browser block the real request. A GET or HEAD from an unlisted origin goes on to
            // next but lacks Access-Control-Allow-Origin, so the browser withholds the answer from
            // the page.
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
    if (expected.empty())
        return next;
    return [expected, next = std::move(next)](HttpRequest& req, HttpResponse& res) {
        const std::string given = trimSpace(req.header(kSessionHeader));
        // A plain == may stop at the first difference, and its timing could then show how much of
        // a guess is right.
        if (!constant_time_equal(given, expected)) {
            writeError(res, 401, kSessionRequired);
            return;
        }
        next(req, res);
    };
}

// Uses the first 8 bytes of the SHA-256 digest in hex, so the session can be named without showing
// the token. Trimming matches requireDesktopSession, so spaces around a token do not change its
// ID.
std::string sessionID(std::string_view token)
{
    const Sha256::Digest d = Sha256::of(trimSpace(token));
    return hex_lower(d.data(), 8);
}

} // namespace kor::app
