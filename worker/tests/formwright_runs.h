// Runs the built formwright as a child process and collects its outputs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <rapidjson/document.h>

namespace formwright_test {

struct ProgramRun {
    int exitStatus = -1;
    std::string out;
    std::string err;
    std::vector<std::string> outLines() const;
};

// Runs the program with the arguments (after the program name) inside
// folder, which receives the captured output files; waits for its end.
ProgramRun runFormwright(const std::vector<std::string>& arguments,
                         const std::filesystem::path& folder);

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& text);

// Parses text as JSON; fails the test when it does not parse.
rapidjson::Document parseJson(const std::string& text);

// A valid import request for input (a path relative to the run's folder).
std::string importRequest(const std::string& input, std::uint64_t byteLength,
                          const std::string& stagingDir, const std::string& displayName = "Motor");
// Imports folder/input with a request declaring its size plus lengthDelta,
// result.json and staging (default "staging/") in folder.
ProgramRun importFile(const std::filesystem::path& folder, const std::string& input,
                      int lengthDelta = 0, const std::string& stagingDir = "staging/",
                      const std::string& displayName = "Motor");

// "stage:status" of every line of standard output, each of which must be a
// stage event.
std::vector<std::string> stageTrail(const ProgramRun& run);
// The message of the last event (the failure event).
std::string failureMessage(const ProgramRun& run);

} // namespace formwright_test
