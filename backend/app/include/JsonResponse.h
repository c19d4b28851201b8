// JSON answers of the HTTP API, identifiers and the preview-cache names.
#pragma once

#include "HttpTypes.h"
#include "JsonValue.h"

#include <string>
#include <string_view>

namespace kor::app {

// The 400 answer to a body that is not JSON.
inline constexpr const char* kInvalidJSON = "invalid json";
// The 404 answer of a project's routes to an unknown project.
inline constexpr const char* kProjectNotFound = "project not found";
// The 400 answer to a run or save without the whole authored snapshot.
inline constexpr const char* kIncompleteSnapshot = "complete authored snapshot is required";

// Sets "Content-Type: application/json", the status, and the body: the
// value's JSON form and "\n". A value that cannot be written leaves the body
// as written so far and logs "writeJSON encode failed" at debug level.
void writeJSON(HttpResponse& res, int status, const json::Value& value);
// {"error": message}
json::Value errorBody(std::string_view message);
void writeError(HttpResponse& res, int status, std::string_view message);
// The router's plain-text answer to an unknown path: 404 "404 page not found".
void writePlainNotFound(HttpResponse& res);

// 32 lower-case hex digits from 16 random bytes.
std::string newID();
// True when the name's extension, lower-cased, is ".vtk" or ".vtu".
bool isVTKPreviewSource(std::string_view name);
// The name with its extension replaced by ".vtp" (appended when it has none).
std::string cachePreviewDownloadName(std::string_view name);

} // namespace kor::app
