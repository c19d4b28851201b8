// The store's job record ("job.json"): the projection of one solve or mesh
// job for listings and the front end. Statuses read back are normalised.
#pragma once

#include "Error.h"
#include "JsonValue.h"
#include "Rfc3339.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kor::app {

// The code of a job view or operation that a legacy job cannot answer.
inline constexpr const char* kLegacyJobUnsupported = "LEGACY_JOB_UNSUPPORTED";

struct Job {
    std::string JobID;
    std::optional<std::string> Name;
    std::string Status;
    SysTime CreatedAt{};
    std::optional<SysTime> StartedAt;
    std::optional<SysTime> FinishedAt;
    std::optional<double> Progress;
    std::optional<std::string> Error;
    std::optional<std::string> ReasonCode;
    std::optional<std::int64_t> ReturnCode;
    std::optional<std::vector<std::string>> LastLogLines;
    std::string ProjectID;
    std::string SimulationID;
    json::Value Params;         // map, or null when absent
    json::Value Postprocessing; // map, or null when absent
    json::Value Compilation;    // the compiled input's manifest, or null
    std::string Kind;
    json::Value MeshRequest; // raw JSON, or null
    bool Degraded = false;

    json::Value toJSON() const;
    // Reads the record's keys (others ignored) and normalises the status.
    static Result<Job> fromJSON(const json::Value& v);
};

// Trimmed and upper-cased; SUCCESS/SUCCEEDED -> DONE, CANCELLED -> CANCELED,
// POSTPROCESSING -> POSTPROCESS.
std::string normalizeJobStatus(std::string_view status);
// DONE, FAILED or CANCELED after normalising.
bool isFinishedJobStatus(std::string_view status);

} // namespace kor::app
