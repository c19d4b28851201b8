// The result set repositories: a publication commits the set and the
// attempt's success together, in the database and in memory.
#include "publication_fixture.h"

#include "RuntimeTables.h"

namespace kor::resultpublisher {
namespace {

using namespace std::chrono_literals;
using test_support::hexID;
using test_support::Repositories;

// Builds a command that both repositories accept for this job and its running publication attempt.
// Passing another manifest character gives a different result set for the same job, since the set
// id follows the manifest.
PublishCommand command(const runtime::JobView& job, const runtime::Attempt& publication,
                       char manifest = '1')
{
    PublishCommand cmd;
    // The first and fourth members are equal because a set is identified by its manifest artifact;
    // any difference is refused as a bad identity. The source is the solve attempt, not the
    // publication attempt.
    cmd.Set = {hexID(manifest),
               job.Job.ID,
               test_support::solveAttempt(job).ID,
               hexID(manifest),
               hexID('2'),
               10,
               {}};
    // The canonical artifact appears here with size 10, the same size as in the set above.
    cmd.Artifacts = {{hexID(manifest), 100}, {hexID('2'), 10}};
    cmd.References = {{"manifest", hexID(manifest)}, {"canonical", hexID('2')}};
    // The completion names the publication attempt and its own worker, since this is the attempt
    // that Publish finishes.
    cmd.Completion.AttemptID = publication.ID;
    cmd.Completion.WorkerID = publication.WorkerID;
    cmd.Completion.State = "SUCCEEDED";
    cmd.Completion.ReturnCode = 0;
    return cmd;
}

// The parameter picks the storage: true for SQLite, false for memory. Tests in this suite must
// therefore hold for both.
class ResultSetRepositories : public testing::TestWithParam<bool> {};

TEST_P(ResultSetRepositories, RefusesBadCommandsBeforeAnyWork)
{
    Repositories r(GetParam());
    const auto job = r.solvedJob();
    const auto pub = r.runningPublication(job.Job.ID);
    struct Case {
        const char* name;
        std::function<void(PublishCommand&)> change;
        const char* error;
    };
    const char* identity = "invalid result publication command: invalid result set identity";
    // Each row spoils one part of a good command. The four identity rows share one message, and a
    // completion in any state but SUCCEEDED has its own; the row for that uses FAILED.
    const Case cases[] = {
        {"id differs from manifest", [](auto& c) { c.Set.ManifestArtifactID = hexID('3'); },
         identity},
        {"upper-case canonical id",
         [](auto& c) { c.Set.CanonicalArtifactID = std::string(64, 'A'); }, identity},
        {"blank job", [](auto& c) { c.Set.JobID = " "; }, identity},
        {"negative size", [](auto& c) { c.Set.CanonicalArtifactSize = -1; }, identity},
        {"failed completion", [](auto& c) { c.Completion.State = "FAILED"; },
         "invalid result publication command: publication completion must succeed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new command for each row keeps the damage of one row out of the next.
        PublishCommand cmd = command(job, pub);
        c.change(cmd);
        const auto out = r.results->Publish(r.ctx, cmd);
        EXPECT_EQ(out.err.text(), c.error);
        // The text is for people, while callers recognise the error by its kind, so both are
        // checked.
        EXPECT_TRUE(out.err.is(ErrInvalidPublication()));
    }
    // Asked once after all rows: none of the refused commands may have left a set behind.
    EXPECT_TRUE(r.results->GetForJob(r.ctx, job.Job.ID).err.is(ErrResultSetNotFound()));
}

TEST_P(ResultSetRepositories, PublishCompletesTheAttemptAndStoresTheSet)
{
    Repositories r(GetParam());
    const auto job = r.solvedJob();
    const auto pub = r.runningPublication(job.Job.ID);
    // Moves the test clock by 120 ms so that the publication time gets a fraction, which is then
    // written as .12 and not .120.
    r.clock += 120ms;
    const auto out = r.results->Publish(r.ctx, command(job, pub));
    ASSERT_FALSE(out.err) << out.err.text();
    EXPECT_EQ(formatTime(out.value.Set.PublishedAt), "2025-03-01T08:00:00.12Z");
    // The returned view must already show the finished attempt, which proves that one call did
    // both the publication and the completion.
    EXPECT_EQ(
        test_support::operation(out.value.View, runtime::kKindPublishResult).Attempts.back().State,
        "SUCCEEDED");
    EXPECT_EQ(out.value.View.Status, "DONE");
    const auto stored = r.results->GetForJob(r.ctx, job.Job.ID);
    ASSERT_FALSE(stored.err) << stored.err.text();
    EXPECT_EQ(stored.value.ID, hexID('1'));
    EXPECT_EQ(stored.value.SourceAttemptID, test_support::solveAttempt(job).ID);
    // The time read back must equal the one returned, so storing it may not cost any precision.
    EXPECT_EQ(stored.value.PublishedAt, out.value.Set.PublishedAt);
}

TEST_P(ResultSetRepositories, ASecondPublicationOfAJobChangesNothing)
{
    Repositories r(GetParam());
    const auto job = r.solvedJob();
    const auto pub = r.runningPublication(job.Job.ID);
    ASSERT_FALSE(r.results->Publish(r.ctx, command(job, pub)).err);
    // Same job and same attempt, but manifest 4 gives another set id. Both storages refuse it,
    // because the job already has its set.
    const auto other = r.results->Publish(r.ctx, command(job, pub, '4'));
    EXPECT_TRUE(other.err);
    const auto again = r.results->Publish(r.ctx, command(job, pub));
    // Repeating the identical command is where the storages differ: SQLite answers with a
    // constraint error, memory with the set already stored.
    if (GetParam())
        EXPECT_TRUE(sql::isConstraintError(again.err)) << again.err.text();
    else
        EXPECT_EQ(again.value.Set.ID,
                  hexID('1')); // memory: the identical command returns the stored set
    EXPECT_EQ(r.results->GetForJob(r.ctx, job.Job.ID).value.ID, hexID('1'));
}

TEST_P(ResultSetRepositories, RefusesAnAttemptThatIsNotRunningForThisWorker)
{
    Repositories r(GetParam());
    const auto job = r.solvedJob();
    const auto pub = r.runningPublication(job.Job.ID);
    PublishCommand cmd = command(job, pub);
    // The rest of the command is valid, so the refusal comes from the state check on the attempt
    // and not from the command checks.
    cmd.Completion.WorkerID = "someone-else";
    EXPECT_TRUE(r.results->Publish(r.ctx, cmd).err.is(runtime::ErrInvalidStateTransition()));
    EXPECT_TRUE(r.results->GetForJob(r.ctx, job.Job.ID).err.is(ErrResultSetNotFound()));
}

// Turns the parameter into a readable test name, so a failure shows which storage it came from.
INSTANTIATE_TEST_SUITE_P(Both, ResultSetRepositories, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "SQLite" : "Memory"; });

TEST(ResultSetSQLiteRepository, RecordsReferencesAndTheActiveSet)
{
    Repositories r(true);
    const auto job = r.solvedJob();
    const auto pub = r.runningPublication(job.Job.ID);
    ASSERT_FALSE(r.results->Publish(r.ctx, command(job, pub)).err);
    // The job row must point to the new set as its active one; with one job in the database the
    // query gives a single value.
    EXPECT_EQ(r.column("SELECT active_result_set_id FROM jobs"),
              std::vector<std::string>{hexID('1')});
    // ORDER BY fixes the row order, as the comparison below depends on it.
    EXPECT_EQ(
        r.column("SELECT role FROM artifact_refs WHERE owner_kind = 'result_set' ORDER BY role"),
        (std::vector<std::string>{"canonical", "manifest"}));
}

TEST(ResultSetSQLiteRepository, RefusesAnAttemptOfAnotherJob)
{
    Repositories r(true);
    const auto job = r.solvedJob();
    const auto other = r.solvedJob();
    // The running attempt belongs to the second job, while the command below puts it under a set
    // of the first.
    const auto pub = r.runningPublication(other.Job.ID);
    const auto out = r.results->Publish(r.ctx, command(job, pub));
    EXPECT_EQ(out.err.text(),
              "invalid result publication command: publication attempt belongs to another job");
    // The refusal must leave both sides alone: no set is stored, and the other job's attempt is
    // still running.
    EXPECT_EQ(r.column("SELECT COUNT(*) FROM result_sets"), std::vector<std::string>{"0"});
    EXPECT_EQ(test_support::operation(r.runtimeRepo->GetJob(r.ctx, other.Job.ID).value,
                                      runtime::kKindPublishResult)
                  .Attempts.back()
                  .State,
              "RUNNING");
}

TEST(ResultSetSQLiteRepository, MigrateIsRepeatableAndReplacesTheEmptyPlaceholder)
{
    Repositories r(true);
    ASSERT_FALSE(Migrate(r.ctx, r.db.get()));
    {
        // The inner block gives the connection back before Migrate runs and needs one itself.
        auto conn = r.db->acquire(r.ctx);
        // Sets up the placeholder: an empty table with only an id and a job column.
        ASSERT_FALSE(conn.value.exec(
            "DROP TABLE result_sets; CREATE TABLE result_sets (result_set_id TEXT PRIMARY "
            "KEY, job_id TEXT NOT NULL REFERENCES jobs(job_id) ON DELETE CASCADE)"));
    }
    ASSERT_FALSE(Migrate(r.ctx, r.db.get()));
    // Seven columns instead of the placeholder's two show that the table was replaced and not just
    // found and kept.
    EXPECT_EQ(r.column("SELECT COUNT(*) FROM pragma_table_info('result_sets')"),
              std::vector<std::string>{"7"});
    EXPECT_EQ(
        r.column(
            "SELECT COUNT(*) FROM pragma_table_info('jobs') WHERE name = 'active_result_set_id'"),
        std::vector<std::string>{"1"});
    EXPECT_EQ(Migrate(r.ctx, nullptr).text(),
              "invalid result publication command: database is required");
}

TEST(ResultSetTime, DropsTrailingFractionZeros)
{
    const auto at = kor::parse_rfc3339("2025-03-01T08:00:00Z").value;
    EXPECT_EQ(formatTime(at), "2025-03-01T08:00:00Z");
    // 120 ms would be .120 with three digits; the last zero is dropped. A whole second, as above,
    // has no fraction and no point.
    EXPECT_EQ(formatTime(at + std::chrono::milliseconds(120)), "2025-03-01T08:00:00.12Z");
}

} // namespace
} // namespace kor::resultpublisher
