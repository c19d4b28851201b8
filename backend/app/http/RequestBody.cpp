// JSON request bodies: the limit counts the bytes kept, and reading stops at
// it; a connection whose body was left unread is closed by the HTTP layer.
#include "RequestBody.h"
#include "JsonDecode.h"
#include "JsonResponse.h"

#include <algorithm>
#include <string>

namespace kor::app {

namespace {

constexpr const char* kBodyTooLarge = "request body too large";

} // namespace

JSONRequestBody readJSONBody(HttpRequest& req, std::int64_t limit, std::string* raw)
{
    const auto room = static_cast<std::size_t>(std::max<std::int64_t>(limit, 0));
    if (req.body_length > static_cast<std::int64_t>(room))
        return {BodyRead::TooLarge, json::Value()};
    std::string body;
    bool over = false;
    if (req.read_body)
        req.read_body([&](const char* data, std::size_t n) {
            const std::size_t take = std::min(n, room - body.size());
            body.append(data, take);
            over = take != n;
            return !over;
        });
    // A chunked body declares no length: it is too large once a byte past
    // the limit arrives.
    if (over)
        return {BodyRead::TooLarge, json::Value()};
    auto v = json::decode_first_value(body);
    if (raw)
        *raw = std::move(body);
    if (v.err)
        return {BodyRead::Invalid, json::Value()};
    return {BodyRead::Ok, std::move(v.value)};
}

void writeBodyError(HttpResponse& res, BodyRead status, std::string_view invalid_text)
{
    if (status == BodyRead::TooLarge)
        return writeError(res, 413, kBodyTooLarge);
    writeError(res, 400, invalid_text);
}

} // namespace kor::app
