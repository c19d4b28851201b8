// The CAD document routes through the real backend with the stand-in edit
// session: the document read, previews that store nothing, commits that
// publish a new generation under the version guard, the old generation
// removed, an unchanged edit answered from the stored publication.
#include "JsonText.h"
#include "cad_stand_in.h"
#include "route_helpers.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

using namespace kor::app::program_test;
namespace fs = std::filesystem;

namespace {

constexpr const char* kJson = "application/json";

// Fixture for one test: SetUp starts a backend on an empty directory and creates one project
// without geometry, so edits begin at version 0 with an empty geometry id. The directory is
// declared first and therefore destroyed last, after the client and the backend that uses it.
struct CadDocumentRoutes : ::testing::Test {
    TempDir dir;
    std::string root, script;
    std::unique_ptr<Program> program;
    std::unique_ptr<httplib::Client> http;
    std::string project;

    void SetUp() override
    {
        root = dir.path() + "/projects";
        fs::create_directories(root);
        script = kor::app::stand_in::write(dir.path());
        // The macro must be a string literal, since it is joined to the text before it at compile
        // time. It hands the script the path of the formwright program.
        std::vector<std::string> env = {"APP_FORMWRIGHT_COMMAND=" + script,
                                        "KOR_STAND_IN_FORMWRIGHT=" OMBRELIX_FORMWRIGHT_PROGRAM};
        for (std::string& e : sanitizer_environment())
            env.push_back(std::move(e));
        program =
            std::make_unique<Program>(root, dir.path() + "/backend.log",
                                      std::vector<std::string>{"--data-dir", root, "--port", "0"},
                                      OMBRELIX_BACKEND_PROGRAM, env);
        const int port = program->wait_for_port();
        // A fatal assertion shows the backend's log, the only place where a failed start explains
        // itself.
        ASSERT_GT(port, 0) << read_all(dir.path() + "/backend.log");
        http = std::make_unique<httplib::Client>("127.0.0.1", port);
        http->set_read_timeout(std::chrono::seconds(60));
        const auto created = http->Post("/api/projects", "{\"name\":\"cad\"}", kJson);
        ASSERT_TRUE(created);
        project = member(created->body, {"projectId"});
    }
    // Posts one edit and returns status and body; -1 with an empty body stands for a request that
    // got no answer.
    std::pair<int, std::string> edit(const std::string& body)
    {
        const auto r = http->Post("/api/projects/" + project + "/cad-document", body, kJson);
        return r ? std::pair{r->status, r->body} : std::pair{-1, std::string()};
    }
    std::pair<int, std::string> get(const std::string& path)
    {
        const auto r = http->Get("/api/projects/" + project + path);
        return r ? std::pair{r->status, r->body} : std::pair{-1, std::string()};
    }
    // Counts the lines of the run log. Tests compare the count before and after a request to tell
    // whether it started another session.
    std::size_t runs() const
    {
        const std::string log = read_all(dir.path() + "/runs.log");
        return static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
    }
    // Directory of one generation on disk, used to check which generations were published, kept or
    // removed.
    std::string generationDir(const std::string& g) const
    {
        return root + "/" + project + "/assets/geometry/" + g;
    }
};

// Builds an edit body from raw parts: ops must already be JSON text, and geometry and action are
// not escaped. For example, ("", 0, "preview", kBox) gives an empty geometry_id, version 0 and the
// box list. The body must end in its closing brace, because the export test cuts off that
// character to add more fields.
std::string request(const std::string& geometry, int version, const std::string& action,
                    const std::string& ops)
{
    return R"({"geometry_id":")" + geometry + R"(","version":)" + std::to_string(version) +
           R"(,"action":")" + action + R"(","operations":)" + ops + "}";
}

const std::string kBox = R"([{"id":"a","kind":"box"}])";
// Starts with the same operation as kBox and adds one, so the "ops" count in an answer tells which
// list was evaluated: 1 or 2.
const std::string kTwo = R"([{"id":"a","kind":"box"},{"id":"b","kind":"sphere"}])";

TEST_F(CadDocumentRoutes, EditsAnEmptyProjectIntoAModel)
{
    auto fresh = get("/cad-document");
    ASSERT_EQ(fresh.first, 200) << fresh.second;
    EXPECT_EQ(member(fresh.second, {"has_geometry"}), "false");
    // Version 0 is what the first edit has to send, together with an empty geometry id.
    EXPECT_EQ(member(fresh.second, {"document", "version"}), "0");

    // A preview stores nothing and answers the stored document.
    auto preview = edit(request("", 0, "preview", kBox));
    ASSERT_EQ(preview.first, 200) << preview.second;
    EXPECT_EQ(member(preview.second, {"preview"}), R"({"bodies":1,"ops":1})");
    EXPECT_EQ(member(preview.second, {"document", "version"}), "0");
    // The same preview passes again at version 0, which it could not if the first one had raised
    // the version.
    EXPECT_EQ(edit(request("", 0, "preview", kBox)).first, 200);

    // A commit without a geometry id in a project without models creates the model and makes it
    // the active one. Its document then names the new id and goes from version 0 to 1.
    auto commit = edit(request("", 0, "commit", kBox));
    ASSERT_EQ(commit.first, 200) << commit.second;
    const std::string id = member(commit.second, {"document", "geometry_id"});
    EXPECT_EQ(id.size(), 12u);
    EXPECT_EQ(member(commit.second, {"document", "version"}), "1");
    EXPECT_EQ(member(commit.second, {"geometry", "active_id"}), id);
    // member() gives the items as JSON text, which is parsed again to walk the array.
    const auto items = kor::json::parse(member(commit.second, {"geometry", "items"})).value;
    ASSERT_EQ(items.items().size(), 1u);
    const auto& item = items.items()[0];
    EXPECT_EQ(item.find("name")->text(), "CAD");
    EXPECT_EQ(item.find("generation")->text(), "g-000001");
    EXPECT_EQ(item.find("source_name")->text(), "cad_edited.step");
    // The names are joined in order, each followed by a space, so one comparison checks the files,
    // their order and that there are no others.
    std::string names;
    for (const auto& f : item.find("files")->items())
        names += f.find("name")->text() + " ";
    EXPECT_EQ(names, "cad_edited.step geometry_regions.json cad_edit_publication_v2.json ");
    EXPECT_TRUE(fs::exists(generationDir("g-000001") + "/cad_edited.step"));

    // The stale version and a project's model chosen by nobody.
    EXPECT_EQ(edit(request(id, 0, "commit", kTwo)),
              (std::pair<int, std::string>{
                  409, "{\"error\":\"CAD document changed; reload before editing\"}\n"}));
    // The version is current here, so the refusal is about the missing model id: once a project
    // has a model, an edit must name it. An unknown id is also a conflict, and action names are
    // matched by case.
    EXPECT_EQ(edit(request("", 1, "commit", kTwo)),
              (std::pair<int, std::string>{
                  409, "{\"error\":\"select a geometry model before editing\"}\n"}));
    EXPECT_EQ(edit(request("nope", 1, "commit", kTwo)).first, 409);
    EXPECT_EQ(edit(request(id, 1, "Commit", kTwo)),
              (std::pair<int, std::string>{422, "{\"error\":\"unknown CAD edit action\"}\n"}));
    EXPECT_EQ(edit("not json").first, 400);

    // An unchanged preview is answered from the stored publication.
    const std::size_t before = runs();
    auto reused = edit(request(id, 1, "preview", kBox));
    ASSERT_EQ(reused.first, 200) << reused.second;
    // The operations are those of the commit at version 1, so the stored counts can answer and the
    // run count stays the same.
    EXPECT_EQ(member(reused.second, {"preview"}), R"({"bodies":1,"ops":1})");
    EXPECT_EQ(runs(), before);

    // The next commit publishes g-000002 and removes g-000001.
    auto second = edit(request(id, 1, "commit", kTwo));
    ASSERT_EQ(second.first, 200) << second.second;
    EXPECT_EQ(member(second.second, {"preview"}), R"({"bodies":1,"ops":2})");
    EXPECT_EQ(member(second.second, {"document", "version"}), "2");
    EXPECT_TRUE(fs::exists(generationDir("g-000002") + "/cad_edit_publication_v2.json"));
    // Once the new generation is published, the directory of the one it replaces is gone.
    EXPECT_FALSE(fs::exists(generationDir("g-000001")));
    auto library = get("/geometry");
    ASSERT_EQ(library.first, 200) << library.second;
    EXPECT_NE(library.second.find("\"generation\":\"g-000002\""), std::string::npos)
        << library.second;
    auto read = get("/cad-document");
    EXPECT_EQ(member(read.second, {"document", "version"}), "2");
    EXPECT_EQ(member(read.second, {"has_geometry"}), "true");

    // Undo is a commit of the earlier list.
    auto undo = edit(request(id, 2, "undo", "[]"));
    ASSERT_EQ(undo.first, 200) << undo.second;
    EXPECT_EQ(member(undo.second, {"preview"}), R"({"bodies":1,"ops":1})");
    EXPECT_FALSE(fs::exists(generationDir("g-000002")));

    // A failing evaluation changes nothing.
    auto failed = edit(request(id, 3, "commit", R"([{"id":"a","kind":"box","stand_in":"fail"}])"));
    EXPECT_EQ(failed, (std::pair<int, std::string>{
                          422, "{\"error\":\"CAD operation a: stand-in failure\"}\n"}));
    EXPECT_EQ(member(get("/cad-document").second, {"document", "version"}), "3");
}

TEST_F(CadDocumentRoutes, EditsAnUploadedStepAndCarriesItsSource)
{
    httplib::MultipartFormDataItems items = {
        {"file", stepOf(dir.path(), kTwoBoxes), "Boxes.STEP", "application/octet-stream"}};
    const auto up = http->Post("/api/projects/" + project + "/geometry", items);
    ASSERT_TRUE(up && up->status == 200) << (up ? up->body : "no answer");
    // The edit must name the uploaded model. Its document has no edits yet, so the commit below
    // sends version 0.
    const std::string id = member(up->body, {"active_id"});
    auto doc = get("/cad-document");
    ASSERT_EQ(doc.first, 200) << doc.second;
    EXPECT_EQ(member(doc.second, {"has_geometry"}), "true");
    auto commit = edit(request(id, 0, "commit", kBox));
    ASSERT_EQ(commit.first, 200) << commit.second;
    // The uploaded file is carried into the new generation under a fixed name, and the document
    // points to that copy. Otherwise the source would be lost when g-000001 is removed below.
    EXPECT_EQ(member(commit.second, {"document", "source_name"}), "cad_source.step");
    EXPECT_EQ(member(commit.second, {"document", "source_generation"}), "g-000002");
    // The 13 characters are the opening token of a STEP file, which shows that the copy has STEP
    // content and is not an empty placeholder.
    EXPECT_EQ(read_all(generationDir("g-000002") + "/cad_source.step").substr(0, 13),
              "ISO-10303-21;");
    EXPECT_FALSE(fs::exists(generationDir("g-000001")));
    auto geometry = kor::json::parse(member(commit.second, {"geometry", "items"})).value;
    // The edit replaces the generation, not the model: the item keeps the id it got at upload.
    EXPECT_EQ(geometry.items().at(0).find("id")->text(), id);

    // The new generation's geometry through the real formwright import: two
    // boxes sharing the face at x = 1.
    auto info = get("/geometry-info");
    ASSERT_EQ(info.first, 200) << info.second;
    EXPECT_EQ(member(info.second, {"authority"}), "occt");
    EXPECT_EQ(member(info.second, {"geometry_generation_id"}), "g-000002");
    EXPECT_EQ(member(info.second, {"entities", "volumes"}), "[1,2]");
    // The import leaves its assembly file in the generation's directory.
    EXPECT_TRUE(fs::exists(generationDir("g-000002") + "/cad_geometry_assembly.json"));
    auto volumes = get("/face-volumes");
    ASSERT_EQ(volumes.first, 200) << volumes.second;
    EXPECT_EQ(member(volumes.second, {"authority"}), "occt");
    // Both routes must give the same mapping of faces to volumes, here compared as JSON text.
    EXPECT_EQ(member(volumes.second, {"face_volumes"}),
              member(info.second, {"topology", "face_volumes"}));
    auto topology = get("/cad-topology");
    ASSERT_EQ(topology.first, 200) << topology.second;
    EXPECT_EQ(member(topology.second, {"volumes"}), "[1,2]");
    // This route answers with volumes but has no "counts" member.
    EXPECT_EQ(member(topology.second, {"counts"}), "<absent>");
}

TEST_F(CadDocumentRoutes, AnEditWithoutBodiesKeepsItsGenerationUntilTheNextCommit)
{
    auto first = edit(request("", 0, "commit", kBox));
    ASSERT_EQ(first.first, 200) << first.second;
    const std::string id = member(first.second, {"document", "geometry_id"});
    // The extra field makes the evaluation yield no bodies. The commit still succeeds and raises
    // the version to 2, but publishes no generation.
    auto empty = edit(request(id, 1, "commit", R"([{"id":"a","kind":"box","stand_in":"empty"}])"));
    ASSERT_EQ(empty.first, 200) << empty.second;
    const auto item =
        kor::json::parse(member(empty.second, {"geometry", "items"})).value.items().at(0);
    EXPECT_EQ(item.find("status")->text(), "empty");
    // find() returns a null pointer for a missing member, so the item names no current generation.
    EXPECT_EQ(item.find("generation"), nullptr);
    // The item's CAD resources still refer to g-000001, so its directory has to stay; the document
    // records this as retained_generation.
    EXPECT_EQ(kor::json::to_string(*item.find("cad_resources")->items().at(0).find("generation")),
              "\"g-000001\"");
    EXPECT_EQ(member(empty.second, {"document", "retained_generation"}), "g-000001");
    EXPECT_TRUE(fs::exists(generationDir("g-000001")));
    auto again = edit(request(id, 2, "commit", kTwo));
    ASSERT_EQ(again.first, 200) << again.second;
    EXPECT_EQ(member(again.second, {"document", "retained_generation"}), "<absent>");
    // With a new generation published, nothing refers to the retained one, so both the mark and
    // the directory go. The empty commit used up no number: the new generation is g-000002, not
    // g-000003.
    EXPECT_FALSE(fs::exists(generationDir("g-000001")));
    EXPECT_TRUE(fs::exists(generationDir("g-000002")));
}

// A posted history over 10 000 operations is refused with the document
// left as it was, and a regions document that names another generation is
// a conflict that names its file, so that the user can replace it.
TEST_F(CadDocumentRoutes, RefusesLongHistoriesAndRegionDocumentsOfAnotherGeneration)
{
    auto first = edit(request("", 0, "commit", kBox));
    ASSERT_EQ(first.first, 200) << first.second;
    const std::string id = member(first.second, {"document", "geometry_id"});
    std::string ops;
    // The bound is inclusive, so this makes 10001 operations, o0 to o10000, one over the limit.
    // The first is preceded by "[" and the others by a comma.
    for (int i = 0; i <= 10000; ++i)
        ops +=
            std::string(i ? "," : "[") + R"({"id":"o)" + std::to_string(i) + R"(","kind":"box"})";
    // Cutting at the last ",{" drops o10000 and leaves exactly 10000 operations, the longest list
    // that is accepted. This must happen before ops gets its own closing bracket.
    const std::string limit = ops.substr(0, ops.rfind(",{")) + "]";
    ops += "]";
    for (const char* action : {"commit", "preview"})
        EXPECT_EQ(
            edit(request(id, 1, action, ops)),
            (std::pair<int, std::string>{422, "{\"error\":\"invalid CAD document history\"}\n"}))
            << action;
    // The refused commit has left the version at 1, so the preview below can still send it.
    EXPECT_EQ(member(get("/cad-document").second, {"document", "version"}), "1");
    auto longest = edit(request(id, 1, "preview", limit));
    // Only the start of the body is printed, as an answer about 10000 operations could be very
    // long.
    ASSERT_EQ(longest.first, 200) << longest.second.substr(0, 300);
    EXPECT_EQ(member(longest.second, {"preview"}), R"({"bodies":1,"ops":10000})");

    // The file is replaced, not written through: it is a link to a shared blob.
    const std::string regions = generationDir("g-000001") + "/geometry_regions.json";
    fs::remove(regions);
    // The document is complete and differs from the directory only in the generation it names. The
    // temporary stream closes the file at the end of the statement, before the next request reads
    // it.
    std::ofstream(regions)
        << R"({"schema_version":2,"geometry_generation_id":"g-elsewhere","model_dimension":3,)"
           R"("items":[{"id":"r","name":"R","entity_level":"domain","members":[]}]})";
    // Even a plain read is refused. The message gives the file's path relative to the project, and
    // the quotes around the generation name arrive escaped, as JSON requires.
    EXPECT_EQ(get("/cad-document"),
              (std::pair<int, std::string>{
                  409, "{\"error\":\"geometry region version mismatch: assets/geometry/"
                       "g-000001/geometry_regions.json names generation "
                       "\\\"g-elsewhere\\\"\"}\n"}));
}

TEST_F(CadDocumentRoutes, GeometryInformationNeedsAModel)
{
    // The fixture's project exists but has no model, which gives the message below. For a project
    // that does not exist, only the status is checked.
    for (const char* route : {"/geometry-info", "/face-volumes", "/cad-topology"}) {
        EXPECT_EQ(get(route),
                  (std::pair<int, std::string>{404, "{\"error\":\"geometry not available\"}\n"}))
            << route;
        const auto r = http->Get(std::string("/api/projects/nope") + route);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 404) << route;
    }
    EXPECT_EQ(get("/cad-structure"),
              (std::pair<int, std::string>{404, "{\"error\":\"CAD structure not available\"}\n"}));
}

} // namespace

// The export of a model with the edit applied: the path's checks come
// first, the edit is prepared as a preview whatever its action, the file
// appears at the path only for a model with bodies, and nothing of the
// project changes.
TEST_F(CadDocumentRoutes, ExportWritesTheEditedModelAndStoresNothing)
{
    // Takes the closing brace off the body from request(), appends more and closes it again, so
    // more must begin with a comma: {..."operations":[...]} with ,"path":"x" becomes
    // {..."operations":[...],"path":"x"}.
    const auto exportModel = [&](const std::string& geometry, int version,
                                 const std::string& action, const std::string& ops,
                                 const std::string& more) {
        const std::string body = request(geometry, version, action, ops);
        const auto r = http->Post("/api/projects/" + project + "/cad-document/export",
                                  body.substr(0, body.size() - 1) + more + "}", kJson);
        return r ? std::pair{r->status, r->body} : std::pair{-1, std::string()};
    };
    using Answer = std::pair<int, std::string>;
    const std::string out = dir.path() + "/out";
    const std::string mismatch =
        "{\"error\":\"export format and absolute file path must match\"}\n";
    const std::string stl = "{\"error\":\"STL linear_deflection must be positive (mm)\"}\n";
    struct Case {
        std::string more;
        Answer want;
    };
    // A relative path, an unknown extension and a missing one are refused with the same message,
    // as is a format that differs from the extension. The format name must be lower case ("STEP"
    // is refused), whereas the extension may be upper case, as the first export below shows. STL
    // also needs a deflection above zero: leaving it out and sending 0 are treated alike.
    const std::vector<Case> refused = {
        {R"(,"path":"model.step")", {400, mismatch}},
        {R"(,"path":")" + out + R"(/model.obj")", {400, mismatch}},
        {R"(,"path":")" + out + R"(/model")", {400, mismatch}},
        {R"(,"path":")" + out + R"(/model.STP","format":"iges")", {400, mismatch}},
        {R"(,"path":")" + out + R"(/model.stp","format":"STEP")", {400, mismatch}},
        {R"(,"path":")" + out + R"(/model.stl")", {400, stl}},
        {R"(,"path":")" + out + R"(/model.stl","linear_deflection":0)", {400, stl}},
        {R"(,"path":1)", {400, "{\"error\":\"invalid CAD export request\"}\n"}},
    };
    for (const Case& c : refused)
        EXPECT_EQ(exportModel("", 0, "preview", kBox, c.more), c.want) << c.more;

    // An empty project exports the edit of a fresh document; an upper-case
    // extension picks its format; "undo" is prepared as a preview.
    EXPECT_EQ(exportModel("", 0, "undo", kBox, R"(,"path":")" + out + R"(/model.STP")"),
              (Answer{200, "{\"path\":\"" + out + "/model.STP\"}\n"}));
    // The written text reports one operation: the posted list was evaluated, although the action
    // was "undo".
    EXPECT_EQ(read_all(out + "/model.STP"), "ISO-10303-21; stand-in 1 ops\n");
    EXPECT_EQ(exportModel("", 0, "preview", kBox,
                          R"(,"path":")" + out + R"(/m.stl","linear_deflection":0.1)")
                  .first,
              200);
    EXPECT_EQ(read_all(out + "/m.stl"), "model");
    // Two exports later the document is still at version 0 and the project still has no geometry.
    EXPECT_EQ(member(get("/cad-document").second, {"document", "version"}), "0");
    EXPECT_EQ(member(get("/cad-document").second, {"has_geometry"}), "false");

    auto commit = edit(request("", 0, "commit", kBox));
    ASSERT_EQ(commit.first, 200) << commit.second;
    const std::string id = member(commit.second, {"document", "geometry_id"});
    // Kept as text, to be compared character by character after the exports below.
    const std::string library = get("/geometry").second;
    EXPECT_EQ(exportModel(id, 0, "preview", kTwo, R"(,"path":")" + out + R"(/stale.brep")"),
              (Answer{409, "{\"error\":\"CAD document changed; reload before editing\"}\n"}));
    // The version is current but no model is named. The edit route answers the same situation with
    // a different message.
    EXPECT_EQ(exportModel("", 1, "preview", kTwo, R"(,"path":")" + out + R"(/none.brep")"),
              (Answer{409, "{\"error\":\"geometry model is no longer available\"}\n"}));
    // The evaluation itself succeeds here; it is the missing bodies that prevent an export.
    EXPECT_EQ(exportModel(id, 1, "preview", R"([{"id":"a","kind":"box","stand_in":"empty"}])",
                          R"(,"path":")" + out + R"(/empty.brep")"),
              (Answer{422, "{\"error\":\"cannot export an empty model\"}\n"}));
    // A link at the path is refused; the file it names stays as it was.
    std::ofstream(dir.path() + "/victim.iges") << "victim";
    // The link's name has a valid extension, so the request passes the format check and reaches
    // the one for links.
    fs::create_symlink(dir.path() + "/victim.iges", out + "/link.iges");
    EXPECT_EQ(exportModel(id, 1, "preview", kTwo, R"(,"path":")" + out + R"(/link.iges")"),
              (Answer{400, "{\"error\":\"path must not be a symbolic link\"}\n"}));
    EXPECT_EQ(read_all(dir.path() + "/victim.iges"), "victim");
    EXPECT_EQ(exportModel(id, 1, "preview", kTwo, R"(,"path":")" + out + R"(/two.iges")").first,
              200);
    EXPECT_EQ(read_all(out + "/two.iges"), "model");
    // Nothing of the project changed, and an edit at the same version still passes.
    EXPECT_EQ(get("/geometry").second, library);
    EXPECT_EQ(edit(request(id, 1, "preview", kTwo)).first, 200);
    std::vector<std::string> written;
    for (const auto& e : fs::directory_iterator(out))
        written.push_back(e.path().filename().string());
    // Directory order is unspecified, so the names are sorted before comparing. "m.stl" comes
    // before "model.STP" because "." sorts before "o".
    std::sort(written.begin(), written.end());
    // The list holds the link made by the test and the three successful exports; the refused
    // names, such as stale.brep and empty.brep, must not appear.
    EXPECT_EQ(written, (std::vector<std::string>{"link.iges", "m.stl", "model.STP", "two.iges"}));
    // Directories may remain under tmp, but a file left there would be a leftover of an export or
    // a preview.
    for (const auto& e : fs::recursive_directory_iterator(dir.path() + "/tmp"))
        EXPECT_TRUE(e.is_directory()) << e.path();
}

// Geometry models made by name: created empty with a fresh document of the
// asked dimension, copied with a document that names the copy, renamed in
// place; the guards refuse before anything is saved.
TEST_F(CadDocumentRoutes, GeometryModelsAreCreatedCopiedAndRenamed)
{
    using Answer = std::pair<int, std::string>;
    // Sends with PUT when asked for by name and with POST otherwise. A missing answer becomes
    // status -1.
    const auto send = [&](const std::string& method, const std::string& path,
                          const std::string& body) {
        const std::string url = "/api/projects/" + project + path;
        const auto r = method == "PUT" ? http->Put(url, body, kJson) : http->Post(url, body, kJson);
        return r ? Answer{r->status, r->body} : Answer{-1, ""};
    };
    const auto error = [](const std::string& text) { return "{\"error\":\"" + text + "\"}\n"; };
    // Returns the items by value. An element taken from the result must be copied or used within
    // the same statement, because the vector is a temporary.
    const auto items = [](const std::string& library) -> std::vector<kor::json::Value> {
        return kor::json::parse(member(library, {"items"})).value.items();
    };
    const std::string badDimension =
        error("model dimension is only set when creating a 2D or 3D model");
    struct Case {
        std::string body;
        Answer want;
    };
    // A blank name, a name that is not a string and a body that is not JSON share one message. The
    // last two cases expect a state that a project without models cannot have: an existing
    // generation, and a document at version 0.
    const std::vector<Case> refused = {
        {R"({"name":"  "})", {400, error("model name is required")}},
        {R"({"name":1})", {400, error("model name is required")}},
        {"not json", {400, error("model name is required")}},
        {R"({"name":"M","model_dimension":4})", {400, badDimension}},
        {R"({"name":"M","expected_generation":"g-000001"})",
         {409, error("geometry source changed; reload the scan definition")}},
        {R"({"name":"M","expected_document_version":0})",
         {409, error("CAD document changed; reload the scan definition")}},
    };
    for (const Case& c : refused)
        EXPECT_EQ(send("POST", "/geometry/models", c.body), c.want) << c.body;
    // No item was stored by the refused requests.
    EXPECT_EQ(get("/geometry").second.find("\"items\":[{"), std::string::npos);

    // The spaces around the name are trimmed before it is stored. An empty expected_generation is
    // a valid guard here, as the project has no geometry yet.
    const Answer flat = send("POST", "/geometry/models",
                             R"({"name":" Flat ","model_dimension":2,"expected_generation":""})");
    ASSERT_EQ(flat.first, 201) << flat.second;
    EXPECT_EQ(member(flat.second, {"version"}), "3");
    const std::string flatID = member(flat.second, {"active_id"});
    EXPECT_EQ(flatID.size(), 12u);
    // Copied, not bound to a reference: the vector that holds it is gone after this statement.
    const kor::json::Value made = items(flat.second)[0];
    EXPECT_EQ(made.find("name")->text(), "Flat");
    EXPECT_EQ(made.find("status")->text(), "empty");
    const std::string doc = kor::json::to_string(*made.find("cad_document"));
    EXPECT_EQ(member(doc, {"model_dimension"}), "2");
    EXPECT_EQ(member(doc, {"geometry_id"}), flatID);
    EXPECT_EQ(member(doc, {"version"}), "0");
    // The history starts with one entry, an empty list of operations.
    EXPECT_EQ(member(doc, {"history"}), "[[]]");

    // Without a model_dimension the document becomes three-dimensional. The new model also becomes
    // the active one, which the rename below must not change.
    const Answer solid = send("POST", "/geometry/models", R"({"name":"Solid"})");
    ASSERT_EQ(solid.first, 201) << solid.second;
    const std::string solidID = member(solid.second, {"active_id"});
    EXPECT_EQ(member(kor::json::to_string(*items(solid.second)[1].find("cad_document")),
                     {"model_dimension"}),
              "3");

    // Renaming keeps the active model and the rest of the item.
    EXPECT_EQ(send("PUT", "/geometry/" + flatID, R"({"name":"R","model_dimension":2})"),
              (Answer{400, badDimension}));
    // The document is still at version 0, so an expected version of 1 is a conflict; the same
    // rename with 0 passes below.
    EXPECT_EQ(
        send("PUT", "/geometry/" + flatID, R"({"name":"R","expected_document_version":1})").first,
        409);
    EXPECT_EQ(send("PUT", "/geometry/nothing", R"({"name":"R"})"),
              (Answer{404, error("geometry model not found")}));
    const Answer renamed =
        send("PUT", "/geometry/" + flatID, R"({"name":" Renamed ","expected_document_version":0})");
    ASSERT_EQ(renamed.first, 200) << renamed.second;
    EXPECT_EQ(member(renamed.second, {"active_id"}), solidID);
    EXPECT_EQ(items(renamed.second)[0].find("name")->text(), "Renamed");
    // The document's text is the same as before the rename, version included.
    EXPECT_EQ(kor::json::to_string(*items(renamed.second)[0].find("cad_document")), doc);

    // A copy gets its own id and a document naming it; the source keeps its own.
    EXPECT_EQ(send("POST", "/geometry/" + flatID + "/copy", R"({"name":"C","model_dimension":3})"),
              (Answer{400, badDimension}));
    const Answer copied = send("POST", "/geometry/" + flatID + "/copy", R"({"name":"Copy"})");
    ASSERT_EQ(copied.first, 201) << copied.second;
    const std::string copyID = member(copied.second, {"active_id"});
    // Items stay in the order of creation: Flat, now called Renamed, at 0, Solid at 1 and the copy
    // at 2. The checks below rely on these positions.
    ASSERT_EQ(items(copied.second).size(), 3u);
    EXPECT_NE(copyID, flatID);
    // The copied document must name the copy. If it kept the source's id, two items would hold
    // documents for the same model.
    EXPECT_EQ(member(kor::json::to_string(*items(copied.second)[2].find("cad_document")),
                     {"geometry_id"}),
              copyID);
    EXPECT_EQ(member(kor::json::to_string(*items(copied.second)[0].find("cad_document")),
                     {"geometry_id"}),
              flatID);
    // A fresh read gives the same text as the copy's answer, so the answer shows what was stored.
    EXPECT_EQ(get("/geometry").second, copied.second);
    const auto missing =
        http->Post("/api/projects/nothing/geometry/models", R"({"name":"M"})", kJson);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
}
