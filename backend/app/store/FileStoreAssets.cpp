// Blobs and asset generations of the file store. A generation file is a
// hard link of a content-addressed blob in <root>/blobs (a streamed copy where
// the file system refuses the link). Blobs are written
// to a synced temporary file and renamed into place; the blob folder (and
// the parent of a new two-letter folder) is synced before the import
// returns. A blob already present is kept when its size matches and
// replaced by a rename otherwise. A streamed upload is staged and hashed
// before the store lock is taken, so other operations go on meanwhile; the
// lock covers only placing, linking and indexing. Nothing is ever written
// into an existing file: every replacement is a new file renamed over it.
#include "FileStore.h"
#include "Logger.h"
#include "Reader.h"
#include "Sha256.h"
#include "StoreFiles.h"
#include "detail/store_helpers.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace kor::app {

namespace fs = std::filesystem;

namespace {

// Must start with ".tmp-": that is the mark by which removeBlobLeftoversAtStart finds unfinished
// files.
constexpr const char* kBlobTmpPrefix = ".tmp-blob-";

// The blob streamed through a new file that replaces the target: a blob of
// any size is copied a block at a time, never held in memory.
Error copyBlob(const std::string& blob, const std::string& target)
{
    auto source = FdReader::open(blob);
    if (source.err)
        return source.err;
    // Kept outside the callback, which can only answer with a length. After -1 the writer reports
    // its own failure, so the source's error is returned first, being the actual cause.
    Error readErr;
    const auto copied = writeFileAtomicReader(target, [&](char* buf, std::size_t n) -> long {
        auto got = source.value->read(buf, n);
        if (got.err) {
            readErr = got.err;
            return -1;
        }
        return static_cast<long>(got.value);
    });
    return readErr ? readErr : copied.err;
}

Error sys_error(const std::string& what, const std::string& path)
{
    return Error::make(what + " " + path + ": " + std::strerror(errno));
}

// Gives the first letter of a generation id. A kind other than geometry or mesh gets 'x', so its
// ids never mix with the "g-" and "m-" series.
char kindLetter(const std::string& kind)
{
    return kind == kAssetKindGeometry ? 'g' : kind == kAssetKindMesh ? 'm' : 'x';
}

// A blob path already holding the blob's size; missing gives false, another
// failure of the look-up an error.
// A reader over bytes the caller keeps alive (no copy of a large file).
class BorrowedReader final : public Reader {
public:
    // Holds a view, not a copy: the bytes must stay alive and unchanged until the last read.
    explicit BorrowedReader(std::string_view bytes) : bytes_(bytes) {}
    // Hands out the next piece and shortens the view by it. Ten bytes read with n = 4 come as 4, 4
    // and 2; after that each read returns 0, which marks the end.
    Result<std::size_t> read(char* buf, std::size_t n) override
    {
        const std::size_t k = std::min(n, bytes_.size());
        std::memcpy(buf, bytes_.data(), k);
        bytes_.remove_prefix(k);
        return {k, Error()};
    }

private:
    std::string_view bytes_;
};

// Answers whether the blob can be kept. The name is already the hash of the content, so the size
// is the one thing compared: a 100-byte blob cut off at 60 bytes gives false and is replaced.
// lstat does not follow links, so a symbolic link under the blob's name is not taken for the blob.
Result<bool> blobInPlace(const std::string& path, std::int64_t size)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? Result<bool>{false, Error()}
                               : Result<bool>{false, sys_error("stat", path)};
    return {S_ISREG(st.st_mode) && st.st_size == size, Error()};
}

// Syncs the folder that gained the blob, and its parent when it was new.
Error syncPlacement(const std::string& folder, bool newFolder, const std::string& parent)
{
    if (Error e = artifactstore::syncDir(folder))
        return e;
    return newFolder ? artifactstore::syncDir(parent) : Error();
}

} // namespace

// Pads the number to at least six digits: geometry number 7 gives "g-000007", and 1234567 gives
// "g-1234567" without being cut. The longest 64-bit number with its prefix fits well within the 32
// characters.
std::string generationID(const std::string& kind, std::int64_t number)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%c-%06lld", kindLetter(kind), static_cast<long long>(number));
    return buf;
}

// The reverse of generationID, with 0 for every name that is no generation of this letter. For
// 'g', "g-000012" gives 12, while "m-000012", "g-12a", "g-0" and a number too large for 64 bits
// all give 0. Real generations start at 1, so 0 is free for this use.
std::int64_t parseGenerationID(char letter, const std::string& name)
{
    if (name.size() < 3 || name[0] != letter || name[1] != '-')
        return 0;
    const char* first = name.data() + 2;
    const char* last = name.data() + name.size();
    // std::from_chars does not accept a plus sign, so one is stepped over: "g-+5" reads as 5.
    if (*first == '+')
        ++first;
    std::int64_t n = 0;
    const auto [ptr, ec] = std::from_chars(first, last, n);
    // All characters must have been used (ptr == last); otherwise a folder such as "g-12-old"
    // would count as number 12.
    return ec == std::errc() && ptr == last && n > 0 ? n : 0;
}

std::string fileStore::assetsKindDir(const std::string& p, const std::string& kind) const
{
    return assetsDir(p) + "/" + kind;
}
std::string fileStore::generationDir(const std::string& p, const std::string& kind,
                                     const std::string& g) const
{
    return assetsKindDir(p, kind) + "/" + g;
}
std::string fileStore::blobsDir() const
{
    return root_ + "/blobs";
}
// The file's place follows from the id alone; the import methods below put it in a folder named
// after the id's first two characters.
std::string fileStore::blobPath(const std::string& blobID) const
{
    return artifactstore::blobPath(blobsDir(), blobID);
}

// Stores bytes under their SHA-256 and returns that hash as the id, so the same content saved
// twice takes space once. The caller holds the store lock. On failure the id is empty and the
// error is set.
Result<std::string> fileStore::importBlobLocked(const std::string& bytes)
{
    const std::string id = Sha256::hex_of(bytes);
    const std::string path = blobPath(id);
    const auto present = blobInPlace(path, static_cast<std::int64_t>(bytes.size()));
    if (present.err || present.value)
        return {present.value ? id : std::string(), present.err};
    const auto blobs = artifactstore::makeFolder(blobsDir());
    // The hash is known up front here, so the temporary file can be made right in the folder of
    // its final place and the rename does not leave that folder.
    const std::string folder = blobsDir() + "/" + id.substr(0, 2);
    // The folder result carries two things: an error, and in its value whether the folder is new,
    // which later decides how many parents need a sync.
    const auto made = blobs.err ? blobs : artifactstore::makeFolder(folder);
    if (made.err)
        return {{}, made.err};
    BorrowedReader reader(bytes);
    const auto staged =
        artifactstore::stageBlob(Context::background(), folder, kBlobTmpPrefix, reader);
    if (staged.err)
        return {{}, staged.err};
    Error err = renameFileRetry(staged.value.tmpPath, path);
    // After a failed rename the temporary file would stay until the next start, so it is removed
    // at once; after a successful one that name no longer exists.
    if (err)
        ::unlink(staged.value.tmpPath.c_str());
    else
        err = syncPlacement(folder, made.value, blobsDir());
    // A new blobs folder is itself an entry of the root, so the root is synced too.
    if (!err && blobs.value)
        err = artifactstore::syncDir(root_);
    return {err ? std::string() : id, err};
}

// Takes no lock and must not need one, since a slow upload would hold up the whole store. The file
// is staged in the blobs folder itself, because the hash, and with it the two-letter folder, is
// known only at the end of the stream; the final rename stays inside the same tree.
Result<artifactstore::StagedBlob> fileStore::stageBlobReader(Reader& stream)
{
    const auto blobs = artifactstore::makeFolder(blobsDir());
    if (blobs.err)
        return {{}, blobs.err};
    return artifactstore::stageBlob(Context::background(), blobsDir(), kBlobTmpPrefix, stream);
}

// Second half of a streamed import, run under the store lock. It takes over the staged file:
// whether the blob was already there, is placed now or fails, the temporary name is gone
// afterwards, so the caller must not use or remove it again.
Result<std::string> fileStore::importBlobLockedReader(const artifactstore::StagedBlob& staged)
{
    const std::string& id = staged.artifact.ID;
    const std::string path = blobPath(id);
    const auto present = blobInPlace(path, staged.artifact.Size);
    Error err = present.err;
    if (!err && !present.value) {
        const std::string folder = blobsDir() + "/" + id.substr(0, 2);
        const auto made = artifactstore::makeFolder(folder);
        err = made.err;
        if (!err)
            err = renameFileRetry(staged.tmpPath, path);
        if (!err)
            err = syncPlacement(folder, made.value, blobsDir());
    }
    ::unlink(staged.tmpPath.c_str()); // gone already when it became the blob
    return {err ? std::string() : id, err};
}

// Gives the blob a second name at target, so a generation file takes no extra space. Both names
// share one content, which is why a generation file must be replaced and not written into: a write
// would change the blob and all other files linked to it.
Error fileStore::linkBlobLocked(const std::string& blobID, const std::string& target)
{
    const std::string folder = fs::path(target).parent_path().string();
    if (const auto made = artifactstore::makeFolder(folder); made.err)
        return made.err;
    // The link gets a temporary name first and then replaces the target in
    // one rename: an existing target may be a second name of another blob.
    std::string reserved = folder + "/.tmp-link-XXXXXX";
    // mkstemp picks an unused name and fills it into the string in place. Its empty file has to go
    // again before the link, because link() refuses a name that exists.
    const int fd = ::mkstemp(reserved.data());
    if (fd >= 0) {
        ::close(fd);
        ::unlink(reserved.c_str());
        // When no link can be made, for instance on a file system without hard links, control
        // falls through to the copy below. A rename that fails after a good link is returned as an
        // error, without trying the copy.
        if (::link(blobPath(blobID).c_str(), reserved.c_str()) == 0) {
            Error err = renameFileRetry(reserved, target);
            if (err)
                ::unlink(reserved.c_str());
            return err ? err : artifactstore::syncDir(folder);
        }
    }
    return copyBlob(blobPath(blobID), target);
}

Result<std::string>
fileStore::registerGenerationFileLocked(const std::string& projectID, const std::string& kind,
                                        const std::string& generationID, const std::string& name,
                                        const std::string& blobID, std::int64_t size)
{
    if (Error e = linkBlobLocked(blobID, generationDir(projectID, kind, generationID) + "/" + name))
        return {{}, e};
    if (Error e = metadata_->UpsertAsset(projectID, kind, generationID, name, blobID, size))
        return {{}, e};
    // Names the user of the blob by project, kind, generation and file name, so one blob used by
    // two generations gets two separate references.
    const std::string ref = projectID + "/" + kind + "/" + generationID + "/" + name;
    if (Error e = metadata_->AddBlobRef(blobID, "generation", ref))
        return {{}, e};
    return {blobID, Error()};
}

// Expects the store lock to be held, although its name does not say so. The ids are checked before
// the import, so a refused call leaves no blob behind.
Result<std::string> fileStore::saveGenerationFile(const std::string& projectID,
                                                  const std::string& kind,
                                                  const std::string& generationID,
                                                  const std::string& name, const std::string& bytes,
                                                  bool)
{
    if (!isSafeStoreID(projectID) || !isSafeFileName(name))
        return {{}, detail::invalidArgument("save generation file")};
    const auto blob = importBlobLocked(bytes);
    if (blob.err)
        return blob;
    return registerGenerationFileLocked(projectID, kind, generationID, name, blob.value,
                                        static_cast<std::int64_t>(bytes.size()));
}

// A file that is missing gives not found without an error. The names are used in the path as they
// are; ReadGenerationFile does the checks before it calls this.
Lookup<std::string> fileStore::readGenerationFile(const std::string& projectID,
                                                  const std::string& kind,
                                                  const std::string& generationID,
                                                  const std::string& name) const
{
    auto bytes = readFileBytes(generationDir(projectID, kind, generationID) + "/" + name);
    if (bytes.err)
        return bytes.err.is(errNotExist()) ? Lookup<std::string>{}
                                           : Lookup<std::string>{{}, false, bytes.err};
    return {std::move(bytes.value), true, Error()};
}

// Takes the highest number found plus one, not the number of folders: with g-000001 and g-000004
// the next is g-000005, so a gap is never filled and no existing generation is hit. Nothing is
// reserved: the caller must hold the store lock until the new folder exists, or two saves would
// get the same id.
Result<std::string> fileStore::nextGenerationIDLocked(const std::string& projectID,
                                                      const std::string& kind) const
{
    std::error_code ec;
    fs::directory_iterator it(assetsKindDir(projectID, kind), ec);
    // No folder for this kind yet means no generation yet, so the series starts at 1. Other
    // failures must not end here, as starting at 1 again could overwrite an existing generation.
    if (ec == std::errc::no_such_file_or_directory)
        return {generationID(kind, 1), Error()};
    if (ec)
        return {{},
                Error::make("read dir " + assetsKindDir(projectID, kind) + ": " + ec.message())};
    std::int64_t highest = 0;
    for (const fs::directory_entry& e : it) {
        std::error_code sec;
        // symlink_status does not follow links, so plain files and symbolic links with a fitting
        // name do not count. An unrelated folder name is parsed as 0 and leaves the highest number
        // as it is.
        if (e.symlink_status(sec).type() == fs::file_type::directory)
            highest = std::max(highest,
                               parseGenerationID(kindLetter(kind), e.path().filename().string()));
    }
    return {generationID(kind, highest + 1), Error()};
}

// Choosing the id and saving under it happen under one lock, so that two callers cannot pick the
// same number. The bytes are hashed and written under the lock as well; the Reader variant below
// avoids that for large uploads.
Result<GenerationSave> fileStore::SaveNextGenerationAsset(const std::string& projectID,
                                                          const std::string& kind,
                                                          const std::string& name, bool derived,
                                                          const std::string& bytes)
{
    StoreLock lock(mu);
    const auto next = nextGenerationIDLocked(projectID, kind);
    if (next.err)
        return {{}, next.err};
    const auto blob = saveGenerationFile(projectID, kind, next.value, name, bytes, derived);
    if (blob.err)
        return {{}, blob.err};
    return {{next.value, blob.value, static_cast<std::int64_t>(bytes.size())}, Error()};
}

Result<GenerationSave> fileStore::SaveNextGenerationAssetReader(const std::string& projectID,
                                                                const std::string& kind,
                                                                const std::string& name,
                                                                Reader& stream, bool)
{
    // Checked before the stream is read, so a refused request does not first write the whole
    // upload to disk.
    if (!isSafeStoreID(projectID) || !isSafeFileName(name))
        return {{}, detail::invalidArgument("save generation file")};
    const auto staged = stageBlobReader(stream);
    if (staged.err)
        return {{}, staged.err};
    // From here on the staged file has to be dealt with on every way out: by the unlink when no id
    // can be found, and by importBlobLockedReader in all later cases.
    StoreLock lock(mu);
    const auto next = nextGenerationIDLocked(projectID, kind);
    if (next.err) {
        ::unlink(staged.value.tmpPath.c_str());
        return {{}, next.err};
    }
    const auto blob = importBlobLockedReader(staged.value);
    if (blob.err)
        return {{}, blob.err};
    const std::int64_t size = staged.value.artifact.Size;
    const auto saved =
        registerGenerationFileLocked(projectID, kind, next.value, name, blob.value, size);
    if (saved.err)
        return {{}, saved.err};
    return {{next.value, blob.value, size}, Error()};
}

// Saves into a generation the caller names, for example a further file of an existing one. A file
// of the same name is replaced by the new link.
Result<std::string> fileStore::SaveGenerationFile(const std::string& projectID,
                                                  const std::string& kind,
                                                  const std::string& generationID,
                                                  const std::string& name, const std::string& bytes,
                                                  bool derived)
{
    StoreLock lock(mu);
    return saveGenerationFile(projectID, kind, generationID, name, bytes, derived);
}

Lookup<std::string> fileStore::ReadGenerationFile(const std::string& projectID,
                                                  const std::string& kind,
                                                  const std::string& generationID,
                                                  const std::string& name)
{
    // The names become parts of a path, so each is checked, and the kind has to be one of the two
    // known ones. These checks need no store state and come before the lock.
    if (!isSafeStoreID(projectID) || !isSafeStoreID(generationID) || !isSafeFileName(name) ||
        (kind != kAssetKindMesh && kind != kAssetKindGeometry))
        return {{}, false, detail::invalidArgument("read generation file")};
    StoreLock lock(mu);
    return readGenerationFile(projectID, kind, generationID, name);
}

// Removes the generation's files, then its asset rows and blob references. The blobs themselves
// stay in the blobs folder, since other generations may be linked to them.
Error fileStore::removeGenerationDirLocked(const std::string& projectID, const std::string& kind,
                                           const std::string& generationID)
{
    const auto inUse = simulationGenerationIDsLocked(projectID, kind);
    if (inUse.err)
        return inUse.err;
    // A generation that a simulation uses is kept, and the call still reports success. A caller
    // that must know whether the folder is gone has to check for itself.
    if (inUse.value.count(generationID))
        return Error();
    std::error_code ec;
    // A folder that is already missing is no error here, so a call repeated after a failure goes
    // on to the index rows.
    fs::remove_all(generationDir(projectID, kind, generationID), ec);
    if (ec)
        return Error::make("remove " + generationDir(projectID, kind, generationID) + ": " +
                           ec.message());
    if (Error e = metadata_->DeleteGenerationAssets(projectID, kind, generationID))
        return e;
    return metadata_->RemoveBlobRefsByRefID("generation", "",
                                            projectID + "/" + kind + "/" + generationID);
}

Error fileStore::RemoveGenerationDir(const std::string& projectID, const std::string& kind,
                                     const std::string& generationID)
{
    if (!isSafeStoreID(projectID) || !isSafeStoreID(generationID) ||
        (kind != kAssetKindMesh && kind != kAssetKindGeometry))
        return detail::invalidArgument("remove generation");
    StoreLock lock(mu);
    return removeGenerationDirLocked(projectID, kind, generationID);
}

// May run only at start, before an upload is staged: a file being written by a live import has the
// same prefix and would be deleted under it.
void fileStore::removeBlobLeftoversAtStart()
{
    std::error_code ec;
    std::int64_t removed = 0;
    // Goes through subfolders because the two imports stage in different places: importBlobLocked
    // in the two-letter folder, stageBlobReader directly in the blobs folder. If the blobs folder
    // does not exist yet, ec is set and the loop does not run.
    for (fs::recursive_directory_iterator it(blobsDir(), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code sec;
        if (name.rfind(".tmp-", 0) == 0 &&
            it->symlink_status(sec).type() == fs::file_type::regular) {
            fs::remove(it->path(), sec);
            // A file that could not be removed is not counted and does not stop the walk; it is
            // tried again at the next start.
            removed += sec ? 0 : 1;
        }
    }
    if (removed > 0)
        Logger::default_logger().info("removed unfinished blob writes",
                                      {{"count", std::to_string(removed)}});
}

} // namespace kor::app
