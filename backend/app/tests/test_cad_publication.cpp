// The order in which a CAD edit commit reaches the disk, seen through the
// file system hooks on the server running in this process with the stand-in
// edit session: the new generation's folder and the folders that name it are
// synced before the geometry library's rename names it, the old generation
// is removed only after that rename, and a save of the library that fails
// leaves the library naming the old generation, which is still whole.
#include "JsonText.h"
#include "cad_stand_in.h"
#include "fs_hooks.h"
#include "route_helpers.h"
#include "test_support.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <filesystem>

using namespace kor::app;
using namespace kor::app::test_support;
using kor::app::program_test::member;
using kor::app::program_test::read_all;
namespace fs = std::filesystem;

namespace {

constexpr const char* kJson = "application/json";

int indexOf(const std::vector<FsEvent>& events, FsEvent::Kind kind, const std::string& suffix)
{
    for (std::size_t i = 0; i < events.size(); ++i)
        if (events[i].kind == kind && events[i].path.ends_with(suffix))
            return static_cast<int>(i);
    return -1;
}

std::string commit(const std::string& geometry, int version, const std::string& ops)
{
    return R"({"geometry_id":")" + geometry + R"(","version":)" + std::to_string(version) +
           R"(,"action":"commit","operations":)" + ops + "}";
}

// The generations the library on disk names.
std::vector<std::string> named(const std::string& manifest)
{
    std::vector<std::string> out;
    const auto lib = kor::json::parse(read_all(manifest));
    if (lib.err)
        return out;
    for (const auto& item : lib.value.find("items")->items())
        out.push_back(item.find("generation")->text());
    return out;
}

TEST(CadPublicationOrder, TheNewGenerationIsOnDiskBeforeTheLibraryNamesItAndTheOldGoesAfter)
{
    kor::app::testing::TempDir dir;
    Config cfg = kor::app::testing::test_config(dir.path() + "/projects");
    cfg.FormwrightCommand = stand_in::write(dir.path());
    kor::app::testing::RunningServer server(cfg);
    httplib::Client http("127.0.0.1", server.port());
    http.set_read_timeout(std::chrono::seconds(60));
    const auto created = http.Post("/api/projects", R"({"name":"cad"})", kJson);
    ASSERT_TRUE(created && created->status == 200);
    const std::string project = member(created->body, {"projectId"});
    const std::string projectDir = dir.path() + "/projects/" + project;
    const std::string manifest = projectDir + "/geometry_manifest.json";
    const auto edit = [&](const std::string& body) {
        const auto r = http.Post("/api/projects/" + project + "/cad-document", body, kJson);
        return r ? std::pair{r->status, r->body} : std::pair{-1, std::string()};
    };
    const auto first = edit(commit("", 0, R"([{"id":"a","kind":"box"}])"));
    ASSERT_EQ(first.first, 200) << first.second;
    const std::string id = member(first.second, {"document", "geometry_id"});
    ASSERT_EQ(named(manifest), std::vector<std::string>{"g-000001"});

    recordFs();
    const auto second =
        edit(commit(id, 1, R"([{"id":"a","kind":"box"},{"id":"b","kind":"sphere"}])"));
    const auto events = takeFsEvents();
    ASSERT_EQ(second.first, 200) << second.second;
    ASSERT_EQ(named(manifest), std::vector<std::string>{"g-000002"});
    const int library = indexOf(events, FsEvent::Rename, "/" + project + "/geometry_manifest.json");
    ASSERT_GE(library, 0);
    for (const std::string file :
         {"cad_edited.step", "geometry_regions.json", "cad_edit_publication_v2.json"}) {
        const int placed = indexOf(events, FsEvent::Rename, "/assets/geometry/g-000002/" + file);
        EXPECT_GE(placed, 0) << file;
        EXPECT_LT(placed, library) << file;
    }
    for (const std::string folder : {"/assets/geometry/g-000002", "/assets/geometry", "/assets"}) {
        const int synced = indexOf(events, FsEvent::Sync, "/" + project + folder);
        EXPECT_GE(synced, 0) << folder;
        EXPECT_LT(synced, library)
            << folder << " is synced before the library names the generation";
    }
    EXPECT_FALSE(fs::exists(projectDir + "/assets/geometry/g-000001"));

    // The library's save fails at its rename (the state a crash there
    // leaves): the old generation is whole and still named, the new one
    // rolled back; the same commit then goes through.
    const std::string kept = read_all(projectDir + "/assets/geometry/g-000002/cad_edited.step");
    failRenameTo("/geometry_manifest.json", 1);
    const auto failed = edit(commit(id, 2, R"([{"id":"a","kind":"box"}])"));
    failRenameTo("");
    EXPECT_EQ(failed.first, 500) << failed.second;
    EXPECT_EQ(named(manifest), std::vector<std::string>{"g-000002"});
    EXPECT_EQ(read_all(projectDir + "/assets/geometry/g-000002/cad_edited.step"), kept);
    std::vector<std::string> folders;
    for (const auto& e : fs::directory_iterator(projectDir + "/assets/geometry"))
        folders.push_back(e.path().filename().string());
    EXPECT_EQ(folders, std::vector<std::string>{"g-000002"});
    const auto doc = http.Get("/api/projects/" + project + "/cad-document");
    ASSERT_TRUE(doc);
    EXPECT_EQ(member(doc->body, {"document", "version"}), "2");

    const auto again = edit(commit(id, 2, R"([{"id":"a","kind":"box"}])"));
    ASSERT_EQ(again.first, 200) << again.second;
    const auto now = named(manifest);
    ASSERT_EQ(now.size(), 1u);
    EXPECT_TRUE(fs::exists(projectDir + "/assets/geometry/" + now[0] + "/cad_edited.step"));
    EXPECT_FALSE(fs::exists(projectDir + "/assets/geometry/g-000002"));
}

} // namespace
