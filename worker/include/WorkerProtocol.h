// The worker's protocol constants and its stage events: one JSON line per
// stage transition on standard output.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "JsonWriter.h"

namespace formwright {

inline constexpr std::string_view kProtocolId = "ombrelix-formwright-v2";

// The OpenCASCADE release the program is built with ("7.6.3" here).
std::string_view kernelVersion();

// From here on stage events go to the process's original standard output,
// and everything else written to standard output (OpenCASCADE prints some
// reader messages there directly) goes to standard error.
void reserveStandardOutputForEvents();

// Writes line and a line feed to the reserved standard output and flushes.
void writeProtocolLine(std::string_view line);

using DetailsWriter = std::function<void(JsonWriter&)>;

// Writes {"stage":..,"status":..,"duration_ms":..[,"details":{..}]} and a
// line feed in one write, then flushes standard output.
void emitStageEvent(std::string_view stage, std::string_view status, double durationMs,
                    const DetailsWriter& details = {});

} // namespace formwright
