// Upkeep of blobs and generations in the file store: the orphan-blob
// cleanup, the generation cleanup, and the asset index rebuild, which
// replaces the index whole or not at all. What a writer outside the store
// lock may still be using (modified within the hour, the mesh generation of
// a running task) survives a pass.
#include "FileStore.h"
#include "JsonText.h"
#include "MeshTask.h"
#include "Sha256.h"
#include "SqlDatabase.h"
#include "store_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

using namespace kor::app;
using namespace kor::app::test_support;
namespace fs = std::filesystem;

namespace {

Project project(const std::string& id)
{
    Project p;
    p.ProjectID = id;
    p.Name = id;
    p.WorkspaceVersion = 3;
    return p;
}

void age(const std::string& path)
{
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(2));
}

std::int64_t count_rows(fileStore& store, const char* sql)
{
    auto db = store.metadata().database();
    EXPECT_FALSE(db.err);
    auto conn = db.value->acquire(kor::Context::background());
    EXPECT_FALSE(conn.err);
    kor::sql::Stmt q(conn.value, sql);
    return q.step() ? q.column_int(0) : -1;
}

// A mesh generation folder with one file, and its manifest entry.
std::string mesh_generation(const std::string& root, const std::string& id)
{
    write_text(root + "/p1/assets/mesh/" + id + "/mesh.prbmsh", id);
    return R"({"id": ")" + id +
           R"(", "files": [{"name": "mesh.prbmsh", "sha256": "", "size": 6}]})";
}

} // namespace

TEST(AssetUpkeep, OrphanBlobCleanupSparesReferencedAndYoungBlobs)
{
    TempDir dir;
    const std::string root = dir.path() + "/projects";
    fileStore store(root);
    ASSERT_FALSE(store.CreateProject(project("p1")));
    const auto saved =
        store.SaveNextGenerationAsset("p1", kAssetKindMesh, "mesh.prbmsh", false, "mesh bytes");
    ASSERT_FALSE(saved.err);
    const std::string referenced =
        root + "/blobs/" + saved.value.BlobID.substr(0, 2) + "/" + saved.value.BlobID;
    age(referenced);
    const std::string folder = root + "/blobs/ab";
    const struct {
        std::string name;
        bool old;
        bool survives;
    } cases[] = {
        {"ab" + std::string(62, '1'), true, false}, // an old orphan
        {"ab" + std::string(62, '2'), false,
         true},                // written a second ago, perhaps not yet registered
        {"x.tmp", true, true}, // not a blob name
        {"AB" + std::string(62, 'A'), true, true}, // upper-case: not a blob name either
    };
    for (const auto& c : cases) {
        write_text(folder + "/" + c.name, "orphan");
        if (c.old)
            age(folder + "/" + c.name);
    }
    const auto deleted = store.CleanupOrphanBlobs();
    ASSERT_FALSE(deleted.err) << deleted.err.text();
    EXPECT_EQ(deleted.value, 1);
    for (const auto& c : cases)
        EXPECT_EQ(fs::exists(folder + "/" + c.name), c.survives) << c.name;
    EXPECT_TRUE(fs::exists(referenced));
}

TEST(AssetUpkeep, GenerationCleanupKeepsActiveNewestAndYoungFolders)
{
    TempDir dir;
    const std::string root = dir.path() + "/projects";
    fileStore store(root);
    ASSERT_FALSE(store.CreateProject(project("p1")));
    std::string generations;
    for (int i = 1; i <= 5; ++i)
        generations += (i > 1 ? "," : "") + mesh_generation(root, "m-00000" + std::to_string(i));
    write_text(root + "/p1/mesh_manifest.json",
               R"({"version": 1, "active": "m-000002", "generations": [)" + generations + "]}");
    mesh_generation(root, "m-000009"); // stored, named by no catalog, old
    mesh_generation(root, "m-000010"); // stored a moment ago: a generation being made
    mesh_generation(root, "old-mesh"); // not a generation id
    for (const char* id :
         {"m-000001", "m-000002", "m-000003", "m-000004", "m-000005", "m-000009", "old-mesh"})
        age(root + "/p1/assets/mesh/" + id);

    // A mesh task still running holds the generation it is building.
    MeshTask task;
    task.TaskID = "t1";
    task.ProjectID = "p1";
    task.Status = "RUNNING";
    ASSERT_FALSE(store.CreateMeshTask(task));
    auto removed = store.CleanupOldGenerations(1);
    ASSERT_FALSE(removed.err) << removed.err.text();
    EXPECT_EQ(removed.value, 3); // m-000001, m-000003, m-000004
    EXPECT_TRUE(fs::exists(root + "/p1/assets/mesh/m-000009"));

    task.Status = "DONE";
    ASSERT_FALSE(store.UpdateMeshTask(task));
    removed = store.CleanupOldGenerations(0); // 0 counts as 1
    ASSERT_FALSE(removed.err) << removed.err.text();
    EXPECT_EQ(removed.value, 1); // m-000009
    for (const auto& [id, kept] : std::vector<std::pair<std::string, bool>>{{"m-000001", false},
                                                                            {"m-000002", true},
                                                                            {"m-000003", false},
                                                                            {"m-000004", false},
                                                                            {"m-000005", true},
                                                                            {"m-000009", false},
                                                                            {"m-000010", true},
                                                                            {"old-mesh", true}})
        EXPECT_EQ(fs::exists(root + "/p1/assets/mesh/" + id), kept) << id;
    const auto manifest = kor::json::parse(store.ReadProjectCatalog("p1", kAssetKindMesh).value);
    ASSERT_FALSE(manifest.err);
    std::vector<std::string> listed;
    for (const auto& g : manifest.value.find("generations")->items())
        listed.push_back(g.find("id")->text());
    EXPECT_EQ(listed, (std::vector<std::string>{"m-000002", "m-000005"}));
}

// The rebuild replaces the asset rows and blob references in one
// transaction: a project whose catalog cannot be read stops it and leaves
// the index as it was, so the next orphan pass still sees every reference.
TEST(AssetUpkeep, IndexRebuildRestoresBlobsAndFailsWhole)
{
    TempDir dir;
    const std::string root = dir.path() + "/projects";
    fileStore store(root, [] { return nowUTC() + std::chrono::hours(2); }); // everything is old
    ASSERT_FALSE(store.CreateProject(project("p1")));
    const auto saved =
        store.SaveNextGenerationAsset("p1", kAssetKindMesh, "mesh.prbmsh", false, "mesh bytes");
    ASSERT_FALSE(saved.err);
    write_text(root + "/p1/mesh_manifest.json",
               R"({"version": 1, "active": ")" + saved.value.GenerationID +
                   R"(", "generations": [{"id": ")" + saved.value.GenerationID +
                   R"(", "files": [{"name": "mesh.prbmsh", "sha256": ")" + saved.value.BlobID +
                   R"(", "size": 10}]}]})");
    write_text(root + "/p1/jobs/j1/input/problem.json", "input bytes");
    write_text(root + "/p1/jobs/j1/job.json",
               R"({"job_id": "j1", "project_id": "p1", "status": "DONE"})");
    const std::string inputBlob = kor::Sha256::hex_of("input bytes");
    write_text(root + "/blobs/" + inputBlob.substr(0, 2) + "/" + inputBlob, "input bytes");

    // A blob removed by hand comes back from the generation file.
    const std::string blob =
        root + "/blobs/" + saved.value.BlobID.substr(0, 2) + "/" + saved.value.BlobID;
    fs::remove(blob);
    const auto rebuilt = store.RebuildMetadata();
    ASSERT_FALSE(rebuilt.err) << rebuilt.err.text();
    EXPECT_TRUE(fs::exists(blob));
    EXPECT_EQ(count_rows(store, "SELECT COUNT(*) FROM assets"), 1);
    EXPECT_EQ(
        count_rows(store,
                   "SELECT COUNT(*) FROM blob_refs WHERE ref_kind = 'job_input' AND ref_id = 'j1'"),
        1);

    // A project walked first, whose generation's blob must be restored into
    // a blob folder that is a plain file: the restore fails.
    ASSERT_FALSE(store.CreateProject(project("p0")));
    std::string bytes = "p0 mesh";
    while (kor::Sha256::hex_of(bytes).substr(0, 2) == saved.value.BlobID.substr(0, 2) ||
           kor::Sha256::hex_of(bytes).substr(0, 2) == inputBlob.substr(0, 2))
        bytes += "!";
    const std::string sha = kor::Sha256::hex_of(bytes);
    write_text(root + "/p0/assets/mesh/m-000001/mesh.prbmsh", bytes);
    write_text(
        root + "/p0/mesh_manifest.json",
        R"({"version": 1, "active": "m-000001", "generations": [{"id": "m-000001", "files": [)"
        R"({"name": "mesh.prbmsh", "sha256": ")" +
            sha + R"(", "size": 7}]}]})");
    write_text(root + "/blobs/" + sha.substr(0, 2), "not a folder");
    const auto failed = store.RebuildMetadata();
    EXPECT_TRUE(failed.err);
    EXPECT_EQ(count_rows(store, "SELECT COUNT(*) FROM assets"), 1);
    EXPECT_EQ(count_rows(store, "SELECT COUNT(*) FROM blob_refs"), 2);
    const auto deleted = store.CleanupOrphanBlobs();
    ASSERT_FALSE(deleted.err);
    EXPECT_EQ(deleted.value, 0);
    EXPECT_TRUE(fs::exists(blob));
    EXPECT_TRUE(fs::exists(root + "/blobs/" + inputBlob.substr(0, 2) + "/" + inputBlob));
}
