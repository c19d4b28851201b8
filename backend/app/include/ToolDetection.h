// Where the backend finds its tools when the configuration names none: the
// installation's folder layout (runtime assets, tool folders beside the
// backend, a Python interpreter in a .venv) and the search path.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kor::app {

struct ToolCommand {
    std::string command;
    std::vector<std::string> args;
};

// The desktop shell's build configuration file, read for its "version".
inline constexpr const char* kShellConfigFile = "ombrelix.conf.json";

std::string detectDefaultNetgen(const std::string& runtimeAssetsRoot);
std::string detectDefaultGmsh(const std::string& runtimeAssetsRoot);
bool isNetgenMesherDriver(std::string_view driver);
bool isGmshMesherDriver(std::string_view driver);
ToolCommand detectDefaultPostprocess(const std::string& pythonToolRoot);
ToolCommand detectDefaultPreview(const std::string& pythonToolRoot);
ToolCommand detectDefaultCadInspector(const std::string& pythonToolRoot,
                                      const std::string& cadInspectorRoot);
// Interpreter for script (relative to the Python tool root); empty when the
// script or every interpreter candidate is missing.
ToolCommand detectDefaultPythonScript(const std::string& pythonToolRoot,
                                      const std::string& scriptPath);
std::vector<std::string> defaultPythonCandidates(const std::string& pythonToolRoot);
std::string detectDefaultVersion(const std::string& backendRoot);
// parts joined under the repository root recorded by the build.
std::string repoRelativePath(const std::vector<std::string>& parts);
// The first of the program's Linux name and its ".exe" name that exists under
// folder; the Linux name when neither does.
std::string detectProgram(const std::string& folder, const std::string& name);
// The folder of the running program (from /proc/self/exe); "" when unknown.
std::string programFolder();
// The first of the candidates (paths relative to folder) that is a file,
// made absolute; "" when folder is empty or none is.
std::string firstFileUnder(const std::string& folder, const std::vector<std::string>& candidates);

} // namespace kor::app
