// The project record, the content of "project.json". latestJob is filled
// by the project listing only and never written.
#pragma once

#include "Error.h"
#include "Job.h"
#include "JsonValue.h"
#include "Rfc3339.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kor::app {

struct Project {
    std::optional<Job> latestJob;
    std::int64_t WorkspaceVersion = 0;
    std::string ProjectID;
    std::optional<std::string> Name;
    SysTime CreatedAt{};
    SysTime UpdatedAt{};
    SysTime AuthoringVersion{};
    std::int64_t JobCount = 0;
    std::optional<std::string> SourceCaseID;
    std::optional<bool> SupportsRun;
    std::optional<std::string> RunDisabledReason;

    json::Value toJSON() const;
    // Every serialised field from the document; absent keys leave them empty.
    static Result<Project> fromJSON(const json::Value& v);
};

// Sets JobCount to the number of jobs whose kind is not "mesh" and
// latestJob to the newest of them (newest creation time, then greater id).
void summarizeProjectJobs(Project& project, const std::vector<Job>& jobs);

} // namespace kor::app
