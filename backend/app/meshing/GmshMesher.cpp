// gmsh mesher and topology runs through the process runner, each in its own
// temporary folder; the failure texts are summarised from gmsh's last lines.
#include "GmshMesher.h"

#include "FdWrite.h"
#include "ProcessRunner.h"
#include "QuotedText.h"
#include "StoreFiles.h"
#include "detail/file_mode.h"
#include "detail/temp_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace kor::app {

namespace {

// Runs gmsh as a child process in a temporary folder: names are checked, the geometry and a
// generated script are written, the process runs, and its output file is read back before the
// folder goes out of scope. The meshing entry point may rewrite the script and run again, at most
// twice, when the output shows a known failure. The topology entry point runs once and also reads
// the log, from which it fills the relation maps. Both return errors as values and report the
// arguments and script they last used.
constexpr const char* kInvalidSource = "invalid geometry source";
constexpr const char* kInvalidGroupName = "invalid physical group name";
// Searched as an exact, case-sensitive substring of gmsh's output, so the wording has to stay as
// gmsh prints it.
constexpr const char* kSegmentFacet = "Invalid boundary mesh (segment-facet intersection)";
constexpr const char* kDuplicatedFacets = "duplicated facets";
constexpr const char* kInterfaceSkipped = "geometry_coherence_replaced_by_mesh_node_coherence";
constexpr const char* kPreviewLog = "gmsh_preview.log";
// Used when the configured timeout is zero or negative.
constexpr std::chrono::milliseconds kDefaultTimeout{60000};

std::string lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string stripWhitespace(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t\r\n\v\f");
    // A blank text has to return here, since substr with npos as its start would throw.
    if (first == std::string_view::npos)
        return {};
    return std::string(s.substr(first, s.find_last_not_of(" \t\r\n\v\f") - first + 1));
}

std::string joinLines(const std::vector<std::string>& lines, std::size_t from)
{
    // A start at or past the end gives an empty text; line breaks stand only between lines.
    std::string out;
    for (std::size_t i = from; i < lines.size(); ++i)
        out += (i == from ? "" : "\n") + lines[i];
    return out;
}

using WorkFolder = detail::TempFolder;

using detail::writeFileMode;

bool hasUnsafeGroupName(const mesherRequest& r)
{
    // Group names end up inside a quoted string on one script line, and escapeGmshString touches
    // only quotes and backslashes, so a line break in a name has to be refused here.
    return std::any_of(r.PhysicalGroups.begin(), r.PhysicalGroups.end(),
                       [](const meshPhysicalGroup& g) {
                           return std::any_of(g.Name.begin(), g.Name.end(), [](char c) {
                               // Without the cast, UTF-8 bytes would be negative where char is
                               // signed and would count as control characters.
                               return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
                           });
                       });
}

std::int64_t runDimension(const mesherRequest& r, const Config& cfg)
{
    // Only 2 and 3 count as a choice: request 0 with configuration 2 runs in 2-D, request 1 with
    // configuration 0 runs in 3-D.
    if (r.Dimension == 2 || r.Dimension == 3)
        return r.Dimension;
    if (cfg.MesherDimension == 2 || cfg.MesherDimension == 3)
        return cfg.MesherDimension;
    return 3;
}

std::chrono::milliseconds mesherTimeout(const Config& cfg)
{
    // The cast rounds toward zero, so a value under one millisecond also gets the default.
    const auto t = std::chrono::duration_cast<std::chrono::milliseconds>(cfg.MesherTimeout);
    return t.count() > 0 ? t : kDefaultTimeout;
}

// One gmsh run; the wrapped texts of start and context failures.
struct GmshRun {
    // The first three members are references, so the object must not outlive the call that owns
    // the folder.
    const WorkFolder& folder;
    const Config& cfg;
    const Context& ctx;
    std::string path;
    std::chrono::milliseconds timeout;

    // Reports only runs that did not finish by themselves. A non-zero exit code is returned as a
    // normal result, because the caller has to look at the output before it decides between a
    // retry and a failure.
    Result<ExecResult> operator()(const std::vector<std::string>& args, const char* failed,
                                  const char* timedOut) const
    {
        ExecSpec spec;
        spec.Name = "gmsh mesher";
        spec.Path = path;
        spec.Args = args;
        // The working folder makes the bare script and output names in the arguments resolve
        // inside the temporary folder.
        spec.Dir = folder.path();
        spec.Timeout = timeout;
        auto run = execProcess(ctx, spec);
        if (run.err)
            return {{}, Error::make(std::string(failed) + ": " + run.err.text())};
        // Tested before Err, so that a timeout reads as an exceeded deadline whatever else the
        // runner reports.
        if (run.value.TimedOut)
            return {{},
                    Error::make(std::string(timedOut) + ": " + context_deadline_exceeded().text())};
        if (run.value.Err)
            return {{}, Error::make(std::string(timedOut) + ": " + run.value.Err.text())};
        return run;
    }
};

bool tailContains(const ExecResult& r, const char* text)
{
    // Only the lines kept in Tail are searched, and a text broken over two lines is not found.
    return joinLines(r.Tail, 0).find(text) != std::string::npos;
}

} // namespace

json::Value gmshMesherEffectiveSettings::toJSON() const
{
    const auto texts = [](const std::vector<std::string>& list) {
        json::Value a = json::Value::array();
        for (const std::string& s : list)
            a.push_back(json::Value(s));
        return a;
    };
    json::Value v = json::Value::record();
    v.set("curvature_elements", static_cast<long long>(CurvatureElements));
    if (CurvatureRefinementRetried)
        v.set("curvature_refinement_retried", true);
    v.set("mesher_path", MesherPath);
    // Empty optional lists and a false retry flag leave their key out, while command_args is
    // written even when empty.
    if (!MesherArgs.empty())
        v.set("mesher_args", texts(MesherArgs));
    v.set("command_args", texts(CommandArgs));
    v.set("timeout_ms", static_cast<long long>(TimeoutMillis));
    v.set("output_format", OutputFormat);
    v.set("dimension", static_cast<long long>(Dimension));
    v.set("script_name", ScriptName);
    if (!Skipped.empty())
        v.set("skipped", texts(Skipped));
    return v;
}

bool isUnsupportedMesherDriver(std::string_view name)
{
    // Case and outer blanks do not matter, and a blank name counts as supported.
    const std::string d = lower(stripWhitespace(name));
    return !(d.empty() || d == "command" || d == "gmsh" || d == "gmsh-file" || d == "netgen" ||
             d == "netgen-file");
}

gmshFormat gmshOutputFormat(std::string_view name)
{
    // The requested name, the file extension and gmsh's own format name differ: "msh" is saved as
    // .msh with the format msh2. Other names, "msh2" among them, give a default value that the
    // caller recognises by its known flag.
    if (lower(stripWhitespace(name)) == "msh")
        return {"msh", "msh2", true};
    return {};
}

bool isGmshProblemLine(std::string_view line)
{
    const std::string l = lower(stripWhitespace(line));
    // The prefix test works on the stripped lower-case line. The later tests find the words
    // further inside a line, behind a prefix, with gmsh's padded spelling or with a single blank
    // before the colon.
    if (l.rfind("error", 0) == 0 || l.rfind("fatal", 0) == 0)
        return true;
    if (line.find("Error   :") != std::string_view::npos ||
        line.find("Fatal   :") != std::string_view::npos)
        return true;
    return l.find("error :") != std::string::npos || l.find("fatal :") != std::string::npos;
}

std::string summarizeGmshLogTail(const std::vector<std::string>& tail)
{
    std::vector<std::string> problems;
    for (const std::string& l : tail)
        if (!stripWhitespace(l).empty() && isGmshProblemLine(l))
            problems.push_back(stripWhitespace(l));
    // Problem lines replace the whole tail when there are some; otherwise the raw tail is used,
    // blank lines included. Of 11 lines the join starts at index 3 and keeps the last 8.
    const std::vector<std::string>& source = problems.empty() ? tail : problems;
    return joinLines(source, source.size() > 8 ? source.size() - 8 : 0);
}

Error formatGmshProcessFailure(const std::string& label, int exitCode,
                               const std::vector<std::string>& tail)
{
    const std::string summary = summarizeGmshLogTail(tail);
    std::string text = label + " failed: exit code " + std::to_string(exitCode);
    if (!summary.empty())
        text += ": " + summary;
    return Error::make(text);
}

// The request is taken by value because the steps below change it: the curvature count and the two
// coherence flags are set for a retry, the script is rebuilt from them, and the settings report
// the final values.
Result<mesherResult> runGmshFileMesherContext(const Context& ctx, const Config& cfg,
                                              const std::string& mesherPath,
                                              const std::string& sourceName,
                                              std::string_view geometry, mesherRequest request)
{
    // The name becomes a path in the temporary folder and a Merge line in the script, so it is
    // checked before anything is written.
    if (!isSafeFileName(sourceName))
        return {{}, Error::make(kInvalidSource)};
    if (hasUnsafeGroupName(request))
        return {{}, Error::make(kInvalidGroupName)};
    const gmshFormat format = gmshOutputFormat(request.OutputFormat);
    if (!format.known)
        return {{},
                Error::make("unsupported gmsh output format " + kor::quoted(request.OutputFormat))};
    const std::int64_t dim = runDimension(request, cfg);
    WorkFolder folder;
    if (Error e = folder.make("kor-gmsh-"))
        return {{}, e};
    if (Error e = writeFileMode(folder.file(sourceName), geometry, 0644))
        return {{}, e};
    const std::string output = "generated_mesh." + format.extension;
    // Prepared geometry makes the script address entities through its korMap arrays instead of by
    // the request's ids.
    if (!request.PreparedGeometry.empty()) {
        if (Error e =
                writeFileMode(folder.file(kPreparedGeometryName), request.PreparedGeometry, 0600))
            return {{}, e};
        request.UsePreparedGeometry = true;
    }
    // Remembered for the retry, which may change only a count chosen here and not one given by the
    // caller. The number is filled in although curvatureElements would choose the same, because
    // doubling a 0 would leave it 0.
    const bool autoCurvature = request.SizingMode == "auto" && request.CurvatureElements == 0;
    if (autoCurvature)
        request.CurvatureElements = request.SizePreset == "fine"     ? 96
                                    : request.SizePreset == "coarse" ? 24
                                                                     : 48;

    gmshScript script;
    // Builds from the request as it stands at the call and overwrites the script file, so changes
    // to the request must come first. The variable script then holds the text of the latest run.
    const auto writeScript = [&]() -> Error {
        script = buildGmshGeoScript(sourceName, request, cfg);
        return writeFileMode(folder.file(kGmshScriptName), script.Text, 0644);
    };
    if (Error e = writeScript())
        return {{}, e};
    const GmshRun gmsh{folder, cfg, ctx, mesherPath, mesherTimeout(cfg)};
    std::vector<std::string> args = {
        kGmshScriptName, "-" + std::to_string(dim), "-o", output, "-format", format.format};
    args.insert(args.end(), cfg.MesherArgs.begin(), cfg.MesherArgs.end());
    auto run = gmsh(args, "gmsh mesher failed", "gmsh mesher timed out");
    if (run.err)
        return {{}, run.err};

    bool curvatureRetried = false;
    // The retry is made once and doubles the count, for example 48 to 96.
    if (dim == 3 && autoCurvature && run.value.ExitCode != 0 &&
        tailContains(run.value, kSegmentFacet)) {
        request.CurvatureElements *= 2;
        curvatureRetried = true;
        if (Error e = writeScript())
            return {{}, e};
        // A failed run may leave a partial file, which would otherwise be read as the output of
        // the next one.
        std::filesystem::remove(folder.file(output));
        run = gmsh(args, "gmsh curvature retry failed", "gmsh curvature retry timed out");
        if (run.err)
            return {{}, run.err};
    }
    bool interfaceRetried = false;
    // Looks at the latest run, so this retry can follow the curvature retry and then keeps its
    // doubled count.
    if (dim == 3 && run.value.ExitCode != 0 && tailContains(run.value, kDuplicatedFacets)) {
        // Prepared geometry is switched off together with its korMap lookups, so the script
        // neither fuses the bodies nor checks them for overlap; duplicate nodes are merged after
        // meshing instead.
        request.UsePreparedGeometry = false;
        request.MeshNodeCoherence = true;
        if (Error e = writeScript())
            return {{}, e};
        std::filesystem::remove(folder.file(output));
        // This script meshes and saves by itself, so the dimension, output and format switches are
        // dropped. The name it saves under has to equal output.
        args = {kGmshScriptName, "-parse_and_exit", "-nopopup"};
        args.insert(args.end(), cfg.MesherArgs.begin(), cfg.MesherArgs.end());
        run = gmsh(args, "gmsh mesher interface retry failed",
                   "gmsh mesher interface retry timed out");
        if (run.err)
            return {{}, run.err};
        interfaceRetried = true;
    }
    if (run.value.ExitCode != 0)
        return {{}, formatGmshProcessFailure("gmsh mesher", run.value.ExitCode, run.value.Tail)};
    // An exit code of 0 is not enough; the file has to be there as well.
    auto content = readFileBytes(folder.file(output));
    if (content.err)
        return {{}, Error::make("gmsh did not produce " + output + ": " + content.err.text())};

    mesherResult result;
    result.FileName = output;
    result.Content = std::move(content.value);
    result.Driver = "gmsh-file";
    result.ScriptName = kGmshScriptName;
    result.Script = std::move(script.Text);
    gmshMesherEffectiveSettings& eff = result.EffectiveSettings;
    eff.CurvatureElements = request.CurvatureElements;
    eff.CurvatureRefinementRetried = curvatureRetried;
    eff.MesherPath = mesherPath;
    eff.MesherArgs = cfg.MesherArgs;
    // These are the arguments of the last run, which differ from the first ones after an interface
    // retry.
    eff.CommandArgs = args;
    eff.TimeoutMillis = mesherTimeout(cfg).count();
    eff.OutputFormat = request.OutputFormat;
    eff.Dimension = dim;
    eff.ScriptName = kGmshScriptName;
    // Assigned before the push below, since the assignment replaces the whole list.
    eff.Skipped = std::move(script.Skipped);
    if (interfaceRetried)
        eff.Skipped.push_back(kInterfaceSkipped);
    return {std::move(result), Error()};
}

Result<mesherResult> computeGmshTopology(const Context& ctx, const Config& cfg,
                                         const std::string& gmshPath,
                                         const std::string& geometryFileName,
                                         const gmshLineCallback& onLine, std::string_view geometry)
{
    if (!isSafeFileName(geometryFileName))
        return {{}, Error::make(kInvalidSource)};
    WorkFolder folder;
    if (Error e = folder.make("kor-gmsh-preview-"))
        return {{}, e};
    if (Error e = writeFileMode(folder.file(geometryFileName), geometry, 0644))
        return {{}, e};
    // The tail adds the volume labels and the Save line that produces the file read back below.
    const std::string script =
        buildGmshGeometryTopologyScript(geometryFileName) + gmshTopologyScriptTail();
    if (Error e = writeFileMode(folder.file(kGmshScriptName), script, 0644))
        return {{}, e};
    ExecSpec spec;
    spec.Name = "gmsh geometry preview";
    spec.Path = gmshPath;
    spec.Args = {kGmshScriptName, "-parse_and_exit"};
    spec.Args.insert(spec.Args.end(), cfg.MesherArgs.begin(), cfg.MesherArgs.end());
    spec.Dir = folder.path();
    // The marker lines are parsed from this full log, because the result's Tail holds just the
    // last lines.
    spec.LogPath = folder.file(kPreviewLog);
    spec.OnLine = onLine;
    auto run = execProcess(ctx, spec);
    if (run.err)
        return {{}, Error::make("gmsh geometry preview failed: " + run.err.text())};
    // A cancelled or expired context is returned as it is, ahead of errors that are only its
    // consequence.
    if (Error e = ctx.err())
        return {{}, e};
    if (run.value.Err)
        return {{}, run.value.Err};
    auto prepared = readFileBytes(folder.file(kPreparedGeometryName));
    // The exit code is judged before the read error, so a failed run is explained by gmsh's own
    // lines and not by the missing file.
    if (run.value.ExitCode != 0)
        return {{}, formatGmshProcessFailure("gmsh topology", run.value.ExitCode, run.value.Tail)};
    if (prepared.err)
        return {{}, Error::make("gmsh did not produce prepared geometry: " + prepared.err.text())};

    mesherResult result;
    result.PreparedGeometry = std::move(prepared.value);
    result.FileName = kPreparedGeometryName;
    result.Driver = "gmsh-file";
    result.ScriptName = kGmshScriptName;
    result.Script = script;
    gmshMesherEffectiveSettings& eff = result.EffectiveSettings;
    eff.MesherPath = gmshPath;
    eff.MesherArgs = cfg.MesherArgs;
    eff.CommandArgs = spec.Args;
    // Fixed values for the report; the command line passes neither a format nor a dimension.
    eff.OutputFormat = "vtk";
    eff.Dimension = 2;
    eff.ScriptName = kGmshScriptName;
    // An unreadable log is no failure: the geometry is still returned, with the relation maps left
    // as they were constructed.
    if (const auto log = readFileBytes(folder.file(kPreviewLog)); !log.err) {
        result.FaceVolumes = parseFaceVolumeMap(log.value);
        result.FaceCurves = parseFaceCurveMap(log.value);
        result.CurvePoints = parseCurvePointMap(log.value);
        result.EntityInfo = parseGeometryEntityInfo(log.value);
    }
    return {std::move(result), Error()};
}

} // namespace kor::app
