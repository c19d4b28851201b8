// The case routes under /api/cases: the local library's listing, status,
// detail and preview image, and the creation of a project from a case with
// its template files, assets and preset jobs. A configured catalog URL puts
// every case route in catalog mode, which this build does not offer.
#include "CaseLibrary.h"
#include "CasePackage.h"
#include "ConfigEnv.h"
#include "JsonResponse.h"
#include "JsonText.h"
#include "LexicalPath.h"
#include "RegularFile.h"
#include "RequestBody.h"
#include "Server.h"
#include "ServeContent.h"
#include "StoreFiles.h"
#include "UniqueFd.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

namespace kor::app {

namespace fs = std::filesystem;

namespace {

// Each route first settles whether catalog mode applies, then works on the library folder named in
// the configuration. Reads go through the case library and turn its result into JSON or an image.
// Creating a project wraps the case in a seed whose callback copies the template files, geometry
// documents, assets and finished jobs into the store once the project's id and name are known. The
// import steps return the first error they meet, and the route turns it into one general answer
// while the log keeps the detail.
constexpr const char* kNotAvailable = "not available in this build";
constexpr const char* kCaseNotFound = "case not found";
constexpr const char* kListFailed = "list cases failed";
constexpr const char* kStatusFailed = "get case status failed";
constexpr const char* kGetFailed = "get case failed";
constexpr const char* kPreviewFailed = "get case preview failed";
constexpr const char* kCatalogDisabled = "case catalog disabled";
constexpr const char* kCopyFailed = "copy case template failed";
constexpr const char* kDownloadFailed = "download or validate case failed: ";
constexpr const char* kSeedDirEmpty = "case seed directory is empty";
constexpr std::int64_t kCaseProjectBodyLimit = 65536;

// Trimmed first, so a URL of nothing but blanks leaves the local library in use.
bool catalogMode(const Config& cfg) { return !trimSpace(cfg.CaseCatalogURL).empty(); }

std::string libraryRoot(const Config& cfg) { return trimSpace(cfg.CaseLibraryDir); }

// HTTP dates are given in GMT, hence gmtime_r and not local time: 0 becomes "Thu, 01 Jan 1970
// 00:00:00 GMT". That is 29 characters, well within the buffer.
std::string httpDate(std::time_t t)
{
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return buf;
}

// The dot is looked for only after the last slash of either kind, so "a.b/Photo.PNG" gives ".png"
// and "a.b/photo" gives an empty text.
std::string lowerExtension(std::string_view name)
{
    const std::size_t slash = name.find_last_of("/\\");
    const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
    const std::size_t dot = base.rfind('.');
    std::string ext(dot == std::string_view::npos ? "" : base.substr(dot));
    // Taking unsigned char matters: tolower is undefined for negative values, which a plain char
    // can hold for bytes above 127.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// Serves the detail's preview image from folder; every refusal is a plain 404.
void servePreviewImage(HttpRequest& req, HttpResponse& res, const std::string& folder, const CaseDetail& detail)
{
    const std::string name = trimSpace(detail.PreviewImage.value_or(""));
    const std::string ext = lowerExtension(name);
    // The name must equal its own last path component, so "sub/a.png" is refused because it
    // reduces to "a.png". Backslashes are refused separately, and the extension must be one of
    // four image types.
    if (name.empty() || base_of(clean_path(name)) != name || name.find('\\') != std::string::npos ||
        (ext != ".png" && ext != ".jpg" && ext != ".jpeg" && ext != ".webp"))
        return writePlainNotFound(res);
    // O_NOFOLLOW refuses a symbolic link as the last component, and O_NONBLOCK keeps the open from
    // waiting if the name is a FIFO. The type is then checked on the open descriptor, so the file
    // that was checked is the file that is served.
    UniqueFd fd(::open((folder + "/" + name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return writePlainNotFound(res);
    res.set_header("Last-Modified", httpDate(st.st_mtime));
    // release hands the descriptor over to serveFileContent; on the earlier returns it is still
    // owned by fd. The header is set before this call because the call produces the answer.
    serveFileContent(req, res, name, fd.release());
}

// The files below a folder of the case, read whole; found false when missing.
Lookup<std::string> readCaseBytes(const std::string& dir, const std::string& rel)
{
    auto opened = open_regular_file(dir, rel);
    // Absence carries no error, so each caller decides whether a missing file matters; other
    // failures to open keep theirs.
    if (opened.err)
        return {{}, false, opened.err.is(errNoSuchFile()) ? Error() : opened.err};
    auto bytes = readAll(*opened.value);
    // A failed read also gives found false, so callers have to look at err before they treat the
    // file as missing.
    return {std::move(bytes.value), !bytes.err, bytes.err};
}

}  // namespace

void Server::listCases(HttpRequest&, HttpResponse& res)
{
    if (catalogMode(cfg))
        return writeError(res, 501, kNotAvailable);
    const auto list = listCaseSummaries(libraryRoot(cfg));
    if (list.err) {
        logger.error("list cases", {{"error", list.err.text()}});
        return writeError(res, 500, kListFailed);
    }
    json::Value out = json::Value::array();
    for (const CaseSummary& s : list.value)
        out.push_back(s.toJSON());
    writeJSON(res, 200, out);
}

void Server::getCaseStatus(HttpRequest&, HttpResponse& res)
{
    if (catalogMode(cfg))
        return writeError(res, 501, kNotAvailable);
    const auto status = getCaseLibraryStatus(libraryRoot(cfg));
    if (status.err) {
        logger.error("get case status", {{"error", status.err.text()}});
        return writeError(res, 500, kStatusFailed);
    }
    writeJSON(res, 200, status.value.toJSON());
}

// Has no successful answer: 400 while the local library is in use, 501 in catalog mode.
void Server::refreshCaseCatalog(HttpRequest&, HttpResponse& res)
{
    if (!catalogMode(cfg))
        return writeError(res, 400, kCatalogDisabled);
    writeError(res, 501, kNotAvailable);
}

void Server::getCase(HttpRequest& req, HttpResponse& res)
{
    if (catalogMode(cfg))
        return writeError(res, 501, kNotAvailable);
    const CaseRead read = readCaseDetail(libraryRoot(cfg), req.param("caseID"));
    if (read.err) {
        logger.error("get case", {{"error", read.err.text()}});
        return writeError(res, 500, kGetFailed);
    }
    if (!read.found)
        return writeError(res, 404, kCaseNotFound);
    writeJSON(res, 200, read.detail.toJSON());
}

void Server::getCasePreview(HttpRequest& req, HttpResponse& res)
{
    if (catalogMode(cfg))
        return writeError(res, 501, kNotAvailable);
    const std::string root = libraryRoot(cfg);
    const std::string id = req.param("caseID");
    const CaseRead read = readCaseDetail(root, id);
    if (read.err)
        return writeError(res, 500, kPreviewFailed);
    if (!read.found)
        return writePlainNotFound(res);
    // caseDirectory is dereferenced without a check, which relies on readCaseDetail having just
    // found the same id under the same root. Keep this call behind the found test.
    servePreviewImage(req, res, *caseDirectory(root, id), read.detail);
}

void Server::createProjectFromCase(HttpRequest& req, HttpResponse& res)
{
    const std::string caseID = req.param("caseID");
    const auto body = readJSONBody(req, kCaseProjectBodyLimit);
    // Points into body.value, so body has to stay alive until the name is copied out below. An
    // absent or null name is accepted and becomes an empty text; a number or a list is refused.
    const json::Value* nameMember = body.status == BodyRead::Ok && body.value.is_object() ? body.value.find("name") : nullptr;
    if (body.status != BodyRead::Ok || !body.value.is_object() ||
        (nameMember && !nameMember->is_null() && !nameMember->is_string()))
        return writeError(res, 400, "invalid json");
    // Comes after the body check, so a malformed body gets 400 even in catalog mode.
    if (catalogMode(cfg))
        return writeError(res, 501, kNotAvailable);
    const std::string root = libraryRoot(cfg);
    const CaseRead read = readCaseDetail(root, caseID);
    // A case that cannot be read answers 503 here, with the error's text included, whereas getCase
    // answers 500 with a fixed message.
    if (read.err)
        return writeError(res, 503, kDownloadFailed + read.err.text());
    if (!read.found)
        return writeError(res, 404, kCaseNotFound);
    const std::string name = nameMember && nameMember->is_string() ? nameMember->text() : "";
    const auto created = createProjectFromSeed(name, caseProjectSeed(caseID, *caseDirectory(root, caseID), read.detail));
    if (created.err) {
        logger.error("create project from case", {{"case_id", caseID}, {"error", created.err.text()}});
        return writeError(res, 500, kCopyFailed);
    }
    json::Value v = json::Value::map();
    v.set("projectId", created.value.ProjectID);
    writeJSON(res, 200, v);
}

projectSeed Server::caseProjectSeed(const std::string& caseID, const std::string& caseDir, const CaseDetail& detail)
{
    projectSeed seed;
    seed.WorkspaceVersion = 0;
    seed.SourceCaseID = caseID;
    seed.SupportsRun = detail.SupportsRun;
    seed.RunDisabledReason = detail.RunDisabledReason;
    // caseDir is captured by value because the callback may run after the parameter's reference
    // has ended. this is captured as a bare pointer, so the server must outlive the seed.
    seed.Seed = [this, caseDir](const std::string& projectID, const std::string& projectName) -> Error {
        if (caseDir.empty())
            return Error::make(kSeedDirEmpty);
        return copyCaseTemplateToProject(caseDir, projectID, projectName);
    };
    return seed;
}

// Works in a fixed order: seed files of the top folder, the two geometry documents, mesh and
// geometry assets, then finished results. The first failure returns at once, with what earlier
// steps saved still in the store.
Error Server::copyCaseTemplateToProject(const std::string& caseDir, const std::string& projectID,
                                        const std::string& projectName)
{
    std::error_code ec;
    std::vector<std::string> names;
    // Collects everything but real directories. A symbolic link is listed even when it points to a
    // directory, so a link under a seed name reaches readCaseBytes instead of being passed over
    // silently.
    for (fs::directory_iterator it(caseDir, ec), end; !ec && it != end; it.increment(ec))
        if (!it->is_directory(ec) || it->is_symlink(ec))
            names.push_back(it->path().filename().string());
    if (ec)
        return Error::make("read case folder " + caseDir + ": " + ec.message());
    // Directory iteration has no defined order; sorting makes the order of saves, and which error
    // comes first, the same on every run.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (!caseSeedFileNames().contains(name))
            continue;
        const auto bytes = readCaseBytes(caseDir, name);
        // The name was listed a moment ago, so a file that is gone now is an error and not an
        // optional file to skip.
        if (bytes.err || !bytes.found)
            return bytes.err ? bytes.err : Error::wrap(name, errNotExist());
        ProjectFile file;
        file.Name = name;
        file.Size = static_cast<std::int64_t>(bytes.value.size());
        if (Error e = store->SaveProjectFile(projectID, bytes.value, file))
            return e;
    }
    using SaveDoc = Error (Store::*)(const std::string&, const std::string&);
    // Pairs each path with the store method that saves it, through a pointer to member. Both
    // documents are optional: a missing one is skipped, an unreadable one stops the import.
    for (const auto& [rel, save] : {std::pair<const char*, SaveDoc>{"geometry-info/geometry-info.json",
                                                                    &Store::SaveProjectGeometryInfo},
                                    std::pair<const char*, SaveDoc>{"geometry-info/cad-structure.json",
                                                                    &Store::SaveProjectCadStructure}}) {
        const auto bytes = readCaseBytes(caseDir, rel);
        if (bytes.err)
            return bytes.err;
        if (bytes.found)
            if (Error e = ((*store).*save)(projectID, bytes.value))
                return e;
    }
    for (const char* kind : {kAssetKindMesh, kAssetKindGeometry})
        if (Error e = importCaseAssets(caseDir, projectID, kind))
            return e;
    // A preset result package takes the place of the jobs folder: when one is found,
    // importPresetJob does not run.
    const PresetRead preset = readPresetResultPackage(caseDir);
    if (preset.err)
        return preset.err;
    if (preset.found)
        return importPresetResultPackage(backgroundCtx, caseDir, projectID, projectName, preset.package);
    return importPresetJob(caseDir, projectID, projectName);
}

// Reads the kind's catalog file, collects a generation and file entry for every file it names,
// then copies those files one by one into the same generation of the project. Files in the assets
// folder that the catalog does not name are not copied.
Error Server::importCaseAssets(const std::string& caseDir, const std::string& projectID, const std::string& kind)
{
    // A case without this catalog has no assets of the kind. bytes.err is empty then, so the
    // return reports success.
    const auto bytes = readCaseBytes(caseDir, catalogFileName(kind));
    if (bytes.err || !bytes.found)
        return bytes.err;
    const auto doc = json::parse(dropUTF8BOM(bytes.value));
    if (doc.err)
        return doc.err;
    // Holds copies of the ids and entries, since the manifest or library they come from ends with
    // its branch.
    std::vector<std::pair<std::string, assetFileEntry>> refs;
    if (kind == kAssetKindMesh) {
        const auto manifest = meshManifest::fromJSON(doc.value);
        if (manifest.err)
            return manifest.err;
        for (const meshGeneration& g : manifest.value.Generations)
            for (const assetFileEntry& f : g.Files)
                refs.emplace_back(g.ID, f);
    } else if (kind == kAssetKindGeometry) {
        // Geometry is parsed from the text again; for this kind the parse above only proves that
        // the text is JSON.
        const auto library = parseGeometryLibrary(dropUTF8BOM(bytes.value));
        if (library.err)
            return library.err;
        for (const geometryItem& item : library.value.Items)
            for (const assetFileEntry& f : item.Files)
                refs.emplace_back(item.Generation, f);
    }
    for (const auto& [gen, file] : refs) {
        // Both names come from the case's catalog and become path components, so they are checked
        // before the path is built. A generation such as "../x" must not lead out of the assets
        // folder.
        if (!isSafeFileName(gen) || !isSafeFileName(file.Name))
            return Error::wrap("case asset " + gen + "/" + file.Name, errInvalidArgument());
        const std::string rel = "assets/" + kind + "/" + gen + "/" + file.Name;
        const auto asset = readCaseBytes(caseDir, rel);
        // A file the catalog names has to exist, unlike the catalog itself.
        if (asset.err || !asset.found)
            return asset.err ? asset.err : Error::wrap(rel, errNotExist());
        const auto saved = store->SaveGenerationFile(projectID, kind, gen, file.Name, asset.value, file.Derived);
        if (saved.err)
            return saved.err;
    }
    return Error();
}

// Turns every folder under jobs into a finished job of the new project: a record made from
// job.json, then the output, input and logs trees and the run snapshot in the job's work
// directory.
Error Server::importPresetJob(const std::string& caseDir, const std::string& projectID,
                              const std::string& projectName)
{
    const std::string jobsDir = caseDir + "/jobs";
    std::error_code ec;
    fs::directory_iterator it(jobsDir, ec);
    // Only a missing jobs folder counts as having no jobs. With another error ec stays set, the
    // loop below does not start, and the error is reported after it.
    if (ec == std::errc::no_such_file_or_directory)
        return Error();
    std::vector<std::string> folders;
    for (fs::directory_iterator end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec))
            folders.push_back(it->path().filename().string());
    if (ec)
        return Error::make("read case jobs " + jobsDir + ": " + ec.message());
    // Jobs are created in the order of their folder names, not in the order the file system lists
    // them.
    std::sort(folders.begin(), folders.end());
    for (const std::string& folder : folders) {
        const std::string source = jobsDir + "/" + folder;
        const auto bytes = readCaseBytes(source, "job.json");
        // job.json is required in each job folder; one folder without it ends the import with an
        // error.
        if (bytes.err || !bytes.found)
            return bytes.err ? bytes.err : Error::wrap(source + "/job.json", errNotExist());
        const auto doc = json::parse(dropUTF8BOM(bytes.value));
        auto job = doc.err ? Result<Job>{{}, doc.err} : Job::fromJSON(doc.value);
        if (job.err)
            return job.err;
        const SysTime now = nowUTC();
        Job& j = job.value;
        // A new id lets the same case be imported many times without two jobs sharing one. The
        // project, name, times and status are replaced as well; the other members keep what
        // job.json gave.
        j.JobID = newID();
        j.ProjectID = projectID;
        j.Name = projectName;
        // One instant serves for all three times, so an imported job shows no running time.
        j.CreatedAt = now;
        j.StartedAt = now;
        j.FinishedAt = now;
        j.Status = "DONE";
        if (Error e = store->CreateJob(j))
            return e;
        // Looked up by the new id, so it has to follow CreateJob.
        const auto work = store->JobWorkDir(j.JobID);
        if (work.err || !work.found)
            return work.err ? work.err : Error::wrap("job work directory", errNotExist());
        for (const char* part : {"output", "input", "logs"}) {
            // symlink_status does not follow links, so a link named "output" is skipped, just like
            // a missing part. ec is set anew by each call, so one missing part does not affect the
            // next.
            const fs::file_status st = fs::symlink_status(source + "/" + part, ec);
            if (ec || !fs::is_directory(st))
                continue;
            if (Error e = copy_regular_tree(source + "/" + part, work.value + "/" + part))
                return e;
        }
        // The snapshot is optional, but one that exists and cannot be read is an error.
        const auto snapshot = readCaseBytes(source, "run_snapshot.json");
        if (snapshot.err)
            return snapshot.err;
        if (snapshot.found)
            if (Error e = writeFileAtomic(work.value + "/run_snapshot.json", snapshot.value))
                return e;
    }
    return Error();
}

}  // namespace kor::app
