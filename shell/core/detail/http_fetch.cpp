// libcurl's easy interface behind a guard; the write callback counts bytes
// against the limit before it hands a chunk on.
#include "detail/http_fetch.h"

#include <curl/curl.h>

#include <memory>

namespace kor::shell::detail {

namespace {

struct CurlFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

struct Transfer {
    const FetchSpec* spec;
    std::int64_t received = 0;
    bool over_limit = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    t->received += static_cast<std::int64_t>(n);
    if (t->received > t->spec->limit) {
        t->over_limit = true;
        return 0;
    }
    return t->spec->sink(std::string_view(data, n)) ? n : 0;
}

} // namespace

Result<long> http_fetch(const FetchSpec& spec)
{
    const std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    if (!curl)
        return {0, Error::make("the HTTP client could not start")};
    Transfer t{&spec};
    curl_easy_setopt(curl.get(), CURLOPT_URL, spec.url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(spec.timeout.count()));
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &t);
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error);
    const CURLcode rc = curl_easy_perform(curl.get());
    if (t.over_limit)
        return {0, Error::make(spec.url + " answered more than " + std::to_string(spec.limit) +
                               " bytes")};
    if (rc != CURLE_OK)
        return {0, Error::make(spec.url + ": " + (*error ? error : curl_easy_strerror(rc)))};
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    return {status, {}};
}

} // namespace kor::shell::detail
