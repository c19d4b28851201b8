// The two revision repositories: the commit checks as one table, the
// authoring heads and simulation authority, repeated commits, conflicts,
// revisions of jobs, and the SQL form's tables and cascades.
#include "RevisionErrors.h"
#include "revision_fixture.h"

#include <regex>

using namespace kor;
using namespace kor::projectrevision;
using namespace kor::projectrevision::test_support;

namespace {

// Feeds hand-built commit commands straight to a repository, without the service, and checks what
// each form accepts, refuses and keeps. The BothForms tests run once per form, their bool
// parameter choosing SQLite or memory in Fixture; the plain tests cover points where the forms
// differ and the SQL tables themselves. validCommit is the accepted baseline, and the table cases
// each alter it in one respect, so an error can be traced to that change. Each table case also
// gets its own Fixture, so ids and stored revisions do not leak into the next.
const std::string kManifest(64, 'a');
// No content is hashed to these ids; they only need the accepted shape of 64 lowercase hex digits.
const std::string kSolve(64, 'b');
const std::string kOther(64, 'c');

// The smallest consistent commit: the revision id equals the manifest id, project, simulation and
// version are repeated in the revision, and both artifacts are registered and linked. Other tests
// edit it by index, so entry 0 must stay the manifest and entry 1 the solver input in both lists.
CommitCommand validCommit(const std::string& simulation = "")
{
    CommitCommand c;
    c.ProjectID = "p1";
    c.SimulationID = simulation;
    c.ExpectedAuthoringVersion = kVersion;
    c.Name = "run";
    // The trailing empty value is the creation time, which the repository sets from its clock.
    c.Revision = {kManifest, "p1", simulation, kVersion, kManifest, kSolve, {}};
    c.Artifacts = {{kManifest, 10}, {kSolve, 5}};
    c.Links = {{"manifest", kManifest}, {"compiled/solver-input", kSolve}};
    return c;
}

class BothForms : public ::testing::TestWithParam<bool> {};

// GoogleTest appends this to the test name, so it must be unique per parameter and free of spaces
// and punctuation.
std::string formName(const ::testing::TestParamInfo<bool>& info)
{
    return info.param ? "SQLite" : "Memory";
}

} // namespace

TEST_P(BothForms, RefusesInvalidCommitsBeforeTouchingStorage)
{
    struct Case {
        const char* name;
        std::function<void(CommitCommand&)> change;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"blank project", [](CommitCommand& c) { c.ProjectID = " "; },
         "project and expected authoring version are required"},
        {"blank version", [](CommitCommand& c) { c.ExpectedAuthoringVersion = ""; },
         "project and expected authoring version are required"},
        {"id differs from manifest",
         [](CommitCommand& c) { c.Revision.ManifestArtifactID = kOther; },
         "invalid revision identity"},
        {"other project", [](CommitCommand& c) { c.Revision.ProjectID = "p2"; },
         "invalid revision identity"},
        {"other version", [](CommitCommand& c) { c.Revision.AuthoringVersion = "x"; },
         "invalid revision identity"},
        {"other simulation", [](CommitCommand& c) { c.Revision.SimulationID = "s1"; },
         "invalid revision identity"},
        {"bad solve id", [](CommitCommand& c) { c.Revision.SolveInputArtifactID = "xyz"; },
         "invalid artifact id"},
        {"negative size", [](CommitCommand& c) { c.Artifacts[1].Size = -1; },
         "invalid registered artifact"},
        {"two sizes",
         [](CommitCommand& c) {
             // kSolve is already registered with size 5, so the same id with size 6 contradicts
             // it.
             c.Artifacts.push_back({kSolve, 6});
         },
         "artifact " + kSolve + " has conflicting sizes"},
        {"manifest unregistered", [](CommitCommand& c) { c.Artifacts.erase(c.Artifacts.begin()); },
         "manifest artifact is not registered"},
        {"solve unregistered", [](CommitCommand& c) { c.Artifacts.pop_back(); },
         "solver input artifact is not registered"},
        {"bad link role",
         [](CommitCommand& c) {
             c.Links.push_back({"Bad", kSolve});
         },
         "invalid artifact role \"Bad\""},
        {"bad link id",
         [](CommitCommand& c) {
             // The role is well formed here, so the failure comes from the id, which is not 64 hex
             // digits.
             c.Links.push_back({"x", "1"});
         },
         "invalid artifact id"},
        {"unregistered link",
         [](CommitCommand& c) {
             // kOther has a valid shape but is not among the command's artifacts, so this reaches
             // the membership check and not the id check.
             c.Links.push_back({"x", kOther});
         },
         "link x references an unregistered artifact"},
        {"link role twice",
         [](CommitCommand& c) {
             // kManifest is registered, so the only thing wrong is one role naming two different
             // artifacts.
             c.Links.push_back({"compiled/solver-input", kManifest});
         },
         "duplicate artifact link role compiled/solver-input"},
        {"no manifest link", [](CommitCommand& c) { c.Links.erase(c.Links.begin()); },
         "manifest link is required"},
        {"manifest link elsewhere", [](CommitCommand& c) { c.Links[0].ArtifactID = kSolve; },
         "manifest link is required"},
    };
    for (const Case& c : cases) {
        Fixture f(GetParam());
        CommitCommand cmd = validCommit();
        c.change(cmd);
        auto got = f.repo->Commit(f.ctx, cmd);
        EXPECT_EQ(got.err.text(), "invalid project revision command: " + c.want) << c.name;
        EXPECT_TRUE(got.err.is(ErrInvalidRevisionCommand())) << c.name;
        // The fixture counts each id it hands out; zero means the command was refused before a job
        // or operation was given one.
        EXPECT_EQ(f.ids, 0) << c.name;
    }
    // The same link role with the same id twice is accepted.
    Fixture f(GetParam());
    CommitCommand cmd = validCommit();
    cmd.Links.push_back({"compiled/solver-input", kSolve});
    EXPECT_FALSE(f.repo->Commit(f.ctx, cmd).err);
}

TEST_P(BothForms, ChecksTheAuthoringVersionAtCommit)
{
    struct Case {
        const char* name;
        std::string simulation, version;
        // Points at the shared error object that the function returns by reference, which is() is
        // then matched against.
        const Error* want; // nullptr: committed
    };
    // The expected version must match character for character. "05.50Z" and "05.5Z" are the same
    // instant, yet the first is refused against a head of "05.5Z", so callers must send back the
    // version text as they received it.
    const std::vector<Case> cases = {
        {"project head", "", kVersion, nullptr},
        {"project head, fraction written longer", "", "2026-01-02T03:04:05.50Z",
         &ErrAuthoringVersionConflict()},
        {"simulation current", "s1", kVersion, nullptr},
        {"simulation stale", "s1", "2026-01-02T03:04:05Z", &ErrAuthoringVersionConflict()},
    };
    for (const Case& c : cases) {
        Fixture f(GetParam());
        CommitCommand cmd = validCommit(c.simulation);
        // Both copies change together. With only one changed, the commit would stop at "invalid
        // revision identity" and never reach the version check.
        cmd.ExpectedAuthoringVersion = cmd.Revision.AuthoringVersion = c.version;
        auto got = f.repo->Commit(f.ctx, cmd);
        if (c.want) {
            EXPECT_TRUE(got.err.is(*c.want)) << c.name << ": " << got.err.text();
            // A refused commit must leave no revision behind, so the lookup still misses.
            EXPECT_TRUE(f.repo->GetRevision(f.ctx, kManifest).err.is(ErrRevisionNotFound()))
                << c.name;
            continue;
        }
        ASSERT_FALSE(got.err) << c.name << ": " << got.err.text();
        EXPECT_EQ(got.value.Revision.SimulationID, c.simulation) << c.name;
        EXPECT_EQ(got.value.Job.ProjectRevisionID, kManifest) << c.name;
        // The SOLVE operation takes the manifest id as its input digest, which ties it to the
        // exact revision content.
        EXPECT_EQ(got.value.SolveOperation.InputDigest, kManifest) << c.name;
        EXPECT_EQ(got.value.SolveOperation.JobID, got.value.Job.ID) << c.name;
        // Going back through the job id proves that the link from job to revision was stored, not
        // just returned.
        auto back = f.repo->GetRevisionForJob(f.ctx, got.value.Job.ID);
        ASSERT_FALSE(back.err) << c.name;
        EXPECT_EQ(back.value.SimulationID, c.simulation) << c.name;
        EXPECT_EQ(back.value.CreatedAt, f.clock) << c.name;
    }
    // A simulation the authority does not know: the store's own error.
    Fixture f(GetParam());
    // The guard's error comes through with its text unchanged, neither wrapped nor turned into a
    // version conflict.
    EXPECT_EQ(f.repo->Commit(f.ctx, validCommit("s9")).err.text(), "simulation not found");
}

TEST_P(BothForms, RepeatedCommitKeepsOneRevisionAndMakesNewJobs)
{
    Fixture f(GetParam());
    auto first = f.repo->Commit(f.ctx, validCommit());
    ASSERT_FALSE(first.err) << first.err.text();
    const SysTime firstTime = f.clock;
    // Moves the clock from 08:00:00 to 08:00:05 so that the two commits can be told apart: the SQL
    // form then reports 08:00:00 for the second one and the memory form 08:00:05.
    f.clock += std::chrono::seconds(5);
    auto second = f.repo->Commit(f.ctx, validCommit());
    ASSERT_FALSE(second.err) << second.err.text();
    EXPECT_EQ(second.value.Revision.ID, first.value.Revision.ID);
    EXPECT_NE(second.value.Job.ID, first.value.Job.ID);
    EXPECT_NE(second.value.SolveOperation.ID, first.value.SolveOperation.ID);
    // The SQL form keeps the first commit's time; the memory form the latest.
    EXPECT_EQ(second.value.Revision.CreatedAt, GetParam() ? firstTime : f.clock);
    if (GetParam()) {
        EXPECT_EQ(f.database->column("SELECT COUNT(*) FROM project_revisions"),
                  std::vector<std::string>{"1"});
        EXPECT_EQ(f.database->column("SELECT COUNT(*) FROM jobs"), std::vector<std::string>{"2"});
        // Each commit queues its own solve, even when the revision already exists.
        EXPECT_EQ(f.database->column(
                      "SELECT COUNT(*) FROM operations WHERE kind = 'SOLVE' AND state = 'PENDING'"),
                  std::vector<std::string>{"2"});
    }
}

TEST_P(BothForms, ConflictingRevisionLeavesNothing)
{
    Fixture f(GetParam());
    ASSERT_FALSE(f.repo->Commit(f.ctx, validCommit()).err);
    // Taken after the good commit, so any later increase would come from the refused ones.
    const int idsBefore = f.ids;
    // Same revision id, another solve input under a new link role.
    CommitCommand other = validCommit();
    other.Revision.SolveInputArtifactID = kOther;
    other.Artifacts.push_back({kOther, 3});
    // With a role not used before, no existing link is contradicted, and the clash is left to the
    // revision itself: one id with two solver inputs.
    other.Links = {{"manifest", kManifest}, {"compiled/other", kOther}};
    auto got = f.repo->Commit(f.ctx, other);
    EXPECT_EQ(got.err.text(), "revision " + kManifest + " registry conflict");
    // The same link role now pointing elsewhere: the registry's conflict in SQL.
    other.Links = {{"manifest", kManifest}, {"compiled/solver-input", kOther}};
    got = f.repo->Commit(f.ctx, other);
    // Only the presence of an error is checked, because the wording may differ between the two
    // forms.
    EXPECT_TRUE(got.err);
    // The revision still names the first solver input, so neither refused commit overwrote it.
    EXPECT_EQ(f.repo->GetRevision(f.ctx, kManifest).value.SolveInputArtifactID, kSolve);
    if (GetParam()) {
        EXPECT_EQ(f.ids, idsBefore) << "ids are drawn only after the checks";
        EXPECT_EQ(f.database->column("SELECT COUNT(*) FROM jobs"), std::vector<std::string>{"1"});
        // Both refused commands listed kOther as an artifact; a count of 0 shows that its
        // registration did not outlast them.
        EXPECT_EQ(f.database->column("SELECT COUNT(*) FROM artifacts WHERE artifact_id = '" +
                                     kOther + "'"),
                  std::vector<std::string>{"0"});
    }
}

TEST_P(BothForms, RevisionLookups)
{
    Fixture f(GetParam());
    // Both lookups report a miss with the same error, whether the key is a revision id or a job
    // id.
    EXPECT_TRUE(f.repo->GetRevision(f.ctx, kManifest).err.is(ErrRevisionNotFound()));
    EXPECT_TRUE(f.repo->GetRevisionForJob(f.ctx, "job_none").err.is(ErrRevisionNotFound()));
}

// Bool() supplies false and then true, so every TEST_P above runs for the memory form and the SQL
// form.
INSTANTIATE_TEST_SUITE_P(RevisionRepositories, BothForms, ::testing::Bool(), formName);

TEST(RevisionRepositories, FormsDifferOnProjectHeads)
{
    // Memory: a project commit needs a head; a simulation commit ignores heads.
    Fixture memory(false);
    CommitCommand cmd = validCommit();
    cmd.ProjectID = cmd.Revision.ProjectID = "p2";
    EXPECT_TRUE(memory.repo->Commit(memory.ctx, cmd).err.is(ErrProjectNotFound()));
    CommitCommand sim = validCommit("s1");
    sim.ProjectID = sim.Revision.ProjectID = "p2";
    // The three ids must stay equal to pass the identity check. Using kOther gives this commit a
    // revision of its own, apart from the kManifest revision that cmd commits below.
    sim.Revision.ID = sim.Revision.ManifestArtifactID = sim.Links[0].ArtifactID = kOther;
    // The baseline's kManifest entry stays in the list without a link of its own; a registered
    // artifact that no link uses is accepted.
    sim.Artifacts.push_back({kOther, 1});
    EXPECT_FALSE(memory.repo->Commit(memory.ctx, sim).err);
    memory.memory->SetProjectHead("p2", kVersion);
    // The command refused above now passes unchanged, since p2 has gained a head with the expected
    // version.
    EXPECT_FALSE(memory.repo->Commit(memory.ctx, cmd).err);

    // SQL: every commit needs the project row.
    Fixture sqlForm(true);
    // The SQL fixture inserts only p1. The simulation commit fails as well, although s1 is at the
    // expected version, because the row for p2 is missing.
    EXPECT_TRUE(sqlForm.repo->Commit(sqlForm.ctx, cmd).err.is(ErrProjectNotFound()));
    EXPECT_TRUE(sqlForm.repo->Commit(sqlForm.ctx, sim).err.is(ErrProjectNotFound()));
}

TEST(RevisionRepositories, MemoryCommitHookSeesEachJob)
{
    std::vector<std::string> seen;
    // Empty options leave the repository on its own id source, which the pattern below pins to
    // "job_" and 32 lowercase hex digits. The second argument seeds the head of p1, so no
    // SetProjectHead call is needed.
    MemoryRepository repo({}, {{"p1", kVersion}},
                          [&](const runtime::Job& j, const runtime::Operation& op) {
                              seen.push_back(j.ID + "/" + op.JobID);
                          });
    auto got = repo.Commit(Context::background(), validCommit());
    ASSERT_FALSE(got.err);
    ASSERT_EQ(seen.size(), 1u);
    // Both halves must be the returned job's id: the hook gets the same job as the caller, with an
    // operation that belongs to it.
    EXPECT_EQ(seen[0], got.value.Job.ID + "/" + got.value.Job.ID);
    EXPECT_TRUE(std::regex_match(got.value.Job.ID, std::regex("job_[0-9a-f]{32}")));
}

TEST(SQLiteRevisionRepository, TablesLinksAndCascades)
{
    Fixture f(true);
    TestDatabase& db = *f.database;
    auto got = f.repo->Commit(f.ctx, validCommit("s1"));
    ASSERT_FALSE(got.err) << got.err.text();
    // Links are stored under the role given in the command; sorting puts "compiled/solver-input"
    // before "manifest".
    EXPECT_EQ(
        db.column(
            "SELECT role FROM artifact_refs WHERE owner_kind = 'project_revision' ORDER BY role"),
        (std::vector<std::string>{"compiled/solver-input", "manifest"}));
    EXPECT_EQ(db.column("SELECT simulation_id FROM simulation_revisions"),
              std::vector<std::string>{"s1"});
    // The fixture's clock stands on a whole second, so the stored text has no fraction.
    EXPECT_EQ(db.column("SELECT created_at FROM project_revisions"),
              std::vector<std::string>{"2026-02-01T08:00:00Z"});

    // A job row without a revision (an older job) has no revision.
    db.exec("INSERT INTO jobs (job_id, project_id, status, created_at, updated_at) VALUES ('old', "
            "'p1', 'DONE', 'x', 'x')");
    EXPECT_TRUE(f.repo->GetRevisionForJob(f.ctx, "old").err.is(ErrRevisionNotFound()));

    // A simulation row added later (the legacy migration) is read back.
    CommitCommand plain = validCommit();
    // A second revision is needed, because the first already has a simulation row for s1. Its id,
    // manifest id and manifest link have to move together or the commit is refused.
    plain.Revision.ID = plain.Revision.ManifestArtifactID = kOther;
    plain.Artifacts.push_back({kOther, 1});
    plain.Links[0].ArtifactID = kOther;
    ASSERT_FALSE(f.repo->Commit(f.ctx, plain).err);
    db.exec("INSERT INTO simulation_revisions (revision_id, simulation_id) VALUES ('" + kOther +
            "', 'legacy')");
    // The simulation id is looked up at read time, so a row inserted behind the repository's back
    // shows up at once.
    EXPECT_EQ(f.repo->GetRevision(f.ctx, kOther).value.SimulationID, "legacy");

    // Neither revision table is named here. Their counts drop to 0 only because deleting the
    // project cascades to both revisions and their simulation rows.
    db.exec(
        "DELETE FROM jobs; DELETE FROM operations; DELETE FROM projects WHERE project_id = 'p1'");
    EXPECT_EQ(db.column("SELECT COUNT(*) FROM project_revisions"), std::vector<std::string>{"0"});
    EXPECT_EQ(db.column("SELECT COUNT(*) FROM simulation_revisions"),
              std::vector<std::string>{"0"});
}

TEST(SQLiteRevisionRepository, MigrateIsRepeatableAndReplacesStandIns)
{
    TestDatabase db;
    // A null database is reported as an invalid command and is not dereferenced.
    EXPECT_EQ(Migrate(Context::background(), nullptr).text(),
              "invalid project revision command: sqlite database is required");
    db.exec(
        "CREATE TABLE projects (project_id TEXT PRIMARY KEY, name TEXT, created_at TEXT NOT NULL, "
        "updated_at TEXT NOT NULL, authoring_version TEXT NOT NULL DEFAULT '')");
    // This table has two of the six columns listed below, so a migration that merely created
    // missing tables would leave it too narrow.
    db.exec(
        "CREATE TABLE project_revisions (revision_id TEXT PRIMARY KEY, project_id TEXT NOT NULL)");
    ASSERT_FALSE(Migrate(Context::background(), db.db.get()));
    // The second run meets the full table and must succeed without changing it.
    ASSERT_FALSE(Migrate(Context::background(), db.db.get()));
    // Sorting by cid checks the order of the columns as well as their names.
    EXPECT_EQ(db.column("SELECT name FROM pragma_table_info('project_revisions') ORDER BY cid"),
              (std::vector<std::string>{"revision_id", "project_id", "authoring_version",
                                        "manifest_artifact_id", "solve_input_artifact_id",
                                        "created_at"}));
    // Origin 'c' selects indexes made by CREATE INDEX and leaves out the one SQLite adds for the
    // primary key.
    EXPECT_EQ(
        db.column("SELECT name FROM pragma_index_list('project_revisions') WHERE origin = 'c'"),
        std::vector<std::string>{"idx_project_revisions_project"});
}
