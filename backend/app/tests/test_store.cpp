// The project store: one table of cases that both stores pass, then what
// only the file store does (layout marker, safe ids, strict listings, the
// job and mesh-task files, the metadata rebuild), and the records' JSON.
#include "FileStore.h"
#include "JsonText.h"
#include "MemoryStore.h"
#include "StoreFiles.h"
#include "store_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

using namespace kor::app;
using namespace kor::app::test_support;
using kor::SysTime;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The times stay zero, so the store has to fill them in unless a test sets them first.
Project project(const std::string& id, const std::string& name)
{
    Project p;
    p.ProjectID = id;
    p.Name = name;
    p.WorkspaceVersion = 3;
    return p;
}

// The start and finish times stay unset, so expiry falls back to `created` unless a test sets
// FinishedAt. The kind matters to listings, which leave out "mesh" jobs.
Job job(const std::string& project, const std::string& id, const std::string& status,
        SysTime created, const std::string& kind = "")
{
    Job j;
    j.ProjectID = project;
    j.JobID = id;
    j.Status = status;
    j.CreatedAt = created;
    j.Kind = kind;
    return j;
}

} // namespace

TEST_P(BothStores, CreateGetRenameDeleteProject)
{
    const SysTime given = at("2024-01-02T03:04:05Z");
    Project p = project("p1", "first");
    p.CreatedAt = given;
    // The store's calls return an error that tests true when set, so ASSERT_FALSE means success.
    // Lookups report a missing record through `found` instead.
    ASSERT_FALSE(store->CreateProject(p));
    auto got = store->GetProject("p1");
    ASSERT_TRUE(got.found);
    EXPECT_EQ(got.value.CreatedAt, given); // a given creation time is kept
    // Creation stamps both with one instant from the clock, which is why they are equal to each
    // other and later than the given 2024 time.
    EXPECT_EQ(got.value.UpdatedAt, got.value.AuthoringVersion);
    EXPECT_GT(got.value.UpdatedAt, given);

    const auto renamed = store->RenameProject("p1", "second");
    ASSERT_TRUE(renamed.found);
    EXPECT_EQ(renamed.value.Name, "second");
    // A rename moves UpdatedAt but leaves AuthoringVersion alone. The next check allows equality
    // because the clock may not have advanced between the two calls.
    EXPECT_EQ(renamed.value.AuthoringVersion, got.value.AuthoringVersion);
    EXPECT_GE(renamed.value.UpdatedAt, got.value.UpdatedAt);
    EXPECT_EQ(store->GetProject("p1").value.Name, "second");

    EXPECT_TRUE(store->DeleteProject("p1").found);
    EXPECT_FALSE(store->GetProject("p1").found);
    // A second delete and a rename of the deleted project both answer "not found", so callers can
    // tell them from a change that took place.
    EXPECT_FALSE(store->DeleteProject("p1").found);
    EXPECT_FALSE(store->RenameProject("p1", "x").found);
}

TEST_P(BothStores, ZeroCreationTimeBecomesOneInstant)
{
    // No creation time is given here, so the store supplies it. The three times must come from a
    // single reading of the clock, as separate readings could differ by a tick and break the
    // equalities.
    ASSERT_FALSE(store->CreateProject(project("p1", "a")));
    const auto got = store->GetProject("p1");
    EXPECT_EQ(got.value.CreatedAt, got.value.UpdatedAt);
    EXPECT_EQ(got.value.CreatedAt, got.value.AuthoringVersion);
}

TEST_P(BothStores, ListingSummarisesJobsWithoutMeshJobs)
{
    ASSERT_FALSE(store->CreateProject(project("p1", "a")));
    ASSERT_FALSE(store->CreateProject(project("p2", "b")));
    const SysTime t = at("2024-05-01T00:00:00Z");
    ASSERT_FALSE(store->CreateJob(job("p1", "j1", "DONE", t)));
    ASSERT_FALSE(store->CreateJob(job("p1", "j2", "RUNNING", t))); // same instant: greater id wins
    // An hour newer than j2, so it would be the latest job if mesh jobs were not left out of the
    // summary.
    ASSERT_FALSE(store->CreateJob(job("p1", "m1", "DONE", t + 1h, "mesh")));
    // The only job of p2, so that its summary must show a count of 0 and no latest job at all.
    ASSERT_FALSE(store->CreateJob(job("p2", "m2", "DONE", t, "mesh")));
    auto list = store->ListProjects();
    ASSERT_FALSE(list.err);
    ASSERT_EQ(list.value.size(), 2u);
    // The test relies on no particular order of the listing. After sorting by id, index 0 is p1
    // and index 1 is p2.
    std::sort(list.value.begin(), list.value.end(),
              [](const Project& a, const Project& b) { return a.ProjectID < b.ProjectID; });
    EXPECT_EQ(list.value[0].JobCount, 2);
    ASSERT_TRUE(list.value[0].latestJob);
    EXPECT_EQ(list.value[0].latestJob->JobID, "j2");
    EXPECT_EQ(list.value[1].JobCount, 0);
    EXPECT_FALSE(list.value[1].latestJob);
    EXPECT_EQ(store->CountProjectJobs("p1").value, 3); // counting includes mesh jobs
}

TEST_P(BothStores, JobsAndMeshTasks)
{
    ASSERT_FALSE(store->CreateProject(project("p1", "a")));
    const SysTime t = at("2024-05-01T00:00:00Z");
    ASSERT_FALSE(store->CreateJob(job("p1", "j1", "queued", t)));
    // Jobs are found by their id alone. The project comes back as part of the record.
    auto got = store->GetJob("j1");
    ASSERT_TRUE(got.found);
    EXPECT_EQ(got.value.ProjectID, "p1");
    EXPECT_FALSE(store->GetJob("nope").found);
    EXPECT_TRUE(store->ListProjectJobs("p1").found);
    // An unknown project is reported as not found, not as a project with an empty list.
    EXPECT_FALSE(store->ListProjectJobs("p9").found);
    EXPECT_EQ(store->ListJobs().value.size(), 1u);

    MeshTask task;
    task.TaskID = "t1";
    task.ProjectID = "p1";
    task.Status = "QUEUED";
    task.CreatedAt = t;
    ASSERT_FALSE(store->CreateMeshTask(task));
    task.Status = "DONE";
    // The update replaces the record that has the same TaskID, so the task is read back as DONE.
    ASSERT_FALSE(store->UpdateMeshTask(task));
    EXPECT_EQ(store->GetMeshTask("t1").value.Status, "DONE");
    EXPECT_FALSE(store->GetMeshTask("t2").found);

    EXPECT_TRUE(store->DeleteJob("j1").found);
    EXPECT_FALSE(store->GetJob("j1").found);
    EXPECT_FALSE(store->DeleteJob("j1").found);
}

TEST_P(BothStores, ExpiryDeletesOnlyFinishedOldRecords)
{
    ASSERT_FALSE(store->CreateProject(project("p1", "a")));
    // With a retention of one day the cutoff lies 24 hours back. Ages of 48 hours and 1 hour are
    // far enough from it that the running time of the test cannot change the outcome.
    const SysTime old = nowUTC() - 48h;
    const SysTime recent = nowUTC() - 1h;
    ASSERT_FALSE(store->CreateJob(job("p1", "failed-old", "FAILED", old)));
    ASSERT_FALSE(store->CreateJob(job("p1", "running-old", "RUNNING", old)));
    // "succeeded" is a finished status, so only the age of one hour keeps this job.
    ASSERT_FALSE(store->CreateJob(job("p1", "done-recent", "succeeded", recent)));
    Job finished_recently = job("p1", "finished-recent", "DONE", old);
    finished_recently.FinishedAt = recent; // the finish time counts, not the creation
    ASSERT_FALSE(store->CreateJob(finished_recently));
    const auto n = store->CleanupExpiredJobs(1);
    ASSERT_FALSE(n.err);
    // Only failed-old is both finished and past the cutoff. running-old is just as old but not
    // finished, and the other two ended or were created an hour ago.
    EXPECT_EQ(n.value, 1);
    EXPECT_FALSE(store->GetJob("failed-old").found);
    EXPECT_TRUE(store->GetJob("running-old").found);
    EXPECT_TRUE(store->GetJob("done-recent").found);
    EXPECT_TRUE(store->GetJob("finished-recent").found);

    MeshTask task;
    task.TaskID = "t1";
    task.ProjectID = "p1";
    task.Status = "canceled";
    task.CreatedAt = old;
    ASSERT_FALSE(store->CreateMeshTask(task));
    // This call has to come first: the record must survive it for the one-day call below to have
    // something to delete.
    EXPECT_EQ(store->CleanupExpiredMeshTasks(0).value, 0); // 0 days deletes nothing
    EXPECT_EQ(store->CleanupExpiredMeshTasks(1).value, 1);
    EXPECT_FALSE(store->GetMeshTask("t1").found);
}

TEST_P(BothStores, PreviewNeedsTheProject)
{
    // Saving for an unknown project is an error, while reading from a project that has no preview
    // yet is merely "not found".
    EXPECT_TRUE(store->SaveProjectPreview("p1", "png").is(errNotExist()));
    ASSERT_FALSE(store->CreateProject(project("p1", "a")));
    EXPECT_FALSE(store->ReadProjectPreview("p1").found);
    // The length is explicit because the data ends in a zero byte. Built from the literal alone,
    // the string would stop after four bytes and the test would miss a store that cuts binary data
    // at a zero.
    ASSERT_FALSE(store->SaveProjectPreview("p1", std::string("\x89PNG\0", 5)));
    const auto got = store->ReadProjectPreview("p1");
    ASSERT_TRUE(got.found);
    EXPECT_EQ(got.value, std::string("\x89PNG\0", 5));
}

TEST_P(BothStores, DeletingAProjectRemovesItsJobs)
{
    ASSERT_FALSE(store->CreateProject(project("p1", "a")));
    ASSERT_FALSE(store->CreateJob(job("p1", "j1", "DONE", at("2024-05-01T00:00:00Z"))));
    EXPECT_TRUE(store->DeleteProject("p1").found);
    // Jobs are looked up without naming their project, so one left behind would still be found
    // here and in the listing of all jobs.
    EXPECT_FALSE(store->GetJob("j1").found);
    EXPECT_TRUE(store->ListJobs().value.empty());
}

// Runs each TEST_P above once per store factory. Without this line those tests would have no
// parameters and would not run.
INSTANTIATE_TEST_SUITE_P(Stores, BothStores, bothStoreFactories(), storeFactoryName);

// ---- ids, names and documents ----

TEST(StoreIds, SafeStoreIDsAndFileNames)
{
    // Besides ASCII letters, digits, "-" and "_", whole UTF-8 characters are accepted; the last id
    // consists of two three-byte ones.
    for (const char* ok : {"0123abcd", "a-B_9", "\xE9\xA1\xB9\xE7\x9B\xAE"})
        EXPECT_TRUE(isSafeStoreID(ok)) << ok;
    // A dot is refused anywhere in an id, which rules out "..". "\xFF" is not valid UTF-8, and
    // "\xC0\xAF" is an overlong form of "/": its payload bits 00000 and 101111 make 0x2F.
    for (const char* bad : {"", ".", "..", "a.b", "a b", "a/b", "a\\b", "\xFF", "\xC0\xAF"})
        EXPECT_FALSE(isSafeStoreID(bad)) << bad;
    // The explicit length keeps the zero byte in the id. A plain literal would end there and only
    // "a" would be checked.
    EXPECT_FALSE(isSafeStoreID(std::string("a\0b", 3)));
    // File names, unlike ids, may contain dots. Even "..." passes, since only "." and ".." have a
    // special meaning in a path.
    for (const char* ok : {"mesh.msh", "r\xC3\xA9sum\xC3\xA9.txt", "..."})
        EXPECT_TRUE(isSafeFileName(ok)) << ok;
    for (const char* bad : {"", ".", "..", "a b.txt", "a/b", "a\\b"})
        EXPECT_FALSE(isSafeFileName(bad)) << bad;
}

TEST(StoreIds, SafeRelativePaths)
{
    // Outer blanks are trimmed, backslashes become slashes, doubled slashes collapse and ".." is
    // resolved within the path, so "a/../b.vtk" becomes "b.vtk".
    const std::pair<const char*, const char*> good[] = {{" sub/dir/part.vtk ", "sub/dir/part.vtk"},
                                                        {"sub\\part.vtk", "sub/part.vtk"},
                                                        {"a/../b.vtk", "b.vtk"},
                                                        {"a//b", "a/b"}};
    for (const auto& [in, out] : good)
        EXPECT_EQ(safeRelativeFilePath(in).value_or("<refused>"), out) << in;
    // Refused are paths that climb above the start, absolute and drive paths, and those that name
    // no file. "a/b c" shows that a blank inside a name is refused although outer blanks are
    // trimmed.
    for (const char* bad : {"../x", "/x", "C:/x", "", ".", "a/b c"})
        EXPECT_FALSE(safeRelativeFilePath(bad)) << bad;
}

TEST(StoreDocuments, ByteOrderMarkIsSkipped)
{
    TempDir dir;
    write_text(dir.path() + "/bom.json", "\xEF\xBB\xBF{\"a\":1}");
    // Two of the mark's three bytes are not a mark, so they reach the parser and fail there.
    write_text(dir.path() + "/short.json", "\xEF\xBB");
    EXPECT_FALSE(readJSONFile(dir.path() + "/bom.json").err);
    EXPECT_TRUE(readJSONFile(dir.path() + "/short.json").err);
    // A missing file has its own error, so callers can tell it from a malformed one.
    EXPECT_TRUE(readJSONFile(dir.path() + "/missing.json").err.is(errNotExist()));
}

// ---- file store only ----

TEST(FileStore, LayoutMarkerIsWrittenOnceAndRebuildRunsOnLaterStarts)
{
    TempDir dir;
    const std::string root = dir.path() + "/projects";
    {
        // The block ends the first store before its index file is removed below, so that the
        // second one starts from the files on disk and not from an open database.
        fileStore first(root);
        ASSERT_FALSE(first.CreateProject(project("p1", "a")));
        first.Close();
    }
    const auto layout = readJSONFile(root + "/layout.json");
    ASSERT_FALSE(layout.err);
    EXPECT_EQ(layout.value.find("layout_version")->text(), "2");
    // The index is lost; the next start rebuilds it from the folders.
    fs::remove(root + "/kor_metadata.sqlite");
    // Written past the store, so no index row was ever made for j1. Finding it later proves that
    // the rebuild read the folders.
    write_text(root + "/p1/jobs/j1/job.json",
               kor::json::to_string(job("p1", "j1", "DONE", at("2024-01-01T00:00:00Z")).toJSON()));
    fileStore second(root);
    const auto report = second.RebuildMetadata();
    ASSERT_FALSE(report.err);
    EXPECT_EQ(report.value.ProjectsScanned, 1);
    EXPECT_EQ(report.value.JobsScanned, 1);
    // The rebuilt index must again lead from a job id to its project, which is what allows a job
    // to be found by id alone.
    EXPECT_EQ(second.metadata().GetJobProjectID("j1").value.projectID, "p1");
}

// The listing's job counts and newest job come from the index rows that
// every job write keeps, so a listing opens no job record; what changes
// behind the store's back is taken in by the next rebuild.
TEST(FileStore, ListingSummariesFollowJobWritesAndTheRebuild)
{
    TempDir dir;
    const std::string root = dir.path() + "/projects";
    fileStore store(root);
    ASSERT_FALSE(store.CreateProject(project("p1", "a")));
    ASSERT_FALSE(store.CreateProject(project("p2", "b")));
    // Folds a project's count and newest job into one pair that can be compared. A project without
    // jobs gives (0, "none") and one absent from the listing (-1, "missing"), so the two cannot be
    // confused.
    const auto summary = [&store](const std::string& id) {
        auto list = store.ListProjects();
        // EXPECT and not ASSERT, because a fatal assertion returns void and cannot be used in a
        // lambda that returns a value.
        EXPECT_FALSE(list.err) << list.err.text();
        for (const Project& p : list.value)
            if (p.ProjectID == id)
                return std::make_pair(
                    p.JobCount, p.latestJob ? p.latestJob->JobID + " " + p.latestJob->Status + " " +
                                                  kor::format_rfc3339(p.latestJob->CreatedAt)
                                            : std::string("none"));
        return std::make_pair(std::int64_t{-1}, std::string("missing"));
    };
    using Expected = std::pair<std::int64_t, std::string>;
    // Instants, not their texts, order the jobs: :05.5 comes after :05.
    ASSERT_FALSE(store.CreateJob(job("p1", "j2", "QUEUED", at("2024-05-01T00:00:05.5Z"))));
    // As texts the two would sort the other way, because "." comes before "Z". This job is also
    // written last, so taking the latest write for the newest job would fail too.
    ASSERT_FALSE(store.CreateJob(job("p1", "j1", "DONE", at("2024-05-01T00:00:05Z"))));
    EXPECT_EQ(summary("p1"), Expected(2, "j2 QUEUED 2024-05-01T00:00:05.5Z"));
    Job running = job("p1", "j2", "running", at("2024-05-01T00:00:05.5Z"));
    ASSERT_FALSE(store.UpdateJob(running));
    // The update was written as "running": the summary holds the normalised status, and the count
    // stays at 2 because no job was added.
    EXPECT_EQ(summary("p1"), Expected(2, "j2 RUNNING 2024-05-01T00:00:05.5Z"));
    ASSERT_TRUE(store.DeleteJob("j2").found);
    // Deleting the newest job must bring back the next one, so lowering the count alone would not
    // be enough.
    EXPECT_EQ(summary("p1"), Expected(1, "j1 DONE 2024-05-01T00:00:05Z"));
    EXPECT_EQ(summary("p2"), Expected(0, "none"));

    // A listing reads no job record: a damaged one does not fail it.
    write_text(root + "/p1/jobs/j1/job.json", "{");
    EXPECT_EQ(summary("p1"), Expected(1, "j1 DONE 2024-05-01T00:00:05Z"));
    // The count is still 1 although the record cannot be parsed, so counting does not depend on
    // reading it either.
    EXPECT_EQ(store.CountProjectJobs("p1").value, 1);

    // The rebuild mirrors the folders: the damaged record is skipped, one
    // written by hand counts, and so does a removed one no longer.
    write_text(
        root + "/p2/jobs/j3/job.json",
        kor::json::to_string(job("p2", "j3", "FAILED", at("2024-06-01T00:00:00Z")).toJSON()));
    const auto report = store.RebuildMetadata();
    ASSERT_FALSE(report.err);
    EXPECT_EQ(report.value.Skipped, 1);
    // The folder of j1 still exists, but a skipped record no longer counts, so p1 drops from one
    // job to none.
    EXPECT_EQ(summary("p1"), Expected(0, "none"));
    EXPECT_EQ(summary("p2"), Expected(1, "j3 FAILED 2024-06-01T00:00:00Z"));
    fs::remove_all(root + "/p2/jobs/j3");
    // A rebuild that only added what it found would keep the row of j3. It also has to drop rows
    // whose folders are gone.
    ASSERT_FALSE(store.RebuildMetadata().err);
    EXPECT_EQ(summary("p2"), Expected(0, "none"));
    EXPECT_EQ(store.CountProjectJobs("p2").value, 0);
}

// An index written by an older release has job rows but no summaries: the
// listing reads the job records until a rebuild has filled them.
TEST(FileStore, ListingReadsJobRecordsUntilTheSummariesAreBuilt)
{
    TempDir dir;
    const std::string root = dir.path() + "/projects";
    {
        // Locals are destroyed in reverse order: the connection and the database handle go before
        // the store, and all of them before a second store opens the same root.
        fileStore store(root);
        ASSERT_FALSE(store.CreateProject(project("p1", "a")));
        ASSERT_FALSE(store.CreateJob(job("p1", "j1", "DONE", at("2024-05-01T00:00:00Z"))));
        auto db = store.metadata().database();
        ASSERT_FALSE(db.err);
        auto conn = db.value->acquire(kor::Context::background());
        ASSERT_FALSE(conn.err);
        // Removes only the tables behind the summaries. The rest of the index stays, which gives
        // the state of an index that knows its jobs but has no summaries.
        ASSERT_FALSE(conn.value.exec("DROP TABLE job_records; DROP TABLE project_job_summaries"));
    }
    fs::remove(root + "/layout.json"); // no rebuild at this start
    fileStore store(root);
    // Checked before any rebuild. If the start had already filled the summaries, the listing below
    // would not exercise the reading of the job records.
    EXPECT_FALSE(store.metadata().jobSummariesComplete());
    auto list = store.ListProjects();
    ASSERT_EQ(list.value.size(), 1u);
    EXPECT_EQ(list.value[0].JobCount, 1);
    ASSERT_FALSE(store.RebuildMetadata().err);
    EXPECT_TRUE(store.metadata().jobSummariesComplete());
    // The same count as before the rebuild: both ways of producing a listing must agree, and only
    // their source differs.
    list = store.ListProjects();
    ASSERT_EQ(list.value.size(), 1u);
    EXPECT_EQ(list.value[0].JobCount, 1);
}

TEST(FileStore, UnsafeIdsAreNeverResolved)
{
    TempDir dir;
    fileStore store(dir.path() + "/projects");
    // Bait one level above the store's root, which is exactly where the id ".." would lead. A
    // store that joined ids to its root unchecked would read this project or delete it.
    write_text(dir.path() + "/project.json", "{\"project_id\":\"outside\"}");
    for (const char* id : {"..", "../projects", "a/b", "."}) {
        // Creating with an unsafe id is an invalid argument, while the lookups below treat such an
        // id like one that does not exist.
        EXPECT_TRUE(store.CreateProject(project(id, "x")).is(errInvalidArgument())) << id;
        EXPECT_FALSE(store.GetProject(id).found) << id;
        EXPECT_FALSE(store.DeleteProject(id).found) << id;
        EXPECT_FALSE(store.RenameProject(id, "x").found) << id;
        // The project id "p" is well formed here, so the unsafe part is the job's id.
        EXPECT_TRUE(store.CreateJob(job("p", id, "DONE", nowUTC())).is(errInvalidArgument())) << id;
        EXPECT_EQ(store.CountProjectJobs(id).value, 0);
    }
    // System calls end a path at the first zero byte, so this id would reach the file system as
    // "a" if it were let through.
    EXPECT_TRUE(store.CreateProject(project(std::string("a\0b", 3), "x")).is(errInvalidArgument()));
    // The bait must outlive the deletes above, in particular the one for "..".
    EXPECT_TRUE(fs::exists(dir.path() + "/project.json"));
    EXPECT_FALSE(fs::exists(dir.path() + "/a"));
}

TEST(FileStore, ListingsAreStrictAndSkipForeignFolders)
{
    TempDir dir;
    const std::string root = dir.path() + "/projects";
    fileStore store(root);
    ASSERT_FALSE(store.CreateProject(project("p1", "a")));
    // Neither folder holds a project.json, so the listing passes over them and still returns one
    // project.
    fs::create_directories(root + "/blobs");
    fs::create_directories(root + "/notes");
    EXPECT_EQ(store.ListProjects().value.size(), 1u);
    // A folder with a project.json that cannot be parsed is different: it fails both listings, so
    // a damaged project is not silently left out.
    write_text(root + "/p2/project.json", "{");
    EXPECT_TRUE(store.ListProjects().err);
    EXPECT_TRUE(store.ListJobs().err);
    const auto report = store.RebuildMetadata(); // the lenient path
    ASSERT_FALSE(report.err);
    // The blobs folder is not counted as skipped, while notes is, although neither has a
    // project.json.
    EXPECT_EQ(report.value.Skipped, 2); // notes (no project.json) and p2 (malformed)
}

TEST(FileStore, JobFilesStatusesAndSimulationKept)
{
    TempDir dir;
    const std::string root = dir.path() + "/projects";
    fileStore store(root);
    ASSERT_FALSE(store.CreateProject(project("p1", "a")));
    Job j = job("p1", "j1", "RUNNING", at("2024-01-01T00:00:00Z"));
    j.SimulationID = "s1";
    ASSERT_FALSE(store.CreateJob(j));
    EXPECT_TRUE(fs::exists(root + "/p1/jobs/j1/job.json"));
    // An update that carries no simulation id must not erase the stored one: j1 still reads back
    // with "s1". The memory store behaves differently, as its own test shows.
    j.SimulationID.clear();
    ASSERT_FALSE(store.UpdateJob(j));
    EXPECT_EQ(store.GetJob("j1").value.SimulationID, "s1");

    // Statuses are trimmed, put in upper case and mapped from their other spellings: " cancelled "
    // becomes "CANCELED", and "paused" only changes case.
    const std::pair<const char*, const char*> statuses[] = {{"succeeded", "DONE"},
                                                            {" cancelled ", "CANCELED"},
                                                            {"paused", "PAUSED"},
                                                            {"postprocessing", "POSTPROCESS"}};
    for (const auto& [written, read] : statuses) {
        // Overwrites the record directly, because a write through the store could normalise the
        // status first. The check then covers what `GetJob` does on reading.
        write_text(
            root + "/p1/jobs/j1/job.json",
            std::string(
                "{\"job_id\":\"j1\",\"project_id\":\"p1\",\"created_at\":\"2024-01-01T00:00:00Z\","
                "\"status\":\"") +
                written + "\"}");
        EXPECT_EQ(store.GetJob("j1").value.Status, read) << written;
    }

    const auto work = store.JobWorkDir("j1");
    EXPECT_TRUE(work.found);
    EXPECT_EQ(work.value, root + "/p1/jobs/j1");
    // Asking for the directory of an unknown job must not create it, which the next line confirms.
    EXPECT_FALSE(store.JobWorkDir("j9").found);
    EXPECT_FALSE(fs::exists(root + "/p1/jobs/j9"));
}

TEST(FileStore, MeshTaskCleanupSkipsForeignAndMalformedFiles)
{
    TempDir dir;
    const std::string root = dir.path() + "/projects";
    fileStore store(root);
    ASSERT_FALSE(store.CreateProject(project("p1", "a")));
    write_text(root + "/p1/mesh-tasks/notes.txt", "x");
    write_text(root + "/p1/mesh-tasks/bad.json", "{");
    // A directory whose name ends in .json, so the cleanup cannot judge an entry by its name
    // alone.
    fs::create_directories(root + "/p1/mesh-tasks/sub.json");
    // None of the three entries is a readable task record, so nothing is deleted and the call
    // still returns a count of 0.
    EXPECT_EQ(store.CleanupExpiredMeshTasks(1).value, 0);
    EXPECT_TRUE(fs::exists(root + "/p1/mesh-tasks/bad.json"));
    EXPECT_TRUE(fs::exists(root + "/p1/mesh-tasks/notes.txt"));
}

TEST(MemoryStore, DiffersWhereItMust)
{
    memoryStore store;
    ASSERT_FALSE(store.CreateProject(project("p1", "a")));
    Job j = job("p1", "j1", "RUNNING", nowUTC());
    j.SimulationID = "s1";
    ASSERT_FALSE(store.CreateJob(j));
    j.SimulationID.clear();
    ASSERT_FALSE(store.UpdateJob(j));
    EXPECT_EQ(store.GetJob("j1").value.SimulationID, ""); // nothing is merged
    const auto work = store.JobWorkDir("j1");
    // `found` and an error come together here: the job exists but has no directory. Callers must
    // look at the error before they use the value.
    EXPECT_TRUE(work.found);
    EXPECT_EQ(work.err.text(), "memory store does not provide job work directories");
    const auto rebuild = store.RebuildMetadata();
    EXPECT_EQ(rebuild.err.text(), "metadata rebuild unsupported by store");
    EXPECT_FALSE(rebuild.value.Rebuilt);
}

// ---- records ----

TEST(StoreRecords, JobJsonHasTheDeclaredOrderNullsAndOmissions)
{
    Job j = job("p1", "j1", "DONE", at("2024-01-02T12:00:00.5Z"));
    // Comparing the whole text pins the order of the keys. Unset times, progress, error, return
    // code and log lines appear as null, while the empty kind and simulation id and the unset
    // degraded flag are left out.
    EXPECT_EQ(kor::json::to_string(j.toJSON()),
              "{\"job_id\":\"j1\",\"status\":\"DONE\",\"created_at\":\"2024-01-02T12:00:00.5Z\","
              "\"started_at\":null,\"finished_at\":null,\"progress\":null,\"error\":null,\"return_"
              "code\":null,"
              "\"last_log_lines\":null,\"project_id\":\"p1\"}");
    // An empty list is not the same as no list: after the round trip the optional must still hold
    // a value, with zero elements.
    j.LastLogLines = std::vector<std::string>{};
    j.Degraded = true;
    j.Kind = "mesh";
    const auto back = Job::fromJSON(kor::json::parse(kor::json::to_string(j.toJSON())).value);
    ASSERT_FALSE(back.err);
    EXPECT_TRUE(back.value.LastLogLines && back.value.LastLogLines->empty());
    EXPECT_TRUE(back.value.Degraded);
    EXPECT_EQ(back.value.Kind, "mesh");
    // An unreadable time makes the whole record fail instead of quietly becoming the zero time.
    EXPECT_TRUE(Job::fromJSON(kor::json::parse("{\"created_at\":\"yesterday\"}").value).err);
}

TEST(StoreRecords, ProjectJsonOrderAndZeroTime)
{
    Project p = project("p1", "");
    // Set explicitly, and therefore written as false in the text below instead of being left out.
    p.SupportsRun = false;
    EXPECT_EQ(
        kor::json::to_string(p.toJSON()),
        "{\"workspace_version\":3,\"project_id\":\"p1\",\"name\":\"\",\"created_at\":\"0001-01-"
        "01T00:00:00Z\","
        "\"updated_at\":\"0001-01-01T00:00:00Z\",\"authoring_version\":\"0001-01-01T00:00:00Z\","
        "\"job_count\":0,\"supports_run\":false}");
    const auto back = Project::fromJSON(p.toJSON());
    ASSERT_FALSE(back.err);
    // The zero time is written as the first instant of year 1 and must come back as exactly
    // SysTime{}, or a project without a creation time would seem to have one.
    EXPECT_EQ(back.value.CreatedAt, SysTime{});
    EXPECT_EQ(back.value.SupportsRun, false);
}

TEST(StoreRecords, ExpiryCutoffIsStrict)
{
    // A fixed `now` makes the boundary exact: three days before 10 June is 2024-06-07T00:00:00Z.
    const SysTime now = at("2024-06-10T00:00:00Z");
    const SysTime cutoff = now - std::chrono::hours(24) * 3;
    EXPECT_FALSE(
        isExpiredRecord("DONE", cutoff, cutoff - 1h, 3, now)); // finished at the cutoff: kept
    // One nanosecond before the cutoff is enough. The creation time lies on the cutoff and would
    // keep the record, so the finish time decides here as well.
    EXPECT_TRUE(isExpiredRecord("DONE", cutoff - 1ns, cutoff, 3, now));
    // Without a finish time the creation time is used. The status is normalised first, so the
    // padded " cancelled " counts as finished.
    EXPECT_TRUE(isExpiredRecord(" cancelled ", std::nullopt, cutoff - 1ns, 3, now));
    // A day past the cutoff, yet kept: postprocessing is not a finished status, and age alone
    // never expires a record.
    EXPECT_FALSE(isExpiredRecord("POSTPROCESS", std::nullopt, cutoff - 24h, 3, now));
}
