// The derivation service over the memory repositories and a blob folder,
// with a stand-in deriver (a function of the work folder): preparation and
// reuse, the empty recipe that starts no tool, the inputs it lays out, a
// tool that fails, rewrites its input or is cancelled, and requeue.
#include "DerivationService.h"

#include "DerivationRecipe.h"
#include "FilesystemStore.h"
#include "JsonText.h"
#include "ResultManifest.h"
#include "publication_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace kor::derivation {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using resultpublisher::test_support::hexID;

// Each test supplies the tool's behaviour through `run`. Left unset, the tool fails with "deriver
// exit status 1", which the failure test relies on.
class FakeDeriver final : public Deriver {
public:
    // The arguments are the context, the work folder and the path of the log file.
    std::function<Error(const Context&, const std::string&, const std::string&)> run;
    std::string identity = "derive/v2:" + hexID('d');
    std::atomic<int> calls{0};
    Error Derive(const Context& ctx, const std::string& work, const std::string& log) override
    {
        // Counted before `run`, so a failing call counts too, and zero really means the tool was
        // never started.
        ++calls;
        return run ? run(ctx, work, log) : Error::make("deriver exit status 1");
    }
    std::string Identity() const override { return identity; }
};

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty string,
// so the caller's comparison is what fails.
std::string readText(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeText(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement, and the
    // file is complete when the function returns.
    std::ofstream(p, std::ios::binary) << text;
}

const char* const kCanonical = "<VTKFile type=\"UnstructuredGrid\"/>";

// An average of V over all domains of the 3-D result.
const char* const kAverage =
    R"({"evaluations": [{"id": "avg", "label": "Average", "kind": "reduction",
  "operator": "average", "support": "volume", "source": {"kind": "canonical_result"}, "scope": {"kind": "all"},
  "field": {"name": "V", "association": "point", "component": "scalar"}}]})";

// The service, the repositories and the store are handed plain pointers, so the order of members
// matters: destruction runs backwards, the service goes before what it uses, and the folder goes
// last.
struct Fixture {
    resultpublisher::test_support::TempFolder folder;
    std::unique_ptr<runtime::Repository> runtimeRepo =
        std::make_unique<runtime::MemoryRepository>();
    std::unique_ptr<resultpublisher::Repository> results;
    std::unique_ptr<Repository> derivations;
    std::unique_ptr<artifactstore::FilesystemStore> store;
    FakeDeriver deriver;
    std::unique_ptr<Service> service;
    Context ctx = Context::background();
    std::string jobID, setID, canonicalID;

    Fixture()
    {
        results = std::make_unique<resultpublisher::MemoryRepository>(runtimeRepo.get());
        derivations = std::make_unique<MemoryRepository>(runtimeRepo.get());
        store = std::move(artifactstore::FilesystemStore::New(folder.path + "/blobs").value);
        auto s = Service::New(runtimeRepo.get(), results.get(), derivations.get(), store.get(),
                              &deriver, {folder.path + "/projects", "backend-7", 0s, 0s, nullptr});
        // gtest's ASSERT macros return from the function and cannot be used in a constructor, so
        // the setup reports through EXPECT.
        EXPECT_FALSE(s.err) << s.err.text();
        service = std::move(s.value);
        // This comes last because it writes to the store and to both the runtime and the result
        // repository.
        publishResult();
    }

    // The id is the one the store gives the bytes. The service reads artifacts from the store, so
    // these tests need ids of stored content and not made-up digests.
    std::string put(const std::string& bytes)
    {
        StringReader r(bytes);
        return store->Put(ctx, r).value.ID;
    }

    // Takes the job through its life by hand: the solve operation is claimed, started and
    // completed, then a publication operation is created, claimed and started. It is left running
    // because Publish completes it.
    void publishResult()
    {
        auto v = runtimeRepo->SubmitJob(ctx, {"p1", "rev1", "run", hexID('a')});
        jobID = v.value.Job.ID;
        const auto solve =
            runtimeRepo->ClaimOperation(ctx, {v.value.Operations.at(0).ID, "s", 1min});
        runtimeRepo->StartAttempt(ctx, {solve.value.ID, "s", "w"});
        runtimeRepo->CompleteAttempt(ctx,
                                     {solve.value.ID, "s", "SUCCEEDED", 0, "", "", false, {}, {}});
        auto p =
            runtimeRepo->CreateOperation(ctx, {jobID, runtime::kKindPublishResult, hexID('e')});
        // Index 0 is the solve operation, so the publication just created is at index 1.
        const auto pub = runtimeRepo->ClaimOperation(ctx, {p.value.Operations.at(1).ID, "p", 1min});
        runtimeRepo->StartAttempt(ctx, {pub.value.ID, "p", "w"});
        // The canonical result is stored first, because the manifest records its id and its length
        // in bytes.
        canonicalID = put(kCanonical);
        resultpublisher::Manifest m;
        m.SchemaVersion = resultpublisher::kManifestSchemaVersion;
        m.JobID = jobID;
        m.Dimension = 3;
        // This list comes back as "[1]" in the descriptor that the tool is given.
        m.DomainIDs = {1};
        m.Canonical = {"canonical", canonicalID,
                       static_cast<std::int64_t>(std::strlen(kCanonical))};
        // The field matches the one kAverage asks for: V, on points, with a single component.
        resultpublisher::ManifestField field;
        field.Name = "V";
        field.Association = "point";
        field.Components = 1;
        field.Role = "physical";
        field.Dtype = "float64";
        m.Fields = {field};
        // The manifest must be complete before this line, since the id the store returns for it
        // becomes the set's id.
        setID = put(resultpublisher::encodeManifest(m).value);
        resultpublisher::PublishCommand cmd;
        cmd.Set = {setID, jobID, solve.value.ID, setID, canonicalID, 10, {}};
        cmd.Completion = {pub.value.ID, "p", "SUCCEEDED", 0, "", "", false, {}, {}};
        const auto published = results->Publish(ctx, cmd);
        EXPECT_FALSE(published.err) << published.err.text();
    }

    // Turns a short draft into the full recipe text the service takes. The draft "{}" yields a
    // recipe with no filters and no evaluations.
    std::string recipe(const char* draftText)
    {
        const auto draft = decodeRecipeDraft(json::parse(draftText).value);
        EXPECT_FALSE(draft.err) << draft.err.text();
        return MarshalRecipe(draft.value.Filters, draft.value.Evaluations, "{}").value;
    }

    // The result refers into `v`, so the view must outlive it.
    const runtime::OperationView& operation(const runtime::JobView& v, const std::string& id)
    {
        for (const runtime::OperationView& o : v.Operations)
            if (o.ID == id)
                return o;
        // A missing id fails the test but still needs something to refer to; the static object
        // stays valid after the return.
        static runtime::OperationView none;
        ADD_FAILURE() << "no operation " << id;
        return none;
    }
};

// What a sound tool writes for the average recipe: 2.5 over a volume of 8.
Error writeAverageOutputs(const std::string& work, const std::string& setID)
{
    // The set id is written into both files below, so the outputs name the result they were
    // computed from.
    const fs::path out = fs::path(work) / "output";
    writeText(
        out / "values/000000.json",
        R"({"schema_version":1,"id":"avg","label":"Average","kind":"scalar","evaluation_kind":"reduction",)"
        R"("operator":"average","support":"volume","source":{"kind":"canonical_result"},"scope":{"kind":"all"},)"
        R"("status":"available","columns":[{"id":"value","label":"V","expression":"value"}],)"
        R"("rows":[{"index":0,"values":[{"value":2.5,"value_count":4,"finite_value_count":4,)"
        R"("non_finite_value_count":0}],"measure":{"value":8}}],"source_result_set_id":")" +
            setID + "\"}");
    // The report has to agree with the value file: its path is relative to the work folder, hence
    // "output/values/000000.json", and the summary counts one artifact, one value and one
    // available value.
    writeText(
        out / "derivation_report.json",
        R"({"schema_version":2,"status":"done","workspace_schema_version":2,"result_set_id":")" +
            setID +
            R"(","source":{"result":"input/result.vtu"},"available_fields":["V"],"views":[],)"
            R"("values":[{"index":0,"id":"avg","label":"Average","kind":"scalar","status":"available",)"
            R"("path":"output/values/000000.json","type":"derived_value"}],)"
            R"("summary":{"artifact_count":1,"view_count":0,"value_count":1,"available_count":1,"missing_count":0}})");
    // This is the log path the service passes to the tool, and the file later appears among the
    // attempt's artifacts.
    writeText(fs::path(work) / "logs/deriver.log", "derive: 1 value\n");
    return Error();
}

TEST(DerivationService, AnEmptyRecipeStartsNoToolAndIsReusedOnce)
{
    Fixture f;
    const std::string recipe = f.recipe("{}");
    const auto first = f.service->Derive(f.ctx, f.jobID, recipe);
    ASSERT_FALSE(first.err) << first.err.text();
    ASSERT_TRUE(first.value.Revision);
    EXPECT_EQ(first.value.Revision->State, kRevisionReady);
    EXPECT_EQ(f.deriver.calls, 0);
    // The revision's id is also the artifact id of its manifest, so the manifest can be read from
    // the store with it.
    const auto manifest =
        json::parse(artifactstore::ReadArtifact(f.ctx, *f.store, first.value.Revision->ID).value);
    ASSERT_FALSE(manifest.err);
    EXPECT_EQ(json::to_string(*manifest.value.find("values")), "[]");
    // Even without a tool run there is one artifact, the report; an empty recipe still gives a
    // complete revision.
    EXPECT_EQ(manifest.value.find("artifacts")->items().size(), 1u);
    EXPECT_EQ(manifest.value.find("artifacts")->items()[0].find("role")->text(),
              "derived/derivation_report.json");

    // The same recipe in another key order: the ready revision again, no
    // new operation.
    json::Value reordered = json::parse(recipe).value;
    const auto again = f.service->Prepare(f.ctx, f.jobID, json::to_string(reordered));
    ASSERT_FALSE(again.err) << again.err.text();
    ASSERT_TRUE(again.value.Revision);
    EXPECT_EQ(again.value.Revision->ID, first.value.Revision->ID);
    // A reused revision comes back without a request, so the caller has nothing left to execute.
    EXPECT_FALSE(again.value.Request);

    // "null" is well-formed JSON but is no recipe, and it gets the same message as empty, blank
    // and broken text.
    for (const char* bad : {"", "  ", "null", "{"})
        EXPECT_EQ(f.service->Prepare(f.ctx, f.jobID, bad).err.text(),
                  "invalid derivation command: recipe must be valid JSON")
            << bad;
}

TEST(DerivationService, LaysOutReadOnlyInputsAndPublishesTheToolsValues)
{
    Fixture f;
    // The tool's view of its inputs is copied out during the run, while the work folder is known,
    // and checked afterwards.
    std::string seenDescriptor;
    mode_t recipeMode = 0, resultMode = 0;
    f.deriver.run = [&](const Context&, const std::string& work, const std::string& log) {
        EXPECT_EQ(log, work + "/logs/deriver.log");
        seenDescriptor = readText(work + "/input/dataset.json");
        struct stat st {};
        ::stat((work + "/input/recipe.json").c_str(), &st);
        // The mask keeps the permission bits and drops the file type: a regular file's 0100444
        // becomes 0444.
        recipeMode = st.st_mode & 0777;
        ::stat((work + "/input/result.vtu").c_str(), &st);
        resultMode = st.st_mode & 0777;
        return writeAverageOutputs(work, f.setID);
    };
    const auto out = f.service->Derive(f.ctx, f.jobID, f.recipe(kAverage));
    ASSERT_FALSE(out.err) << out.err.text();
    ASSERT_TRUE(out.value.Revision);
    EXPECT_EQ(recipeMode, 0444u);
    EXPECT_EQ(resultMode, 0444u);
    const json::Value d = json::parse(seenDescriptor).value;
    // The path is relative to the descriptor, which lies in the input folder too, so it has no
    // "input/" in front.
    EXPECT_EQ(json::to_string(*d.find("canonical")),
              "{\"artifact_id\":\"" + f.canonicalID + "\",\"path\":\"result.vtu\"}");
    EXPECT_EQ(json::to_string(*d.find("domain_ids")), "[1]");
    EXPECT_EQ(d.find("analysis_capability_ids")->items().size(), 8u);

    const auto m =
        json::parse(artifactstore::ReadArtifact(f.ctx, *f.store, out.value.Revision->ID).value)
            .value;
    const json::Value& value = m.find("values")->items().at(0);
    // What the tool wrote as output/values/000000.json is published under the role
    // "derived/values/000000.json".
    EXPECT_EQ(value.find("artifact")->find("role")->text(), "derived/values/000000.json");
    // The derivation is the job's newest operation, after the solve and the publication, so it
    // stands last.
    const auto& op = f.operation(out.value.View, out.value.View.Operations.back().ID);
    EXPECT_EQ(op.State, "SUCCEEDED");
    // The attempt itself carries just the log; the value is reached through the revision's
    // manifest.
    ASSERT_EQ(op.Attempts.back().Artifacts.size(), 1u);
    EXPECT_EQ(op.Attempts.back().Artifacts[0].Role, "log/deriver.log");
    EXPECT_EQ(f.derivations->GetActive(f.ctx, f.setID).value.ID, out.value.Revision->ID);
}

TEST(DerivationService, AToolThatRewritesItsInputDamagesNothingServed)
{
    Fixture f;
    f.deriver.run = [&](const Context&, const std::string& work, const std::string&) {
        // An outside program can lift the read-only mode of its own files.
        const std::string input = work + "/input/result.vtu";
        ::chmod(input.c_str(), 0644);
        // Opening with in and out does not truncate, so "changed" replaces the first 7 bytes in
        // place and the file keeps its 34 bytes. A comparison of sizes would not notice the
        // change.
        std::ofstream(input, std::ios::binary | std::ios::in | std::ios::out) << "changed";
        // The outputs are sound, so the changed input is the sole reason for the failure below.
        return writeAverageOutputs(work, f.setID);
    };
    const auto out = f.service->Derive(f.ctx, f.jobID, f.recipe(kAverage));
    EXPECT_EQ(out.err.text(), "derive modified canonical ResultSet input");
    // An error and a revision come back together: the failure is also recorded as a FAILED
    // revision.
    ASSERT_TRUE(out.value.Revision);
    EXPECT_EQ(out.value.Revision->State, kRevisionFailed);
    // The blob the link shared is no longer served with wrong bytes.
    EXPECT_TRUE(f.store->Open(f.ctx, f.canonicalID).err.is(artifactstore::ErrArtifactNotFound()));
}

TEST(DerivationService, FailuresNeedARequeueAndCancelEndsARun)
{
    Fixture f;
    const std::string recipe = f.recipe(kAverage);
    // `run` is unset here, so the tool gives its default failure.
    const auto failed = f.service->Derive(f.ctx, f.jobID, recipe);
    EXPECT_EQ(failed.err.text(), "deriver exit status 1");
    ASSERT_TRUE(failed.value.Revision);
    const std::string op = failed.value.Revision->OperationID;
    const runtime::Attempt& a = f.operation(failed.value.View, op).Attempts.back();
    EXPECT_EQ(a.State, "FAILED");
    EXPECT_EQ(a.ReasonCode, "DERIVATION_FAILED");
    EXPECT_EQ(a.ReturnCode, 1);
    // A failed operation is not run again by Execute alone; it first has to be requeued.
    EXPECT_TRUE(f.service->Execute(f.ctx, op).err.is(ErrRetryRequired()));
    EXPECT_TRUE(f.service->Requeue(f.ctx, op + "x").err.is(ErrRequestNotFound()));

    // Requeued, the run waits until it is cancelled.
    ASSERT_FALSE(f.service->Requeue(f.ctx, op).err);
    std::atomic<bool> inside{false};
    // The tool reports that it has started and then blocks until its context ends, so the run can
    // finish only through the cancel.
    f.deriver.run = [&](const Context& ctx, const std::string&, const std::string&) {
        inside = true;
        inside.notify_all();
        ctx.wait();
        return ctx.err();
    };
    // Execute blocks this thread, so the cancel has to come from another one.
    std::thread canceller([&] {
        // The wait blocks while the value is false and returns at once if it is already true, so
        // the cancel cannot come before the tool runs, and an early notification is not lost.
        inside.wait(false);
        EXPECT_FALSE(f.service->Cancel(f.ctx, op).err);
    });
    const auto canceled = f.service->Execute(f.ctx, op);
    // The join precedes the assertions: a failed ASSERT would return with the thread still
    // joinable, and its destructor would end the program.
    canceller.join();
    EXPECT_EQ(canceled.err.text(), "derivation canceled");
    ASSERT_TRUE(canceled.value.Revision);
    EXPECT_EQ(canceled.value.Revision->State, kRevisionCanceled);
    EXPECT_EQ(f.operation(canceled.value.View, op).Attempts.back().ReasonCode, "CANCELLED_BY_USER");

    // Requeued again, it derives.
    ASSERT_FALSE(f.service->Requeue(f.ctx, op).err);
    // This also replaces the earlier lambda, which would wait for a cancel again.
    f.deriver.run = [&](const Context&, const std::string& work, const std::string&) {
        return writeAverageOutputs(work, f.setID);
    };
    const auto ready = f.service->Execute(f.ctx, op);
    ASSERT_FALSE(ready.err) << ready.err.text();
    EXPECT_EQ(ready.value.Revision->State, kRevisionReady);
    EXPECT_TRUE(f.service->Cancel(f.ctx, op).err.is(runtime::ErrInvalidStateTransition()));
    EXPECT_TRUE(f.service->Requeue(f.ctx, op).err.is(runtime::ErrInvalidStateTransition()));
    // Executing the succeeded operation again activates its revision.
    const auto reused = f.service->Execute(f.ctx, op);
    ASSERT_FALSE(reused.err);
    EXPECT_EQ(reused.value.Revision->ID, ready.value.Revision->ID);
}

// The checks run in order: first the parts that must not be null, then the texts, where a worker
// made of blanks counts as missing.
TEST(DerivationService, ConstructionNeedsItsPartsAndSetsTheLease)
{
    runtime::MemoryRepository rt;
    resultpublisher::MemoryRepository rs(&rt);
    MemoryRepository dr(&rt);
    auto store = artifactstore::NewMemoryStore();
    FakeDeriver deriver;
    EXPECT_EQ(Service::New(&rt, &rs, &dr, store.get(), nullptr, {"/p", "w"}).err.text(),
              "invalid derivation command: runtime, results, repository, artifacts, and deriver "
              "are required");
    EXPECT_EQ(
        Service::New(&rt, &rs, &dr, store.get(), &deriver, {"/p", "  "}).err.text(),
        "invalid derivation command: projects root, worker, and deriver identity are required");
    // With no duration given the lease is 24 hours. With 10 minutes, as below, it becomes 11, one
    // minute longer than the duration asked for.
    EXPECT_EQ(
        Service::New(&rt, &rs, &dr, store.get(), &deriver, {"/p", "w"}).value->options().Lease,
        std::chrono::nanoseconds(24h));
    EXPECT_EQ(Service::New(&rt, &rs, &dr, store.get(), &deriver, {"/p", "w", 10min})
                  .value->options()
                  .Lease,
              std::chrono::nanoseconds(11min));
}

} // namespace
} // namespace kor::derivation
