// The CAD assembly cache: where outputs live (content folder per CAD content
// and cache version, its shared mesh buffers, one view folder per project,
// item and generation), how they get there (a new file flushed, renamed over
// the target, the folder flushed; sources opened without following a link,
// so a link in the worker's staging folder publishes nothing), the
// published closure of a display manifest and the readiness checks.
#include "detail/module_state.h"

#include "FdWrite.h"
#include "Ids.h"
#include "JsonText.h"
#include "LexicalPath.h"
#include "RegularFile.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace kor::cadassembly::detail {

namespace {

// Joins the parts that are not empty with one slash and cleans the result. An empty part vanishes
// instead of leaving a double slash, so a caller for whom an empty part has a meaning must test it
// beforehand. An absolute first part stays absolute, since no slash is put before it.
std::string join(std::initializer_list<std::string_view> parts)
{
    std::string out;
    for (const std::string_view p : parts) {
        if (p.empty())
            continue;
        if (!out.empty())
            out += '/';
        out += p;
    }
    return clean_path(out);
}

// Reads errno at the time of the call, so it has to come straight after the failed system call.
Error errnoError(const std::string& what)
{
    return Error::make(what + ": " + std::strerror(errno));
}

// Flushes the folder's own entries. Flushing a file does not by itself make its new name durable
// after a rename.
Error syncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errnoError("open " + folder);
    const bool ok = ::fsync(fd) == 0;
    // The error text is built before close, which could overwrite errno.
    const Error e = ok ? Error() : errnoError("sync " + folder);
    ::close(fd);
    return e;
}

// The steps of an atomic replace with the content written by fill.
Error replaceAtomic(const std::string& destination, const std::function<Error(int fd)>& fill)
{
    // The temporary file is made in the destination's own folder, because rename replaces a file
    // atomically only within one file system.
    const std::string folder = folder_of(destination);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return Error::make("create " + folder + ": " + ec.message());
    std::string tmp;
    int fd = -1;
    // O_EXCL makes open fail on a name that already exists, so the file is one this call created.
    // Only that failure is tried again with a new name, up to 16 times; any other error ends the
    // call at once.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        tmp = folder + "/.tmp-" + new_id();
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST)
            return errnoError("create " + tmp);
    }
    if (fd < 0)
        return errnoError("create " + tmp);
    // The content is flushed before the rename, so that the final name does not come to stand for
    // data that never reached the disk. The descriptor is closed even after a failure, and the
    // first error is the one kept.
    Error e = fill(fd);
    if (!e && ::fsync(fd) != 0)
        e = errnoError("sync " + tmp);
    if (::close(fd) != 0 && !e)
        e = errnoError("close " + tmp);
    if (!e && ::rename(tmp.c_str(), destination.c_str()) != 0) {
        ::unlink(destination.c_str());
        if (::rename(tmp.c_str(), destination.c_str()) != 0)
            e = errnoError("rename " + tmp);
    }
    if (e) {
        ::unlink(tmp.c_str());
        return e;
    }
    // An error from here comes after the rename: the caller sees a failure although the
    // destination already holds the new content.
    return syncFolder(folder);
}

// Copies the mesh files of a closure into the shared folder. The two manifests are skipped, as
// they belong to the view folder and are published by the callers. With a published set, a member
// copied by an earlier call is not copied again; it enters the set only after its copy succeeded,
// so a failed one is tried again next time.
Error copyMembers(const Config& c, const std::string& staging, const closure& members,
                  const Source& s, publishedSet* published)
{
    for (const std::string& member : members) {
        if (member == kAssemblyFile || member == kDisplayFile)
            continue;
        if (published && published->count(member))
            continue;
        if (Error e = copyFileAtomic(staging, member, sharedDir(c, s) + "/" + member))
            return e;
        if (published)
            published->insert(member);
    }
    return Error();
}

} // namespace

const Error& errNotRegular()
{
    static const Error e = Error::make("CAD artifact is a link or not a regular file");
    return e;
}

// The path depends on content and cache version only, so projects holding the same CAD file share
// one folder, and a changed kCacheVersion starts a new one beside the old.
std::string contentDir(const Config& c, const Source& s)
{
    return join({c.CacheRoot, "cad-assembly", s.SHA256, kCacheVersion});
}

std::string sharedDir(const Config& c, const Source& s)
{
    return join({contentDir(c, s), "shared"});
}

std::string baseDir(const Config& c, const Source& s)
{
    return join({contentDir(c, s), "views", s.Geometry.ProjectID, s.Geometry.GeometryItemID,
                 s.Geometry.GenerationID});
}

// The topology hash is a folder level of its own, so links made for one topology are not taken for
// those of another under the same view.
std::string linksPath(const Config& c, const Source& s)
{
    return join({baseDir(c, s), "links", s.TopologyHash, kLinksFile});
}

std::string taskDir(const Config& c, const std::string& projectID)
{
    return join({c.ProjectsRoot, projectID, "geometry-assembly-tasks"});
}

std::string taskPath(const Config& c, const std::string& projectID, const std::string& taskID)
{
    return join({taskDir(c, projectID), taskID + ".json"});
}

Error writeAtomic(const std::string& destination, std::string_view bytes)
{
    return replaceAtomic(destination, [&](int fd) {
        return write_all(fd, bytes.data(), bytes.size()) ? Error()
                                                         : errnoError("write " + destination);
    });
}

Error copyFileAtomic(const std::string& root, const std::string& rel,
                     const std::string& destination)
{
    auto source = open_regular_file(root, rel);
    // A missing source keeps its own error, so callers can tell it from a refused one. Every other
    // open failure is reported as errNotRegular with the member's name. The source is opened
    // before replaceAtomic, so a failure here creates neither folder nor temporary file.
    if (source.err)
        return source.err.is(errNoSuchFile())
                   ? source.err
                   : Error::chain(rel + ": " + errNotRegular().text(), errNotRegular());
    return replaceAtomic(destination, [&](int fd) -> Error {
        char buf[65536];
        for (;;) {
            const auto got = source.value->read(buf, sizeof buf);
            if (got.err)
                return Error::wrap("read " + rel, got.err);
            if (got.value == 0)
                return Error();
            if (!write_all(fd, buf, got.value))
                return errnoError("write " + destination);
        }
    });
}

Error publishAssembly(const Config& c, const std::string& staging, const Source& s)
{
    struct stat st {};
    const std::string path = staging + "/" + kAssemblyFile;
    // lstat only tells a missing file apart, to name the worker in the message. A link passes this
    // test and is refused by the copy below.
    if (::lstat(path.c_str(), &st) != 0)
        return Error::make("geometry worker did not produce cad_assembly.json");
    return copyFileAtomic(staging, kAssemblyFile, baseDir(c, s) + "/" + kAssemblyFile);
}

Error publishDisplay(const Config& c, const std::string& staging, const Source& s)
{
    const auto members = resourceClosureAt(staging);
    if (members.err)
        return members.err;
    // Meshes go first and the manifest last, so a display manifest found in the cache has its
    // meshes beside it. A failed mesh copy leaves the manifest unpublished.
    if (Error e = copyMembers(c, staging, members.value, s, nullptr))
        return e;
    return copyFileAtomic(staging, kDisplayFile, baseDir(c, s) + "/" + kDisplayFile);
}

// The manifest is read from the snapshot, while the meshes it names are copied from staging. The
// caller passes the same published set for successive snapshots, so each copies only the meshes
// that are new.
Error publishDisplaySnapshot(const Config& c, const std::string& staging,
                             const std::string& snapshot, publishedSet& published, const Source& s)
{
    const auto members = resourceClosureManifest(snapshot);
    if (members.err)
        return members.err;
    if (Error e = copyMembers(c, staging, members.value, s, &published))
        return e;
    return copyFileAtomic(folder_of(snapshot), base_of(snapshot),
                          baseDir(c, s) + "/" + kSnapshotFile);
}

Error publishLinks(const Config& c, std::string_view bytes, const Source& s)
{
    return writeAtomic(linksPath(c, s), bytes);
}

Result<std::string> safeResourcePath(std::string_view path)
{
    std::size_t a = 0, b = path.size();
    while (a < b && std::isspace(static_cast<unsigned char>(path[a])))
        ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(path[b - 1])))
        --b;
    // The path is judged after cleaning, because dot segments can hide inside it: "a/../../x"
    // cleans to "../x" and is refused, while "a/../b" cleans to "b" and passes.
    const std::string cleaned = clean_path(path.substr(a, b - a));
    if (cleaned == "." || cleaned == ".." || cleaned[0] == '/' || cleaned.rfind("../", 0) == 0)
        return {{}, Error::make("invalid CAD assembly resource path")};
    return {cleaned, Error()};
}

Result<closure> resourceClosureManifest(const std::string& manifestPath)
{
    const auto read = readJSON(manifestPath);
    if (read.err)
        return {{}, read.err};
    const auto uris = decodeMeshURIs(read.value);
    if (uris.err)
        return {{}, uris.err};
    // The manifests are always members, even if no mesh is named. One bad URI fails the whole
    // closure.
    closure out{kAssemblyFile, kDisplayFile};
    for (const std::string& uri : uris.value) {
        const auto cleaned = safeResourcePath(uri);
        if (cleaned.err)
            return {{}, cleaned.err};
        out.insert(cleaned.value);
    }
    return {std::move(out), Error()};
}

Result<closure> resourceClosureAt(const std::string& folder)
{
    return resourceClosureManifest(folder + "/" + kDisplayFile);
}

Result<closure> resourceClosure(const Config& c, const Source& s)
{
    const std::string base = baseDir(c, s);
    // The final manifest wins once it is there; until then the latest snapshot describes the view.
    if (regularFile(base + "/" + kDisplayFile))
        return resourceClosureAt(base);
    return resourceClosureManifest(base + "/" + kSnapshotFile);
}

bool assemblyReady(const Config& c, const Source& s)
{
    return regularFile(baseDir(c, s) + "/" + kAssemblyFile);
}

// Needs the final manifest, so a snapshot alone does not count, and then every mesh it names in
// the shared folder. A manifest that cannot be read or decoded counts as not ready, not as an
// error.
bool displayReady(const Config& c, const Source& s)
{
    if (!regularFile(baseDir(c, s) + "/" + kDisplayFile))
        return false;
    const auto members = resourceClosure(c, s);
    if (members.err)
        return false;
    for (const std::string& member : members.value)
        if (member != kAssemblyFile && member != kDisplayFile &&
            !regularFile(sharedDir(c, s) + "/" + member))
            return false;
    return true;
}

bool linksReady(const Config& c, const Source& s)
{
    return regularFile(linksPath(c, s));
}

// An empty topology hash gives false here, since there can be no links to serve. fullyReady
// differs: it waits for the display too, and without a hash it leaves the links out. Both test the
// hash before linksReady, because linksPath drops an empty hash from the path.
bool ready(const Config& c, const Source& s)
{
    return assemblyReady(c, s) && !s.TopologyHash.empty() && linksReady(c, s);
}

bool fullyReady(const Config& c, const Source& s)
{
    return assemblyReady(c, s) && displayReady(c, s) &&
           (s.TopologyHash.empty() || linksReady(c, s));
}

} // namespace kor::cadassembly::detail
