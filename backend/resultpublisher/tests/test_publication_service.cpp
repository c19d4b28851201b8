// The publication service end to end over the in-memory runtime, result
// set repository and artifact store, with a finalizer that writes the
// files a test asks for and returns the report it is given.
#include "PublicationService.h"
#include "publication_fixture.h"

#include "JsonText.h"
#include "Sha256.h"

#include <fstream>
#include <sys/stat.h>

namespace kor::resultpublisher {
namespace {

using test_support::Repositories;
namespace fs = std::filesystem;

// Files the fake tool leaves in the work folder: a path with its content,
// or a link ("->target") or a FIFO ("|fifo").
using Files = std::vector<std::pair<std::string, std::string>>;

// Runs Service::Publish against memory repositories and checks what it leaves behind: the attempt,
// the sealed manifest, the stored blobs and the observer calls. Publication seeds the artifact
// store and a solved job, then hands the service a fake finalizer that writes kFiles and decodes
// kReport. Those two constants describe the same result, so a test normally changes one detail and
// expects one outcome. Forwarding repositories further down make a single command fail, to show
// how the service ends an attempt when storage refuses. The job and the finalizer must be set up
// before publish() is called, since it runs the whole publication synchronously.
void writeFile(const std::string& path, const std::string& content)
{
    fs::create_directories(fs::path(path).parent_path());
    // rfind with position 0 is a prefix test. "->/etc" becomes a link to "/etc", whether or not
    // the target exists.
    if (content.rfind("->", 0) == 0) {
        fs::create_symlink(content.substr(2), path);
    } else if (content == "|fifo") {
        // ASSERT_EQ leaves just this function, so after a failed mkfifo the caller carries on with
        // the next file.
        ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    } else {
        std::ofstream(path, std::ios::binary) << content;
    }
}

class FakeFinalizer final : public Finalizer {
public:
    // Goes into the publication's input digest and the manifest; changing it between two publishes
    // makes the service see a different input.
    std::string identity = "finalize-result/isolated-io:test";
    Files files;
    std::string report;
    // When set, it wins over the report, but the log and files have already been written by then.
    Error failure;
    std::function<void()> during; // runs while the tool "works"
    std::string seenWorkDir;

    Result<Finalization> Finalize(const Context&, const std::string& workDir,
                                  const std::string& logPath) override
    {
        seenWorkDir = workDir;
        writeFile(logPath, "tool line 1\ntool line 2\n");
        // Written in list order, and creating a link throws if its path already exists, so a
        // folder link cannot follow files placed inside that folder.
        for (const auto& [rel, content] : files)
            writeFile(workDir + "/" + rel, content);
        // Runs after the files exist and before the outcome is chosen. The context is ignored
        // here, so a cancel made in this hook still yields a good report and the service has to
        // notice the cancel itself.
        if (during)
            during();
        if (failure)
            return {{}, failure};
        // Goes through the real decoder, so a malformed report reaches the service as a finalizer
        // error.
        return decodeFinalizationReport(report);
    }
    std::string Identity() override { return identity; }
};

struct RecordingObserver final : Observer {
    // Holds the calls in order, which lets a test tell a failure before the tool started ("failed"
    // alone) from one after it ("started", "failed").
    std::vector<std::string> calls;
    runtime::Attempt failed;
    std::string publishedSet;
    std::string publishedJob;
    void PublicationFailed(const Context&, const runtime::JobView&,
                           const runtime::Attempt& a) override
    {
        calls.push_back("failed");
        failed = a;
    }
    void PublicationStarted(const Context&, const runtime::JobView&,
                            const runtime::Attempt&) override
    {
        calls.push_back("started");
    }
    void ResultPublished(const Context&, const runtime::JobView& v, const ResultSet& s,
                         const Manifest&) override
    {
        calls.push_back("published");
        publishedSet = s.ID;
        publishedJob = v.Job.ID;
    }
};

// A report that passes for the files of kFiles.
const std::string kReport = R"({"timings_ms": {"RESULT_SERIES": 4, "mesh": 3},
 "canonical": "output/result.vtu", "dimension": 3, "coordinate_unit": "m", "domain_ids": [1],
 "supports": [{"kind": "boundary", "dimension": 2, "marker": "facet_refs", "ids": [1, 2],
               "path": "input/solve/calculation/Mesh_Boundary.VTK"}],
 "fields": [{"name": "B", "association": "point", "components": 3, "dtype": "float64", "tuple_count": 4,
             "finite_value_count": 12, "value_count": 12, "range": [0, 1], "role": "physical", "renderable": true}],
 "globals": [{"id": "W", "label": "Energy", "quantity": "energy", "value": 2.5, "unit": "J"}],
 "series": [{"id": "flux", "label": "Flux", "kind": "field_frames", "quantity": "flux", "field_name": "B",
             "field_association": "point", "field_components": 3, "topology_policy": "fixed",
             "parameter": {"id": 1, "name": "t", "sampling_type": "uniform", "num_samples": 4, "range": [0, 3]},
             "frames": [{"path": "output/series/flux/step_0.vtu", "index": 0, "sample_id": 1, "parameter_value": 0, "topology_hash": "h"},
                        {"path": "output/series/flux/step_3.VTU", "index": 1, "sample_id": 4, "parameter_value": 3, "topology_hash": "h"}]},
            {"id": "torque", "label": "Torque", "kind": "global_values", "quantity": "torque",
             "parameter": {"id": 1, "name": "t", "sampling_type": "uniform", "num_samples": 2, "range": [0, 1]},
             "values": [{"index": 0, "sample_id": 1, "parameter_value": 0, "value": 3}, {"index": 1, "sample_id": 2, "parameter_value": 1, "value": 4}],
             "value_path": "output/series/torque.json"}]})";

// The paths must match those in kReport. The boundary mesh is absent because it comes from the
// solve's raw output, not from the tool. The upper-case .VTU checks that roles get a lower-case
// extension, and the distinct contents show which file ended up in which blob.
const Files kFiles = {{"output/result.vtu", "<VTKFile/>"},
                      {"output/series/flux/step_0.vtu", "frame 0"},
                      {"output/series/flux/step_3.VTU", "frame 3"},
                      {"output/series/torque.json", "[3, 4]"}};

// Edits the first match only, so the text given must be long enough to hit the intended place:
// "dimension": 2 is followed by "marker" in the support case for that reason. Text that is not
// found fails the test and returns the report unchanged, so a reworded kReport cannot silently
// turn a case into a valid one.
std::string with(const std::string& from, const std::string& to)
{
    std::string s = kReport;
    const auto at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? s : s.replace(at, from.size(), to);
}

// The latest attempt of the publication, as a reference into v. Callers copy it when v is a
// temporary, and the publication must have been claimed once.
const runtime::Attempt& publicationAttempt(const runtime::JobView& v)
{
    return test_support::operation(v, runtime::kKindPublishResult).Attempts.back();
}

// A job whose solve left a problem file, a boundary mesh and a log.
struct Publication {
    // Declared first, as put() and the constructor use its context and solved job, and the service
    // is given its temporary folder as projects root.
    Repositories repos{false};
    std::unique_ptr<artifactstore::Store> store = artifactstore::NewMemoryStore();
    FakeFinalizer finalizer;
    RecordingObserver observer;
    // Left null unless a test puts a forwarding repository in between. view() still reads the
    // fixture's own repository, so checks see the stored state and not the altered answers.
    runtime::Repository* runtimeRepo = nullptr; // what the service sees; the fixture's by default
    Repository* results = nullptr;
    runtime::JobView job;

    explicit Publication(std::vector<runtime::AttemptArtifact> extra = {})
    {
        // Each size is the byte count of its content: "boundary" is 8, "{}" is 2 and "solved" with
        // its newline is 7. The roles are deliberately not in sorted order, which the evidence and
        // digest tests rely on.
        std::vector<runtime::AttemptArtifact> raw = {
            {"raw/output/calculation/Mesh_Boundary.VTK", put("boundary"), 8},
            {"raw/output/Kor.json", put("{}"), 2},
            {"log/solver.log", put("solved\n"), 7}};
        // Extra artifacts join before the job is solved, because they are recorded by the
        // completion of the SOLVE attempt.
        raw.insert(raw.end(), extra.begin(), extra.end());
        job = repos.solvedJob(raw);
        finalizer.files = kFiles;
        finalizer.report = kReport;
    }
    std::string put(const std::string& bytes)
    {
        StringReader r(bytes);
        return store->Put(repos.ctx, r).value.ID;
    }
    Result<Published> publish(const Context& ctx = Context::background())
    {
        // A new service is made for each call, so whatever carries over from one publish to the
        // next lives in the repositories, the store or the finalizer.
        ServiceOptions options;
        options.ProjectsRoot = repos.folder.path;
        options.WorkerID = "backend-1";
        options.observer = &observer;
        auto service =
            Service::New(runtimeRepo ? runtimeRepo : repos.runtimeRepo.get(),
                         results ? results : repos.results.get(), store.get(), &finalizer, options);
        EXPECT_FALSE(service.err) << service.err.text();
        return service.value->Publish(ctx, job.Job.ID);
    }
    // Reads the job afresh each time; the job member keeps the view from when the SOLVE completed
    // and never shows the publication.
    runtime::JobView view() { return repos.runtimeRepo->GetJob(repos.ctx, job.Job.ID).value; }
    std::string blob(const std::string& id)
    {
        return artifactstore::ReadArtifact(repos.ctx, *store, id).value;
    }
};

TEST(PublicationService, RefusesReportsAndFilesThatCannotBeSealed)
{
    struct Case {
        const char* name;
        std::string report;
        Files files; // added to kFiles, replacing a file of the same path
        const char* error;
    };
    // Replaces the second frame's path and leaves the first, which is how one file comes to be
    // named twice.
    auto frames = [](const char* second) {
        return with("\"output/series/flux/step_3.VTU\"", std::string("\"") + second + "\"");
    };
    // Each case breaks one thing. A content of "-" removes the file, and error is the expected
    // start of the message. Paths are judged after normalising: "output/series/../../x" begins
    // with the right folder but resolves to "x", and "output/series/./flux/step_0.vtu" is the
    // first frame again. The grid has 4 samples over [0, 3], so sample 1 is 0 and sample 4 is 3,
    // while sample 5 lies past the end.
    const Case cases[] = {
        {"no canonical result",
         kReport,
         {{"output/result.vtu", "-"}},
         "seal canonical result: output/result.vtu: "},
        {"canonical result is a link",
         kReport,
         {{"output/result.vtu", "->/etc/passwd"}},
         "seal canonical result: output/result.vtu: not a regular file"},
        {"canonical result is a FIFO",
         kReport,
         {{"output/result.vtu", "|fifo"}},
         "seal canonical result: output/result.vtu: not a regular file"},
        {"invalid field",
         with("\"components\": 3, \"dtype\"", "\"components\": 0, \"dtype\""),
         {},
         "validate result fields: invalid result field \"B\""},
        {"dimension 1",
         with("\"dimension\": 3", "\"dimension\": 1"),
         {},
         "validate result metadata: dimension must be 2 or 3"},
        {"global without value",
         with("\"value\": 2.5, ", ""),
         {},
         "validate static globals: invalid static global \"W\""},
        {"series id repeated",
         with("\"id\": \"torque\"", "\"id\": \"flux\""),
         {},
         "seal result series: duplicate finalized series \"flux\""},
        {"empty value path",
         with("\"output/series/torque.json\"", "\"\""),
         {},
         "seal result series: unsafe global series value path \"\""},
        {"value path outside",
         with("\"output/series/torque.json\"", "\"output/torque.json\""),
         {},
         "seal result series: global series values must be under output/series: "
         "\"output/torque.json\""},
        {"value path climbs out",
         with("\"output/series/torque.json\"", "\"output/series/../../x\""),
         {},
         "seal result series: global series values must be under output/series: "
         "\"output/series/../../x\""},
        {"one frame file twice",
         frames("output/series/./flux/step_0.vtu"),
         {},
         "seal result series: duplicate series frame path \"output/series/./flux/step_0.vtu\""},
        {"frame file is a link",
         kReport,
         {{"output/series/flux/step_3.VTU", "->/etc/passwd"}},
         "seal result series: output/series/flux/step_3.VTU: not a regular file"},
        {"series folder is a link",
         kReport,
         {{"output/series/flux/step_0.vtu", "-"},
          {"output/series/flux/step_3.VTU", "-"},
          {"output/series/flux", "->/etc"}},
         "seal result series: output/series/flux/step_0.vtu: not a regular file"},
        {"frame past the grid",
         with("\"sample_id\": 4", "\"sample_id\": 5"),
         {},
         "seal result series: invalid frame 1 in series \"flux\""},
        {"support elsewhere",
         with("input/solve/calculation/Mesh_Boundary.VTK", "input/solve/other/mesh.vtk"),
         {},
         "seal calculation supports: calculation support must be under input/solve/calculation: "
         "\"input/solve/other/mesh.vtk\""},
        {"support climbs out",
         with("input/solve/calculation/Mesh_Boundary.VTK", "../mesh.vtk"),
         {},
         "seal calculation supports: unsafe calculation support path \"../mesh.vtk\""},
        {"support of wrong dimension",
         with("\"dimension\": 2, \"marker\"", "\"dimension\": 3, \"marker\""),
         {},
         "seal calculation supports: invalid calculation support \"boundary\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture per case, so no attempt, file or observer call leaks into the next one.
        Publication p;
        p.finalizer.report = c.report;
        for (const auto& [rel, content] : c.files) {
            // The init-capture is needed because C++17 does not let a lambda capture the
            // structured binding rel directly. The old entry goes first, otherwise the fake would
            // write the same path twice.
            auto it = std::find_if(p.finalizer.files.begin(), p.finalizer.files.end(),
                                   [&key = rel](const auto& f) { return f.first == key; });
            if (it != p.finalizer.files.end())
                p.finalizer.files.erase(it);
            if (content != "-")
                p.finalizer.files.push_back({rel, content});
        }
        const auto out = p.publish();
        // Compares the beginning only, since a message may end in text from the system, as for the
        // missing canonical result.
        EXPECT_EQ(out.err.text().rfind(c.error, 0), 0u) << out.err.text();
        const runtime::Attempt a = publicationAttempt(p.view());
        EXPECT_EQ(a.State, "FAILED");
        EXPECT_EQ(a.ReasonCode, "RESULT_PUBLICATION_FAILED");
        EXPECT_EQ(a.ErrorMessage, out.err.text());
        // The fake tool itself succeeded, so this code stands for the failed publication and not
        // for the tool's exit status.
        EXPECT_EQ(a.ReturnCode, 1);
        // A failed attempt keeps the tool log as its single artifact; the timing facts of the
        // steps that did complete are not recorded.
        ASSERT_EQ(a.Artifacts.size(), 1u);
        EXPECT_EQ(a.Artifacts[0].Role, "log/finalizer.log");
        EXPECT_TRUE(a.Facts.empty());
        EXPECT_EQ(p.observer.calls, (std::vector<std::string>{"started", "failed"}));
        EXPECT_EQ(p.observer.failed.ErrorMessage, out.err.text());
        // Nothing may be visible as a result of the job when sealing stopped part way.
        EXPECT_TRUE(
            p.repos.results->GetForJob(p.repos.ctx, p.job.Job.ID).err.is(ErrResultSetNotFound()));
    }
}

TEST(PublicationService, SealsTheResultSetUnderItsRoles)
{
    Publication p;
    const auto out = p.publish();
    ASSERT_FALSE(out.err) << out.err.text();
    EXPECT_EQ(out.value.View.Status, "DONE");
    EXPECT_EQ(p.observer.calls, (std::vector<std::string>{"started", "published"}));
    EXPECT_EQ(p.observer.publishedSet, out.value.Set.ID);

    // The raw output was placed under input/solve/ of the attempt's own folder.
    const runtime::Attempt a = publicationAttempt(p.view());
    // The folder name holds the attempt's workspace key, so a retry does not work in the files of
    // an earlier attempt. The recorded path is relative to the project folder, and the next check
    // puts the root and "p1" in front.
    EXPECT_EQ(a.WorkDir, "jobs/" + p.job.Job.ID + "/attempts/p-" + a.WorkspaceKey() + "/work");
    EXPECT_EQ(p.finalizer.seenWorkDir, p.repos.folder.path + "/p1/" + a.WorkDir);
    EXPECT_TRUE(fs::is_regular_file(p.finalizer.seenWorkDir + "/input/solve/Kor.json"));
    // Only roles under raw/output/ are placed: "raw/output/Kor.json" becomes input/solve/Kor.json,
    // while log/solver.log stays in the store and appears just as evidence below.
    EXPECT_FALSE(fs::exists(p.finalizer.seenWorkDir + "/input/solve/solver.log"));

    const auto doc = json::parse(p.blob(out.value.Set.ManifestArtifactID));
    ASSERT_FALSE(doc.err);
    const json::Value& m = doc.value;
    EXPECT_EQ(m.find("schema_version")->text(), "5");
    EXPECT_EQ(m.find("tool_identity")->text(), p.finalizer.identity);
    EXPECT_EQ(m.find("source_attempt_id")->text(), test_support::solveAttempt(p.job).ID);
    const auto& frames = m.find("series")->items()[0].find("frames")->items();
    // The role comes from the series id and the frame's index, not from the file name: index 1
    // with step_3.VTU gives 000001.vtu, six digits and a lower-case extension.
    EXPECT_EQ(frames[1].find("role")->text(), "series/flux/000001.vtu");
    EXPECT_EQ(p.blob(frames[1].find("artifact_id")->text()), "frame 3");
    const json::Value& values = *m.find("series")->items()[1].find("value_artifact");
    EXPECT_EQ(values.find("role")->text(), "series/torque/values.json");
    const json::Value& support = *m.find("supports")->items()[0].find("artifact");
    // Named after the support's kind, again with the extension in lower case, whatever the raw
    // file was called.
    EXPECT_EQ(support.find("role")->text(), "supports/boundary.vtk");
    EXPECT_EQ(p.blob(support.find("artifact_id")->text()), "boundary");
    std::vector<std::string> evidence;
    for (const json::Value& e : m.find("raw_evidence")->items())
        evidence.push_back(e.find("role")->text());
    // Sorted by role in byte order, so the capital K of Kor.json comes before the c of
    // calculation.
    EXPECT_EQ(evidence, (std::vector<std::string>{"log/solver.log", "raw/output/Kor.json",
                                                  "raw/output/calculation/Mesh_Boundary.VTK"}));
    EXPECT_EQ(p.blob(out.value.Set.CanonicalArtifactID), "<VTKFile/>");
}

TEST(PublicationService, RecordsFactsInOrderAndTheLogOnTheAttempt)
{
    Publication p;
    ASSERT_FALSE(p.publish().err);
    const runtime::Attempt a = publicationAttempt(p.view());
    std::vector<std::string> codes;
    for (const runtime::AttemptFact& f : a.Facts) {
        codes.push_back(f.Code);
        EXPECT_TRUE(f.DurationMS && *f.DurationMS >= 0);
    }
    // Three facts are the service's own steps. RESULT_SERIES comes from the report's timings, and
    // the report's "mesh" timing is not turned into a fact.
    EXPECT_EQ(codes, (std::vector<std::string>{"RESULT_PREPARE", "RESULT_FINALIZE", "RESULT_SERIES",
                                               "RESULT_SEAL"}));
    // The value in kReport, passed through and not measured, which makes an exact comparison
    // possible.
    EXPECT_EQ(a.Facts[2].DurationMS, 4.0);
    ASSERT_EQ(a.Artifacts.size(), 1u);
    EXPECT_EQ(a.Artifacts[0].Role, "log/finalizer.log");
    EXPECT_EQ(p.blob(a.Artifacts[0].ArtifactID), "tool line 1\ntool line 2\n");
    EXPECT_EQ(a.ReturnCode, 0);
}

TEST(PublicationService, InputDigestCoversSolveArtifactsSortedAndTheTool)
{
    Publication p;
    ASSERT_FALSE(p.publish().err);
    const runtime::Attempt& solve = test_support::solveAttempt(p.job);
    // Written out by hand because the digest is over exact bytes: key order, missing spaces and
    // number format all count. A change to any of them changes the digest of an unchanged input.
    std::string expected = R"({"attempt_id":")" + solve.ID + R"(","tool":")" +
                           p.finalizer.identity + R"(","artifacts":[)";
    // Sorts a copy, since the artifacts were recorded in another order and the digest must not
    // depend on it.
    std::vector<runtime::AttemptArtifact> sorted = solve.Artifacts;
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& x, const auto& y) { return x.Role < y.Role; });
    for (std::size_t i = 0; i < sorted.size(); ++i)
        expected += (i ? "," : "") + std::string(R"({"role":")") + sorted[i].Role +
                    R"(","artifact_id":")" + sorted[i].ArtifactID + R"(","size":)" +
                    std::to_string(sorted[i].Size) + "}";
    expected += "]}";
    EXPECT_EQ(test_support::operation(p.view(), runtime::kKindPublishResult).InputDigest,
              Sha256::hex_of(expected));

    // With no artifacts the list is written as null and not as [], which gives a different digest.
    runtime::Attempt bare;
    bare.ID = "s1";
    EXPECT_EQ(publicationInputDigest(bare, "t"),
              Sha256::hex_of(R"({"attempt_id":"s1","tool":"t","artifacts":null})"));
}

TEST(PublicationService, ClaimsOnlyAPendingPublicationOfASucceededSolve)
{
    Publication p;
    ASSERT_FALSE(p.publish().err);
    // The first publish succeeded, so the operation is no longer pending and the claim is refused.
    EXPECT_TRUE(p.publish().err.is(runtime::ErrNotClaimable()));

    Publication retried;
    retried.finalizer.failure = Error::make("result finalizer exit status 2");
    EXPECT_EQ(retried.publish().err.text(), "result finalizer exit status 2");
    const std::string op = test_support::operation(retried.view(), runtime::kKindPublishResult).ID;
    // Makes the failed operation claimable again, still carrying the input digest from its
    // creation. The new tool identity then gives another digest, and the service refuses rather
    // than publish under the old one.
    ASSERT_FALSE(retried.repos.runtimeRepo->RetryOperation(retried.repos.ctx, {op}).err);
    retried.finalizer.identity = "finalize-result/isolated-io:other";
    EXPECT_EQ(retried.publish().err.text(), "publication input identity changed");

    Publication unsolved;
    // Submitted but never claimed, so its SOLVE is still waiting when the publication is asked
    // for.
    auto queued = unsolved.repos.runtimeRepo->SubmitJob(
        unsolved.repos.ctx, {"p1", "rev1", "run", std::string(64, 'a')});
    unsolved.job = queued.value;
    EXPECT_EQ(unsolved.publish().err.text(), "solve operation has not succeeded");
}

TEST(PublicationService, RefusesAnUnsafeRawRoleAndPlacesNothing)
{
    // The role starts with raw/output/ yet climbs out of it, so a check of the prefix alone would
    // accept it.
    Publication p({{"raw/output/../x", std::string(64, '0'), 1}});
    const auto out = p.publish();
    EXPECT_EQ(out.err.text(),
              "materialize raw result evidence: unsafe raw artifact role \"raw/output/../x\"");
    EXPECT_EQ(publicationAttempt(p.view()).State, "FAILED");
    EXPECT_FALSE(fs::exists(p.repos.folder.path + "/p1/jobs/" + p.job.Job.ID + "/x"));
    // No "started": the raw output is placed before the observer is told of a start, and the
    // refusal happens there.
    EXPECT_EQ(p.observer.calls, std::vector<std::string>{"failed"});
}

TEST(PublicationService, ACancelWhileTheToolRunsEndsTheAttemptCancelled)
{
    Publication p;
    auto [ctx, cancel] = Context::with_cancel(Context::background());
    // Cancels the caller's own context from inside the tool run, after the tool's files have been
    // written.
    p.finalizer.during = cancel;
    const auto out = p.publish(ctx);
    EXPECT_TRUE(out.err.is(context_canceled()));
    const runtime::Attempt a = publicationAttempt(p.view());
    // A cancel is kept apart from a failure: it has its own state and reason, stores no log
    // although the fake wrote one, and tells the observer neither "failed" nor "published".
    EXPECT_EQ(a.State, "CANCELED");
    EXPECT_EQ(a.ReasonCode, "CANCELLED_BY_USER");
    EXPECT_EQ(a.ErrorMessage, "cancelled");
    EXPECT_TRUE(a.Artifacts.empty());
    EXPECT_EQ(p.observer.calls, std::vector<std::string>{"started"});
}

TEST(PublicationService, CancelAndRequeueActOnThePublicationAlone)
{
    Publication p;
    ServiceOptions options;
    options.ProjectsRoot = p.repos.folder.path;
    options.WorkerID = "backend-1";
    // One service is kept for the whole test, unlike publish(), because Cancel has to reach a
    // publication running in the same service.
    auto made = Service::New(p.repos.runtimeRepo.get(), p.repos.results.get(), p.store.get(),
                             &p.finalizer, options);
    ASSERT_FALSE(made.err);
    Service& service = *made.value;
    const Context ctx = Context::background();
    const std::string jobID = p.job.Job.ID;
    EXPECT_TRUE(service.Requeue(ctx, jobID).err.is(runtime::ErrNotFound())) << "no publication yet";
    std::string op;
    Error requeueWhileRunning;
    p.finalizer.during = [&] {
        // The publication operation is created inside Publish, so its ID can first be learned
        // while the tool runs.
        for (const runtime::OperationView& o : p.view().Operations)
            if (o.Kind == runtime::kKindPublishResult)
                op = o.ID;
        // Must come before the Cancel below, so that it meets an attempt that is still running.
        requeueWhileRunning = service.Requeue(ctx, jobID).err;
        EXPECT_FALSE(service.Cancel(ctx, jobID, op).err);
    };
    // The context passed in is never cancelled, so this error shows that service.Cancel stopped
    // the run.
    EXPECT_TRUE(service.Publish(ctx, jobID).err.is(context_canceled()));
    EXPECT_TRUE(requeueWhileRunning.is(runtime::ErrInvalidStateTransition()))
        << "a running publication stays";
    EXPECT_EQ(publicationAttempt(p.view()).State, "CANCELED");
    EXPECT_TRUE(
        service.Cancel(ctx, jobID, p.job.Operations.at(0).ID).err.is(runtime::ErrNotFound()))
        << "the SOLVE operation is not the publication";
    const auto requeued = service.Requeue(ctx, jobID);
    ASSERT_FALSE(requeued.err) << requeued.err.text();
    // Requeueing reuses the same operation and does not create a second one, so op stays valid for
    // the calls that follow.
    EXPECT_EQ(requeued.value.first, op);
    ASSERT_FALSE(service.Cancel(ctx, jobID, op).err); // pending: cancelled at once
    ASSERT_FALSE(service.Requeue(ctx, jobID).err);
    // Without this the hook would cancel the last publish as well.
    p.finalizer.during = nullptr;
    ASSERT_FALSE(service.Publish(ctx, jobID).err);
    // Success is final: a published result can be neither requeued nor cancelled.
    EXPECT_TRUE(service.Requeue(ctx, jobID).err.is(runtime::ErrInvalidStateTransition()));
    EXPECT_TRUE(service.Cancel(ctx, jobID, op).err.is(runtime::ErrInvalidStateTransition()));
}

// Forwards to a result set repository, changing the commit's outcome.
struct CommitOutcome final : Repository {
    // Not owned, and like commit it has no default, so both must be set before the service uses
    // this object. With commit false the inner repository is never called and nothing is stored;
    // with commit true the set is stored but the caller also gets extra.
    Repository* inner;
    bool commit; // pass the command on
    Error extra; // returned with what the inner commit gave
    Result<ResultSet> GetForJob(const Context& ctx, const std::string& jobID) override
    {
        return inner->GetForJob(ctx, jobID);
    }
    Result<Published> Publish(const Context& ctx, const PublishCommand& cmd) override
    {
        if (!commit)
            return {{}, extra};
        auto out = inner->Publish(ctx, cmd);
        // Empties the view while the set stays filled in, the state after a commit whose read-back
        // failed.
        out.value.View = {};
        return {out.value, extra};
    }
};

TEST(PublicationService, ACommittedSetIsPublishedEvenWhenTheViewCannotBeReadBack)
{
    Publication p;
    CommitOutcome outcome;
    outcome.inner = p.repos.results.get();
    outcome.commit = true;
    outcome.extra = Error::make("database is locked");
    p.results = &outcome;
    // An error that comes with a filled-in set counts as committed, so the service must drop the
    // error. Completing the attempt as failed here would contradict the stored result.
    const auto out = p.publish();
    EXPECT_FALSE(out.err) << out.err.text();
    EXPECT_EQ(p.observer.calls, (std::vector<std::string>{"started", "published"}));
    // The returned view was empty, so the job ID given to the observer must come from elsewhere.
    EXPECT_EQ(p.observer.publishedJob, p.job.Job.ID);
    EXPECT_EQ(publicationAttempt(p.view()).State, "SUCCEEDED");
}

TEST(PublicationService, AFailedCommitCompletesTheAttemptFailedAtOnce)
{
    Publication p;
    CommitOutcome outcome;
    outcome.inner = p.repos.results.get();
    // No set comes back with the error, which is how the service can tell this from the previous
    // test's outcome.
    outcome.commit = false;
    outcome.extra = Error::make("disk I/O error");
    p.results = &outcome;
    EXPECT_EQ(p.publish().err.text(), "disk I/O error");
    const runtime::Attempt a = publicationAttempt(p.view());
    // The attempt is closed within the same call and is not left running for a later recovery of
    // stale attempts.
    EXPECT_EQ(a.State, "FAILED");
    EXPECT_EQ(a.ErrorMessage, "disk I/O error");
    EXPECT_EQ(p.observer.calls, (std::vector<std::string>{"started", "failed"}));
}

// Forwards to a runtime repository, refusing one command.
struct RefusingRuntime final : runtime::Repository {
    // Not owned, and must be set before use. A refused command is answered without reaching it, so
    // the stored state stays as it was before that command. Both switches start off, which makes
    // this a plain forwarder.
    runtime::Repository* inner;
    bool refuseStart = false;
    bool refuseFailure = false;
    Result<runtime::Attempt> ClaimOperation(const Context& c,
                                            const runtime::ClaimOperationCommand& cmd) override
    {
        return inner->ClaimOperation(c, cmd);
    }
    Result<runtime::JobView> CompleteAttempt(const Context& c,
                                             const runtime::CompleteAttemptCommand& cmd) override
    {
        // Refuses failed completions alone; successful and cancelled ones still pass through.
        if (refuseFailure && cmd.State == "FAILED")
            return {{}, Error::make("runtime store unavailable")};
        return inner->CompleteAttempt(c, cmd);
    }
    Result<runtime::JobView> CreateOperation(const Context& c,
                                             const runtime::CreateOperationCommand& cmd) override
    {
        return inner->CreateOperation(c, cmd);
    }
    Result<runtime::JobView> GetJob(const Context& c, const std::string& id) override
    {
        return inner->GetJob(c, id);
    }
    Result<std::vector<runtime::Attempt>>
    RecoverStaleAttempts(const Context& c, const runtime::RecoverStaleCommand& cmd) override
    {
        return inner->RecoverStaleAttempts(c, cmd);
    }
    Result<runtime::JobView> RequestCancel(const Context& c,
                                           const runtime::RequestCancelCommand& cmd) override
    {
        return inner->RequestCancel(c, cmd);
    }
    Result<runtime::JobView> RetryOperation(const Context& c,
                                            const runtime::RetryOperationCommand& cmd) override
    {
        return inner->RetryOperation(c, cmd);
    }
    Result<runtime::Attempt> StartAttempt(const Context& c,
                                          const runtime::StartAttemptCommand& cmd) override
    {
        if (refuseStart)
            return {{}, Error::make("start refused")};
        return inner->StartAttempt(c, cmd);
    }
    Result<runtime::JobView> SubmitJob(const Context& c,
                                       const runtime::SubmitJobCommand& cmd) override
    {
        return inner->SubmitJob(c, cmd);
    }
};

TEST(PublicationService, AFailedStartLeavesNoAttemptClaimed)
{
    Publication p;
    RefusingRuntime runtime;
    runtime.inner = p.repos.runtimeRepo.get();
    runtime.refuseStart = true;
    p.runtimeRepo = &runtime;
    // The claim had already succeeded when the start was refused. The service therefore completes
    // the attempt as failed, straight from the claimed state, and returns the start's error
    // unchanged.
    EXPECT_EQ(p.publish().err.text(), "start refused");
    EXPECT_EQ(publicationAttempt(p.view()).State, "FAILED");
}

TEST(PublicationService, AFailedCompletionReportsBothErrors)
{
    Publication p;
    RefusingRuntime runtime;
    runtime.inner = p.repos.runtimeRepo.get();
    runtime.refuseFailure = true;
    p.runtimeRepo = &runtime;
    p.finalizer.failure = Error::make("result finalizer exit status 2");
    // The original cause comes first and the storage error follows on its own line, so neither
    // hides the other.
    EXPECT_EQ(p.publish().err.text(), "result finalizer exit status 2\nruntime store unavailable");
    // The failure was never recorded, so the observer is not told of it.
    EXPECT_EQ(p.observer.calls, std::vector<std::string>{"started"});
}

TEST(PublicationService, RefusesMissingParts)
{
    Publication p;
    ServiceOptions options;
    options.ProjectsRoot = p.repos.folder.path;
    // A worker identity of blanks counts as missing.
    options.WorkerID = " ";
    EXPECT_EQ(Service::New(p.repos.runtimeRepo.get(), p.repos.results.get(), p.store.get(),
                           &p.finalizer, options)
                  .err.text(),
              "projects root and worker identity are required");
    // The worker is still blank here, yet the missing runtime is what gets reported, so the parts
    // are checked before the options.
    EXPECT_EQ(Service::New(nullptr, p.repos.results.get(), p.store.get(), &p.finalizer, options)
                  .err.text(),
              "runtime, result repository, artifacts, and finalizer are required");
}

} // namespace
} // namespace kor::resultpublisher
