// Request and response helpers: header names compare without ASCII case.
#include "HttpTypes.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace kor::app {

namespace {

// Looks up and replaces entries in the ordered name-value lists of requests and responses. The
// first match wins, and an absent name reads as an empty string, so has_header is the way to tell
// a missing header from an empty one. Header names ignore case; path parameters and query names
// must match exactly.
std::string find_value(const std::vector<Header>& list, std::string_view name, bool fold)
{
    for (const Header& h : list)
        if (fold ? equal_fold(h.first, name) : h.first == name)
            return h.second;
    return std::string();
}

} // namespace

bool equal_fold(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower is undefined for negative values, which a plain char above 127 can be,
               // hence the casts.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

kor::Context HttpRequest::context() const
{
    // Without a source the request falls back to the background context.
    return context_source ? context_source() : kor::Context::background();
}

std::string HttpRequest::header(std::string_view name) const
{
    return find_value(headers, name, true);
}

bool HttpRequest::has_header(std::string_view name) const
{
    return std::any_of(headers.begin(), headers.end(),
                       [&](const Header& h) { return equal_fold(h.first, name); });
}

std::string HttpRequest::param(std::string_view name) const
{
    return find_value(params, name, false);
}

std::string HttpRequest::query_value(std::string_view name) const
{
    return find_value(query, name, false);
}

void HttpResponse::set_header(std::string_view name, std::string value)
{
    // Removes every spelling of the name first, so setting "Vary" replaces an earlier "vary"
    // instead of adding a second one.
    headers.erase(std::remove_if(headers.begin(), headers.end(),
                                 [&](const Header& h) { return equal_fold(h.first, name); }),
                  headers.end());
    headers.emplace_back(std::string(name), std::move(value));
}

std::string HttpResponse::header(std::string_view name) const
{
    return find_value(headers, name, true);
}

void logHandlerFailure(const HttpRequest& req, std::string_view what)
{
    // The precision bounds the print, since a string_view need not end in a zero byte.
    std::fprintf(stderr, "panic serving %s %s: %.*s\n", req.method.c_str(), req.path.c_str(),
                 static_cast<int>(what.size()), what.data());
}

} // namespace kor::app
