// Project files and geometry documents of the file store: one flat view of
// the active generations' files, the plain files of the project folder and
// the cached previews of VTK files, rebuilt on every listing and read.
#include "FileStore.h"
#include "StoreFiles.h"
#include "detail/store_helpers.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace kor::app {

namespace fs = std::filesystem;

namespace {

constexpr const char* kGeometryInfoFile = "geometry-info.json";
constexpr const char* kCadStructureFile = "cad-structure.json";

// Modification time in whole milliseconds, used as a file's version. The remainder is cut off:
// 1700000000 seconds and 250999999 nanoseconds give "1700000000250".
std::string millis(const struct stat& st)
{
    const long long ms =
        static_cast<long long>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    return std::to_string(ms);
}

// A file that does not exist counts as removed, so a delete can be repeated.
Error removeFile(const std::string& path)
{
    std::error_code ec;
    fs::remove(path, ec);
    return ec ? Error::make("remove " + path + ": " + ec.message()) : Error();
}

} // namespace

Lookup<std::vector<ProjectFile>> fileStore::ListProjectFiles(const std::string& id)
{
    const auto project = GetProject(id);
    if (project.err || !project.found)
        return {{}, false, project.err};
    StoreLock lock(mu);
    const auto view = flatFilePathsLocked(id);
    if (view.err)
        return {{}, false, view.err};
    std::vector<ProjectFile> list;
    for (const auto& [name, path] : view.value) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            // The view can hold a name whose file is gone, such as one a catalog still lists; it
            // is left out. Another stat failure ends the listing with an error instead of hiding
            // the file.
            if (errno == ENOENT || errno == ENOTDIR)
                continue;
            return {{}, false, Error::make("stat " + path + ": " + std::strerror(errno))};
        }
        // stat follows links, so a link to a folder, which the view lets through, is dropped here.
        if (S_ISDIR(st.st_mode))
            continue;
        ProjectFile f;
        f.Name = name;
        f.Size = static_cast<std::int64_t>(st.st_size);
        f.Version = millis(st);
        list.push_back(std::move(f));
    }
    return {std::move(list), true, Error()};
}

// The name is looked up in the view and not joined to the project folder, so it can lead into a
// generation folder or the cache. An unsafe name is not found, without an error, just like an
// unknown one.
Lookup<std::string> fileStore::ReadProjectFile(const std::string& id, const std::string& name)
{
    const auto project = GetProject(id);
    if (project.err || !project.found)
        return {{}, false, project.err};
    if (!isSafeStoreID(id) || !isSafeFileName(name))
        return {};
    StoreLock lock(mu);
    const auto view = flatFilePathsLocked(id);
    if (view.err)
        return {{}, false, view.err};
    const auto it = view.value.find(name);
    if (it == view.value.end())
        return {};
    auto bytes = readFileBytes(it->second);
    if (bytes.err)
        return bytes.err.is(errNotExist()) ? Lookup<std::string>{}
                                           : Lookup<std::string>{{}, false, bytes.err};
    return {std::move(bytes.value), true, Error()};
}

// Finds the file as ReadProjectFile does but hands over an open descriptor, which the caller must
// close. Without a file it is -1. The lock ends with this call, yet the descriptor goes on reading
// the opened file even if its name is later replaced or removed.
Lookup<int> fileStore::OpenProjectFile(const std::string& id, const std::string& name)
{
    const auto project = GetProject(id);
    if (project.err || !project.found)
        return {-1, false, project.err};
    if (!isSafeStoreID(id) || !isSafeFileName(name))
        return {-1, false, Error()};
    StoreLock lock(mu);
    const auto view = flatFilePathsLocked(id);
    if (view.err)
        return {-1, false, view.err};
    const auto it = view.value.find(name);
    if (it == view.value.end())
        return {-1, false, Error()};
    const int fd = ::open(it->second.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return {-1, false, Error()};
        return {-1, false, Error::make("open " + it->second + ": " + std::strerror(errno))};
    }
    struct stat st {};
    // Asks the descriptor and not the path, so the answer is about the very file the caller gets.
    // Anything but a regular file, a folder for instance, is closed and reported as not found.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {-1, false, Error()};
    }
    return {fd, true, Error()};
}

Error fileStore::SaveProjectFile(const std::string& id, const std::string& bytes,
                                 const ProjectFile& file)
{
    if (!isSafeStoreID(id) || !isSafeFileName(file.Name))
        return detail::invalidArgument("save project file");
    StoreLock lock(mu);
    if (isProjectAuthoringFileName(file.Name))
        if (Error e = requireProjectAuthoringLocked(id))
            return e;
    // Goes to the project folder even when the view takes this name from a generation. That
    // generation's file is not changed, but from now on the plain file hides it.
    if (Error e = writeFileAtomic(projectDir(id) + "/" + file.Name, bytes))
        return e;
    return touchProjectLocked(id);
}

Result<std::int64_t> fileStore::SaveProjectFileReader(const std::string& id, Reader& stream,
                                                      const ProjectFile& file)
{
    if (!isSafeStoreID(id) || !isSafeFileName(file.Name))
        return {0, detail::invalidArgument("save project file")};
    StoreLock lock(mu);
    if (isProjectAuthoringFileName(file.Name))
        if (Error e = requireProjectAuthoringLocked(id))
            return {0, e};
    // The stream's own error is kept so that callers can tell it apart; the
    // bytes a failing read delivered are written first.
    Error streamErr;
    // The callback returns a byte count, 0 at the end or -1 for a failure. Example: a read that
    // delivers 300 bytes together with an error returns 300, and the next call returns -1 without
    // touching the stream again.
    const auto written =
        writeFileAtomicReader(projectDir(id) + "/" + file.Name, [&](char* buf, std::size_t n) {
            if (streamErr)
                return -1L;
            const auto got = stream.read(buf, n);
            streamErr = got.err;
            return got.value > 0 ? static_cast<long>(got.value) : streamErr ? -1L : 0L;
        });
    // If the stream failed, its error is the cause and is wrapped with the file name; otherwise
    // the failure came from writing.
    if (written.err)
        return {written.value,
                streamErr ? Error::wrap("save project file " + file.Name, streamErr) : written.err};
    return {written.value, touchProjectLocked(id)};
}

// Removes only the plain file. If an active generation has the same name, the view shows that file
// again. A missing file still leads to touchProjectLocked.
Error fileStore::DeleteProjectFile(const std::string& id, const std::string& name)
{
    if (!isSafeStoreID(id) || !isSafeFileName(name))
        return detail::invalidArgument("delete project file");
    StoreLock lock(mu);
    if (Error e = removeFile(projectDir(id) + "/" + name))
        return e;
    return touchProjectLocked(id);
}

// Serves both geometry documents. The file name comes from the constants above, so only the ID
// needs a check.
Error fileStore::saveGeometryDocument(const std::string& id, const char* fileName,
                                      const std::string& bytes)
{
    if (!isSafeStoreID(id))
        return detail::invalidArgument(std::string("save ") + fileName);
    StoreLock lock(mu);
    if (Error e = writeFileAtomic(geometryInfoDir(id) + "/" + fileName, bytes))
        return e;
    return touchProjectLocked(id);
}

// A missing project, an unsafe ID and a missing document all come back as not found without an
// error; a failure of GetProject is passed on.
Lookup<std::string> fileStore::readGeometryDocument(const std::string& id, const char* fileName)
{
    const auto project = GetProject(id);
    if (project.err || !project.found || !isSafeStoreID(id))
        return {{}, false, project.err};
    StoreLock lock(mu);
    auto bytes = readFileBytes(geometryInfoDir(id) + "/" + fileName);
    if (bytes.err)
        return bytes.err.is(errNotExist()) ? Lookup<std::string>{}
                                           : Lookup<std::string>{{}, false, bytes.err};
    return {std::move(bytes.value), true, Error()};
}

Error fileStore::deleteGeometryDocument(const std::string& id, const char* fileName)
{
    if (!isSafeStoreID(id))
        return detail::invalidArgument(std::string("delete ") + fileName);
    StoreLock lock(mu);
    if (Error e = removeFile(geometryInfoDir(id) + "/" + fileName))
        return e;
    return touchProjectLocked(id);
}

Error fileStore::SaveProjectGeometryInfo(const std::string& id, const std::string& bytes)
{
    return saveGeometryDocument(id, kGeometryInfoFile, bytes);
}

Lookup<std::string> fileStore::ReadProjectGeometryInfo(const std::string& id)
{
    return readGeometryDocument(id, kGeometryInfoFile);
}

Error fileStore::DeleteProjectGeometryInfo(const std::string& id)
{
    return deleteGeometryDocument(id, kGeometryInfoFile);
}

// Takes the same way as the geometry info under another file name, so saving or deleting one
// document leaves the other as it is.
Error fileStore::SaveProjectCadStructure(const std::string& id, const std::string& bytes)
{
    return saveGeometryDocument(id, kCadStructureFile, bytes);
}

Lookup<std::string> fileStore::ReadProjectCadStructure(const std::string& id)
{
    return readGeometryDocument(id, kCadStructureFile);
}

Error fileStore::DeleteProjectCadStructure(const std::string& id)
{
    return deleteGeometryDocument(id, kCadStructureFile);
}

} // namespace kor::app
