// Policy text <-> directives, and the completion of a page's policy.
#include "ContentSecurityPolicy.h"

#include <sstream>
#include <sys/random.h>

namespace kor::shell {

namespace {

using Directives = std::vector<std::pair<std::string, std::vector<std::string>>>;

std::vector<std::string>& directive(Directives& all, const std::string& name)
{
    for (auto& [n, sources] : all)
        if (n == name)
            return sources;
    all.emplace_back(name, std::vector<std::string>{});
    return all.back().second;
}

// Replaces every occurrence of placeholder with its own number.
std::vector<std::uint64_t> draw_nonces(std::string& page, const std::string& placeholder,
                                       const RandomSource& random)
{
    std::vector<std::uint64_t> nonces;
    for (std::size_t at = page.find(placeholder); at != std::string::npos;
         at = page.find(placeholder, at)) {
        nonces.push_back(random());
        const std::string number = std::to_string(nonces.back());
        page.replace(at, placeholder.size(), number);
        at += number.size();
    }
    return nonces;
}

void add_sources(Directives& all, const char* name, const std::vector<std::uint64_t>& nonces,
                 const std::vector<std::string>& hashes)
{
    if (nonces.empty() && hashes.empty())
        return;
    std::vector<std::string>& sources = directive(all, name);
    bool has_self = false;
    for (const std::string& s : sources)
        has_self = has_self || s == "'self'";
    if (!has_self)
        sources.push_back("'self'");
    for (std::uint64_t n : nonces)
        sources.push_back("'nonce-" + std::to_string(n) + "'");
    sources.insert(sources.end(), hashes.begin(), hashes.end());
}

} // namespace

std::uint64_t system_random64()
{
    std::uint64_t value = 0;
    for (std::size_t got = 0; got < sizeof value;) {
        const ssize_t n = ::getrandom(reinterpret_cast<char*>(&value) + got, sizeof value - got, 0);
        if (n > 0)
            got += static_cast<std::size_t>(n);
    }
    return value;
}

ContentSecurityPolicy::ContentSecurityPolicy(const std::string& policy)
{
    std::stringstream parts(policy);
    std::string part;
    while (std::getline(parts, part, ';')) {
        std::stringstream words(part);
        std::string name, source;
        if (!(words >> name))
            continue;
        std::vector<std::string>& sources = directive(directives_, name);
        while (words >> source)
            sources.push_back(source);
    }
}

std::string ContentSecurityPolicy::text() const
{
    std::string out;
    for (const auto& [name, sources] : directives_) {
        if (!out.empty())
            out += "; ";
        out += name;
        for (const std::string& s : sources)
            out += " " + s;
    }
    return out;
}

std::string ContentSecurityPolicy::complete(std::string& page,
                                            const std::vector<std::string>& script_hashes,
                                            const std::vector<std::string>& style_hashes,
                                            const RandomSource& random) const
{
    Directives completed = directives_;
    add_sources(completed, "style-src", draw_nonces(page, kStyleNoncePlaceholder, random),
                style_hashes);
    add_sources(completed, "script-src", draw_nonces(page, kScriptNoncePlaceholder, random),
                script_hashes);
    ContentSecurityPolicy out("");
    out.directives_ = std::move(completed);
    return out.text();
}

} // namespace kor::shell
