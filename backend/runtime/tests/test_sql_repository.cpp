// The SQL repository where it differs from the memory one, its tables and
// migration, times compared as instants, and the repositories under load:
// 8 workers racing for one claim, and 10 000 claim/start/complete cycles by
// 8 workers with readers checking every view they get.
#include "JsonText.h"
#include "RuntimeTables.h"
#include "runtime_fixture.h"

#include <atomic>
#include <random>
#include <thread>

using namespace kor::runtime;
using namespace kor::runtime::test_support;
using kor::Context;

namespace {

// Reads a fixed RFC 3339 literal, fraction included, and takes the value without looking at the
// error.
Time at(const char* text)
{
    return kor::parse_rfc3339(text).value;
}

// The worker is fixed to "w", so the attempt must have been claimed under that name. Return code,
// messages, facts and artifacts stay at their defaults unless the test fills them in.
CompleteAttemptCommand completion(const std::string& attempt, const char* state)
{
    CompleteAttemptCommand c;
    c.AttemptID = attempt;
    c.WorkerID = "w";
    c.State = state;
    return c;
}

} // namespace

// The steps share one database, apart from the repeated-id loop, which builds its own fixtures.
// The row of an unknown kind must come last, because the job cannot be read after it is inserted.
TEST(SQLiteRepository, DifferencesFromTheMemoryRepository)
{
    Fixture f(true);
    TestDatabase& db = *f.database;
    // A job row written by the metadata index has no revision.
    db.exec("INSERT INTO jobs (job_id, project_id, status, created_at, updated_at) "
            "VALUES ('legacy', 'p', 'DONE', '2020-01-01T00:00:00Z', '2020-01-01T00:00:00Z')");
    // The row exists but its revision column is null, and that has an error of its own. An id with
    // no row at all gives ErrNotFound, so callers can tell the two apart.
    EXPECT_EQ(f.repo.GetJob(f.ctx, "legacy").err.text(), "legacy job has no runtime identity");
    EXPECT_TRUE(f.repo.GetJob(f.ctx, "legacy").err.is(ErrLegacyJob()));
    EXPECT_TRUE(f.repo.GetJob(f.ctx, "nothing").err.is(ErrNotFound()));

    const JobView v = f.submit();
    const std::string solve = v.Operations[0].ID;
    const auto claim = f.repo.ClaimOperation(f.ctx, {solve, "w", 1min});
    ASSERT_FALSE(claim.err);
    // Facts absent: null in the column, an empty list when read back. Two
    // artifacts naming one role with one id: one reference. Roles come back
    // trimmed and ordered, with the registry's size.
    CompleteAttemptCommand done = completion(claim.value.ID, "SUCCEEDED");
    done.Artifacts = {{" z ", kDigest2, 3}, {"a", kDigest, 5}, {"z", kDigest2, 3}};
    const auto completed = f.repo.CompleteAttempt(f.ctx, done);
    ASSERT_FALSE(completed.err) << completed.err.text();
    // The table holds one attempt at this point, so comparing the whole column also proves that no
    // second row was written.
    EXPECT_EQ(db.column("SELECT facts_json FROM attempts"), std::vector<std::string>{"null"});
    const Attempt& a = completed.value.Operations[0].Attempts.at(0);
    EXPECT_TRUE(a.Facts.empty());
    ASSERT_EQ(a.Artifacts.size(), 2u);
    EXPECT_EQ(a.Artifacts[0].Role, "a");
    EXPECT_EQ(a.Artifacts[1].Role, "z");
    EXPECT_EQ(a.Artifacts[1].Size, 3);
    // The status is not just worked out for the view: completing the attempt also writes it to the
    // job's row, where statements that read the table directly can see it.
    EXPECT_EQ(db.column("SELECT status FROM jobs WHERE job_id = '" + v.Job.ID + "'"),
              std::vector<std::string>{"POSTPROCESS"});

    // The id generator repeats an operation id: the memory repository names
    // the fault itself, the database refuses it with its primary key.
    for (const bool sql : {false, true}) {
        SCOPED_TRACE(sql ? "sql" : "memory");
        Fixture g(sql);
        // Operation ids repeat while job and attempt ids keep counting, so the operation is the
        // one thing that can clash. The solve takes "op_same" at submission and the publication
        // asks for it again.
        g.options.newID = [&g](const std::string& p) {
            return p == "op" ? std::string("op_same") : p + "_" + std::to_string(++g.ids);
        };
        // The fixture's own repository was built before newID was replaced, so a second one is
        // made from the changed options. In the SQL case it opens on the same database and runs
        // the migration again, which is allowed because the migration is repeatable.
        auto repo =
            sql ? std::move(SQLiteRepository::New(g.ctx, g.database->db.get(), g.options).value)
                : std::unique_ptr<Repository>(std::make_unique<MemoryRepository>(g.options));
        const JobView job = repo->SubmitJob(g.ctx, {"p", "r", "", kDigest}).value;
        const auto a = repo->ClaimOperation(g.ctx, {job.Operations[0].ID, "w", 1min});
        // Completes straight from the claim, without a start. The solve has to succeed first,
        // otherwise the append rule would refuse the publication and the repeated id would not be
        // what is tested.
        ASSERT_FALSE(repo->CompleteAttempt(g.ctx, completion(a.value.ID, "SUCCEEDED")).err);
        const auto dup = repo->CreateOperation(g.ctx, {job.Job.ID, "PUBLISH_RESULT", kDigest});
        if (sql)
            EXPECT_TRUE(kor::sql::isConstraintError(dup.err)) << dup.err.text();
        else
            EXPECT_EQ(dup.err.text(), "invalid runtime command: generated duplicate operation id");
        // The refused append must leave nothing behind: the solve is still the job's one
        // operation.
        EXPECT_EQ(repo->GetJob(g.ctx, job.Job.ID).value.Operations.size(), 1u);
    }

    // A row of an unknown kind makes the whole job unreadable.
    db.exec("INSERT INTO operations (operation_id, job_id, kind, input_digest, state, created_at, "
            "updated_at) "
            "VALUES ('weird', '" +
            v.Job.ID + "', 'COMPILE', '" + kDigest +
            "', 'PENDING', "
            "'2025-03-01T08:00:00Z', '2025-03-01T08:00:00Z')");
    // The view is refused as a whole instead of being returned without the odd row, so a status is
    // not derived from an incomplete list.
    EXPECT_EQ(f.repo.GetJob(f.ctx, v.Job.ID).err.text(),
              "invalid runtime state transition: invalid persisted operation");
}

TEST(SQLiteRepository, SubmissionInsideTheCallersTransaction)
{
    TestDatabase db;
    ASSERT_FALSE(Migrate(Context::background(), db.db.get()));
    auto conn = db.db->acquire(Context::background());
    auto tx = kor::sql::Tx::begin(conn.value, true);
    // The job and its operation are returned while the transaction is still open. The function
    // does not commit, so the rows last only because the test commits below.
    const auto made =
        InsertSubmittedJob(Context::background(), &tx.value, "job_1", "op_1",
                           {" p ", "rev", "   ", kDigest}, at("2025-03-01T08:00:00.25Z"));
    ASSERT_FALSE(made.err) << made.err.text();
    EXPECT_EQ(made.value.first.ProjectID, "p");
    ASSERT_FALSE(tx.value.commit());
    // Gives the connection lease back before column() acquires one for itself.
    conn.value = kor::sql::Conn();
    // The blank name is stored as empty text and not as null. In SQL, joining null with || gives
    // null, so a null name would turn the whole result into "NULL" and not into a text that starts
    // with a bar.
    EXPECT_EQ(db.column("SELECT name || '|' || status || '|' || created_at FROM jobs"),
              std::vector<std::string>{"|QUEUED|2025-03-01T08:00:00.25Z"});
    // A null transaction is answered with an error before anything is written. The completion
    // below follows the same rule.
    EXPECT_EQ(
        InsertSubmittedJob(Context::background(), nullptr, "j", "o", {"p", "r", "", kDigest}, {})
            .err.text(),
        "invalid runtime command: sqlite transaction is required");
    EXPECT_EQ(CompleteAttemptInTx(Context::background(), nullptr, {}, completion("a", "FAILED"))
                  .err.text(),
              "invalid runtime command: sqlite transaction is required");
}

TEST(SQLiteRepository, LeaseAndRecoveryCompareInstantsNotTexts)
{
    // As text "08:00:05Z" sorts after "08:00:05.5Z": the expiry below would
    // look later than the clock and the start would pass.
    Fixture f(true);
    f.clock = at("2025-03-01T08:00:00.5Z");
    const JobView v = f.submit();
    // The lease ends on a whole second: 08:00:00.5 plus 4.5 s is 08:00:05, and the stored text
    // drops the fraction. That produces the pair of texts whose sort order differs from their
    // order in time.
    const auto claim = f.repo.ClaimOperation(f.ctx, {v.Operations[0].ID, "w", 4500ms});
    ASSERT_FALSE(claim.err);
    EXPECT_EQ(f.database->column("SELECT claim_expires_at FROM attempts"),
              std::vector<std::string>{"2025-03-01T08:00:05Z"});
    f.clock = at("2025-03-01T08:00:05.5Z");
    EXPECT_TRUE(f.repo.StartAttempt(f.ctx, {claim.value.ID, "w", "/w"})
                    .err.is(ErrInvalidStateTransition()));
    // The cut-off is half a second after the expiry. Compared as texts, the expiry would seem
    // later than the cut-off and the attempt would be passed over.
    const auto stale = f.repo.RecoverStaleAttempts(f.ctx, {at("2025-03-01T08:00:05.5Z"), false});
    ASSERT_FALSE(stale.err);
    ASSERT_EQ(stale.value.size(), 1u) << "the expiry lies before the cut-off";
    EXPECT_EQ(f.repo.GetJob(f.ctx, v.Job.ID).value.Status, "FAILED");
    // The flag takes attempts regardless of their lease, but only active ones. The one here is
    // already abandoned, so a second recovery finds nothing.
    EXPECT_TRUE(f.repo.RecoverStaleAttempts(f.ctx, {Time{}, true}).value.empty());
}

TEST(SQLiteRepository, SuccessAfterCancelIsRefusedWithItsArtifacts)
{
    Fixture f(true);
    const JobView v = f.submit();
    const auto claim = f.repo.ClaimOperation(f.ctx, {v.Operations[0].ID, "w", 1min});
    // The attempt is already claimed, so this records a request and leaves the attempt active.
    // That request is what makes the success below inadmissible.
    ASSERT_FALSE(f.repo.RequestCancel(f.ctx, {v.Operations[0].ID}).err);
    CompleteAttemptCommand done = completion(claim.value.ID, "SUCCEEDED");
    done.Artifacts = {{"log", kDigest, 1}};
    EXPECT_TRUE(f.repo.CompleteAttempt(f.ctx, done).err.is(ErrInvalidStateTransition()));
    // Artifacts and outcome belong to one transaction. The refusal undoes it entirely, so no
    // reference remains and the attempt is still CLAIMED, ready for the completion as CANCELED.
    EXPECT_EQ(f.database->column("SELECT COUNT(*) FROM artifact_refs"),
              std::vector<std::string>{"0"});
    EXPECT_EQ(f.database->column("SELECT state FROM attempts"),
              std::vector<std::string>{"CLAIMED"});
    done.State = "CANCELED";
    ASSERT_FALSE(f.repo.CompleteAttempt(f.ctx, done).err);
    EXPECT_EQ(f.database->column("SELECT status FROM jobs"), std::vector<std::string>{"CANCELED"});
}

TEST(RuntimeTables, MigrationCompletesOlderTablesAndIsRepeatable)
{
    TestDatabase db;
    // An older runtime: operations without retry_count, attempts without facts_json.
    db.exec(
        "CREATE TABLE jobs (job_id TEXT PRIMARY KEY, project_id TEXT NOT NULL, name TEXT, status "
        "TEXT NOT NULL, "
        "created_at TEXT NOT NULL, started_at TEXT, finished_at TEXT, progress REAL, error TEXT, "
        "return_code INTEGER, updated_at TEXT NOT NULL, reason_code TEXT);"
        "INSERT INTO jobs VALUES ('old', 'p', 'n', 'DONE', 't', NULL, NULL, NULL, NULL, 0, 't', "
        "NULL);"
        "CREATE TABLE operations (operation_id TEXT PRIMARY KEY, job_id TEXT NOT NULL, kind TEXT "
        "NOT NULL, "
        "input_digest TEXT NOT NULL, state TEXT NOT NULL, cancel_requested_at TEXT, created_at "
        "TEXT NOT NULL, "
        "updated_at TEXT NOT NULL);"
        "INSERT INTO operations VALUES ('o', 'old', 'SOLVE', 'd', 'FAILED', NULL, 't', 't');"
        "CREATE TABLE attempts (attempt_id TEXT PRIMARY KEY, operation_id TEXT NOT NULL, "
        "attempt_number INTEGER NOT NULL, state TEXT NOT NULL, worker_id TEXT NOT NULL, "
        "claim_expires_at TEXT, "
        "started_at TEXT, finished_at TEXT, return_code INTEGER, reason_code TEXT, error_message "
        "TEXT, "
        "created_at TEXT NOT NULL);"
        "INSERT INTO attempts (attempt_id, operation_id, attempt_number, state, worker_id, "
        "created_at) "
        "VALUES ('a', 'o', 1, 'FAILED', 'w', 't');");
    // The old rows carry "t" where a time belongs, so the migration has to add its columns without
    // reading the stored times.
    ASSERT_FALSE(Migrate(Context::background(), db.db.get()));
    EXPECT_EQ(db.column("SELECT retry_count FROM operations"), std::vector<std::string>{"0"});
    // Old attempts receive "[]" while a completion without facts writes "null". Both read back as
    // an empty list, so code that looks at the column directly must expect either.
    EXPECT_EQ(db.column("SELECT facts_json FROM attempts"), std::vector<std::string>{"[]"});
    // A job from before the column existed has no revision, which is the mark by which the
    // repository reports it as a legacy job.
    EXPECT_EQ(db.column("SELECT project_revision_id FROM jobs"), std::vector<std::string>{"NULL"});
    EXPECT_EQ(db.column("SELECT name FROM pragma_table_info('attempts') WHERE name IN ('work_dir', "
                        "'degraded')")
                  .size(),
              2u);
    // The second run meets columns that are already there. SQLite refuses to add a column twice,
    // so the run succeeds only because existing columns are looked up first.
    ASSERT_FALSE(Migrate(Context::background(), db.db.get()));
    EXPECT_EQ(Migrate(Context::background(), nullptr).text(),
              "invalid runtime command: sqlite database is required");

    // The indexes hold whatever the repository checked before, and the
    // cascades follow a job's deletion.
    TestDatabase fresh;
    ASSERT_FALSE(Migrate(Context::background(), fresh.db.get()));
    // Sets up what the refused inserts collide with: a running SOLVE with an active attempt, and a
    // DERIVE with digest "x".
    fresh.exec("INSERT INTO jobs (job_id, project_id, project_revision_id, status, created_at, "
               "updated_at) "
               "VALUES ('j', 'p', 'r', 'QUEUED', 't', 't');"
               "INSERT INTO operations (operation_id, job_id, kind, input_digest, state, "
               "created_at, updated_at) "
               "VALUES ('s', 'j', 'SOLVE', 'd', 'RUNNING', 't', 't'), ('d', 'j', 'DERIVE', 'x', "
               "'PENDING', 't', 't');"
               "INSERT INTO attempts (attempt_id, operation_id, attempt_number, state, worker_id, "
               "created_at) "
               "VALUES ('a1', 's', 1, 'RUNNING', 'w', 't')");
    auto conn = fresh.db->acquire(Context::background());
    // Every statement uses a fresh primary key, so the refusal must come from another rule. The
    // first adds a second SOLVE with a different digest, the next a DERIVE with the same digest,
    // and the last a second active attempt, although its number 2 is free.
    for (const char* refused : {"INSERT INTO operations (operation_id, job_id, kind, input_digest, "
                                "state, created_at, updated_at) "
                                "VALUES ('s2', 'j', 'SOLVE', 'e', 'PENDING', 't', 't')",
                                "INSERT INTO operations (operation_id, job_id, kind, input_digest, "
                                "state, created_at, updated_at) "
                                "VALUES ('d2', 'j', 'DERIVE', 'x', 'PENDING', 't', 't')",
                                "INSERT INTO attempts (attempt_id, operation_id, attempt_number, "
                                "state, worker_id, created_at) "
                                "VALUES ('a2', 's', 2, 'CLAIMED', 'w', 't')"}) {
        SCOPED_TRACE(refused);
        EXPECT_TRUE(kor::sql::isConstraintError(conn.value.exec(refused)));
    }
    // SQLite carries out cascades only while foreign keys are switched on for the connection,
    // which TestDatabase does when it opens the file.
    ASSERT_FALSE(conn.value.exec("DELETE FROM jobs WHERE job_id = 'j'"));
    // Counts cannot be negative, so a sum of zero means that both tables are empty for this job.
    // Attempts are looked up by operation id because they do not name the job.
    kor::sql::Stmt left(conn.value, "SELECT (SELECT COUNT(*) FROM operations WHERE job_id = 'j') + "
                                    "(SELECT COUNT(*) FROM attempts WHERE operation_id = 's')");
    ASSERT_TRUE(left.step());
    EXPECT_EQ(left.column_int(0), 0) << "operations and attempts follow their job";
}

TEST(RuntimeTables, AttemptFactsColumn)
{
    EXPECT_EQ(encodeAttemptFacts({}).value, "null");
    EXPECT_EQ(encodeAttemptFacts({{"A", "", {}}, {"B", "m", 2.5}}).value,
              "[{\"code\":\"A\"},{\"code\":\"B\",\"message\":\"m\",\"duration_ms\":2.5}]");
    // JSON has no form for NaN, so the encoder returns an error instead of writing text that could
    // not be read back.
    EXPECT_TRUE(encodeAttemptFacts({{"A", "", std::nan("")}}).err);
    for (const char* empty : {"null", "[]"})
        EXPECT_TRUE(decodeAttemptFacts(empty).value.empty());
    // In order: not an array, an element that is not an object, a code that is not text, no text
    // at all, and an array cut off before its closing bracket.
    for (const char* bad : {"{}", "[1]", "[{\"code\":1}]", "", "[{\"code\":\"x\"}"})
        EXPECT_TRUE(decodeAttemptFacts(bad).err) << bad;
    // A negative zero is written as zero, and what is written reads back to
    // the same bytes.
    for (const char* zero : {"[{\"duration_ms\":-0.0}]", "[{\"duration_ms\":-0}]"}) {
        SCOPED_TRACE(zero);
        const auto once = encodeAttemptFacts(decodeAttemptFacts(zero).value);
        // A fact without a code can be read, and its code becomes the empty text, which is written
        // out again. Unlike the message, the code key is not left out when empty. Refusing empty
        // codes is the job of validateComplete.
        EXPECT_EQ(once.value, "[{\"code\":\"\",\"duration_ms\":0}]");
        EXPECT_EQ(encodeAttemptFacts(decodeAttemptFacts(once.value).value).value, once.value);
    }
}

// As with Repositories, false selects the memory repository and true the SQL one.
struct Load : ::testing::TestWithParam<bool> {};

TEST_P(Load, EightWorkersRaceForOneClaim)
{
    Fixture f(GetParam());
    const JobView v = f.submit();
    // Any error other than ErrNotClaimable is counted in neither, so the two totals below add up
    // to 8 only if every worker got one of the two expected answers.
    std::atomic<int> won{0}, refused{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 8; ++w)
        workers.emplace_back([&, w] {
            const auto a =
                f.repo.ClaimOperation(f.ctx, {v.Operations[0].ID, "w" + std::to_string(w), 1min});
            if (!a.err)
                ++won;
            else if (a.err.is(ErrNotClaimable()))
                ++refused;
        });
    for (auto& t : workers)
        t.join();
    EXPECT_EQ(won, 1);
    EXPECT_EQ(refused, 7);
    // The losers must not leave a row behind: the operation holds the winner's attempt and no
    // other.
    EXPECT_EQ(f.repo.GetJob(f.ctx, v.Job.ID).value.Operations[0].Attempts.size(), 1u);
}

TEST_P(Load, TenThousandCyclesLoseAndDoubleNothing)
{
    constexpr int kCycles = 10000;
    constexpr int kWorkers = 8;
    constexpr int kJobs = 256;
    repositoryOptions real; // the real clock and ids: workers run at once
    std::unique_ptr<TestDatabase> database;
    std::unique_ptr<Repository> repo;
    if (GetParam()) {
        database = std::make_unique<TestDatabase>();
        repo =
            std::move(SQLiteRepository::New(Context::background(), database->db.get(), real).value);
    } else {
        repo = std::make_unique<MemoryRepository>(real);
    }
    // Filled before the threads start and only read afterwards, so the threads share it without a
    // lock.
    std::vector<JobView> jobs;
    for (int j = 0; j < kJobs; ++j)
        jobs.push_back(repo->SubmitJob(Context::background(), {"p", "rev", "", kDigest}).value);
    std::atomic<int> cycles{0};
    // Counts the successful claims per job outside the repository. The final check compares the
    // stored attempts and retries with these numbers.
    std::vector<std::atomic<int>> claims(kJobs);
    std::atomic<bool> stop{false};
    std::atomic<int> tick{0}; // moves at every cycle and at the stop
    std::atomic<int> bad_views{0}, errors{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWorkers; ++w)
        threads.emplace_back([&, w] {
            // A fixed seed per worker gives the same sequence of jobs in every run, although the
            // order in which the threads meet still varies.
            std::mt19937 rng(w);
            const std::string worker = "w" + std::to_string(w);
            // The count is tested before a cycle begins, so workers already under way still finish
            // theirs. When the 10000th cycle ends, up to 7 others may be running, and the total
            // can reach 10007.
            while (cycles.load() < kCycles) {
                const int j = static_cast<int>(rng() % kJobs);
                const std::string op = jobs[j].Operations[0].ID;
                const auto a = repo->ClaimOperation(Context::background(), {op, worker, 1min});
                if (a.err) {
                    // Losing a claim to another worker is expected: the loop picks another job and
                    // counts no cycle. Other errors are counted, and the first one is printed.
                    if (!a.err.is(ErrNotClaimable()) && ++errors == 1)
                        std::fprintf(stderr, "claim: %s\n", a.err.text().c_str());
                    continue;
                }
                // Counted as soon as the claim succeeds, so an error in a later step cannot make
                // the count differ from the attempts stored.
                ++claims[j];
                CompleteAttemptCommand done;
                done.AttemptID = a.value.ID;
                done.WorkerID = worker;
                // The attempt ends as FAILED so that the retry can make the operation PENDING
                // again for whoever claims it next.
                done.State = "FAILED";
                kor::Error e =
                    repo->StartAttempt(Context::background(), {a.value.ID, worker, "/w"}).err;
                if (!e)
                    e = repo->CompleteAttempt(Context::background(), done).err;
                if (!e)
                    e = repo->RetryOperation(Context::background(), {op}).err;
                if (e && ++errors == 1)
                    std::fprintf(stderr, "cycle: %s\n", e.text().c_str());
                // The cycle counts even when one of its steps failed, so repeated errors cannot
                // keep the workers looping for ever.
                ++cycles;
                ++tick;
                tick.notify_all();
            }
        });
    // Readers: a view never shows an operation's state without its attempts'.
    // Each reads again once a cycle has ended since its last read.
    for (int r = 0; r < 2; ++r)
        threads.emplace_back([&, r] {
            std::mt19937 rng(100 + r);
            while (!stop) {
                // Read before the job is fetched. If a cycle ends during the fetch, tick has
                // already moved on and the wait below returns at once, so that change is not slept
                // through.
                const int seen = tick.load();
                const auto v = repo->GetJob(Context::background(), jobs[rng() % kJobs].Job.ID);
                if (v.err) {
                    if (++errors == 1)
                        std::fprintf(stderr, "reader: %s\n", v.err.text().c_str());
                    continue;
                }
                const OperationView& op = v.value.Operations.at(0);
                int active = 0;
                for (const Attempt& a : op.Attempts)
                    active += activeAttemptState(a.State) ? 1 : 0;
                // RUNNING must go with exactly one active attempt, and any other state with none.
                // The second test is needed for a state such as PENDING with two active attempts,
                // where both sides of the comparison are false and therefore equal.
                if ((op.State == "RUNNING") != (active == 1) || active > 1)
                    ++bad_views;
                if (stop) // set before the stop's tick: a tick read after it is the last
                    break;
                tick.wait(seen);
            }
        });
    // The workers were added first, so they are the first kWorkers entries. They are joined before
    // the stop, which keeps the readers checking views until the last cycle is over.
    for (int w = 0; w < kWorkers; ++w)
        threads[w].join();
    stop = true;
    // A notification alone would not release a sleeping reader, because wait returns only once the
    // value differs from the one it was given.
    ++tick;
    tick.notify_all();
    for (std::size_t t = kWorkers; t < threads.size(); ++t)
        threads[t].join();
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(bad_views, 0);
    int total = 0;
    for (int j = 0; j < kJobs; ++j) {
        const JobView v = repo->GetJob(Context::background(), jobs[j].Job.ID).value;
        const OperationView& op = v.Operations.at(0);
        // Fewer attempts than claims would mean a lost one, more would mean a doubled one.
        ASSERT_EQ(static_cast<int>(op.Attempts.size()), claims[j].load()) << "job " << j;
        for (std::size_t n = 0; n < op.Attempts.size(); ++n) {
            // Numbers run from 1 without gaps, in the order of the view, even though different
            // workers made the claims.
            EXPECT_EQ(op.Attempts[n].Number, static_cast<std::int64_t>(n + 1));
            EXPECT_EQ(op.Attempts[n].State, "FAILED");
        }
        // Each claimed cycle ends with one retry, so the retries equal the claims and the
        // operation is left PENDING.
        EXPECT_EQ(op.RetryCount, claims[j].load());
        EXPECT_EQ(op.State, "PENDING");
        total += claims[j];
    }
    // The stored attempts, the claims and the finished cycles must agree exactly. The lower bound
    // below is not an equality because of the cycles still running when the limit is reached.
    EXPECT_EQ(total, cycles.load());
    EXPECT_GE(total, kCycles);
}

INSTANTIATE_TEST_SUITE_P(Runtime, Load, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "sql" : "memory"; });
