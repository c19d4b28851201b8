// Configuration loader: the environment phase fills every field in the
// order of its steps (tools, then the remaining settings), the command-line
// phase applies the non-blank flags in table order and re-derives what
// depends on them (user materials folder, mesher path).
#include "Config.h"
#include "ConfigEnv.h"
#include "Paths.h"
#include "ToolDetection.h"
#include "detail/flag_set.h"

#include <cctype>
#include <cstdio>
#include <filesystem>

namespace kor::app {

namespace {

// Builds the configuration from the environment and lets the command line override it.
// LoadConfigArgsStrict computes these folders once, load_environment fills a Config with their
// help, and apply_flags then writes the usable flag values over it. Environment variables beat
// detected tools and built-in defaults, and flags beat both. Order matters inside each phase,
// because some defaults are derived from fields set earlier. Flags that do not parse give an error
// with an empty Config, while a blank or out-of-range flag value leaves the earlier setting in
// place.
struct Roots {
    std::string program; // the running program's folder
    // Relative to the working directory, as are the defaults built from it.
    std::string backend;
    std::string repository;
    std::string runtimeAssets;
    // Where detection looks for the postprocess, preview and CAD inspector tools.
    std::string pythonTool;
};

// Flag name and the variable it overrides, in table order.
struct FlagDecl {
    // Must match the name apply_flags asks for; a mismatch would leave the flag without effect.
    const char* name;
    // Used only in the flag's help text, as in "Override APP_PORT"; it does not link the flag to
    // the variable.
    const char* variable;
    // Must suit the reader used in apply_flags: text, integer or real.
    detail::FlagSet::Kind kind;
};
constexpr detail::FlagSet::Kind kText = detail::FlagSet::Kind::Text;
constexpr detail::FlagSet::Kind kInt = detail::FlagSet::Kind::Integer;
// An entry here only makes the flag known to the parser. It takes effect through its own line in
// apply_flags, so a new flag needs both. On/off flags are declared as text because
// apply_optional_bool parses the word itself.
constexpr FlagDecl kFlags[] = {
    {"port", "APP_PORT", kText},
    {"data-dir", "APP_PROJECTS_ROOT", kText},
    {"case-library-dir", "APP_CASE_LIBRARY_DIR", kText},
    {"materials-library-dir", "APP_MATERIALS_LIBRARY_DIR", kText},
    {"public-dir", "APP_PUBLIC_DIR", kText},
    {"solver-path", "APP_SOLVER_PATH", kText},
    {"mesher-driver", "APP_MESHER_DRIVER", kText},
    {"mesher-path", "APP_MESHER_PATH", kText},
    {"mesher-args", "APP_MESHER_ARGS", kText},
    {"mesher-output-format", "APP_MESHER_OUTPUT_FORMAT", kText},
    {"mesher-dimension", "APP_MESHER_DIMENSION", kInt},
    {"mesher-global-size", "APP_MESHER_GLOBAL_SIZE", detail::FlagSet::Kind::Real},
    {"mesher-algorithm-2d", "APP_MESHER_ALGORITHM_2D", kInt},
    {"mesher-algorithm-3d", "APP_MESHER_ALGORITHM_3D", kInt},
    {"mesher-element-order", "APP_MESHER_ELEMENT_ORDER", kInt},
    {"mesher-curvature-elements", "APP_MESHER_CURVATURE_ELEMENTS", kInt},
    {"mesher-extend-from-boundary", "APP_MESHER_EXTEND_FROM_BOUNDARY", kText},
    {"mesher-recombine-all", "APP_MESHER_RECOMBINE_ALL", kText},
    {"mesher-optimize", "APP_MESHER_OPTIMIZE", kText},
    {"mesher-optimize-netgen", "APP_MESHER_OPTIMIZE_NETGEN", kText},
    {"mesher-save-all", "APP_MESHER_SAVE_ALL", kText},
    {"postprocess-command", "APP_POSTPROCESS_COMMAND", kText},
    {"postprocess-args", "APP_POSTPROCESS_ARGS", kText},
    {"preview-command", "APP_PREVIEW_COMMAND", kText},
    {"preview-args", "APP_PREVIEW_ARGS", kText},
    {"cad-inspector-command", "APP_CAD_INSPECTOR_COMMAND", kText},
    {"cad-inspector-args", "APP_CAD_INSPECTOR_ARGS", kText},
    {"formwright-command", "APP_FORMWRIGHT_COMMAND", kText},
    {"formwright-args", "APP_FORMWRIGHT_ARGS", kText},
};

Roots compute_roots()
{
    Roots r;
    r.backend = "..";
    r.repository = cleanPath("../..");
    // A runtime assets root that the environment names is the only place
    // for default tools and materials; else the program's folder is too.
    const std::string assets = getenv("APP_RUNTIME_ASSETS_ROOT", "");
    r.runtimeAssets = cleanPath(assets.empty() ? joinPath(r.backend, "runtime-assets") : assets);
    // Otherwise this stays empty, which default_materials_dir tests before it looks beside the
    // program.
    if (assets.empty())
        r.program = programFolder();
    // The first value that is set wins: APP_PYVISTA_ROOT, then APP_BACKEND_ROOT, then
    // tools/pyvista under the backend folder. APP_BACKEND_ROOT is taken as it stands, with no
    // subfolder added, and does not change the backend root.
    r.pythonTool = getenv("APP_PYVISTA_ROOT", "");
    if (r.pythonTool.empty())
        r.pythonTool = getenv("APP_BACKEND_ROOT", "");
    if (r.pythonTool.empty())
        r.pythonTool = joinPath(r.backend, "tools/pyvista");
    return r;
}

// Command and arguments of one tool: the variables, else detection.
void load_tool(const char* command_var, const char* args_var, const ToolCommand& detected,
               std::string& command, std::vector<std::string>& args)
{
    command = getenv(command_var, "");
    args = getenvToolArgs(args_var);
    // Detection counts only when both are unset, so detected arguments are not mixed with a
    // command from the environment. With only arguments given, the command stays empty.
    if (command.empty() && args.empty()) {
        command = detected.command;
        args = detected.args;
    }
}

// An empty result means that no default was found or that the driver is of neither kind. A Netgen
// driver without a Netgen program still goes on to the Gmsh test.
std::string detect_mesher_path(const std::string& driver, const Roots& roots)
{
    if (isNetgenMesherDriver(driver))
        if (std::string p = detectDefaultNetgen(roots.runtimeAssets); !p.empty())
            return p;
    if (isGmshMesherDriver(driver))
        return detectDefaultGmsh(roots.runtimeAssets);
    return std::string();
}

// A tool built beside the program (the build's bin folder) or installed in
// a folder of its own there (the desktop package's layout), for when the
// other defaults find none: the program then runs from any folder.
std::string beside_program(const Roots& roots, const std::string& name, const std::string& folder)
{
    // For "runnex" and "solver" this looks for runnex and solver/runnex under the program's
    // folder.
    return firstFileUnder(roots.program, {name, joinPath(folder, name)});
}

// A detected tool keeps its own arguments; args belong to the packaged program and are used only
// when that one is found. If neither exists, the detected value goes back with its empty command.
ToolCommand or_beside_program(ToolCommand detected, const Roots& roots, const std::string& name,
                              const std::string& folder, std::vector<std::string> args)
{
    if (!detected.command.empty())
        return detected;
    std::string found = beside_program(roots, name, folder);
    return found.empty() ? detected : ToolCommand{std::move(found), std::move(args)};
}

// The fallback is returned even when no file exists there, so the setting still names a path
// instead of being empty.
std::string program_default(const std::string& fallback, const Roots& roots,
                            const std::string& name, const std::string& folder)
{
    if (fileExists(fallback))
        return fallback;
    const std::string found = beside_program(roots, name, folder);
    return found.empty() ? fallback : found;
}

bool is_folder(const std::string& path)
{
    std::error_code ec;
    // The error_code form reports an unreadable path as false instead of throwing.
    return !path.empty() && std::filesystem::is_directory(path, ec);
}

// The system material library: the runtime assets' folder when there is
// one, else the one shipped with the program (beside it in the build and
// the desktop package, under share/ once installed).
std::string default_materials_dir(const Roots& roots)
{
    const std::string assets = joinPath(roots.runtimeAssets, "materials");
    if (is_folder(assets) || roots.program.empty())
        return assets;
    // Tried in this order. With the program in /usr/bin the second entry becomes
    // /usr/share/ombrelix/materials after cleaning.
    for (const char* shipped : {"materials", "../share/ombrelix/materials"})
        if (const std::string dir = cleanPath(joinPath(roots.program, shipped)); is_folder(dir))
            return dir;
    return assets;
}

// Detection calls are arguments of load_tool and so run even when the variables are set. The
// variables decide only which result is kept.
void load_environment(Config& c, const Roots& roots)
{
    const std::string pyvista = "ombrelix-pyvista-tool";
    // Postprocess and preview share one packaged program; its first argument, finalize-result or
    // preview, selects the task.
    load_tool("APP_POSTPROCESS_COMMAND", "APP_POSTPROCESS_ARGS",
              or_beside_program(detectDefaultPostprocess(roots.pythonTool), roots, pyvista,
                                "pyvista-tools", {"finalize-result"}),
              c.PostprocessCommand, c.PostprocessArgs);
    load_tool("APP_PREVIEW_COMMAND", "APP_PREVIEW_ARGS",
              or_beside_program(detectDefaultPreview(roots.pythonTool), roots, pyvista,
                                "pyvista-tools", {"preview"}),
              c.PreviewCommand, c.PreviewArgs);
    const std::string cad_root =
        getenv("APP_CAD_INSPECTOR_ROOT", joinPath(roots.backend, "tools/cad-inspector"));
    load_tool("APP_CAD_INSPECTOR_COMMAND", "APP_CAD_INSPECTOR_ARGS",
              or_beside_program(detectDefaultCadInspector(roots.pythonTool, cad_root), roots,
                                "ombrelix-cad-inspector", "cad-inspector-tools", {}),
              c.CadInspectorCommand, c.CadInspectorArgs);
    const std::string formwright_default = program_default(
        detectProgram(joinPath(roots.backend, "tools/occt-geometry/dist/occt-formwright"),
                      "formwright"),
        roots, "formwright", "occt-formwright");
    c.FormwrightCommand = cleanOptionalPath(getenv("APP_FORMWRIGHT_COMMAND", formwright_default));
    c.FormwrightArgs = splitEnvArgs(getenv("APP_FORMWRIGHT_ARGS", ""));
    // Must be set before the path below, since detection depends on the driver.
    c.MesherDriver = getenv("APP_MESHER_DRIVER", "gmsh-file");
    // An unset path has to stay empty here, because the next test uses that to start detection.
    c.MesherPath = cleanOptionalPath(getenv("APP_MESHER_PATH", ""));
    if (c.MesherPath.empty())
        c.MesherPath = detect_mesher_path(c.MesherDriver, roots);

    c.Port = getenv("APP_PORT", "5100");
    c.SessionToken = getenv("APP_SESSION_TOKEN", "");
    c.Version = detectDefaultVersion(roots.backend);
    // APP_DESKTOP_ENV comes first, then DESKTOP_ENV, then "dev". Lower case makes "PROD" and
    // "prod" equal.
    c.DesktopEnv = toLowerASCII(getenv("APP_DESKTOP_ENV", getenv("DESKTOP_ENV", "dev")));
    c.ProjectsRoot = cleanPath(getenv("APP_PROJECTS_ROOT", "./projects"));
    c.CaseLibraryDir = cleanOptionalPath(getenv("APP_CASE_LIBRARY_DIR", ""));
    c.CaseCatalogURL = getenv("APP_CASE_CATALOG_URL", "");
    c.CaseCatalogPublicKey = getenv("APP_CASE_CATALOG_PUBLIC_KEY", "");
    c.MaterialsLibraryDir =
        cleanPath(getenv("APP_MATERIALS_LIBRARY_DIR", default_materials_dir(roots)));
    // Needs ProjectsRoot from above: with /data/projects the default is /data/material-library,
    // beside the projects and not inside them.
    c.UserMaterialsLibraryDir = cleanPath(getenv(
        "APP_USER_MATERIALS_LIBRARY_DIR", joinPath(dirPath(c.ProjectsRoot), "material-library")));
    c.PublicDir = cleanPath(getenv("APP_PUBLIC_DIR", joinPath(roots.repository, "public")));
    c.CloudURL = getenv("APP_CLOUD_URL", "");
    while (!c.CloudURL.empty() && c.CloudURL.back() == '/')
        c.CloudURL.pop_back();
    c.CloudEnabled = getenvBool("APP_CLOUD_ENABLED", false);
    c.DeviceSignatureSecret = getenv("APP_DEVICE_SIGNATURE_SECRET", "");
    c.UpdateEndpoint = trimSpace(getenv("APP_UPDATE_ENDPOINT", ""));
    c.UpdatePublicKey = trimSpace(getenv("APP_UPDATE_PUBLIC_KEY", ""));
    const std::string solver_default = program_default(
        detectProgram(joinPath(roots.runtimeAssets, "solver/Quarlo_Call_on_exe"), "runnex"), roots,
        "runnex", "solver");
    c.SolverPath = cleanPath(getenv("APP_SOLVER_PATH", solver_default));
    c.SolverSuccessMarker = getenv("APP_SOLVER_SUCCESS_MARKER", "The solving process is done.");
    c.MesherArgs = splitEnvArgs(getenv("APP_MESHER_ARGS", ""));
    c.MesherOutputFormat = toLowerASCII(getenv("APP_MESHER_OUTPUT_FORMAT", "vtk"));
    c.MesherDimension = getenvInt("APP_MESHER_DIMENSION", 3);
    // The number readers used here accept only values above zero, so a 0 in this and the next
    // settings is the default. Setting such a variable to 0 is the same as leaving it unset.
    c.MesherGlobalSize = getenvFloat("APP_MESHER_GLOBAL_SIZE", 0);
    c.MesherAlgorithm2D = getenvInt("APP_MESHER_ALGORITHM_2D", 0);
    c.MesherAlgorithm3D = getenvInt("APP_MESHER_ALGORITHM_3D", 0);
    c.MesherElementOrder = getenvInt("APP_MESHER_ELEMENT_ORDER", 1);
    c.MesherCurvatureElements = getenvInt("APP_MESHER_CURVATURE_ELEMENTS", 0);
    // These switches have three states: an unset or unreadable variable leaves the optional empty,
    // which differs from an explicit false.
    c.MesherExtendFromBoundary = getenvOptionalBool("APP_MESHER_EXTEND_FROM_BOUNDARY");
    c.MesherRecombineAll = getenvOptionalBool("APP_MESHER_RECOMBINE_ALL");
    c.MesherOptimize = getenvOptionalBool("APP_MESHER_OPTIMIZE");
    c.MesherOptimizeNetgen = getenvOptionalBool("APP_MESHER_OPTIMIZE_NETGEN");
    c.MesherSaveAll = getenvOptionalBool("APP_MESHER_SAVE_ALL");
    // Ten minutes by default. Unlike the counts, a duration of 0 is accepted and kept.
    c.MesherTimeout = getenvDurationMillis("APP_MESHER_TIMEOUT_MS", Millis(600000));
    c.MaxConcurrentJobs = getenvInt("APP_MAX_CONCURRENT_JOBS", 1);
    // The default is 2 GiB, one more than a 32-bit int can hold, hence the 64-bit reader.
    c.MaxUploadBytes = getenvInt64("APP_MAX_UPLOAD_BYTES", 2147483648LL);
    c.MaxArchiveInflateRatio = getenvInt("APP_MAX_ARCHIVE_INFLATE_RATIO", 100);
    c.CLIRunnerTimeout = getenvDurationMillis("APP_CLI_RUNNER_TIMEOUT_MS", Millis(0));
    c.PostprocessTimeout = getenvDurationMillis("APP_POSTPROCESS_TIMEOUT_MS", Millis(0));
    c.PreviewTimeout = getenvDurationMillis("APP_PREVIEW_TIMEOUT_MS", Millis(0));
    c.DisableLocalPreview = getenvBool("APP_DISABLE_LOCAL_PREVIEW", false);
    c.LocalPreviewAllowedRoots = getenvPathList("APP_LOCAL_PREVIEW_ALLOWED_ROOTS");
    c.JobRetentionDays = getenvInt("APP_JOB_RETENTION_DAYS", 0);
    // No variable or flag changes this one.
    c.AssetGenerationKeep = 0;
    c.AiSettingsPath = cleanOptionalPath(getenv("APP_AI_SETTINGS_PATH", ""));
    c.AiSessionPath = cleanOptionalPath(getenv("APP_AI_SESSION_PATH", ""));
}

void apply_optional_bool(const detail::FlagSet& flags, const char* name, std::optional<bool>& out)
{
    // A word parseBool does not know, such as "yes", keeps the value from the environment phase.
    if (const std::string* v = flags.text(name))
        if (const auto b = parseBool(trimSpace(*v)))
            out = b;
}

void apply_positive(const detail::FlagSet& flags, const char* name, int& out)
{
    // The range test must come before the cast: 0, negative numbers and anything above 2147483647
    // leave the setting unchanged.
    if (const auto n = flags.integer(name); n && *n > 0 && *n <= INT32_MAX)
        out = static_cast<int>(*n);
}

void apply_flags(const detail::FlagSet& flags, Config& c, const Roots& roots)
{
    // A missing flag and a blank one both come back empty, and the setters below skip empty text.
    // A flag can therefore replace a setting but not clear it.
    const auto given = [&](const char* name) -> std::string {
        const std::string* v = flags.text(name);
        return v ? trimSpace(*v) : std::string();
    };
    const auto set_text = [&](const char* name, std::string& out) {
        if (std::string v = given(name); !v.empty())
            out = v;
    };
    const auto set_path = [&](const char* name, std::string& out) {
        if (std::string v = given(name); !v.empty())
            out = cleanPath(v);
    };
    // With resolve set, a first argument that names an existing relative file is made absolute.
    // The tool commands below use this; the mesher and formwright arguments are only split.
    const auto set_args = [&](const char* name, std::vector<std::string>& out, bool resolve) {
        if (std::string v = given(name); !v.empty())
            out = resolve ? resolveScriptArg(splitEnvArgs(v)) : splitEnvArgs(v);
    };
    set_text("port", c.Port);
    set_path("data-dir", c.ProjectsRoot);
    set_path("case-library-dir", c.CaseLibraryDir);
    set_path("materials-library-dir", c.MaterialsLibraryDir);
    set_path("public-dir", c.PublicDir);
    set_path("solver-path", c.SolverPath);
    set_text("mesher-driver", c.MesherDriver);
    set_path("mesher-path", c.MesherPath);
    set_args("mesher-args", c.MesherArgs, false);
    if (std::string v = given("mesher-output-format"); !v.empty())
        c.MesherOutputFormat = toLowerASCII(v);
    // Other dimensions are ignored without an error, and the earlier value stays.
    if (const auto n = flags.integer("mesher-dimension"); n && (*n == 2 || *n == 3))
        c.MesherDimension = static_cast<int>(*n);
    if (const auto x = flags.real("mesher-global-size"); x && *x > 0)
        c.MesherGlobalSize = *x;
    apply_positive(flags, "mesher-algorithm-2d", c.MesherAlgorithm2D);
    apply_positive(flags, "mesher-algorithm-3d", c.MesherAlgorithm3D);
    apply_positive(flags, "mesher-element-order", c.MesherElementOrder);
    apply_positive(flags, "mesher-curvature-elements", c.MesherCurvatureElements);
    apply_optional_bool(flags, "mesher-extend-from-boundary", c.MesherExtendFromBoundary);
    apply_optional_bool(flags, "mesher-recombine-all", c.MesherRecombineAll);
    apply_optional_bool(flags, "mesher-optimize", c.MesherOptimize);
    apply_optional_bool(flags, "mesher-optimize-netgen", c.MesherOptimizeNetgen);
    apply_optional_bool(flags, "mesher-save-all", c.MesherSaveAll);
    // Command and arguments are overridden separately: giving only the command keeps the arguments
    // chosen in the environment phase.
    set_text("postprocess-command", c.PostprocessCommand);
    set_args("postprocess-args", c.PostprocessArgs, true);
    set_text("preview-command", c.PreviewCommand);
    set_args("preview-args", c.PreviewArgs, true);
    set_text("cad-inspector-command", c.CadInspectorCommand);
    set_args("cad-inspector-args", c.CadInspectorArgs, true);
    set_path("formwright-command", c.FormwrightCommand);
    set_args("formwright-args", c.FormwrightArgs, false);

    // data-dir may have moved ProjectsRoot, so the derived folder is computed again: /work/runs
    // gives /work/material-library. A folder named by the variable is left alone.
    if (getenv("APP_USER_MATERIALS_LIBRARY_DIR", "").empty())
        c.UserMaterialsLibraryDir = joinPath(dirPath(c.ProjectsRoot), "material-library");
    // Runs after the driver and path flags so that it sees their final values. A path that is
    // already set is not detected again.
    if (c.MesherPath.empty())
        c.MesherPath = detect_mesher_path(c.MesherDriver, roots);
}

} // namespace

// The extension needs its leading dot: ".STEP" matches, "step" does not.
bool isNativeCadExtension(std::string_view ext)
{
    const std::string e = toLowerASCII(std::string(ext));
    return e == ".step" || e == ".stp" || e == ".iges" || e == ".igs" || e == ".brep";
}

Result<Config> LoadConfigArgsStrict(const std::vector<std::string>& args)
{
    const Roots roots = compute_roots();
    Config c;
    load_environment(c, roots);
    // Without arguments the environment's result is final and no flag parser is set up.
    if (args.empty())
        return {c, Error()};
    detail::FlagSet flags("kor-backend", stderr);
    for (const FlagDecl& f : kFlags)
        flags.declare(f.name, f.kind, std::string("Override ") + f.variable);
    // Parsing finishes before any flag is applied, so one bad flag cannot leave a half-changed
    // configuration.
    if (Error e = flags.parse(args))
        return {Config(), Error::wrap("parse kor-backend flags", e)};
    apply_flags(flags, c, roots);
    return {c, Error()};
}

} // namespace kor::app
