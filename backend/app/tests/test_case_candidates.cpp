// Case candidates: the project seed taken from a project folder on disk
// (its refusals before anything unsafe is copied), and the export through
// the real program: a project made from a case with a preset result is
// exported, the archive unpacked into the case library reads back as a case
// and makes a project whose job shows the same result.
#include "CaseCandidate.h"
#include "CaseChecks.h"
#include "CasePackage.h"
#include "JsonText.h"
#include "PresetResult.h"
#include "StoreFiles.h"
#include "case_fixture.h"
#include "route_helpers.h"
#include "zip_reading.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <functional>

using namespace kor::app;
using namespace kor::app::program_test;
using namespace kor::app::case_test;
using kor::app::zip_test::zip_members;
using kor::app::zip_test::zip_names;
namespace fs = std::filesystem;
using Answer = std::pair<int, std::string>;

namespace {

// Runs the export of a project as a case at three levels: the seed copied from a project folder,
// the checks on the request, and the whole route in a running program. The first two call the
// functions directly and compare error texts, where an empty text means success. The route tests
// share a fixture that builds a case library, starts the program on it and makes a project whose
// job already has a result. They depend on the order of their steps, since the screenshot, the
// archive and the edited project files carry over from one step to the next.
kor::json::Value parsed(const std::string& text)
{
    return kor::json::parse(text).value;
}

// Gives the paths relative to dir and sorted, since directory iteration has no fixed order. A
// missing folder gives an empty list, just like one without files, and empty subfolders do not
// show.
std::vector<std::string> filesBelow(const std::string& dir)
{
    std::vector<std::string> out;
    if (!fs::exists(dir))
        return out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (!e.is_directory())
            out.push_back(fs::relative(e.path(), dir).generic_string());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

// Starts from a project with more in it than a seed may take, then breaks one manifest entry at a
// time.
TEST(CaseProjectSeed, TakesTheActiveItemsAndRefusesUnsafeNamesBeforeCopying)
{
    TempDir dir;
    const std::string project = dir.path() + "/project";
    write_case(project, "{}");
    write_file(project + "/facet_refs.json", "[1]");
    write_file(project + "/notes.txt", "not a seed file");
    write_file(project + "/geometry-info/cad-structure.json", R"({"documents":[]})");
    // A second geometry item and mesh generation, and a key of our own kept at the top.
    auto geometry = parsed(read_all(project + "/geometry_manifest.json"));
    // find points into the parsed value, so the new item goes straight into geometry and is
    // written back with it.
    geometry.find("items")->push_back(
        parsed(R"({"id":"geo2","generation":"g-000002","files":[]})"));
    write_file(project + "/geometry_manifest.json", kor::json::to_string(geometry));
    auto mesh = parsed(read_all(project + "/mesh_manifest.json"));
    mesh.find("generations")
        ->push_back(parsed(R"({"id":"m-000002","files":[{"name":"old.msh"}]})"));
    mesh.set("custom_key", "kept");
    write_file(project + "/mesh_manifest.json", kor::json::to_string(mesh));

    const std::string seed = dir.path() + "/seed";
    // An Error that tests false is success.
    ASSERT_FALSE(exportCaseProjectSeed(project, seed));
    // The whole list is compared, so one extra file fails the test: notes.txt and the second
    // generations must stay out. Nothing here creates old.msh, so an export that tried to copy it
    // would have no source.
    EXPECT_EQ(
        filesBelow(seed),
        (std::vector<std::string>{
            "assets/geometry/g-000001/model.step", "assets/mesh/m-000001/binding.json",
            "assets/mesh/m-000001/mesh.msh", "facet_refs.json", "geometry-info/cad-structure.json",
            "geometry-info/geometry-info.json", "geometry_manifest.json", "mesh_manifest.json",
            "params.json", "result_control.json", "selections.json"}));
    // The manifest is cut down to the active generation, one of two, while a top-level key the
    // program does not know passes through.
    const auto seedMesh = parsed(read_all(seed + "/mesh_manifest.json"));
    EXPECT_EQ(seedMesh.find("generations")->items().size(), 1u);
    EXPECT_EQ(member(read_all(seed + "/mesh_manifest.json"), {"custom_key"}), "kept");
    EXPECT_EQ(member(read_all(seed + "/mesh_manifest.json"), {"active"}), "m-000001");
    // The seed is a mesh-bound case once it has its metadata.
    write_file(seed + "/case.json", "{}");
    EXPECT_EQ(inspectCaseAuthoringMode(seed, true).value, "mesh_bound");

    // change edits freshly parsed copies of both manifests, and want is the full error text
    // expected from the export.
    struct Variant {
        const char* name;
        std::function<void(kor::json::Value& geometry, kor::json::Value& mesh)> change;
        std::string want; // "" passes
    };
    const std::vector<Variant> variants = {
        {"active id names no item: the first item, active id kept",
         [](auto& g, auto&) { g.set("active_id", "gone"); }, ""},
        {"no geometry items", [](auto& g, auto&) { g.set("items", kor::json::Value::array()); },
         "invalid case candidate: active geometry is missing"},
        {"geometry generation climbs out",
         [](auto& g, auto&) { g.find("items")->items()[0].set("generation", ".."); },
         "invalid case candidate: active geometry is missing"},
        {"geometry file climbs out",
         [](auto& g, auto&) {
             g.find("items")->items()[0].set("files",
                                             parsed(R"([{"name":"../../../outside.txt"}])"));
         },
         "invalid case candidate: unsafe geometry asset"},
        {"mesh active names no generation", [](auto&, auto& m) { m.set("active", "m-000009"); },
         "invalid case candidate: active mesh is missing"},
        {"mesh file climbs out",
         [](auto&, auto& m) {
             m.find("generations")
                 ->items()[0]
                 .set("files", parsed(R"([{"name":"../../../outside.txt"}])"));
         },
         "invalid case candidate: unsafe mesh asset"},
    };
    write_file(dir.path() + "/outside.txt", "secret");
    for (const Variant& v : variants) {
        // Parsed again for each variant, so no change leaks into the next; both copies still hold
        // the second geometry item and mesh generation added above.
        auto g = parsed(read_all(project + "/geometry_manifest.json"));
        auto m = parsed(read_all(project + "/mesh_manifest.json"));
        v.change(g, m);
        TempDir variant;
        // write_case lays down a complete project first; only its two manifests are then replaced,
        // so the assets on disk are the same for each variant.
        write_case(variant.path() + "/p", "{}");
        write_file(variant.path() + "/p/geometry_manifest.json", kor::json::to_string(g));
        write_file(variant.path() + "/p/mesh_manifest.json", kor::json::to_string(m));
        const std::string out = variant.path() + "/seed";
        const kor::Error e = exportCaseProjectSeed(variant.path() + "/p", out);
        // Success has an empty text, so this one comparison covers the passing and the refused
        // variants.
        EXPECT_EQ(e.text(), v.want) << v.name;
        // The error must be of the invalid-candidate kind exactly when a message is expected, so
        // matching text on another kind of error would fail.
        EXPECT_EQ(!v.want.empty(), e.is(errInvalidCaseCandidate())) << v.name;
        // Runs for refused variants too: a refusal must not leave the file behind in a partly
        // written seed.
        for (const std::string& f : filesBelow(out))
            EXPECT_EQ(f.find("outside"), std::string::npos) << v.name << ": " << f;
        // "gone" matches neither geo1 nor geo2, so the first item is taken and is the only one
        // left, but active_id keeps the text it had.
        if (v.want.empty()) {
            const std::string seedGeometry = read_all(out + "/geometry_manifest.json");
            EXPECT_EQ(member(seedGeometry, {"active_id"}), "gone");
            EXPECT_EQ(parsed(seedGeometry).find("items")->items().size(), 1u);
            EXPECT_EQ(parsed(seedGeometry).find("items")->items()[0].find("id")->text(), "geo1");
        }
    }
    // A missing manifest or asset is the platform's not-found error.
    fs::remove(project + "/assets/mesh/m-000001/mesh.msh");
    // Each of these calls gets its own output folder, so files left by the one before cannot
    // affect it.
    EXPECT_TRUE(exportCaseProjectSeed(project, dir.path() + "/seed2").is(errNotExist()));
    fs::remove(project + "/geometry_manifest.json");
    EXPECT_TRUE(exportCaseProjectSeed(project, dir.path() + "/seed3").is(errNotExist()));
}

// Calls the request checks, the header check, the normalizing and the decoding one by one, without
// a server.
TEST(CaseCandidateRequest, ChecksTheBodyTheCoverAndTheMetadata)
{
    TempDir dir;
    const std::string jpeg = dir.path() + "/cover.jpeg", fakePNG = dir.path() + "/cover.PNG";
    write_file(jpeg, "\xff\xd8\xff\xe0 jpeg");
    // JPEG bytes under an upper-case PNG name: the expected message is about the header and not
    // the file type, so the extension is matched without regard to case.
    write_file(fakePNG, "\xff\xd8\xff\xe0 jpeg");
    const auto request = [&](const std::string& caseID, const std::string& preview) {
        caseCandidateRequest r;
        r.Path = "/tmp/x.zip";
        r.Metadata.CaseID = caseID;
        r.Metadata.Name = "Case";
        r.PresetJobID = "job";
        r.PreviewPath = preview;
        return r;
    };
    // Blanks around an id are accepted, as in " coil ", but a blank inside it, as in "a b", is
    // refused.
    const std::vector<std::pair<caseCandidateRequest, std::string>> cases = {
        {request(" coil ", ""), ""},
        {request("coil", jpeg), ""},
        {request("a b", ""), "invalid case candidate: case_id is required and must be path-safe"},
        {request("a/b", ""), "invalid case candidate: case_id is required and must be path-safe"},
        {request("..", ""), "invalid case candidate: case_id is required and must be path-safe"},
        {request("coil", "cover.jpeg"), "invalid case candidate: preview_path must be absolute"},
        {request("coil", dir.path() + "/cover.gif"),
         "invalid case candidate: preview must be png, jpg, jpeg, or webp"},
        {request("coil", fakePNG),
         "invalid case candidate: preview image header does not match its extension"},
        {request("coil", dir.path() + "/missing.png"),
         "invalid case candidate: read preview: open " + dir.path() +
             "/missing.png: No such file or directory"},
    };
    // cover.gif is never written, yet its message is about the file type, so the extension is
    // checked before the file is opened. missing.png passes that step and fails on opening.
    for (const auto& [r, want] : cases)
        EXPECT_EQ(validateCaseCandidateRequest(r).text(), want)
            << r.Metadata.CaseID << " " << r.PreviewPath;
    auto noName = request("coil", "");
    // A name of blanks counts as no name.
    noName.Metadata.Name = "  ";
    EXPECT_EQ(validateCaseCandidateRequest(noName).text(),
              "invalid case candidate: name and preset_job_id are required");

    // The explicit length is needed because the literal holds zero bytes and would otherwise end
    // after "RIFF". The mark is RIFF, four size bytes and WEBP, 12 bytes in all; the next line
    // gives 11 of them.
    EXPECT_FALSE(validateCandidatePreviewHeader(std::string("RIFF\0\0\0\0WEBPVP8 ", 16), ".webp"));
    EXPECT_TRUE(validateCandidatePreviewHeader(std::string("RIFF\0\0\0\0WEB", 11), ".webp"));
    // Seven bytes, one short of the eight-byte PNG signature, so a cut-off header is refused
    // rather than read past its end.
    EXPECT_TRUE(validateCandidatePreviewHeader(std::string("\x89PNG\r\n\x1a", 7), ".png"));

    caseMetadataFile m;
    m.CaseID = " coil ";
    m.Name = " Coil ";
    m.RunDisabledReason = "sent";
    m.SupportsRun = false;
    // The request cannot switch running off: supports_run false comes out as true and the reason
    // as null. Blanks around the id and name go, an empty category and difficulty get defaults,
    // and ".JPEG" gives preview.jpeg.
    const caseMetadataFile n = normalizeCandidateMetadata(".JPEG", m);
    EXPECT_EQ(
        kor::json::to_string(n.toJSON()),
        R"({"case_id":"coil","name":"Coil","description":"","category":"other","tags":[],)"
        R"("difficulty":"beginner","authoring_mode":"mesh_bound","editable":true,"supports_run":true,)"
        R"("run_disabled_reason":null,"preview_image":"preview.jpeg"})");

    const auto decoded =
        decodeCaseCandidateRequest(parsed(R"({"path":"/a.zip","metadata":{"case_id":"c","x":1}})"));
    // The unknown key x sits inside metadata, so nested objects are checked as strictly as the top
    // level.
    EXPECT_TRUE(decoded.err);
}

// Members are destroyed in reverse order, so the client and then the program go before the folder
// they work in.
struct CaseCandidateRoutes : ::testing::Test {
    TempDir dir;
    std::string library = dir.path() + "/cases";
    std::string vtu = "<VTKFile type=\"UnstructuredGrid\"/>";
    std::unique_ptr<Program> program;
    std::unique_ptr<httplib::Client> http;
    std::string projectID, jobID;

    void SetUp() override
    {
        const std::string root = dir.path() + "/projects";
        fs::create_directories(root);
        write_case(library + "/preset", R"({"name":"Preset"})");
        // The digest and size are worked out from vtu, the same bytes written as result.vtu below,
        // so the two stay in step if the text is changed.
        write_file(library + "/preset/preset/preset-result.json",
                   R"({"schema_version":2,"input_fingerprint":")" + sha("inputs") +
                       R"(","tool_identity":"fixture-tool","dimension":2,"fields":[],)"
                       R"("canonical":{"role":"canonical","path":"preset/result.vtu","sha256":")" +
                       sha(vtu) + R"(","size":)" + std::to_string(vtu.size()) + "}}");
        write_file(library + "/preset/preset/result.vtu", vtu);
        std::vector<std::string> env = sanitizer_environment();
        // The library has to be filled and named in the environment before the program starts, as
        // a process gets its environment at launch.
        env.push_back("APP_CASE_LIBRARY_DIR=" + library);
        program =
            std::make_unique<Program>(root, dir.path() + "/backend.log",
                                      std::vector<std::string>{"--data-dir", root, "--port", "0"},
                                      OMBRELIX_BACKEND_PROGRAM, env);
        // Port 0 lets the system choose a free port, so the real number has to be learned from the
        // running program.
        const int port = program->wait_for_port();
        ASSERT_GT(port, 0) << read_all(dir.path() + "/backend.log");
        http = std::make_unique<httplib::Client>("127.0.0.1", port);
        http->set_read_timeout(std::chrono::seconds(60));
        // Making a project from a case with a preset result also gives it one job, and that job is
        // what exportCase sends by default.
        const Answer made = post("/api/cases/preset/projects", R"({"name":"Solved"})");
        ASSERT_EQ(made.first, 200) << made.second;
        projectID = member(made.second, {"projectId"});
        const auto views = parsed(get("/api/projects/" + projectID + "/job-views").second);
        ASSERT_EQ(views.items().size(), 1u);
        jobID = member(kor::json::to_string(views.items()[0]), {"job", "id"});
    }
    // A request that got no answer becomes status -1, which equals no expected status, instead of
    // a null result being read.
    static Answer of(const httplib::Result& r)
    {
        return r ? Answer{r->status, r->body} : Answer{-1, ""};
    }
    Answer get(const std::string& path) { return of(http->Get(path)); }
    Answer post(const std::string& path, const std::string& body)
    {
        return of(http->Post(path, body, "application/json"));
    }
    // Without a preview the key is left out, and the project's own screenshot is then the cover;
    // an empty job stands for the fixture's jobID. supports_run is sent as false, though the
    // exported case is expected to say true.
    Answer exportCase(const std::string& path, const std::string& caseID,
                      const std::string& preview = "", const std::string& job = "")
    {
        kor::json::Value body = kor::json::Value::record();
        body.set("path", path);
        kor::json::Value meta = kor::json::Value::record();
        meta.set("case_id", caseID);
        meta.set("name", "Exported");
        meta.set("tags", kor::json::Value::array());
        meta.set("supports_run", false);
        body.set("metadata", meta);
        if (!preview.empty())
            body.set("preview_path", preview);
        body.set("preset_job_id", job.empty() ? jobID : job);
        return post("/api/projects/" + projectID + "/export-case", kor::json::to_string(body));
    }
    // Builds the exact error body, with the message escaped as JSON and the closing newline, so
    // answers can be compared whole.
    std::string error(const std::string& text)
    {
        return "{\"error\":" + kor::json::to_string(kor::json::Value(text)) + "}\n";
    }
};

// Follows one result round the full circle: project, archive, unpacked case, and a new project
// made from it.
TEST_F(CaseCandidateRoutes, ExportedArchiveReadsBackAsACaseWithItsPresetResult)
{
    const std::string out = dir.path() + "/out";
    const std::string screenshotMessage = "invalid case candidate: project has no rendered model "
                                          "screenshot; open the project and render the model, "
                                          "or choose a custom cover";
    // Must come before the screenshot is uploaded below, as this refusal depends on the project
    // having none.
    EXPECT_EQ(exportCase(out + "/a.zip", "exported"), (Answer{400, error(screenshotMessage)}));
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "screenshot";
    ASSERT_EQ(of(http->Put("/api/projects/" + projectID + "/preview", png, "image/png")).first,
              200);

    // An upper-case extension is accepted; the answer gives the path as sent.
    const std::string archive = out + "/case.ZIP";
    // The id goes out with blanks around it and is expected in case.json without them.
    const Answer done = exportCase(archive, " exported ");
    ASSERT_EQ(done, (Answer{200, "{\"path\":\"" + archive + "\"}\n"}))
        << read_all(dir.path() + "/backend.log");
    EXPECT_EQ(filesBelow(dir.path() + "/tmp"),
              std::vector<std::string>{}); // the work folder is gone
    // Only the finished archive may be here: the refused a.zip left nothing, and no temporary file
    // remains beside the result.
    EXPECT_EQ(filesBelow(out), std::vector<std::string>{"case.ZIP"});
    const auto names = zip_names(archive);
    // Only the presence of these names is checked; the archive may hold more.
    for (const char* want :
         {"case.json", "ombrelix-case.json", "preview.png", "preset/preset-result.json",
          "preset/result.vtu", "params.json", "mesh_manifest.json", "assets/mesh/m-000001/mesh.msh",
          "assets/geometry/g-000001/model.step"})
        EXPECT_NE(std::find(names.begin(), names.end(), want), names.end()) << want;

    // Unpacked into the library, it is a case whose header lists its files.
    const std::string unpacked = library + "/exported";
    for (const auto& [name, bytes] : zip_members(archive)) {
        // Checked before the name is joined to a path, so an entry that fails stops the test
        // before it is written.
        ASSERT_TRUE(safeRelativeFilePath(name)) << name;
        write_file(unpacked + "/" + name, bytes);
    }
    EXPECT_EQ(read_all(unpacked + "/preview.png"), png);
    EXPECT_EQ(read_all(unpacked + "/preset/result.vtu"), vtu);
    const std::string header = read_all(unpacked + "/ombrelix-case.json");
    EXPECT_EQ(member(header, {"format"}), "ombrelix-case-candidate");
    EXPECT_EQ(member(header, {"version"}), "1");
    kor::json::Value inventory = kor::json::Value::array();
    // Counted afresh from the unpacked files and compared as text, so the order and every field
    // have to agree, not just the names.
    for (const auto& f : candidateFileInventory(unpacked).value)
        inventory.push_back(f.toJSON());
    EXPECT_EQ(member(header, {"files"}), kor::json::to_string(inventory));
    const std::string caseFile = read_all(unpacked + "/case.json");
    EXPECT_EQ(member(caseFile, {"case_id"}), "exported");
    EXPECT_EQ(member(caseFile, {"authoring_mode"}), "mesh_bound");
    EXPECT_EQ(member(caseFile, {"supports_run"}), "true");
    EXPECT_EQ(member(caseFile, {"editable"}), "true");
    EXPECT_EQ(member(caseFile, {"preview_image"}), "preview.png");
    const auto preset = readPresetResultPackage(unpacked);
    ASSERT_TRUE(preset.found) << preset.err.text();
    EXPECT_EQ(preset.package.ToolIdentity, "fixture-tool");
    // The expected side is printed, parsed and printed again, so both sides have been through the
    // same parser and differ only if their content does.
    EXPECT_EQ(
        member(header, {"preset"}),
        kor::json::to_string(parsed(kor::json::to_string(presetPackageJSON(preset.package)))));

    // The program has been running since before this folder was written, so the library has to
    // pick up a new case without a restart.
    const Answer detail = get("/api/cases/exported");
    ASSERT_EQ(detail.first, 200) << detail.second;
    EXPECT_EQ(member(detail.second, {"authoring_mode"}), "mesh_bound");
    const Answer again = post("/api/cases/exported/projects", R"({"name":"Again"})");
    ASSERT_EQ(again.first, 200) << again.second;
    const auto views =
        parsed(get("/api/projects/" + member(again.second, {"projectId"}) + "/job-views").second);
    ASSERT_EQ(views.items().size(), 1u);
    const std::string view = kor::json::to_string(views.items()[0]);
    EXPECT_EQ(member(view, {"status"}), "DONE");
    // The artifact id equals the digest of the original bytes, so the result came through export,
    // unpacking and import unchanged.
    EXPECT_EQ(member(view, {"active_result_set", "canonical", "artifact_id"}), sha(vtu));

    // A second export replaces the archive whole; a link at the path is refused.
    const std::string jpeg = dir.path() + "/cover.jpeg";
    write_file(jpeg, "\xff\xd8\xff\xe0 cover");
    // Same path as before with another cover; preview.jpeg in the list shows that the new archive
    // took the old one's place.
    ASSERT_EQ(exportCase(archive, "exported", jpeg).first, 200);
    const auto replaced = zip_names(archive);
    EXPECT_NE(std::find(replaced.begin(), replaced.end(), "preview.jpeg"), replaced.end());
    write_file(dir.path() + "/victim.zip", "victim");
    fs::create_symlink(dir.path() + "/victim.zip", out + "/link.zip");
    EXPECT_EQ(exportCase(out + "/link.zip", "exported", jpeg),
              (Answer{400, error("path must not be a symbolic link")}));
    // The refusal alone is not enough: the file the link points to must also keep its content.
    EXPECT_EQ(read_all(dir.path() + "/victim.zip"), "victim");
}

// Goes from bad requests to bad project files, putting each broken file back before the next step
// so that one refusal does not hide another.
TEST_F(CaseCandidateRoutes, RefusalsAnswerTheirStatus)
{
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "screenshot";
    // The screenshot goes in first, or exports without a cover would stop at the missing
    // screenshot and not at the fault under test.
    ASSERT_EQ(of(http->Put("/api/projects/" + projectID + "/preview", png, "image/png")).first,
              200);
    const std::string out = dir.path() + "/out";
    const std::string base = "/api/projects/" + projectID + "/export-case";
    EXPECT_EQ(post(base, R"({"path":"/x.zip","extra":1})"), (Answer{400, error("invalid json")}));
    // These bodies have no metadata and no job, yet the answer is about the path, so the path is
    // checked before the rest.
    EXPECT_EQ(post(base, R"({"path":"x.zip"})"), (Answer{400, error("path must be absolute")}));
    EXPECT_EQ(post(base, R"({"path":" "})"), (Answer{400, error("path is required")}));
    EXPECT_EQ(post(base, R"({"path":"/x.tar"})"), (Answer{400, error("path must end with .zip")}));
    EXPECT_EQ(
        exportCase(out + "/a.zip", "a/b"),
        (Answer{400, error("invalid case candidate: case_id is required and must be path-safe")}));
    // An unknown job and an unknown project get the same answer, which does not tell which of the
    // two is missing.
    EXPECT_EQ(exportCase(out + "/a.zip", "c", "", "no-such-job"),
              (Answer{404, error("project or preset job not found")}));
    EXPECT_EQ(
        post("/api/projects/missing/export-case",
             R"({"path":"/tmp/a.zip","metadata":{"case_id":"c","name":"n"},"preset_job_id":"j"})"),
        (Answer{404, error("project or preset job not found")}));

    // A job of another project is refused.
    const Answer other = post("/api/cases/preset/projects", R"({"name":"Other"})");
    // Made from the same case, so its job has a result too; belonging to another project is what
    // sets it apart.
    ASSERT_EQ(other.first, 200);
    const auto otherViews =
        parsed(get("/api/projects/" + member(other.second, {"projectId"}) + "/job-views").second);
    const std::string otherJob = member(kor::json::to_string(otherViews.items()[0]), {"job", "id"});
    EXPECT_EQ(
        exportCase(out + "/a.zip", "c", "", otherJob),
        (Answer{
            400,
            error("invalid case candidate: preset job must be a succeeded job in this project")}));

    // A mesh file name that climbs out of its folder is refused.
    const std::string folder = dir.path() + "/projects/" + projectID;
    // Kept as text, so that the manifest can be put back byte for byte after the refusal.
    const std::string manifest = read_all(folder + "/mesh_manifest.json");
    auto changed = parsed(manifest);
    changed.find("generations")
        ->items()[0]
        .set("files", parsed(R"([{"name":"../../../../backend.log"}])"));
    write_file(folder + "/mesh_manifest.json", kor::json::to_string(changed));
    EXPECT_EQ(exportCase(out + "/a.zip", "c"),
              (Answer{400, error("invalid case candidate: unsafe mesh asset")}));
    write_file(folder + "/mesh_manifest.json", manifest);
    // An asset named in a manifest but absent answers 404.
    fs::rename(folder + "/assets/mesh/m-000001/mesh.msh", folder + "/mesh.msh.away");
    EXPECT_EQ(exportCase(out + "/a.zip", "c"),
              (Answer{404, error("project or preset job not found")}));
    fs::rename(folder + "/mesh.msh.away", folder + "/assets/mesh/m-000001/mesh.msh");
    // A seed that fails the mesh-bound checks is refused.
    write_file(folder + "/assets/mesh/m-000001/mesh.msh", "changed mesh");
    EXPECT_EQ(exportCase(out + "/a.zip", "c"),
              (Answer{400, error("invalid case candidate: simulation seed does not satisfy the "
                                 "mesh-bound case contract")}));
    write_file(folder + "/assets/mesh/m-000001/mesh.msh", "$MeshFormat fixture");
    // Succeeds once everything is put back, which shows that the refusals above came from the
    // changes alone. It also leaves the a.zip expected at the end.
    EXPECT_EQ(exportCase(out + "/a.zip", "c").first, 200);

    // Saving the project's authoring after the preset job makes its result stale.
    const Answer authoring = get("/api/projects/" + projectID + "/authoring");
    ASSERT_EQ(authoring.first, 200);
    // Sends back the parameters and result control just read, unchanged, so the save itself is
    // enough to make the result stale, even with equal values.
    kor::json::Value save = kor::json::Value::record();
    save.set("expected_authoring_version", member(authoring.second, {"authoring_version"}));
    save.set("params", *parsed(authoring.second).find("params"));
    save.set("result_control", *parsed(authoring.second).find("result_control"));
    const Answer saved = of(http->Put("/api/projects/" + projectID + "/authoring",
                                      kor::json::to_string(save), "application/json"));
    ASSERT_EQ(saved.first, 200) << saved.second;
    EXPECT_EQ(exportCase(out + "/b.zip", "c"),
              (Answer{409, error("preset result does not match the current project")}));
    // The refused b.zip must not appear, and the work folder must be empty after refusals as well
    // as after a success.
    EXPECT_EQ(filesBelow(out), std::vector<std::string>{"a.zip"});
    EXPECT_EQ(filesBelow(dir.path() + "/tmp"), std::vector<std::string>{});
}
