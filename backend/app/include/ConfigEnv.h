// Readers of the configuration's environment variables and text helpers.
// Every value is trimmed first; a blank value counts as absent.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kor::app {

std::string trimSpace(std::string_view s);
// ASCII letters lower-cased; other bytes unchanged.
std::string toLowerASCII(std::string_view s);
// The text after a leading UTF-8 byte-order mark (EF BB BF), if any.
std::string_view dropUTF8BOM(std::string_view s);
std::string getenv(const char* name, const std::string& def);
bool getenvBool(const char* name, bool def);
std::optional<bool> getenvOptionalBool(const char* name);
int getenvInt(const char* name, int def);
std::int64_t getenvInt64(const char* name, std::int64_t def);
double getenvFloat(const char* name, double def);
std::chrono::milliseconds getenvDurationMillis(const char* name, std::chrono::milliseconds def);
// Split at ":" (the platform's list separator), each element trimmed and
// cleaned, blanks dropped.
std::vector<std::string> getenvPathList(const char* name);
// NAME_JSON as a JSON array of texts when it holds one, else NAME split at
// white space; then resolveScriptArg.
std::vector<std::string> getenvToolArgs(const char* name);

// "1", "t", "T", "TRUE", "true", "True" and the false forms; nullopt otherwise.
std::optional<bool> parseBool(std::string_view s);
std::vector<std::string> splitEnvArgs(std::string_view s);
std::string cleanOptionalPath(std::string_view s);
// Replaces a relative first argument that names an existing file (relative
// to the working folder) by its absolute path.
std::vector<std::string> resolveScriptArg(std::vector<std::string> args);

} // namespace kor::app
