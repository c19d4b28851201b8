// The application context's checks: the version as a semantic version and
// the development address as an http address with a host and a port.
#include "AppConfiguration.h"

#include <cstring>

#ifndef OMBRELIX_SHELL_UPDATE_ENDPOINT
#define OMBRELIX_SHELL_UPDATE_ENDPOINT ""
#endif
#ifndef OMBRELIX_SHELL_UPDATE_PUBLIC_KEY
#define OMBRELIX_SHELL_UPDATE_PUBLIC_KEY ""
#endif

namespace kor::shell {

namespace {

bool reads_as_address(std::string_view url)
{
    constexpr std::string_view scheme = "http://";
    if (url.substr(0, scheme.size()) != scheme)
        return false;
    const std::string_view rest = url.substr(scheme.size());
    // Without a slash, find gives npos and substr then takes the whole rest as the authority.
    const std::size_t slash = rest.find('/');
    const std::string_view authority = rest.substr(0, slash);
    const std::size_t colon = authority.rfind(':');
    int port = 0;
    // The npos test must come first: npos + 1 wraps to 0, and "1420" with no host would then read
    // as a port.
    return colon != std::string_view::npos && colon > 0 &&
           read_plain_decimal(authority.substr(colon + 1), port) && port <= 65535;
}

} // namespace

// Both checks run before the update values and the description are filled in. On failure the value
// is a default AppConfiguration beside the error.
Result<AppConfiguration> build_app_context()
{
    AppConfiguration config;
    Result<SemanticVersion> v = parse_semantic_version(config.version);
    if (v.err)
        return {{}, v.err};
    config.semver = v.value;
    if (!reads_as_address(config.development_url))
        return {
            {},
            Error::make("development address \"" + config.development_url + "\" does not read")};
    config.update_endpoint = OMBRELIX_SHELL_UPDATE_ENDPOINT;
    config.update_public_key = OMBRELIX_SHELL_UPDATE_PUBLIC_KEY;
    config.description = config.product_name + " desktop app (GTK and WebKitGTK web-view shell)";
    return {config, {}};
}

std::string page_origin()
{
    std::string origin = kWebViewScheme;
    origin.append("://").append(kPageHost);
    return origin;
}

Result<std::string> development_origin(const std::string& url)
{
    const auto refuse = [&url](const char* why) -> Result<std::string> {
        return {{}, Error::make("development address \"" + url + "\" " + why)};
    };
    if (!reads_as_address(url))
        return refuse("does not read as http://host:port/");
    // The check above has proved the prefix, so this substr cannot start past the end.
    const std::string_view rest = std::string_view(url).substr(std::strlen("http://"));
    const std::string_view authority = rest.substr(0, rest.find('/'));
    // Cutting at the last colon keeps an IPv6 host whole: "[::1]:1420" gives "[::1]". The
    // comparison below is exact, so "LOCALHOST" is refused.
    const std::string_view host = authority.substr(0, authority.rfind(':'));
    if (host != "localhost" && host != "127.0.0.1" && host != "[::1]")
        return refuse("is not on the loopback interface");
    std::string origin = "http://";
    origin.append(authority);
    return {origin, {}};
}

} // namespace kor::shell
