// What only the file store does with calculation settings, blobs,
// generations, the flat file view and simulation folders: the undo journal
// of an authoring save, the syncs and renames that make blobs and revisions
// durable (seen through the wrapped rename and fsync), uploads staged
// outside the store lock, and documents that a crash or a hand left behind.
#include "JsonText.h"
#include "Sha256.h"
#include "StoreFiles.h"
#include "fs_hooks.h"
#include "store_fixture.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <future>
#include <sys/stat.h>

using namespace kor;
using namespace kor::app;
using namespace kor::app::test_support;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A small valid parameter document. The marker is stored under "n", so a test can tell which save
// a document came from. It is pasted in unescaped and must therefore hold no quotes or
// backslashes.
json::Value params(const char* marker)
{
    auto v =
        json::parse(std::string("{\"model\":{\"problem_type\":\"es\",\"dimension\":2},\"n\":\"") +
                    marker + "\"}");
    return v.value;
}

// Two paths on one file system with the same inode are hard links of one file. The result is 0
// when stat fails, so compare only files that are known to exist.
ino_t inode_of(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Index of the first event of that kind whose path contains the text (or,
// with `whole`, ends with it), or -1.
int indexOf(const std::vector<FsEvent>& events, FsEvent::Kind kind, const std::string& text,
            bool whole = false)
{
    for (std::size_t i = 0; i < events.size(); ++i)
        if (events[i].kind == kind && (whole ? events[i].path.ends_with(text)
                                             : events[i].path.find(text) != std::string::npos))
            return static_cast<int>(i);
    // -1 is smaller than each real index, so in a comparison of order a missing event would look
    // like the earliest one.
    return -1;
}

// Delivers its bytes, then fails with its own error in the same read.
class BrokenUpload final : public Reader {
public:
    BrokenUpload(std::string bytes, Error err) : bytes_(std::move(bytes)), err_(std::move(err)) {}
    Result<std::size_t> read(char* buf, std::size_t n) override
    {
        const std::size_t k = std::min(n, bytes_.size() - at_);
        std::memcpy(buf, bytes_.data() + at_, k);
        at_ += k;
        // The bytes and the error arrive in one result. A caller has to count the bytes before it
        // acts on the error, otherwise the last piece is lost from the total.
        return {k, at_ == bytes_.size() ? err_ : Error()};
    }

private:
    std::string bytes_;
    std::size_t at_ = 0;
    Error err_;
};

// Each test gets its own fixture object and so its own folder and store. The order of the members
// matters: root is built from dir, store from root, and on the way out the store goes before the
// folder is removed.
struct FileStoreFixture : ::testing::Test {
    TempDir dir;
    std::string root = dir.path() + "/projects";
    std::unique_ptr<fileStore> store = std::make_unique<fileStore>(root);
    std::string projectDir(const std::string& id) const
    {
        // Resolves links in the temporary folder's own path. canonical throws if the root does not
        // exist, so the store must have created it by then.
        return fs::canonical(root).string() + "/" + id;
    }
    // Saves a project with nothing but its id and workspace version. An ASSERT in here leaves this
    // helper only, not the test that called it.
    void createLegacy(const std::string& id, std::int64_t workspace = 0)
    {
        Project p;
        p.ProjectID = id;
        p.WorkspaceVersion = workspace;
        ASSERT_FALSE(store->CreateProject(p));
    }
    // The text a caller hands back with its next authoring save, to show which state it started
    // from.
    std::string version(const std::string& id)
    {
        return formatStoreTime(store->GetProject(id).value.AuthoringVersion);
    }
};

} // namespace

TEST_F(FileStoreFixture, AuthoringSaveIsAllOrNothing)
{
    createLegacy("p");
    const std::string v1 =
        formatStoreTime(store->SaveProjectAuthoring("p", version("p"), params("one"), "{\"rc\":1}")
                            .value.AuthoringVersion);
    // A save replaces several documents one after the other. Each round lets the rename onto one
    // of them fail, so documents replaced before that point have to be put back.
    for (const char* failing : {"/p/project.json", "/p/result_control.json"}) {
        SCOPED_TRACE(failing);
        failRenameTo(failing);
        const auto failed = store->SaveProjectAuthoring("p", v1, params("two"), "{\"rc\":2}");
        // The hook is switched off before anything is checked. An ASSERT that returned earlier
        // would leave it active for the following tests.
        failRenameTo("");
        ASSERT_TRUE(failed.err);
        // Parameters, result control and version are read together: a rollback that restores just
        // some of them would leave a mixed state.
        const auto state = store->GetProjectAuthoring("p");
        EXPECT_EQ(state.value.Params.find("n")->text(), "one");
        EXPECT_EQ(state.value.ResultControl, "{\"rc\":1}");
        EXPECT_EQ(formatStoreTime(state.value.Project.AuthoringVersion), v1);
        EXPECT_FALSE(fs::exists(projectDir("p") + "/.authoring-undo"));
    }
    // The failed attempts did not advance the version, so a client can simply repeat its save with
    // v1.
    EXPECT_FALSE(store->SaveProjectAuthoring("p", v1, params("three"), "{\"rc\":3}").err)
        << "the old version still holds";
}

TEST_F(FileStoreFixture, AuthoringSaveInterruptedByACrashIsRolledBackOrKept)
{
    createLegacy("p");
    const auto saved = store->SaveProjectAuthoring("p", version("p"), params("one"), "{\"rc\":1}");
    ASSERT_FALSE(saved.err);
    const std::string dir = projectDir("p");
    // The state a crash leaves after the new params.json, before project.json.
    const auto interrupted = [&](const std::string& journalVersion) {
        fs::create_directories(dir + "/.authoring-undo");
        // The links keep the old content under a second name. This works because params.json is
        // replaced by a new file below; writing into the existing one would change the saved copy
        // too.
        fs::create_hard_link(dir + "/params.json", dir + "/.authoring-undo/params.json");
        fs::create_hard_link(dir + "/result_control.json",
                             dir + "/.authoring-undo/result_control.json");
        // The journal names the version the interrupted save was about to write. On recovery it is
        // compared with the version in project.json: if they differ the old documents return, if
        // they are equal the new ones stay.
        write_text(dir + "/.authoring-undo/journal.json",
                   "{\"authoring_version\":\"" + journalVersion +
                       "\",\"params.json\":true,\"result_control.json\":true}");
        ASSERT_FALSE(writeJSONFile(dir + "/params.json", params("torn")));
    };
    // project.json does not hold this version, so the save counts as unfinished and "torn" has to
    // give way to "one".
    interrupted("2099-01-01T00:00:00Z");
    store = std::make_unique<fileStore>(root); // the next start
    EXPECT_EQ(store->GetProjectParams("p").value.find("n")->text(), "one");
    EXPECT_EQ(read_text(dir + "/result_control.json"), "{\"rc\":1}");
    EXPECT_FALSE(fs::exists(dir + "/.authoring-undo"));

    // A journal whose version project.json already holds: the save committed.
    interrupted(formatStoreTime(saved.value.AuthoringVersion));
    // No new store is created this time: the running one also settles a journal it finds when the
    // project is read. The new parameters stay and only the undo folder goes.
    EXPECT_EQ(store->GetProjectParams("p").value.find("n")->text(), "torn");
    EXPECT_FALSE(fs::exists(dir + "/.authoring-undo"));
}

TEST_F(FileStoreFixture, BlobsAreSyncedBeforeAndAfterTheirRenameAndWrongSizesReplaced)
{
    createLegacy("p", 3);
    // Recording starts after the project has been created, so the list holds only the events of
    // this one save.
    recordFs();
    const auto g =
        store->SaveNextGenerationAsset("p", kAssetKindMesh, "mesh.prbmsh", false, "mesh bytes");
    const auto events = takeFsEvents();
    ASSERT_FALSE(g.err);
    // Blobs are named by the SHA-256 of their content and sorted into folders by its first two
    // characters: a blob "ab12..." lies at "ab/ab12...".
    const std::string blob =
        store->blobsDir() + "/" + g.value.BlobID.substr(0, 2) + "/" + g.value.BlobID;
    const int tmpSync = indexOf(events, FsEvent::Sync, ".tmp-blob-");
    const int placed = indexOf(events, FsEvent::Rename, g.value.BlobID);
    // The match must be at the end of the path. A plain search would also hit files inside that
    // folder, whose paths contain the same text.
    const int folderSync =
        indexOf(events, FsEvent::Sync, "/blobs/" + g.value.BlobID.substr(0, 2), true);
    // These two are checked first because -1 would satisfy the "less than" below. The folder's
    // sync needs no such check: it has to be greater than an index that is at least 0.
    ASSERT_GE(tmpSync, 0);
    ASSERT_GE(placed, 0);
    EXPECT_LT(tmpSync, placed) << "the content is on disk before it carries the blob's name";
    EXPECT_GT(folderSync, placed) << "the blob's folder is synced after the rename";

    // A file of another size at the blob's path is replaced, not trusted.
    write_text(blob + ".x", "short");
    // The short file is written beside the blob and moved over it. Writing into the blob itself
    // could also change the generation file that shares its inode.
    fs::rename(blob + ".x", blob);
    // The same bytes have the same hash, so this save leads to the damaged blob's path. There it
    // finds 5 bytes instead of 10 and has to write the content again.
    ASSERT_FALSE(store
                     ->SaveGenerationFile("p", kAssetKindMesh, "m-000002", "copy.prbmsh",
                                          "mesh bytes", false)
                     .err);
    EXPECT_EQ(read_text(blob), "mesh bytes");
    EXPECT_EQ(Sha256::hex_of(read_text(store->generationDir("p", kAssetKindMesh, "m-000002") +
                                       "/copy.prbmsh")),
              g.value.BlobID);
}

TEST_F(FileStoreFixture, GenerationFilesAreReplacedNeverWrittenInPlace)
{
    createLegacy("p", 3);
    const auto old =
        store->SaveGenerationFile("p", kAssetKindMesh, "m-000001", "a.txt", "old", false);
    const std::string file = store->generationDir("p", kAssetKindMesh, "m-000001") + "/a.txt";
    const std::string oldBlob = store->blobsDir() + "/" + old.value.substr(0, 2) + "/" + old.value;
    EXPECT_EQ(inode_of(file), inode_of(oldBlob)) << "a hard link of the blob";
    // The file and the old blob are one inode at this point. Writing "new" into it would also
    // change the blob, whose name is the hash of "old", so the store has to put a new file in its
    // place.
    const auto fresh =
        store->SaveGenerationFile("p", kAssetKindMesh, "m-000001", "a.txt", "new", false);
    EXPECT_EQ(read_text(file), "new");
    EXPECT_EQ(read_text(oldBlob), "old") << "the old blob keeps its bytes";
    // The replacement is again a link, this time to the blob of the new content.
    EXPECT_EQ(inode_of(file),
              inode_of(store->blobsDir() + "/" + fresh.value.substr(0, 2) + "/" + fresh.value));
}

// Where the blob cannot be linked (another file system), the generation
// file is a copy of it: the same bytes under an inode of its own.
TEST_F(FileStoreFixture, GenerationFileIsCopiedWhereTheBlobCannotBeLinked)
{
    createLegacy("p", 3);
    // These are 196625 bytes, three times 64 KiB and 17 more, so a copy made in pieces is likely
    // to end with a short one.
    std::string bytes(3 * 65536 + 17, '\0');
    // The pattern repeats every 251 bytes, which does not divide 65536. Blocks of 64 KiB therefore
    // differ from their neighbours, and a block that was swapped or copied twice would show.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 131 % 251);
    refuseLinks(true);
    const auto saved =
        store->SaveGenerationFile("p", kAssetKindMesh, "m-000001", "big.prbmsh", bytes, false);
    // Linking is allowed again before the first ASSERT, so a failure here does not affect other
    // tests.
    refuseLinks(false);
    ASSERT_FALSE(saved.err) << saved.err.text();
    const std::string file = store->generationDir("p", kAssetKindMesh, "m-000001") + "/big.prbmsh";
    const std::string blob = store->blobsDir() + "/" + saved.value.substr(0, 2) + "/" + saved.value;
    EXPECT_EQ(read_text(file), bytes);
    EXPECT_NE(inode_of(file), inode_of(blob)) << "a copy, not a link";
    EXPECT_EQ(read_text(blob), bytes);
}

TEST_F(FileStoreFixture, StreamedUploadDoesNotHoldTheStoreLock)
{
    createLegacy("p", 3);
    // A stream that delivers half its bytes and then waits to be released.
    struct Gate final : Reader {
        // Guards the two flags, which the upload's thread and the test's thread both use.
        std::mutex mu;
        std::condition_variable cv;
        bool started = false, released = false;
        int calls = 0;
        Result<std::size_t> read(char* buf, std::size_t n) override
        {
            std::unique_lock lock(mu);
            // The first read returns at once. The second one reports that the upload is under way
            // and then blocks, so the store is held in the middle of the stream.
            if (calls == 1) {
                started = true;
                cv.notify_all();
                // Waiting with a condition covers both a spurious wake-up and a release that came
                // before the wait began.
                cv.wait(lock, [this] { return released; });
            }
            // The counter is 0 and 1 for the two reads that deliver data. The third read returns
            // no bytes and no error, which is the end of the stream.
            if (calls++ >= 2)
                return {0, Error()};
            std::memset(buf, 'x', std::min<std::size_t>(n, 1000));
            return {std::min<std::size_t>(n, 1000), Error()};
        }
    } gate;
    // launch::async gives the upload a thread of its own. A deferred call would not start before
    // get(), and the wait below would never end.
    auto upload = std::async(std::launch::async, [&] {
        return store->SaveNextGenerationAssetReader("p", kAssetKindMesh, "big.prbmsh", gate, false);
    });
    {
        std::unique_lock lock(gate.mu);
        // From here on the upload is known to be inside its second read, so the listing really
        // competes with an unfinished upload.
        gate.cv.wait(lock, [&] { return gate.started; });
    }
    auto listing = std::async(std::launch::async, [&] { return store->ListProjects(); });
    // Waits as long as a loaded machine may need (the upload stays held until then).
    const bool answered = listing.wait_for(60s) == std::future_status::ready;
    {
        std::lock_guard lock(gate.mu);
        // The upload is released whether or not the listing answered, and before any ASSERT. The
        // futures wait for their threads when they are destroyed, so returning with the gate
        // closed would hang the test.
        gate.released = true;
    }
    gate.cv.notify_all();
    EXPECT_TRUE(answered) << "the listing waited for the upload";
    const auto saved = upload.get();
    ASSERT_FALSE(saved.err) << saved.err.text();
    // Two reads of 1000 bytes each; the read that blocked has lost nothing.
    EXPECT_EQ(saved.value.Bytes, 2000);
    EXPECT_EQ(listing.get().value.size(), 1u);
}

TEST_F(FileStoreFixture, FlatFileView)
{
    createLegacy("p");
    const std::string dir = projectDir("p");
    ASSERT_FALSE(
        store->SaveGenerationFile("p", kAssetKindMesh, "m-000001", "mesh.msh", "generation", false)
            .err);
    ASSERT_FALSE(
        store->SaveGenerationFile("p", kAssetKindMesh, "m-000001", "only.vtu", "vtu", false).err);
    ASSERT_FALSE(store->SaveProjectCatalog("p", kAssetKindMesh,
                                           "{\"generations\":[{\"id\":\"m-000001\",\"files\":[{"
                                           "\"name\":\"mesh.msh\"},{\"name\":\"only.vtu\"}]}]}"));
    // Now mesh.msh exists twice: with 10 bytes in the generation and with 6 in the project folder.
    // The listed size therefore tells which of the two was chosen.
    ASSERT_FALSE(store->SaveProjectFile("p", "plain!", ProjectFile{"mesh.msh", 0, "", "", ""}));
    write_text(dir + "/.tmp-1234.json", "{}");
    ASSERT_FALSE(store->SaveProjectPreview("p", "png"));
    // The cached surface is filed under the hash of the content "vtu", not under a file name. It
    // appears in the list as "only.vtu.vtp" because only.vtu has exactly that content.
    ASSERT_FALSE(store->SaveCacheFile("preview-domain-surfaces-v1", Sha256::hex_of("vtu"), ".vtp",
                                      "surface"));

    // Collected in a map so that the order of the listing does not matter.
    std::map<std::string, std::int64_t> listed;
    for (const ProjectFile& f : store->ListProjectFiles("p").value)
        listed[f.Name] = f.Size;
    listed.erase("mesh_manifest.json"); // the catalog is a plain file of the project folder
    EXPECT_EQ(listed, (std::map<std::string, std::int64_t>{
                          {"mesh.msh", 6}, {"only.vtu", 3}, {"only.vtu.vtp", 7}}))
        << "the plain file wins over the generation's, and no store file or temporary file shows";
    EXPECT_EQ(store->ReadProjectFile("p", "only.vtu.vtp").value, "surface");
    // A name that leads out of the project folder is simply not found when read, although
    // project.json exists. Deleting such a name is an invalid argument, as checked further down.
    EXPECT_FALSE(store->ReadProjectFile("p", "../project.json").found);
    // New content has a new hash, and nothing is cached under it. The old surface is thus never
    // shown for the changed file, without anyone deleting it.
    ASSERT_FALSE(
        store->SaveGenerationFile("p", kAssetKindMesh, "m-000001", "only.vtu", "changed", false)
            .err);
    EXPECT_FALSE(store->ReadProjectFile("p", "only.vtu.vtp").found)
        << "a changed content has no cached preview";
    // The call succeeds even though the only file of that name belongs to a generation and stays.
    ASSERT_FALSE(store->DeleteProjectFile("p", "only.vtu"));
    EXPECT_EQ(store->ReadProjectFile("p", "only.vtu").value, "changed")
        << "generation files are not deleted";
    EXPECT_TRUE(store->DeleteProjectFile("p", "../x").is(errInvalidArgument()));

    // A streamed save counts its bytes; a stream that fails keeps the old
    // file, returns the bytes copied so far and its own error.
    StringReader ten("0123456789");
    EXPECT_EQ(store->SaveProjectFileReader("p", ten, ProjectFile{"notes.txt", 0, "", "", ""}).value,
              10);
    const Error cut = Error::make("request body cut");
    // Delivers all five bytes and the error in one read, which is why the count below is 5 and not
    // 0.
    BrokenUpload broken("abcde", cut);
    const auto failed =
        store->SaveProjectFileReader("p", broken, ProjectFile{"notes.txt", 0, "", "", ""});
    EXPECT_TRUE(failed.err.is(cut)) << failed.err.text();
    EXPECT_EQ(failed.value, 5);
    // The earlier ten bytes are still there, so the new content may replace the file only after
    // its stream has ended without an error.
    EXPECT_EQ(store->ReadProjectFile("p", "notes.txt").value, "0123456789");
}

TEST_F(FileStoreFixture, RevisionIsDurableBeforeTheRecordNamesIt)
{
    createLegacy("p", 3);
    Simulation s;
    s.ProjectID = "p";
    s.SimulationID = "s";
    s.Name = "s";
    s.SourceKind = "imported";
    s.ProblemType = "es";
    s.Dimension = 2;
    ASSERT_FALSE(store->CreateSimulation(s, params("a"), "{}", {}));
    // The save needs the version of the current state, so it is read back from the store after the
    // creation.
    const auto state = store->GetSimulationAuthoring("p", "s");
    // The creation writes files of the same names. Recording begins after it, so that its events
    // are not mistaken for those of the save.
    recordFs();
    const auto saved = store->SaveSimulationAuthoring(
        "p", "s", formatRecordTime(state.value.Simulation.AuthoringVersion), params("b"), "{}", {});
    const auto events = takeFsEvents();
    ASSERT_FALSE(saved.err);
    const std::string rev = "/authoring/" + saved.value.AuthoringRevision;
    // Renaming simulation.json is the step that makes the save count, because the record names the
    // revision. If it came first, a crash could leave a record that points to documents which are
    // not there.
    const int record = indexOf(events, FsEvent::Rename, "/simulations/s/simulation.json");
    ASSERT_GE(record, 0);
    for (const char* doc : {"/params.json", "/result_control.json", "/mesh_manifest.json"})
        EXPECT_LT(indexOf(events, FsEvent::Rename, rev + doc), record) << doc;
    // The loop overwrites the index on each hit, so these end up as the last sync of each folder.
    // Even that one has to come before the record.
    int folderSync = -1, authoringSync = -1;
    for (int i = 0; i < static_cast<int>(events.size()); ++i) {
        if (events[i].kind != FsEvent::Sync)
            continue;
        // Syncing the revision's folder makes the names of its documents durable; syncing the
        // folder above does the same for the revision's own name.
        if (events[i].path.ends_with(rev))
            folderSync = i;
        if (events[i].path.ends_with("/simulations/s/authoring"))
            authoringSync = i;
    }
    EXPECT_GE(folderSync, 0);
    EXPECT_LT(folderSync, record);
    EXPECT_GE(authoringSync, 0);
    EXPECT_LT(authoringSync, record);
    // Just one revision remains: the one written at creation is removed once the record names the
    // new one.
    std::vector<std::string> revisions;
    for (const auto& e : fs::directory_iterator(projectDir("p") + "/simulations/s/authoring"))
        revisions.push_back(e.path().filename().string());
    EXPECT_EQ(revisions, std::vector<std::string>{saved.value.AuthoringRevision});
}

TEST_F(FileStoreFixture, SimulationFoldersWrittenByHandOrLeftBehind)
{
    createLegacy("p", 3);
    const std::string sims = projectDir("p") + "/simulations";
    fs::create_directories(sims + "/empty");
    EXPECT_TRUE(store->ListSimulations("p").value.empty())
        << "a folder without simulation.json is passed over";
    Simulation s;
    s.ProjectID = "p";
    s.SimulationID = "empty";
    s.Name = "n";
    s.SourceKind = "imported";
    s.ProblemType = "es";
    s.Dimension = 2;
    // The listing passes over the folder, but its name is taken all the same: a creation does not
    // reuse a folder that already exists.
    EXPECT_TRUE(store->CreateSimulation(s, params("x"), "{}", {}).is(errAlreadyExists()));

    // The record has the short type "ms" and a version with a time offset and half a second. Both
    // are checked below, to see what reading changes and what it keeps.
    const std::string rec =
        "{\"simulation_id\":\"h\",\"project_id\":\"p\",\"name\":\"h\",\"source_kind\":\"imported\","
        "\"problem_type\":\"ms\",\"dimension\":2,\"created_at\":\"2025-01-01T00:00:00Z\","
        "\"updated_at\":\"2025-01-01T00:00:00Z\","
        "\"authoring_version\":\"2025-01-01T02:00:00.5+02:00\",\"authoring_revision\":\"r1\"}";
    write_text(sims + "/h/simulation.json", rec);
    EXPECT_FALSE(store->ListSimulations("p").err.text().empty())
        << "an ms record needs its params.json";
    // The documents go into the folder of revision r1, which the record names. The coupling kind
    // stands here and not in the record, which is why the type cannot be settled without this
    // file.
    write_text(sims + "/h/authoring/r1/params.json",
               "{\"model\":{\"problem_type\":\"ms\",\"dimension\":2},\"coupling\":{\"kind\":"
               "\"magnetic_force\"}}");
    write_text(sims + "/h/authoring/r1/result_control.json", "{}");
    write_text(sims + "/h/authoring/r1/mesh_manifest.json", "{}");
    const auto list = store->ListSimulations("p");
    ASSERT_FALSE(list.err) << list.err.text();
    ASSERT_EQ(list.value.size(), 1u);
    // "ms" together with the magnetic force coupling is reported under its full type name.
    EXPECT_EQ(list.value[0].ProblemType, "mp-ms-elst");
    // Converted to UTC this would read 00:00:00.5Z. The text must come back unchanged, since
    // clients send it with their next save, as happens below.
    EXPECT_EQ(formatRecordTime(list.value[0].EditVersion), "2025-01-01T02:00:00.5+02:00")
        << "offset kept";
    EXPECT_NE(read_text(sims + "/h/authoring/r1/params.json").find("\"ms\""), std::string::npos)
        << "not rewritten on disk";
    const auto saved = store->SaveSimulationAuthoring(
        "p", "h", "2025-01-01T02:00:00.5+02:00",
        json::parse("{\"model\":{\"problem_type\":\"mp-ms-elst\",\"dimension\":2}}").value, "{}",
        {});
    ASSERT_FALSE(saved.err) << saved.err.text();

    // The folder is "x" but the record says "other". One such record makes the whole listing fail;
    // it is not skipped like a folder without a record.
    write_text(sims + "/x/simulation.json",
               "{\"simulation_id\":\"other\",\"project_id\":\"p\",\"authoring_revision\":\"r\"}");
    EXPECT_EQ(store->ListSimulations("p").err.text(),
              "simulation identity does not match its directory");
    // Removed so that the next error can only come from the folder added below.
    fs::remove_all(sims + "/x");
    // This folder has no simulation.json either, but unlike "empty" it is not passed over: the
    // blank in its name makes it an invalid id.
    fs::create_directories(sims + "/a b");
    const auto unsafe = store->ListSimulations("p");
    EXPECT_TRUE(unsafe.err.is(errInvalidArgument())) << unsafe.err.text();
}

TEST_F(FileStoreFixture, GenerationsHeldByMeshTasksAndSimulationsAndTheirReentry)
{
    createLegacy("p", 3);
    // Blanks around the status and its case are ignored. Tasks that are queued, running or
    // postprocessing hold the geometry they name; finished and cancelled ones let it go.
    const struct {
        const char* status;
        const char* generation;
        bool held;
    } tasks[] = {{" queued ", "g-1", true},
                 {"RUNNING", "g-2", true},
                 {"postprocessing", "g-3", true},
                 {"DONE", "g-4", false},
                 {"CANCELLED", "g-5", false}};
    int n = 0;
    for (const auto& t : tasks)
        write_text(projectDir("p") + "/mesh-tasks/t" + std::to_string(++n) + ".json",
                   std::string("{\"task_id\":\"t\",\"project_id\":\"p\",\"status\":\"") + t.status +
                       "\",\"geometry\":{\"geometry_id\":\"g\",\"generation\":\"" + t.generation +
                       "\"}}");
    // Not a JSON file, so it must neither count as a task nor cause an error.
    write_text(projectDir("p") + "/mesh-tasks/notes.txt", "not a task");
    const auto held = store->simulationGenerationIDsLocked("p", kAssetKindGeometry);
    ASSERT_FALSE(held.err) << held.err.text();
    for (const auto& t : tasks)
        EXPECT_EQ(held.value.count(t.generation), t.held ? 1u : 0u) << t.status;
    // A task that cannot be parsed makes the whole query fail. Skipping it would make a generation
    // it may hold look free.
    write_text(projectDir("p") + "/mesh-tasks/bad.json", "{");
    EXPECT_TRUE(store->simulationGenerationIDsLocked("p", kAssetKindGeometry).err);
    fs::remove(projectDir("p") + "/mesh-tasks/bad.json");

    // A simulation's mesh whose blob went missing is re-entered from its file.
    ASSERT_FALSE(
        store->SaveGenerationFile("p", kAssetKindMesh, "m-000001", "mesh.prbmsh", "mesh", false)
            .err);
    Simulation s;
    s.ProjectID = "p";
    s.SimulationID = "s";
    s.Name = "s";
    s.SourceKind = "imported";
    s.ProblemType = "es";
    s.Dimension = 2;
    meshGeneration g;
    g.ID = "m-000001";
    g.MeshBindingFile = "mesh_binding.json";
    // No mesh task names g-9. It is held only because a simulation's mesh was made from it.
    g.ParentGeometry = "g-9";
    // Name, hash and size describe the file saved above; "mesh" has 4 bytes.
    g.Files = {{"mesh.prbmsh", Sha256::hex_of("mesh"), 4, false}};
    ASSERT_FALSE(store->CreateSimulation(s, params("a"), "{}", {g}));
    EXPECT_TRUE(store->simulationGenerationIDsLocked("p", kAssetKindGeometry).value.count("g-9"));
    EXPECT_TRUE(store->simulationGenerationIDsLocked("p", kAssetKindMesh).value.count("m-000001"));
    const std::string blob = store->blobsDir() + "/" + Sha256::hex_of("mesh").substr(0, 2) + "/" +
                             Sha256::hex_of("mesh");
    // Removes the blob's name and all references to it. The generation file keeps its bytes,
    // because deleting one name of a file does not touch the others.
    fs::remove(blob);
    ASSERT_FALSE(store->metadata().DeleteAllBlobRefs());
    fileStore::AssetIndexRows rows;
    // This step already puts the blob back on disk, but only collects the index rows. They take
    // effect when ReplaceAssetIndex stores them, so the reference is checked after that call.
    ASSERT_FALSE(store->rebuildSimulationAssetsLocked("p", rows));
    EXPECT_EQ(read_text(blob), "mesh");
    ASSERT_FALSE(store->metadata().ReplaceAssetIndex(rows.assets, rows.refs));
    EXPECT_TRUE(store->metadata().ReferencedBlobShas().value.count(Sha256::hex_of("mesh")));
}

TEST_F(FileStoreFixture, StorageUsageAreas)
{
    createLegacy("p");
    write_text(projectDir("p") + "/jobs/j1/job.json",
               "{\"job_id\":\"j1\",\"project_id\":\"p\",\"status\":\"DONE\"}");
    // The name merely begins like the jobs folder. It has to be counted with the project's files,
    // so the match must be on the whole folder name.
    write_text(projectDir("p") + "/jobs-old/x.txt", "12345");
    write_text(root + "/cache/ns/k.json", "123");
    const auto usage = store->StorageUsage();
    ASSERT_FALSE(usage.err) << usage.err.text();
    EXPECT_EQ(usage.value.ProjectCount, 1);
    EXPECT_EQ(usage.value.JobCount, 1);
    // The job's record is counted here and not again among the project files, which leaves two for
    // the check below.
    EXPECT_EQ(usage.value.Jobs.Files, 1);
    EXPECT_EQ(usage.value.Projects.Files, 2) << "project.json and jobs-old/x.txt";
    EXPECT_EQ(usage.value.Cache.Bytes, 3);
}
