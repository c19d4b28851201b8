// The case routes under /api/cases: the local library's listing, status,
// detail and preview image, and the creation of a project from a case with
// its template files, assets and preset jobs. A configured catalog URL puts
// every case route in catalog mode: the signed catalog and its installed
// packages stand in for the library folder, which is then not read.
#include "CaseCatalog.h"
#include "CaseLibrary.h"
#include "CasePackage.h"
#include "ConfigEnv.h"
#include "HttpClient.h"
#include "JsonResponse.h"
#include "JsonText.h"
#include "LexicalPath.h"
#include "RegularFile.h"
#include "RequestBody.h"
#include "ServeContent.h"
#include "Server.h"
#include "StoreFiles.h"
#include "UniqueFd.h"

#include <curl/curl.h>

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

// Answers case requests from one of two sources, chosen per request: when catalogMode() holds, the
// shared caseCatalog object supplies cases, otherwise the configured library folder is read anew.
// Previews end either in a file served from the case folder or in a fetch from a remote URL.
// Project creation resolves the case to a folder and a CaseDetail and wraps both in a projectSeed,
// whose callback copies template files, documents, assets and finally jobs into the store. The
// copying steps run in that fixed order, and the first Error returned stops the rest.
constexpr const char* kCaseNotFound = "case not found";
constexpr const char* kListFailed = "list cases failed";
constexpr const char* kStatusFailed = "get case status failed";
constexpr const char* kGetFailed = "get case failed";
constexpr const char* kPreviewFailed = "get case preview failed";
constexpr const char* kCatalogDisabled = "case catalog disabled";
constexpr const char* kCatalogUnavailable = "case catalog unavailable";
constexpr const char* kRefreshRunning = "case catalog refresh already in progress";
constexpr const char* kPreviewUnavailable = "case preview unavailable";
// This is 16 MiB (16 * 1024 * 1024). It goes to the fetch as max_body, and an answer marked
// truncated becomes a 502 instead of being passed on cut short.
constexpr std::size_t kRemotePreviewMaxBytes = 16777216;
constexpr const char* kCopyFailed = "copy case template failed";
// A prefix, hence the trailing colon and space: the text of the underlying error is appended to
// it.
constexpr const char* kDownloadFailed = "download or validate case failed: ";
constexpr const char* kSeedDirEmpty = "case seed directory is empty";
// 64 KiB, the limit for a body from which only the optional name is read.
constexpr std::int64_t kCaseProjectBodyLimit = 65536;

// A setting made of spaces becomes the empty string, which the listing and the status treat as a
// missing library and answer with an empty result instead of an error.
std::string libraryRoot(const Config& cfg)
{
    return trimSpace(cfg.CaseLibraryDir);
}

// Formats t in UTC, as the literal GMT at the end promises. gmtime_r fills a local tm, so
// concurrent requests share no static buffer. In the C locale, time 0 gives "Thu, 01 Jan 1970
// 00:00:00 GMT".
std::string httpDate(std::time_t t)
{
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return buf;
}

// Gives the extension with its dot, in lower case. The dot is searched only after the last slash
// of either kind, so "A.PNG" gives ".png" while "v1.2/readme" gives "" and not ".2/readme".
std::string lowerExtension(std::string_view name)
{
    const std::size_t slash = name.find_last_of("/\\");
    const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
    const std::size_t dot = base.rfind('.');
    std::string ext(dot == std::string_view::npos ? "" : base.substr(dot));
    // The lambda takes unsigned char because tolower is undefined for the negative values that a
    // plain char above 127 can have.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// Serves the detail's preview image from folder; every refusal is a plain 404.
void servePreviewImage(HttpRequest& req, HttpResponse& res, const std::string& folder,
                       const CaseDetail& detail)
{
    const std::string name = trimSpace(detail.PreviewImage.value_or(""));
    const std::string ext = lowerExtension(name);
    // The name must be a bare file name that cleaning leaves unchanged: "sub/a.png" reduces to
    // "a.png", differs from what was declared and is refused. The backslash is tested separately.
    if (name.empty() || base_of(clean_path(name)) != name || name.find('\\') != std::string::npos ||
        (ext != ".png" && ext != ".jpg" && ext != ".jpeg" && ext != ".webp"))
        return writePlainNotFound(res);
    // O_NOFOLLOW makes the open fail when the name itself is a link, and O_NONBLOCK keeps a FIFO
    // of that name from blocking the request until a writer appears.
    UniqueFd fd(
        ::open((folder + "/" + name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // The check runs on the open descriptor, not on the path, so the file tested is the one that
    // gets served even if the name is replaced meanwhile.
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return writePlainNotFound(res);
    res.set_header("Last-Modified", httpDate(st.st_mtime));
    // release() gives up the descriptor, so fd no longer closes it after this call.
    serveFileContent(req, res, name, fd.release());
}

// The files below a folder of the case, read whole; found false when missing.
Lookup<std::string> readCaseBytes(const std::string& dir, const std::string& rel)
{
    auto opened = open_regular_file(dir, rel);
    // Only a missing file turns into "not found" without an error; other open failures keep their
    // error. Callers therefore test err first and found second.
    if (opened.err)
        return {{}, false, opened.err.is(errNoSuchFile()) ? Error() : opened.err};
    auto bytes = readAll(*opened.value);
    // A read that fails part way also reports found false, but with err set, so partial bytes are
    // not mistaken for the file.
    return {std::move(bytes.value), !bytes.err, bytes.err};
}

// The preview of a case that is not installed, fetched from its absolute
// http(s) URL and passed on when it is a PNG, JPEG or WebP image; the
// client's disconnection (ctx) ends the fetch.
void serveRemoteCasePreview(HttpResponse& res, const Context& ctx,
                            std::chrono::milliseconds timeout, const std::string& previewURL)
{
    const std::string url = trimSpace(previewURL);
    CURLU* h = curl_url();
    char* scheme = nullptr;
    char* host = nullptr;
    // The chain stops at the first failure, leaving scheme and host null if they were not reached.
    // CURLU_NON_SUPPORT_SCHEME lets libcurl parse schemes it cannot transfer, so the choice of
    // http or https is made below.
    bool usable =
        h != nullptr &&
        curl_url_set(h, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
        curl_url_get(h, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(h, CURLUPART_HOST, &host, 0) == CURLUE_OK;
    if (usable) {
        std::string lower(scheme);
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        // Schemes compare without regard to case, so "HTTPS" passes while "ftp" ends in the 404.
        usable = (lower == "http" || lower == "https") && host[0] != '\0';
    }
    // curl_url_get hands out strings that the caller must free. All three calls accept null, so
    // they run on the failing path too and must stay ahead of the early return.
    curl_free(scheme);
    curl_free(host);
    curl_url_cleanup(h);
    if (!usable)
        return writePlainNotFound(res);
    outgoingRequest request;
    request.method = "GET";
    request.url = url;
    request.timeout = timeout;
    request.max_body = kRemotePreviewMaxBytes;
    request.context = &ctx;
    const auto answer = sendRequest(request);
    // Only a complete, non-empty 200 goes on; a 204, a failed transfer or a body over the limit
    // gives the client a 502.
    if (answer.err || answer.value.status != 200 || answer.value.truncated ||
        answer.value.body.empty())
        return writeError(res, 502, kPreviewUnavailable);
    // The type comes from the leading bytes of the body, not from the remote server's headers. An
    // HTML page sent with status 200 matches no signature, gives an empty type and ends as a 502.
    const std::string type = casePreviewContentType(answer.value.body);
    if (type.empty())
        return writeError(res, 502, kPreviewUnavailable);
    res.set_header("Content-Type", type);
    // no-store makes the browser ask again each time, so once the package is installed the next
    // request can get the installed image.
    res.set_header("Cache-Control", "private, no-store");
    res.body = answer.value.body;
    res.write_status(200);
}

} // namespace

// Tests the pointer before using it. Handlers may dereference caseCatalog only after this has
// returned true.
bool Server::catalogMode() const
{
    return caseCatalog && caseCatalog->enabled();
}

void Server::listCases(HttpRequest&, HttpResponse& res)
{
    if (catalogMode()) {
        // The load runs under the background context instead of the request's, so it is not tied
        // to this client staying connected.
        const auto list = caseCatalog->summaries(Context::background());
        if (list.err) {
            logger.warn("load signed case catalog failed", {{"error", list.err.text()}});
            return writeError(res, 503, kCatalogUnavailable);
        }
        // Starting from an explicit array makes an empty catalog answer with [].
        json::Value out = json::Value::array();
        for (const CaseSummary& s : list.value)
            out.push_back(s.toJSON());
        return writeJSON(res, 200, out);
    }
    const auto list = listCaseSummaries(libraryRoot(cfg));
    // The error text can name the library path; it goes to the log, and the client gets a fixed
    // sentence.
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
    if (catalogMode()) {
        // Exists is derived from the count here, so a catalog with zero cases reports false
        // whether or not its root folder is on disk. SkippedCount is not set in this mode.
        CaseLibraryStatus status;
        status.Catalog = caseCatalog->snapshot().toJSON();
        status.Root = caseCatalog->root();
        status.CaseCount = static_cast<std::int64_t>(caseCatalog->caseCount());
        status.Exists = status.CaseCount > 0;
        return writeJSON(res, 200, status.toJSON());
    }
    const auto status = getCaseLibraryStatus(libraryRoot(cfg));
    if (status.err) {
        logger.error("get case status", {{"error", status.err.text()}});
        return writeError(res, 500, kStatusFailed);
    }
    writeJSON(res, 200, status.value.toJSON());
}

void Server::refreshCaseCatalog(HttpRequest&, HttpResponse& res)
{
    if (!catalogMode())
        return writeError(res, 400, kCatalogDisabled);
    // A false return means a refresh is already running, which is answered with 409 and starts no
    // second one.
    if (!caseCatalog->startRefresh())
        return writeError(res, 409, kRefreshRunning);
    // 202 says the refresh was accepted, not finished. The body is the snapshot taken just after
    // the start; the status route returns a later one under "catalog".
    writeJSON(res, 202, caseCatalog->snapshot().toJSON());
}

void Server::getCase(HttpRequest& req, HttpResponse& res)
{
    if (catalogMode()) {
        // Unlike the listing, this uses the request's own context. The catalog's error text goes
        // to the client as it is, whereas the local branch logs it and sends a fixed message.
        const CaseRead read = caseCatalog->detail(req.context(), req.param("caseID"));
        if (read.err)
            return writeError(res, 503, read.err.text());
        if (!read.found)
            return writeError(res, 404, kCaseNotFound);
        return writeJSON(res, 200, read.detail.toJSON());
    }
    const CaseRead read = readCaseDetail(libraryRoot(cfg), req.param("caseID"));
    // err must be tested before found: a failed read also has found false and would otherwise be
    // answered as a 404.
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
    const std::string id = req.param("caseID");
    if (catalogMode()) {
        const Context ctx = req.context();
        const auto found = caseCatalog->entry(ctx, id);
        if (found.err)
            return writeError(res, 503, found.err.text());
        if (!found.found)
            return writePlainNotFound(res);
        // The folder is root, then the entry's case ID, then the package hash. A package with
        // another hash has another folder, so an older install is not taken for the current one.
        const std::string folder =
            caseCatalog->root() + "/" + found.entry.CaseID + "/" + found.entry.Package.SHA256;
        // A package that is absent or does not match its entry falls back to the remote preview.
        // This route does not call materialize, so looking at a preview does not request an
        // install.
        const CandidateCheck installed = validateCachedCandidate(folder, found.entry);
        if (!installed.ok)
            return serveRemoteCasePreview(res, ctx, caseCatalog->timeout(), found.entry.PreviewURL);
        return servePreviewImage(req, res, folder, installed.detail);
    }
    const std::string root = libraryRoot(cfg);
    const CaseRead read = readCaseDetail(root, id);
    if (read.err)
        return writeError(res, 500, kPreviewFailed);
    if (!read.found)
        return writePlainNotFound(res);
    // Dereferencing the optional relies on readCaseDetail: it reports found only after
    // caseDirectory gave a value for the same root and id. Both calls must keep the same
    // arguments.
    servePreviewImage(req, res, *caseDirectory(root, id), read.detail);
}

void Server::createProjectFromCase(HttpRequest& req, HttpResponse& res)
{
    const std::string caseID = req.param("caseID");
    const auto body = readJSONBody(req, kCaseProjectBodyLimit);
    // nameMember points into body.value, so body has to stay alive and unchanged until the name is
    // copied out further down.
    const json::Value* nameMember =
        body.status == BodyRead::Ok && body.value.is_object() ? body.value.find("name") : nullptr;
    // The name is optional: {} and {"name": null} pass and give an empty name, while {"name": 5}
    // is a 400.
    if (body.status != BodyRead::Ok || !body.value.is_object() ||
        (nameMember && !nameMember->is_null() && !nameMember->is_string()))
        return writeError(res, 400, "invalid json");
    std::string caseDir;
    CaseRead read;
    if (catalogMode()) {
        auto installed = caseCatalog->materialize(req.context(), caseID, cfg.MaxUploadBytes);
        // Two separate "not there" errors are tested because either one means 404; whatever
        // remains becomes a 503 carrying the error text.
        if (installed.err && (installed.err.is(errNotExist()) || installed.err.is(errNoSuchFile())))
            return writeError(res, 404, kCaseNotFound);
        if (installed.err)
            return writeError(res, 503, kDownloadFailed + installed.err.text());
        caseDir = installed.folder;
        // Filling read by hand lets the catalog branch go through the same checks below as the
        // local one.
        read.found = true;
        read.detail = std::move(installed.detail);
    } else {
        const std::string root = libraryRoot(cfg);
        read = readCaseDetail(root, caseID);
        // caseDir stays empty only when the case was not found or could not be read, and both
        // return before it is used.
        if (read.found)
            caseDir = *caseDirectory(root, caseID);
    }
    if (read.err)
        return writeError(res, 503, kDownloadFailed + read.err.text());
    if (!read.found)
        return writeError(res, 404, kCaseNotFound);
    const std::string name = nameMember && nameMember->is_string() ? nameMember->text() : "";
    const auto created = createProjectFromSeed(name, caseProjectSeed(caseID, caseDir, read.detail));
    if (created.err) {
        logger.error("create project from case",
                     {{"case_id", caseID}, {"error", created.err.text()}});
        return writeError(res, 500, kCopyFailed);
    }
    json::Value v = json::Value::map();
    v.set("projectId", created.value.ProjectID);
    writeJSON(res, 200, v);
}

// Packs a resolved case into the form that createProjectFromSeed takes. Nothing is copied yet; the
// work waits in the Seed callback, which receives the project's ID and name as arguments.
projectSeed Server::caseProjectSeed(const std::string& caseID, const std::string& caseDir,
                                    const CaseDetail& detail)
{
    projectSeed seed;
    seed.WorkspaceVersion = 0;
    seed.SourceCaseID = caseID;
    seed.SupportsRun = detail.SupportsRun;
    seed.RunDisabledReason = detail.RunDisabledReason;
    // caseDir is captured by value, so the callback does not depend on the caller's string. The
    // Server is captured by pointer and must outlive the seed.
    seed.Seed = [this, caseDir](const std::string& projectID,
                                const std::string& projectName) -> Error {
        // An empty folder would turn a path such as caseDir + "/jobs" into "/jobs" at the file
        // system root, so it is refused before a path is built.
        if (caseDir.empty())
            return Error::make(kSeedDirEmpty);
        return copyCaseTemplateToProject(caseDir, projectID, projectName);
    };
    return seed;
}

// Copies in stages: seed files, the two geometry-info documents, assets of both kinds, then a
// preset result package or plain preset jobs. It stops at the first failure, so a returned Error
// can mean that some files are already saved under projectID.
Error Server::copyCaseTemplateToProject(const std::string& caseDir, const std::string& projectID,
                                        const std::string& projectName)
{
    std::error_code ec;
    std::vector<std::string> names;
    // is_directory follows links, so is_symlink is asked as well: real folders are left out, but a
    // link to a folder stays in the list and is dealt with by the reading step.
    for (fs::directory_iterator it(caseDir, ec), end; !ec && it != end; it.increment(ec))
        if (!it->is_directory(ec) || it->is_symlink(ec))
            names.push_back(it->path().filename().string());
    // A listing broken off by an error leaves the loop just like a finished one; only this test
    // tells them apart.
    if (ec)
        return Error::make("read case folder " + caseDir + ": " + ec.message());
    // Directory order is unspecified; sorting makes the order of saves, and which failure is
    // reported first, repeatable.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        // The match is exact and case-sensitive. Other files in the folder are passed over without
        // an error.
        if (!caseSeedFileNames().contains(name))
            continue;
        const auto bytes = readCaseBytes(caseDir, name);
        // The name was just listed, so a file that is now missing is an error here and not an
        // optional file.
        if (bytes.err || !bytes.found)
            return bytes.err ? bytes.err : Error::wrap(name, errNotExist());
        ProjectFile file;
        file.Name = name;
        file.Size = static_cast<std::int64_t>(bytes.value.size());
        if (Error e = store->SaveProjectFile(projectID, bytes.value, file))
            return e;
    }
    using SaveDoc = Error (Store::*)(const std::string&, const std::string&);
    // Pairs each relative path with the Store method that saves it. Both documents are optional: a
    // missing one is skipped, an unreadable one ends the copy.
    for (const auto& [rel, save] :
         {std::pair<const char*, SaveDoc>{"geometry-info/geometry-info.json",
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
    const PresetRead preset = readPresetResultPackage(caseDir);
    if (preset.err)
        return preset.err;
    // A preset result package takes precedence: when there is one, the jobs folder is not read.
    // The import runs under backgroundCtx instead of a request's context.
    if (preset.found)
        return importPresetResultPackage(backgroundCtx, caseDir, projectID, projectName,
                                         preset.package);
    return importPresetJob(caseDir, projectID, projectName);
}

// Reads the catalog file of the kind, collects (generation, file) pairs from it, then copies each
// named file into the store under the same generation and name.
Error Server::importCaseAssets(const std::string& caseDir, const std::string& projectID,
                               const std::string& kind)
{
    const auto bytes = readCaseBytes(caseDir, catalogFileName(kind));
    // With no catalog file, bytes.err is an empty Error, so a case without assets of this kind
    // counts as success.
    if (bytes.err || !bytes.found)
        return bytes.err;
    const auto doc = json::parse(dropUTF8BOM(bytes.value));
    if (doc.err)
        return doc.err;
    // All references are gathered before the first save, so a manifest that does not parse copies
    // nothing. The entries are copies because manifest and library end with their branches.
    std::vector<std::pair<std::string, assetFileEntry>> refs;
    if (kind == kAssetKindMesh) {
        const auto manifest = meshManifest::fromJSON(doc.value);
        if (manifest.err)
            return manifest.err;
        for (const meshGeneration& g : manifest.value.Generations)
            for (const assetFileEntry& f : g.Files)
                refs.emplace_back(g.ID, f);
    } else if (kind == kAssetKindGeometry) {
        // The geometry parser takes the text itself, so the bytes are parsed a second time; doc
        // serves this kind only as a check that they are JSON.
        const auto library = parseGeometryLibrary(dropUTF8BOM(bytes.value));
        if (library.err)
            return library.err;
        for (const geometryItem& item : library.value.Items)
            for (const assetFileEntry& f : item.Files)
                refs.emplace_back(item.Generation, f);
    }
    for (const auto& [gen, file] : refs) {
        // Both names come from the case's own manifest and become path components, so they are
        // checked before being joined. Generation "g1" with file "a.stl" gives "assets/", the
        // kind, then "/g1/a.stl".
        if (!isSafeFileName(gen) || !isSafeFileName(file.Name))
            return Error::wrap("case asset " + gen + "/" + file.Name, errInvalidArgument());
        const std::string rel = "assets/" + kind + "/" + gen + "/" + file.Name;
        const auto asset = readCaseBytes(caseDir, rel);
        // A file that the manifest names must exist; a gap ends the import instead of leaving a
        // project with a dangling entry.
        if (asset.err || !asset.found)
            return asset.err ? asset.err : Error::wrap(rel, errNotExist());
        const auto saved =
            store->SaveGenerationFile(projectID, kind, gen, file.Name, asset.value, file.Derived);
        if (saved.err)
            return saved.err;
    }
    return Error();
}

// Turns each folder under jobs into a finished job of the project: a record made from job.json,
// then the job's folders and run snapshot copied into its work directory.
Error Server::importPresetJob(const std::string& caseDir, const std::string& projectID,
                              const std::string& projectName)
{
    const std::string jobsDir = caseDir + "/jobs";
    std::error_code ec;
    fs::directory_iterator it(jobsDir, ec);
    // Preset jobs are optional, so a missing jobs folder is success. Other open failures leave ec
    // set, skip the loop and are reported after it.
    if (ec == std::errc::no_such_file_or_directory)
        return Error();
    std::vector<std::string> folders;
    // Loose files and links to folders are passed over; only real folders count as jobs.
    for (fs::directory_iterator end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec))
            folders.push_back(it->path().filename().string());
    if (ec)
        return Error::make("read case jobs " + jobsDir + ": " + ec.message());
    std::sort(folders.begin(), folders.end());
    for (const std::string& folder : folders) {
        const std::string source = jobsDir + "/" + folder;
        const auto bytes = readCaseBytes(source, "job.json");
        // Every job folder must hold a job.json; one without it fails the whole import.
        if (bytes.err || !bytes.found)
            return bytes.err ? bytes.err : Error::wrap(source + "/job.json", errNotExist());
        const auto doc = json::parse(dropUTF8BOM(bytes.value));
        // A parse failure is folded into the Result, so a single check covers both bad JSON and
        // bad members.
        auto job = doc.err ? Result<Job>{{}, doc.err} : Job::fromJSON(doc.value);
        if (job.err)
            return job.err;
        const SysTime now = nowUTC();
        Job& j = job.value;
        // A fresh ID keeps jobs apart when several projects come from one case. Project, name,
        // times and status from job.json are overwritten; other members that fromJSON read are
        // kept.
        j.JobID = newID();
        j.ProjectID = projectID;
        j.Name = projectName;
        // One reading of the clock fills all three times, so the job shows a duration of zero.
        j.CreatedAt = now;
        j.StartedAt = now;
        j.FinishedAt = now;
        j.Status = "DONE";
        // The record comes first, since the work directory is then looked up by the new job's ID.
        if (Error e = store->CreateJob(j))
            return e;
        const auto work = store->JobWorkDir(j.JobID);
        if (work.err || !work.found)
            return work.err ? work.err : Error::wrap("job work directory", errNotExist());
        for (const char* part : {"output", "input", "logs"}) {
            // symlink_status does not follow links, so a part that is missing, or is a link, is
            // skipped; each of the three is optional.
            const fs::file_status st = fs::symlink_status(source + "/" + part, ec);
            if (ec || !fs::is_directory(st))
                continue;
            if (Error e = copy_regular_tree(source + "/" + part, work.value + "/" + part))
                return e;
        }
        const auto snapshot = readCaseBytes(source, "run_snapshot.json");
        if (snapshot.err)
            return snapshot.err;
        // The snapshot is optional too, but one that exists and cannot be read has already ended
        // the import above.
        if (snapshot.found)
            if (Error e = writeFileAtomic(work.value + "/run_snapshot.json", snapshot.value))
                return e;
    }
    return Error();
}

} // namespace kor::app
