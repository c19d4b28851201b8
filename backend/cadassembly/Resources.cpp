// Published resources of a view: the links file and the display snapshot by
// name, the manifests and mesh buffers only when the view's published
// closure admits them. Files are opened without following a link.
#include "detail/module_state.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace kor::cadassembly {

namespace {

// The content types of the files the cache holds and of common extensions.
std::string contentTypeOf(const std::string& path)
{
    static const std::map<std::string, std::string> kTypes = {
        {".json", "application/json"},
        {".bin", "application/octet-stream"},
        {".txt", "text/plain; charset=utf-8"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".xml", "text/xml; charset=utf-8"},
        {".gz", "application/gzip"},
        {".zip", "application/zip"},
        {".pdf", "application/pdf"},
    };
    const auto slash = path.find_last_of('/');
    const auto dot = path.rfind('.');
    // A dot before the last slash belongs to a folder name: in "a.b/file" the dot is at 1 and the
    // slash at 3, so the file has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "application/octet-stream";
    // Only the last extension counts, in lower case: "mesh.tar.GZ" is looked up as ".gz".
    std::string ext = path.substr(dot);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto it = kTypes.find(ext);
    return it == kTypes.end() ? "application/octet-stream" : it->second;
}

Result<Resource> openResource(const std::string& path)
{
    // O_NOFOLLOW fails the open if the last path component is a symbolic link. O_NONBLOCK keeps
    // the open from waiting on a FIFO that has no writer; it is cleared again once the file is
    // known to be regular.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A missing file is chained to errNoSuchFile, so a caller can tell it from other failures
        // by more than the message text.
        if (errno == ENOENT)
            return {{},
                    Error::chain("open " + path + ": " + errNoSuchFile().text(), errNoSuchFile())};
        return {{}, Error::make("open " + path + ": " + std::strerror(errno))};
    }
    // The reader takes the descriptor before the checks, so the error returns below make no close
    // call of their own.
    auto body = std::make_unique<FdReader>(fd);
    struct stat st {};
    // Asks about the open descriptor rather than the path, so type and size describe the very file
    // that will be read. A directory can be opened read-only too and is turned away by the type
    // test.
    if (::fstat(fd, &st) != 0)
        return {{}, Error::make("stat " + path + ": " + std::strerror(errno))};
    if (!S_ISREG(st.st_mode))
        return {{}, Error::make("open " + path + ": not a regular file")};
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return {Resource{contentTypeOf(path), static_cast<std::int64_t>(st.st_size), std::move(body)},
            Error()};
}

} // namespace

// Resolves the source, compares the view, cleans the name and only then picks a folder. From the
// cleaning on, only the cleaned name is used.
Result<Resource> Module::OpenResource(const Context& ctx, const GenerationRef& ref,
                                      const std::string& requestedView,
                                      const std::string& resourcePath)
{
    const auto source = sources_->Resolve(ctx, ref);
    if (source.err)
        return {{}, source.err};
    // The view ID is computed from the source as resolved now, so a request made for another view
    // is refused before any file is touched.
    if (requestedView != detail::viewID(source.value))
        return {{}, Error::make("stale CAD assembly view")};
    const auto cleaned = detail::safeResourcePath(resourcePath);
    if (cleaned.err)
        return {{}, cleaned.err};
    const std::string base = detail::baseDir(config_, source.value);
    // The links file and the snapshot are answered before the closure is read, so an error in the
    // closure does not block them.
    if (cleaned.value == detail::kLinksFile)
        return openResource(detail::linksPath(config_, source.value));
    if (cleaned.value == detail::kSnapshotFile)
        return openResource(base + "/" + detail::kSnapshotFile);
    const auto members = detail::resourceClosure(config_, source.value);
    if (members.err)
        return {{}, members.err};
    if (!members.value.count(cleaned.value))
        return {{}, Error::make("CAD assembly resource is not in the published closure")};
    // The two manifests lie in the source's base folder; every other member of the closure is read
    // from the shared folder.
    if (cleaned.value == detail::kAssemblyFile || cleaned.value == detail::kDisplayFile)
        return openResource(base + "/" + cleaned.value);
    return openResource(detail::sharedDir(config_, source.value) + "/" + cleaned.value);
}

} // namespace kor::cadassembly
