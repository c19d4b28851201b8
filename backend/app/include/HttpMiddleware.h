// The layers in front of the handlers: the loopback Host check, cross-origin
// handling (development with a session token: every origin; otherwise the web
// view's own origins and the front end's development server) and the desktop
// session gate.
#pragma once

#include "HttpTypes.h"
#include "WebViewScheme.h"

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

namespace kor::app {

inline constexpr const char* kSessionHeader = "X-Ombrelix-Session";
using kor::kWebViewScheme;

bool allowedProductionOrigin(std::string_view origin);
bool isProductionMode(std::string_view desktopEnv);
// withProductionCORS in production mode, and in development mode when no
// session token gates the routes (a foreign page must not drive an open
// backend); withCORS otherwise.
HttpHandler corsHandler(std::string_view desktopEnv, std::string_view sessionToken,
                        HttpHandler next);
HttpHandler withCORS(HttpHandler next);
HttpHandler withProductionCORS(HttpHandler next);
// True when host (a Host header) names 127.0.0.1, localhost or [::1], with
// port or without one; a port of 0 (no listener) accepts any port.
bool isLoopbackHost(std::string_view host, int port);
// Answers 403 {"error":"host not allowed"} to a request whose Host header is
// present and not a loopback name with the listening port, so that a page
// reached through a rebound DNS name cannot talk to the backend.
HttpHandler requireLoopbackHost(std::shared_ptr<const std::atomic<int>> port, HttpHandler next);
// Wraps next in the session gate; next itself when the trimmed token is empty.
HttpHandler requireDesktopSession(const std::string& token, HttpHandler next);
// 16 lower-case hex digits: the first 8 bytes of SHA-256 of the trimmed token.
std::string sessionID(std::string_view token);

} // namespace kor::app
