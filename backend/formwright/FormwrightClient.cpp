// One import through formwright: the request check, the frozen input, the
// worker root with its request file and staging folder, the run with its
// event handler, the result file and the artifact checks. The worker root
// is removed on every way out unless the import is kept. Event lines and
// manifests come from an outside program: an event line of 1 MiB or more
// (the runner cuts longer ones there) and a file above 64 MiB are refused.
#include "FormwrightClient.h"

#include "JsonFields.h"
#include "JsonText.h"
#include "LexicalPath.h"
#include "QuotedText.h"
#include "detail/manifests.h"
#include "detail/validation.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace kor::formwright {

namespace {

// Written into the request and compared with the result file by readResult, so a worker that
// answers with another version is refused.
constexpr const char* kProtocol = "ombrelix-formwright-v2";
// mkdtemp needs the six X characters at the very end and replaces them to make a unique name.
constexpr const char* kRootPattern = "ombrelix-geometry-import-XXXXXX";
// 1 << 20 is 1048576. The message in decodeEvent spells that number out, so the two have to change
// together.
constexpr std::size_t kMaxEventLine = 1u << 20;

Error fail(std::string text)
{
    return Error::make(std::move(text));
}

// Has to be called right after the failed call, before another call can change errno.
Error errnoError(const std::string& what)
{
    return fail(what + ": " + std::strerror(errno));
}

// An empty string counts as blank too, because the loop finds nothing to object to.
bool blank(std::string_view s)
{
    for (const char c : s)
        if (!std::isspace(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// Runs before anything is created on disk. The fields are tested in the order of the table, and
// the first blank one supplies the error text.
Error validateImportRequest(const ImportRequest& r)
{
    const std::pair<const std::string*, const char*> fields[] = {
        {&r.TaskID, "task ID"},
        {&r.InputPath, "input path"},
        {&r.DisplayName, "display name"},
        {&r.ProjectID, "project ID"},
        {&r.GeometryItemID, "geometry item ID"},
        {&r.GenerationID, "generation ID"},
        {&r.SourceSHA256, "source SHA256"},
        {&r.AssemblyArtifactID, "assembly artifact ID"},
        {&r.DisplayArtifactID, "display artifact ID"},
        {&r.Preset, "preset"},
    };
    for (const auto& [value, word] : fields)
        if (blank(*value))
            return fail(std::string("geometry import ") + word + " is required");
    // isfinite rules out infinity, which would pass the comparison with zero, as well as NaN.
    const auto positive = [](double x) { return std::isfinite(x) && x > 0; };
    if (!positive(r.LinearDeflection) || !positive(r.AngularDeflectionRad))
        return fail(
            "geometry import tessellation deflections must be finite and greater than zero");
    return Error();
}

// A relative path is joined to the current folder of this process. If that folder cannot be read,
// or its name does not fit the buffer, "." stands in for it.
std::string absoluteClean(const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        return clean_path(path);
    char buf[4096];
    const std::string cwd = ::getcwd(buf, sizeof buf) ? buf : ".";
    return clean_path(cwd + "/" + path);
}

// The format word from the extension after the last separator.
std::string formatWord(const std::string& path)
{
    const auto sep = path.find_last_of("/\\");
    const auto dot = path.rfind('.');
    // A dot before the last separator belongs to a folder name, so "/a.brep/part" has no extension
    // and yields STEP. "/in/part.IGS" gives ".igs" after lowering and yields IGES.
    std::string ext = (dot == std::string::npos || (sep != std::string::npos && dot < sep))
                          ? ""
                          : path.substr(dot);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".igs" || ext == ".iges")
        return "IGES";
    if (ext == ".brep")
        return "BREP";
    // The fallback for whatever is not listed above, including a name without an extension.
    return "STEP";
}

// Accepts both separators and drops trailing ones first, so "a/b/" gives "b". Both an empty path
// and "/" give ".".
std::string lastElement(const std::string& path)
{
    std::string p = path;
    while (p.size() > 1 && (p.back() == '/' || p.back() == '\\'))
        p.pop_back();
    const auto sep = p.find_last_of("/\\");
    const std::string base = sep == std::string::npos ? p : p.substr(sep + 1);
    return base.empty() ? "." : base;
}

// Builds the JSON that the worker reads. input has to be the cleaned path and size the length from
// stat, since both go in unchanged. The format word is derived from that path and not from the
// display name.
json::Value requestDocument(const ImportRequest& r, const std::string& input, std::uint64_t size,
                            const std::string& staging)
{
    json::Value in = json::Value::record();
    in.set("path", input);
    in.set("display_name", r.DisplayName);
    in.set("byte_length", static_cast<unsigned long long>(size));
    in.set("cad_format", formatWord(input));
    json::Value out = json::Value::record();
    out.set("staging_dir", staging);
    json::Value source = json::Value::record();
    source.set("project_id", r.ProjectID);
    source.set("geometry_item_id", r.GeometryItemID);
    source.set("generation_id", r.GenerationID);
    source.set("source_sha256", r.SourceSHA256);
    json::Value artifacts = json::Value::record();
    artifacts.set("assembly_artifact_id", r.AssemblyArtifactID);
    artifacts.set("display_artifact_id", r.DisplayArtifactID);
    json::Value options = json::Value::record();
    options.set("preset", r.Preset);
    options.set("linear_deflection", r.LinearDeflection);
    options.set("angular_deflection_rad", r.AngularDeflectionRad);
    json::Value doc = json::Value::record();
    doc.set("protocol_version", kProtocol);
    doc.set("task_id", r.TaskID);
    doc.set("operation", "import");
    doc.set("input", std::move(in));
    doc.set("output", std::move(out));
    doc.set("source", std::move(source));
    doc.set("artifacts", std::move(artifacts));
    doc.set("options", std::move(options));
    return doc;
}

// O_EXCL makes the call fail if the path already exists, instead of overwriting it, and mode 0600
// limits the file to its owner.
Error writePrivateFile(const std::string& path, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return errnoError(path);
    std::size_t done = 0;
    // write may accept only part of the data, so the loop goes on from done until all bytes are
    // out.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The error is built before close, which could replace errno.
            const Error e = errnoError(path);
            ::close(fd);
            return e;
        }
        done += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only at close, so its result decides whether the
    // file counts as written.
    return ::close(fd) == 0 ? Error() : errnoError(path);
}

// Removes the worker root on the way out unless the import was kept.
struct RootGuard {
    std::string root;
    bool kept = false;
    ~RootGuard()
    {
        if (!root.empty() && !kept) {
            // The error_code overload keeps a failed removal from throwing out of the destructor;
            // the error is dropped.
            std::error_code ec;
            std::filesystem::remove_all(root, ec);
        }
    }
};

Result<Event> decodeEvent(const std::string& line)
{
    // The limit itself is already refused: a line of 1048575 bytes goes on to the parser, one of
    // 1048576 does not.
    if (line.size() >= kMaxEventLine)
        return {{},
                fail("line of " + std::to_string(line.size()) +
                     " bytes reaches the 1048576-byte bound")};
    const auto parsed = json::parse(line);
    if (parsed.err)
        return {{}, parsed.err};
    Event ev;
    json::Fields f(parsed.value, "event");
    f.text("stage", ev.Stage);
    f.text("status", ev.Status);
    f.number("duration_ms", ev.DurationMS);
    if (const json::Value* details = f.object("details"))
        ev.Details = *details;
    // One question after all the reads covers the fields above, so a bad field is reported before
    // the event is used.
    if (f.error())
        return {{}, f.error()};
    return {std::move(ev), Error()};
}

// The per-import state of the event handler.
struct EventHandler {
    // request and observer are references, so both have to outlive the handler. In Import they are
    // the caller's arguments and the handler is a local.
    const ImportRequest& request;
    const std::function<void(const Event&)>& observer;
    std::string workerRoot;
    std::string staging;
    detail::checkedIndexSet checked;
    std::vector<Event> events;
    Error err;

    // Called once per line from the worker. The first error is kept and turns later calls into
    // no-ops; Import looks at it after the run has ended.
    void operator()(const std::string& line)
    {
        if (err)
            return;
        auto ev = decodeEvent(line);
        if (ev.err) {
            err = Error::wrap("decode geometry worker event", ev.err);
            return;
        }
        const Event& e = ev.value;
        if (e.Stage.empty() ||
            (e.Status != "running" && e.Status != "completed" && e.Status != "failed")) {
            err = fail("invalid geometry worker event contract");
            return;
        }
        // The snapshot is checked before the event is recorded, so neither the events list nor the
        // observer sees an event whose snapshot failed.
        if (const json::Value* snap =
                e.Details.is_object() ? e.Details.find("display_snapshot") : nullptr;
            snap && snap->is_string())
            if (err = snapshot(snap->text()); err)
                return;
        events.push_back(e);
        if (observer)
            observer(e);
    }

    // Validates first, then lets the request's callback see the files, then deletes the snapshot.
    // The callback has to read or copy the file before it returns. After an error the file stays
    // until the worker root is removed.
    Error snapshot(const std::string& name)
    {
        // Only the last element of the name is used, so "snap.json" and "/other/place/snap.json"
        // both lead to snap.json directly in the worker root.
        const std::string path = workerRoot + "/" + lastElement(name);
        if (Error e = detail::validateDisplaySnapshot(staging, path, checked, request))
            return e;
        if (request.OnDisplay)
            if (Error e = request.OnDisplay(staging, path))
                return e;
        ::unlink(path.c_str());
        return Error();
    }
};

// Takes the identities from the request and just the statistics and timings from the worker's
// document. DisplayArtifactID is left unset, so a result kept after a failed run does not name a
// display; the success path fills it in.
ImportResult keptResult(const ImportRequest& r, const detail::resultDocument& doc,
                        std::vector<Event> events, std::string diagnostics,
                        std::shared_ptr<Artifact> artifact)
{
    ImportResult out;
    out.ProjectID = r.ProjectID;
    out.GeometryItemID = r.GeometryItemID;
    out.GenerationID = r.GenerationID;
    out.SourceSHA256 = r.SourceSHA256;
    out.AssemblyArtifactID = r.AssemblyArtifactID;
    out.Statistics = doc.statistics;
    out.TimingMS = doc.timing_ms;
    out.Events = std::move(events);
    out.Diagnostics = std::move(diagnostics);
    out.Artifact = std::move(artifact);
    return out;
}

std::string trimmed(const std::string& s)
{
    std::size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a])))
        ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1])))
        --b;
    return s.substr(a, b - a);
}

// Used when the worker exited with code 0, which alone is not proof of success: the outcome word,
// the identities and the artifact ids have to agree as well.
Error validateSuccessfulResult(const detail::resultDocument& doc, const ImportRequest& r)
{
    // Tested first, so a failure reported by the worker keeps its own stage and message instead of
    // being hidden by an identity mismatch.
    if (doc.outcome != "succeeded") {
        WorkerError w;
        if (doc.error) {
            w.Stage = doc.error->stage;
            w.Message = doc.error->message;
        } else {
            w.Message = "geometry worker returned a non-success outcome";
        }
        return workerError(std::move(w));
    }
    if (doc.project_id != r.ProjectID || doc.geometry_item_id != r.GeometryItemID ||
        doc.generation_id != r.GenerationID || doc.source_sha256 != r.SourceSHA256)
        return fail("geometry worker result identities do not match request");
    // Import reads artifacts without a further test after this check, so the presence test has to
    // stay.
    if (!doc.artifacts || doc.artifacts->assembly_artifact_id != r.AssemblyArtifactID ||
        doc.artifacts->display_artifact_id != r.DisplayArtifactID)
        return fail("geometry worker result has no matching CAD artifacts");
    return Error();
}

struct resultRead {
    detail::resultDocument doc;
    Error err;
};

// Import calls this for zero and nonzero exit codes alike, so a missing file comes back as an
// error for the caller to weigh and does not end the import here.
resultRead readResult(const std::string& path)
{
    const auto bytes = detail::readBounded(path);
    if (bytes.err)
        return {{}, Error::wrap("read geometry worker result", bytes.err)};
    const auto parsed = json::parse(bytes.value);
    auto doc = parsed.err ? Result<detail::resultDocument>{{}, parsed.err}
                          : detail::decodeResult(parsed.value);
    if (doc.err)
        return {{}, Error::wrap("decode geometry worker result", doc.err)};
    if (doc.value.protocol_version != kProtocol)
        return {{},
                fail("unsupported geometry worker result protocol " +
                     kor::quoted(doc.value.protocol_version))};
    return {std::move(doc.value), Error()};
}

// The configured folder wins, then a TMPDIR that is set and not empty, then /tmp.
std::string tempRootOf(const Config& cfg)
{
    if (!cfg.TempRoot.empty())
        return cfg.TempRoot;
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

} // namespace

// Refuses a blank executable or a null runner up front, so Import can call through runner_ without
// testing it.
ClientResult New(const std::string& executable, const std::vector<std::string>& prefixArgs,
                 const std::string& tempRoot, std::shared_ptr<ProcessRunner> runner)
{
    if (blank(executable))
        return {nullptr, fail("geometry worker executable is required")};
    if (!runner)
        return {nullptr, fail("geometry worker process runner is required")};
    return {std::make_unique<Client>(Config{executable, prefixArgs, tempRoot}, std::move(runner)),
            Error()};
}

// The outcome can carry both a result and an error: that happens when the worker failed but left a
// valid assembly. Callers therefore cannot take a present result as success, or an error as proof
// that nothing was kept.
ImportOutcome Client::Import(const Context& ctx, const std::function<void(const Event&)>& observer,
                             const ImportRequest& request) const
{
    if (Error e = validateImportRequest(request))
        return {std::nullopt, e};
    const std::string input = absoluteClean(request.InputPath);
    struct stat st {};
    // The input is checked before the worker root exists, so a bad path leaves nothing to clean
    // up. The size from this call also goes into the request.
    if (::stat(input.c_str(), &st) != 0)
        return {std::nullopt, Error::wrap("stat frozen CAD input", errnoError(input))};
    if (!S_ISREG(st.st_mode))
        return {std::nullopt, fail("frozen CAD input is not a regular file")};

    // mkdtemp writes the final name into this string, so it cannot be const and holds the real
    // path afterwards.
    std::string pattern = tempRootOf(cfg_) + "/" + kRootPattern;
    if (!::mkdtemp(pattern.data()))
        return {std::nullopt, Error::wrap("create geometry worker root", errnoError(pattern))};
    // Set up directly after the folder is created, so each later return removes it unless kept was
    // set.
    RootGuard guard{pattern};
    const std::string& root = guard.root;
    const std::string staging = root + "/staging";
    if (::mkdir(staging.c_str(), 0755) != 0)
        return {std::nullopt, Error::wrap("create geometry artifact staging", errnoError(staging))};
    const std::string requestPath = root + "/request.json";
    const std::string resultPath = root + "/result.json";
    std::string encoded;
    if (Error e = json::write(
            requestDocument(request, input, static_cast<std::uint64_t>(st.st_size), staging),
            encoded))
        return {std::nullopt, Error::wrap("encode geometry worker request", e)};
    if (Error e = writePrivateFile(requestPath, encoded))
        return {std::nullopt, Error::wrap("write geometry worker request", e)};

    // Has to stay alive until Run returns, because the callback in spec refers to it by reference.
    EventHandler handler{request, observer, root, staging, {}, {}, Error()};
    ProcessSpec spec{cfg_.Executable, cfg_.PrefixArgs, root,
                     [&handler](const std::string& l) { handler(l); }};
    // The client's prefix arguments come first, so the full list reads: prefix, import, --request,
    // request path, --result, result path.
    for (const char* arg : {"import", "--request"})
        spec.Args.emplace_back(arg);
    spec.Args.push_back(requestPath);
    spec.Args.emplace_back("--result");
    spec.Args.push_back(resultPath);
    const auto run = runner_->Run(ctx, spec);
    if (run.err)
        return {std::nullopt, Error::wrap("run geometry worker", run.err)};
    const ProcessResult& pr = run.value;
    std::string diagnostics = trimmed(pr.Stderr);
    // Comes before the handler and result checks: once the context has ended, its error is the one
    // reported, even if an event was bad or the result file is incomplete.
    if (pr.ContextErr) {
        WorkerError w;
        w.ExitCode = pr.ExitCode;
        w.Message = pr.ContextErr.text();
        w.Diagnostics = diagnostics;
        w.Cause = pr.ContextErr;
        return {std::nullopt, workerError(std::move(w))};
    }
    // An event error fails the import even when the worker exited with 0 and wrote a good result.
    if (handler.err)
        return {std::nullopt, handler.err};
    resultRead result = readResult(resultPath);
    // A nonzero exit code still uses the result file, for the stage and message of the error and
    // possibly for an assembly worth keeping. If the file could not be read, the read error
    // becomes the message.
    if (pr.ExitCode != 0) {
        WorkerError w;
        w.ExitCode = pr.ExitCode;
        w.Diagnostics = diagnostics;
        if (result.err) {
            w.Message = result.err.text();
        } else if (result.doc.error) {
            w.Stage = result.doc.error->stage;
            w.Message = result.doc.error->message;
        }
        const Error failed = workerError(std::move(w));
        if (result.err)
            return {std::nullopt, failed};
        auto artifact =
            detail::validateAssemblyArtifact(root, staging, result.doc.artifacts, request);
        // The worker's own failure is returned here and not the artifact error, which only means
        // that there is nothing to keep.
        if (artifact.err)
            return {std::nullopt, failed};
        // Set only once the assembly passed its check; without it the guard would delete the files
        // that the returned artifact refers to.
        guard.kept = true;
        return {keptResult(request, result.doc, std::move(handler.events), std::move(diagnostics),
                           artifact.value),
                failed};
    }
    if (result.err)
        return {std::nullopt, result.err};
    // Compares the result's identities with the request before the costly artifact check reads
    // manifests and mesh binaries.
    if (Error e = validateSuccessfulResult(result.doc, request))
        return {std::nullopt, e};
    auto artifact = detail::validateArtifact(root, staging, result.doc.artifacts, request);
    if (artifact.err)
        return {std::nullopt, Error::wrap("validate geometry display artifact", artifact.err)};
    // The artifact's paths lie below the root, so the guard must leave the folder in place from
    // here on.
    guard.kept = true;
    ImportResult out = keptResult(request, result.doc, std::move(handler.events),
                                  std::move(diagnostics), artifact.value);
    // These repeat the values that keptResult took from the request, as validateSuccessfulResult
    // found them equal. DisplayArtifactID is the one field that is newly filled.
    out.ProjectID = result.doc.project_id;
    out.GeometryItemID = result.doc.geometry_item_id;
    out.GenerationID = result.doc.generation_id;
    out.SourceSHA256 = result.doc.source_sha256;
    out.AssemblyArtifactID = result.doc.artifacts->assembly_artifact_id;
    out.DisplayArtifactID = result.doc.artifacts->display_artifact_id;
    return {std::move(out), Error()};
}

} // namespace kor::formwright
