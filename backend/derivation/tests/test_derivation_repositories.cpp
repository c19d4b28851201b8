// The derivation repositories, both forms: one request and one DERIVE
// operation per job and digest; revisions with their attempts; the active
// and the latest revision, taken by instant.
#include "DerivationRepository.h"

#include "publication_fixture.h"

#include <gtest/gtest.h>

namespace kor::derivation {
namespace {

using namespace std::chrono_literals;
using resultpublisher::test_support::hexID;

// Each test starts from a solved job whose result set is already published, since a derivation
// request names both. The bool picks the SQLite or the memory form, and the tests reach either
// through the same Repository pointer.
struct Fixture : resultpublisher::test_support::Repositories {
    std::unique_ptr<Repository> derivations;
    std::string jobID, setID;
    int ids = 0;

    explicit Fixture(bool sql) : Repositories(sql)
    {
        // The lambda reads `clock` at each call, so a test moves time by assigning that member. It
        // captures `this`, so the fixture must stay where it was built.
        resultpublisher::RepositoryClock setClock = [this] { return clock; };
        if (sql) {
            // Ids come from a counter raised before use, so they run prefix_1, prefix_2 and so on,
            // and never repeat within one fixture.
            auto repo = SQLiteRepository::New(
                ctx, db.get(), runtimeRepo.get(), setClock,
                [this](const std::string& p) { return p + "_" + std::to_string(++ids); });
            EXPECT_FALSE(repo.err) << repo.err.text();
            derivations = std::move(repo.value);
        } else {
            derivations = std::make_unique<MemoryRepository>(runtimeRepo.get(), setClock);
        }
        // A job with its result set published.
        const runtime::JobView job = solvedJob();
        // The order matters: the job must be solved before a publication attempt runs, and that
        // attempt must be running because the Publish below also completes it.
        jobID = job.Job.ID;
        const runtime::Attempt pub = runningPublication(jobID);
        resultpublisher::PublishCommand cmd;
        // One digest serves as the set's id and as its manifest's artifact id; the canonical
        // result is a second artifact, '6'.
        setID = hexID('5');
        cmd.Set = {setID, jobID,      resultpublisher::test_support::solveAttempt(job).ID,
                   setID, hexID('6'), 10,
                   {}};
        cmd.Artifacts = {{setID, 100}, {hexID('6'), 10}};
        cmd.References = {{"manifest", setID}, {"canonical", hexID('6')}};
        // The completion names the attempt together with the worker that holds it, and it travels
        // in the same command as the set.
        cmd.Completion = {pub.ID, pub.WorkerID, "SUCCEEDED", 0, "", "", false, {}, {}};
        const auto published = results->Publish(ctx, cmd);
        EXPECT_FALSE(published.err) << published.err.text();
    }

    // The digest alone decides whether two requests are the same. The recipe digit fills the
    // recipe's ids and the id of its artifact, so they agree by default; a test of a mismatch
    // changes one of them afterwards.
    RequestCommand request(char digest, char recipe = '7', const std::string& tool = "derive/v2:t")
    {
        return {jobID, setID,        {hexID(recipe), hexID(recipe), {}}, {hexID(recipe), 50},
                tool,  hexID(digest)};
    }

    // Claims and starts the request's operation; the attempt.
    runtime::Attempt running(const Request& r)
    {
        // "backend-1" is used here, in StartAttempt and in the completion that publication()
        // builds, so the attempt has one worker throughout.
        const auto a = runtimeRepo->ClaimOperation(ctx, {r.OperationID, "backend-1", 1min});
        EXPECT_FALSE(a.err) << a.err.text();
        EXPECT_FALSE(runtimeRepo->StartAttempt(ctx, {a.value.ID, "backend-1", "w"}).err);
        // This is the attempt as the claim returned it, not read again after the start. The
        // callers need its ID.
        return a.value;
    }

    // The identity fields are copied from the request and the attempt, so the command is
    // consistent until a test spoils one field. `id` becomes the revision's id and the id of its
    // manifest artifact.
    PublishCommand publication(const Request& r, const runtime::Attempt& a,
                               const std::string& state, char id)
    {
        PublishCommand cmd;
        cmd.Revision = {hexID(id), r.JobID,        r.ResultSetID, r.RecipeID, r.OperationID,
                        a.ID,      r.ToolIdentity, state,         hexID(id),  {}};
        cmd.Artifacts = {{hexID(id), 30}};
        cmd.References = {{"manifest", hexID(id)}};
        cmd.Completion.AttemptID = a.ID;
        cmd.Completion.WorkerID = "backend-1";
        // READY maps to SUCCEEDED with return code 0. Another state is passed through unchanged
        // with code 1, so FAILED gives FAILED and 1.
        cmd.Completion.State = state == kRevisionReady ? "SUCCEEDED" : state;
        cmd.Completion.ReturnCode = state == kRevisionReady ? 0 : 1;
        return cmd;
    }

    // A revision of a new request of digest `digest`, published at `at`.
    Revision publishNew(char digest, const std::string& state, char id, const char* at)
    {
        const auto filed = derivations->Request(ctx, request(digest));
        EXPECT_FALSE(filed.err) << filed.err.text();
        const runtime::Attempt a = running(filed.value.Request);
        // The clock moves only after the operation was filed, claimed and started, so `at` is the
        // time Publish sees. It stays there, and the next call files its request at this earlier
        // instant.
        clock = kor::parse_rfc3339(at).value;
        const auto p = derivations->Publish(ctx, publication(filed.value.Request, a, state, id));
        EXPECT_FALSE(p.err) << p.err.text();
        return p.value.Revision;
    }

    // The job also holds its solve and publication operations, so the size of the list would not
    // do. Each comparison adds 0 or 1.
    std::size_t deriveOperations(const runtime::JobView& v) const
    {
        std::size_t n = 0;
        for (const runtime::OperationView& op : v.Operations)
            n += op.Kind == runtime::kKindDerive;
        return n;
    }
};

class DerivationRepositories : public testing::TestWithParam<bool> {};

// The same digest twice must give the same operation and leave one DERIVE operation in the job;
// digest 'b' then adds a second one.
TEST_P(DerivationRepositories, OneRequestAndOperationPerJobAndDigest)
{
    Fixture f(GetParam());
    const auto first = f.derivations->Request(f.ctx, f.request('a'));
    ASSERT_FALSE(first.err) << first.err.text();
    const auto again = f.derivations->Request(f.ctx, f.request('a'));
    ASSERT_FALSE(again.err) << again.err.text();
    EXPECT_EQ(again.value.Request.OperationID, first.value.Request.OperationID);
    EXPECT_EQ(f.deriveOperations(again.value.View), 1u);
    // The recipe is still '7'. The new digest is enough for a new operation, so one recipe can
    // have several requests.
    const auto other = f.derivations->Request(f.ctx, f.request('b', '7', "derive/v2:other"));
    ASSERT_FALSE(other.err);
    EXPECT_NE(other.value.Request.OperationID, first.value.Request.OperationID);
    EXPECT_EQ(f.deriveOperations(other.value.View), 2u);
    const auto read = f.derivations->GetRequest(f.ctx, first.value.Request.OperationID);
    ASSERT_FALSE(read.err);
    EXPECT_EQ(read.value.InputDigest, hexID('a'));
    EXPECT_TRUE(f.derivations->GetRequest(f.ctx, "op_none").err.is(ErrRequestNotFound()));

    // Each bad command starts as a valid one and has one field spoiled, so the refusal can only
    // come from that field.
    RequestCommand bad = f.request('c');
    bad.InputDigest = "short";
    EXPECT_EQ(f.derivations->Request(f.ctx, bad).err.text(),
              "invalid derivation command: invalid request identity");
    bad = f.request('c');
    // The artifact now has another id than the recipe it is meant to hold.
    bad.RecipeArtifact.ID = hexID('8');
    EXPECT_TRUE(f.derivations->Request(f.ctx, bad).err.is(ErrInvalidDerivationCommand()));
}

// A later failure must show up as the latest revision without displacing the READY one that is
// being served.
TEST_P(DerivationRepositories, ReadyBecomesActiveAndFailuresOnlyLatest)
{
    Fixture f(GetParam());
    EXPECT_TRUE(f.derivations->GetActive(f.ctx, f.setID).err.is(ErrRevisionNotFound()));
    const Revision ready = f.publishNew('a', kRevisionReady, '1', "2025-03-01T08:00:01Z");
    const Revision failed = f.publishNew('b', kRevisionFailed, '2', "2025-03-01T08:00:02Z");
    EXPECT_EQ(f.derivations->GetActive(f.ctx, f.setID).value.ID, ready.ID);
    EXPECT_EQ(f.derivations->GetLatest(f.ctx, f.setID).value.ID, failed.ID);
    EXPECT_EQ(f.derivations->GetLatest(f.ctx, f.setID).value.State, kRevisionFailed);
    // Only FAILED revisions of a recipe: nothing to activate.
    EXPECT_TRUE(f.derivations->ActivateReady(f.ctx, f.setID, hexID('7'), "derive/v2:none")
                    .err.is(ErrRevisionNotFound()));
    // No revision here was made with "derive/v2:none", so the call above finds nothing although
    // recipe '7' has a READY revision under "derive/v2:t". The refused activation must leave the
    // active revision in place.
    EXPECT_EQ(f.derivations->GetActive(f.ctx, f.setID).value.ID, ready.ID);
}

TEST_P(DerivationRepositories, LatestAndActivatedAreTheNewestByInstant)
{
    // ":05Z" sorts after ":05.5Z" as text; the instant decides.
    Fixture f(GetParam());
    const Revision older = f.publishNew('a', kRevisionReady, '1', "2025-03-01T08:00:05Z");
    // At the first differing character 'Z' (0x5A) is greater than '.' (0x2E), so an order by text
    // would take 08:00:05 for the later time, half a second too early.
    const Revision newer = f.publishNew('b', kRevisionReady, '2', "2025-03-01T08:00:05.5Z");
    EXPECT_EQ(f.derivations->GetLatest(f.ctx, f.setID).value.ID, newer.ID);
    // The older one of the same recipe and tool was published first, then
    // the newer; activation takes the newer whatever the storage order.
    const auto activated = f.derivations->ActivateReady(f.ctx, f.setID, hexID('7'), "derive/v2:t");
    ASSERT_FALSE(activated.err) << activated.err.text();
    EXPECT_EQ(activated.value.ID, newer.ID);
    EXPECT_EQ(f.derivations->GetActive(f.ctx, f.setID).value.ID, newer.ID);
    (void)older;
}

// All three bad commands use the same running attempt, and the last line shows that none of them
// left an active revision.
TEST_P(DerivationRepositories, PublishChecksTheRevisionAgainstItsAttempt)
{
    Fixture f(GetParam());
    const auto filed = f.derivations->Request(f.ctx, f.request('a'));
    ASSERT_FALSE(filed.err);
    const runtime::Attempt a = f.running(filed.value.Request);
    PublishCommand cmd = f.publication(filed.value.Request, a, kRevisionReady, '1');
    // The revision still says READY while its attempt would end as FAILED.
    cmd.Completion.State = "FAILED";
    EXPECT_EQ(f.derivations->Publish(f.ctx, cmd).err.text(),
              "invalid derivation command: revision and Attempt terminal state differ");
    // publication() puts "DONE" on both sides, so the two states agree and the unknown state
    // itself is what gets refused.
    cmd = f.publication(filed.value.Request, a, "DONE", '1');
    EXPECT_EQ(f.derivations->Publish(f.ctx, cmd).err.text(),
              "invalid derivation command: invalid revision state");
    cmd = f.publication(filed.value.Request, a, kRevisionReady, '1');
    // The request was filed for "derive/v2:t", so a revision claiming another tool does not belong
    // to it.
    cmd.Revision.ToolIdentity = "derive/v2:else";
    EXPECT_TRUE(f.derivations->Publish(f.ctx, cmd).err.is(ErrInvalidDerivationCommand()));
    EXPECT_TRUE(f.derivations->GetActive(f.ctx, f.setID).err.is(ErrRevisionNotFound()));
}

// Each test runs twice, and the suffix makes the form visible in the name, as in
// Both/DerivationRepositories.ReadyBecomesActiveAndFailuresOnlyLatest/Memory.
INSTANTIATE_TEST_SUITE_P(Both, DerivationRepositories, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& p) {
                             return p.param ? "SQLite" : "Memory";
                         });

// This test runs on SQLite alone because it reads the recipe table directly through SQL.
TEST(DerivationSQLiteRepository, RequestsOfAnotherJobOrNoResultSet)
{
    Fixture f(true);
    RequestCommand cmd = f.request('a');
    cmd.ResultSetID = hexID('9');
    EXPECT_TRUE(f.derivations->Request(f.ctx, cmd).err.is(resultpublisher::ErrResultSetNotFound()));
    // The second job is solved as well, but the set in the command was published by the first one.
    const runtime::JobView other = f.solvedJob();
    cmd = f.request('a');
    cmd.JobID = other.Job.ID;
    EXPECT_EQ(f.derivations->Request(f.ctx, cmd).err.text(),
              "invalid derivation command: ResultSet belongs to another Job");
    // Both refused requests carried a recipe, so a row here would mean that part of a refused
    // request had been kept.
    EXPECT_TRUE(f.column("SELECT recipe_id FROM derivation_recipes").empty()) << "rolled back";
    // A recipe keeps the time of its first request.
    f.clock = kor::parse_rfc3339("2025-03-01T09:00:00Z").value;
    ASSERT_FALSE(f.derivations->Request(f.ctx, f.request('a')).err);
    f.clock = kor::parse_rfc3339("2025-03-01T10:00:00Z").value;
    // Digest 'b' is a new request but uses recipe '7' again. The single value expected below
    // proves both that there is one row and that 10:00 did not replace 09:00.
    ASSERT_FALSE(f.derivations->Request(f.ctx, f.request('b')).err);
    EXPECT_EQ(f.column("SELECT created_at FROM derivation_recipes"),
              std::vector<std::string>{"2025-03-01T09:00:00Z"});
    // Migrate is repeatable.
    EXPECT_FALSE(Migrate(f.ctx, f.db.get()));
}

} // namespace
} // namespace kor::derivation
