// Reading a project archive: the extraction into a private folder with its
// bounds (entry count, bytes declared and actually written within the
// caller's limit and the free disk, no entry outside the folder, no link
// entries, no name twice), the search for the package root and the manifest
// check.
#include "ProjectArchive.h"

#include "ConfigEnv.h"
#include "FdWrite.h"
#include "LexicalPath.h"
#include "StoreFiles.h"
#include "UniqueFd.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <unordered_set>

namespace kor::app {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUnsafePath = "project archive contains unsafe path: ";
constexpr const char* kTooLarge = "project archive is too large";
constexpr const char* kDuplicate = "project archive contains duplicate entry: ";
constexpr unsigned kHostUnix = 3;

// Closes the archive on every return path of unzipProjectPackage; the null test covers the return
// taken when unzOpen64 fails.
struct UnzipHandle {
    unzFile z = nullptr;
    ~UnzipHandle()
    {
        if (z != nullptr)
            unzClose(z);
    }
};

// Expects a name that has been through clean_path: only its start is examined, so a ".." left in
// the middle would pass. The prefix test is broad and also refuses a plain name such as "..notes",
// and "C:x" is refused as a drive path.
bool isUnsafeName(const std::string& cleaned)
{
    // The cast matters because isalpha is undefined for negative char values, which bytes of a
    // non-ASCII name can be.
    const bool driveLetter = cleaned.size() >= 2 &&
                             std::isalpha(static_cast<unsigned char>(cleaned[0])) &&
                             cleaned[1] == ':';
    return cleaned.starts_with("..") || cleaned.starts_with("/") || driveLetter;
}

bool isLinkEntry(const unz_file_info64& info)
{
    // The high byte of version names the system that made the entry, and only for Unix do the
    // upper 16 bits of external_fa hold a file mode. With external_fa 0xA1FF0000 the shift gives
    // 0xA1FF, the S_IFMT mask leaves 0xA000, and that is S_IFLNK.
    return (info.version >> 8) == kHostUnix && ((info.external_fa >> 16) & S_IFMT) == S_IFLNK;
}

// The most bytes an extraction may write and the refusal that names it.
struct inflateBound {
    std::int64_t bytes = 0;
    std::string refusal;
};

// The caller's limit, lowered to what the destination's file system has free.
Result<inflateBound> boundOf(const std::string& destination, std::int64_t maxBytes)
{
    struct statvfs st {};
    // The destination has to exist already, since statvfs fails on a missing path. Free space is
    // sampled once here and not again while entries are written.
    if (::statvfs(destination.c_str(), &st) != 0)
        return {{}, Error::make("statvfs " + destination + ": " + std::strerror(errno))};
    constexpr std::uint64_t kMax = std::numeric_limits<std::int64_t>::max();
    // A reported fragment size of 0 becomes 1, as kMax is divided by it below.
    const std::uint64_t unit = std::max<std::uint64_t>(st.f_frsize, 1);
    // Capping the block count before multiplying keeps the product within int64. With a unit of
    // 4096 the count stops at 2^51 - 1, so the result is at most 2^63 - 4096.
    const auto free =
        static_cast<std::int64_t>(std::min<std::uint64_t>(st.f_bavail, kMax / unit) * unit);
    // Built by append: gcc 12 misreads the move of a concatenated temporary as
    // an out-of-bounds copy (-Warray-bounds).
    std::string reason(kTooLarge);
    reason.append(": it inflates past ");
    // The smaller limit wins and words the refusal. With 100 free blocks of 4096 and maxBytes
    // 1000000, the bound is 409600 and the text blames the disk; on a tie the caller's limit is
    // named.
    if (free < maxBytes) {
        reason.append("the ").append(std::to_string(free)).append(" bytes free on disk");
        return {{free, reason}, Error()};
    }
    reason.append(std::to_string(maxBytes)).append(" bytes");
    return {{maxBytes, reason}, Error()};
}

// Copies the open entry into target, adding the bytes to written.
Error extractEntry(unzFile z, const std::string& target, std::int64_t& written,
                   const inflateBound& bound)
{
    std::error_code ec;
    fs::create_directories(fs::path(target).parent_path(), ec);
    if (ec)
        return Error::make("mkdir " + target + ": " + ec.message());
    if (unzOpenCurrentFile(z) != UNZ_OK)
        return Error::make("open archive entry " + target);
    // Closes the entry on the early returns below; the success path closes it by hand to see the
    // result.
    struct CloseEntry {
        unzFile z;
        ~CloseEntry() { unzCloseCurrentFile(z); }
    } closeEntry{z};
    // O_NOFOLLOW makes the open fail if target itself is a symbolic link, so data is not written
    // through it. The mode is fixed at 0644, so permissions stored in the archive are not
    // restored.
    UniqueFd out(
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (out.get() < 0)
        return Error::make("create " + target + ": " + std::strerror(errno));
    char buf[1 << 16];
    for (;;) {
        const int n = unzReadCurrentFile(z, buf, sizeof buf);
        if (n < 0)
            return Error::make("read archive entry " + target);
        if (n == 0)
            break;
        // written runs across all entries of one extraction, not per file. It is raised and tested
        // before the write, so the chunk that would pass the bound never reaches the disk.
        written += n;
        if (written > bound.bytes)
            return Error::make(bound.refusal);
        if (!write_all(out.get(), buf, static_cast<std::size_t>(n)))
            return Error::make("write " + target + ": " + std::strerror(errno));
    }
    // close can report a write error that write did not, so its result counts. release comes first
    // so that the UniqueFd does not close the same descriptor again.
    if (::close(out.release()) != 0)
        return Error::make("close " + target + ": " + std::strerror(errno));
    // minizip compares the CRC when a fully read entry is closed, so damaged data shows up only
    // here, after the file has been written.
    if (unzCloseCurrentFile(z) != UNZ_OK)
        return Error::make("archive entry " + target + " is corrupt");
    closeEntry.z = nullptr;
    return Error();
}

// Refuses before anything is written when the sizes the entries declare
// already pass the bound; the bytes written are counted all the same.
Error checkDeclaredSize(unzFile z, const inflateBound& bound)
{
    std::uint64_t declared = 0;
    // Any code but UNZ_OK ends this walk without an error; the extraction loop is the one that
    // tells the end of the list from a failed read.
    for (int rc = unzGoToFirstFile(z); rc == UNZ_OK; rc = unzGoToNextFile(z)) {
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(z, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            return Error::make("read project archive entry");
        declared += info.uncompressed_size;
        // The sum may equal the bound but not pass it: with a bound of 100, entries of 60 and 50
        // are refused at the second. A negative bound counts as 0, because a direct cast to
        // unsigned would turn it into a huge limit.
        if (declared > static_cast<std::uint64_t>(std::max<std::int64_t>(bound.bytes, 0)))
            return Error::make(bound.refusal);
    }
    return Error();
}

} // namespace

// Extraction stops at the first error and leaves what was already written in destination, so
// removing a partial result falls to the caller.
Error unzipProjectPackage(const std::string& archivePath, const std::string& destination,
                          std::int64_t maxBytes)
{
    UnzipHandle zip;
    zip.z = unzOpen64(archivePath.c_str());
    if (zip.z == nullptr)
        return Error::wrap("open project archive", Error::make("not a ZIP file: " + archivePath));
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(zip.z, &global) != UNZ_OK)
        return Error::wrap("open project archive", Error::make("unreadable central directory"));
    if (global.number_entry > static_cast<ZPOS64_T>(kProjectArchiveMaxEntries))
        return Error::make(kTooLarge);
    const auto bound = boundOf(destination, maxBytes);
    if (bound.err)
        return bound.err;
    if (Error e = checkDeclaredSize(zip.z, bound.value))
        return e;
    std::int64_t written = 0;
    std::int64_t count = 0;
    // Cleaned and lower-cased: a later entry never replaces an earlier file,
    // not even on a file system that ignores case.
    std::unordered_set<std::string> files;
    for (int rc = unzGoToFirstFile(zip.z); rc != UNZ_END_OF_LIST_OF_FILE;
         rc = unzGoToNextFile(zip.z)) {
        if (rc != UNZ_OK)
            return Error::make("read project archive directory");
        // Counts the entries really visited, so the limit does not rest only on the number the
        // archive states about itself.
        if (++count > kProjectArchiveMaxEntries)
            return Error::make(kTooLarge);
        unz_file_info64 info{};
        char raw[4096];
        if (unzGetCurrentFileInfo64(zip.z, &info, raw, sizeof raw, nullptr, 0, nullptr, 0) !=
            UNZ_OK)
            return Error::make("read project archive entry");
        // size_filename is the stored length and may exceed the buffer, so it is capped; a longer
        // name is cut to 4095 bytes.
        const std::string name(raw, std::min<std::size_t>(info.size_filename, sizeof raw - 1));
        const std::string cleaned = clean_path(name);
        if (isUnsafeName(cleaned) || isLinkEntry(info))
            return Error::make(kUnsafePath + name);
        // Such an entry stands for the destination itself, so there is nothing to create.
        if (cleaned == ".")
            continue;
        const std::string target = destination + "/" + cleaned;
        // The raw name is tested because its trailing separator is what marks a directory.
        // Directories are not added to files, so a repeated one is accepted, and no data is read
        // from them.
        if (name.ends_with("/") || name.ends_with("\\")) {
            std::error_code ec;
            fs::create_directories(target, ec);
            if (ec)
                return Error::make("mkdir " + target + ": " + ec.message());
            continue;
        }
        // "Docs/A.txt" and "docs/a.txt" share one key, so the second is refused before its target
        // is opened and truncated.
        if (!files.insert(toLowerASCII(cleaned)).second)
            return Error::make(kDuplicate + name);
        if (Error e = extractEntry(zip.z, target, written, bound.value))
            return e;
    }
    return Error();
}

// The folder itself wins if it holds the manifest; otherwise exactly one direct subfolder must
// hold it. None or several give the same error, and deeper levels are not searched.
Result<std::string> locateProjectPackageRoot(const std::string& folder)
{
    std::error_code ec;
    const auto isManifest = [&](const std::string& dir) {
        // symlink_status does not follow links, so a link to a manifest does not count as one.
        return fs::is_regular_file(fs::symlink_status(dir + "/" + kProjectPackageFile, ec));
    };
    if (isManifest(folder))
        return {folder, Error()};
    std::vector<std::string> candidates;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec) && isManifest(it->path().string()))
            candidates.push_back(it->path().string());
    if (ec)
        return {{}, Error::make("read folder " + folder + ": " + ec.message())};
    if (candidates.size() != 1)
        return {{}, errNotProjectArchive()};
    return {candidates.front(), Error()};
}

Result<ombrelixProjectPackage> readProjectPackage(const std::string& root)
{
    const auto doc = readJSONFile(root + "/" + kProjectPackageFile);
    if (doc.err || !doc.value.is_object())
        return {{}, errNotProjectArchive()};
    const json::Value& v = doc.value;
    ombrelixProjectPackage p;
    // Only ever goes from true to false, so one field of the wrong type rejects the whole manifest
    // at the end, whatever follows it.
    bool ok = true;
    // A missing or null key leaves the default in place and is no error by itself; only a value of
    // another type clears ok.
    const auto text = [&](const char* key, std::string& out) {
        const json::Value* m = v.find(key);
        if (m && !m->is_null())
            m->is_string() ? void(out = m->text()) : void(ok = false);
    };
    const auto integer = [&](const char* key, std::int64_t& out) {
        const json::Value* m = v.find(key);
        if (m && !m->is_null())
            m->as_int64() ? void(out = *m->as_int64()) : void(ok = false);
    };
    integer("workspace_version", p.WorkspaceVersion);
    text("format", p.Format);
    integer("version", p.Version);
    text("original_project_id", p.OriginalProjectID);
    text("name", p.Name);
    if (const json::Value* r = v.find("runtime"); r && !r->is_null()) {
        const json::Value* db = r->is_object() ? r->find("database") : nullptr;
        const json::Value* pr = r->is_object() ? r->find("project") : nullptr;
        ok = ok && r->is_object() && (!db || db->is_string()) && (!pr || pr->is_string());
        // An empty runtime object still sets p.Runtime, with both texts empty, and therefore
        // counts as present in the version rule below.
        if (ok)
            p.Runtime = ombrelixRuntimePackage{db ? db->text() : "", pr ? pr->text() : ""};
    }
    if (const json::Value* f = v.find("files"); f && !f->is_null()) {
        ok = ok && f->is_array();
        std::vector<projectArchiveFile> files;
        // If files is not an array, or ok was already false, the loop walks an empty list and
        // items() is not called.
        for (const json::Value& rec : ok ? f->items() : std::vector<json::Value>{}) {
            const json::Value* path = rec.is_object() ? rec.find("path") : nullptr;
            const json::Value* restore = rec.is_object() ? rec.find("restore_path") : nullptr;
            if (!rec.is_object() || (path && !path->is_string()) ||
                (restore && !restore->is_string())) {
                ok = false;
                break;
            }
            // A record lacking either key is kept with empty text, so code using the list has to
            // expect that.
            files.push_back({path ? path->text() : "", restore ? restore->text() : ""});
        }
        p.Files = std::move(files);
    }
    // Version 1 must not carry runtime, version 3 must carry files, and version 2 may have or lack
    // both. An empty files array satisfies version 3, since presence is tested and not length.
    const bool accepted = ok && p.Format == kProjectPackageFormat && p.Version >= 1 &&
                          p.Version <= 3 && !(p.Version == 1 && p.Runtime) &&
                          !(p.Version == 3 && !p.Files);
    if (!accepted)
        return {{}, errNotProjectArchive()};
    return {std::move(p), Error()};
}

} // namespace kor::app
