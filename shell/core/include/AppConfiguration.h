// The fixed application context: identity, the window "main", where the
// front end comes from, the two content security policies and the plugin
// settings. Nothing here comes from the user's machine; build_app_context
// only checks that the fixed texts read as what they claim to be.
#pragma once

#include "Error.h"
#include "SemanticVersion.h"
#include "WebViewScheme.h"

#include <string>

namespace kor::shell {

// The page origin is kWebViewScheme + "://" + kPageHost; the backend's
// production origin list names the same scheme word.
inline constexpr const char* kPageHost = "localhost";

inline constexpr const char* kProductName = "Ombrelix";
inline constexpr const char* kVersion = "0.2.124";
inline constexpr const char* kIdentifier = "com.kor.desktop";
inline constexpr const char* kPackageName = "ombrelix";
inline constexpr const char* kDevelopmentUrl = "http://localhost:9988/";

inline constexpr const char* kProductionPolicy =
    "default-src 'self'; connect-src 'self' ipc: http://ipc.localhost http://127.0.0.1:*; img-src "
    "'self' asset: "
    "http://asset.localhost http://127.0.0.1:* blob: data:; font-src 'self' data:; style-src "
    "'self' "
    "'unsafe-inline'; worker-src 'self' blob:; object-src 'none'; base-uri 'self'; frame-ancestors "
    "'none'";
inline constexpr const char* kDevelopmentPolicy =
    "default-src 'self'; connect-src 'self' ipc: http://ipc.localhost http://127.0.0.1:* "
    "ws://localhost:9988 "
    "ws://127.0.0.1:9988; img-src 'self' asset: http://asset.localhost http://127.0.0.1:* blob: "
    "data:; font-src "
    "'self' data:; style-src 'self' 'unsafe-inline'; worker-src 'self' blob:; object-src 'none'; "
    "base-uri 'self'; "
    "frame-ancestors 'none'";

struct WindowConfig {
    std::string label = "main";
    std::string title = kProductName;
    std::string page = "index.html";
    int width = 1200;
    int height = 800;
    int min_width = 800;
    int min_height = 600;
    bool decorations = false;
    bool resizable = true;
    bool visible = true;
    bool focused = true;
    bool centred = false;
};

struct AppConfiguration {
    std::string product_name = kProductName;
    std::string version = kVersion;
    SemanticVersion semver;
    std::string identifier = kIdentifier;
    std::string package_name = kPackageName;
    std::string description;
    WindowConfig window;
    std::string development_url = kDevelopmentUrl;
    std::string production_policy = kProductionPolicy;
    std::string development_policy = kDevelopmentPolicy;
    bool shell_open = true;
    // The updater's channel, set when the product is built
    // (OMBRELIX_UPDATE_ENDPOINT, OMBRELIX_UPDATE_PUBLIC_KEY); empty: no channel.
    std::string update_endpoint;
    std::string update_public_key;
};

// The whole context; fails when the version or the development address
// does not read.
Result<AppConfiguration> build_app_context();

// The page origin, "ombrelix://localhost".
std::string page_origin();

// The origin ("http://host:port") of a development address, which must be
// an http address on the loopback interface (localhost, 127.0.0.1, [::1]).
Result<std::string> development_origin(const std::string& url);

} // namespace kor::shell
