// The preview tool's conversions into the store's preview cache, the
// serving of a cached VTP, and the local preview of a VTK file on the
// user's disk (GET /api/local-preview).
//
// Local previews check the allowed roots on the resolved path, so a link
// inside a root cannot reach a file outside; the sidecar beside the user's
// file is written as a new file renamed over the old one, never through a
// link.
#include "PreviewCache.h"

#include "AtomicFile.h"
#include "ConfigEnv.h"
#include "FdWrite.h"
#include "JsonResponse.h"
#include "JsonText.h"
#include "ProcessRunner.h"
#include "QuotedText.h"
#include "ServeContent.h"
#include "Server.h"
#include "Sha256.h"
#include "StoreFiles.h"
#include "detail/temp_folder.h"

#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace kor::app {

namespace fs = std::filesystem;

namespace {

// Only s is lowered, so end must be given in lower case: "A.VTK" matches ".vtk", but nothing
// matches ".VTK".
bool endsWithFold(std::string_view s, std::string_view end)
{
    return s.size() >= end.size() && toLowerASCII(s.substr(s.size() - end.size())) == end;
}

bool isPreviewSourceExtension(std::string_view name)
{
    for (const char* ext : {".vtk", ".vtu", ".vtp", ".prbmsh"})
        if (endsWithFold(name, ext))
            return true;
    return false;
}

// The file's bytes; found false when it does not exist.
Lookup<std::string> readOptional(const std::string& path)
{
    // A missing file is an ordinary answer with no error, which lets callers try the next
    // candidate; other read errors are passed on.
    auto bytes = readFileBytes(path);
    if (bytes.err)
        return bytes.err.is(errNotExist()) ? Lookup<std::string>{}
                                           : Lookup<std::string>{{}, false, bytes.err};
    return {std::move(bytes.value), true, Error()};
}

// Checks from the outside in: the call's own error, then the error recorded in the run, then the
// exit code. The message is used as a printf format and must hold exactly one %d; the finished
// text is cut at 95 characters.
Error runExit(const Result<ExecResult>& run, const char* message)
{
    if (run.err)
        return run.err;
    if (run.value.Err)
        return run.value.Err;
    if (run.value.ExitCode != 0) {
        char text[96];
        std::snprintf(text, sizeof text, message, run.value.ExitCode);
        return Error::make(text);
    }
    return Error();
}

// Replaces the file at path with bytes: a new file in the same folder
// (O_EXCL, O_NOFOLLOW), renamed over the name, so a link there is replaced
// rather than followed.
Error replaceFileNoFollow(const std::string& path, std::string_view bytes)
{
    const fs::path target(path);
    // The temporary name is hidden and sits beside the target, because rename cannot cross file
    // systems. For "/d/a.vtk.vtp" the template is "/d/.a.vtk.vtp.XXXXXX", and mkostemp writes the
    // chosen letters into this string, which the later steps use.
    std::string temp =
        (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return Error::make("create " + temp + ": " + std::strerror(errno));
    Error err;
    if (!write_all(fd, bytes.data(), bytes.size()))
        err = Error::make("write " + temp + ": " + std::strerror(errno));
    // mkostemp creates the file readable by its owner alone, so the mode is widened here, before
    // the name becomes visible.
    if (!err && ::fchmod(fd, 0644) != 0)
        err = Error::make("chmod " + temp + ": " + std::strerror(errno));
    // The descriptor is closed on each path, but a close error is kept only if nothing failed
    // earlier, so the first cause is reported. A failed close also stops the rename, since the
    // data may not have been written.
    if (::close(fd) != 0 && !err)
        err = Error::make("close " + temp + ": " + std::strerror(errno));
    if (!err && ::rename(temp.c_str(), path.c_str()) != 0)
        err = Error::make("rename " + temp + ": " + std::strerror(errno));
    // A failure at any step up to the rename leaves the old file in place and removes the
    // temporary one.
    if (err)
        ::unlink(temp.c_str());
    return err;
}

} // namespace

const Error& errPreviewSourceNotFound()
{
    static const Error e = Error::make("preview source not found");
    return e;
}

const Error& errPreviewCommandNotConfigured()
{
    static const Error e = Error::make("preview command is not configured");
    return e;
}

std::string previewSourceSHA256(std::string_view bytes)
{
    return Sha256::hex_of(bytes);
}

// Pairs the path where the command may leave an output with the name it is saved under. For
// "m/a.vtk" the VTP is looked for at "m/a.vtk.vtp" and "m/preview/a.vtk.vtp", and both map to
// "m/a.vtk.vtp". Without a folder the second is "preview/a.vtk.vtp".
std::vector<previewCacheCandidate> previewCacheCandidates(const std::string& sourceName)
{
    const std::size_t slash = sourceName.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : sourceName.substr(0, slash);
    const std::string base = slash == std::string::npos ? sourceName : sourceName.substr(slash + 1);
    const std::string preview = (folder == "." ? "" : folder + "/") + "preview/";
    const std::string facetRefs = folder == "." ? "facet_refs.json" : folder + "/facet_refs.json";
    return {{sourceName + ".vtp", sourceName + ".vtp"},
            {preview + base + ".vtp", sourceName + ".vtp"},
            {sourceName + ".kor_mesh.json", sourceName + ".kor_mesh.json"},
            {preview + base + ".kor_mesh.json", sourceName + ".kor_mesh.json"},
            {facetRefs, facetRefs}};
}

// Judges the last path part alone, without regard to case and with backslashes taken as
// separators, so "x\Part_Preview.VTK" counts. The answer decides the timeout and whether facet
// references are kept in ensureProjectPreviewCache.
bool isProjectGeometryPreviewSource(std::string_view name)
{
    std::string s(name);
    for (char& c : s)
        if (c == '\\')
            c = '/';
    const std::size_t slash = s.rfind('/');
    const std::string base = toLowerASCII(slash == std::string::npos ? s : s.substr(slash + 1));
    return base == "geometry_preview.vtk" || base.ends_with("_preview.vtk");
}

// Returns either a cleaned path or a Problem text, which the handler sends to the client as a 400.
// The check is on text alone and touches no disk; links are resolved by the caller.
localPreviewPath validateLocalPreviewPath(std::string_view raw)
{
    std::string_view t = raw;
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front())))
        t.remove_prefix(1);
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back())))
        t.remove_suffix(1);
    if (t.empty())
        return {"", "path is required"};
    // Normalising folds "." and ".." before the checks, so "/a/../b.vtk" becomes "/b.vtk". The
    // loop then drops trailing slashes but keeps a lone "/".
    std::string cleaned = fs::path(std::string(t)).lexically_normal().string();
    while (cleaned.size() > 1 && cleaned.back() == '/')
        cleaned.pop_back();
    if (cleaned.empty() || cleaned.front() != '/')
        return {"", "path must be absolute"};
    if (!endsWithFold(cleaned, ".vtk") && !endsWithFold(cleaned, ".vtu") &&
        !endsWithFold(cleaned, ".vtp"))
        return {"", "path must be a .vtk, .vtu, or .vtp file"};
    return {cleaned, ""};
}

// An empty list means no restriction. Otherwise the path must be a root itself or lie beneath one.
bool localPreviewPathUnder(const std::string& path, const std::vector<std::string>& roots)
{
    if (roots.empty())
        return true;
    for (const std::string& root : roots) {
        // Comparing by path parts keeps look-alike names apart: against "/data", "/data/a.vtk"
        // gives "a.vtk" and passes, while "/database/a.vtk" gives "../database/a.vtk" and fails.
        // An empty result means the two cannot be related, such as an absolute path and a relative
        // root.
        const fs::path rel = fs::path(path).lexically_relative(fs::path(root));
        if (rel.empty())
            continue;
        const std::string r = rel.string();
        if (r == "." || (r != ".." && !r.starts_with("../") && !rel.is_absolute()))
            return true;
    }
    return false;
}

// ---- the preview command ----

Error Server::runPreviewCommandWithArgs(const Context& ctx, const std::string& sourcePath,
                                        const std::string& dir, Millis timeout,
                                        const std::vector<std::string>& extraArgs)
{
    ExecSpec spec;
    spec.Name = "preview";
    spec.Path = cfg.PreviewCommand;
    spec.Args = cfg.PreviewArgs;
    // The order is the configured arguments, then the extra ones, then the source path last.
    spec.Args.insert(spec.Args.end(), extraArgs.begin(), extraArgs.end());
    spec.Args.push_back(sourcePath);
    spec.Dir = dir;
    spec.Timeout = timeout;
    return runExit(execProcess(ctx, std::move(spec)), "preview command exited with code %d");
}

// Writes the source into a temporary folder, runs the command there and hands each output it finds
// to save. Files already saved stay saved if a later step fails.
Error Server::ensurePreviewCacheWithArgs(const Context& ctx, const std::string& sourceName,
                                         std::string_view pattern, const previewSaveFn& save,
                                         Millis timeout, std::string_view bytes,
                                         const std::vector<std::string>& extraArgs,
                                         const std::vector<previewCacheCandidate>& candidates)
{
    if (trimSpace(cfg.PreviewCommand).empty())
        return errPreviewCommandNotConfigured();
    // The name becomes part of a path on disk, so it must pass as a safe relative path before it
    // is joined to the temporary folder.
    const auto rel = safeRelativeFilePath(sourceName);
    if (!rel || !isPreviewSourceExtension(sourceName))
        return Error::make("invalid preview source path " + kor::quoted(sourceName));
    detail::TempFolder folder;
    if (Error e = folder.make(pattern))
        return e;
    const fs::path source = fs::path(folder.path()) / *rel;
    std::error_code ec;
    // A source such as "m/a.vtk" keeps its subfolder, because the candidates' TempName values are
    // relative to the same folder root.
    fs::create_directories(source.parent_path(), ec);
    if (ec)
        return Error::make("create preview folder: " + ec.message());
    if (Error e = write_file_atomic(source.string(), bytes, 0644))
        return e;
    if (Error e =
            runPreviewCommandWithArgs(ctx, source.string(), folder.path(), timeout, extraArgs))
        return e;
    bool produced = false;
    // The loop does not stop at the first hit: if an output exists both beside the source and
    // under "preview/", save is called for each in list order.
    for (const previewCacheCandidate& c : candidates) {
        const auto found = readOptional(folder.path() + "/" + c.TempName);
        if (found.err)
            return found.err;
        if (!found.found)
            continue;
        const auto saved = save(c.StoreName, found.value);
        if (saved.err)
            return saved.err;
        if (!saved.value)
            return Error::make("save preview cache " + kor::quoted(c.StoreName) +
                               ": rejected by store");
        // Only a VTP counts as success. Mesh info or facet references alone still end in the error
        // below.
        produced = produced || endsWithFold(c.StoreName, ".vtp");
    }
    if (!produced)
        return Error::make("preview command did not produce a vtp cache");
    return Error();
}

Error Server::ensurePreviewCache(const std::string& sourceName, std::string_view pattern,
                                 std::string_view bytes, const previewSaveFn& save, Millis timeout)
{
    return ensurePreviewCacheWithArgs(Context::background(), sourceName, pattern, save, timeout,
                                      bytes, {}, previewCacheCandidates(sourceName));
}

// The returned function holds this, so it must not outlive the server; key, flag and project ID
// are copied. It chooses the destination by the lower-cased ending of the store name.
Server::previewSaveFn Server::previewCacheSaver(const std::string& key, bool keepFacetRefs,
                                                const std::string& projectID)
{
    return [this, key, keepFacetRefs, projectID](const std::string& storeName,
                                                 const std::string& bytes) -> Result<bool> {
        const std::string lower = toLowerASCII(storeName);
        Error e;
        if (lower.ends_with(".vtp"))
            e = store->SaveCacheFile(kPreviewCacheKind, key, ".vtp", bytes);
        else if (lower.ends_with(".kor_mesh.json"))
            e = store->SaveCacheFile(kMeshInfoCacheKind, key, ".kor_mesh.json", bytes);
        else if (keepFacetRefs && lower.ends_with("facet_refs.json")) {
            // Facet references go to the project's files rather than the cache, and always under
            // the bare name: an output stored as "m/facet_refs.json" is saved as
            // "facet_refs.json".
            ProjectFile file;
            file.Name = "facet_refs.json";
            file.Size = static_cast<std::int64_t>(bytes.size());
            e = store->SaveProjectFile(projectID, bytes, file);
        }
        // The flag is true in all cases, including a name that matched no branch, so an output
        // left out on purpose is not taken for a rejected save. Failures travel in e.
        return {true, e};
    };
}

// The cache key is the hash of the source bytes, so changed content gets a new entry, and the same
// content under another name shares one.
Error Server::ensureProjectPreviewCache(const std::string& projectID, const std::string& fileName)
{
    const auto source = store->ReadProjectFile(projectID, fileName);
    if (source.err)
        return source.err;
    if (!source.found)
        return errPreviewSourceNotFound();
    // Geometry previews drop facet_refs.json, so they do not write over the project's copy, and
    // they pass a zero timeout in place of cfg.PreviewTimeout.
    const bool geometry = isProjectGeometryPreviewSource(fileName);
    return ensurePreviewCache(
        fileName, "kor-preview-*", source.value,
        previewCacheSaver(previewSourceSHA256(source.value), !geometry, projectID),
        geometry ? Millis(0) : cfg.PreviewTimeout);
}

// Reads the cached VTP, calls ensure only when it is absent, then reads again. The callbacks must
// agree on names: what ensure stores has to be found by read under sourceName + ".vtp".
void Server::serveVtpPreview(HttpRequest& req, HttpResponse& res, const std::string& sourceName,
                             const previewReadFn& read, const std::function<Error()>& ensure,
                             const std::string& readFailure, const std::string& cacheControl)
{
    auto vtp = read(sourceName + ".vtp");
    if (vtp.err)
        return writeError(res, 500, readFailure);
    if (!vtp.found) {
        // A missing source becomes a plain 404 and a missing command a 503 without a log line;
        // only a real conversion failure is logged, and its details are kept out of the reply.
        if (Error e = ensure()) {
            if (e.is(errPreviewSourceNotFound()))
                return writePlainNotFound(res);
            if (e.is(errPreviewCommandNotConfigured()))
                return writeError(res, 503, "preview conversion unavailable");
            logger.warn("preview conversion failed", {{"source", sourceName}, {"error", e.text()}});
            return writeError(res, 503, "preview conversion failed");
        }
        vtp = read(sourceName + ".vtp");
        if (vtp.err)
            return writeError(res, 500, readFailure);
        if (!vtp.found)
            return writeError(res, 500, "generated vtp preview not available");
    }
    const std::string infoName = sourceName + ".kor_mesh.json";
    // Mesh info is optional: if it is absent or cannot be read, the header is left out and the
    // preview is still served.
    if (const auto info = read(infoName); info.found && !info.err)
        res.set_header("X-Mesh-Info-Url", infoName);
    const std::string download = cachePreviewDownloadName(sourceName);
    res.set_header("Content-Disposition", "inline; filename=" + kor::quoted(download));
    res.set_header("Cache-Control", cacheControl);
    serveBytesContent(req, res, download, std::move(vtp.value));
}

// ---- local previews ----

bool Server::isLocalPreviewPathAllowed(const std::string& path) const
{
    std::vector<std::string> roots;
    for (const std::string& root : cfg.LocalPreviewAllowedRoots) {
        if (trimSpace(root).empty())
            continue;
        // A root is compared by its real path too, so a root reached through
        // a link still holds the files beneath it.
        std::error_code ec;
        const fs::path real = fs::canonical(root, ec);
        // A root that cannot be resolved, for instance one that does not exist yet, is compared in
        // its normalised text form.
        roots.push_back(ec ? fs::path(root).lexically_normal().string() : real.string());
    }
    return localPreviewPathUnder(path, roots);
}

// Converts a copy in a temporary folder, so that outputs the command puts beside its input do not
// land in the user's folder. The result is returned as bytes.
Result<std::string> Server::convertLocalVTKPreview(const std::string& path)
{
    if (trimSpace(cfg.PreviewCommand).empty())
        return {{}, Error::make("preview command not configured")};
    detail::TempFolder folder;
    if (Error e = folder.make("kor-local-preview-*"))
        return {{}, e};
    const std::string base = fs::path(path).filename().string();
    const std::string copy = folder.path() + "/" + base;
    const auto source = readFileBytes(path);
    if (source.err)
        return {{}, source.err};
    if (Error e = write_file_atomic(copy, source.value, 0644))
        return {{}, e};
    ExecSpec spec;
    spec.Name = "local-preview";
    spec.Path = cfg.PreviewCommand;
    spec.Args = cfg.PreviewArgs;
    spec.Args.push_back(copy);
    spec.Args.push_back("--surface-only");
    spec.Timeout = cfg.PreviewTimeout;
    if (Error e = runExit(execProcess(Context::background(), std::move(spec)),
                          "local preview command exited with code %d"))
        return {{}, e};
    // The VTP directly beside the copy wins over the one under "preview/", and the first found
    // ends the search.
    for (const std::string& rel : {base + ".vtp", "preview/" + base + ".vtp"}) {
        auto found = readOptional(folder.path() + "/" + rel);
        if (found.err)
            return {{}, found.err};
        if (found.found)
            return {std::move(found.value), Error()};
    }
    return {{}, Error::make("converted vtp preview not produced")};
}

// Returns the VTP bytes and a download name, from the sidecar when it is fresh and from a new
// conversion otherwise. For "/d/a.vtu" the sidecar is "/d/a.vtu.vtp".
Result<std::pair<std::string, std::string>> Server::loadLocalVTKPreview(const std::string& path)
{
    const std::string download = cachePreviewDownloadName(fs::path(path).filename().string());
    const std::string sidecar = path + ".vtp";
    struct stat src {
    }, side{};
    if (::stat(path.c_str(), &src) != 0)
        return {{}, Error::make("stat " + path + ": " + std::strerror(errno))};
    // The sidecar is taken only as a regular file of its own, never through a link.
    if (::lstat(sidecar.c_str(), &side) == 0) {
        // Seconds are compared first and nanoseconds only on a tie; equal times count as fresh. A
        // source changed at 100.5 s makes a sidecar from 100.4 s stale.
        const bool fresh = side.st_mtim.tv_sec > src.st_mtim.tv_sec ||
                           (side.st_mtim.tv_sec == src.st_mtim.tv_sec &&
                            side.st_mtim.tv_nsec >= src.st_mtim.tv_nsec);
        if (S_ISREG(side.st_mode) && fresh) {
            const int fd = ::open(sidecar.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) {
                ::close(fd);
                auto bytes = readFileBytes(sidecar);
                if (!bytes.err)
                    return {{std::move(bytes.value), download}, Error()};
            }
        }
    } else if (errno != ENOENT) {
        return {{}, Error::make("stat " + sidecar + ": " + std::strerror(errno))};
    }
    auto converted = convertLocalVTKPreview(path);
    if (converted.err)
        return {{}, converted.err};
    // The sidecar only saves later work, so a folder that cannot be written costs a log entry and
    // the converted bytes are still returned.
    if (Error e = replaceFileNoFollow(sidecar, converted.value))
        logger.info("local preview sidecar not written", {{"path", sidecar}, {"error", e.text()}});
    return {{std::move(converted.value), download}, Error()};
}

void Server::downloadLocalPreview(HttpRequest& req, HttpResponse& res)
{
    if (cfg.DisableLocalPreview)
        return writeError(res, 404, "local preview is disabled");
    const localPreviewPath checked = validateLocalPreviewPath(req.query_value("path"));
    if (!checked.Problem.empty())
        return writeError(res, 400, checked.Problem);
    // The allowed roots are checked on the real path: a link inside a root
    // that points elsewhere is outside.
    std::error_code ec;
    const fs::path real = fs::canonical(checked.Path, ec);
    // A missing file is not rejected yet. It goes through the root check first under its cleaned
    // path, so a missing file outside the roots gets 403 rather than 404.
    const bool missing =
        ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
    if (ec && !missing)
        return writeError(res, 500, "stat local file failed");
    const std::string path = missing ? checked.Path : real.string();
    if (!isLocalPreviewPathAllowed(path))
        return writeError(res, 403, "local preview path is not in the configured allowlist");
    if (missing) {
        json::Value body = errorBody("local file not found");
        body.set("path", checked.Path);
        return writeJSON(res, 404, body);
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return writeError(res, 500, "stat local file failed");
    if (S_ISDIR(st.st_mode))
        return writeError(res, 400, "path must be a file");
    if (!S_ISREG(st.st_mode))
        return writeError(res, 400, "path must be a file");
    const std::string download = fs::path(checked.Path).filename().string();
    // Served without conversion only if both the requested and the real name end in .vtp. A link
    // "a.vtp" to "b.vtu" is converted instead.
    if (endsWithFold(path, ".vtp") && endsWithFold(checked.Path, ".vtp")) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return writeError(res, 500, "stat local file failed");
        res.set_header("Cache-Control", "no-store");
        return serveFileContent(req, res, download, fd);
    }
    {
        // Lets one request at a time work on a path. A second request for the same file waits,
        // then usually finds the sidecar the first one wrote. The key is the resolved path, so
        // different links to one file share an entry, and the mutex is not held during the
        // conversion.
        std::unique_lock lock(localFlights.mu);
        localFlights.done.wait(lock, [&] { return !localFlights.busy.count(path); });
        localFlights.busy.insert(path);
    }
    // Frees the path on each return below, after the reply is handed over. All waiters are woken
    // because they share one condition variable: waking just one might pick a request for another
    // path and leave the right one asleep.
    struct Release {
        localPreviewFlights& f;
        std::string path;
        ~Release()
        {
            {
                std::lock_guard lock(f.mu);
                f.busy.erase(path);
            }
            f.done.notify_all();
        }
    } release{localFlights, path};
    auto loaded = loadLocalVTKPreview(path);
    if (loaded.err) {
        logger.warn("local preview conversion failed",
                    {{"path", path}, {"error", loaded.err.text()}});
        return writeError(res, 503, "preview conversion failed");
    }
    // The name comes from the resolved path, while the direct .vtp branch above uses the name the
    // client asked for.
    res.set_header("Content-Disposition", "inline; filename=" + kor::quoted(loaded.value.second));
    res.set_header("Cache-Control", "no-store");
    serveBytesContent(req, res, loaded.value.second, std::move(loaded.value.first));
}

} // namespace kor::app
