// Tool detection. Linux forms: programs are looked for under their plain
// name before the ".exe" name, and a .venv interpreter as bin/python3
// before Scripts/python.exe.
#include "ToolDetection.h"
#include "ConfigEnv.h"
#include "JsonText.h"
#include "Paths.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifndef OMBRELIX_REPO_ROOT
#define OMBRELIX_REPO_ROOT ""
#endif

namespace kor::app {

namespace {

// Prefers a copy under root to one that lookPath finds. For "netgen" it tries netgen/netgen.exe,
// netgen/bin/netgen.exe, netgen/netgen and netgen/bin/netgen; here the .exe names come first.
std::string detect_mesher(const std::string& root, const std::string& name)
{
    const std::string candidates[] = {name + "/" + name + ".exe", name + "/bin/" + name + ".exe",
                                      name + "/" + name, name + "/bin/" + name};
    for (const std::string& c : candidates) {
        const std::string path = joinPath(root, c);
        if (fileExists(path))
            return cleanPath(path);
    }
    return lookPath(name);
}

// An unreadable file, invalid JSON and a missing, blank or non-text version all give "", which
// sends detectDefaultVersion on to its next place.
std::string version_from(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::string();
    std::stringstream ss;
    ss << in.rdbuf();
    const auto parsed = json::parse(ss.str());
    if (parsed.err || !parsed.value.is_object())
        return std::string();
    const json::Value* v = parsed.value.find("version");
    return v && v->is_string() ? trimSpace(v->text()) : std::string();
}

} // namespace

std::string detectDefaultNetgen(const std::string& runtimeAssetsRoot)
{
    return detect_mesher(runtimeAssetsRoot, "netgen");
}

std::string detectDefaultGmsh(const std::string& runtimeAssetsRoot)
{
    return detect_mesher(runtimeAssetsRoot, "gmsh");
}

// Ignores case and surrounding blanks, so " Netgen-File " matches, but otherwise wants the exact
// word: "netgen2" does not.
bool isNetgenMesherDriver(std::string_view driver)
{
    const std::string d = toLowerASCII(trimSpace(driver));
    return d == "netgen" || d == "netgen-file";
}

bool isGmshMesherDriver(std::string_view driver)
{
    const std::string d = toLowerASCII(trimSpace(driver));
    return d == "gmsh" || d == "gmsh-file";
}

// The order is the precedence: KOR_PYTHON when set, then the two .venv forms. Nothing is checked
// for existence here.
std::vector<std::string> defaultPythonCandidates(const std::string& pythonToolRoot)
{
    std::vector<std::string> out;
    const std::string kor_python = kor::app::getenv("KOR_PYTHON", "");
    if (!kor_python.empty())
        out.push_back(kor_python);
    out.push_back(joinPath(pythonToolRoot, ".venv/bin/python3"));
    out.push_back(joinPath(pythonToolRoot, ".venv/Scripts/python.exe"));
    return out;
}

// Returns the interpreter as the command and the script as its first argument, both absolute so
// that they hold in another working directory. If either is missing the result is empty, which
// callers can tell by its empty command.
ToolCommand detectDefaultPythonScript(const std::string& pythonToolRoot,
                                      const std::string& scriptPath)
{
    if (!fileExists(scriptPath))
        return {};
    // A KOR_PYTHON that names no existing file is passed over without an error, and a .venv
    // interpreter is used.
    for (const std::string& candidate : defaultPythonCandidates(pythonToolRoot))
        if (fileExists(candidate))
            return {absPath(candidate), {absPath(scriptPath)}};
    return {};
}

ToolCommand detectDefaultPostprocess(const std::string& pythonToolRoot)
{
    ToolCommand t = detectDefaultPythonScript(pythonToolRoot,
                                              joinPath(pythonToolRoot, "scripts/pyvista_tool.py"));
    // The subcommand has to follow the script path. The test keeps a result that found nothing
    // free of arguments.
    if (!t.command.empty())
        t.args.push_back("finalize-result");
    return t;
}

ToolCommand detectDefaultPreview(const std::string& pythonToolRoot)
{
    return detectDefaultPythonScript(
        pythonToolRoot, joinPath(pythonToolRoot, "scripts/convert_mesh_preview_standalone.py"));
}

// Two roots are involved: the interpreter belongs to pythonToolRoot, the script to
// cadInspectorRoot.
ToolCommand detectDefaultCadInspector(const std::string& pythonToolRoot,
                                      const std::string& cadInspectorRoot)
{
    return detectDefaultPythonScript(pythonToolRoot,
                                     joinPath(cadInspectorRoot, "scripts/cad_inspector_cli.py"));
}

std::string repoRelativePath(const std::vector<std::string>& parts)
{
    std::string path = OMBRELIX_REPO_ROOT;
    // While path is empty, the first part starts it instead of being joined to nothing.
    for (const std::string& p : parts)
        path = path.empty() ? p : joinPath(path, p);
    return cleanPath(path);
}

// The first version found wins: APP_VERSION as given, then the shell config file under
// backendRoot, under desktop/shell relative to the working directory, and in the repository.
std::string detectDefaultVersion(const std::string& backendRoot)
{
    const std::string env = kor::app::getenv("APP_VERSION", "");
    if (!env.empty())
        return env;
    // Appended: gcc 12 takes the move out of a concatenated temporary
    // (a + b) for a short-string overflow.
    const std::string places[] = {
        joinPath(backendRoot, std::string("shell/").append(kShellConfigFile)),
        joinPath("desktop/shell", kShellConfigFile),
        repoRelativePath({"desktop", "shell", kShellConfigFile})};
    for (const std::string& p : places) {
        const std::string v = version_from(p);
        if (!v.empty())
            return v;
    }
    // Reached when no place yields a version, so callers always get a text that is not empty.
    return "0.2.124";
}

// The .exe path is returned only when it exists and the plain one does not. With neither present
// the plain path comes back, so a result does not prove that the file exists.
std::string detectProgram(const std::string& folder, const std::string& name)
{
    const std::string plain = joinPath(folder, name);
    const std::string exe = plain + ".exe";
    if (!fileExists(plain) && fileExists(exe))
        return exe;
    return plain;
}

// Follows the kernel's link to the running executable, which does not depend on the working
// directory or on how the program was called. A failure gives "", for which firstFileUnder finds
// nothing.
std::string programFolder()
{
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec || !exe.has_parent_path() ? std::string() : exe.parent_path().string();
}

// The order of candidates is the precedence. "" stands for both an empty folder and no match; a
// match is returned as an absolute path.
std::string firstFileUnder(const std::string& folder, const std::vector<std::string>& candidates)
{
    if (folder.empty())
        return std::string();
    for (const std::string& c : candidates)
        if (const std::string path = joinPath(folder, c); fileExists(path))
            return absPath(path);
    return std::string();
}

} // namespace kor::app
