// The revision service: canonical documents, the refusals before anything
// is stored, the manifest's bytes and links, and the manifest read back.
#include "CanonicalJSON.h"
#include "Ids.h"
#include "RevisionErrors.h"
#include "Sha256.h"
#include "revision_fixture.h"

using namespace kor;
using namespace kor::projectrevision;
using namespace kor::projectrevision::test_support;

namespace {

// Checks the service from the JSON text it canonicalises up to the manifest it stores and reads
// back. Artifact ids are the SHA-256 of the stored bytes, so the tests spell out the expected text
// and hash it themselves; a change of one byte in the canonical form or the manifest layout makes
// them fail. Submit and Manifest mostly run over the memory fixture. Where that cannot produce a
// situation, a test puts in a small local store or repository that misbehaves, records or answers
// with a prepared revision.
std::string sha(const std::string& bytes)
{
    const auto d = Sha256::of(bytes);
    return hex_lower(d.data(), d.size());
}

// Content can be looked for without knowing its id, because the id follows from the bytes. Any
// error from Open counts as not stored.
bool stored(Fixture& f, const std::string& bytes)
{
    return !f.artifacts.Open(f.ctx, sha(bytes)).err;
}

} // namespace

TEST(CanonicalJSON, WritesOneValueCompactWithSortedKeys)
{
    struct Case {
        const char* input;
        const char* want; // nullptr: refused
        const char* error = "";
    };
    // Numbers keep their spelling, so 1.0 does not become 1 and documents differing only there get
    // different ids. Keys are sorted at every depth, and the last of two equal keys wins. The
    // characters <, > and & are written as escapes, while an escaped slash becomes a plain one. A
    // stray 0xFF byte and a lone surrogate both turn into U+FFFD, the bytes EF BF BD, and are not
    // refused.
    const Case cases[] = {
        {R"( {"b":1, "a":[true,null]} )", R"({"a":[true,null],"b":1})"},
        {R"({"x":1.0,"y":1e3,"z":-0.50})", R"({"x":1.0,"y":1e3,"z":-0.50})"},
        {R"({"a":1,"a":2})", R"({"a":2})"},
        {R"(["<>&", "\u2028", "\b\f\n\r\t\u0001"])",
         R"(["\u003c\u003e\u0026","\u2028","\b\f\n\r\t\u0001"])"},
        {"\"\xff\"", "\"\xEF\xBF\xBD\""},
        {R"("\ud800")", "\"\xEF\xBF\xBD\""},
        {R"("é/\/")", R"("é//")"},
        {R"({"a":{"d":1,"c":2}})", R"({"a":{"c":2,"d":1}})"},
        {"{} {}", nullptr, "multiple json values"},
        {"1 2", nullptr, "multiple json values"},
        {"", nullptr},
        {"{", nullptr},
    };
    for (const Case& c : cases) {
        auto got = canonicalJSON(c.input);
        if (c.want) {
            EXPECT_FALSE(got.err) << c.input << ": " << got.err.text();
            EXPECT_EQ(got.value, c.want) << c.input;
        } else {
            EXPECT_TRUE(got.err) << c.input;
            if (*c.error) {
                EXPECT_EQ(got.err.text(), c.error) << c.input;
            }
        }
    }
}

TEST(CanonicalJSON, RolesAndArtifactIDs)
{
    // A role may begin with a lowercase letter or a digit; slash, hyphen, dot and underscore are
    // accepted further in.
    for (const char* role : {"params", "a", "0", "compiled/solver-input", "x.y_z"})
        EXPECT_TRUE(validRole(role)) << role;
    for (const char* role : {"", "Params", "-x", ".x", "_x", "a b", "a:b"})
        EXPECT_FALSE(validRole(role)) << role;
    // An id is exactly 64 lowercase hex digits. The refusals below each break one part of that:
    // the case, the length and the digit range.
    EXPECT_TRUE(validArtifactID(std::string(64, 'a')));
    EXPECT_FALSE(validArtifactID(std::string(64, 'A')));
    EXPECT_FALSE(validArtifactID(std::string(63, 'a')));
    EXPECT_FALSE(validArtifactID(std::string(64, 'g')));
}

TEST(RevisionService, RefusesBadCommandsBeforeStoringAnything)
{
    struct Case {
        const char* name;
        // The change also gets the fixture, so a case can store a reference or script the compiler
        // before Submit runs.
        std::function<void(Fixture&, SubmitCommand&)> change;
        std::string want;
        // Tells the refusals of the caller's input, which must come before compilation, from those
        // of the compiler's output.
        bool compiled; // whether the compiler was reached
    };
    const std::string inv = "invalid project revision command: ";
    const std::vector<Case> cases = {
        {"blank project", [](Fixture&, SubmitCommand& c) { c.ProjectID = " "; },
         inv + "project and expected authoring version are required", false},
        {"blank version", [](Fixture&, SubmitCommand& c) { c.ExpectedAuthoringVersion = "\t"; },
         inv + "project and expected authoring version are required", false},
        {"no documents", [](Fixture&, SubmitCommand& c) { c.Documents.clear(); },
         inv + "authored documents are required", false},
        {"duplicate role after trim",
         [](Fixture&, SubmitCommand& c) {
             // Roles are trimmed before they are compared, so " params" collides with the
             // fixture's "params".
             c.Documents.push_back({" params", "{}"});
         },
         inv + "duplicate document role \"params\"", false},
        {"capital role", [](Fixture&, SubmitCommand& c) { c.Documents[0].Role = "Params"; },
         inv + "invalid artifact role \"Params\"", false},
        {"hyphen first", [](Fixture&, SubmitCommand& c) { c.Documents[0].Role = "-p"; },
         inv + "invalid artifact role \"-p\"", false},
        {"two json values", [](Fixture&, SubmitCommand& c) { c.Documents[0].Content = "{} {}"; },
         inv + "invalid params json: multiple json values", false},
        {"upper-case reference id",
         [](Fixture&, SubmitCommand& c) {
             // The shape of the id is checked before the store is asked, so this is an invalid
             // command and not a missing artifact.
             c.References = {{"active-mesh", std::string(64, 'A')}};
         },
         inv + "invalid artifact id", false},
        {"duplicate reference role",
         [](Fixture& f, SubmitCommand& c) {
             // The mesh is really stored, so that the repeated role is the only reason to refuse;
             // the trailing space is trimmed away first.
             const std::string id = f.put("mesh");
             c.References = {{"active-mesh", id}, {"active-mesh ", id}};
         },
         inv + "duplicate reference role \"active-mesh\"", false},
        {"missing reference",
         [](Fixture&, SubmitCommand& c) {
             // This id is well formed but nothing was stored under it. The store's own error comes
             // back with the role in front, and it does not count as an invalid command.
             c.References = {{"active-mesh", std::string(64, 'c')}};
         },
         "open reference active-mesh: artifact not found", false},
        {"compiler fails",
         [](Fixture& f, SubmitCommand&) { f.compiler.failure = Error::make("boom"); },
         "compile project revision: boom", true},
        {"no solver input",
         [](Fixture& f, SubmitCommand&) {
             // The compilation itself succeeds, but a revision cannot be committed without a
             // solver input to point the solve at.
             f.compiler.documents = {{"other", "{}"}};
         },
         inv + "compilation must contain \"solver-input\"", true},
        {"bad compiled json",
         [](Fixture& f, SubmitCommand&) {
             // The expected text stops at the colon because the parser's own detail follows it.
             f.compiler.documents = {{"solver-input", "{"}};
         },
         "normalize compilation: " + inv + "invalid solver-input json: ", true},
    };
    for (const Case& c : cases) {
        Fixture f(false);
        SubmitCommand cmd = f.command();
        c.change(f, cmd);
        auto got = f.service->Submit(f.ctx, cmd);
        ASSERT_TRUE(got.err) << c.name;
        // Only the length of the expected text is compared, which lets a case leave off a variable
        // ending.
        EXPECT_EQ(got.err.text().substr(0, c.want.size()), c.want) << c.name;
        // The expected kind of error is read from the text: a case whose message contains the
        // invalid-command prefix, even after "normalize compilation: ", must also match that
        // error, and the others must not.
        EXPECT_EQ(got.err.is(ErrInvalidRevisionCommand()), c.want.find(inv) != std::string::npos)
            << c.name;
        EXPECT_EQ(f.compiler.calls, c.compiled ? 1 : 0) << c.name;
        // This is the canonical form of the fixture's params document. It is absent even after the
        // compiler has run, so storing may start only once the compiled documents have been
        // accepted too.
        EXPECT_FALSE(stored(f, R"({"a":2,"b":1})")) << c.name;
        EXPECT_TRUE(got.value.Job.ID.empty()) << c.name;
    }
}

TEST(RevisionService, ReferenceWhoseBytesNoLongerMatchIsRefused)
{
    // A blob whose bytes changed on disk: its reader fails the end check.
    struct Changed final : artifactstore::ReadCloser {
        Result<std::size_t> read(char*, std::size_t) override
        {
            // Zero bytes with an error is not a normal end of data; a reader that looked only at
            // the count would take the blob for complete.
            return {0, artifactstore::ErrArtifactIntegrity()};
        }
        Error close() override { return Error(); }
    };
    struct Tampered final : artifactstore::Store {
        artifactstore::MemoryStore inner;
        Error Materialize(const Context&, const std::string&, const std::string&) override
        {
            return Error();
        }
        Result<artifactstore::Opened> Open(const Context&, const std::string& id) override
        {
            // Every id opens without error and claims 4 bytes, so the damage shows only when the
            // content is read.
            return {{{id, 4}, std::make_unique<Changed>()}, Error()};
        }
        Result<artifactstore::Artifact> Put(const Context& ctx, Reader& r) override
        {
            // Writes go to a working store, so the test can see afterwards whether Submit stored
            // anything.
            return inner.Put(ctx, r);
        }
    } tampered;
    Fixture f(false);
    auto service = Service::New(&tampered, &f.compiler, f.repo.get()).value;
    SubmitCommand cmd = f.command();
    cmd.References = {{"active-mesh", std::string(64, 'd')}};
    auto got = service->Submit(f.ctx, cmd);
    EXPECT_EQ(got.err.text(),
              "verify reference active-mesh: artifact content does not match its identity");
    EXPECT_TRUE(got.err.is(artifactstore::ErrArtifactIntegrity()));
    // The reference is read through before compilation, so a damaged one never reaches the
    // compiler.
    EXPECT_EQ(f.compiler.calls, 0);
    EXPECT_TRUE(tampered.inner.Open(f.ctx, sha(R"({"a":2,"b":1})")).err) << "nothing stored";
}

TEST(RevisionService, StoresCanonicalDocumentsAndTheManifest)
{
    Fixture f(false);
    // The content is 10 bytes long, the size expected for the reference in the manifest.
    const std::string mesh = f.put("mesh bytes");
    SubmitCommand cmd = f.command();
    cmd.Documents.push_back({"mesh-binding", R"({"z":1.0})"});
    cmd.Documents.push_back(
        {"result-control", R"({"b":1,"a":2})"}); // same content as params once canonical
    // The spaces around both the role and the id must be gone in the manifest and in the
    // compiler's snapshot.
    cmd.References = {{" active-mesh ", " " + mesh + " "}};
    // The compiler returns its documents out of order and with a space in one; the manifest sorts
    // them by role and records {"k":2} with its canonical 7 bytes.
    f.compiler.documents = {{"solver-postprocessing", "{}"}, {"solver-input", R"({"k": 2})"}};
    auto got = f.service->Submit(f.ctx, cmd);
    ASSERT_FALSE(got.err) << got.err.text();

    const std::string params = R"({"a":2,"b":1})";
    // The exact bytes matter because their hash is the revision id. Each list is sorted by role,
    // and sizes are those of the canonical text: 9 for {"z":1.0} and 13 for {"a":2,"b":1}. params
    // and result-control keep separate entries although they share one artifact. No simulation was
    // given, so simulation_id is left out altogether.
    const std::string manifest =
        R"({"schema_version":1,"project_id":"p1","authoring_version":"2026-01-02T03:04:05.5Z","authored":[)"
        R"({"role":"mesh-binding","artifact_id":")" +
        sha(R"({"z":1.0})") +
        R"(","size":9},)"
        R"({"role":"params","artifact_id":")" +
        sha(params) +
        R"(","size":13},)"
        R"({"role":"result-control","artifact_id":")" +
        sha(params) +
        R"(","size":13}],"compiled":[)"
        R"({"role":"solver-input","artifact_id":")" +
        sha(R"({"k":2})") +
        R"(","size":7},)"
        R"({"role":"solver-postprocessing","artifact_id":")" +
        sha("{}") +
        R"(","size":2}],"references":[)"
        R"({"role":"active-mesh","artifact_id":")" +
        mesh + R"(","size":10}]})";
    // The revision id is the manifest's own artifact id, which is why equal snapshots lead to the
    // same revision.
    EXPECT_EQ(got.value.Revision.ID, sha(manifest));
    EXPECT_EQ(got.value.Revision.ManifestArtifactID, sha(manifest));
    EXPECT_EQ(got.value.Revision.SolveInputArtifactID, sha(R"({"k":2})"));
    EXPECT_TRUE(got.value.Revision.SimulationID.empty());
    EXPECT_TRUE(stored(f, manifest));
    // The compiler sees the normalised snapshot: sorted by role, params comes second after
    // mesh-binding, and its keys are already in order.
    EXPECT_EQ(f.compiler.last.Documents[1].Content, params);
    EXPECT_EQ(f.compiler.last.References[0].ArtifactID, mesh);
    EXPECT_EQ(got.value.Job.Name, "run");
    EXPECT_EQ(got.value.SolveOperation.Kind, "SOLVE");
    EXPECT_EQ(got.value.SolveOperation.State, "PENDING");

    auto read = f.service->Manifest(f.ctx, got.value.Revision.ID);
    ASSERT_FALSE(read.err) << read.err.text();
    // Decoding and encoding again must give back the same bytes, so no member is lost or reordered
    // on the way.
    EXPECT_EQ(encodeManifest(read.value), manifest);

    // The same snapshot again: one revision, a second job and operation.
    auto again = f.service->Submit(f.ctx, cmd);
    ASSERT_FALSE(again.err);
    EXPECT_EQ(again.value.Revision.ID, got.value.Revision.ID);
    EXPECT_NE(again.value.Job.ID, got.value.Job.ID);
    EXPECT_NE(again.value.SolveOperation.ID, got.value.SolveOperation.ID);
}

TEST(RevisionService, CommitCarriesLinksAndEachArtifactOnce)
{
    // Keeps the command that Submit builds, so its links and artifacts can be examined directly.
    // The empty success it returns is enough for Submit to finish without an error.
    struct Recording final : Repository {
        CommitCommand last;
        Result<Submission> Commit(const Context&, const CommitCommand& cmd) override
        {
            last = cmd;
            return {{}, Error()};
        }
        Result<Revision> GetRevision(const Context&, const std::string&) override
        {
            return {{}, Error()};
        }
        Result<Revision> GetRevisionForJob(const Context&, const std::string&) override
        {
            return {{}, Error()};
        }
    } recording;
    Fixture f(false);
    auto service = Service::New(&f.artifacts, &f.compiler, &recording).value;
    SubmitCommand cmd = f.command("s1");
    cmd.Name = "  spaced ";
    // This is already the canonical form of the params document, so the two roles resolve to one
    // artifact id.
    cmd.Documents.push_back({"result-control", R"({"a":2,"b":1})"});
    ASSERT_FALSE(service->Submit(f.ctx, cmd).err);
    const CommitCommand& c = recording.last;
    EXPECT_EQ(c.Name, "spaced");
    EXPECT_EQ(c.SimulationID, "s1");
    // One link for the manifest, two for the authored documents and one for the compiled one;
    // sharing an artifact does not merge links.
    ASSERT_EQ(c.Links.size(), 4u);
    EXPECT_EQ(c.Links[0].Role, "manifest");
    EXPECT_EQ(c.Links[0].ArtifactID, c.Revision.ID);
    EXPECT_EQ(c.Links[1].Role, "authored/params");
    EXPECT_EQ(c.Links[2].Role, "authored/result-control");
    EXPECT_EQ(c.Links[1].ArtifactID, c.Links[2].ArtifactID);
    EXPECT_EQ(c.Links[3].Role, "compiled/solver-input");
    // The three are the manifest, the shared authored document and the solver input.
    ASSERT_EQ(c.Artifacts.size(), 3u) << "params and result-control share one artifact";
    // Strictly ascending ids prove both the sort order and the absence of duplicates.
    EXPECT_LT(c.Artifacts[0].ID, c.Artifacts[1].ID);
    EXPECT_LT(c.Artifacts[1].ID, c.Artifacts[2].ID);
    auto manifest = f.artifacts.Open(f.ctx, c.Revision.ID);
    auto text = readAll(*manifest.value.reader).value;
    EXPECT_NE(text.find(R"("simulation_id":"s1")"), std::string::npos);
    // With no references the member is left out of the manifest; it is not written as an empty
    // list.
    EXPECT_EQ(text.find("references"), std::string::npos);
}

TEST(RevisionService, ManifestMustMatchTheRegistry)
{
    struct Case {
        const char* name;
        std::string manifest;
        bool ok;
    };
    const std::string solve = std::string(64, 'b');
    // Starts with the quote that closes the version string, so a case ends in its bare version:
    // "v" followed by this tail gives authoring_version "v" and a matching solver input.
    const std::string tail =
        R"(","authored":[],"compiled":[{"role":"solver-input","artifact_id":")" + solve +
        R"(","size":1}]})";
    // Each case is compared with a revision holding p1, s1, "v" and the solver input id above. A
    // manifest without simulation_id is accepted although the revision names s1, but one that
    // names s2 is refused. Member order and unknown members make no difference.
    const std::vector<Case> cases = {
        {"matching",
         R"({"schema_version":1,"project_id":"p1","simulation_id":"s1","authoring_version":"v)" +
             tail,
         true},
        {"no simulation id",
         R"({"schema_version":1,"project_id":"p1","authoring_version":"v)" + tail, true},
        {"other order, extra member",
         R"({"extra":1,"authoring_version":"v","project_id":"p1","schema_version":1,"authored":[],"compiled":[{"size":1,"artifact_id":")" +
             solve + R"(","role":"solver-input"}]})",
         true},
        {"schema 2", R"({"schema_version":2,"project_id":"p1","authoring_version":"v)" + tail,
         false},
        {"other project", R"({"schema_version":1,"project_id":"p2","authoring_version":"v)" + tail,
         false},
        {"other simulation",
         R"({"schema_version":1,"project_id":"p1","simulation_id":"s2","authoring_version":"v)" +
             tail,
         false},
        {"other version", R"({"schema_version":1,"project_id":"p1","authoring_version":"w)" + tail,
         false},
        {"no solver input",
         R"({"schema_version":1,"project_id":"p1","authoring_version":"v","authored":[],"compiled":[]})",
         false},
    };
    for (const Case& c : cases) {
        // Knows a single revision, whose fields the test sets by hand so that they can disagree
        // with the manifest.
        struct One final : Repository {
            Revision r;
            Result<Submission> Commit(const Context&, const CommitCommand&) override
            {
                return {{}, Error()};
            }
            Result<Revision> GetRevision(const Context&, const std::string& id) override
            {
                if (id != r.ID)
                    return {{}, ErrRevisionNotFound()};
                return {r, Error()};
            }
            Result<Revision> GetRevisionForJob(const Context&, const std::string&) override
            {
                return {{}, Error()};
            }
        } one;
        Fixture f(false);
        // The id "rev" need not be a hash, as it is only looked up, but the manifest id has to be
        // the real one or the store could not open the text.
        one.r = {"rev", "p1", "s1", "v", f.put(c.manifest), solve, {}};
        auto service = Service::New(&f.artifacts, &f.compiler, &one).value;
        auto got = service->Manifest(f.ctx, "rev");
        EXPECT_EQ(!got.err, c.ok) << c.name << ": " << got.err.text();
        if (!c.ok) {
            // Every kind of mismatch gives this one message, an unsupported schema version
            // included.
            EXPECT_EQ(got.err.text(), "project revision manifest does not match registry")
                << c.name;
        }
        // A failed lookup keeps the repository's own error and is not reported as a mismatch.
        EXPECT_TRUE(service->Manifest(f.ctx, "other").err.is(ErrRevisionNotFound()));
    }
}

TEST(RevisionService, NewNeedsAllCollaborators)
{
    Fixture f(false);
    // One missing collaborator is enough to refuse, and the message names all three whichever is
    // null.
    auto got = Service::New(&f.artifacts, nullptr, f.repo.get());
    EXPECT_EQ(
        got.err.text(),
        "invalid project revision command: artifact store, compiler, and repository are required");
    EXPECT_TRUE(got.err.is(ErrInvalidRevisionCommand()));
}
