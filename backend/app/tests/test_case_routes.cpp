// Cases: the package's inventory, archive and copy; the mesh-bound checks
// against one valid fixture case and its broken variants; and the case
// routes through the real program with a library on disk (listing, status,
// detail, preview, a project from a case with its preset job).
#include "CaseChecks.h"
#include "CasePackage.h"
#include "JsonText.h"
#include "case_fixture.h"
#include "route_helpers.h"
#include "zip_reading.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

using namespace kor::app;
using namespace kor::app::program_test;
using namespace kor::app::case_test;
using kor::app::zip_test::zip_names;
namespace fs = std::filesystem;
using Answer = std::pair<int, std::string>;

// Builds one folder step by step and checks the file list and the archive against it. The folder
// ends with six files, five of them in the inventory, and a link added last must make both walks
// fail.
TEST(CasePackage, InventoryIsSortedHashedAndLeavesOutTheTopHeader)
{
    TempDir dir;
    const std::string c = dir.path() + "/case";
    write_file(c + "/ombrelix-case.json", "{}");
    // With only the top header present the inventory is empty and not an error about the folder's
    // contents.
    EXPECT_TRUE(candidateFileInventory(c).value.empty());
    write_file(c + "/geometry_manifest.json", "g");
    write_file(c + "/geometry-info/geometry-info.json", "i");
    write_file(c + "/preset/series/000000/000000.vtu", "f");
    write_file(c + "/preset/result.vtu", "r");
    // Same file name one level down. The exclusion goes by the path from the case folder, not by
    // the bare name, so this one must stay in the inventory.
    write_file(c + "/sub/ombrelix-case.json", "h");
    const auto inv = candidateFileInventory(c);
    ASSERT_FALSE(inv.err) << inv.err.text();
    std::vector<std::string> paths;
    for (const auto& f : inv.value)
        paths.push_back(f.Path);
    // Order is by the bytes of the relative path: '-' (0x2D) sorts before '_' (0x5F), so
    // geometry-info/ comes ahead of geometry_manifest.json, although it was written second.
    EXPECT_EQ(paths, (std::vector<std::string>{"geometry-info/geometry-info.json",
                                               "geometry_manifest.json", "preset/result.vtu",
                                               "preset/series/000000/000000.vtu",
                                               "sub/ombrelix-case.json"}));
    // Index 2 is preset/result.vtu in the sorted list above. Its content is the single byte "r",
    // which gives both the expected hash and the size of 1.
    EXPECT_EQ(inv.value[2].SHA256, sha("r"));
    EXPECT_EQ(inv.value[2].Size, 1);
    // A second walk over an unchanged folder must give the same entries in the same order, hashes
    // and sizes included.
    EXPECT_EQ(candidateFileInventory(c).value, inv.value);

    // The archive holds every file, the header too, depth-first by name.
    const std::string zip = dir.path() + "/out/case.zip";
    // The call returns an error value that is truthy on failure, hence the inverted assert. The
    // out folder does not exist yet, so the call also has to create the parent of its target.
    ASSERT_FALSE(zipDirectoryAtomic(c, zip));
    EXPECT_EQ(zip_names(zip), (std::vector<std::string>{
                                  "geometry-info/geometry-info.json", "geometry_manifest.json",
                                  "ombrelix-case.json", "preset/result.vtu",
                                  "preset/series/000000/000000.vtu", "sub/ombrelix-case.json"}));

    // A link inside the folder ends the walk; the old archive stays whole.
    fs::create_symlink("/etc/passwd", c + "/stolen");
    // The link points at a readable file outside the case folder, so following it would carry
    // foreign content into the inventory or the archive.
    EXPECT_TRUE(candidateFileInventory(c).err);
    EXPECT_TRUE(zipDirectoryAtomic(c, zip));
    // Six names are the five inventory entries plus the top header, which shows that the failed
    // second run did not touch the first archive.
    EXPECT_EQ(zip_names(zip).size(), 6u);
    // Nothing but the finished archive may remain in the folder, so a failed run has to clear away
    // whatever it wrote on the way.
    for (const auto& e : fs::directory_iterator(dir.path() + "/out"))
        EXPECT_EQ(e.path().filename(), "case.zip");
}

TEST(CasePackage, CopyRefusesFoldersAndReplacesTheDestinationWhole)
{
    TempDir dir;
    const std::string d = dir.path();
    fs::create_directories(d + "/folder");
    // The source is checked before the destination is prepared: the refused copy must not even
    // create the parent folder "new".
    EXPECT_EQ(copyRegularFile(d + "/folder", d + "/new/x").text(), "source is not a regular file");
    EXPECT_FALSE(fs::exists(d + "/new"));
    // A destination hard-linked to a blob is replaced, not written through.
    write_file(d + "/blob", "blob bytes");
    // After this, dest and blob are two names for one inode. Opening dest for writing would change
    // blob as well; putting a new file in its place breaks the tie and leaves blob with its old
    // bytes.
    fs::create_hard_link(d + "/blob", d + "/dest");
    write_file(d + "/src", "new");
    ASSERT_FALSE(copyRegularFile(d + "/src", d + "/dest"));
    EXPECT_EQ(read_all(d + "/dest"), "new");
    EXPECT_EQ(read_all(d + "/blob"), "blob bytes");

    // The writer creates missing parent folders, indents by two spaces, puts each array element on
    // its own line and ends the file with a newline.
    ASSERT_FALSE(writeIndentedJSON(d + "/deep/doc.json", kor::json::parse(R"({"a":[1]})").value));
    EXPECT_EQ(read_all(d + "/deep/doc.json"), "{\n  \"a\": [\n    1\n  ]\n}\n");
}

TEST(CaseChecks, BrokenVariantsOfAValidCaseFailWithTheirReason)
{
    // One row of the table: breakIt gets the case folder and damages it in one way, and want is
    // the exact error text expected afterwards.
    struct Variant {
        const char* name;
        std::function<void(const std::string&)> breakIt;
        std::string want; // "" passes
    };
    const std::vector<Variant> variants = {
        {"valid", [](const std::string&) {}, ""},
        {"no params", [](const std::string& c) { fs::remove(c + "/params.json"); },
         "Mesh-bound case is missing params.json"},
        {"no selections", [](const std::string& c) { fs::remove(c + "/selections.json"); },
         "Mesh-bound case is missing selections.json"},
        {"generation differs in case",
         [](const std::string& c) {
             // Only the letter case differs from the g-000001 folder used by the fixture, so this
             // row pins down that generation ids are compared case-sensitively.
             write_file(c + "/selections.json", R"({"geometry_generation_id":"G-000001"})");
         },
         "case selections and active geometry generations differ"},
        {"geometry asset changed",
         [](const std::string& c) {
             write_file(c + "/assets/geometry/g-000001/model.step", "changed");
         },
         "validate Mesh-bound case geometry asset: declared asset content hash mismatch"},
        {"geometry asset is a link",
         [](const std::string& c) {
             // The file has to go first, because create_symlink fails when the path already
             // exists. The expected text then says "missing", so a link counts as no file at all
             // and its target is not hashed.
             fs::remove(c + "/assets/geometry/g-000001/model.step");
             fs::create_symlink("/etc/hostname", c + "/assets/geometry/g-000001/model.step");
         },
         "validate Mesh-bound case geometry asset: declared asset file is missing"},
        {"topology of another source",
         [](const std::string& c) {
             write_file(c + "/geometry-info/geometry-info.json", R"({"generated_from":"x"})");
         },
         "Mesh-bound case topology belongs to a different geometry source"},
        {"solver mesh changed",
         [](const std::string& c) {
             // The mesh file and its binding sit in the same generation folder but fail with
             // different texts: the mesh as an identity mismatch, the binding as a content hash
             // mismatch.
             write_file(c + "/assets/mesh/m-000001/mesh.msh", "other mesh");
         },
         "Mesh-bound case solver mesh identity mismatch"},
        {"binding changed",
         [](const std::string& c) { write_file(c + "/assets/mesh/m-000001/binding.json", "{}"); },
         "validate Mesh-bound case mesh binding asset: declared asset content hash mismatch"},
    };
    // Each variant gets a fresh folder and a fresh valid case, so one breakage can't hide or cause
    // another. The name is streamed into the failure message to tell the rows apart.
    for (const Variant& v : variants) {
        TempDir dir;
        const std::string c = dir.path() + "/case";
        write_case(c, "{}");
        v.breakIt(c);
        const auto mode = inspectCaseAuthoringMode(c, true);
        // A success carries an empty error text, which is why the valid row can use "" in the same
        // comparison.
        EXPECT_EQ(mode.err.text(), v.want) << v.name;
        if (v.want.empty()) {
            EXPECT_EQ(mode.value, "mesh_bound");
        }
    }
    // Unsafe names are refused before anything is read.
    EXPECT_EQ(readDeclaredCaseAsset("/", "mesh", "../etc", "passwd", {{"passwd", "x", 0, false}})
                  .err.text(),
              "asset generation or file name is unsafe");
}

// Starts a separate server process on its own temporary library for each test. Member order
// matters: library is built from dir, and members are destroyed in reverse, so the client goes
// first, then the program, and the temporary folder last.
struct CaseRoutes : ::testing::Test {
    TempDir dir;
    std::string library = dir.path() + "/cases";
    std::unique_ptr<Program> program;
    std::unique_ptr<httplib::Client> http;

    // Lays out the library before the server starts: coil is the full case, bare has a blank id,
    // broken fails the checks, and lostasset passes them but can't be copied. A failed assert here
    // keeps the test body from running.
    void SetUp() override
    {
        const std::string root = dir.path() + "/projects";
        fs::create_directories(root);
        write_case(library + "/coil",
                   R"({"case_id":"coil","name":"Coil","tags":["2d"],"supports_run":false,)"
                   R"("run_disabled_reason":"demo","preview_image":"preview.png"})");
        // The explicit length of 8 covers exactly the PNG signature; the text after it is filler,
        // so the file has an image's opening bytes but is not a decodable picture.
        write_file(library + "/coil/preview.png", std::string("\x89PNG\r\n\x1a\n", 8) + "img");
        // Job a is stored as RUNNING with a foreign id and project, and job b below as FAILED
        // without a name or project. Both must come out rewritten when a project is made from the
        // case.
        write_file(
            library + "/coil/jobs/a/job.json",
            R"({"job_id":"old","project_id":"x","name":"n","status":"RUNNING","kind":"solve"})");
        write_file(library + "/coil/jobs/a/output/result.vtu", "result");
        write_file(library + "/coil/jobs/b/job.json", R"({"job_id":"old2","status":"FAILED"})");
        write_case(library + "/bare", R"({"case_id":"  "})");
        write_case(library + "/broken", R"({"name":"Broken"})");
        // Changing the mesh after write_case leaves the recorded identity pointing at the old
        // bytes, so this case fails the checks and is the one counted as skipped.
        write_file(library + "/broken/assets/mesh/m-000001/mesh.msh", "changed");
        write_case(library + "/lostasset", R"({"name":"Lost"})");
        // An older generation whose file is gone: the checks pass, the copy fails.
        auto manifest = kor::json::parse(read_all(library + "/lostasset/mesh_manifest.json")).value;
        // The entry is appended to the generations the fixture already wrote, so the existing mesh
        // generation stays intact and only the added m-000000 lacks its file.
        manifest.find("generations")
            ->push_back(
                kor::json::parse(R"({"id":"m-000000","files":[{"name":"gone.msh","sha256":"00"}]})")
                    .value);
        write_file(library + "/lostasset/mesh_manifest.json", kor::json::to_string(manifest));
        // A plain file beside the case folders. It is neither listed nor counted as skipped.
        write_file(library + "/readme.txt", "not a case");
        // Port 0 lets the system choose a free port, so runs don't collide; the real number is
        // learned from wait_for_port. The library location reaches the program through its
        // environment.
        program = std::make_unique<Program>(
            root, dir.path() + "/backend.log",
            std::vector<std::string>{"--data-dir", root, "--port", "0"}, OMBRELIX_BACKEND_PROGRAM,
            std::vector<std::string>{"APP_CASE_LIBRARY_DIR=" + library});
        const int port = program->wait_for_port();
        ASSERT_GT(port, 0) << read_all(dir.path() + "/backend.log");
        http = std::make_unique<httplib::Client>("127.0.0.1", port);
        http->set_read_timeout(std::chrono::seconds(60));
    }
    static Answer of(const httplib::Result& r)
    {
        // A request that got no response becomes status -1 with an empty body, so a comparison
        // fails with a readable value instead of reading through an empty result.
        return r ? Answer{r->status, r->body} : Answer{-1, ""};
    }
    Answer get(const std::string& path) { return of(http->Get(path)); }
    Answer post(const std::string& path, const std::string& body)
    {
        return of(http->Post(path, body, "application/json"));
    }
};

TEST_F(CaseRoutes, LibraryListsValidCasesAndSkipsTheRest)
{
    const Answer list = get("/api/cases");
    ASSERT_EQ(list.first, 200) << list.second;
    const auto doc = kor::json::parse(list.second).value;
    // SetUp writes four case folders; broken drops out, which leaves three, in the order of their
    // names.
    ASSERT_EQ(doc.items().size(), 3u) << list.second;
    // The stored case_id is only blanks, so the folder name takes its place, while the absent name
    // and category fall back to fixed defaults.
    EXPECT_EQ(doc.items()[0].find("case_id")->text(), "bare");
    EXPECT_EQ(doc.items()[0].find("name")->text(), "Unnamed Case");
    EXPECT_EQ(doc.items()[0].find("category")->text(), "other");
    EXPECT_EQ(doc.items()[1].find("case_id")->text(), "coil");
    EXPECT_FALSE(doc.items()[1].find("supports_run")->as_bool());
    EXPECT_EQ(kor::json::to_string(*doc.items()[1].find("tags")), R"(["2d"])");
    EXPECT_EQ(doc.items()[2].find("case_id")->text(), "lostasset");
    // Compared as raw text, so key order and the closing newline are part of the check. The counts
    // add up to the four folders: three valid, one skipped.
    EXPECT_EQ(get("/api/cases/status").second,
              R"({"root":")" + library +
                  R"(","exists":true,"case_count":3,"skipped_count":1})"
                  "\n");

    const Answer detail = get("/api/cases/coil");
    EXPECT_EQ(detail.first, 200);
    // Only names directly in the case folder appear: jobs/a/job.json exists but is not listed.
    EXPECT_EQ(member(detail.second, {"files"}),
              R"(["geometry_manifest.json","mesh_manifest.json","params.json","preview.png",)"
              R"("result_control.json","selections.json"])");
    EXPECT_EQ(member(detail.second, {"has_mesh"}), "true");
    // A case that fails the checks, an unknown id, a parent-folder id and a plain file all get the
    // same answer, so the caller can't tell them apart.
    for (const char* id : {"broken", "missing", "..", "readme.txt"})
        EXPECT_EQ(get(std::string("/api/cases/") + id),
                  (Answer{404, "{\"error\":\"case not found\"}\n"}))
            << id;
    EXPECT_EQ(get("/api/cases/coil/preview").first, 200);
    // The case exists but has no preview, and this route answers in plain text rather than with
    // the JSON error used above.
    EXPECT_EQ(get("/api/cases/bare/preview"), (Answer{404, "404 page not found\n"}));
    EXPECT_EQ(post("/api/cases/catalog/refresh", ""),
              (Answer{400, "{\"error\":\"case catalog disabled\"}\n"}));
}

TEST_F(CaseRoutes, ProjectFromACaseCopiesTheTemplateAndItsPresetJobs)
{
    // An empty body is refused, whereas "{}" further down gets past that point, so the name may be
    // left out but the JSON object may not.
    EXPECT_EQ(post("/api/cases/coil/projects", "").first, 400);
    const Answer made = post("/api/cases/coil/projects", R"({"name":"From case"})");
    ASSERT_EQ(made.first, 200) << made.second;
    const std::string id = member(made.second, {"projectId"});
    const Answer project = get("/api/projects/" + id);
    EXPECT_EQ(member(project.second, {"source_case_id"}), "coil");
    // The case's run restriction travels into the project together with its reason, so the project
    // still shows why it can't be run.
    EXPECT_EQ(member(project.second, {"supports_run"}), "false");
    EXPECT_EQ(member(project.second, {"run_disabled_reason"}), "demo");
    const std::string folder = dir.path() + "/projects/" + id;
    EXPECT_EQ(read_all(folder + "/params.json"),
              R"({"model":{"problem_type":"magnetostatic","dimension":2}})");
    EXPECT_EQ(read_all(folder + "/assets/mesh/m-000001/mesh.msh"), "$MeshFormat fixture");
    EXPECT_EQ(read_all(folder + "/assets/geometry/g-000001/model.step"), "ISO-10303-21; fixture");

    // Both preset jobs are finished jobs of the new project under new ids.
    int done = 0;
    // The checks hold for both jobs although they started as RUNNING and FAILED: status, project,
    // name and id are replaced, with the name taken from the new project.
    for (const auto& e : fs::directory_iterator(folder + "/jobs")) {
        const auto job = kor::json::parse(read_all(e.path().string() + "/job.json")).value;
        EXPECT_EQ(job.find("status")->text(), "DONE");
        EXPECT_EQ(job.find("project_id")->text(), id);
        EXPECT_EQ(job.find("name")->text(), "From case");
        EXPECT_NE(job.find("job_id")->text(), "old");
        // Only job a came with an output file, so the total of 1 shows that outputs are copied
        // along and that none is made up for job b.
        done += fs::exists(e.path() / "output/result.vtu") ? 1 : 0;
    }
    EXPECT_EQ(done, 1);

    // A manifest entry whose asset is missing fails and leaves no project.
    const auto before = kor::json::parse(get("/api/projects").second).value.items().size();
    // lostasset appears in the listing, so the failure comes only when the copy reaches gone.msh.
    // The project count taken beforehand proves that the half-made project was removed.
    EXPECT_EQ(post("/api/cases/lostasset/projects", "{}"),
              (Answer{500, "{\"error\":\"copy case template failed\"}\n"}));
    EXPECT_EQ(kor::json::parse(get("/api/projects").second).value.items().size(), before);
    EXPECT_EQ(post("/api/cases/broken/projects", "{}").first, 404);
}

TEST_F(CaseRoutes, PresetResultPackageBecomesAPublishedDoneJob)
{
    const std::string vtu = "<VTKFile type=\"UnstructuredGrid\"/>";
    // Builds the package text with the true hash of vtu but a size given by the caller, so the
    // same text can describe a correct file or one with a wrong length.
    const auto package = [&](std::int64_t size) {
        return R"({"schema_version":2,"input_fingerprint":")" + sha("inputs") +
               R"(","tool_identity":"fixture-tool","dimension":2,"fields":[],)"
               R"("canonical":{"role":"canonical","path":"preset/result.vtu","sha256":")" +
               sha(vtu) + R"(","size":)" + std::to_string(size) + "}}";
    };
    // The library is read afresh on every request: cases may come while it runs.
    write_case(library + "/preset", R"({"name":"Preset"})");
    write_file(library + "/preset/preset/preset-result.json",
               package(static_cast<std::int64_t>(vtu.size())));
    write_file(library + "/preset/preset/result.vtu", vtu);
    write_file(library + "/preset/jobs/a/job.json",
               R"({"status":"DONE"})"); // left alone: the package wins

    const Answer made = post("/api/cases/preset/projects", R"({"name":"P"})");
    ASSERT_EQ(made.first, 200) << made.second;
    const std::string id = member(made.second, {"projectId"});
    const auto views = kor::json::parse(get("/api/projects/" + id + "/job-views").second).value;
    ASSERT_TRUE(views.is_array());
    // Exactly one view means that the job under jobs/a was not imported next to the one made from
    // the package.
    ASSERT_EQ(views.items().size(), 1u) << kor::json::to_string(views);
    const std::string view = kor::json::to_string(views.items()[0]);
    EXPECT_EQ(member(view, {"status"}), "DONE") << view;
    // The job name is a fixed label joined to the project name, here "P".
    EXPECT_EQ(member(view, {"job", "name"}), "案例参考结果 · P");
    // The artifact id is the SHA-256 of the file's content, which is why the last request of this
    // part can fetch the bytes by a hash computed in the test.
    EXPECT_EQ(member(view, {"active_result_set", "canonical", "artifact_id"}), sha(vtu));
    // The store's summary of the job is finished too.
    const std::string jobID = member(view, {"job", "id"});
    EXPECT_EQ(member(read_all(dir.path() + "/projects/" + id + "/jobs/" + jobID + "/job.json"),
                     {"status"}),
              "DONE");
    EXPECT_EQ(get("/api/artifacts/" + sha(vtu)), (Answer{200, vtu}));

    // A canonical file one byte longer than declared fails, leaving no project.
    const auto before = kor::json::parse(get("/api/projects").second).value.items().size();
    write_case(library + "/long", R"({"name":"Long"})");
    // The hash still matches; only the size is off. The file has 34 bytes and the package declares
    // 33, so a matching hash alone must not be enough.
    write_file(library + "/long/preset/preset-result.json",
               package(static_cast<std::int64_t>(vtu.size()) - 1));
    write_file(library + "/long/preset/result.vtu", vtu);
    EXPECT_EQ(post("/api/cases/long/projects", "{}"),
              (Answer{500, "{\"error\":\"copy case template failed\"}\n"}));
    // This version parses as JSON but has no fingerprint, hash or size, and its fields value is
    // null rather than a list.
    write_file(
        library + "/long/preset/preset-result.json",
        R"({"schema_version":2,"fields":null,"canonical":{"role":"canonical","path":"preset/result.vtu"}})");
    EXPECT_EQ(post("/api/cases/long/projects", "{}").first, 500);
    EXPECT_EQ(kor::json::parse(get("/api/projects").second).value.items().size(), before);
    // The client sees only a general failure, so the actual reasons are looked up in the server
    // log. The log belongs to this test alone, because SetUp starts a new program in a new folder.
    const std::string log = read_all(dir.path() + "/backend.log");
    EXPECT_NE(log.find("artifact content does not match its identity"), std::string::npos);
    EXPECT_NE(log.find("invalid case candidate: invalid preset result package"), std::string::npos);
}
