// The case package's file operations: the sorted inventory with hashes, the
// indented JSON writer, the replacing single-file copy and the all-or-nothing
// candidate archive. Walks never follow links: a link inside a case folder
// is refused where its bytes would be read.
#include "CasePackage.h"

#include "AtomicFile.h"
#include "JsonText.h"
#include "Sha256.h"
#include "StoreFiles.h"
#include "detail/temp_folder.h"
#include "detail/zip_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace kor::app {

namespace fs = std::filesystem;

namespace {

// Lists, hashes, copies and archives the files of a case folder. Inventory and archive share
// walkFiles, which passes each entry that is not a folder to a callback: one hashes it, the other
// adds it to a zip. The functions that write create the parent folders first and put the result in
// place as a whole, by an atomic write or a renamed temporary file.
constexpr const char* kNotRegular = "source is not a regular file";

Error fsError(const std::string& op, const std::string& path, const std::error_code& ec)
{
    return Error::make(op + " " + path + ": " + ec.message());
}

// Depth-first walk with each folder's names in lexical order; visit gets
// (path, relative path with "/") of every entry that is not a folder.
Error walkFiles(const std::string& root, const std::string& rel,
                const std::function<Error(const std::string&, const std::string&)>& visit)
{
    const std::string dir = rel.empty() ? root : root + "/" + rel;
    std::error_code ec;
    std::vector<std::string> names;
    // Names are collected before recursing, both to sort them and so that no directory stays open
    // while its subfolders are walked.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    if (ec)
        return fsError("read folder", dir, ec);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string childRel = rel.empty() ? name : rel + "/" + name;
        const std::string child = root + "/" + childRel;
        const fs::file_status st = fs::symlink_status(child, ec);
        if (ec)
            return fsError("lstat", child, ec);
        // A link is not a folder to symlink_status, so it goes to visit instead of being descended
        // into. The root stays fixed while the relative path grows, from "a" to "a/b.txt".
        Error e = fs::is_directory(st) ? walkFiles(root, childRel, visit) : visit(child, childRel);
        if (e)
            return e;
    }
    return Error();
}

Error makeParents(const std::string& path)
{
    const fs::path parent = fs::path(path).parent_path();
    // A bare name such as "x.json" has no parent and lies in the current folder, so there is
    // nothing to create.
    if (parent.empty())
        return Error();
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec)
        return fsError("mkdir", parent.string(), ec);
    return Error();
}

} // namespace

json::Value caseCandidateFile::toJSON() const
{
    json::Value v = json::Value::record();
    v.set("path", Path);
    v.set("sha256", SHA256);
    v.set("size", Size);
    return v;
}

const std::set<std::string>& caseSeedFileNames()
{
    static const std::set<std::string> names = {
        "params.json",
        "selections.json",
        "result_control.json",
        "geometry_manifest.json",
        "mesh_manifest.json",
        "domain_ids.json",
        "generated_mesh.settings.json",
        "facet_refs.json",
    };
    return names;
}

Result<std::vector<caseCandidateFile>> candidateFileInventory(const std::string& folder)
{
    std::vector<caseCandidateFile> list;
    const Error e =
        walkFiles(folder, "", [&](const std::string& path, const std::string& rel) -> Error {
            // The comparison uses the full relative path, so only the header at the top of the
            // folder is left out; a file of that name in a subfolder is listed.
            if (rel == kCaseCandidateHeaderFile)
                return Error();
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0)
                return Error::make("lstat " + path + ": " + std::strerror(errno));
            // hashCandidateFile refuses links and special files, so one such entry ends the
            // inventory with an error.
            auto hash = hashCandidateFile(path);
            if (hash.err)
                return hash.err;
            list.push_back({rel, hash.value, static_cast<std::int64_t>(st.st_size)});
            return Error();
        });
    // Walk order is not path order. Folder "a" is walked before file "a.txt", giving "a/x" first,
    // but "." sorts before "/", so by full path "a.txt" comes first.
    std::sort(list.begin(), list.end(),
              [](const auto& a, const auto& b) { return a.Path < b.Path; });
    // After an error the list holds only what was gathered so far, so e must be checked first.
    return {std::move(list), e};
}

Result<std::string> hashCandidateFile(const std::string& path)
{
    // O_NOFOLLOW rejects a link as the last component, and O_NONBLOCK keeps a FIFO from blocking
    // before fstat can refuse it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {{}, Error::make("open " + path + ": " + std::strerror(errno))};
    FdReader reader(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return {{}, Error::make(path + ": not a regular file")};
    Sha256 sha;
    // A fixed 64 KiB buffer keeps memory use the same for a file of whatever size.
    char buf[1 << 16];
    for (;;) {
        auto n = reader.read(buf, sizeof buf);
        if (n.err)
            return {{}, n.err};
        if (n.value == 0)
            break;
        sha.update(buf, n.value);
    }
    return {sha.finish_hex(), Error()};
}

// The text is produced in full before the disk is touched, so a value that cannot be written
// creates neither file nor folder.
Error writeIndentedJSON(const std::string& path, const json::Value& value)
{
    std::string text;
    if (Error e = json::write_indented(value, text))
        return e;
    text += '\n';
    if (Error e = makeParents(path))
        return e;
    return write_file_atomic(path, text, 0644);
}

Error copyRegularFile(const std::string& source, const std::string& destination)
{
    struct stat st {};
    // A missing source is chained to errNotExist so that callers can test for it with is(); other
    // failures carry only text.
    if (::stat(source.c_str(), &st) != 0)
        return errno == ENOENT
                   ? Error::chain("stat " + source + ": " + errNotExist().text(), errNotExist())
                   : Error::make("stat " + source + ": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        return Error::make(kNotRegular);
    auto in = FdReader::open(source);
    if (in.err)
        return in.err;
    if (Error e = makeParents(destination))
        return e;
    // Adapts the reader to the pull interface, where -1 reports an error. It captures local
    // variables by reference and is therefore only valid during this call.
    const ByteReader pull = [&](char* buf, std::size_t n) -> long {
        auto got = in.value->read(buf, n);
        return got.err ? -1 : static_cast<long>(got.value);
    };
    const auto copied = writeFileAtomicReader(destination, pull);
    if (copied.err)
        return copied.err;
    return Error();
}

Error zipDirectoryAtomic(const std::string& folder, const std::string& archivePath)
{
    const std::string parent = fs::path(archivePath).parent_path().string();
    std::error_code ec;
    fs::create_directories(parent.empty() ? "." : parent, ec);
    if (ec)
        return fsError("mkdir", parent, ec);
    // The temporary file lies in the target's own folder because a rename cannot cross file
    // systems.
    detail::TempFile temp(parent.empty() ? "." : parent, ".tmp-ombrelix-case-", ".zip");
    detail::ZipWriter zip;
    if (Error e = zip.open(temp.path()))
        return e;
    if (Error e = walkFiles(folder, "", [&](const std::string& path, const std::string& rel) {
            return detail::zipAddFile(zip, path, rel);
        }))
        return e;
    // Closing writes the zip's central directory, without which the archive is unreadable, so it
    // must succeed before the rename.
    if (Error e = zip.close())
        return e;
    if (Error e = renameFileRetry(temp.path(), archivePath))
        return e;
    // The file now belongs under its final name, so temp is told to leave it alone.
    temp.keep();
    return Error();
}

} // namespace kor::app
