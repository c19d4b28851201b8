// The layers in front of the handlers: cross-origin handling (development:
// every origin; production: the web view's own origins and the front end's
// development server) and the desktop session gate.
#pragma once

#include "HttpTypes.h"

#include <string>
#include <string_view>

namespace kor::app {

inline constexpr const char* kSessionHeader = "X-Ombrelix-Session";
// The custom scheme of the desktop shell's web view.
inline constexpr const char* kWebViewScheme = "ombrelix";

bool allowedProductionOrigin(std::string_view origin);
bool isProductionMode(std::string_view desktopEnv);
// withProductionCORS in production mode, withCORS otherwise.
HttpHandler corsHandler(std::string_view desktopEnv, HttpHandler next);
HttpHandler withCORS(HttpHandler next);
HttpHandler withProductionCORS(HttpHandler next);
// Wraps next in the session gate; next itself when the trimmed token is empty.
HttpHandler requireDesktopSession(const std::string& token, HttpHandler next);
// 16 lower-case hex digits: the first 8 bytes of SHA-256 of the trimmed token.
std::string sessionID(std::string_view token);

}  // namespace kor::app
