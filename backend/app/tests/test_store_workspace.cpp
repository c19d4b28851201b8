// The migration of a legacy project in both stores: the file store's backup
// is on disk before it is renamed into place and before anything else
// changes, a failure after it resumes with the recorded simulation, and the
// in-memory store turns its project-level documents into one simulation.
#include "fs_hooks.h"
#include "store_fixture.h"

#include "JsonText.h"

#include <gtest/gtest.h>

namespace kor::app {
namespace {

namespace fs = std::filesystem;
using namespace test_support;

// Shared by both stores' tests. Its "es" problem type comes back as the ProblemType of the
// simulation that the in-memory migration makes.
constexpr const char* kParams = R"({"model":{"problem_type":"es","dimension":2}})";

// Returns the position of the first event of this kind whose path contains the given part, so a
// smaller result means an earlier event. With no match the result is -1, which is less than every
// real position: a caller must rule it out before comparing two results.
int indexOfEvent(const std::vector<FsEvent>& events, FsEvent::Kind kind, const std::string& part)
{
    for (std::size_t i = 0; i < events.size(); ++i)
        if (events[i].kind == kind && events[i].path.find(part) != std::string::npos)
            return static_cast<int>(i);
    return -1;
}

// Reads the simulation id that a migration wrote into its backup. A document that does not parse,
// a missing member and a member that is not a string all give an empty string, so the caller has
// to check for that before using the id.
std::string recordedSimulation(const std::string& projectDir)
{
    const auto doc = json::parse(read_text(projectDir + "/authoring-v2-backup/migration.json"));
    const json::Value* id = doc.err ? nullptr : doc.value.find("simulation_id");
    return id && id->is_string() ? id->text() : "";
}

// Three runs over one project: the first fails at its last step and has its file events checked
// for order, the second completes the work, and the third must change nothing.
TEST(FileStoreWorkspace, BackupIsOnDiskBeforeItsRenameAndAFailureAfterItResumes)
{
    TempDir dir;
    const std::string root = dir.path() + "/projects";
    fileStore store(root);
    Project p;
    p.ProjectID = "p";
    ASSERT_FALSE(store.CreateProject(p));
    const std::string project = store.projectDir("p");
    write_text(project + "/params.json", kParams);
    write_text(project + "/facet_refs.json", "{}");

    // The last step (the record's new workspace version) fails.
    recordFs();
    // Recording and the forced failure start only after the project exists, so the events and the
    // error belong to the migration alone.
    failRenameTo("/p/project.json");
    const Error failed = store.MigrateSimulationWorkspace("p");
    failRenameTo("");
    const auto events = takeFsEvents();
    ASSERT_TRUE(failed);

    const int recordSync = indexOfEvent(events, FsEvent::Sync, "/migration.json");
    const int paramsSync = indexOfEvent(events, FsEvent::Sync, "/params.json");
    // The "/p/" prefix matters: the temporary backup folders start with a dot, so a path such as
    // "/p/.authoring-v2-backup-1" does not match.
    const int moved = indexOfEvent(events, FsEvent::Rename, "/p/authoring-v2-backup");
    const int published = indexOfEvent(events, FsEvent::Rename, "/simulations/");
    // Without these checks a sync that never happened would be -1 and would pass the "less than"
    // comparisons below.
    ASSERT_GE(recordSync, 0);
    ASSERT_GE(paramsSync, 0);
    ASSERT_GE(moved, 0);
    ASSERT_GE(published, 0);
    EXPECT_LT(recordSync, moved);
    EXPECT_LT(paramsSync, moved) << "the backup's documents are on disk before it takes its name";
    // Looks strictly between the two renames: with the backup moved at 7 and the simulation
    // published at 12, events 8 to 11 count. The path must equal the resolved project folder,
    // since a partial match would also accept a sync of a file inside it. If the publication came
    // first, the loop would not run and the check would fail.
    bool projectSynced = false;
    for (int i = moved + 1; i < published; ++i)
        projectSynced |=
            events[i].kind == FsEvent::Sync && events[i].path == fs::canonical(project).string();
    EXPECT_TRUE(projectSynced) << "the backup's name is on disk before the simulation is published";

    // Kept from the failed run to compare with the simulation that the second run produces.
    const std::string recorded = recordedSimulation(project);
    ASSERT_FALSE(recorded.empty());
    EXPECT_TRUE(fs::exists(project + "/params.json")) << "the legacy files stay until the end";
    EXPECT_EQ(store.GetProject("p").value.WorkspaceVersion, 0);

    // The next open resumes from the backup with the recorded simulation,
    // even with the legacy documents gone from the project folder.
    fs::remove(project + "/params.json");
    ASSERT_FALSE(store.MigrateSimulationWorkspace("p"));
    const auto sims = store.ListSimulations("p");
    // A second run that chose a fresh id would leave two simulations or one with another id.
    ASSERT_EQ(sims.value.size(), 1u);
    EXPECT_EQ(sims.value[0].SimulationID, recorded);
    EXPECT_EQ(store.GetProject("p").value.WorkspaceVersion, 3);
    EXPECT_FALSE(fs::exists(project + "/facet_refs.json"));
    std::size_t revisions = 0;
    for ([[maybe_unused]] const auto& e :
         fs::directory_iterator(store.simulationDir("p", recorded) + "/authoring"))
        ++revisions;
    EXPECT_EQ(revisions, 1u) << "the revision of the failed try is replaced";
    // Nothing left of the temporary backup folders.
    for (const auto& e : fs::directory_iterator(project))
        EXPECT_EQ(e.path().filename().string().find(".authoring-v2-backup-"), std::string::npos);

    // A migrated project is left alone; the guard refuses project-level settings.
    ASSERT_FALSE(store.MigrateSimulationWorkspace("p"));
    EXPECT_EQ(store.ListSimulations("p").value.size(), 1u);
    ProjectFile params;
    params.Name = "params.json";
    EXPECT_EQ(store.SaveProjectFile("p", kParams, params).text(),
              "select a simulation to read or save calculation settings");
    EXPECT_TRUE(store.MigrateSimulationWorkspace("absent").is(errNotExist()));
}

TEST(MemoryStoreWorkspace, ProjectDocumentsBecomeOneSimulationAndJobsNameIt)
{
    memoryStore store;
    Project p;
    p.ProjectID = "p";
    ASSERT_FALSE(store.CreateProject(p));
    const auto version = formatStoreTime(store.GetProject("p").value.AuthoringVersion);
    ASSERT_FALSE(store.SaveProjectAuthoring("p", version, json::parse(kParams).value, "").err);
    Job job;
    job.JobID = "j1";
    job.ProjectID = "p";
    job.Status = "FAILED";
    // The job is stored without a simulation id, so the id checked after the migration can only
    // have been filled in by it.
    ASSERT_FALSE(store.CreateJob(job));

    ASSERT_FALSE(store.MigrateSimulationWorkspace("p"));
    const auto sims = store.ListSimulations("p");
    ASSERT_EQ(sims.value.size(), 1u);
    EXPECT_EQ(sims.value[0].Name, "仿真 1");
    EXPECT_EQ(sims.value[0].ProblemType, "es");
    EXPECT_EQ(store.GetJob("j1").value.SimulationID, sims.value[0].SimulationID);
    EXPECT_EQ(store.GetProject("p").value.WorkspaceVersion, 3);
    // The saved document holds no result control, so the default is expected here.
    EXPECT_EQ(store.GetSimulationAuthoring("p", sims.value[0].SimulationID).value.ResultControl,
              kDefaultSimulationResultControl);
    ASSERT_FALSE(store.MigrateSimulationWorkspace("p"));
    EXPECT_EQ(store.ListSimulations("p").value.size(), 1u);
    EXPECT_TRUE(store.MigrateSimulationWorkspace("absent").is(errNotExist()));
}

// A CAD-bound document's direct scope needs the legacy active mesh: without
// one the migration stops and the project keeps its documents.
TEST(MemoryStoreWorkspace, CADBoundScopesWithoutAnActiveMeshStopTheMigration)
{
    memoryStore store;
    Project p;
    p.ProjectID = "p";
    ASSERT_FALSE(store.CreateProject(p));
    const auto version = formatStoreTime(store.GetProject("p").value.AuthoringVersion);
    // The adjacent raw strings join into one JSON document. The material's id, "m1", reappears in
    // the expected error as part of the path "materials/m1/scope".
    const auto params =
        json::parse(R"({"mode":"cad_bound","model":{"problem_type":"es","dimension":2},)"
                    R"("assignments":{"materials":[{"id":"m1","scope":{"kind":"direct",)"
                    R"("members":[{"source_tag":1}]}}]}})");
    ASSERT_FALSE(store.SaveProjectAuthoring("p", version, params.value, "").err);
    EXPECT_EQ(store.MigrateSimulationWorkspace("p").text(),
              "migrate legacy CAD authoring: materials/m1/scope: legacy CAD scope requires its "
              "active CAD mesh binding");
    // The refusal must leave no partial result: no simulation is listed and the workspace version
    // is still 0.
    EXPECT_TRUE(store.ListSimulations("p").value.empty());
    EXPECT_EQ(store.GetProject("p").value.WorkspaceVersion, 0);
}

} // namespace
} // namespace kor::app
