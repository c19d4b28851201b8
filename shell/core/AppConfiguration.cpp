// The application context's checks: the version as a semantic version and
// the development address as an http address with a host and a port.
#include "AppConfiguration.h"

#include <charconv>
#include <cstring>

#ifndef OMBRELIX_SHELL_UPDATE_ENDPOINT
#define OMBRELIX_SHELL_UPDATE_ENDPOINT ""
#endif
#ifndef OMBRELIX_SHELL_UPDATE_PUBLIC_KEY
#define OMBRELIX_SHELL_UPDATE_PUBLIC_KEY ""
#endif

namespace kor::shell {

namespace {

bool read_number(std::string_view part, int& out)
{
    if (part.empty() || (part.size() > 1 && part[0] == '0'))
        return false;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), out);
    return ec == std::errc() && end == part.data() + part.size();
}

bool reads_as_address(std::string_view url)
{
    constexpr std::string_view scheme = "http://";
    if (url.substr(0, scheme.size()) != scheme)
        return false;
    const std::string_view rest = url.substr(scheme.size());
    const std::size_t slash = rest.find('/');
    const std::string_view authority = rest.substr(0, slash);
    const std::size_t colon = authority.rfind(':');
    int port = 0;
    return colon != std::string_view::npos && colon > 0 &&
           read_number(authority.substr(colon + 1), port) && port <= 65535;
}

} // namespace

Result<SemanticVersion> parse_semantic_version(const std::string& text)
{
    SemanticVersion v;
    const std::size_t a = text.find('.');
    const std::size_t b = a == std::string::npos ? a : text.find('.', a + 1);
    const std::string_view t(text);
    if (b == std::string::npos || !read_number(t.substr(0, a), v.major) ||
        !read_number(t.substr(a + 1, b - a - 1), v.minor) || !read_number(t.substr(b + 1), v.patch))
        return {{}, Error::make("version \"" + text + "\" is not a semantic version")};
    return {v, {}};
}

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
    const std::string_view rest = std::string_view(url).substr(std::strlen("http://"));
    const std::string_view authority = rest.substr(0, rest.find('/'));
    const std::string_view host = authority.substr(0, authority.rfind(':'));
    if (host != "localhost" && host != "127.0.0.1" && host != "[::1]")
        return refuse("is not on the loopback interface");
    std::string origin = "http://";
    origin.append(authority);
    return {origin, {}};
}

} // namespace kor::shell
