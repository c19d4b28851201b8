// The simulation routes (lifecycle, authoring, simulations from an uploaded
// solver mesh, mesh import, choice and removal) through the real program on
// an ephemeral loopback port with --data-dir a temporary projects root.
// Meshes are the small fixtures of tests/data/meshes in the form the backend
// writes: the capacitor mesh of examples/capacitor (2-D, 80 triangles) and
// two tetrahedra with facet and edge references.
#include "AuthoringCapabilities.h"
#include "JsonText.h"
#include "Read.h"
#include "program_fixture.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

using namespace kor::app::program_test;
namespace fs = std::filesystem;
using Answer = std::pair<int, std::string>;

namespace {

constexpr const char* kJson = "application/json";

// Reads from the source tree's test data, so a returned mesh has the same bytes that the tests
// later look for in the backend's folders.
std::string fixture(const std::string& name)
{
    return read_all(std::string(OMBRELIX_APP_TEST_DATA) + "/meshes/" + name);
}

// Walks the keys down from the root. Text that does not decode, a missing key and a step through
// something other than an object all give "<absent>", while a member holding null gives "null".
// Strings come back without quotes and other values as reprinted JSON, so {"s":[1, 2]} reads as
// {"s":[1,2]}.
std::string text(const std::string& body, std::initializer_list<const char*> path)
{
    const auto doc = kor::json::parse(body);
    const kor::json::Value* v = doc.err ? nullptr : &doc.value;
    for (const char* key : path)
        v = v && v->is_object() ? v->find(key) : nullptr;
    if (v == nullptr)
        return "<absent>";
    return v->is_string() ? v->text() : kor::json::to_string(*v);
}

// The body is built by the JSON writer, so quotes in a message are escaped here and callers pass
// plain text. The newline is part of the comparison.
std::string error(const std::string& message)
{
    kor::json::Value body = kor::json::Value::record();
    body.set("error", message);
    return kor::json::to_string(body) + "\n";
}

// Generation folders of a project's mesh assets, by name.
std::set<std::string> generationFolders(const std::string& projectDir)
{
    std::set<std::string> names;
    // With the error code, a folder that does not exist gives an empty set instead of an
    // exception. That matters for a project into which no mesh was ever stored.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(projectDir + "/assets/mesh", ec))
        names.insert(e.path().filename().string());
    return names;
}

// Each test runs against a program of its own with one fresh project. The order of the members
// counts: root is initialised from dir, and the client and the program are destroyed before the
// directory.
struct SimulationRoutes : ::testing::Test {
    TempDir dir;
    std::string root = dir.path() + "/projects";
    std::unique_ptr<Program> program;
    std::unique_ptr<httplib::Client> http;
    // Kept beside the client because the concurrent test opens further connections to the same
    // program.
    int port = 0;
    std::string project;

    void SetUp() override
    {
        fs::create_directories(root);
        // This project folder is put in place before the program starts, so the backend finds a
        // root that already has content.
        fs::copy(fs::path(OMBRELIX_APP_TEST_DATA) / "legacy-plain", fs::path(root) / "legacy-plain",
                 fs::copy_options::recursive);
        program =
            std::make_unique<Program>(root, dir.path() + "/backend.log",
                                      std::vector<std::string>{"--data-dir", root, "--port", "0"});
        // Nothing below can work without a port, so the set-up ends here with the log if the
        // program does not report one.
        port = program->wait_for_port();
        ASSERT_GT(port, 0) << read_all(dir.path() + "/backend.log");
        http = std::make_unique<httplib::Client>("127.0.0.1", port);
        http->set_read_timeout(std::chrono::seconds(30));
        project = newProject();
    }
    std::string newProject()
    {
        const auto r = http->Post("/api/projects", "{\"name\":\"p\"}", kJson);
        return r ? text(r->body, {"projectId"}) : "";
    }
    // Turns the client's result into a comparable pair; a request without a response becomes {-1,
    // ""} and so differs from any expected HTTP status.
    static Answer of(const httplib::Result& r)
    {
        return r ? Answer{r->status, r->body} : Answer{-1, ""};
    }
    Answer get(const std::string& path) { return of(http->Get(path)); }
    Answer put(const std::string& path, const std::string& body)
    {
        return of(http->Put(path, body, kJson));
    }
    Answer post(const std::string& path, const std::string& body)
    {
        return of(http->Post(path, body, kJson));
    }
    // The delete routes take the expected version in a request body, as the PUT and POST routes
    // do.
    Answer del(const std::string& path, const std::string& body)
    {
        return of(http->Delete(path, body, kJson));
    }
    // Sends the fields in the given order and then the file. An empty file name leaves the file
    // part out altogether, which is how the "missing file" answer is provoked; the content is then
    // ignored.
    Answer upload(const std::string& path, const std::string& fileName, const std::string& content,
                  const std::vector<std::pair<std::string, std::string>>& fields)
    {
        httplib::MultipartFormDataItems items;
        for (const auto& [name, value] : fields)
            items.push_back({name, value, "", ""});
        if (!fileName.empty())
            items.push_back({"file", content, fileName, "application/octet-stream"});
        return of(http->Post(path, items));
    }
    std::string sims() { return "/api/projects/" + project + "/simulations"; }
    // A simulation made through the create route; its id and version.
    std::pair<std::string, std::string> createImported(const std::string& name, int dimension)
    {
        // The name is pasted into the JSON unescaped, so it must not hold quotes or backslashes.
        // Blanks at its ends are sent as they are. The dimension goes out as a number, since this
        // route refuses it as a text.
        const auto r = post(sims(), R"({"name":")" + name +
                                        R"(","source_kind":"imported","problem_type":"es",)"
                                        R"("dimension":)" +
                                        std::to_string(dimension) + "}");
        EXPECT_EQ(r.first, 201) << r.second;
        return {text(r.second, {"simulation_id"}), text(r.second, {"authoring_version"})};
    }
    // A simulation made from the capacitor mesh; its id and version.
    std::pair<std::string, std::string> importCapacitor(const std::string& name)
    {
        // In a form the dimension is a text, unlike in the JSON route. The simulation and its
        // first mesh generation come from this single request.
        const auto r = upload(sims() + "/import", "capacitor.prbmsh", fixture("capacitor.prbmsh"),
                              {{"name", name}, {"problem_type", "es"}, {"dimension", "2"}});
        EXPECT_EQ(r.first, 201) << r.second;
        return {text(r.second, {"simulation_id"}), text(r.second, {"authoring_version"})};
    }
    // Asks the backend for the current version. The tests use it both to build the next save and
    // to show that a refused request left the stored state alone.
    std::string authoringVersion(const std::string& sim)
    {
        return text(get(sims() + "/" + sim + "/authoring").second,
                    {"simulation", "authoring_version"});
    }
};

// The optional part is spliced in behind the version and must bring its own leading comma:
// versioned("v", R"(,"name":"x")") gives {"expected_authoring_version":"v","name":"x"}.
std::string versioned(const std::string& version, const std::string& more = "")
{
    return R"({"expected_authoring_version":")" + version + "\"" + more + "}";
}

// The code and path of an answer's first diagnostic; "" when it has none,
// "<not json>" when the answer does not decode.
std::string firstFinding(const std::string& answer)
{
    const auto parsed = kor::json::parse(answer);
    if (parsed.err || !parsed.value.is_object())
        return "<not json>";
    const kor::json::Value* found = parsed.value.find("diagnostics");
    if (!found || found->items().empty())
        return "";
    // Code and path are joined by one blank. Callers rely on this when they cut at the first blank
    // to get the code alone.
    return found->items()[0].find("code")->text() + " " + found->items()[0].find("path")->text();
}

} // namespace

// Follows two simulations through the lifecycle routes. The refusals come first, so that the empty
// list after them proves they created nothing, and the first simulation's version v1 then stays
// valid to the end, since neither refusals nor renames move it.
TEST_F(SimulationRoutes, CreateListRenameCopyAndSetGeometry)
{
    // The expected message is asked from the same builder the routes report, so the table does not
    // repeat its wording. If the builder accepted "zz", the text would be empty and the next line
    // would stop the test.
    const std::string builderError = kor::solverinput::NewProjectParams("zz", 2).err.text();
    ASSERT_FALSE(builderError.empty());
    // Each row states the complete answer, status and body. Capital letters in the source kind and
    // a geometry given to an imported simulation get the same message, as both fail the choice of
    // source.
    const struct {
        const char* name;
        std::string path, body;
        Answer answer;
    } refusals[] = {
        {"body does not decode", sims(), "{", {400, error("invalid simulation input")}},
        {"dimension as a text",
         sims(),
         R"({"name":"a","source_kind":"imported","problem_type":"es","dimension":"2"})",
         {400, error("invalid simulation input")}},
        {"fractional dimension",
         sims(),
         R"({"name":"a","source_kind":"imported","problem_type":"es","dimension":2.5})",
         {400, error("invalid simulation input")}},
        {"unknown problem type",
         sims(),
         R"({"name":"a","source_kind":"imported","problem_type":"zz","dimension":2})",
         {400, error(builderError)}},
        {"blank name",
         sims(),
         R"({"name":"  ","source_kind":"imported","problem_type":"es","dimension":2})",
         {400, error("simulation name is required")}},
        {"capital source kind",
         sims(),
         R"({"name":"a","source_kind":"Imported","problem_type":"es","dimension":2})",
         {400, error("select geometry or imported simulation source")}},
        {"imported with a geometry",
         sims(),
         R"({"name":"a","source_kind":"imported","geometry_id":"g","problem_type":"es","dimension":2})",
         {400, error("select geometry or imported simulation source")}},
        {"geometry of an empty library",
         sims(),
         R"({"name":"a","source_kind":"geometry","geometry_id":"g","problem_type":"es","dimension":2})",
         {400, error("select a geometry model from this project")}},
        {"unknown project",
         "/api/projects/nothing/simulations",
         R"({"name":"a","source_kind":"imported","problem_type":"es","dimension":2})",
         {404, error("project not found")}},
    };
    for (const auto& c : refusals) {
        // The rows share one loop, so this trace is what tells which of them failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(post(c.path, c.body), c.answer);
    }
    EXPECT_EQ(get(sims()), (Answer{200, "[]\n"}));

    // The blanks around the first name are there to be trimmed: the list below must show "First".
    const auto [first, v1] = createImported(" First ", 2);
    const auto [second, v2] = createImported("Second", 3);
    const auto created = kor::json::parse(get(sims()).second).value;
    ASSERT_EQ(created.items().size(), 2u);
    EXPECT_EQ(created.items()[0].find("simulation_id")->text(), first) << "oldest first";
    EXPECT_EQ(created.items()[0].find("name")->text(), "First");
    EXPECT_EQ(created.items()[0].find("geometry"), nullptr);
    // A new simulation's edit version equals the authoring version that the create route returned.
    EXPECT_EQ(created.items()[0].find("edit_version")->text(), v1);
    EXPECT_EQ(get("/api/projects/nothing/simulations"), (Answer{404, error("project not found")}));

    const std::string one = sims() + "/" + first;
    // An id that names no simulation answers 404, an id with a dot 500. The row without a version
    // also names a geometry the library lacks, and it is the missing version that gets reported,
    // so that check comes before the library is consulted.
    const struct {
        const char* name;
        std::string path, body;
        Answer answer;
    } changes[] = {
        {"rename without version",
         one,
         R"({"name":"x"})",
         {400, error("name and authoring version are required")}},
        {"rename to blanks",
         one,
         versioned(v1, R"(,"name":" ")"),
         {400, error("name and authoring version are required")}},
        {"rename stale",
         one,
         versioned("2020-01-01T00:00:00Z", R"(,"name":"x")"),
         {409, error("project authoring version conflict")}},
        {"rename unknown",
         sims() + "/nothing",
         versioned(v1, R"(,"name":"x")"),
         {404, error("file does not exist")}},
        {"rename unsafe id",
         sims() + "/a.b",
         versioned(v1, R"(,"name":"x")"),
         {500, error("project or simulation id is not a safe id")}},
        {"geometry without version",
         one + "/geometry",
         R"({"geometry_id":"g","generation":"g-000001"})",
         {400, error("geometry reference and authoring version are required")}},
        {"geometry of an empty library",
         one + "/geometry",
         versioned(v1, R"(,"geometry_id":"g","generation":"g-1")"),
         {400, error("select a geometry model from this project")}},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(put(c.path, c.body), c.answer);
    }
    // The refused changes did not use up v1, so it is still the version to send here.
    const auto renamed = put(one, versioned(v1, R"(,"name":"  Renamed ")"));
    ASSERT_EQ(renamed.first, 200) << renamed.second;
    EXPECT_EQ(text(renamed.second, {"name"}), "Renamed");
    EXPECT_EQ(text(renamed.second, {"authoring_version"}), v1) << "a rename keeps the versions";
    EXPECT_EQ(put(one, versioned(v1, R"(,"name":"Again")")).first, 200)
        << "the same version renames twice";

    // A version that does not match is a conflict, a version that is missing is a bad request;
    // copying makes the same distinction as renaming.
    EXPECT_EQ(post(one + "/copy", versioned("stale", R"(,"name":"c")")),
              (Answer{409, error("project authoring version conflict")}));
    EXPECT_EQ(post(one + "/copy", R"({"name":"c"})"),
              (Answer{400, error("name and authoring version are required")}));
    const auto copy = post(one + "/copy", versioned(v1, R"(,"name":"Copy")"));
    ASSERT_EQ(copy.first, 201) << copy.second;
    const std::string copyID = text(copy.second, {"simulation", "simulation_id"});
    EXPECT_NE(copyID, first);
    // The copy's answer already holds its parameters, which are compared with those read back from
    // the source.
    EXPECT_EQ(text(copy.second, {"params"}), text(get(one + "/authoring").second, {"params"}));
    // The times are compared as text, which gives the order in time as long as both are written in
    // the same form.
    EXPECT_GT(text(copy.second, {"simulation", "created_at"}),
              text(renamed.second, {"created_at"}));
    EXPECT_EQ(kor::json::parse(get(sims()).second).value.items().size(), 3u);

    // A geometry library without that item.
    std::ofstream(root + "/" + project + "/geometry_manifest.json") << "{\"version\":3}";
    // The manifest just written decodes but has no list of items at all. Changing a geometry and
    // creating from one must both answer with the ordinary refusal, not with a server error.
    EXPECT_EQ(put(one + "/geometry", versioned(v1, R"(,"geometry_id":"g","generation":"g-1")")),
              (Answer{400, error("select a geometry model from this project")}));
    EXPECT_EQ(
        post(
            sims(),
            R"({"name":"a","source_kind":"geometry","geometry_id":"g","problem_type":"es","dimension":2})"),
        (Answer{400, error("select a geometry model from this project")}));
}

// Covers the snapshot a save replaces: parameters and result control must be sent every time,
// while selections and mesh settings are extras that stay when left out. The successful saves form
// a chain in which each one needs the version the last one produced.
TEST_F(SimulationRoutes, AuthoringReadAndSaveWithExtras)
{
    const auto [sim, v0] = createImported("A", 2);
    const std::string path = sims() + "/" + sim + "/authoring";
    const auto read = get(path);
    ASSERT_EQ(read.first, 200) << read.second;
    // The raw text is searched, so the order of the keys and the absence of blanks count here,
    // unlike in the checks made through text.
    EXPECT_NE(read.second.find(R"("result_control":{"schema_version":2,"requests":[]})"),
              std::string::npos);
    EXPECT_EQ(text(read.second, {"params", "model", "problem_type"}), "es");
    // Before the first save the member is missing, which differs from the null that the last save
    // of this test stores.
    EXPECT_EQ(text(read.second, {"selections"}), "<absent>");

    const std::string params = R"({"model":{"problem_type":"es","dimension":2},"n":1.50})";
    // The parameters are raw JSON, and the last argument, if not empty, starts with a comma.
    // Leaving it empty yields a save without a result control.
    const auto body = [&](const std::string& expected, const std::string& p,
                          const std::string& more) {
        return R"({"expected_authoring_version":")" + expected + R"(","params":)" + p + more + "}";
    };
    // Three kinds of refusal are kept apart here. Wrong types are invalid authoring; a blank
    // version, null parameters or a missing result control make the snapshot incomplete; a
    // mismatch with the stored state is a conflict. The version is compared exactly, so v0 with a
    // blank behind it conflicts rather than being trimmed.
    const struct {
        const char* name;
        std::string path, body;
        Answer answer;
    } refusals[] = {
        {"not json", path, "{\"params\"", {400, error("invalid simulation authoring")}},
        {"params not an object",
         path,
         body(v0, "[1]", R"(,"result_control":{})"),
         {400, error("invalid simulation authoring")}},
        {"blank version",
         path,
         body(" ", params, R"(,"result_control":{})"),
         {400, error("complete authored snapshot is required")}},
        {"params null",
         path,
         body(v0, "null", R"(,"result_control":{})"),
         {400, error("complete authored snapshot is required")}},
        {"no result control",
         path,
         body(v0, params, ""),
         {400, error("complete authored snapshot is required")}},
        {"trailing blank in the version",
         path,
         body(v0 + " ", params, R"(,"result_control":{})"),
         {409, error("project authoring version conflict")}},
        {"other problem type",
         path,
         body(v0, R"({"model":{"problem_type":"ms","dimension":2}})", R"(,"result_control":{})"),
         {409, error("simulation problem type and dimension cannot be changed after creation")}},
        {"unknown simulation",
         sims() + "/nothing/authoring",
         body(v0, params, R"(,"result_control":{})"),
         {404, error("simulation not found")}},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(put(c.path, c.body), c.answer);
    }
    EXPECT_EQ(get(sims() + "/nothing/authoring"), (Answer{404, error("simulation not found")}));

    // Noted before the save, because afterwards the answer names the new revision and the old
    // folder could no longer be located.
    const std::string revision0 = text(read.second, {"simulation", "authoring_revision"});
    // The uneven blanks in this text are deliberate input: the stored files must show them
    // unchanged, while the same values read back through text appear without them.
    const auto saved = put(path, body(v0, params,
                                      R"(,"result_control": {"b" : 1},"selections":{"s":[1, 2]},)"
                                      R"("mesh_settings":{"request":{}}})"));
    ASSERT_EQ(saved.first, 200) << saved.second;
    const std::string v1 = text(saved.second, {"authoring_version"});
    // Searching backwards from position 0 can match at the very start only, so a result of 0 means
    // the body begins with this text. The authoring and edit versions are equal after a save, and
    // the diagnostics follow.
    EXPECT_EQ(saved.second.rfind("{\"authoring_version\":\"" + v1 + "\",\"edit_version\":\"" + v1 +
                                     "\",\"diagnostics\":[",
                                 0),
              0u)
        << "a draft is kept, with what a run of it would refuse: " << saved.second;
    // The first save moved the version on, so v0 no longer matches. This is what keeps a second
    // editor from overwriting changes not yet seen.
    EXPECT_EQ(put(path, body(v0, params, R"(,"result_control":{})")),
              (Answer{409, error("project authoring version conflict")}))
        << "the same expected version twice";
    const auto after = get(path).second;
    EXPECT_EQ(text(after, {"selections"}), R"({"s":[1,2]})");
    EXPECT_EQ(text(after, {"mesh_settings"}), R"({"request":{}})");
    EXPECT_EQ(text(after, {"params", "n"}), "1.5");
    // Each revision has a folder of its own below this path, holding the parts of the snapshot as
    // separate files.
    const std::string simDir = root + "/" + project + "/simulations/" + sim + "/authoring/";
    const std::string revision1 = text(after, {"simulation", "authoring_revision"});
    EXPECT_FALSE(fs::exists(simDir + revision0)) << "the previous revision is removed";
    EXPECT_EQ(read_all(simDir + revision1 + "/selections.json"), R"({"s":[1, 2]})")
        << "kept as sent";
    EXPECT_EQ(read_all(simDir + revision1 + "/result_control.json"), R"({"b" : 1})");

    ASSERT_EQ(put(path, body(v1, params, R"(,"result_control":{})")).first, 200);
    const auto kept = get(path).second;
    EXPECT_EQ(text(kept, {"selections"}), R"({"s":[1,2]})") << "a save without extras keeps them";
    const auto v2 = authoringVersion(sim);
    // An explicit null is a value and replaces the stored selections, whereas leaving the member
    // out, as in the save before, keeps them.
    ASSERT_EQ(put(path, body(v2, params, R"(,"result_control":{},"selections":null)")).first, 200);
    EXPECT_EQ(text(get(path).second, {"selections"}), "null");
}

// What a save takes and what a run of it then answers: a document that does
// not decode is refused at save (400, the decoder's diagnostic) and stores
// nothing; a value no physics takes is kept with its diagnostic and its run
// answers 400 with the same diagnostic. No run answers 500 for either.
TEST_F(SimulationRoutes, AuthoringSavesCheckTheDocument)
{
    // The simulation is made from a mesh because the accepted documents are also run, and a run
    // needs something to solve on.
    const auto [sim, v0] = importCapacitor("plates");
    const std::string path = sims() + "/" + sim + "/authoring";
    // The boundaries name their regions within a mesh generation, so the document has to carry the
    // id of the active one.
    const std::string generation = text(get(path).second, {"mesh", "active"});
    // The three arguments are spliced in as raw JSON, so a text value must bring its own quotes:
    // "10" becomes the number 10 and "\"ten\"" the string "ten". Region 1 is held at 0 and region
    // 3 gets the value under test, so findings about it point to boundaries[1].
    const auto document = [&](const std::string& model, const std::string& materials,
                              const std::string& value) {
        return R"({"schema_version": 2, "mode": "mesh_bound", "model": )" + model +
               R"(, "solver": {"formulation": {"kind": "primal"}, "linear": {"kind": "direct", "algorithm": "mumps"}},)"
               R"( "parameters": [], "materials": )" +
               materials +
               R"(, "assignments": {"materials": [{"id": "m", "name": "Gap", "material_id": "air", "scope": {"kind": "all"},)"
               R"( "domain_flags": {}}], "boundaries": [)"
               R"({"id": "b0", "name": "Bottom", "feature": "Dirichlet", "scope": {"kind": "direct", "mesh_generation_id": ")" +
               generation +
               R"(", "members": [{"region_tag": 1}]}, "properties": {"v_type": "scalar const", "value": 0}},)"
               R"({"id": "b1", "name": "Top", "feature": "Dirichlet", "scope": {"kind": "direct", "mesh_generation_id": ")" +
               generation +
               R"(", "members": [{"region_tag": 3}]}, "properties": {"v_type": "scalar const", "value": )" +
               value +
               R"(}}], "sources": [], "ports": [], "circuits": [], "motions": [], "initial_values": []}})";
    };
    const std::string model = R"({"dimension": 2, "problem_type": "es", "unit": "mm"})";
    const std::string air = R"([{"id": "air", "name": "Air", "properties": {"eps_r": 1}}])";
    // The top plate as a Neumann boundary whose value is a word.
    std::string neumannWord = document(model, air, "\"ten\"");
    // Searching from the end hits the top plate, the last boundary in the document, and leaves the
    // bottom one a Dirichlet boundary. The length 11 is the nine letters of the word and its two
    // quotes.
    neumannWord.replace(neumannWord.rfind("\"Dirichlet\""), 11, "\"Neumann\"");
    // The top plate's potential as an expression for the solver.
    const auto dirichletExpression = [&](const std::string& text) {
        std::string d = document(model, air, "\"" + text + "\"");
        // Again the last occurrence belongs to the top plate. The length 14 is the twelve
        // characters of the kind and its two quotes, so the bottom plate keeps its constant.
        d.replace(d.rfind("\"scalar const\""), 14, "\"expression\"");
        return d;
    };
    // The rows fall into three groups: saved and run (200, no finding, 200), refused at save (400,
    // finding, 0) and saved as a draft whose run is refused (200, finding, 400). A new row must
    // fit one of them, because the loop skips the run after a refused save.
    const struct {
        const char* name;
        std::string params;
        int save;            // status of the save
        std::string finding; // the diagnostic's code and path, "" when none
        int run;             // status of a run of the saved document (0: not tried)
    } cases[] = {
        {"a sound document", document(model, air, "10"), 200, "", 200},
        {"a dimension as text",
         document(R"({"dimension": "2", "problem_type": "es", "unit": "mm"})", air, "10"), 400,
         "authoring_v2.invalid_document params.model.dimension", 0},
        {"materials as an object", document(model, "{}", "10"), 400,
         "authoring_v2.invalid_document params.materials", 0},
        {"assignments as a number",
         R"({"schema_version": 2, "model": )" + model + R"(, "assignments": 5})", 400,
         "authoring_v2.invalid_document params.assignments", 0},
        {"a material's properties as a number",
         document(model, R"([{"id": "air", "properties": 5}])", "10"), 400,
         "authoring_v2.invalid_document params.materials[0].properties", 0},
        {"a boundary value as a word", neumannWord, 200,
         "feature.invalid_property params.assignments.boundaries[1].properties.value", 400},
        // Dirichlet text is compiled as the 2-D solver does: t and pi only.
        {"a Dirichlet value as a word", document(model, air, "\"ten\""), 200,
         "authoring_v2.invalid_expression params.assignments.boundaries[1].properties.value", 400},
        {"a Dirichlet expression of time", dirichletExpression("10*sin(2*pi*t)"), 200, "", 200},
        {"a 2-D Dirichlet expression of x", dirichletExpression("10*x"), 200,
         "authoring_v2.invalid_expression params.assignments.boundaries[1].properties.value", 400},
        {"a Dirichlet expression cut short", dirichletExpression("10*(t+"), 200,
         "authoring_v2.invalid_expression params.assignments.boundaries[1].properties.value", 400},
        {"a later schema", R"({"schema_version": 99, "model": )" + model + "}", 200,
         "authoring_v2.unsupported_schema params.schema_version", 400},
        {"a negative permittivity",
         document(model, R"([{"id": "air", "name": "Air", "properties": {"eps_r": -1}}])", "10"),
         200, "authoring_v2.invalid_material_value params.materials[0].properties.eps_r", 400},
        {"a permittivity of zero",
         document(model, R"([{"id": "air", "name": "Air", "properties": {"eps_r": 0}}])", "10"),
         200, "authoring_v2.invalid_material_value params.materials[0].properties.eps_r", 400},
        {"a negative conductivity",
         document(model,
                  R"([{"id": "air", "name": "Air", "properties": {"eps_r": 1, "sigma": -2}}])",
                  "10"),
         200, "authoring_v2.invalid_material_value params.materials[0].properties.sigma", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Read anew for each row, since every accepted row before it has moved the version.
        const std::string before = authoringVersion(sim);
        const auto saved =
            put(path, R"({"expected_authoring_version":")" + before + R"(","params":)" + c.params +
                          R"(,"result_control":{"schema_version":2,"requests":[]}})");
        EXPECT_EQ(saved.first, c.save) << saved.second;
        EXPECT_EQ(firstFinding(saved.second), c.finding) << saved.second;
        // With nothing stored there is no version to run, so the 0 in the run column is never
        // compared.
        if (c.save != 200) {
            EXPECT_EQ(authoringVersion(sim), before) << "a refused save stores nothing";
            continue;
        }
        // The run has to name the version this save has just produced, and it sends the same
        // parameters again as its snapshot. Note that the run route spells its members in camel
        // case, unlike the authoring route.
        const std::string after = text(saved.second, {"authoring_version"});
        const auto run =
            post(sims() + "/" + sim + "/runs",
                 R"({"expectedAuthoringVersion":")" + after + R"(","authoredSnapshot":{"params":)" +
                     c.params + R"(,"result_control":{"schema_version":2,"requests":[]}}})");
        EXPECT_EQ(run.first, c.run) << run.second;
        if (c.run == 400) {
            // Only the code is looked for in the run's answer: the part of the finding before the
            // first blank, such as "feature.invalid_property". Rows whose run answers 400 must
            // therefore name a finding.
            EXPECT_NE(run.second.find(c.finding.substr(0, c.finding.find(' '))), std::string::npos)
                << run.second;
        }
    }
}

// The texts the solvers compile, checked at save and at run with the names
// each solver binds: a 3-D Dirichlet value may use x, y and z, a source
// value t, x, y, z and pi in either dimension; the coefficients of a Mixed
// boundary are numbers of the kind "scalar const", since the solvers drop
// them otherwise.
TEST_F(SimulationRoutes, AuthoringSavesCompileTheSolversTexts)
{
    // Uploads a fixture under its own file name and uses the problem type as the simulation's name
    // too. It returns the id together with the active mesh generation, which the documents below
    // need for their scopes.
    const auto imported = [&](const char* file, const char* type, const char* dimension) {
        const auto r = upload(sims() + "/import", file, fixture(file),
                              {{"name", type}, {"problem_type", type}, {"dimension", dimension}});
        EXPECT_EQ(r.first, 201) << r.second;
        const std::string sim = text(r.second, {"simulation_id"});
        return std::pair{sim,
                         text(get(sims() + "/" + sim + "/authoring").second, {"mesh", "active"})};
    };
    // Each simulation with its active mesh generation, as plain names that
    // the lambdas below can capture.
    const auto es3d = imported("two_tets.prbmsh", "es", "3");
    // The capacitor mesh serves a different problem type here; the import checks the dimension
    // given against the mesh's own.
    const auto hcs2d = imported("capacitor.prbmsh", "hcs", "2");
    const std::string es3 = es3d.first, tets = es3d.second, hcs2 = hcs2d.first,
                      plates = hcs2d.second;
    // Limits an assignment to one region tag of one mesh generation, so each simulation's
    // documents must be given the generation of that same simulation.
    const auto scope = [](const std::string& generation, int tag) {
        return R"({"kind": "direct", "mesh_generation_id": ")" + generation +
               R"(", "members": [{"region_tag": )" + std::to_string(tag) + "}]}";
    };
    // Two boundaries, the second with the properties given, and one source
    // on region 1 when its properties are given.
    const auto document = [&](const std::string& model, const std::string& generation,
                              const std::string& material, const std::string& feature,
                              const std::string& boundary, const std::string& sourceFeature,
                              const std::string& source) {
        // Material, boundary and source are whole JSON objects supplied by the caller. An empty
        // source text gives an empty list of sources, so a row can test its boundary alone. The
        // varied boundary is the second of its list and the source the first, hence boundaries[1]
        // and sources[0] in the expected paths.
        return R"({"schema_version": 2, "mode": "mesh_bound", "model": )" + model +
               R"(, "solver": {"formulation": {"kind": "primal"}, "linear": {"kind": "iterative", "algorithm": "ssorcg",)"
               R"( "max_iterations": 1000, "tolerance": 1e-12}},)"
               R"( "parameters": [], "materials": [{"id": "mat", "name": "Mat", "properties": )" +
               material +
               R"(}], "assignments": {"materials": [{"id": "m", "name": "All", "material_id": "mat", "scope": {"kind": "all"},)"
               R"( "domain_flags": {}}], "boundaries": [)"
               R"({"id": "b0", "name": "Fixed", "feature": "Dirichlet", "scope": )" +
               scope(generation, 1) +
               R"(, "properties": {"v_type": "scalar const", "value": 0}},)"
               R"({"id": "b1", "name": "Other", "feature": ")" +
               feature + R"(", "scope": )" + scope(generation, 2) + R"(, "properties": )" +
               boundary + R"(}], "sources": [)" +
               (source.empty() ? std::string()
                               : R"({"id": "s", "name": "Load", "feature": ")" + sourceFeature +
                                     R"(", "scope": )" + scope(generation, 1) +
                                     R"(, "properties": )" + source + "}") +
               R"(], "ports": [], "circuits": [], "motions": [], "initial_values": []}})";
    };
    const std::string model3 = R"({"dimension": 3, "problem_type": "es", "unit": "mm"})";
    // The potential is put between quotes and is thus an expression in every row, so it must not
    // contain quotes itself. The charge is a complete properties object, or empty for a document
    // without a source.
    const auto es = [&](const std::string& potential, const std::string& charge) {
        return document(model3, tets, R"({"eps_r": 1})", "Dirichlet",
                        R"({"v_type": "expression", "value": ")" + potential + "\"}",
                        "ChargeDensity", charge);
    };
    const std::string model2 = R"({"dimension": 2, "problem_type": "hcs", "unit": "mm"})";
    // Here the whole properties object of the Mixed boundary is passed, because the rows vary its
    // kind as well as its coefficients.
    const auto hcs = [&](const std::string& film, const std::string& heat) {
        return document(model2, plates, R"({"k": 10})", "Mixed", film, "Heat_Source", heat);
    };
    const std::string film =
        R"({"v_type": "scalar const", "Mix:Dirichlet": 300, "Mix:Neumann": 5})";
    // There is no column for the save's status, since each of these documents decodes and must be
    // kept. The faulty ones differ in the diagnostic they are saved with and in the refusal of
    // their run.
    const struct {
        const char* name;
        std::string sim, params;
        std::string finding; // the save's first diagnostic: code and path, "" when none
        int run;
    } cases[] = {
        {"3-D: a potential of x, a charge of t and z", es3,
         es("10*x", R"({"v_type": "expression", "value": "1e-9*sin(2*pi*t)*z"})"), "", 200},
        {"3-D: a potential of a name no solver binds", es3, es("10*w", ""),
         "authoring_v2.invalid_expression params.assignments.boundaries[1].properties.value", 400},
        {"3-D: a charge in words", es3, es("10*x", R"({"v_type": "expression", "value": "ten"})"),
         "authoring_v2.invalid_expression params.assignments.sources[0].properties.value", 400},
        {"3-D: a charge as text without a kind", es3, es("10*x", R"({"value": "1e-9*("})"),
         "authoring_v2.invalid_expression params.assignments.sources[0].properties.value", 400},
        {"2-D: a film with a heat source of x and y", hcs2,
         hcs(film, R"({"v_type": "expression", "value": "1e6*x*y"})"), "", 200},
        {"2-D: a heat source of a name no solver binds", hcs2,
         hcs(film, R"({"v_type": "expression", "value": "1e6*theta"})"),
         "authoring_v2.invalid_expression params.assignments.sources[0].properties.value", 400},
        {"2-D: a film coefficient as an expression", hcs2,
         hcs(R"({"v_type": "scalar const", "Mix:Dirichlet": "300*t", "Mix:Neumann": 5})", ""),
         "feature.invalid_property params.assignments.boundaries[1].properties.Mix:Dirichlet", 400},
        {"2-D: a film of another kind", hcs2,
         hcs(R"({"v_type": "expression", "Mix:Dirichlet": 300, "Mix:Neumann": 5})", ""),
         "feature.invalid_property params.assignments.boundaries[1].properties.v_type", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = sims() + "/" + c.sim + "/authoring";
        // Several rows save to the same simulation, so the version is asked for immediately before
        // each save.
        const auto saved =
            put(path, R"({"expected_authoring_version":")" + authoringVersion(c.sim) +
                          R"(","params":)" + c.params +
                          R"(,"result_control":{"schema_version":2,"requests":[]}})");
        // A fatal check, because the run below takes its version from this answer.
        ASSERT_EQ(saved.first, 200) << saved.second;
        EXPECT_EQ(firstFinding(saved.second), c.finding) << saved.second;
        const auto run =
            post(sims() + "/" + c.sim + "/runs",
                 R"({"expectedAuthoringVersion":")" + text(saved.second, {"authoring_version"}) +
                     R"(","authoredSnapshot":{"params":)" + c.params +
                     R"(,"result_control":{"schema_version":2,"requests":[]}}})");
        EXPECT_EQ(run.first, c.run) << run.second;
        if (c.run == 400) {
            EXPECT_NE(run.second.find(c.finding.substr(0, c.finding.find(' '))), std::string::npos)
                << run.second;
        }
    }
}

// One upload makes a simulation together with its first mesh generation. The test first shows that
// refused uploads leave no files, then compares the stored generation with the exact bytes and
// records expected for the capacitor mesh.
TEST_F(SimulationRoutes, SimulationFromAnUploadedSolverMesh)
{
    const std::string capacitor = fixture("capacitor.prbmsh");
    // The example's own output file has a comment line, which the reader does not take. Calling
    // that reader here gives the message the route must pass on.
    const std::string original =
        read_all(std::string(OMBRELIX_REPO_ROOT) + "/examples/capacitor/output/Kor.prbmsh");
    const std::string parserError = kor::msh2prbmsh::Read(original).err.text();
    // Should the reader accept the file, there would be no message to expect, and the row using it
    // would prove nothing.
    ASSERT_FALSE(parserError.empty());
    // A form without a dimension is expected to be answered as if the dimension were 0, so the
    // builder's message for 0 is the one to compare with.
    const std::string noDimension = kor::solverinput::NewProjectParams("es", 0).err.text();
    using Fields = std::vector<std::pair<std::string, std::string>>;
    const Fields es2 = {{"name", "Cap"}, {"problem_type", "es"}, {"dimension", "2"}};
    // The rows about file names carry a good mesh and good fields, so that the name alone can be
    // the cause of the refusal. The rows with the tetrahedra and the comment line have acceptable
    // names and fail on their content.
    const struct {
        const char* name;
        std::string path, fileName, content;
        Fields fields;
        Answer answer;
    } refusals[] = {
        {"blank in the file name",
         sims() + "/import",
         "my mesh.prbmsh",
         capacitor,
         es2,
         {400, error("select a PRBMSH solver mesh")}},
        {"name beginning with a dot",
         sims() + "/import",
         ".prbmsh",
         capacitor,
         es2,
         {400, error("select a PRBMSH solver mesh")}},
        {"another extension",
         sims() + "/import",
         "mesh.msh",
         capacitor,
         es2,
         {400, error("select a PRBMSH solver mesh")}},
        {"no dimension",
         sims() + "/import",
         "mesh.prbmsh",
         capacitor,
         {{"name", "Cap"}, {"problem_type", "es"}},
         {400, error(noDimension)}},
        {"blank simulation name",
         sims() + "/import",
         "mesh.prbmsh",
         capacitor,
         {{"name", " "}, {"problem_type", "es"}, {"dimension", "2"}},
         {400, error("simulation name is required")}},
        {"3-D mesh for a 2-D simulation",
         sims() + "/import",
         "tets.prbmsh",
         fixture("two_tets.prbmsh"),
         es2,
         {400, error("mesh dimension does not match the simulation")}},
        {"mesh with a comment line",
         sims() + "/import",
         "kor.prbmsh",
         original,
         es2,
         {400, error(parserError)}},
        {"no file part", sims() + "/import", "", "", es2, {400, error("missing file")}},
        {"unknown project",
         "/api/projects/nothing/simulations/import",
         "mesh.prbmsh",
         capacitor,
         es2,
         {404, error("project not found")}},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(upload(c.path, c.fileName, c.content, c.fields), c.answer);
    }
    // This includes the uploads that had to be read before they could be refused. A mesh folder
    // that was never made counts as empty as well.
    EXPECT_TRUE(generationFolders(root + "/" + project).empty())
        << "no refused upload leaves a generation";

    // The extension is accepted in capitals, and the name is kept as sent: it returns below in the
    // state, on disk and in the mesh information.
    const auto created = upload(sims() + "/import", "CAPACITOR.PRBMSH", capacitor, es2);
    ASSERT_EQ(created.first, 201) << created.second;
    EXPECT_EQ(text(created.second, {"source_kind"}), "imported");
    EXPECT_EQ(text(created.second, {"geometry"}), "<absent>");
    const std::string sim = text(created.second, {"simulation_id"});
    const auto state = get(sims() + "/" + sim + "/authoring").second;
    EXPECT_EQ(text(state, {"mesh", "version"}), "2");
    // The numbering starts at 1 even though several uploads were refused before this one.
    EXPECT_EQ(text(state, {"mesh", "active"}), "m-000001");
    EXPECT_EQ(text(state, {"mesh", "active_mesh_file"}), "CAPACITOR.PRBMSH");
    EXPECT_EQ(text(state, {"mesh", "preview_boundary_file"}), "mesh_boundary.vtk");
    EXPECT_EQ(text(state, {"mesh", "preview_edge_file"}), "<absent>")
        << "a 2-D mesh has no edge view";
    // A SHA-256 digest has 32 bytes and so 64 hexadecimal digits. The same value must appear as
    // the mesh hash in the binding file.
    const std::string sha = text(state, {"mesh", "source_sha256"});
    EXPECT_EQ(sha.size(), 64u);

    const std::string generation = root + "/" + project + "/assets/mesh/m-000001/";
    // The upload is stored byte for byte under its own name.
    EXPECT_EQ(read_all(generation + "CAPACITOR.PRBMSH"), capacitor);
    // The file is compared as a whole, so a new or reordered member fails the test. The size comes
    // from the fixture's length, while the counts are fixed numbers that must change along with
    // the fixture.
    EXPECT_EQ(
        read_all(generation + "mesh_info.json"),
        "{\"cell_types\":[\"Triangle\"],\"dimension\":2,\"domain_ids\":[1],\"facet_refs\":[1,2,3,4]"
        ","
        "\"file_name\":\"CAPACITOR.PRBMSH\",\"file_size\":" +
            std::to_string(capacitor.size()) +
            ",\"generation_id\":\"m-000001\",\"n_cells\":80,\"n_points\":55,\"n_surface_faces\":28,"
            "\"source_kind\":\"upload\"}");
    // The four boundary entries follow the domain entry, which is why each starts with a comma.
    // For tag 2 the physical and solver tags are both 2. The source tag is 0 and the geometry
    // generation empty, because an uploaded mesh has no geometry behind it.
    std::string entries;
    for (int tag = 1; tag <= 4; ++tag)
        entries += R"(,{"entity_level":"boundary","source_tag":0,"physical_tag":)" +
                   std::to_string(tag) + R"(,"solver_tag":)" + std::to_string(tag) + "}";
    EXPECT_EQ(
        read_all(generation + "mesh_binding.json"),
        R"({"schema_version":1,"mode":"imported","geometry_generation_id":"","mesh_generation_id":"m-000001",)"
        R"("model_dimension":2,"topology_hash":"","mesh_hash":")" +
            sha +
            R"(","driver":"prbmsh-import","entries":[{"entity_level":"domain","source_tag":0,"physical_tag":1,)"
            R"("solver_tag":1})" +
            entries + "]}");
    // This agrees with the state above, which names no edge preview for a 2-D mesh.
    EXPECT_FALSE(fs::exists(generation + "mesh_edge.vtk"));
    // The document stays in a variable because the references taken next point into it.
    const auto doc = kor::json::parse(state);
    const auto& generationRecord = doc.value.find("mesh")->find("generations")->items()[0];
    const auto& files = generationRecord.find("files")->items();
    ASSERT_EQ(files.size(), 5u);
    EXPECT_EQ(files[0].find("name")->text(), "CAPACITOR.PRBMSH") << "the upload comes first";
    // Checked on the raw answer, so these attributes must appear in this order and without blanks.
    EXPECT_NE(state.find("\"attrs\":{\"dimension\":2,\"driver\":\"prbmsh-import\"}"),
              std::string::npos);
}

// Works through the meshes of one simulation: import a second one, select it, then remove it. Each
// accepted step yields a new version that the next one must send, so the steps cannot be reordered
// without changing the versions.
TEST_F(SimulationRoutes, MeshImportSelectionAndRemoval)
{
    const auto [sim, v0] = importCapacitor("Cap");
    const std::string base = sims() + "/" + sim;
    const std::string capacitor = fixture("capacitor.prbmsh");
    // The rows that send v0 are otherwise at fault in one respect, so the stated message names the
    // real cause. None of them may move the version, since the import after the loop sends v0
    // again.
    const struct {
        const char* name;
        std::string path, fileName, content;
        std::vector<std::pair<std::string, std::string>> fields;
        Answer answer;
    } refusals[] = {
        {"no expected version",
         base + "/meshes/import",
         "b.prbmsh",
         capacitor,
         {},
         {400, error("expected_authoring_version is required")}},
        {"stale version",
         base + "/meshes/import",
         "b.prbmsh",
         capacitor,
         {{"expected_authoring_version", "2020-01-01T00:00:00Z"}},
         {409, error("project authoring version conflict")}},
        {"unknown simulation",
         sims() + "/nothing/meshes/import",
         "b.prbmsh",
         capacitor,
         {{"expected_authoring_version", v0}},
         {404, error("file does not exist")}},
        {"not a solver mesh",
         base + "/meshes/import",
         "b.vtk",
         capacitor,
         {{"expected_authoring_version", v0}},
         {400, error("select a PRBMSH solver mesh")}},
        {"3-D mesh",
         base + "/meshes/import",
         "t.prbmsh",
         fixture("two_tets.prbmsh"),
         {{"expected_authoring_version", v0}},
         {400, error("mesh dimension does not match the simulation")}},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(upload(c.path, c.fileName, c.content, c.fields), c.answer);
    }
    // This is the second generation of the simulation, so it becomes m-000002, the id used further
    // down.
    const auto second = upload(base + "/meshes/import", "rotor.prbmsh", capacitor,
                               {{"expected_authoring_version", v0}});
    ASSERT_EQ(second.first, 201) << second.second;
    EXPECT_EQ(text(second.second, {"mesh", "active"}), "m-000001")
        << "a further import is not selected";
    const std::string v1 = text(second.second, {"simulation", "authoring_version"});
    // Importing counts as a change of the authoring state even though the active mesh stays the
    // same.
    EXPECT_NE(v1, v0);

    // The stale row names a generation that does exist, so the old version v0 is its one fault.
    // The rows with unknown generations send the current v1 and so get 404 rather than a conflict.
    const struct {
        const char* name;
        std::string method, path, body;
        Answer answer;
    } changes[] = {
        {"select without generation",
         "PUT",
         base + "/meshes/active",
         versioned(v1),
         {400, error("mesh generation and authoring version are required")}},
        {"select unknown generation",
         "PUT",
         base + "/meshes/active",
         versioned(v1, R"(,"generation_id":"m-000009")"),
         {404, error("mesh does not belong to this simulation")}},
        {"select stale",
         "PUT",
         base + "/meshes/active",
         versioned(v0, R"(,"generation_id":"m-000002")"),
         {409, error("project authoring version conflict")}},
        {"delete without version",
         "DELETE",
         base + "/meshes/m-000001",
         "{}",
         {400, error("authoring version is required")}},
        {"delete unknown generation",
         "DELETE",
         base + "/meshes/m-000009",
         versioned(v1),
         {404, error("mesh does not belong to this simulation")}},
        {"delete in unknown simulation",
         "DELETE",
         sims() + "/nothing/meshes/m-000001",
         versioned(v1),
         {404, error("file does not exist")}},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        // Anything other than PUT in the method column is sent as DELETE.
        EXPECT_EQ(c.method == "PUT" ? put(c.path, c.body) : del(c.path, c.body), c.answer);
    }
    const auto selected =
        put(base + "/meshes/active", versioned(v1, R"(,"generation_id":"m-000002")"));
    ASSERT_EQ(selected.first, 200) << selected.second;
    EXPECT_EQ(text(selected.second, {"mesh", "active"}), "m-000002");
    // The active file follows the selection, from capacitor.prbmsh to rotor.prbmsh.
    EXPECT_EQ(text(selected.second, {"mesh", "active_mesh_file"}), "rotor.prbmsh");
    const std::string v2 = text(selected.second, {"simulation", "authoring_version"});

    const auto removed = del(base + "/meshes/m-000002", versioned(v2));
    ASSERT_EQ(removed.first, 200) << removed.second;
    // Removing the active generation does not promote the remaining one. The simulation is left
    // without an active mesh: the id is missing from the answer, while the file name is present
    // and empty.
    EXPECT_EQ(text(removed.second, {"mesh", "active"}), "<absent>");
    EXPECT_EQ(text(removed.second, {"mesh", "active_mesh_file"}), "");
    EXPECT_EQ(
        kor::json::parse(removed.second).value.find("mesh")->find("generations")->items().size(),
        1u);
    // The second removal sends the newest version, so that its refusal is due to the mesh being
    // gone and not to a conflict.
    const std::string v3 = text(removed.second, {"simulation", "authoring_version"});
    EXPECT_EQ(del(base + "/meshes/m-000002", versioned(v3)),
              (Answer{404, error("mesh does not belong to this simulation")}));
}

// Eight clients import with the same expected version. The first to be stored moves it on, and the
// other seven no longer match, whichever order the threads run in. A check made apart from the
// store would let more than one through.
TEST_F(SimulationRoutes, OneOfEightConcurrentImportsWins)
{
    const auto [sim, v0] = importCapacitor("Cap");
    const std::string path = sims() + "/" + sim + "/meshes/import";
    const std::string capacitor = fixture("capacitor.prbmsh");
    // The counters are raised from several threads at once, hence atomics. Anything but 201 and
    // 409 goes to the third, including a request without a response.
    std::atomic<int> created{0}, conflict{0}, other{0};
    std::vector<std::thread> clients;
    // The index is captured by value because the loop changes it while threads are running. The
    // version is a structured binding, so it is captured by a named reference rather than through
    // the default capture.
    for (int c = 0; c < 8; ++c)
        clients.emplace_back([&, c, &v0 = v0] {
            // A connection per thread lets the requests be under way together; sharing the
            // fixture's client would make them wait for one another.
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(std::chrono::seconds(30));
            // Each import differs, so that no two share their files.
            const httplib::MultipartFormDataItems items = {
                {"expected_authoring_version", v0, "", ""},
                {"file", capacitor + std::string(static_cast<std::size_t>(c), '\n'), "m.prbmsh",
                 ""}};
            const auto r = client.Post(path, items);
            const int status = r ? r->status : -1;
            (status == 201 ? created : status == 409 ? conflict : other)++;
        });
    // The threads hold references to local variables and write the counters, so all of them must
    // have ended before anything below is read.
    for (auto& t : clients)
        t.join();
    EXPECT_EQ(created, 1);
    EXPECT_EQ(conflict, 7);
    EXPECT_EQ(other, 0);
    const auto state = get(sims() + "/" + sim + "/authoring").second;
    // The list is copied out, because the parsed document it belongs to is a temporary that ends
    // with this statement.
    const auto listed = kor::json::parse(state).value.find("mesh")->find("generations")->items();
    // The two are the mesh the simulation was made from and the one import that won.
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(generationFolders(root + "/" + project),
              (std::set<std::string>{listed[0].find("id")->text(), listed[1].find("id")->text()}))
        << "no folder of a refused import remains";
}

// Named region collections of the active mesh through the route: made,
// renamed and merged against the uploaded mesh's binding; the refusals of
// the body, the tags and a mesh that is not the active one.
TEST_F(SimulationRoutes, MeshRegionCollectionsAreEditedOnTheActiveMesh)
{
    const auto [sim, v0] = importCapacitor("regions");
    const std::string generation =
        text(get(sims() + "/" + sim + "/authoring").second, {"mesh", "active"});
    const std::string path = sims() + "/" + sim + "/meshes/" + generation + "/regions";
    // The binding file lists the tags that exist in the mesh, so the test takes a domain tag from
    // there instead of fixing a number.
    const auto binding = kor::json::parse(
        read_all(root + "/" + project + "/assets/mesh/" + generation + "/mesh_binding.json"));
    ASSERT_FALSE(binding.err);
    std::vector<std::string> domains;
    for (const kor::json::Value& e : binding.value.find("entries")->items())
        if (e.find("entity_level")->text() == "domain")
            domains.push_back(kor::json::to_string(*e.find("physical_tag")));
    ASSERT_FALSE(domains.empty());
    const std::string tag = domains.front();
    // Unlike versioned, this adds the comma itself, so the fields are passed without a leading
    // one.
    const auto edit = [&](const std::string& version, const std::string& fields) {
        return put(path, R"({"expected_authoring_version":")" + version + "\"," + fields + "}");
    };
    // The name has blanks around it and the tag is given twice. The stored collection must have
    // the trimmed name "Air" and the tag once, so [1,1] is kept as [1].
    const Answer made =
        edit(v0, R"("id":"r1","name":" Air ","entity_level":"domain","region_tags":[)" + tag + "," +
                     tag + "]");
    ASSERT_EQ(made.first, 200) << made.second;
    // The expected text is searched for in the reprinted list of generations, where the
    // collection's keys must stand in exactly this order.
    EXPECT_NE(
        text(made.second, {"mesh", "generations"})
            .find(
                R"("named_regions":[{"entity_level":"domain","id":"r1","missing_source_tags":[],"name":"Air",)"
                R"("region_tags":[)" +
                tag + R"(],"status":"ready"}])"),
        std::string::npos)
        << made.second;
    const std::string v1 = text(made.second, {"simulation", "authoring_version"});
    // An empty list of tags is accepted for a new collection; leaving the list out is refused
    // further down.
    const Answer other =
        edit(v1, R"("id":"r2","name":"Rest","entity_level":"domain","region_tags":[])");
    ASSERT_EQ(other.first, 200) << other.second;
    const std::string v2 = text(other.second, {"simulation", "authoring_version"});
    // Merge r2 into r1 under a new name.
    const Answer renamed =
        edit(v2, R"("id":"r1","name":"Gas","entity_level":"domain","region_tags":[)" + tag + "]");
    ASSERT_EQ(renamed.first, 200) << renamed.second;
    // The merge consists of two requests. The one above saved r1 again under its existing id,
    // which replaces its name and tags, and this one removes r2, for which the id is enough. Each
    // needs the version left by the one before.
    const Answer merged = edit(text(renamed.second, {"simulation", "authoring_version"}),
                               R"("id":"r2","delete":true)");
    ASSERT_EQ(merged.first, 200) << merged.second;
    const std::string regions = text(merged.second, {"mesh", "generations"});
    EXPECT_NE(regions.find(R"("name":"Gas")"), std::string::npos) << regions;
    EXPECT_EQ(regions.find(R"("id":"r2")"), std::string::npos) << regions;

    const std::string v = text(merged.second, {"simulation", "authoring_version"});
    // The message says that the collection's id and the authoring version must not be empty.
    EXPECT_EQ(put(path, "{}"), (Answer{400, error("集合 ID 和作者态版本不能为空")}));
    // The message says that region 999999 does not belong to this type in the current mesh. The
    // tag is checked against the mesh, so a collection cannot be made for a region that is not
    // there.
    EXPECT_EQ(
        edit(v, R"("id":"r3","name":"X","entity_level":"domain","region_tags":[999999])"),
        (Answer{400, error("invalid region collection: 区域 999999 不属于当前网格的此类型")}));
    // The message says that a new collection needs explicit members. This applies to an id not yet
    // in use, here r3.
    EXPECT_EQ(edit(v, R"("id":"r3","name":"X","entity_level":"domain")"),
              (Answer{400, error("invalid region collection: 新集合需要明确成员")}));
    EXPECT_EQ(edit(v0, R"("id":"r3","name":"X","entity_level":"domain","region_tags":[])"),
              (Answer{409, error("project authoring version conflict")}));
    // The version sent is the current one, yet the answer is a conflict: naming a mesh that is not
    // the active one counts as working from an outdated state.
    EXPECT_EQ(put(sims() + "/" + sim + "/meshes/m-999999/regions",
                  R"({"expected_authoring_version":")" + v + R"(","id":"r1"})"),
              (Answer{409, error("project authoring version conflict")}));
    // The version "x" could not match either, but the unknown simulation is what gets reported.
    EXPECT_EQ(put(sims() + "/nope/meshes/" + generation + "/regions",
                  R"({"expected_authoring_version":"x","id":"r1"})"),
              (Answer{404, error("file does not exist")}));
}

// A project or simulation id that is not a safe store id is the client's
// mistake: every simulation route that reaches the store says so, with the
// status of a store refusal.
TEST_F(SimulationRoutes, UnsafeIdsAreNamedAsTheRequestsFault)
{
    const auto [sim, version] = createImported("target", 2);
    // One request per route. The tail starts with a slash or is empty for the simulation itself,
    // and GET rows leave the body empty.
    struct Route {
        const char* method;
        const char* tail; // after the simulation's id
        std::string body;
    };
    const std::string versionOnly = versioned(version);
    // The bodies are complete and carry a real version, so a refusal of the body cannot take the
    // place of the one about the id. The mesh g1 does not exist; the fault in the id has to be
    // reported all the same.
    const Route routes[] = {
        {"PUT", "", versioned(version, R"(,"name":"renamed")")},
        {"DELETE", "", versionOnly},
        {"POST", "/copy", versioned(version, R"(,"name":"copy")")},
        {"GET", "/geometry-info", ""},
        {"GET", "/authoring", ""},
        {"GET", "/mesh/tasks", ""},
        {"POST", "/meshes/generate", versionOnly},
        {"PUT", "/meshes/active", versioned(version, R"(,"generation_id":"g1")")},
        {"DELETE", "/meshes/g1", versionOnly},
        {"PUT", "/meshes/g1/regions", versioned(version, R"(,"id":"c1","name":"c")")},
        {"GET", "/geometry-preparation", ""},
        {"GET", "/meshes/g1/binding", ""},
        {"GET", "/meshes/g1/files/mesh.vtk", ""},
    };
    // Three unsafe simulation ids are paired with the real project and one unsafe project id with
    // the real simulation. The escapes stand for a blank and a backslash, which reach the check
    // after decoding. With thirteen routes this makes 4 x 13 = 52 requests.
    const std::string ids[][2] = {
        {project, "bad.id"}, {project, "bad%20id"}, {project, "a%5Cb"}, {"bad.project", sim}};
    const std::string fault = "project or simulation id is not a safe id";
    for (const auto& [p, s] : ids)
        for (const Route& r : routes) {
            const std::string path = "/api/projects/" + p + "/simulations/" + s + r.tail;
            SCOPED_TRACE(std::string(r.method) + " " + path);
            const std::string m = r.method;
            // The last branch takes every method that is not GET, PUT or POST, which in this table
            // is DELETE.
            const Answer a = m == "GET"    ? get(path)
                             : m == "PUT"  ? put(path, r.body)
                             : m == "POST" ? post(path, r.body)
                                           : del(path, r.body);
            EXPECT_EQ(a.first, 500);
            // Only the end of the message is compared, so a route may put words of its own in
            // front of the store's.
            EXPECT_TRUE(text(a.second, {"error"}).ends_with(fault)) << a.second;
        }
    // Nothing was changed on the way.
    EXPECT_EQ(authoringVersion(sim), version);
}
