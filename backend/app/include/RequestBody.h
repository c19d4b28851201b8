// JSON request bodies of the HTTP API: read through a byte limit and decoded
// as their first JSON value. A declared length over the limit is refused
// before any byte is read, so a large body never reaches memory.
#pragma once

#include "HttpTypes.h"
#include "JsonValue.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kor::app {

enum class BodyRead { Ok, TooLarge, Invalid };

struct JSONRequestBody {
    BodyRead status = BodyRead::Invalid;
    json::Value value;
};

// Reads at most `limit` bytes and decodes the first JSON value in them; text
// after the value is ignored, and invalid UTF-8 or an unpaired surrogate
// escape in a string becomes U+FFFD. TooLarge: the declared length exceeds
// the limit, or a chunked body runs past it. Invalid: no complete value within the limit (an empty
// body too). With raw, the bytes read are kept there too (handlers that keep a member's bytes as
// sent).
JSONRequestBody readJSONBody(HttpRequest& req, std::int64_t limit, std::string* raw = nullptr);

// 413 {"error":"request body too large"} for TooLarge, else 400 with the
// route's own text for an undecodable body.
void writeBodyError(HttpResponse& res, BodyRead status, std::string_view invalid_text);

} // namespace kor::app
