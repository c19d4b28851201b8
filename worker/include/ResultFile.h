// result.json: the outcome, artifacts, statistics, timings and error of one
// import run.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "WorkerState.h"

namespace formwright {

void writeResultFile(const std::filesystem::path& resultPath, const WorkerState& state,
                     bool succeeded, std::string_view failedStage, std::string_view message);

} // namespace formwright
