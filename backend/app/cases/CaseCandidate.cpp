// POST /api/projects/{projectID}/export-case: a project (or the simulation
// its preset job solved) with that job's published result, written as a
// case candidate archive at a path the user chose. The case folder is built
// in a work folder, read back with the case library's reader (so it passes
// the mesh-bound checks), inventoried and packed; the archive appears at
// the path only when complete.
#include "CaseCandidate.h"

#include "CasePackage.h"
#include "ConfigEnv.h"
#include "FileStore.h"
#include "JsonDecode.h"
#include "JsonResponse.h"
#include "PresetResult.h"
#include "ProjectArchive.h"
#include "Repository.h"
#include "RequestBody.h"
#include "ResultSetRepository.h"
#include "RevisionService.h"
#include "Server.h"
#include "StoreFiles.h"
#include "UniqueFd.h"
#include "detail/temp_folder.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kor::app {

namespace {

// 1 << 20 is 1,048,576 bytes, the limit that exportCaseCandidate hands to readJSONBody.
constexpr std::int64_t kCandidateBodyLimit = 1 << 20;
constexpr const char* kExportFailed = "export case candidate failed";
constexpr const char* kNotFound = "project or preset job not found";
constexpr const char* kHeaderMismatch = "preview image header does not match its extension";
constexpr const char* kNoScreenshot = "project has no rendered model screenshot; open the project "
                                      "and render the model, or choose a custom cover";
constexpr const char* kJobNotDone = "preset job must be a succeeded job in this project";
constexpr const char* kNoResult = "preset job has no published result";
constexpr const char* kNotMeshBound =
    "simulation seed does not satisfy the mesh-bound case contract";
constexpr const char* kWorkPrefix = "ombrelix-case-candidate-";

// Builds an error that reads as the general refusal followed by the reason and that still matches
// errInvalidCaseCandidate() through is(). exportCaseCandidate relies on that match to answer 400
// with this text instead of a logged 500.
Error refusal(const std::string& reason)
{
    return Error::chain(errInvalidCaseCandidate().text() + ": " + reason,
                        errInvalidCaseCandidate());
}

// The text from the last "." after the last "/" or "\", as written.
std::string extensionOf(std::string_view path)
{
    // The folder part is cut off first so that a dot in a folder name does not count: "/a.b/cover"
    // has no extension, while "/tmp/My.Cover.PNG" gives ".PNG", case kept.
    const std::size_t sep = path.find_last_of("/\\");
    const std::string_view base = sep == std::string_view::npos ? path : path.substr(sep + 1);
    const std::size_t dot = base.rfind('.');
    return dot == std::string_view::npos ? std::string() : std::string(base.substr(dot));
}

std::string lowered(std::string s)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 127 can be.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Two separate sentinels mean "not there", and the handler maps both to 404.
bool isFileNotFound(const Error& e)
{
    return e.is(errNotExist()) || e.is(errNoSuchFile());
}

Error decodeMetadata(const json::Value& v, caseMetadataFile& m)
{
    auto r = json::RecordReader::open(v, "caseMetadataFile");
    if (r.err)
        return r.err;
    json::RecordReader& in = r.value;
    // The braced list runs all eleven reads before the loop looks at the first result, so the
    // error returned is the first in this order, not the first to stop the reading.
    for (Error e : {in.text("case_id", m.CaseID), in.text("name", m.Name),
                    in.text("description", m.Description), in.text("category", m.Category),
                    in.texts("tags", m.Tags), in.text("difficulty", m.Difficulty),
                    in.text("authoring_mode", m.AuthoringMode), in.boolean("editable", m.Editable),
                    in.boolean("supports_run", m.SupportsRun),
                    in.text("run_disabled_reason", m.RunDisabledReason),
                    in.text("preview_image", m.PreviewImage)})
        if (e)
            return e;
    return in.finish();
}

} // namespace

const Error& errPresetResultMismatch()
{
    // One shared instance, built on first use, so that callers can compare against it with is();
    // exportCaseCandidate turns it into a 409.
    static const Error e = Error::make("preset result does not match the current project");
    return e;
}

Result<caseCandidateRequest> decodeCaseCandidateRequest(const json::Value& body)
{
    auto r = json::RecordReader::open(body, "caseCandidateRequest");
    if (r.err)
        return {{}, r.err};
    caseCandidateRequest req;
    json::RecordReader& in = r.value;
    for (Error e : {in.text("path", req.Path), in.text("preview_path", req.PreviewPath),
                    in.text("preset_job_id", req.PresetJobID)})
        if (e)
            return {{}, e};
    // Absent or null metadata is accepted here and leaves req.Metadata as constructed. The
    // required fields are checked later by validateCaseCandidateRequest, which answers with a
    // reason instead of "invalid json".
    if (const json::Value* m = in.raw("metadata"); m != nullptr && !m->is_null())
        if (Error e = decodeMetadata(*m, req.Metadata))
            return {{}, e};
    if (Error e = in.finish())
        return {{}, e};
    return {std::move(req), Error()};
}

Error validateCandidatePreviewHeader(std::string_view head, std::string_view extension)
{
    const std::string ext = lowered(std::string(extension));
    bool ok = false;
    // Each branch tests the length before it compares, so an empty or cut-off file fails. WebP
    // needs 12 bytes: "RIFF" at 0 to 3, a length field at 4 to 7 that is not looked at, and "WEBP"
    // at 8 to 11. An extension outside these four leaves ok false.
    if (ext == ".png")
        ok = head.size() >= 8 && head.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8);
    else if (ext == ".jpg" || ext == ".jpeg")
        ok = head.size() >= 3 && head.substr(0, 3) == "\xff\xd8\xff";
    else if (ext == ".webp")
        ok = head.size() >= 12 && head.substr(0, 4) == "RIFF" && head.substr(8, 4) == "WEBP";
    return ok ? Error() : Error::make(kHeaderMismatch);
}

Error validateCandidatePreview(const std::string& path)
{
    // O_NONBLOCK keeps the open from hanging when the path names a pipe with no writer. O_CLOEXEC
    // keeps the descriptor out of child processes.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0)
        return Error::make("read preview: open " + path + ": " + std::strerror(errno));
    // 16 bytes cover the longest check in validateCandidatePreviewHeader, which needs 12.
    char buf[16];
    std::size_t got = 0;
    // One read may return fewer bytes than asked for, so the loop goes on until the buffer is full
    // or the file ends. An interrupted read is retried, and a file shorter than 16 bytes is judged
    // on what it has.
    while (got < sizeof buf) {
        const ssize_t n = ::read(fd.get(), buf + got, sizeof buf - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Error::make("read preview: read " + path + ": " + std::strerror(errno));
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    // release() hands the descriptor over, so the close result can be checked here and the
    // UniqueFd destructor does not close the same number again.
    if (::close(fd.release()) != 0)
        return Error::make("read preview: close " + path + ": " + std::strerror(errno));
    return validateCandidatePreviewHeader(std::string_view(buf, got), extensionOf(path));
}

// Checks the fields that need no project or job, so a bad request is refused before any repository
// is asked. The trimming here serves the checks alone; the request itself stays unchanged.
Error validateCaseCandidateRequest(const caseCandidateRequest& request)
{
    if (!isSafeStoreID(trimSpace(request.Metadata.CaseID)))
        return refusal("case_id is required and must be path-safe");
    if (trimSpace(request.Metadata.Name).empty() || trimSpace(request.PresetJobID).empty())
        return refusal("name and preset_job_id are required");
    const std::string preview = trimSpace(request.PreviewPath);
    // No preview path is valid and means that exportCaseCandidateArchive takes the stored project
    // screenshot as the cover.
    if (preview.empty())
        return Error();
    // A relative path would depend on the working directory of the server process, which the
    // client cannot know.
    if (preview.front() != '/')
        return refusal("preview_path must be absolute");
    // The extension is settled before the file is opened, and in lower case, so "/x/cover.JPEG" is
    // accepted and "/x/cover.gif" is refused unread.
    const std::string ext = lowered(extensionOf(preview));
    if (ext != ".png" && ext != ".jpg" && ext != ".jpeg" && ext != ".webp")
        return refusal("preview must be png, jpg, jpeg, or webp");
    if (Error e = validateCandidatePreview(preview))
        return refusal(e.text());
    return Error();
}

// Returns the metadata as it goes into case.json and the candidate header. Description and tags
// pass through untouched, while blank category and difficulty get defaults.
caseMetadataFile normalizeCandidateMetadata(std::string_view coverExtension, caseMetadataFile m)
{
    m.CaseID = trimSpace(m.CaseID);
    m.Name = trimSpace(m.Name);
    m.Category = trimSpace(m.Category);
    if (m.Category.empty())
        m.Category = "other";
    m.Difficulty = trimSpace(m.Difficulty);
    if (m.Difficulty.empty())
        m.Difficulty = "beginner";
    // From here on, what the client sent is overwritten: a candidate is mesh-bound, editable and
    // runnable, with no reason against running. The read-back in exportCaseCandidateArchive
    // refuses any other authoring mode.
    m.AuthoringMode = kCaseAuthoringModeMeshBound;
    m.Editable = true;
    m.SupportsRun = true;
    m.RunDisabledReason.reset();
    // The cover gets a fixed name whatever the source file was called: ".JPG" gives "preview.jpg".
    // The cover is later written under this same name, so the two agree.
    m.PreviewImage = "preview" + lowered(std::string(coverExtension));
    return m;
}

// Path and field checks run before the export, which does the costly work. Errors from the export
// are sorted by sentinel, and those that match none are logged in full while the client gets a
// fixed text.
void Server::exportCaseCandidate(HttpRequest& req, HttpResponse& res)
{
    const auto body = readJSONBody(req, kCandidateBodyLimit);
    if (body.status != BodyRead::Ok)
        return writeError(res, 400, "invalid json");
    const auto request = decodeCaseCandidateRequest(body.value);
    if (request.err)
        return writeError(res, 400, "invalid json");
    if (Error e = validateArchivePath(request.value.Path))
        return writeError(res, 400, e.text());
    if (Error e = refuseLinkedPath(trimSpace(request.value.Path)))
        return writeError(res, 400, e.text());
    if (Error e = validateCaseCandidateRequest(request.value))
        return writeError(res, 400, e.text());
    const std::string projectID = req.param("projectID");
    if (Error e = exportCaseCandidateArchive(backgroundCtx, projectID, request.value)) {
        // The test follows the error chain, so the missing project and the missing preset job,
        // both wrapped around errNotExist(), arrive here alike.
        if (isFileNotFound(e))
            return writeError(res, 404, kNotFound);
        if (e.is(errPresetResultMismatch()))
            return writeError(res, 409, e.text());
        if (e.is(errInvalidCaseCandidate()))
            return writeError(res, 400, e.text());
        logger.error(kExportFailed, {{"project_id", projectID}, {"error", e.text()}});
        return writeError(res, 500, kExportFailed);
    }
    json::Value v = json::Value::map();
    v.set("path", request.value.Path);
    writeJSON(res, 200, v);
}

// Works in three stages: settle cover, job, revision and result; build the seed folder; read it
// back, list it and pack it. Nothing is written to the user's path until the last call, so an
// earlier failure leaves that path as it was.
Error Server::exportCaseCandidateArchive(const Context& ctx, const std::string& projectID,
                                         const caseCandidateRequest& request)
{
    // The seed export needs projectDir(), which belongs to the file-based store, so another kind
    // of store is turned down at once.
    auto* files = dynamic_cast<fileStore*>(store.get());
    if (files == nullptr)
        return Error::make("case candidate export requires filesystem store");
    const auto project = store->GetProject(projectID);
    if (project.err)
        return project.err;
    if (!project.found)
        return Error::wrap("project " + projectID, errNotExist());

    // The cover is settled first because a missing screenshot is a refusal the user can act on,
    // and finding it needs no job lookup.
    const std::string customCover = trimSpace(request.PreviewPath);
    std::string coverExtension = extensionOf(customCover);
    std::string screenshot;
    if (customCover.empty()) {
        const auto stored = store->ReadProjectPreview(projectID);
        if (stored.err)
            return stored.err;
        if (!stored.found)
            return refusal(kNoScreenshot);
        // Stored previews are taken to be PNG, and the bytes are checked for it because the cover
        // will carry the ".png" extension.
        if (Error e = validateCandidatePreviewHeader(stored.value, ".png"))
            return refusal("stored project preview is invalid: " + e.text());
        screenshot = stored.value;
        coverExtension = ".png";
    }

    // The run repositories used below are touched after this call, and its failure is reported
    // through runModulesErr instead of a return value.
    ensureRunModules();
    if (runModulesErr)
        return runModulesErr;
    const std::string jobID = trimSpace(request.PresetJobID);
    // The repository's own not-found error is rewrapped as errNotExist(), since the handler knows
    // that sentinel and answers 404 for it.
    const auto job = runtimeRepo->GetJob(ctx, jobID);
    if (job.err)
        return job.err.is(runtime::ErrNotFound())
                   ? Error::wrap("preset job " + jobID, errNotExist())
                   : job.err;
    // A job that exists but belongs to another project is refused just like an unfinished one.
    if (job.value.Job.ProjectID != projectID || job.value.Status != "DONE")
        return refusal(kJobNotDone);
    const auto revision = revisionRepo->GetRevisionForJob(ctx, jobID);
    if (revision.err)
        return revision.err;
    // Without a simulation the seed is copied from the project folder as it is now, so the project
    // must still have the authoring version the job ran with. With a simulation the seed comes
    // from the revision and its inputs, and later project edits do not matter.
    if (revision.value.SimulationID.empty() &&
        revision.value.AuthoringVersion != format_rfc3339(project.value.AuthoringVersion))
        return errPresetResultMismatch();
    const auto set = resultRepo->GetForJob(ctx, jobID);
    if (set.err)
        return refusal(kNoResult);
    const auto result = readResultManifest(ctx, set.value.ManifestArtifactID);
    if (result.err)
        return result.err;
    const auto inputs = revisions->Manifest(ctx, revision.value.ID);
    if (inputs.err)
        return inputs.err;

    detail::TempFolder work;
    if (Error e = work.make(kWorkPrefix + std::to_string(::getpid()) + "-*"))
        return e;
    // The folder is named after the case id because readCaseDetail below looks the case up by that
    // id under the work folder.
    const std::string seed = work.file(request.Metadata.CaseID);
    if (::mkdir(seed.c_str(), 0755) != 0)
        return Error::make("mkdir " + seed + ": " + std::strerror(errno));
    const Error seeded =
        revision.value.SimulationID.empty()
            ? exportCaseProjectSeed(files->projectDir(projectID), seed)
            : exportSimulationCaseSeed(ctx, *files, seed, revision.value, inputs.value);
    if (seeded)
        return seeded;
    const caseMetadataFile metadata = normalizeCandidateMetadata(coverExtension, request.Metadata);
    if (Error e = writeIndentedJSON(seed + "/case.json", metadata.toJSON()))
        return e;
    // PreviewImage is optional, but normalizeCandidateMetadata has just set it, so it can be
    // dereferenced.
    const std::string cover = seed + "/" + *metadata.PreviewImage;
    if (!customCover.empty()) {
        if (Error e = copyRegularFile(customCover, cover))
            return refusal("copy preview: " + e.text());
    } else if (Error e = writeFileAtomic(cover, screenshot)) {
        return refusal("write rendered preview: " + e.text());
    }
    // Must come before the inventory, so that the files of the result are listed along with the
    // seed, case.json and the cover.
    const auto preset = exportPresetResult(ctx, seed, result.value, inputs.value);
    if (preset.err)
        return preset.err;
    const CaseRead read = readCaseDetail(work.path(), request.Metadata.CaseID);
    if (read.err)
        return read.err;
    if (!read.found || read.detail.AuthoringMode != kCaseAuthoringModeMeshBound)
        return refusal(kNotMeshBound);
    // Taken once these files are in place and before the header is written, because the header
    // carries this list. A file added or changed after this point would fail the inventory
    // comparison when the package is installed.
    const auto inventory = candidateFileInventory(seed);
    if (inventory.err)
        return inventory.err;
    json::Value header = json::Value::record();
    header.set("format", kCaseCandidateFormat);
    header.set("version", static_cast<long long>(kCaseCandidateVersion));
    header.set("metadata", metadata.toJSON());
    header.set("preset", presetPackageJSON(preset.value));
    json::Value listed = json::Value::array();
    for (const caseCandidateFile& f : inventory.value)
        listed.push_back(f.toJSON());
    header.set("files", std::move(listed));
    if (Error e = writeIndentedJSON(seed + "/" + kCaseCandidateHeaderFile, header))
        return e;
    // The trimmed path: a leading blank would otherwise make it relative.
    const std::string archive = trimSpace(request.Path);
    // The handler made this check before the export began. It is repeated right before writing
    // because the path may have changed on disk in the meantime.
    if (Error e = refuseLinkedPath(archive))
        return refusal(e.text());
    return zipDirectoryAtomic(seed, archive);
}

} // namespace kor::app
