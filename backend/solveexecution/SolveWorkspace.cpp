// The file-system side of solve execution: the attempt's workspace laid out
// from its revision, the solver run in place or staged into a short folder,
// one run per post-processing pass, the output manifest and the raw outputs
// stored as artifacts. Only regular files are copied, gathered or stored:
// a link is never followed and a FIFO is never opened for reading.
#include "detail/solve_steps.h"

#include "AtomicFile.h"
#include "JsonText.h"
#include "Reader.h"
#include "SolverLaunchInput.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace kor::solveexecution {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPassPrefix = "postprocessing_";
// 64 shifted left by 20 bits is 67,108,864 bytes.
constexpr std::size_t kMaxDocumentBytes = std::size_t(64) << 20;

// Gives the first entry with the role, or null. The pointer refers into the list, so the manifest
// must outlive it.
const projectrevision::ManifestArtifact*
findRole(const std::vector<projectrevision::ManifestArtifact>& list, const std::string& role)
{
    for (const auto& a : list)
        if (a.Role == role)
            return &a;
    return nullptr;
}

// A revision whose content cannot be laid out for a run: the input's
// fault, as the launch input's own refusals are.
Error invalidRevision(std::string text)
{
    // The chained error is what makes classifyPreparationFailure answer VALIDATION_FAILED; a plain
    // Error::make would be reported as RESOURCE_UNAVAILABLE.
    return Error::chain(std::move(text), preprocess::ErrInvalidLaunchInput());
}

// A folder that already exists is not an error. The mode is set afterwards because the process
// umask can narrow the one given at creation; this applies to the last folder of the path, not to
// parents created on the way.
Error makeFolder(const std::string& path)
{
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec)
        return Error::make("mkdir " + path + ": " + ec.message());
    ::chmod(path.c_str(), 0755);
    return Error();
}

// A regular file opened for reading without following a link; FIFOs and
// devices are refused before any blocking read.
Result<std::unique_ptr<FdReader>> openRegular(const std::string& path)
{
    // O_NOFOLLOW makes the open fail when the last path component is a link. O_NONBLOCK lets the
    // open of a FIFO return at once instead of waiting for a writer, so the type can be checked
    // next.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return {nullptr, Error::make("open " + path + ": " + std::strerror(errno))};
    auto reader = std::make_unique<FdReader>(fd);
    // The type is taken from the open descriptor, not from the path, so it describes the very file
    // that will be read even if the path is replaced meanwhile. Once the file is known to be
    // regular, the non-blocking flag is cleared.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return {nullptr, Error::make("open " + path + ": not a regular file")};
    ::fcntl(fd, F_SETFL, 0);
    return {std::move(reader), Error()};
}

Result<std::string> readDocument(const std::string& path)
{
    auto reader = openRegular(path);
    if (reader.err)
        return {"", reader.err};
    std::string text;
    char buf[65536];
    for (;;) {
        auto got = reader.value->read(buf, sizeof buf);
        if (got.err)
            return {"", got.err};
        if (got.value == 0)
            return {std::move(text), Error()};
        // Checked before appending, so the text never grows past the limit. A document of exactly
        // 64 MiB is accepted.
        if (text.size() + got.value > kMaxDocumentBytes)
            return {"", Error::make(path + ": document exceeds 64 MiB")};
        text.append(buf, got.value);
    }
}

std::string joinRel(const std::string& a, const std::string& b)
{
    // Without the test, entries at the root would come out as "/a.vtk" instead of "a.vtk".
    return a.empty() ? b : a + "/" + b;
}

// Sorted entries of one folder: names with their link-free types.
std::vector<std::pair<std::string, fs::file_type>> sortedEntries(const std::string& folder,
                                                                 std::error_code& ec)
{
    std::vector<std::pair<std::string, fs::file_type>> out;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // A failure to read one entry's type is not reported through ec. Such an entry gets a type
        // that is neither regular nor directory, and the callers pass over it.
        std::error_code typeErr;
        out.emplace_back(it->path().filename().string(), it->symlink_status(typeErr).type());
    }
    // Directory order is unspecified, so sorting makes walks and copies repeatable.
    std::sort(out.begin(), out.end());
    return out;
}

// Depth first, entries in lexical order; visit gets each regular file.
Error walkRegularFiles(const std::string& root, const std::string& rel,
                       const std::function<Error(const std::string& rel)>& visit)
{
    std::error_code ec;
    const auto entries = sortedEntries(rel.empty() ? root : root + "/" + rel, ec);
    if (ec)
        return Error::make("walk " + root + "/" + rel + ": " + ec.message());
    // Links, FIFOs and devices match neither branch and are skipped. A folder "a" is walked before
    // a file "a.vtk" beside it, and the first error ends the whole walk.
    for (const auto& [name, type] : entries) {
        const std::string child = joinRel(rel, name);
        if (type == fs::file_type::directory) {
            if (Error e = walkRegularFiles(root, child, visit))
                return e;
        } else if (type == fs::file_type::regular) {
            if (Error e = visit(child))
                return e;
        }
    }
    return Error();
}

Error copyRegular(const std::string& from, const std::string& to)
{
    return preprocess::copyFile(from, to);
}

json::Value filesJSON(const std::vector<std::string>& files)
{
    json::Value list = json::Value::array();
    for (const std::string& f : files)
        list.push_back(f);
    return list;
}

// Removes a folder with everything in it when the scope ends.
class FolderGuard {
public:
    // An empty path means there is nothing to remove, which lets a caller create the guard whether
    // or not it made a folder.
    explicit FolderGuard(std::string path) : path_(std::move(path)) {}
    ~FolderGuard()
    {
        // The overload taking an error code is used so that a failed removal does not throw out of
        // the destructor.
        std::error_code ec;
        if (!path_.empty())
            fs::remove_all(path_, ec);
    }
    // A copy would delete the folder while the other guard's owner still uses it.
    FolderGuard(const FolderGuard&) = delete;
    FolderGuard& operator=(const FolderGuard&) = delete;

private:
    std::string path_;
};

// Uses the same rule as the final outcome, so the plan goes on exactly when the attempt would be
// recorded as SUCCEEDED, degraded or not.
bool succeeded(const Context& ctx, const Error& runErr, const ProcessResult& r)
{
    return outcomeCommand(ctx, runErr, r).State == "SUCCEEDED";
}

} // namespace

// Lays out the folder in an order that matters: the mesh manifest must be on disk before the mesh
// name can be read from it, and the meshes are stored before the launch input is prepared. On an
// error the partly filled folder is left in place.
Result<solverWorkspace> prepareWorkspace(const Context& ctx, const Options& options,
                                         RevisionReader& revisions, artifactstore::Store& artifacts,
                                         const runtime::JobView& job,
                                         const runtime::Attempt& attempt)
{
    auto manifest = revisions.Manifest(ctx, job.Job.ProjectRevisionID);
    if (manifest.err)
        return {{}, Error::wrap("read project revision", manifest.err)};
    const auto& m = manifest.value;
    solverWorkspace ws;
    // This path is relative to the project folder and is the one handed to StartAttempt; the
    // absolute one below serves file access.
    ws.RelativeWorkFolder =
        "jobs/" + job.Job.ID + "/attempts/s-" + attempt.WorkspaceKey() + "/work";
    ws.WorkFolder = options.ProjectsRoot + "/" + job.Job.ProjectID + "/" + ws.RelativeWorkFolder;
    ws.SolverLogPath = ws.WorkFolder + "/logs/solver.log";
    const std::string work = ws.WorkFolder;
    if (Error e = makeFolder(work + "/input"))
        return {{}, e};
    const auto* input = findRole(m.Compiled, "solver-input");
    if (!input)
        return {{}, invalidRevision("project revision has no solver input artifact")};
    // Read once: the bytes read (and checked against their digest) are
    // the ones parsed and the ones written for the solver.
    auto inputText = artifactstore::ReadArtifact(ctx, artifacts, input->ArtifactID);
    if (inputText.err)
        return {{}, Error::wrap("materialize solver input", inputText.err)};
    // Parsed before anything is written, so input that is not a JSON object is refused without
    // leaving a Kor.json behind.
    auto decoded = json::parse(inputText.value);
    if (decoded.err || !decoded.value.is_object())
        return {{},
                invalidRevision("decode solver input: " +
                                (decoded.err ? decoded.err.text()
                                             : std::string("solver input is not a JSON object")))};
    if (Error e = write_file_atomic(work + "/input/Kor.json", inputText.value))
        return {{}, Error::wrap("materialize solver input", e)};
    // The manifest names the mesh file and the reference supplies its content, so neither is of
    // use without the other.
    const auto* meshManifest = findRole(m.Authored, "mesh-manifest");
    const auto* activeMesh = findRole(m.References, "active-mesh");
    if (!meshManifest || !activeMesh)
        return {{}, invalidRevision("project revision has no active mesh closure")};
    if (Error e = artifacts.Materialize(ctx, meshManifest->ArtifactID,
                                        work + "/input/mesh_manifest.json"))
        return {{}, Error::wrap("materialize mesh manifest", e)};
    // Finds the file name in the manifest just stored; the mesh must be saved under that name.
    auto meshName = preprocess::ReadActiveSolverMesh(work + "/input");
    if (meshName.err)
        return {{}, meshName.err};
    // With an empty name the destination below would be the input folder itself.
    if (meshName.value.empty())
        return {{}, invalidRevision("active mesh filename is missing")};
    if (Error e =
            artifacts.Materialize(ctx, activeMesh->ArtifactID, work + "/input/" + meshName.value))
        return {{}, Error::wrap("materialize active mesh", e)};
    // Both meshes are optional: a role absent from the references is skipped, and the calculation
    // folder is made when one is present.
    for (const auto& [role, file] : {std::pair{"calculation-boundary-mesh", "mesh_boundary.vtk"},
                                     std::pair{"calculation-edge-mesh", "mesh_edge.vtk"}}) {
        const auto* ref = findRole(m.References, role);
        if (!ref)
            continue;
        if (Error e = makeFolder(work + "/output/calculation"))
            return {{}, e};
        if (Error e =
                artifacts.Materialize(ctx, ref->ArtifactID, work + "/output/calculation/" + file))
            return {{}, Error::wrap(std::string("materialize ") + role, e)};
    }
    auto launch = preprocess::PrepareSolverLaunchInput(work, decoded.value);
    if (launch.err)
        return {{}, launch.err};
    // These three values become the solver's command line arguments, in the order dimension, mesh
    // prefix, problem type.
    ws.Dimension = launch.value.Dimension;
    ws.MeshPrefix = launch.value.MeshPrefix;
    ws.ProblemType = launch.value.ProblemType;
    // Optional as well. Without this file readSolverPasses finds no passes and the solver runs
    // once.
    if (const auto* post = findRole(m.Compiled, "solver-postprocessing"))
        if (Error e =
                artifacts.Materialize(ctx, post->ArtifactID, work + "/output/postprocessing.json"))
            return {{}, Error::wrap("materialize postprocessing", e)};
    // Required even when there is no post-processing request.
    const auto* compilation = findRole(m.Compiled, "compilation-manifest");
    if (!compilation)
        return {{}, invalidRevision("project revision has no compilation manifest artifact")};
    if (Error e = artifacts.Materialize(ctx, compilation->ArtifactID,
                                        work + "/output/compilation_manifest.json"))
        return {{}, Error::wrap("materialize compilation manifest", e)};
    return {std::move(ws), Error()};
}

Result<std::set<std::string>> relativeFileSet(const std::string& folder)
{
    std::set<std::string> out;
    std::error_code ec;
    // The folder's own status is taken without following a link, so a link to a folder is refused
    // here, as is a missing folder.
    if (!fs::is_directory(fs::symlink_status(folder, ec)))
        return {{}, Error::make("walk " + folder + ": not a folder")};
    Error e = walkRegularFiles(folder, "", [&out](const std::string& rel) {
        out.insert(rel);
        return Error();
    });
    return {std::move(out), e};
}

// Compares names, not contents: a file that existed before and was rewritten by the solver is not
// listed. With {"Kor.msh"} earlier and {"Kor.msh", "a.vtk"} now, the result is {"a.vtk"}.
// std::set_difference needs sorted input, which std::set provides.
Result<std::vector<std::string>> newRelativeFiles(const std::string& folder,
                                                  const std::set<std::string>& earlier)
{
    auto now = relativeFileSet(folder);
    if (now.err)
        return {{}, now.err};
    std::vector<std::string> out;
    std::set_difference(now.value.begin(), now.value.end(), earlier.begin(), earlier.end(),
                        std::back_inserter(out));
    return {std::move(out), Error()};
}

Error copySelectedFiles(const std::string& from, const std::string& to,
                        const std::vector<std::string>& paths)
{
    // Stops at the first failure; files copied before it stay in the destination.
    for (const std::string& rel : paths)
        if (Error e = copyRegular(from + "/" + rel, to + "/" + rel))
            return e;
    return Error();
}

// Returns the names present in the staging output before the run. The caller subtracts them
// afterwards, so inputs are not collected as results.
Result<std::set<std::string>> stageSolverInputs(const std::string& runFolder,
                                                const std::string& staging)
{
    if (Error e = makeFolder(staging + "/output"))
        return {{}, e};
    std::error_code ec;
    const auto entries = sortedEntries(runFolder + "/output", ec);
    if (ec)
        return {{}, Error::make("read " + runFolder + "/output: " + ec.message())};
    for (const auto& [name, type] : entries) {
        // rfind with position 0 is a prefix test. "Kor.msh" and "postprocessing.json" are copied,
        // while "compilation_manifest.json" and the calculation folder are not.
        if (type != fs::file_type::regular ||
            (name.rfind("Kor.", 0) != 0 && name != "postprocessing.json"))
            continue;
        if (Error e = copyRegular(runFolder + "/output/" + name, staging + "/output/" + name))
            return {{}, e};
    }
    return relativeFileSet(staging + "/output");
}

// Runs the solver in the given folder, or in a temporary one when the path reaches
// kMaxRunFolderBytes. In the second case inputs are copied over first and new files are copied
// back afterwards, so the caller finds the outputs in runFolder either way.
std::pair<ProcessResult, Error> executeSolverProcess(const Context& ctx, const Options& options,
                                                     ProcessExecutor& process,
                                                     const std::string& runFolder,
                                                     const std::string& logPath,
                                                     const solverWorkspace& ws)
{
    std::string dir = runFolder;
    std::string staging;
    std::set<std::string> staged;
    if (runFolder.size() >= kMaxRunFolderBytes) {
        // mkdtemp replaces the X characters in place, so the string must be writable and holds the
        // real folder name afterwards.
        std::string pattern = (fs::temp_directory_path() / "ombrelix-solver-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            return {
                {},
                Error::make(std::string("create short Solver workdir: ") + std::strerror(errno))};
        staging = pattern;
    }
    // Created before the checks below, so each later return removes the temporary folder. If none
    // was made the path is empty and nothing happens.
    FolderGuard removeStaging(staging);
    if (!staging.empty()) {
        // The system's temporary folder can itself have a long path, in which case staging gains
        // nothing.
        if (staging.size() >= kMaxRunFolderBytes)
            return {{}, Error::make("temporary Solver workdir is too long: " + staging)};
        auto set = stageSolverInputs(runFolder, staging);
        if (set.err)
            return {{}, set.err};
        staged = std::move(set.value);
        dir = staging;
    }
    ProcessSpec spec;
    spec.Path = options.SolverPath;
    spec.Args = {ws.Dimension, ws.MeshPrefix, ws.ProblemType};
    spec.Dir = dir;
    spec.Env = options.SolverEnv;
    spec.Timeout = options.Timeout;
    // The log goes to the caller's path, not into the staging folder, so it is still there after
    // that folder is removed.
    spec.LogPath = logPath;
    spec.SuccessMarker = options.SuccessMarker;
    auto run = process.Execute(ctx, spec);
    // Done whatever the run's result, so partial outputs of a failed or cancelled run reach the
    // workspace before the guard deletes the staging folder. A failure to collect is returned in
    // place of the run's own error.
    if (!staging.empty()) {
        auto fresh = newRelativeFiles(staging + "/output", staged);
        if (fresh.err)
            return {run.value, fresh.err};
        if (Error e = copySelectedFiles(staging + "/output", runFolder + "/output", fresh.value))
            return {run.value, Error::wrap("collect staged Solver output", e)};
    }
    return {run.value, run.err};
}

// Gives the number by which passes are sorted, or 0 when there is no valid one.
// "postprocessing_12" gives 12, "7" gives 7, and "postprocessing_x" or a number too large for long
// long gives 0.
long long postprocessingIndex(const std::string& key)
{
    const std::string rest =
        key.rfind(kPassPrefix, 0) == 0 ? key.substr(std::strlen(kPassPrefix)) : key;
    if (rest.empty())
        return 0;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would look like a failure.
    errno = 0;
    const long long n = std::strtoll(rest.c_str(), &end, 10);
    // strtoll accepts leading blanks, which this test refuses. One leading sign is allowed.
    const bool digitsOnly = std::all_of(rest.begin() + (rest[0] == '+' || rest[0] == '-'),
                                        rest.end(), [](char c) { return c >= '0' && c <= '9'; });
    // The size test rejects a lone sign, for which all_of over an empty range is true.
    return (errno == 0 && *end == '\0' && digitsOnly &&
            rest.size() > std::size_t(rest[0] == '+' || rest[0] == '-'))
               ? n
               : 0;
}

// Pairs each "postprocessing_" member of the request with its projection from the compilation
// manifest, in numeric order. No request file means an empty list without an error.
Result<std::vector<solverPass>> readSolverPasses(const std::string& work)
{
    std::error_code ec;
    const std::string requestPath = work + "/output/postprocessing.json";
    // A dangling link counts as existing here, so it is refused when opened rather than taken for
    // a missing request.
    if (!fs::exists(fs::symlink_status(requestPath, ec)))
        return {{}, Error()};
    auto requestText = readDocument(requestPath);
    if (requestText.err)
        return {{}, requestText.err};
    // Each member's value is kept as raw JSON text, so a pass can be handed its entry without
    // rebuilding it from parsed values.
    auto members = json::raw_members(json::first_value_text(requestText.value));
    if (members.err || json::first_value_text(requestText.value).empty())
        return {{},
                Error::wrap("decode solver postprocessing",
                            members.err ? members.err : Error::make("not a JSON object"))};
    auto manifestText = readDocument(work + "/output/compilation_manifest.json");
    if (manifestText.err)
        return {{}, manifestText.err};
    auto manifest = json::parse(manifestText.value);
    std::map<std::string, postprocessingProjection> byKey;
    const json::Value* list = manifest.err || !manifest.value.is_object()
                                  ? nullptr
                                  : manifest.value.find("postprocessing_projections");
    // A missing or null list is accepted as having no projections; a value of another type is an
    // error.
    if (manifest.err || (list && !list->is_null() && !list->is_array()))
        return {{},
                Error::wrap("decode compilation manifest",
                            manifest.err
                                ? manifest.err
                                : Error::make("postprocessing_projections is not a list"))};
    for (const json::Value& item :
         list && list->is_array() ? list->items() : std::vector<json::Value>{}) {
        if (!item.is_object())
            return {{}, Error::make("decode compilation manifest: projection is not an object")};
        // A field that is absent or not a string becomes an empty string instead of an error.
        const auto textOf = [&item](const char* key) {
            const json::Value* v = item.find(key);
            return v && v->is_string() ? v->text() : std::string();
        };
        postprocessingProjection p{textOf("assignment_id"), textOf("compiled_key"), textOf("type"),
                                   textOf("quantity")};
        // If two projections share a compiled key, the later one replaces the earlier.
        byKey[p.CompiledKey] = p;
    }
    std::vector<json::RawMember> entries;
    // Members without the prefix are ignored and start no pass.
    for (auto& member : members.value)
        if (member.first.rfind(kPassPrefix, 0) == 0)
            entries.push_back(std::move(member));
    // Sorting by number puts "postprocessing_2" before "postprocessing_10", which a text
    // comparison would reverse. The stable sort keeps the document's order for keys with equal
    // numbers, such as several without a valid one that all count as 0.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const json::RawMember& a, const json::RawMember& b) {
                         return postprocessingIndex(a.first) < postprocessingIndex(b.first);
                     });
    std::vector<solverPass> passes;
    for (const auto& [key, raw] : entries) {
        const auto found = byKey.find(key);
        // An entry without a projection could not be described in the output manifest, so it is
        // refused before any solver run.
        if (found == byKey.end())
            return {{}, Error::make("compilation manifest has no projection for " + key)};
        passes.push_back({found->second, raw});
    }
    return {std::move(passes), Error()};
}

// Gives one pass a folder of its own with the shared "Kor." files and a request holding a single
// entry. Results of earlier passes lie in subfolders of the work output and are therefore not
// copied in.
Error prepareSolverPass(const std::string& work, const std::string& passFolder,
                        const solverPass& pass)
{
    if (Error e = makeFolder(passFolder + "/output"))
        return e;
    std::error_code ec;
    const auto entries = sortedEntries(work + "/output", ec);
    if (ec)
        return Error::make("read " + work + "/output: " + ec.message());
    for (const auto& [name, type] : entries)
        if (type == fs::file_type::regular && name.rfind("Kor.", 0) == 0)
            if (Error e = copyRegular(work + "/output/" + name, passFolder + "/output/" + name))
                return e;
    auto entry = json::compact(pass.Entry);
    if (entry.err)
        return entry.err;
    // The entry is renumbered to 1 whatever its key was, so "postprocessing_7" is run as
    // "postprocessing_1". The original key lives on in the pass's projection, which names the
    // folders and the manifest entry.
    return write_file_atomic(passFolder + "/output/postprocessing.json",
                             "{\"postprocessing_1\":" + entry.value + "}", 0644);
}

// File paths are relative to the output folder. Callers gather their lists before this is written,
// so the manifest does not list itself.
Error writeSolverOutputManifest(const std::string& work, const std::vector<std::string>& baseFiles,
                                const std::vector<solverOutputRequest>& requests)
{
    json::Value doc = json::Value::record();
    doc.set("base_files", filesJSON(baseFiles));
    json::Value list = json::Value::array();
    for (const auto& r : requests) {
        json::Value item = json::Value::record();
        item.set("assignment_id", r.Projection.AssignmentID);
        item.set("compiled_key", r.Projection.CompiledKey);
        item.set("type", r.Projection.Type);
        item.set("quantity", r.Projection.Quantity);
        item.set("files", filesJSON(r.Files));
        list.push_back(std::move(item));
    }
    doc.set("requests", std::move(list));
    return write_file_atomic(work + "/output/solver_output_manifest.json", json::to_string(doc),
                             0644);
}

// With fewer than two passes the solver runs directly on the workspace; otherwise each pass runs
// in its own folder and its new files are gathered under output/requests. The returned error may
// come from a run or from the file work around it, and outcomeCommand treats both as a failed run.
std::pair<ProcessResult, Error> executeSolverPlan(const Context& ctx, const Options& options,
                                                  ProcessExecutor& process,
                                                  const solverWorkspace& ws)
{
    const std::string& work = ws.WorkFolder;
    auto passes = readSolverPasses(work);
    if (passes.err)
        return {{}, passes.err};
    if (passes.value.size() < 2) {
        // The snapshot must be taken before the run, as new files are found by comparison with it.
        auto before = relativeFileSet(work + "/output");
        if (before.err)
            return {{}, before.err};
        auto [result, runErr] =
            executeSolverProcess(ctx, options, process, work, ws.SolverLogPath, ws);
        // A run that failed without an error still returns its result, from which the outcome is
        // derived later. No output manifest is written for it.
        if (runErr || !succeeded(ctx, runErr, result))
            return {result, runErr};
        auto fresh = newRelativeFiles(work + "/output", before.value);
        if (fresh.err)
            return {result, fresh.err};
        std::vector<solverOutputRequest> requests;
        // A single request owns all new files, so they appear both as base files and under the
        // request. Without a request the list stays empty.
        if (passes.value.size() == 1)
            requests.push_back({passes.value[0].Projection, fresh.value});
        return {result, writeSolverOutputManifest(work, fresh.value, requests)};
    }
    const std::string root = work + "/solver-passes";
    // Removes all pass folders on each way out, so whatever must survive has to be copied first.
    // The folder lies beside output and logs, the two places that are published, so its contents
    // are not stored.
    FolderGuard removePasses(root);
    ProcessResult total;
    std::vector<solverOutputRequest> requests;
    for (const solverPass& pass : passes.value) {
        const std::string& key = pass.Projection.CompiledKey;
        const std::string folder = root + "/" + key;
        if (Error e = prepareSolverPass(work, folder, pass))
            return {total, e};
        // The request list is empty just for the first pass, which therefore writes the main log.
        // Later ones get a log named after their key, such as solver-postprocessing_2.log.
        const std::string log =
            requests.empty() ? ws.SolverLogPath : work + "/logs/solver-" + key + ".log";
        auto before = relativeFileSet(folder + "/output");
        if (before.err)
            return {total, before.err};
        // The pass folder's path is longer than the workspace's, so a pass may be staged where a
        // direct run would not be.
        auto [result, runErr] = executeSolverProcess(ctx, options, process, folder, log, ws);
        total.Tail.insert(total.Tail.end(), result.Tail.begin(), result.Tail.end());
        total.NonFiniteOutput = total.NonFiniteOutput || result.NonFiniteOutput;
        // The first pass that fails, or a cancelled context, ends the plan with that pass's own
        // result instead of the total. Outputs already gathered from earlier passes stay and are
        // published.
        if (runErr || !succeeded(ctx, Error(), result))
            return {result, runErr};
        // A pass that got here with a non-zero code succeeded through the marker. Carrying both
        // values over keeps the whole attempt degraded: codes 0, 1, 0 give a total of 1 with the
        // marker set.
        if (result.ExitCode != 0) {
            total.ExitCode = result.ExitCode;
            total.MarkerHit = result.MarkerHit;
        }
        auto fresh = newRelativeFiles(folder + "/output", before.value);
        if (fresh.err)
            return {total, fresh.err};
        if (Error e = copySelectedFiles(folder + "/output", work + "/output/requests/" + key,
                                        fresh.value))
            return {total, Error::wrap("collect solver pass " + key, e)};
        // The paths get the prefix that leads to the copies, so "a.vtk" inside the folder is
        // listed as "requests/postprocessing_2/output file" would be: the key's folder first, then
        // the relative name.
        solverOutputRequest request{pass.Projection, {}};
        for (const std::string& rel : fresh.value)
            request.Files.push_back("requests/" + key + "/" + rel);
        requests.push_back(std::move(request));
    }
    // The base files come from the first FieldQuantity pass, or from the first pass if there is
    // none. front() is valid because at least two passes have completed by this point.
    const auto base =
        std::find_if(requests.begin(), requests.end(), [](const solverOutputRequest& r) {
            return r.Projection.Type == "FieldQuantity";
        });
    const std::vector<std::string>& baseFiles =
        base != requests.end() ? base->Files : requests.front().Files;
    return {total, writeSolverOutputManifest(work, baseFiles, requests)};
}

// Stores each regular file under output and logs and returns the list for the completion.
// "output/a.vtk" is named "raw/output/a.vtk" and "logs/solver.log" becomes "log/solver.log".
Result<std::vector<runtime::AttemptArtifact>>
publishAttemptArtifacts(const Context& ctx, artifactstore::Store& artifacts,
                        const std::string& work)
{
    std::vector<runtime::AttemptArtifact> out;
    for (const auto& place : {std::pair{"output", "raw/output/"}, std::pair{"logs", "log/"}}) {
        const std::string root = work + "/" + place.first;
        const std::string prefix = place.second; // a lambda below captures it
        std::error_code ec;
        const auto st = fs::symlink_status(root, ec);
        // Tested before ec, which can also be set for a missing path. A missing folder is normal
        // when the run stopped early.
        if (st.type() == fs::file_type::not_found)
            continue;
        if (ec)
            return {{}, Error::make("stat " + root + ": " + ec.message())};
        // A link or a plain file in the folder's place is skipped without an error.
        if (st.type() != fs::file_type::directory)
            continue;
        Error e = walkRegularFiles(root, "", [&](const std::string& rel) -> Error {
            // The type is checked again on opening, since the file may have been replaced after
            // the folder was listed.
            auto reader = openRegular(root + "/" + rel);
            if (reader.err)
                return reader.err;
            auto put = artifacts.Put(ctx, *reader.value);
            if (put.err)
                return put.err;
            out.push_back({prefix + rel, put.value.ID, put.value.Size});
            return Error();
        });
        // One file that cannot be stored fails the whole publication, and the partial list is not
        // returned.
        if (e)
            return {{}, e};
    }
    return {std::move(out), Error()};
}

} // namespace kor::solveexecution
