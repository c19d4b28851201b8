// A simulation's geometry information and the adoption of legacy region
// selections, through the real backend on a real projects root: the real
// formwright import of an uploaded STEP, its named regions from the
// generation's region document (CAD regions reconciled by the real CAD
// inspector, plain selections counted as unresolved), the mesh size presets
// over its box, and the workspace turning simulations' selections into that
// document.
#include "JsonText.h"
#include "route_helpers.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

using namespace kor::app::program_test;
namespace fs = std::filesystem;

namespace {

constexpr const char* kJson = "application/json";
using Answer = std::pair<int, std::string>;

// Every test of this fixture gets its own directory, backend process and project, so files written
// into one root cannot influence another test. Destruction runs against the order of declaration:
// the client goes first, then the program, and the directory they depend on last.
struct SimulationGeometryInfo : ::testing::Test {
    TempDir dir;
    std::string root, project;
    std::unique_ptr<Program> program;
    std::unique_ptr<httplib::Client> http;

    void SetUp() override
    {
        root = dir.path() + "/projects";
        fs::create_directories(root);
        // The two program macros must expand to string literals, because they are joined to the
        // variable names by literal concatenation at compile time.
        std::vector<std::string> env = {
            "APP_FORMWRIGHT_COMMAND=" OMBRELIX_FORMWRIGHT_PROGRAM,
            "APP_CAD_INSPECTOR_COMMAND=" OMBRELIX_CAD_INSPECTOR_PROGRAM};
        for (std::string& e : sanitizer_environment())
            env.push_back(std::move(e));
        // Port 0 leaves the choice of port to the system, so that backends running side by side do
        // not collide; wait_for_port below tells which one was taken.
        program =
            std::make_unique<Program>(root, dir.path() + "/backend.log",
                                      std::vector<std::string>{"--data-dir", root, "--port", "0"},
                                      OMBRELIX_BACKEND_PROGRAM, env);
        // The port has to be known before a client can be made. A failed assertion in SetUp skips
        // the test body, and the backend's log becomes the failure message.
        const int port = program->wait_for_port();
        ASSERT_GT(port, 0) << read_all(dir.path() + "/backend.log");
        http = std::make_unique<httplib::Client>("127.0.0.1", port);
        // A request that outlasts this limit gives no response, which get and post report as
        // status -1.
        http->set_read_timeout(std::chrono::seconds(60));
        const auto created = http->Post("/api/projects", "{\"name\":\"info\"}", kJson);
        ASSERT_TRUE(created);
        // The id serves twice: in the request paths and as the name of the project's folder under
        // root.
        project = member(created->body, {"projectId"});
    }
    // A request without a response becomes {-1, ""}, so that a transport failure shows up as an
    // ordinary mismatch of answers instead of a dereference of an empty result.
    Answer get(const std::string& path)
    {
        const auto r = http->Get("/api/projects/" + project + path);
        return r ? Answer{r->status, r->body} : Answer{-1, ""};
    }
    Answer post(const std::string& path, const std::string& body)
    {
        const auto r = http->Post("/api/projects/" + project + path, body, kJson);
        return r ? Answer{r->status, r->body} : Answer{-1, ""};
    }
    // The backend's own folder for a geometry generation, root/project/assets/geometry/g. The
    // tests read its files and replace its region document here directly, past the routes.
    std::string generationDir(const std::string& g) const
    {
        return root + "/" + project + "/assets/geometry/" + g;
    }
};

// The text is inserted as it stands, without JSON escaping, so a caller whose message holds quotes
// must pass them already escaped. The final newline belongs to the expected body, since answers
// are compared whole.
std::string error(const std::string& text)
{
    return "{\"error\":\"" + text + "\"}\n";
}

TEST_F(SimulationGeometryInfo, DescribesTheSimulationsGeometry)
{
    // Unknown simulations and simulations without a geometry source.
    EXPECT_EQ(get("/simulations/nope/geometry-info"),
              (Answer{404, error("simulation geometry source not found")}));
    // This simulation exists but has no geometry, and must get the same 404 as the unknown one
    // above.
    const auto imported =
        post("/simulations",
             R"({"name":"m","source_kind":"imported","problem_type":"es","dimension":3})");
    ASSERT_EQ(imported.first, 201) << imported.second;
    EXPECT_EQ(get("/simulations/" + member(imported.second, {"simulation_id"}) + "/geometry-info"),
              (Answer{404, error("simulation geometry source not found")}));

    httplib::MultipartFormDataItems items = {
        {"file", stepOf(dir.path(), kTwoBoxes), "boxes.step", "application/octet-stream"}};
    // The upload goes through the client directly, because post sends a JSON body and this route
    // takes multipart form data.
    const auto up = http->Post("/api/projects/" + project + "/geometry", items);
    ASSERT_TRUE(up && up->status == 200) << (up ? up->body : "no answer");
    const std::string geometryID = member(up->body, {"active_id"});
    const auto sim =
        post("/simulations", R"({"name":"s","source_kind":"geometry","geometry_id":")" +
                                 geometryID + R"(","problem_type":"es","dimension":3})");
    ASSERT_EQ(sim.first, 201) << sim.second;
    const std::string info =
        "/simulations/" + member(sim.second, {"simulation_id"}) + "/geometry-info";
    const std::string generation = member(sim.second, {"geometry", "generation"});
    // A missing member reads as "<absent>", which begins with "<a" and therefore fails this check
    // too.
    ASSERT_EQ(generation.substr(0, 2), "g-") << sim.second;

    // Two unit boxes side by side; no region document yet.
    auto got = get(info);
    ASSERT_EQ(got.first, 200) << got.second;
    EXPECT_EQ(member(got.second, {"authority"}), "occt");
    EXPECT_EQ(member(got.second, {"geometry_generation_id"}), generation);
    EXPECT_EQ(member(got.second, {"entities", "volumes"}), "[1,2]");
    EXPECT_EQ(member(got.second, {"named_regions", "items"}), "[]");
    EXPECT_TRUE(fs::exists(generationDir(generation) + "/cad_geometry_assembly.json"));
    // The keys are collected in the order the parsed document yields them, and that order must
    // already be ascending. This checks the top level of the answer; nested objects are not looked
    // at.
    const auto answer = kor::json::parse(got.second).value;
    std::vector<std::string> keys;
    for (const auto& [key, value] : answer.members())
        keys.push_back(key);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << got.second.substr(0, 400);
    // The presets are the diagonal sqrt(6) over 12, 20 and 32 (OCCT's boxes
    // carry the shapes' tolerance).
    const auto* presets = answer.find("mesh_size_presets");
    ASSERT_TRUE(presets && presets->is_object()) << got.second.substr(0, 400);
    // Two unit boxes side by side span 2 x 1 x 1, so the diagonal is sqrt(4 + 1 + 1), about
    // 2.4495. The expected sizes are then about 0.2041 for coarse, 0.1225 for standard and 0.0765
    // for fine.
    const double d = std::sqrt(6.0);
    for (const auto& [name, divisor] :
         {std::pair{"coarse", 12.0}, std::pair{"standard", 20.0}, std::pair{"fine", 32.0}}) {
        const auto* p = presets->find(name);
        ASSERT_TRUE(p) << name;
        EXPECT_NEAR(*p->find("global_size")->as_double(), d / divisor, 1e-6) << name;
        EXPECT_NEAR(*p->find("max_size")->as_double(), d / divisor, 1e-6) << name;
    }

    // Plain selections carry no native tags: their members count as unresolved.
    const std::string regions = generationDir(generation) + "/geometry_regions.json";
    // The stream is a temporary, so the file is closed and complete at the end of the statement,
    // before the next request reads it. Opening it this way also truncates, so each later write
    // replaces the whole document.
    std::ofstream(regions)
        << R"({"schema_version":1,"geometry_generation_id":")" << generation
        << R"(","model_dimension":3,"items":[{"unresolved_members":1,"id":"a","name":"A",)"
           R"("entity_level":"domain","members":[{"source_tag":1},{"source_tag":2},{"source_tag":5}]},)"
           R"({"id":"b","name":"B","entity_level":"boundary","members":[]}]})";
    got = get(info);
    ASSERT_EQ(got.first, 200) << got.second;
    const auto plain = kor::json::parse(member(got.second, {"named_regions", "items"})).value;
    ASSERT_EQ(plain.items().size(), 2u);
    // The item's stored count of 1 is kept and its three members are added to it: 1 + 3 = 4.
    EXPECT_EQ(kor::json::to_string(*plain.items()[0].find("unresolved_members")), "4");
    EXPECT_TRUE(plain.items()[0].find("members")->is_null());
    // An item with nothing unresolved has no count at all; a 0 here would fail the check.
    EXPECT_EQ(plain.items()[1].find("unresolved_members"), nullptr);
    EXPECT_EQ(kor::json::to_string(*plain.items()[1].find("entity_level")), "\"boundary\"");

    // CAD regions on the bodies are reconciled against the native topology.
    const std::string assembly =
        read_all(generationDir(generation) + "/cad_geometry_assembly.json");
    // The body behind the entry "3:1" is the one used in the region below, which is why that
    // region must come back with source_tag 1.
    const std::string definition = member(got.second, {"cad_references", "3:1", "definition_id"});
    ASSERT_NE(definition, "<absent>") << got.second.substr(0, 400);
    // The assembly is spliced in as a JSON object, not as a quoted string. Coming from the same
    // generation's folder, it describes the very bodies the region refers to.
    std::ofstream(regions)
        << R"({"schema_version":2,"geometry_generation_id":")" << generation
        << R"(","model_dimension":3,"items":[],"cad_regions":[{"id":"r","name":"Box","kind":"body",)"
           R"("members":[{"body_id":")"
        << definition << R"("}],"needs_reselection":false}],)"
        << R"("cad_assembly":)" << assembly << "}";
    got = get(info);
    ASSERT_EQ(got.first, 200) << got.second << read_all(dir.path() + "/backend.log");
    // Although the stored document has schema 2, the answer is in the plain form of schema 1: the
    // body region appears as a domain item with a source tag, and without an unresolved count.
    EXPECT_EQ(member(got.second, {"named_regions", "schema_version"}), "1");
    EXPECT_EQ(member(got.second, {"named_regions", "items"}),
              R"([{"entity_level":"domain","id":"r","members":[{"source_tag":1}],"name":"Box"}])");

    // A document that cannot be read answers 500 with its error.
    std::ofstream(regions) << "{";
    got = get(info);
    EXPECT_EQ(got.first, 500) << got.second;
}

// Legacy selections kept in each simulation become the generation's region
// document when the workspace opens: the items of both simulations under
// their ids, registered in the library and the simulations, the selections
// gone; a second opening writes nothing; a document of another generation
// answers 409 naming the file.
TEST_F(SimulationGeometryInfo, TheWorkspaceAdoptsLegacySelections)
{
    httplib::MultipartFormDataItems items = {
        {"file", stepOf(dir.path(), kTwoBoxes), "boxes.step", "application/octet-stream"}};
    const auto up = http->Post("/api/projects/" + project + "/geometry", items);
    ASSERT_TRUE(up && up->status == 200) << (up ? up->body : "no answer");
    const std::string geometryID = member(up->body, {"active_id"});
    // Returns the new simulation's id and its authoring version, which save has to send back. The
    // status is checked with EXPECT because ASSERT cannot be used in a lambda that returns a
    // value.
    const auto create = [&](const char* name) {
        const auto r =
            post("/simulations", std::string(R"({"name":")") + name +
                                     R"(","source_kind":"geometry","geometry_id":")" + geometryID +
                                     R"(","problem_type":"es","dimension":3})");
        EXPECT_EQ(r.first, 201) << r.second;
        return std::pair{member(r.second, {"simulation_id"}),
                         member(r.second, {"authoring_version"})};
    };
    const auto [s1, v1] = create("one");
    const auto [s2, v2] = create("two");
    const auto [s3, v3] = create("three");
    // The three simulations were made from the same upload, so they share this one generation and
    // its one region document.
    const std::string generation = kor::json::parse(member(up->body, {"items"}))
                                       .value.items()
                                       .at(0)
                                       .find("generation")
                                       ->text();
    // Selections are spliced in as raw JSON. ASSERT leaves this lambda but not the test, so a
    // failed save is reported and the test goes on.
    const auto save = [&](const std::string& sim, const std::string& version,
                          const std::string& selections) {
        const auto r = http->Put(
            "/api/projects/" + project + "/simulations/" + sim + "/authoring",
            R"({"expected_authoring_version":")" + version +
                R"(","params":{"model":{"problem_type":"es","dimension":3}},"result_control":{},)"
                R"("selections":)" +
                selections + "}",
            kJson);
        ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "no answer");
    };
    // The last argument is the item list already written as JSON with its commas; an empty text
    // gives an empty list.
    const auto catalog = [&](const std::string& g, int schema, int dim, const std::string& ids) {
        return R"({"schema_version":)" + std::to_string(schema) + R"(,"geometry_generation_id":")" +
               g + R"(","model_dimension":)" + std::to_string(dim) + R"(,"items":[)" + ids + "]}";
    };
    const auto item = [](const char* id) {
        return std::string(R"({"id":")") + id +
               R"(","name":"N","entity_level":"domain","members":[{"source_tag":1}]})";
    };
    // The first two catalogs name the library's generation but differ in schema version and
    // dimension. The third names another generation, so its selections must stay where they are.
    save(s1, v1, catalog(generation, 1, 3, item("a")));
    save(s2, v2, catalog(generation, 2, 2, item("b") + "," + item("c")));
    save(s3, v3, catalog("g-other", 1, 3, item("x")));

    // This GET changes files: opening the workspace performs the adoption, and the checks that
    // follow depend on it having run.
    const auto workspace = get("/workspace");
    ASSERT_EQ(workspace.first, 200) << workspace.second;
    const std::string regions = generationDir(generation) + "/geometry_regions.json";
    const auto doc = kor::json::parse(read_all(regions));
    ASSERT_FALSE(doc.err) << read_all(regions);
    EXPECT_EQ(kor::json::to_string(*doc.value.find("schema_version")), "1")
        << "the first simulation's";
    EXPECT_EQ(kor::json::to_string(*doc.value.find("model_dimension")), "3");
    // Adopted items carry their simulation's id in front, for example s1 + ":a", which keeps equal
    // item ids of two simulations apart.
    std::string ids;
    for (const auto& i : doc.value.find("items")->items())
        ids += i.find("id")->text() + " ";
    // The simulation list's order is the store's: both orders of one and two are sound.
    EXPECT_TRUE(ids == s1 + ":a " + s2 + ":b " + s2 + ":c " ||
                ids == s2 + ":b " + s2 + ":c " + s1 + ":a ")
        << ids;
    // The parsed list is held in a variable because the loop walks references into it; a temporary
    // could be gone before the loop body runs.
    const auto names = [](const std::string& files) {
        std::string out;
        const auto list = kor::json::parse(files);
        for (const auto& f : list.value.items())
            out += f.find("name")->text() + " ";
        return out;
    };
    const auto library = kor::json::parse(member(workspace.second, {"geometry", "items"})).value;
    EXPECT_NE(names(kor::json::to_string(*library.items().at(0).find("files")))
                  .find("geometry_regions.json"),
              std::string::npos);
    for (const std::string& sim : {s1, s2, s3}) {
        const auto a = get("/simulations/" + sim + "/authoring");
        ASSERT_EQ(a.first, 200) << a.second;
        EXPECT_NE(names(member(a.second, {"simulation", "geometry", "files"}))
                      .find("geometry_regions.json"),
                  std::string::npos)
            << sim;
        // Both sides are booleans: the selections must be absent exactly when the simulation is
        // not s3. The file list above includes s3 as well, since it uses the same geometry.
        EXPECT_EQ(member(a.second, {"selections"}) == "<absent>", sim != s3)
            << sim << ": only the adopted ones go";
    }

    // A second opening writes nothing.
    const std::string before = read_all(regions);
    // The write time catches a rewrite with identical bytes, which comparing the content would let
    // through.
    const auto stamp = fs::last_write_time(regions);
    const std::string manifest = read_all(root + "/" + project + "/geometry_manifest.json");
    ASSERT_EQ(get("/workspace").first, 200);
    EXPECT_EQ(read_all(regions), before);
    EXPECT_EQ(fs::last_write_time(regions), stamp);
    EXPECT_EQ(read_all(root + "/" + project + "/geometry_manifest.json"), manifest);

    // A document naming another generation is a conflict the user can act on.
    std::ofstream(regions) << catalog("g-elsewhere", 1, 3, "");
    // The quotes are written as a backslash and a quote because error does not escape its text,
    // while the answer's JSON does.
    EXPECT_EQ(get("/workspace"),
              (Answer{409, error("geometry region version mismatch: assets/geometry/" + generation +
                                 "/geometry_regions.json names generation \\\"g-elsewhere\\\"")}));
}

} // namespace
