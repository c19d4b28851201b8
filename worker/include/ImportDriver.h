// The body of the import command: the file checks, the reading of a STEP,
// IGES or BREP file into an XCAF document, then the stages after it.
#pragma once

#include <filesystem>

#include "WorkerState.h"

namespace formwright {

// Runs the stages after the request was accepted ("prepare_input" is open);
// raises the first failure, with currentStage naming its stage.
void runImport(WorkerState& state);

// The STEP reader's code page setting for a file: "UTF8" when every line is
// well-formed UTF-8, else "GB" (the multi-byte Chinese code page).
const char* detectStepCodePage(const std::filesystem::path& inputPath);

// Sends OpenCASCADE's messages to standard error, so that standard output
// carries only stage events.
void routeKernelMessagesToStandardError();

} // namespace formwright
