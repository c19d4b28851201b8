// The metadata index: the version ladder from fixture databases written as
// SQL text (versions 0, 2 with an interrupted step, 9 and 11), a step
// interrupted in the middle, and the index operations whose rules matter
// to callers (rows owned by run records, plain-text prefixes, cascades).
#include "RuntimeTables.h"
#include "SqliteMetadataStore.h"
#include "StoreFiles.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

using namespace kor::app;
namespace fs = std::filesystem;

namespace {

// A fresh directory for each test, holding one metadata database. Tests declare it before any
// store or connection, so it is destroyed last, after the SQLite handles inside it have been
// closed.
class TempRoot {
public:
    TempRoot()
    {
        // mkdtemp overwrites the six X characters in place with a unique suffix, so it needs a
        // writable buffer rather than a temporary string.
        std::string templ = (fs::temp_directory_path() / "kor-meta-XXXXXX").string();
        path_ = ::mkdtemp(templ.data());
    }
    ~TempRoot() { fs::remove_all(path_); }
    const std::string& path() const { return path_; }
    std::string db() const { return path_ + "/" + kMetadataFileName; }

private:
    std::string path_;
};

// A raw connection for fixtures and checks, closed with the guard.
class RawDb {
public:
    // Opening creates the file when it does not exist yet, which lets a fixture build a database
    // before the store ever sees it. The check is non-fatal because ASSERT macros return from the
    // function and cannot be used in a constructor.
    explicit RawDb(const std::string& path)
    {
        EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
    }
    // Closing succeeds only when no prepared statement is left, which holds because column()
    // finalizes its statement before it returns.
    ~RawDb() { sqlite3_close(db_); }
    void exec(const std::string& sql)
    {
        char* msg = nullptr;
        EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg), SQLITE_OK)
            << (msg ? msg : "") << "\n"
            << sql;
        // The message is allocated by SQLite, so SQLite has to free it; after a success it is
        // still null, which sqlite3_free accepts.
        sqlite3_free(msg);
    }
    // The first column of every row, as text.
    std::vector<std::string> column(const std::string& sql)
    {
        // Stays null when the SQL does not compile. The loop below is then skipped, finalizing
        // null does nothing, and the caller gets an empty list plus the failed check.
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
        std::vector<std::string> out;
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            const auto* t = sqlite3_column_text(st, 0);
            // An SQL NULL becomes the text "NULL", so the row still counts in the result instead
            // of being dropped.
            out.emplace_back(t ? reinterpret_cast<const char*>(t) : "NULL");
        }
        sqlite3_finalize(st);
        return out;
    }
    std::set<std::string> tables()
    {
        const auto names = column("SELECT name FROM sqlite_master WHERE type = 'table'");
        return {names.begin(), names.end()};
    }
    std::set<std::string> columns(const std::string& table)
    {
        const auto names = column("SELECT name FROM pragma_table_info('" + table + "')");
        return {names.begin(), names.end()};
    }

private:
    sqlite3* db_ = nullptr;
};

// The schema as an older release left it after step 2 (tables of steps 1 and 2).
const char* kVersion2Schema =
    "CREATE TABLE jobs (job_id TEXT PRIMARY KEY, project_id TEXT NOT NULL, name TEXT, status TEXT "
    "NOT NULL, "
    "created_at TEXT NOT NULL, started_at TEXT, finished_at TEXT, progress REAL, error TEXT, "
    "return_code INTEGER, "
    "updated_at TEXT NOT NULL);"
    "CREATE TABLE job_events (id INTEGER PRIMARY KEY AUTOINCREMENT, job_id TEXT NOT NULL, "
    "project_id TEXT NOT NULL, "
    "event_type TEXT NOT NULL, status TEXT NOT NULL, message TEXT, occurred_at TEXT NOT NULL);"
    "CREATE TABLE job_artifacts (job_id TEXT NOT NULL, project_id TEXT NOT NULL, name TEXT NOT "
    "NULL, "
    "path TEXT NOT NULL, size INTEGER NOT NULL, updated_at TEXT NOT NULL, \"exists\" INTEGER NOT "
    "NULL DEFAULT 1, "
    "last_seen_at TEXT, missing_since TEXT, PRIMARY KEY (job_id, name));"
    "CREATE TABLE job_runs (id INTEGER PRIMARY KEY AUTOINCREMENT, job_id TEXT NOT NULL, project_id "
    "TEXT NOT NULL, "
    "run_number INTEGER NOT NULL, status TEXT NOT NULL, started_at TEXT, finished_at TEXT, "
    "duration_ms INTEGER, "
    "return_code INTEGER, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, UNIQUE(job_id, "
    "run_number));"
    "CREATE TABLE job_run_events (id INTEGER PRIMARY KEY AUTOINCREMENT, run_id INTEGER NOT NULL, "
    "job_id TEXT NOT NULL, project_id TEXT NOT NULL, event_type TEXT NOT NULL, status TEXT NOT "
    "NULL, message TEXT, "
    "occurred_at TEXT NOT NULL);"
    "INSERT INTO jobs VALUES ('j1', 'p1', 'old', 'DONE', '2020-01-01T00:00:00Z', NULL, NULL, NULL, "
    "NULL, 0, "
    "'2020-01-01T00:00:00Z');";

// Only the fields these tests look at are set. The creation time is fixed, so that rows do not
// depend on the clock.
Job job(const std::string& project, const std::string& id, const std::string& status)
{
    Job j;
    j.ProjectID = project;
    j.JobID = id;
    j.Status = status;
    j.CreatedAt = kor::parse_rfc3339("2024-01-01T00:00:00Z").value;
    return j;
}

// What every successful climb has to end with, whatever version it began at: version 10, the newer
// tables in place, and the four job history tables of the version 2 schema gone while jobs itself
// remains.
void expect_current_schema(RawDb& raw)
{
    EXPECT_EQ(raw.column("PRAGMA user_version"), std::vector<std::string>{"10"});
    const auto tables = raw.tables();
    for (const char* t :
         {"jobs", "projects", "assets", "blob_refs", "operations", "attempts", "artifact_refs"})
        EXPECT_TRUE(tables.count(t)) << t;
    for (const char* t : {"job_events", "job_artifacts", "job_runs", "job_run_events"})
        EXPECT_FALSE(tables.count(t)) << t;
    const auto job_columns = raw.columns("jobs");
    EXPECT_TRUE(job_columns.count("reason_code"));
    EXPECT_TRUE(job_columns.count("project_revision_id"));
    EXPECT_TRUE(raw.columns("projects").count("authoring_version"));
}

} // namespace

TEST(MetadataLadder, NewFileReachesTheCurrentVersion)
{
    TempRoot root;
    // The directory "sub" is never created. The store has to reduce the path as text, so that
    // path() equals the plain database path even before open().
    sqliteMetadataStore store(root.path() + "/sub/../");
    EXPECT_EQ(store.path(), root.db());
    ASSERT_FALSE(store.open());
    RawDb raw(root.db());
    expect_current_schema(raw);
    // WAL mode is stored in the database file, so this separate connection sees what the store
    // selected.
    EXPECT_EQ(raw.column("PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    EXPECT_EQ(raw.column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

// SQLite refuses to add a column that already exists. A ladder that simply repeated the statements
// of step 3 would stop at job_runs.reason_code, so this passes only if present columns are
// skipped.
TEST(MetadataLadder, VersionTwoWithAColumnOfStepThreeAlreadyThere)
{
    TempRoot root;
    {
        RawDb raw(root.db());
        raw.exec(kVersion2Schema);
        // An interrupted earlier upgrade already added step 3's second column.
        raw.exec("ALTER TABLE job_runs ADD COLUMN reason_code TEXT; PRAGMA user_version = 2;");
    }
    sqliteMetadataStore store(root.path());
    ASSERT_FALSE(store.open());
    RawDb raw(root.db());
    expect_current_schema(raw);
    // The job inserted by the fixture must come through the table changes with its data intact.
    EXPECT_EQ(raw.column("SELECT name FROM jobs"), std::vector<std::string>{"old"});
}

TEST(MetadataLadder, ResumesAfterAStepInterruptedInTheMiddle)
{
    TempRoot root;
    {
        // Step 4 ran up to its last statement (sha256 on job_artifacts) and the
        // process died before user_version was set to 4.
        RawDb raw(root.db());
        raw.exec(kVersion2Schema);
        // The columns and the projects table exist although the version still says 3, so the step
        // runs again over its own results. The tables assets and blob_refs are not there yet and
        // must still be created by the time the ladder ends.
        raw.exec("ALTER TABLE jobs ADD COLUMN reason_code TEXT; ALTER TABLE job_runs ADD COLUMN "
                 "reason_code TEXT;"
                 "CREATE TABLE projects (project_id TEXT PRIMARY KEY, name TEXT, created_at TEXT "
                 "NOT NULL, "
                 "updated_at TEXT NOT NULL); ALTER TABLE job_artifacts ADD COLUMN sha256 TEXT;"
                 "PRAGMA user_version = 3;");
    }
    sqliteMetadataStore store(root.path());
    ASSERT_FALSE(store.open());
    RawDb raw(root.db());
    expect_current_schema(raw);
}

TEST(MetadataLadder, VersionNineGetsAuthoringVersions)
{
    TempRoot root;
    {
        sqliteMetadataStore fresh(root.path());
        ASSERT_FALSE(fresh.open());
        // Closed before the raw connection alters the schema, so that no store connection is open
        // on the file during the change.
        ASSERT_FALSE(fresh.Close());
        RawDb raw(root.db());
        // Turns a current database back into version 9: without authoring_version, projects has
        // four columns, which is why the insert gives four values. The two times differ so that
        // the check below can tell which one was copied.
        raw.exec("ALTER TABLE projects DROP COLUMN authoring_version; PRAGMA user_version = 9;"
                 "INSERT INTO projects VALUES ('p1', 'a', '2024-01-01T00:00:00Z', "
                 "'2024-02-03T04:05:06.5Z');");
    }
    sqliteMetadataStore store(root.path());
    ASSERT_FALSE(store.open());
    RawDb raw(root.db());
    // The new column is filled from updated_at, with the fraction of the second kept, and not from
    // created_at.
    EXPECT_EQ(raw.column("SELECT authoring_version FROM projects"),
              std::vector<std::string>{"2024-02-03T04:05:06.5Z"});
    EXPECT_EQ(raw.column("PRAGMA user_version"), std::vector<std::string>{"10"});
}

TEST(MetadataLadder, NewerVersionIsRefusedByEveryOperation)
{
    TempRoot root;
    // The unnamed guard is destroyed at the end of this statement, so the file is closed again
    // before the store opens it.
    RawDb(root.db()).exec("PRAGMA user_version = 11;");
    sqliteMetadataStore store(root.path());
    const std::string text = "metadata schema version 11 is newer than supported version 10";
    EXPECT_EQ(store.open().text(), text);
    // The refusal is not limited to open(): a write and a read both report the same text, so a
    // caller that ignored the first error still cannot touch the newer file.
    EXPECT_EQ(store.UpsertJob(job("p1", "j1", "DONE")).text(), text);
    EXPECT_EQ(store.GetJobProjectID("j1").err.text(), text);
    EXPECT_FALSE(store.Close());
}

TEST(MetadataIndex, JobRowsOwnedByRunRecordsAreNeverOverwritten)
{
    TempRoot root;
    sqliteMetadataStore store(root.path());
    // There is no open() call here; the first operation opens the database and brings up the
    // schema by itself.
    ASSERT_FALSE(store.UpsertJob(job("p1", "j1", "queued")));
    ASSERT_FALSE(store.UpsertJob(job("p1", "j1", "succeeded")));
    EXPECT_EQ(store.GetJobProjectID("j1").value.projectID, "p1");
    EXPECT_FALSE(store.GetJobProjectID("j2").value.found);
    RawDb raw(root.db());
    // The status is stored in a normalised form: "succeeded" was passed in and "DONE" is read
    // back.
    EXPECT_EQ(raw.column("SELECT status FROM jobs"), std::vector<std::string>{"DONE"});
    // A non-null project_revision_id marks the row as owned by run records. The upsert that
    // follows still reports success but changes nothing, so "FAILED" does not replace "DONE".
    raw.exec("UPDATE jobs SET project_revision_id = 'rev' WHERE job_id = 'j1'");
    ASSERT_FALSE(store.UpsertJob(job("p1", "j1", "FAILED")));
    EXPECT_EQ(raw.column("SELECT status FROM jobs"), std::vector<std::string>{"DONE"});
}

TEST(MetadataIndex, AssetsAndBlobReferences)
{
    TempRoot root;
    sqliteMetadataStore store(root.path());
    ASSERT_FALSE(store.UpsertAsset("p1", "mesh", "m-000001", "a.msh", "aa", 1));
    RawDb raw(root.db());
    const auto created = raw.column("SELECT created_at FROM assets");
    // The same project, kind, generation and name as before, so the row is updated in place:
    // digest and size change from aa and 1 to bb and 2, while created_at keeps its first value.
    ASSERT_FALSE(store.UpsertAsset("p1", "mesh", "m-000001", "a.msh", "bb", 2));
    EXPECT_EQ(raw.column("SELECT created_at FROM assets"), created);
    EXPECT_EQ(raw.column("SELECT sha256 || ':' || size FROM assets"),
              std::vector<std::string>{"bb:2"});

    ASSERT_FALSE(store.AddBlobRef("s1", "generation", "a_b/mesh/m-000001/a.msh"));
    // Adding an identical reference again is accepted without an error.
    ASSERT_FALSE(store.AddBlobRef("s1", "generation", "a_b/mesh/m-000001/a.msh"));
    ASSERT_FALSE(store.AddBlobRef("s2", "generation", "axb/mesh/m-000001/a.msh"));
    ASSERT_FALSE(store.AddBlobRef("s3", "job_input", "j1"));
    EXPECT_EQ(store.ReferencedBlobShas().value, (std::set<std::string>{"s1", "s2", "s3"}));
    // "_" is compared as itself, not as a LIKE wildcard.
    ASSERT_FALSE(store.RemoveBlobRefsByRefID("generation", "", "a_b/mesh/m-000001"));
    // As a LIKE pattern, "a_b/mesh/m-000001" would also match the reference of s2, which begins
    // with "axb/mesh/m-000001", and s2 would be lost as well.
    EXPECT_EQ(store.ReferencedBlobShas().value, (std::set<std::string>{"s2", "s3"}));
    ASSERT_FALSE(store.RemoveBlobRefsByRefID("job_input", "j1", ""));
    EXPECT_EQ(store.ReferencedBlobShas().value, (std::set<std::string>{"s2"}));
}

TEST(MetadataIndex, DeleteProjectTakesItsJobsRunRecordsAndReferences)
{
    TempRoot root;
    sqliteMetadataStore store(root.path());
    // The project names again differ only where "_" would act as a wildcard, so a loose prefix
    // match in the deletion would take the references of axb too.
    ASSERT_FALSE(store.UpsertJob(job("a_b", "j1", "DONE")));
    ASSERT_FALSE(store.UpsertJob(job("axb", "j2", "DONE")));
    ASSERT_FALSE(store.AddBlobRef("s1", "job_input", "j1"));
    ASSERT_FALSE(store.AddBlobRef("s2", "generation", "a_b/mesh/g/f"));
    ASSERT_FALSE(store.AddBlobRef("s3", "generation", "axb/mesh/g/f"));
    {
        RawDb raw(root.db());
        // SQLite enforces foreign keys per connection, and only when switched on. The rows form a
        // chain from artifact reference to attempt at1, operation op1 and job j1. Recipe "shared"
        // is requested by j1 and j2, recipe "own" by j1 alone.
        raw.exec(
            "PRAGMA foreign_keys = ON;"
            "INSERT INTO artifacts VALUES ('art1', 1, 't'), ('art2', 1, 't');"
            "INSERT INTO operations (operation_id, job_id, kind, input_digest, state, created_at, "
            "updated_at) "
            "VALUES ('op1', 'j1', 'SOLVE', 'd', 'SUCCEEDED', 't', 't');"
            "INSERT INTO attempts (attempt_id, operation_id, attempt_number, state, worker_id, "
            "created_at) "
            "VALUES ('at1', 'op1', 1, 'SUCCEEDED', 'w', 't');"
            "INSERT INTO artifact_refs VALUES ('attempt', 'at1', 'log', 'art1', 't');"
            "INSERT INTO derivation_recipes VALUES ('shared'), ('own');"
            "INSERT INTO derivation_requests VALUES ('r1', 'shared', 'j1'), ('r2', 'shared', "
            "'j2'), "
            "('r3', 'own', 'j1');"
            "INSERT INTO artifact_refs VALUES ('derivation_recipe', 'shared', 'x', 'art2', 't'), "
            "('derivation_recipe', 'own', 'x', 'art2', 't');");
    }
    ASSERT_FALSE(store.DeleteProject("a_b"));
    RawDb raw(root.db());
    EXPECT_EQ(raw.column("SELECT job_id FROM jobs"), std::vector<std::string>{"j2"});
    EXPECT_TRUE(raw.column("SELECT operation_id FROM operations").empty());
    EXPECT_TRUE(raw.column("SELECT attempt_id FROM attempts").empty());
    // Deleting j1 removes the reference of its attempt and the one of recipe "own", which has no
    // request left. Recipe "shared" keeps its reference because r2 of job j2 still asks for it.
    EXPECT_EQ(raw.column("SELECT owner_id FROM artifact_refs"), std::vector<std::string>{"shared"});
    EXPECT_EQ(raw.column("SELECT recipe_id FROM derivation_recipes"),
              std::vector<std::string>{"shared"});
    // Artifact references count alongside blob references: art2 is still held through recipe
    // "shared" and s3 belongs to axb. Nothing refers to s1, s2 or art1 any more.
    EXPECT_EQ(store.ReferencedBlobShas().value, (std::set<std::string>{"art2", "s3"}));
    // The deletion drops references only; the row of art1 stays although nothing points to it now.
    EXPECT_EQ(raw.column("SELECT count(*) FROM artifacts"), std::vector<std::string>{"2"});
}

TEST(MetadataIndex, TimeText)
{
    // The fraction is written without padding zeros, and an offset is converted to UTC: 12:00 at
    // +02:00 becomes 10:00Z.
    EXPECT_EQ(formatDBTime(kor::parse_rfc3339("2024-01-02T12:00:00.5Z").value),
              "2024-01-02T12:00:00.5Z");
    EXPECT_EQ(formatDBTime(kor::parse_rfc3339("2024-01-02T12:00:00+02:00").value),
              "2024-01-02T10:00:00Z");
}

TEST(MetadataIndex, LeftoverWriteAheadLogIsCheckpointedAtOpen)
{
    TempRoot crashed;
    TempRoot root;
    {
        sqliteMetadataStore store(crashed.path());
        ASSERT_FALSE(store.UpsertJob(job("p1", "j1", "DONE")));
        // Copy the files while the connection still holds its log: the state
        // a killed process leaves behind.
        RawDb raw(crashed.db());
        // With automatic checkpoints off on this connection, the inserted row stays in the log and
        // is not moved into the main file before the copy.
        raw.exec("PRAGMA wal_autocheckpoint = 0; INSERT INTO projects VALUES ('p1', 'a', 't', 't', "
                 "'t');");
        fs::copy_file(crashed.db(), root.db());
        // SQLite finds a log by the database name plus "-wal", so the copy needs the matching
        // name. Both copies must happen inside this block, since closing the last connection would
        // checkpoint the log and delete it.
        fs::copy_file(crashed.db() + "-wal", root.db() + "-wal");
        // Guards the test itself: with an empty log the later checks would say nothing about
        // recovery.
        ASSERT_GT(fs::file_size(root.db() + "-wal"), 0u);
    }
    sqliteMetadataStore store(root.path());
    ASSERT_FALSE(store.open());
    // The log file still exists but has been cut to zero length, so its content was moved into the
    // main file while the store stays open.
    EXPECT_EQ(fs::file_size(root.db() + "-wal"), 0u);
    RawDb raw(root.db());
    EXPECT_EQ(raw.column("SELECT project_id FROM projects"), std::vector<std::string>{"p1"});
    EXPECT_EQ(raw.column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

TEST(MetadataLadder, VersionFourReachesTenKeepingLegacyJobsAndASecondStartAltersNothing)
{
    TempRoot root;
    {
        RawDb raw(root.db());
        raw.exec(kVersion2Schema);
        raw.exec(
            "ALTER TABLE jobs ADD COLUMN reason_code TEXT; ALTER TABLE job_runs ADD COLUMN "
            "reason_code TEXT;"
            "CREATE TABLE projects (project_id TEXT PRIMARY KEY, name TEXT, created_at TEXT NOT "
            "NULL, "
            "updated_at TEXT NOT NULL);"
            "CREATE TABLE assets (project_id TEXT NOT NULL, kind TEXT NOT NULL, generation TEXT "
            "NOT NULL, "
            "name TEXT NOT NULL, sha256 TEXT, size INTEGER NOT NULL, created_at TEXT NOT NULL, "
            "PRIMARY KEY (project_id, kind, generation, name));"
            "CREATE TABLE blob_refs (sha256 TEXT NOT NULL, ref_kind TEXT NOT NULL, ref_id TEXT NOT "
            "NULL, "
            "PRIMARY KEY (sha256, ref_kind, ref_id)); ALTER TABLE job_artifacts ADD COLUMN sha256 "
            "TEXT;"
            "PRAGMA user_version = 4;");
    }
    {
        sqliteMetadataStore store(root.path());
        ASSERT_FALSE(store.open());
        ASSERT_FALSE(store.Close());
    }
    RawDb raw(root.db());
    expect_current_schema(raw);
    // The old job is kept with a null project_revision_id, which the query shows as "legacy", so
    // it is not taken for a row owned by run records.
    EXPECT_EQ(raw.column("SELECT job_id || ':' || ifnull(project_revision_id, 'legacy') FROM jobs"),
              std::vector<std::string>{"j1:legacy"});
    for (const char* c : {"retry_count", "last_cancel_requested_at"})
        EXPECT_TRUE(raw.columns("operations").count(c)) << c;
    for (const char* c : {"work_dir", "degraded", "facts_json"})
        EXPECT_TRUE(raw.columns("attempts").count(c)) << c;

    // A second start, with the runtime's own migration as a repository build
    // runs it: no ALTER TABLE reaches the database.
    sqliteMetadataStore again(root.path());
    auto db = again.database();
    ASSERT_FALSE(db.err);
    int alters = 0;
    {
        auto conn = db.value->acquire(kor::Context::background());
        // The authorizer belongs to this one connection and is called while statements are
        // compiled, so it notices an ALTER TABLE even if running it would fail. The counter
        // travels as a pointer because a C callback cannot be a lambda with captures.
        sqlite3_set_authorizer(
            conn.value.handle(),
            [](void* count, int action, const char*, const char*, const char*, const char*) {
                if (action == SQLITE_ALTER_TABLE)
                    ++*static_cast<int*>(count);
                // Every action is allowed; the callback counts and does not block, so the
                // migration behaves as it would without it.
                return SQLITE_OK;
            },
            &alters);
    }
    // Runs after the block above has let go of its connection. On a database already at the
    // current version it must find nothing to alter, and the ordinary write after it must not
    // cause an alteration either.
    ASSERT_FALSE(kor::runtime::Migrate(kor::Context::background(), db.value));
    EXPECT_EQ(alters, 0);
    ASSERT_FALSE(again.UpsertJob(job("p1", "j2", "DONE")));
    EXPECT_EQ(alters, 0);
}
