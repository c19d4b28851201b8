// The artifact stores: Put, Open and Materialize on disk and in memory, the
// edge cases of damaged, missing and malformed blobs, and the folder syncs
// that make a placed blob durable (fsync is wrapped at link time, so the
// test sees which paths were synced).
#include "BlobFolder.h"
#include "FilesystemStore.h"
#include "MemoryStore.h"
#include "Sha256.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace kor;
using namespace kor::artifactstore;
namespace fs = std::filesystem;

namespace {

std::mutex g_synced_mu;
std::vector<std::string> g_synced;

} // namespace

// Every fsync of the program's own objects passes through here.
extern "C" int __real_fsync(int fd);
extern "C" int __wrap_fsync(int fd)
{
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n > 0) {
        std::lock_guard lock(g_synced_mu);
        g_synced.emplace_back(target, static_cast<std::size_t>(n));
    }
    return __real_fsync(fd);
}

namespace {

std::vector<std::string> take_synced()
{
    std::lock_guard lock(g_synced_mu);
    return std::exchange(g_synced, {});
}

bool synced(const std::vector<std::string>& list, const std::string& path)
{
    const std::string want = fs::canonical(path).string();
    return std::find(list.begin(), list.end(), want) != list.end();
}

class TempDir {
public:
    explicit TempDir(const std::string& base = fs::temp_directory_path().string())
    {
        std::string templ = base + "/kor-artifacts-XXXXXX";
        path_ = ::mkdtemp(templ.data()) ? templ : "";
    }
    ~TempDir()
    {
        if (!path_.empty())
            fs::remove_all(path_);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

ino_t inode_of(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::vector<std::string> temp_files(const std::string& dir)
{
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.path().filename().string().rfind(".tmp-", 0) == 0)
            out.push_back(e.path().string());
    return out;
}

Artifact put(Store& store, const std::string& bytes)
{
    StringReader r(bytes);
    auto a = store.Put(Context::background(), r);
    EXPECT_FALSE(a.err) << a.err.text();
    return a.value;
}

// Reads an opened blob to its end; the bytes and the last error.
std::pair<std::string, Error> read_to_end(ReadCloser& r)
{
    std::string out;
    char buf[7];
    for (;;) {
        const auto got = r.read(buf, sizeof buf);
        out.append(buf, got.value);
        if (got.err || got.value == 0)
            return {out, got.err};
    }
}

struct Filesystem : ::testing::Test {
    TempDir dir;
    std::unique_ptr<FilesystemStore> store = FilesystemStore::New(dir.path() + "/blobs").value;
};

} // namespace

TEST_F(Filesystem, PutNamesTheBlobByItsDigestAndSyncsTheFoldersThatGainedIt)
{
    take_synced();
    const Artifact empty = put(*store, "");
    EXPECT_EQ(empty.ID, Sha256::hex_of(""));
    EXPECT_EQ(empty.Size, 0);
    const auto first = take_synced();
    EXPECT_TRUE(synced(first, store->root() + "/" + empty.ID.substr(0, 2))) << "the blob's folder";
    EXPECT_TRUE(synced(first, store->root())) << "the parent of a new two-letter folder";

    // A second blob in the same two-letter folder syncs that folder only.
    std::string other;
    for (int i = 0;; ++i) {
        other = "x" + std::to_string(i);
        if (Sha256::hex_of(other).substr(0, 2) == empty.ID.substr(0, 2))
            break;
    }
    take_synced();
    put(*store, other);
    const auto second = take_synced();
    EXPECT_TRUE(synced(second, store->root() + "/" + empty.ID.substr(0, 2)));
    EXPECT_FALSE(synced(second, store->root()));
    EXPECT_EQ(read_file(store->path(Sha256::hex_of(other))), other);
    EXPECT_TRUE(temp_files(dir.path()).empty());
}

TEST_F(Filesystem, PutOfStoredContentLeavesTheBlobUntouched)
{
    const Artifact a = put(*store, "mesh bytes");
    const ino_t before = inode_of(store->path(a.ID));
    take_synced();
    const Artifact again = put(*store, "mesh bytes");
    EXPECT_TRUE(synced(take_synced(), store->root() + "/" + a.ID.substr(0, 2)))
        << "durable before Put returns, whoever placed it";
    EXPECT_EQ(again.ID, a.ID);
    EXPECT_EQ(again.Size, 10);
    EXPECT_EQ(inode_of(store->path(a.ID)), before);
    EXPECT_TRUE(temp_files(dir.path()).empty());
}

TEST_F(Filesystem, DamagedBlobIsReportedAndKept)
{
    const Artifact a = put(*store, "solver input");
    write_file(store->path(a.ID), "solver inpuT");
    StringReader r("solver input");
    const auto again = store->Put(Context::background(), r);
    EXPECT_TRUE(again.err.is(ErrArtifactIntegrity()));
    EXPECT_EQ(read_file(store->path(a.ID)), "solver inpuT");

    auto opened = store->Open(Context::background(), a.ID);
    ASSERT_FALSE(opened.err);
    const auto [bytes, err] = read_to_end(*opened.value.reader);
    EXPECT_EQ(bytes, "solver inpuT") << "the bytes are delivered before the check";
    EXPECT_TRUE(err.is(ErrArtifactIntegrity()));
    char c;
    EXPECT_TRUE(opened.value.reader->read(&c, 1).err.is(ErrArtifactIntegrity()))
        << "the failure sticks";

    EXPECT_TRUE(store->Materialize(Context::background(), a.ID, dir.path() + "/out/x")
                    .is(ErrArtifactIntegrity()));
    EXPECT_FALSE(fs::exists(dir.path() + "/out/x"));
}

TEST_F(Filesystem, MalformedAndMissingIds)
{
    const std::string good = Sha256::hex_of("absent");
    std::string upper = good;
    upper[0] = 'A';
    upper[1] = 'B';
    const struct {
        std::string id;
        const Error& want;
    } cases[] = {
        {upper, ErrInvalidArtifactID()},      {good.substr(1), ErrInvalidArtifactID()},
        {good + "0", ErrInvalidArtifactID()}, {"../" + good.substr(3), ErrInvalidArtifactID()},
        {good, ErrArtifactNotFound()},
    };
    MemoryStore memory;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_TRUE(store->Open(Context::background(), c.id).err.is(c.want));
        EXPECT_TRUE(store->Materialize(Context::background(), c.id, dir.path() + "/m").is(c.want));
        EXPECT_TRUE(memory.Open(Context::background(), c.id).err.is(c.want));
        EXPECT_TRUE(memory.Materialize(Context::background(), c.id, dir.path() + "/m").is(c.want));
    }
}

TEST_F(Filesystem, MaterializeLinksAndReplacesWithoutWritingInPlace)
{
    const Artifact a = put(*store, "new mesh");
    const std::string dest = dir.path() + "/work/input/mesh.prbmsh";
    fs::create_directories(dir.path() + "/work/input");
    write_file(dest, "old mesh");
    // A second name of the old destination: it must keep the old bytes.
    ASSERT_EQ(::link(dest.c_str(), (dir.path() + "/old-link").c_str()), 0);
    ASSERT_FALSE(store->Materialize(Context::background(), a.ID, dest));
    EXPECT_EQ(read_file(dest), "new mesh");
    EXPECT_EQ(inode_of(dest), inode_of(store->path(a.ID))) << "a hard link of the blob";
    EXPECT_EQ(read_file(dir.path() + "/old-link"), "old mesh");

    // Materializing another blob over the link leaves the first blob whole.
    const Artifact b = put(*store, "other mesh");
    ASSERT_FALSE(store->Materialize(Context::background(), b.ID, dest));
    EXPECT_EQ(read_file(store->path(a.ID)), "new mesh");
    EXPECT_EQ(read_file(dest), "other mesh");
    EXPECT_TRUE(temp_files(dir.path()).empty());
}

TEST_F(Filesystem, MaterializeOntoTheBlobItselfDoesNothing)
{
    const Artifact a = put(*store, "self");
    const std::string own =
        store->root() + "/./" + a.ID.substr(0, 2) + "/../" + a.ID.substr(0, 2) + "/" + a.ID;
    struct stat before {};
    ::stat(store->path(a.ID).c_str(), &before);
    ASSERT_FALSE(store->Materialize(Context::background(), a.ID, own));
    struct stat after {};
    ::stat(store->path(a.ID).c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, before.st_nlink);
}

TEST_F(Filesystem, MaterializeCopiesAcrossFileSystems)
{
    TempDir other("/dev/shm");
    if (other.path().empty() || fs::status(other.path()).type() != fs::file_type::directory)
        GTEST_SKIP() << "no second file system";
    struct stat a {
    }, b{};
    ::stat(dir.path().c_str(), &a);
    ::stat(other.path().c_str(), &b);
    if (a.st_dev == b.st_dev)
        GTEST_SKIP() << "/dev/shm is on the same file system";
    const Artifact art = put(*store, "copied");
    const std::string dest = other.path() + "/sub/file";
    ASSERT_FALSE(store->Materialize(Context::background(), art.ID, dest));
    struct stat st {};
    ASSERT_EQ(::stat(dest.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(read_file(dest), "copied");
}

TEST_F(Filesystem, CancelledPutLeavesNoTemporaryFile)
{
    auto [ctx, cancel] = Context::with_cancel(Context::background());
    cancel();
    StringReader r("never stored");
    EXPECT_TRUE(store->Put(ctx, r).err.is(context_canceled()));
    EXPECT_TRUE(temp_files(dir.path()).empty());
    EXPECT_FALSE(fs::exists(store->path(Sha256::hex_of("never stored"))));
}

TEST(ArtifactMemory, KeepsTheFirstCopyAndAlwaysCopiesOnMaterialize)
{
    TempDir dir;
    MemoryStore store;
    const Artifact a = put(store, "bytes");
    EXPECT_EQ(a.ID, Sha256::hex_of("bytes"));
    auto opened = store.Open(Context::background(), a.ID);
    ASSERT_FALSE(opened.err);
    EXPECT_EQ(read_to_end(*opened.value.reader).first, "bytes");
    const std::string dest = dir.path() + "/d/file";
    ASSERT_FALSE(store.Materialize(Context::background(), a.ID, dest));
    struct stat st {};
    ASSERT_EQ(::stat(dest.c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(read_file(dest), "bytes");
}

TEST(ArtifactRoot, EmptyRootIsRefused)
{
    for (const std::string root : {"", "."}) {
        const auto s = FilesystemStore::New(root);
        ASSERT_TRUE(s.err);
        EXPECT_EQ(s.err.text(), "artifact root is required");
    }
}
