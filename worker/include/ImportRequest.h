// The import request (request.json): its record and the reader that checks
// it member by member.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <rapidjson/document.h>

namespace formwright {

struct WorkerRequest {
    std::string taskId;
    std::filesystem::path inputPath;
    std::string displayName;
    std::uint64_t byteLength = 0;
    std::string cadFormat;
    std::filesystem::path stagingDir;
    std::string projectId;
    std::string geometryItemId;
    std::string generationId;
    std::string sourceSha256;
    std::string assemblyArtifactId;
    std::string displayArtifactId;
    std::string preset;
    double linearDeflection = 0;
    double angularDeflectionRad = 0;
};

// UTF-8 text to a file-system path; text that is not well-formed UTF-8 fails
// with the system error EILSEQ.
std::filesystem::path utf8Path(std::string_view text);
// True when text is well-formed UTF-8 (no overlong forms, surrogates or code
// points above U+10FFFF).
bool isWellFormedUtf8(std::string_view text);

// The named member of value when value is an object and the member has the
// type; else "request field '<name>' has the wrong type".
const rapidjson::Value& requireRequestMember(const rapidjson::Value& value, const char* name,
                                             rapidjson::Type type);
// The named member as a double; "request field '<name>' must be a number" or
// "... must be finite".
double requireRequestNumber(const rapidjson::Value& object, const char* name);

// Reads and checks the request file; raises the first failure found.
WorkerRequest loadImportRequest(const std::filesystem::path& requestPath);

} // namespace formwright
