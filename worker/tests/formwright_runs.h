// Runs the built formwright as a child process and collects its outputs.
#pragma once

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
ProgramRun runFormwright(const std::vector<std::string>& arguments, const std::filesystem::path& folder);

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& text);

// Parses text as JSON; fails the test when it does not parse.
rapidjson::Document parseJson(const std::string& text);

}  // namespace formwright_test
