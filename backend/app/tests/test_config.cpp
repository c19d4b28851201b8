// Configuration: defaults, environment readers, flags and fatal command lines.
#include "Config.h"
#include "ConfigEnv.h"
#include "Paths.h"
#include "ToolDetection.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using kor::app::Config;
using kor::app::LoadConfigArgsStrict;

namespace {

// Sets variables for one test and removes them again.
class EnvGuard {
public:
    // Runs when the test's scope ends, also when an ASSERT returns early. Each variable is
    // removed, not put back to a value it had before, so a later test starts with it unset.
    ~EnvGuard()
    {
        for (const std::string& n : names_)
            ::unsetenv(n.c_str());
    }
    void set(const std::string& name, const std::string& value)
    {
        // The same name may be recorded twice: unsetenv succeeds on a variable that is already
        // gone. The last argument 1 of setenv replaces an existing value.
        names_.push_back(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }

private:
    std::vector<std::string> names_;
};

// Loads a configuration that is expected to be valid. The arguments start at the first flag,
// without a program name. EXPECT rather than ASSERT is needed here because the function returns a
// value; on an error the message is printed and the test goes on.
Config load(const std::vector<std::string>& args)
{
    const auto r = LoadConfigArgsStrict(args);
    EXPECT_FALSE(r.err) << r.err.text();
    return r.value;
}

} // namespace

TEST(Config, DefaultsWithoutArguments)
{
    EnvGuard env;
    // A value of nothing but blanks counts as not set, so the port checked below is still the
    // default.
    env.set("APP_PORT", "   ");
    const Config c = load({});
    EXPECT_EQ(c.Port, "5100");
    EXPECT_EQ(c.DesktopEnv, "dev");
    EXPECT_EQ(c.ProjectsRoot, "projects");
    EXPECT_EQ(c.UserMaterialsLibraryDir, "material-library");
    // Without runtime assets the system materials and the tools come from
    // beside the program: this test's own bin folder holds them.
    const std::string bin = kor::app::programFolder();
    EXPECT_EQ(c.MaterialsLibraryDir, bin + "/materials");
    EXPECT_EQ(c.MaxConcurrentJobs, 1);
    // This is 2^31, one more than a signed 32-bit integer can hold, so the field has to be wider
    // than that.
    EXPECT_EQ(c.MaxUploadBytes, 2147483648LL);
    EXPECT_EQ(c.MaxArchiveInflateRatio, 100);
    // 600000 ms are ten minutes.
    EXPECT_EQ(c.MesherTimeout, kor::app::Millis(600000));
    EXPECT_EQ(c.SolverSuccessMarker, "The solving process is done.");
    EXPECT_EQ(c.SolverPath, bin + "/runnex");
    EXPECT_EQ(c.PreviewCommand, bin + "/ombrelix-pyvista-tool");
    EXPECT_EQ(c.PreviewArgs, std::vector<std::string>{"preview"});
    EXPECT_EQ(c.PostprocessCommand, bin + "/ombrelix-pyvista-tool");
    EXPECT_EQ(c.PostprocessArgs, std::vector<std::string>{"finalize-result"});
    // The option has three states. Empty means that nobody chose, which differs from an explicit
    // false.
    EXPECT_FALSE(c.MesherOptimize.has_value());
    EXPECT_EQ(c.AssetGenerationKeep, 0);
}

TEST(Config, EnvironmentReadersKeepDefaultsOnBadValues)
{
    // One variable, one raw value and a predicate on the loaded configuration. The predicate only
    // yields true or false, so the trace in the loop has to name the failing case.
    struct Case {
        const char* variable;
        const char* value;
        std::function<bool(const Config&)> check;
    };
    // Zero is treated differently by each reader: as a job count or inflate ratio it falls back to
    // the default, as a timeout it is accepted as 0. A negative timeout falls back to 600000. The
    // dimension is taken as given, so 4 stays 4 here, while the flag limits it. Numbers may carry
    // blanks and a plus sign: " +3 " gives 3.
    const Case cases[] = {
        {"APP_MAX_CONCURRENT_JOBS", "0", [](const Config& c) { return c.MaxConcurrentJobs == 1; }},
        {"APP_MAX_CONCURRENT_JOBS", "-2", [](const Config& c) { return c.MaxConcurrentJobs == 1; }},
        {"APP_MAX_CONCURRENT_JOBS", " +3 ",
         [](const Config& c) { return c.MaxConcurrentJobs == 3; }},
        {"APP_MESHER_TIMEOUT_MS", "0",
         [](const Config& c) { return c.MesherTimeout.count() == 0; }},
        {"APP_MESHER_TIMEOUT_MS", "-5",
         [](const Config& c) { return c.MesherTimeout.count() == 600000; }},
        {"APP_MESHER_GLOBAL_SIZE", "0", [](const Config& c) { return c.MesherGlobalSize == 0; }},
        {"APP_MESHER_GLOBAL_SIZE", "-1", [](const Config& c) { return c.MesherGlobalSize == 0; }},
        {"APP_MESHER_GLOBAL_SIZE", "abc", [](const Config& c) { return c.MesherGlobalSize == 0; }},
        {"APP_MESHER_GLOBAL_SIZE", "NaN", [](const Config& c) { return c.MesherGlobalSize == 0; }},
        {"APP_MESHER_GLOBAL_SIZE", "2.5",
         [](const Config& c) { return c.MesherGlobalSize == 2.5; }},
        {"APP_MESHER_DIMENSION", "4", [](const Config& c) { return c.MesherDimension == 4; }},
        {"APP_MESHER_OPTIMIZE", "True", [](const Config& c) { return c.MesherOptimize == true; }},
        {"APP_MESHER_OPTIMIZE", "yes", [](const Config& c) { return !c.MesherOptimize; }},
        {"APP_CLOUD_ENABLED", "t", [](const Config& c) { return c.CloudEnabled; }},
        {"APP_CLOUD_URL", " https://x.example/api// ",
         [](const Config& c) { return c.CloudURL == "https://x.example/api"; }},
        {"APP_UPDATE_ENDPOINT", " http://127.0.0.1:9/u/{{target}} ",
         [](const Config& c) { return c.UpdateEndpoint == "http://127.0.0.1:9/u/{{target}}"; }},
        {"APP_DESKTOP_ENV", " PROD ", [](const Config& c) { return c.DesktopEnv == "prod"; }},
        {"DESKTOP_ENV", "Prod", [](const Config& c) { return c.DesktopEnv == "prod"; }},
        {"APP_MAX_ARCHIVE_INFLATE_RATIO", "0",
         [](const Config& c) { return c.MaxArchiveInflateRatio == 100; }},
        {"APP_MAX_ARCHIVE_INFLATE_RATIO", " 7 ",
         [](const Config& c) { return c.MaxArchiveInflateRatio == 7; }},
        {"APP_MAX_UPLOAD_BYTES", "99999999999",
         [](const Config& c) { return c.MaxUploadBytes == 99999999999LL; }},
        {"APP_PROJECTS_ROOT", "/data//p/./projects/",
         [](const Config& c) {
             // The root is cleaned first and the material library is then placed beside it:
             // "/data//p/./projects/" becomes "/data/p/projects", whose parent "/data/p" receives
             // "material-library".
             return c.ProjectsRoot == "/data/p/projects" &&
                    c.UserMaterialsLibraryDir == "/data/p/material-library";
         }},
        {"APP_LOCAL_PREVIEW_ALLOWED_ROOTS", " /a/b/ :: /c/../d ",
         [](const Config& c) {
             // The list is split at colons, and each entry is trimmed and cleaned. The blank entry
             // between the two colons is dropped instead of turning into ".", and "/c/../d"
             // collapses to "/d".
             return c.LocalPreviewAllowedRoots == std::vector<std::string>{"/a/b", "/d"};
         }},
        {"APP_MESHER_ARGS", "  -a  b\t-c ",
         [](const Config& c) {
             // Runs of spaces and tabs separate the arguments, so the double blank and the leading
             // ones produce no empty argument.
             return c.MesherArgs == std::vector<std::string>{"-a", "b", "-c"};
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.variable) + "=" + k.value);
        // The guard lives for one round only. Declared outside the loop, it would leave
        // APP_DESKTOP_ENV set while the DESKTOP_ENV case runs, and earlier cases would leak into
        // later ones.
        EnvGuard env;
        env.set(k.variable, k.value);
        EXPECT_TRUE(k.check(load({})));
    }
}

TEST(Config, FlagsOverrideTheEnvironment)
{
    EnvGuard env;
    // Gives the option a value that differs from empty, so the check below can tell an ignored
    // flag from one that reset it.
    env.set("APP_MESHER_OPTIMIZE", "false");
    // Flags may have one or two dashes, and their value may follow "=" or be the next argument.
    // Numbers may be hexadecimal: "0x2" is 2. Reading stops at the first argument that is neither
    // a flag nor a flag's value, here "extra".
    const Config c = load({"--port", "8080", "-data-dir=/p/projects", "--mesher-dimension", "0x2",
                           "--mesher-optimize", "maybe", "-mesher-element-order=-1",
                           "--mesher-global-size", "0.5", "extra", "--solver-path", "x"});
    EXPECT_EQ(c.Port, "8080");
    EXPECT_EQ(c.ProjectsRoot, "/p/projects");
    EXPECT_EQ(c.UserMaterialsLibraryDir, "/p/material-library");
    EXPECT_EQ(c.MesherDimension, 2);
    EXPECT_EQ(c.MesherOptimize, false); // "maybe" is ignored
    // The given -1 is raised to the smallest order, 1.
    EXPECT_EQ(c.MesherElementOrder, 1);
    EXPECT_EQ(c.MesherGlobalSize, 0.5);
    EXPECT_NE(c.SolverPath, "x"); // everything from "extra" on is ignored

    const Config d = load({"--mesher-dimension", "4", "--data-dir", "D:\\p\\projects"});
    // The flag is limited to 3, although the environment reader above lets 4 through.
    EXPECT_EQ(d.MesherDimension, 3);
    // Backslashes are turned into slashes before the parent folder is taken, so a Windows path
    // gives the same layout on each platform.
    EXPECT_EQ(d.UserMaterialsLibraryDir, "D:/p/material-library");
}

TEST(Config, FatalCommandLines)
{
    struct Case {
        std::vector<std::string> args;
        const char* text;
    };
    // The messages show the flag with a single dash even when two were typed. The optimize flag
    // needs a value like the others and cannot stand alone. A bad number is fatal, whereas a bad
    // value for optimize, such as "maybe" in the test above, is only ignored.
    const Case cases[] = {
        {{"--mesher-optimize"},
         "parse kor-backend flags: flag needs an argument: -mesher-optimize"},
        {{"--nope", "1"}, "parse kor-backend flags: flag provided but not defined: -nope"},
        {{"--mesher-dimension", "two"},
         "parse kor-backend flags: invalid value \"two\" for flag -mesher-dimension: parse error"},
        {{"-h"}, "parse kor-backend flags: flag: help requested"},
        {{"---port", "1"}, "parse kor-backend flags: bad flag syntax: ---port"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        // Calls the loader directly, because load() would report the expected error as a test
        // failure.
        const auto r = LoadConfigArgsStrict(k.args);
        ASSERT_TRUE(r.err);
        EXPECT_EQ(r.err.text(), k.text);
    }
}

TEST(Config, ToolDetectionAndScriptArguments)
{
    namespace fs = std::filesystem;
    // The process id keeps test programs that run at the same time out of each other's folder.
    const fs::path root = fs::temp_directory_path() / ("kor-config-" + std::to_string(::getpid()));
    fs::create_directories(root / "py/scripts");
    fs::create_directories(root / "py/.venv/bin");
    // An empty file is enough, since the test only loads the configuration and never starts the
    // tool.
    std::ofstream(root / "py/scripts/pyvista_tool.py") << "";
    EnvGuard env;
    env.set("APP_BACKEND_ROOT", (root / "py").string());
    // An empty JSON list does not mean "no arguments": the default ones are still used, as both
    // loads below show.
    env.set("APP_POSTPROCESS_ARGS_JSON", "[]");
    {
        const Config c = load({});
        // No interpreter yet: the tool beside the program.
        EXPECT_EQ(c.PostprocessCommand, kor::app::programFolder() + "/ombrelix-pyvista-tool");
        EXPECT_EQ(c.PostprocessArgs, std::vector<std::string>{"finalize-result"});
    }
    // The interpreter is the only thing that changes between the two loads, so the different
    // result comes from it alone. It also shows that detection runs again on each load.
    std::ofstream(root / "py/.venv/bin/python3") << "";
    {
        const Config c = load({});
        EXPECT_EQ(c.PostprocessCommand, (root / "py/.venv/bin/python3").string());
        // With an interpreter as the command, the script has to come first in the arguments,
        // before the subcommand.
        EXPECT_EQ(c.PostprocessArgs,
                  (std::vector<std::string>{(root / "py/scripts/pyvista_tool.py").string(),
                                            "finalize-result"}));
    }
    const fs::path old_cwd = fs::current_path();
    fs::create_directories(root / "tools");
    std::ofstream(root / "tools/inspect.py") << "";
    // The inspector script is given as a relative path, so the current folder must be the one that
    // holds "tools" while the configuration loads.
    fs::current_path(root);
    env.set("APP_CAD_INSPECTOR_ARGS", "tools/inspect.py --fast");
    const Config c = load({});
    // Put back before the check and before the folder is deleted, since the current folder is
    // shared by the whole process.
    fs::current_path(old_cwd);
    // The argument that names the script becomes absolute, so it still works after the folder has
    // changed. The option "--fast" is passed on untouched.
    EXPECT_EQ(c.CadInspectorArgs,
              (std::vector<std::string>{(root / "tools/inspect.py").string(), "--fast"}));
    fs::remove_all(root);
}

TEST(Paths, CleanIsLexical)
{
    // Only the text is examined; none of these paths has to exist. In "a/../.." the first ".."
    // cancels "a" and the second one stays. In "/../a" there is nothing above the root, so the
    // ".." disappears. An empty result is written as ".".
    const std::pair<const char*, const char*> cases[] = {{"", "."},
                                                         {"a//b/./c/", "a/b/c"},
                                                         {"a/../..", ".."},
                                                         {"/../a", "/a"},
                                                         {"..\\x\\y", "../x/y"},
                                                         {"./", "."},
                                                         {"a/b/../../..", ".."}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(kor::app::cleanPath(in), out) << in;
}

TEST(Config, NativeCadExtensions)
{
    // Upper and lower case are equal, and the leading dot is part of the extension.
    for (const char* e : {".step", ".STP", ".iges", ".IGS", ".Brep"})
        EXPECT_TRUE(kor::app::isNativeCadExtension(e)) << e;
    // The whole text has to match: "step" lacks the dot, and ".brep2" only begins like a known
    // extension.
    for (const char* e : {"step", ".stl", ".brep2", ""})
        EXPECT_FALSE(kor::app::isNativeCadExtension(e)) << e;
}
