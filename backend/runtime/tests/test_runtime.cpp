// The runtime job model and its two repositories: the status table, the
// validation texts, the append rule, and the life of operations and
// attempts (claims, leases, cancel, retry, recovery) on a controlled clock,
// run against the memory and the SQL repository alike.
#include "JsonText.h"
#include "RuntimeModel.h"
#include "runtime_fixture.h"

#include <gtest/gtest.h>

#include <regex>

using namespace kor::runtime;
using namespace kor::runtime::test_support;
using namespace std::chrono_literals;
using kor::Context;

namespace {

// Fills kind, state and digest and leaves the other fields at their defaults. The status rows
// below all use the default digest, so they differ only in the kinds and states they list.
Operation op(const char* kind, const char* state, const std::string& digest = kDigest)
{
    Operation o;
    o.Kind = kind;
    o.State = state;
    o.InputDigest = digest;
    return o;
}

} // namespace

TEST(RuntimeModel, DerivedJobStatus)
{
    struct Case {
        std::vector<Operation> ops;
        const char* status;
    };
    // The SOLVE operation decides until it has succeeded: a RUNNING solve gives RUNNING even
    // beside a succeeded publication. After that the publication decides, and a missing or running
    // one means POSTPROCESS. A failed DERIVE leaves a published job DONE. With no SOLVE in the
    // list, whether it is empty or holds just a DERIVE, the status is FAILED.
    const Case cases[] = {
        {{}, "FAILED"},
        {{op("SOLVE", "PENDING")}, "QUEUED"},
        {{op("SOLVE", "RUNNING"), op("PUBLISH_RESULT", "SUCCEEDED")}, "RUNNING"},
        {{op("SOLVE", "FAILED")}, "FAILED"},
        {{op("SOLVE", "CANCELED")}, "CANCELED"},
        {{op("SOLVE", "SUCCEEDED")}, "POSTPROCESS"},
        {{op("SOLVE", "SUCCEEDED"), op("PUBLISH_RESULT", "RUNNING")}, "POSTPROCESS"},
        {{op("SOLVE", "SUCCEEDED"), op("PUBLISH_RESULT", "CANCELED")}, "CANCELED"},
        {{op("SOLVE", "SUCCEEDED"), op("PUBLISH_RESULT", "SUCCEEDED"), op("DERIVE", "FAILED")},
         "DONE"},
        {{op("SOLVE", "SUCCEEDED"), op("PUBLISH_RESULT", "FAILED")}, "FAILED"},
        {{op("DERIVE", "SUCCEEDED")}, "FAILED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(deriveJobStatus(c.ops), c.status);
    }
}

TEST(RuntimeModel, ValidationTexts)
{
    // Still 64 characters long, so the capital at the end is the one thing wrong with it. The
    // 63-character digest and the one with a trailing space test the length on either side.
    const std::string upper = std::string(63, 'a') + "A";
    CompleteAttemptCommand running{"a", "w", "RUNNING", {}, "", "", false, {}, {}};
    CompleteAttemptCommand bad_size{
        "a", "w", "FAILED", {}, "", "", false, {}, {{"log", kDigest, -1}}};
    // Roles are compared after trimming, so "log" and " log " are one role. Naming it with two
    // different digests is refused.
    CompleteAttemptCommand dup{
        "a", "w", "FAILED", {}, "", "", false, {}, {{"log", kDigest, 1}, {" log ", kDigest2, 1}}};
    // The counterpart of the case above: the same role with the same digest and size is a harmless
    // repeat and passes the check at the end of this test.
    CompleteAttemptCommand same{
        "a", "w", "FAILED", {}, "", "", false, {}, {{"log", kDigest, 1}, {"log", kDigest, 1}}};
    // The state is replaced by a real outcome on the next line, which leaves the empty fact code
    // as the one fault in the command.
    CompleteAttemptCommand no_code{"a", "w", "DONE", {}, "", "", false, {{"", "m", {}}}, {}};
    no_code.State = "SUCCEEDED";
    // Each row runs its validator while the array is built and keeps the error beside the expected
    // detail. The rows show that kinds are case-sensitive ("derive" is refused), that a blank text
    // counts as missing, and that a lease of zero is not positive.
    const std::pair<kor::Error, const char*> cases[] = {
        {validateCreateOperation({"j", "SOLVE", kDigest}),
         "job and non-SOLVE operation kind are required"},
        {validateCreateOperation({"j", "derive", kDigest}),
         "job and non-SOLVE operation kind are required"},
        {validateCreateOperation({"j", "DERIVE", upper}),
         "input digest must be a lowercase SHA256"},
        {validateCreateOperation({"j", "DERIVE", std::string(63, 'a')}),
         "input digest must be a lowercase SHA256"},
        {validateCreateOperation({"j", "DERIVE", kDigest + " "}),
         "input digest must be a lowercase SHA256"},
        {validateSubmit({"p", " ", "", kDigest}), "project and project revision are required"},
        {validateClaim({"op", "w", 0s}), "operation, worker, and positive lease are required"},
        {validateStart({"a", "w", " "}), "attempt, worker, and work directory are required"},
        {validateComplete({"a", "", "FAILED", {}, "", "", false, {}, {}}),
         "attempt and worker are required"},
        {validateComplete(running), "completion state must be terminal worker outcome"},
        {validateComplete(bad_size), "invalid attempt artifact"},
        {validateComplete(dup), "duplicate attempt artifact role"},
        {validateComplete(no_code), "attempt fact code is required"},
    };
    for (const auto& [err, detail] : cases) {
        SCOPED_TRACE(detail);
        // Both sides of the error matter: its identity, which callers test with is(), and the full
        // text, which is the common prefix followed by the detail.
        EXPECT_TRUE(err.is(ErrInvalidCommand()));
        EXPECT_EQ(err.text(), std::string("invalid runtime command: ") + detail);
    }
    EXPECT_FALSE(validateComplete(same));
}

TEST(RuntimeModel, IdsAndWorkspaceKey)
{
    // Nothing but the id is set, so the key must come from it: the first 12 hex digits of its
    // SHA-256.
    Attempt a;
    a.ID = "abc";
    EXPECT_EQ(a.WorkspaceKey(), "ba7816bf8f01"); // SHA-256("abc") begins ba7816bf8f01cfea
    // regex_match has to cover the whole id, so a prefix, one underscore and exactly 32 lowercase
    // hex digits are required, with nothing before or after.
    for (const char* prefix : {"job", "op", "attempt"})
        EXPECT_TRUE(
            std::regex_match(randomID(prefix), std::regex(std::string(prefix) + "_[0-9a-f]{32}")));
}

TEST(RuntimeModel, FactAndArtifactJson)
{
    // An empty message and an absent duration leave their keys out altogether instead of writing
    // empty or null values.
    EXPECT_EQ(kor::json::to_string(AttemptFact{"NONFINITE_OUTPUT", "", {}}.toJSON()),
              "{\"code\":\"NONFINITE_OUTPUT\"}");
    EXPECT_EQ(kor::json::to_string(AttemptFact{"C", "m", 1.5}.toJSON()),
              "{\"code\":\"C\",\"message\":\"m\",\"duration_ms\":1.5}");
    const auto back = AttemptArtifact::fromJSON(AttemptArtifact{"log", kDigest, 7}.toJSON());
    ASSERT_FALSE(back.err);
    EXPECT_EQ(back.value.Size, 7);
}

// The parameter goes straight to Fixture: false builds the memory repository, true the SQL one.
// Whatever is asserted in these tests must therefore hold for both.
struct Repositories : ::testing::TestWithParam<bool> {};

// Walks one job through its whole order: SOLVE must succeed before PUBLISH_RESULT may be added,
// and PUBLISH_RESULT before DERIVE. Refused commands are tried in between, and the later steps
// rely on them having changed nothing.
TEST_P(Repositories, OperationsFollowTheAppendRuleAndTheStatus)
{
    Fixture f(GetParam());
    EXPECT_TRUE(f.repo.GetJob(f.ctx, "job_x").err.is(ErrNotFound()));
    const JobView queued = f.submit();
    EXPECT_EQ(queued.Status, "QUEUED");
    const std::string job = queued.Job.ID;
    const std::string solve = queued.Operations.at(0).ID;
    const auto early = f.repo.CreateOperation(f.ctx, {job, "PUBLISH_RESULT", kDigest});
    EXPECT_EQ(early.err.text(), "invalid runtime state transition: solve must succeed first");
    EXPECT_EQ(f.finish(solve, "SUCCEEDED").Status, "POSTPROCESS");
    EXPECT_EQ(f.repo.CreateOperation(f.ctx, {job, "DERIVE", kDigest}).err.text(),
              "invalid runtime state transition: result publication must succeed first");
    const auto publish = f.repo.CreateOperation(f.ctx, {job, "PUBLISH_RESULT", kDigest});
    ASSERT_FALSE(publish.err);
    // The other digest makes no difference: a job takes a single publication. DERIVE is different,
    // as the end of the test shows, because there the digest tells two operations apart.
    EXPECT_TRUE(f.repo.CreateOperation(f.ctx, {job, "PUBLISH_RESULT", kDigest2})
                    .err.is(ErrInvalidStateTransition()));
    const std::string pub = publish.value.Operations.at(1).ID;
    EXPECT_EQ(f.finish(pub, "FAILED").Status, "FAILED");
    // The retry sets the publication back to PENDING, so the status derived from the operations
    // goes from FAILED back to POSTPROCESS, and the same operation can be claimed and finished
    // again.
    EXPECT_EQ(f.repo.RetryOperation(f.ctx, {pub}).value.Status, "POSTPROCESS");
    EXPECT_EQ(f.finish(pub, "SUCCEEDED").Status, "DONE");
    ASSERT_FALSE(f.repo.CreateOperation(f.ctx, {job, "DERIVE", kDigest}).err);
    EXPECT_EQ(f.repo.CreateOperation(f.ctx, {job, "DERIVE", kDigest}).err.text(),
              "invalid runtime state transition: operation already exists");
    const auto view = f.repo.CreateOperation(f.ctx, {job, "DERIVE", kDigest2});
    ASSERT_FALSE(view.err);
    EXPECT_EQ(view.value.Status, "DONE");
    // Same creation instant: ascending id.
    ASSERT_EQ(view.value.Operations.size(), 4u);
    EXPECT_LT(view.value.Operations[2].ID, view.value.Operations[3].ID);
}

TEST_P(Repositories, LeasesClaimsStartsAndRecovery)
{
    Fixture f(GetParam());
    const JobView v = f.submit();
    const std::string solve = v.Operations.at(0).ID;
    const auto claim = f.repo.ClaimOperation(f.ctx, {solve, "  w1  ", 10s});
    ASSERT_FALSE(claim.err);
    EXPECT_EQ(claim.value.WorkerID, "w1");
    EXPECT_EQ(claim.value.Number, 1);
    EXPECT_TRUE(f.repo.ClaimOperation(f.ctx, {solve, "w2", 10s}).err.is(ErrNotClaimable()));
    // A claim trims the worker name before storing it, but a start compares the name as given, so
    // the padded form does not match the stored "w1".
    EXPECT_TRUE(f.repo.StartAttempt(f.ctx, {claim.value.ID, "  w1  ", "/w"})
                    .err.is(ErrInvalidStateTransition()));
    const Time updated = f.repo.GetJob(f.ctx, v.Job.ID).value.Job.UpdatedAt;
    f.clock += 10s; // exactly at the expiry: refused
    EXPECT_TRUE(f.repo.StartAttempt(f.ctx, {claim.value.ID, "w1", "/w"})
                    .err.is(ErrInvalidStateTransition()));
    // An expired lease does not free the operation by itself. It stays taken until recovery ends
    // the attempt and a retry makes it PENDING again.
    EXPECT_TRUE(f.repo.ClaimOperation(f.ctx, {solve, "w2", 10s}).err.is(ErrNotClaimable()));

    // The clock stands exactly at the expiry. A cut-off one second earlier finds nothing, while a
    // cut-off equal to the expiry takes the attempt. Since a start is already refused at that
    // instant, no moment lies between the two rules.
    const auto none = f.repo.RecoverStaleAttempts(f.ctx, {f.clock - 1s, false});
    EXPECT_TRUE(none.value.empty());
    const auto stale = f.repo.RecoverStaleAttempts(f.ctx, {f.clock, false});
    ASSERT_EQ(stale.value.size(), 1u);
    EXPECT_EQ(stale.value[0].State, "ABANDONED");
    EXPECT_EQ(stale.value[0].ReasonCode, "WORKER_LOST");
    EXPECT_EQ(stale.value[0].ErrorMessage, "attempt lease expired before recovery");
    const JobView failed = f.repo.GetJob(f.ctx, v.Job.ID).value;
    EXPECT_EQ(failed.Operations[0].State, "FAILED");
    EXPECT_GT(failed.Job.UpdatedAt, updated);

    // A retry keeps the earlier attempts, so the next claim gets number 2 and does not start again
    // at 1.
    const JobView retried = f.repo.RetryOperation(f.ctx, {solve}).value;
    EXPECT_EQ(retried.Operations[0].State, "PENDING");
    EXPECT_EQ(retried.Operations[0].RetryCount, 1);
    const auto second = f.repo.ClaimOperation(f.ctx, {solve, "w1", 10s});
    EXPECT_EQ(second.value.Number, 2);
    const Time before_start = f.repo.GetJob(f.ctx, v.Job.ID).value.Job.UpdatedAt;
    // The clock moves so that a write to the job's update time by the start would show in the
    // comparison below.
    f.clock += 1s;
    ASSERT_FALSE(f.repo.StartAttempt(f.ctx, {second.value.ID, "w1", " /w "}).err);
    EXPECT_EQ(f.repo.GetJob(f.ctx, v.Job.ID).value.Job.UpdatedAt,
              before_start); // a start touches no job
    // With the flag set, the cut-off plays no part: the lease still has 9 of its 10 seconds to
    // run, yet the attempt is abandoned, with the message for a restart.
    const auto restart = f.repo.RecoverStaleAttempts(f.ctx, {Time{}, true});
    ASSERT_EQ(restart.value.size(), 1u);
    EXPECT_EQ(restart.value[0].ErrorMessage, "backend restarted while attempt was active");
    EXPECT_EQ(restart.value[0].WorkDir, "/w");
}

TEST_P(Repositories, CancelRetryAndCompletionRules)
{
    Fixture f(GetParam());
    const JobView pending = f.submit();
    // Nobody has claimed this operation, so the cancel ends it at once. A second request then
    // meets an operation that is already over and is refused.
    EXPECT_EQ(f.repo.RequestCancel(f.ctx, {pending.Operations[0].ID}).value.Status, "CANCELED");
    EXPECT_TRUE(f.repo.RequestCancel(f.ctx, {pending.Operations[0].ID})
                    .err.is(ErrInvalidStateTransition()));
    EXPECT_EQ(f.repo.RequestCancel(f.ctx, {"  "}).err.text(),
              "invalid runtime command: operation is required");
    // The id is tested for being blank but looked up untrimmed, so a leading space gives "not
    // found" and not an invalid command.
    EXPECT_TRUE(
        f.repo.RequestCancel(f.ctx, {" " + pending.Operations[0].ID}).err.is(ErrNotFound()));

    const JobView v = f.submit();
    const std::string solve = v.Operations[0].ID;
    EXPECT_TRUE(f.repo.RetryOperation(f.ctx, {solve}).err.is(ErrInvalidStateTransition()));
    const auto claim = f.repo.ClaimOperation(f.ctx, {solve, "w", 1min});
    EXPECT_TRUE(f.repo.RetryOperation(f.ctx, {solve}).err.is(ErrInvalidStateTransition()));
    // Once a worker holds the operation, a cancel just records the request. The state stays
    // RUNNING until the worker reports its outcome.
    const JobView cancelling = f.repo.RequestCancel(f.ctx, {solve}).value;
    EXPECT_EQ(cancelling.Operations[0].State, "RUNNING");
    CompleteAttemptCommand done{claim.value.ID, "w", "SUCCEEDED", 0, " ", " msg ", false, {}, {}};
    // After a cancel request a success is refused, and the attempt stays active, which is why the
    // same command can be sent again as CANCELED.
    EXPECT_TRUE(f.repo.CompleteAttempt(f.ctx, done).err.is(ErrInvalidStateTransition()));
    done.State = "CANCELED";
    const auto canceled = f.repo.CompleteAttempt(f.ctx, done); // straight from CLAIMED
    ASSERT_FALSE(canceled.err);
    EXPECT_EQ(canceled.value.Status, "CANCELED");
    const Attempt& a = canceled.value.Operations[0].Attempts.at(0);
    EXPECT_FALSE(a.StartedAt);
    EXPECT_EQ(a.ErrorMessage, "msg");
    // Zero is a real return code and must not be read back as absent.
    EXPECT_EQ(a.ReturnCode, 0);

    // A view is a copy: later changes do not show in it.
    const JobView retried = f.repo.RetryOperation(f.ctx, {solve}).value;
    // The retry clears the open cancel request and keeps its time in the field for the last one.
    EXPECT_EQ(retried.Operations[0].State, "PENDING");
    EXPECT_FALSE(retried.Operations[0].CancelRequestedAt);
    EXPECT_TRUE(retried.Operations[0].LastCancelRequestedAt);
    EXPECT_EQ(canceled.value.Operations[0].State, "CANCELED");
}

// The lambda supplies the suffix of the test names, so a failure shows which repository it came
// from.
INSTANTIATE_TEST_SUITE_P(Runtime, Repositories, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "sql" : "memory"; });
