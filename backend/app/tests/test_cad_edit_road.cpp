// The CAD editing road through the real program and the real formwright
// edit session: an uploaded two-box STEP is edited by primitives, a boolean
// subtract and union, a move and the extrusions of two constrained sketches
// (a rectangle, a line-and-arc half disc); the preview, the region assembly
// of a commit and the published STEP (read back by formwright's import for
// the geometry information) carry the hand-computed volumes and boxes; an
// inspection, a failing operation, an unchanged commit, a removal and undo go
// through the same session. An empty project is edited into a model, emptied
// and edited again, and gmsh meshes the published STEP.
#include "CadGeometry.h"
#include "JsonText.h"
#include "program_fixture.h"
#include "route_helpers.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <numbers>
#include <sstream>

using namespace kor::app::program_test;
namespace fs = std::filesystem;

namespace {

// The content type sent with the JSON posts below; the STEP upload goes as a multipart form
// instead.
constexpr const char* kJson = "application/json";
constexpr double kPi = std::numbers::pi;

// A body's expected volume and world box (min x, y, z, max x, y, z).
struct Expected {
    // In cubic model units. The region assembly reports the tower's volumeMm3 as 2, equal to the 2
    // expected here, so a model unit is a millimetre.
    double volume;
    kor::cadassembly::Box box;
};

// Starts one backend process per test on a fresh data directory and talks to it over HTTP, while
// the files it publishes are read straight from disk. Members are destroyed in reverse order, so
// the client goes first, then the program, and the directory the program works in goes last.
struct CadEditRoad : ::testing::Test {
    TempDir dir;
    std::string root;
    std::unique_ptr<Program> program;
    std::unique_ptr<httplib::Client> http;
    // The project that edit, get and generationDir address. A test that works in another project
    // must reassign it before calling them, as the simulation test does.
    std::string project = "legacy-plain";

    void SetUp() override
    {
        // The same directory is passed to the backend as --data-dir, so a project folder copied
        // here before the start is one the server can serve.
        root = dir.path() + "/projects";
        fs::create_directories(root);
        // A project without simulations, whose meshes need no study.
        fs::copy(fs::path(OMBRELIX_APP_TEST_DATA) / "legacy-plain", fs::path(root) / project,
                 fs::copy_options::recursive);
        // The three tools are named through the environment: formwright evaluates the edits, the
        // inspector maps CAD regions to mesh tags, and gmsh does the meshing. The string literals
        // join with the path macros at compile time.
        std::vector<std::string> env = {"APP_FORMWRIGHT_COMMAND=" OMBRELIX_FORMWRIGHT_PROGRAM,
                                        "APP_CAD_INSPECTOR_COMMAND=" OMBRELIX_CAD_INSPECTOR_PROGRAM,
                                        std::string("APP_MESHER_PATH=") + kGmsh};
        for (std::string& e : sanitizer_environment())
            env.push_back(std::move(e));
        // Port 0 lets the system pick a free port, so runs side by side do not collide; the real
        // number is known only once wait_for_port returns it.
        program = std::make_unique<Program>(
            root, log(), std::vector<std::string>{"--data-dir", root, "--port", "0"},
            OMBRELIX_BACKEND_PROGRAM, env);
        const int port = program->wait_for_port();
        // A fatal failure inside SetUp makes gtest skip the test body, so no test goes on with a
        // null client. The backend's log is printed as the likely explanation.
        ASSERT_GT(port, 0) << read_all(log());
        http = std::make_unique<httplib::Client>("127.0.0.1", port);
        // One edit request can cover starting the CAD session, evaluating the operations and
        // publishing, so the client waits up to two minutes for an answer before it reports none.
        http->set_read_timeout(std::chrono::seconds(120));
    }
    std::string log() const { return dir.path() + "/backend.log"; }
    // Posts one edit and returns status and body. A request that got no answer yields -1 and an
    // empty body, which fails a status check instead of dereferencing an empty result.
    std::pair<int, std::string> edit(const std::string& body)
    {
        const auto r = http->Post("/api/projects/" + project + "/cad-document", body, kJson);
        return r ? std::pair{r->status, r->body} : std::pair{-1, std::string()};
    }
    // The path is appended to the project's URL and must start with a slash. As with edit, -1
    // stands for no answer.
    std::pair<int, std::string> get(const std::string& path)
    {
        const auto r = http->Get("/api/projects/" + project + path);
        return r ? std::pair{r->status, r->body} : std::pair{-1, std::string()};
    }
    // The directory of one published generation, such as g-000002. The tests use it both to read
    // published files and to check that a superseded generation is gone.
    std::string generationDir(const std::string& g) const
    {
        return root + "/" + project + "/assets/geometry/" + g;
    }
};

// Builds the body of an edit by joining text, without escaping. The operations must already be a
// JSON array, and extra must be empty or start with a comma, as in ,"regions":[...], because it
// lands just before the closing brace. An empty geometry id with version 0 asks for a new model.
std::string request(const std::string& geometry, int version, const std::string& action,
                    const std::string& ops, const std::string& extra = "")
{
    return R"({"geometry_id":")" + geometry + R"(","version":)" + std::to_string(version) +
           R"(,"action":")" + action + R"(","operations":)" + ops + extra + "}";
}

// The tolerance is absolute for expected values up to 1 and relative above that: with tol 1e-6, an
// expected 0 allows 1e-6 and an expected 64 pi (about 201) allows about 2e-4. The second argument
// sets the scale, so the expected value belongs there. A NaN on either side compares false and so
// counts as a mismatch.
bool near(double a, double b, double tol)
{
    return std::abs(a - b) <= tol * std::max(1.0, std::abs(b));
}

// Compares corner by corner with the second box as the reference, so each coordinate gets its own
// tolerance from near.
bool sameBox(const kor::cadassembly::Box& a, const kor::cadassembly::Box& b, double tol)
{
    for (int k = 0; k < 6; ++k)
        if (!near(a[k], b[k], tol))
            return false;
    return true;
}

// Prints a box as [minx,miny,minz,maxx,maxy,maxz] for failure messages.
std::string boxText(const kor::cadassembly::Box& b)
{
    std::string s = "[";
    for (int k = 0; k < 6; ++k)
        s += (k ? "," : "") + std::to_string(b[k]);
    return s + "]";
}

using Triangle = std::array<std::array<double, 3>, 3>;

// The triangles of a legacy VTK mesh file.
std::vector<Triangle> vtkTriangles(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::array<double, 3>> points;
    std::vector<Triangle> out;
    // Scans whole words, so header lines and sections that are not wanted pass by unread, and
    // CELL_TYPES is not taken for CELLS. POINTS has to come before CELLS, as the cells are
    // resolved against the points read so far.
    for (std::string word; in >> word;) {
        if (word == "POINTS") {
            std::size_t n = 0;
            std::string type;
            in >> n >> type;
            points.resize(n);
            for (auto& p : points)
                in >> p[0] >> p[1] >> p[2];
        } else if (word == "CELLS") {
            // The second number is the total length of the cell list. It is read to move the
            // stream on, and is not needed because each cell states its own point count.
            std::size_t cells = 0, size = 0;
            in >> cells >> size;
            for (std::size_t c = 0; c < cells; ++c) {
                std::size_t k = 0;
                in >> k;
                // The ids of a cell are read whatever its size, so the stream stays lined up with
                // the next cell. Cells without exactly three points, such as lines and tetrahedra,
                // are then left out, as are triangles that point past the point list.
                std::vector<std::size_t> ids(k);
                for (auto& id : ids)
                    in >> id;
                if (k == 3 && ids[0] < points.size() && ids[1] < points.size() &&
                    ids[2] < points.size())
                    out.push_back({points[ids[0]], points[ids[1]], points[ids[2]]});
            }
        }
    }
    return out;
}

// Half the length of the cross product of two edge vectors. For (0,0,0), (1,0,0), (0,1,0) the
// product is (0,0,1) and the area 0.5. The result does not depend on the winding, so areas add up
// without cancelling.
double triangleArea(const Triangle& t)
{
    const std::array<double, 3> u{t[1][0] - t[0][0], t[1][1] - t[0][1], t[1][2] - t[0][2]};
    const std::array<double, 3> v{t[2][0] - t[0][0], t[2][1] - t[0][1], t[2][2] - t[0][2]};
    return 0.5 * std::hypot(u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                            u[0] * v[1] - u[1] * v[0]);
}

// The preview's bodies by id, each with its volume and world box.
std::map<std::string, Expected> previewBodies(const std::string& preview)
{
    std::map<std::string, Expected> out;
    const auto doc = kor::json::parse(preview);
    EXPECT_FALSE(doc.err) << preview.substr(0, 500);
    // The function returns a value, so it cannot use gtest's ASSERT macros, which need a void
    // function. A preview that does not parse records a failure and comes back as an empty map,
    // which the caller's size check then rejects too.
    const kor::json::Value* bodies = doc.err ? nullptr : doc.value.find("bodies");
    if (!bodies || !bodies->is_array())
        return out;
    for (const kor::json::Value& b : bodies->items()) {
        // A number that is missing from its value becomes NaN, which near never accepts, so it
        // shows up as a mismatch and not as a plausible zero.
        Expected e{b.find("volume")->as_double().value_or(NAN), {}};
        const auto& bounds = b.find("bounds")->items();
        // The preview gives bounds as two points, the minimum and then the maximum, and the box
        // stores them as six numbers in a row. Bounds [[1,3,0],[2,4,1]] become {1,3,0,2,4,1}.
        for (int k = 0; k < 3; ++k) {
            e.box[k] = bounds.at(0).items().at(k).as_double().value_or(NAN);
            e.box[3 + k] = bounds.at(1).items().at(k).as_double().value_or(NAN);
        }
        out[b.find("id")->text()] = e;
    }
    return out;
}

// Equal sizes together with a match for each wanted id mean that there is no extra body either.
// The ASSERT lines leave only this helper, so the calling test carries on after a failure; the
// where text tells which step it came from.
void expectBodies(const std::map<std::string, Expected>& got,
                  const std::map<std::string, Expected>& want, const std::string& where)
{
    ASSERT_EQ(got.size(), want.size()) << where;
    for (const auto& [id, w] : want) {
        const auto it = got.find(id);
        ASSERT_NE(it, got.end()) << where << ": no body " << id;
        EXPECT_TRUE(near(it->second.volume, w.volume, 1e-6))
            << where << " " << id << ": " << it->second.volume;
        EXPECT_TRUE(sameBox(it->second.box, w.box, 1e-6))
            << where << " " << id << ": " << boxText(it->second.box);
    }
}

// The solids of a generation's assembly as formwright's import wrote it:
// each expected body is one solid of that volume and box.
void expectPublishedSolids(const std::string& manifest, const std::map<std::string, Expected>& want)
{
    const auto geometry = kor::cadassembly::ExpandGeometry(manifest);
    ASSERT_FALSE(geometry.err) << geometry.err.text();
    // Entities is indexed by dimension, so 3 selects the solids.
    const auto& solids = geometry.value.Entities[3];
    ASSERT_EQ(solids.size(), want.size());
    for (const auto& [id, expected] : want) {
        // A plain reference for the lambda to capture, since some compilers reject capturing a
        // name from a structured binding.
        const Expected& w = expected;
        // The imported solids are matched by shape, not by body id. With equal counts, distinct
        // expected shapes and exactly one match for each, the pairing is one to one; a duplicated
        // or missing solid gives a count other than 1.
        const auto match =
            std::count_if(solids.begin(), solids.end(), [&](const kor::cadassembly::Entity& s) {
                return near(s.Measure, w.volume, 1e-6) && sameBox(s.Bounds, w.box, 1e-6);
            });
        EXPECT_EQ(match, 1) << id << ": volume " << w.volume << " box " << boxText(w.box);
    }
}

// Two unit boxes side by side, x in [0, 1] and [1, 2].
const std::string kEdits = R"([
    {"id":"hole","kind":"cylinder","height":1,"radius":0.25,"axis":[0,0,1],"origin":[1.5,0.5,0]},
    {"id":"cut","kind":"subtract","target":"source_2","tool":"hole"},
    {"id":"lid","kind":"box","size":[1,1,1],"origin":[0,0,1]},
    {"id":"tower","kind":"union","target":"source_1","tool":"lid"},
    {"id":"moved","kind":"translate","target":"cut","offset":[0,3,0]},
    {"id":"slab","kind":"extrude","length":0.5,"profile":{"kind":"polygon","origin":[0,-3,0],"normal":[0,0,1],
     "x_axis":[1,0,0],"points":[[0.1,0.05],[2.9,-0.1],[3.2,1.1],[-0.1,0.9]],
     "constraints":[{"kind":"fixed","points":[0],"position":[0,0]},{"kind":"horizontal","points":[0,1]},
                    {"kind":"vertical","points":[1,2]},{"kind":"horizontal","points":[2,3]},
                    {"kind":"vertical","points":[3,0]},{"kind":"distance","points":[0,1],"value":3},
                    {"kind":"distance","points":[1,2],"value":1}]}},
    {"id":"dee","kind":"extrude","length":2,"profile":{"kind":"wire","origin":[5,5,0],"normal":[0,0,1],
     "x_axis":[1,0,0],"points":[[-1,0],[1.2,0.1]],
     "segments":[{"kind":"line","start":[-1,0],"end":[1.2,0.1]},
                 {"kind":"arc","start":[1.2,0.1],"end":[-1,0],"through":[0,1]}],
     "constraints":[{"kind":"fixed","points":[0],"position":[-1,0]},{"kind":"horizontal","points":[0,1]},
                    {"kind":"radius","arc":1,"points":[],"value":1}]}}])";

// The hole's box keeps its outer faces; the first sketch solves to a 3 x 1
// rectangle, the second to a half disc of radius 1.
const std::map<std::string, Expected> kEdited = {
    {"dee", {kPi, {4, 5, 0, 6, 6, 2}}},
    {"moved", {1 - kPi / 16, {1, 3, 0, 2, 4, 1}}},
    {"slab", {1.5, {0, -3, 0, 3, -2, 0.5}}},
    {"tower", {2, {0, 0, 0, 1, 1, 2}}},
};

// Follows one document through its versions. Failed, preview and inspect requests leave the
// version alone, while the first commit, the rename and the removal each raise it by one, so later
// requests post 0, 1, 2 and 3. The generations run from g-000001 for the upload to g-000005 for
// the undo, and each step depends on the state left by the one before.
TEST_F(CadEditRoad, EditsAnUploadedStepIntoNewGenerations)
{
    httplib::MultipartFormDataItems items = {
        {"file", stepOf(dir.path(), kTwoBoxes), "Boxes.STEP", "application/octet-stream"}};
    const auto up = http->Post("/api/projects/" + project + "/geometry", items);
    ASSERT_TRUE(up && up->status == 200) << (up ? up->body : "no answer");
    // The id the upload gave the geometry. Edits of this model name it, together with the document
    // version they were based on.
    const std::string id = member(up->body, {"active_id"});
    auto doc = get("/cad-document");
    ASSERT_EQ(doc.first, 200) << doc.second;
    // After an upload there is a geometry to edit but no committed edit, hence version 0.
    EXPECT_EQ(member(doc.second, {"has_geometry"}), "true");
    EXPECT_EQ(member(doc.second, {"document", "version"}), "0");

    // The source as it was read: two unit cubes.
    auto plain = edit(request(id, 0, "preview", "[]"));
    ASSERT_EQ(plain.first, 200) << plain.second;
    expectBodies(previewBodies(member(plain.second, {"preview"})),
                 {{"source_1", {1, {0, 0, 0, 1, 1, 1}}}, {"source_2", {1, {1, 0, 0, 2, 1, 1}}}},
                 "source");

    // The edits with an inspection of one body: a closed solid without issues.
    auto inspect =
        edit(request(id, 0, "inspect", kEdits,
                     R"(,"inspection":{"targets":["tower"],"short_edge":0.01,"small_face":0.01})"));
    ASSERT_EQ(inspect.first, 200) << inspect.second;
    // The expected numbers by hand: the hole removes pi * 0.25^2 * 1 = pi/16 from a unit cube,
    // which then moves by 3 in y. Two stacked cubes give 2, the slab 3 * 1 * 0.5 = 1.5, and the
    // half disc pi/2 * 2 = pi. Bodies used up by an operation, such as hole, lid and source_1, no
    // longer appear.
    expectBodies(previewBodies(member(inspect.second, {"preview"})), kEdited, "inspect");
    EXPECT_EQ(member(inspect.second, {"document", "version"}), "0");
    // Compared as text, so the order of the keys and the spacing count as well as the values.
    EXPECT_EQ(member(inspect.second, {"preview", "inspection"}),
              R"([{"body_id":"tower","free_edges":[],"issues":[],"solid_count":1,"valid":true}])");

    // A failing operation is the session's failure record, and the session
    // serves the next request.
    auto failed = edit(request(
        id, 0, "commit", R"([{"id":"bad","kind":"union","target":"ghost","tool":"source_1"}])"));
    EXPECT_EQ(
        failed,
        (std::pair<int, std::string>{
            422,
            "{\"error\":\"CAD operation bad: body reference is no longer available: ghost\"}\n"}));

    // A commit with a body region: the region assembly comes from formwright.
    const std::string regions =
        R"(,"regions":[{"id":"r1","name":"Tower","kind":"body","members":[{"body_id":"tower"}]}])";
    // Unlike the inspection, this stores the edits: the version rises to 1 and a new generation is
    // published.
    auto commit = edit(request(id, 0, "commit", kEdits, regions));
    ASSERT_EQ(commit.first, 200) << commit.second;
    expectBodies(previewBodies(member(commit.second, {"preview"})), kEdited, "commit");
    EXPECT_EQ(member(commit.second, {"document", "version"}), "1");
    EXPECT_EQ(member(commit.second, {"document", "source_name"}), "cad_source.step");
    EXPECT_EQ(member(commit.second, {"document", "source_generation"}), "g-000002");
    // Once the new generation is published, the uploaded one is removed from disk.
    EXPECT_FALSE(fs::exists(generationDir("g-000001")));
    const auto stored =
        kor::json::parse(read_all(generationDir("g-000002") + "/geometry_regions.json"));
    ASSERT_FALSE(stored.err) << stored.err.text();
    EXPECT_EQ(kor::json::to_string(*stored.value.find("model_dimension")), "3");
    // Points into stored, which therefore has to live until the comparison with the renamed
    // publication further down.
    const kor::json::Value* assembly = stored.value.find("cad_assembly");
    ASSERT_NE(assembly, nullptr);
    const kor::json::Value* tower = assembly->find("definitions")->find("tower");
    ASSERT_NE(tower, nullptr) << kor::json::to_string(*assembly).substr(0, 500);
    const kor::json::Value& towerBody = tower->find("bodies")->items().at(0);
    EXPECT_EQ(towerBody.find("kind")->text(), "solid");
    EXPECT_NEAR(towerBody.find("volumeMm3")->as_double().value_or(NAN), 2, 1e-9);
    // Four matches the number of bodies in kEdited, although only one region was defined.
    EXPECT_EQ(assembly->find("definitions")->find("@regions")->find("children")->items().size(),
              4u);

    // The published STEP read back by formwright's import.
    auto info = get("/geometry-info");
    ASSERT_EQ(info.first, 200) << info.second;
    EXPECT_EQ(member(info.second, {"authority"}), "occt");
    EXPECT_EQ(member(info.second, {"geometry_generation_id"}), "g-000002");
    // The import numbers the solids from 1, one for each body of the edited model.
    EXPECT_EQ(member(info.second, {"entities", "volumes"}), "[1,2,3,4]");
    expectPublishedSolids(read_all(generationDir("g-000002") + "/cad_geometry_assembly.json"),
                          kEdited);

    // The document reads back with its region; an unchanged preview is the
    // stored publication's.
    auto read = get("/cad-document");
    EXPECT_EQ(member(read.second, {"document", "version"}), "1");
    EXPECT_EQ(member(read.second, {"document", "regions"}),
              R"([{"id":"r1","kind":"body","members":[{"body_id":"tower"}],"name":"Tower"}])");
    // Posts version 1, the one the commit produced. The preview is compared as text with the
    // commit's own, which is stricter than the tolerance used by expectBodies.
    auto reused = edit(request(id, 1, "preview", kEdits));
    ASSERT_EQ(reused.first, 200) << reused.second;
    EXPECT_EQ(member(reused.second, {"preview"}), member(commit.second, {"preview"}));

    // Renaming the region commits the same operations: the stored
    // publication's model and region assembly are published again.
    auto renamed = edit(request(
        id, 1, "commit", kEdits,
        R"(,"regions":[{"id":"r1","name":"Top","kind":"body","members":[{"body_id":"tower"}]}])"));
    ASSERT_EQ(renamed.first, 200) << renamed.second;
    EXPECT_EQ(member(renamed.second, {"preview"}), member(commit.second, {"preview"}));
    EXPECT_EQ(member(renamed.second, {"document", "source_generation"}), "g-000003");
    const auto restored =
        kor::json::parse(read_all(generationDir("g-000003") + "/geometry_regions.json"));
    ASSERT_FALSE(restored.err) << restored.err.text();
    EXPECT_EQ(restored.value.find("cad_regions")->items().at(0).find("name")->text(), "Top");
    // Only the name in cad_regions changed; the assembly is identical to the earlier one down to
    // the serialized text.
    EXPECT_EQ(kor::json::to_string(*restored.value.find("cad_assembly")),
              kor::json::to_string(*assembly));
    // Picks the record of the first file of the first geometry item as text, so two answers can be
    // compared for carrying the same published file.
    const auto editedStep = [](const std::string& answer) {
        const auto items = kor::json::parse(member(answer, {"geometry", "items"})).value;
        return kor::json::to_string(items.items().at(0).find("files")->items().at(0));
    };
    EXPECT_EQ(editedStep(renamed.second), editedStep(commit.second));

    // The next commit applies the whole list to the carried source copy.
    std::string removed = kEdits;
    // The last closing bracket in kEdits is the one that ends the operation array, so the text
    // goes in as a further operation, and its leading comma keeps the JSON valid. The deletion
    // names moved, which exists only after the earlier operations have run.
    removed.insert(removed.rfind(']'), R"(,{"id":"gone","kind":"delete_body","target":"moved"})");
    auto second = edit(request(id, 2, "commit", removed));
    ASSERT_EQ(second.first, 200) << second.second;
    expectBodies(
        previewBodies(member(second.second, {"preview"})),
        {{"dee", kEdited.at("dee")}, {"slab", kEdited.at("slab")}, {"tower", kEdited.at("tower")}},
        "removal");
    EXPECT_EQ(member(second.second, {"document", "source_generation"}), "g-000004");
    EXPECT_FALSE(fs::exists(generationDir("g-000003")));
    info = get("/geometry-info");
    ASSERT_EQ(info.first, 200) << info.second;
    // The solids are numbered anew for each import, so removing one body leaves 1 to 3 without a
    // gap.
    EXPECT_EQ(member(info.second, {"entities", "volumes"}), "[1,2,3]");

    // Undo publishes the earlier list again.
    auto undo = edit(request(id, 3, "undo", "[]"));
    ASSERT_EQ(undo.first, 200) << undo.second;
    expectBodies(previewBodies(member(undo.second, {"preview"})), kEdited, "undo");
    EXPECT_EQ(member(undo.second, {"document", "source_generation"}), "g-000005");
    EXPECT_FALSE(fs::exists(generationDir("g-000004")));
}

// Here the versions go 0, 1, 2, 3 over three commits, but only two generations are made, since the
// commit that empties the model publishes none.
TEST_F(CadEditRoad, BuildsAModelFromNothingAndEmptiesIt)
{
    const std::string made = R"([{"id":"block","kind":"box","size":[1,2,3],"origin":[0,0,0]},
        {"id":"coil","kind":"preset","preset":"annular_coil","origin":[10,0,0],"radius":5,"inner_radius":3,"height":4}])";
    // No geometry exists yet, so the id is empty; the answer supplies the one the later requests
    // use.
    auto commit = edit(request("", 0, "commit", made));
    ASSERT_EQ(commit.first, 200) << commit.second;
    const std::string id = member(commit.second, {"document", "geometry_id"});
    const std::string preview = member(commit.second, {"preview"});
    // The coil is a ring of outer radius 5, inner radius 3 and height 4: pi * (25 - 9) * 4 = 64
    // pi. Centred on x = 10, it spans 5 to 15 in x and -5 to 5 in y.
    expectBodies(previewBodies(preview),
                 {{"block", {6, {0, 0, 0, 1, 2, 3}}}, {"coil", {64 * kPi, {5, -5, 0, 15, 5, 4}}}},
                 "made");
    // The parse result is a temporary that ends with this statement, so the list is held as a copy
    // and not as a reference into it.
    const auto bodies = kor::json::parse(preview).value.find("bodies")->items();
    EXPECT_EQ(bodies.at(1).find("appearance")->text(), "copper");
    // The surface of the 1 x 2 x 3 block is 2 * (1*2 + 2*3 + 1*3) = 22.
    EXPECT_NEAR(bodies.at(0).find("area")->as_double().value_or(NAN), 22, 1e-9);
    // The model was built from primitives, so the document names no source file; the member helper
    // reports a missing entry with this text.
    EXPECT_EQ(member(commit.second, {"document", "source_name"}), "<absent>");
    ASSERT_EQ(get("/geometry-info").first, 200);
    expectPublishedSolids(
        read_all(generationDir("g-000001") + "/cad_geometry_assembly.json"),
        {{"block", {6, {0, 0, 0, 1, 2, 3}}}, {"coil", {64 * kPi, {5, -5, 0, 15, 5, 4}}}});

    // Deleting both bodies leaves formwright nothing to export: the model
    // turns empty and keeps its generation.
    std::string none = made;
    none.insert(none.rfind(']'), R"(,{"id":"x","kind":"delete_body","target":"block"},
        {"id":"y","kind":"delete_body","target":"coil"})");
    auto emptied = edit(request(id, 1, "commit", none));
    ASSERT_EQ(emptied.first, 200) << emptied.second;
    EXPECT_EQ(member(emptied.second, {"preview", "bodies"}), "[]");
    const auto item =
        kor::json::parse(member(emptied.second, {"geometry", "items"})).value.items().at(0);
    EXPECT_EQ(item.find("status")->text(), "empty");
    // The document remembers the last generation that held a model, and its directory stays on
    // disk while the model is empty.
    EXPECT_EQ(member(emptied.second, {"document", "retained_generation"}), "g-000001");
    EXPECT_TRUE(fs::exists(generationDir("g-000001")));

    auto again = edit(request(id, 2, "commit",
                              R"([{"id":"block","kind":"box","size":[2,2,2],"origin":[0,0,0]}])"));
    ASSERT_EQ(again.first, 200) << again.second;
    expectBodies(previewBodies(member(again.second, {"preview"})),
                 {{"block", {8, {0, 0, 0, 2, 2, 2}}}}, "again");
    // The retained generation goes away once the model has content again. The new one is g-000002,
    // so emptying the model used up no number.
    EXPECT_FALSE(fs::exists(generationDir("g-000001")));
    ASSERT_EQ(get("/geometry-info").first, 200);
    expectPublishedSolids(read_all(generationDir("g-000002") + "/cad_geometry_assembly.json"),
                          {{"block", {8, {0, 0, 0, 2, 2, 2}}}});

    // The export writes the model with the posted edit applied at a path,
    // in the path's format, and stores nothing.
    const std::string out = dir.path() + "/out";
    fs::create_directories(out);
    // Adds a ball that the committed model does not have. If the export stored its edit, the
    // version check and the mesh area further down would both come out different.
    const std::string posted2 = R"([{"id":"block","kind":"box","size":[2,2,2],"origin":[0,0,0]},
        {"id":"ball","kind":"sphere","radius":1,"origin":[10,0,0]}])";
    // The extension chooses the format; the upper-case STP checks that the choice ignores case.
    for (const std::string file : {"model.stl", "model.brep", "model.STP", "model.igs"}) {
        const std::string body =
            request(id, 3, "preview", posted2,
                    R"(,"path":")" + out + "/" + file + R"(","linear_deflection":0.01)");
        const auto r = http->Post("/api/projects/" + project + "/cad-document/export", body, kJson);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200) << file << ": " << r->body;
    }
    // Binary STL: the two bodies' triangles, the cube's 24 and the ball's 4 pi
    // less the chords' shortfall.
    const std::string stl = read_all(out + "/model.stl");
    // A binary STL has an 80 byte header and a 4 byte triangle count, 84 bytes before the first
    // triangle. The size is checked first so that reading the count stays inside the data.
    ASSERT_GE(stl.size(), 84u);
    std::uint32_t count = 0;
    std::memcpy(&count, stl.data() + 80, 4);
    // Each triangle takes 50 bytes: twelve 4 byte floats and a 2 byte attribute. Exact equality
    // rules out both a cut-off file and trailing data, and keeps the reads in the loop within
    // bounds.
    ASSERT_EQ(stl.size(), 84u + 50u * count);
    double cube = 0, ball = 0;
    for (std::uint32_t k = 0; k < count; ++k) {
        // The first three floats are the normal, so corner p starts at index 3 + 3 * p, giving 3,
        // 6 and 9. The bytes are copied out because a record at 84 + 50 * k need not be aligned
        // for a float.
        float v[12];
        std::memcpy(v, stl.data() + 84 + 50 * k, sizeof v);
        // One corner is enough to tell the bodies apart: the cube lies in x from 0 to 2 and the
        // ball from 9 to 11, so x = 5 separates them.
        Triangle t;
        for (int p = 0; p < 3; ++p)
            t[p] = {v[3 + 3 * p], v[4 + 3 * p], v[5 + 3 * p]};
        (t[0][0] > 5 ? ball : cube) += triangleArea(t);
    }
    // The tight tolerance holds although the file stores single precision, because the cube's
    // corners are at 0 and 2, which a float represents exactly.
    EXPECT_NEAR(cube, 24, 1e-9);
    EXPECT_LT(ball, 4 * kPi);
    // Triangles with their corners on the sphere have less area than the sphere, so the sum stays
    // below 4 pi (about 12.566). With a deflection of 0.01 the loss must stay under 2 percent,
    // which puts the floor at about 12.315.
    EXPECT_GT(ball, 4 * kPi * 0.98);
    // The opening words of OpenCASCADE's BREP text format, followed by the opening of a STEP file.
    // The IGES check looks for the first record of the start section, the letter S and a sequence
    // number padded to seven places.
    EXPECT_EQ(read_all(out + "/model.brep").substr(0, 19), "DBRep_DrawableShape");
    EXPECT_EQ(read_all(out + "/model.STP").substr(0, 13), "ISO-10303-21;");
    EXPECT_NE(read_all(out + "/model.igs").find("S      1"), std::string::npos);
    EXPECT_EQ(member(get("/cad-document").second, {"document", "version"}), "3");

    // gmsh meshes the published STEP: its boundary triangles cover the
    // cube's six faces.
    const std::string base = "/api/projects/" + project;
    const auto posted = http->Post(
        base + "/mesh", R"({"mesh_dimension":3,"sizing_mode":"manual","global_size":1})", kJson);
    ASSERT_TRUE(posted && posted->status == 202) << (posted ? posted->body : "no answer");
    const std::string task = base + "/mesh/tasks/" + member(posted->body, {"taskId"});
    std::string done;
    // Waiting ends on any final state, so a failed task is reported at once with its body and the
    // log instead of running into the time limit.
    ASSERT_TRUE(waitFor([&] {
        const auto r = http->Get(task);
        done = r ? member(r->body, {"status"}) : "";
        return done == "DONE" || done == "FAILED" || done == "CANCELED";
    }));
    ASSERT_EQ(done, "DONE") << http->Get(task)->body << read_all(log());
    double area = 0;
    std::size_t triangles = 0;
    for (const Triangle& t :
         vtkTriangles(read_all(root + "/" + project + "/assets/mesh/m-000001/mesh_boundary.vtk"))) {
        area += triangleArea(t);
        ++triangles;
    }
    // Each of the six square faces needs at least two triangles, hence twelve. The area of 6 * 4 =
    // 24 catches what a count cannot: a gap makes it smaller, and a face covered twice or an extra
    // body makes it larger.
    EXPECT_GE(triangles, 12u);
    EXPECT_NEAR(area, 24, 1e-9);
}

// A simulation meshes the edited model with its regions: a commit with a
// body region and a face region (the top face of the upper of two stacked
// boxes, found in the region assembly), the simulation's mesh task maps both
// to gmsh's tags through the CAD inspector, and the mesh generation's named
// regions carry their region tags; a region member that maps to nothing
// fails the task with its region's name.
TEST_F(CadEditRoad, SimulationsMeshTheEditedModelWithItsRegions)
{
    const auto created = http->Post("/api/projects", R"({"name":"regions"})", kJson);
    ASSERT_TRUE(created && created->status == 200);
    // From here on edit, get and generationDir work in the new, empty project.
    project = member(created->body, {"projectId"});
    const std::string ops = R"([{"id":"base","kind":"box","size":[1,1,1],"origin":[0,0,0]},
        {"id":"cap","kind":"box","size":[1,1,1],"origin":[0,0,1]}])";
    const std::string core =
        R"({"id":"r1","name":"Core","kind":"body","members":[{"body_id":"base"}]})";
    // The first commit carries only the body region. A face region needs a face id, which can be
    // read only from the assembly this commit publishes.
    auto first = edit(request("", 0, "commit", ops, R"(,"regions":[)" + core + "]"));
    ASSERT_EQ(first.first, 200) << first.second;
    const std::string id = member(first.second, {"document", "geometry_id"});
    const auto assembly =
        kor::json::parse(read_all(generationDir("g-000001") + "/geometry_regions.json"));
    ASSERT_FALSE(assembly.err) << assembly.err.text();
    // Zero means not found, and the assertion after the loop rejects it. The cap spans z from 1 to
    // 2: its bottom face has its centroid at z = 1, its sides at 1.5, and only the top at 2.
    std::int64_t top = 0;
    for (const kor::json::Value& f : assembly.value.find("cad_assembly")
                                         ->find("definitions")
                                         ->find("cap")
                                         ->find("faces")
                                         ->items())
        if (std::abs(f.find("centroidMm")->items().at(2).as_double().value_or(NAN) - 2) < 1e-9)
            top = f.find("faceId")->as_int64().value_or(0);
    ASSERT_GT(top, 0) << kor::json::to_string(assembly.value).substr(0, 800);
    const std::string lid =
        R"({"id":"r2","name":"Lid","kind":"face","members":[{"body_id":"cap","entity_id":)" +
        std::to_string(top) + "}]}";
    // The operations are the same as in the first commit, so the face id read from that assembly
    // still names the top of the cap.
    auto second = edit(request(id, 1, "commit", ops, R"(,"regions":[)" + core + "," + lid + "]"));
    ASSERT_EQ(second.first, 200) << second.second;
    const std::string generation = kor::json::parse(member(second.second, {"geometry", "items"}))
                                       .value.items()
                                       .at(0)
                                       .find("generation")
                                       ->text();
    EXPECT_EQ(generation, "g-000002");

    const std::string sims = "/api/projects/" + project + "/simulations";
    const auto sim = http->Post(sims,
                                R"({"name":"S","source_kind":"geometry","geometry_id":")" + id +
                                    R"(","problem_type":"es","dimension":3})",
                                kJson);
    ASSERT_TRUE(sim && sim->status == 201) << (sim ? sim->body : "no answer");
    // Not const on purpose: meshTask captures it by reference, so assigning another simulation's
    // address later points the same lambda at that one.
    std::string simulation = sims + "/" + member(sim->body, {"simulation_id"});
    // The simulation records the generation that was current when it was created, here the one
    // with both regions.
    EXPECT_EQ(member(sim->body, {"geometry", "generation"}), generation);
    // Starts a mesh task, waits for a final state and returns the last task body, whether the task
    // succeeded or failed; the caller checks the status. The authoring version must be the one the
    // simulation was last answered with. Since the lambda returns a string, it uses EXPECT, and a
    // missing answer is replaced by empty text.
    const auto meshTask = [&](const std::string& version) {
        const auto started =
            http->Post(simulation + "/meshes/generate",
                       R"({"name":"M","expected_authoring_version":")" + version +
                           R"(","mesh":{"sizing_mode":"manual","global_size":0.5}})",
                       kJson);
        EXPECT_TRUE(started && started->status == 202) << (started ? started->body : "no answer");
        const std::string task =
            simulation + "/mesh/tasks/" + member(started ? started->body : "", {"taskId"});
        std::string body;
        EXPECT_TRUE(waitFor([&] {
            const auto r = http->Get(task);
            body = r ? r->body : "";
            const std::string status = member(body, {"status"});
            return status == "DONE" || status == "FAILED" || status == "CANCELED";
        })) << body;
        return body;
    };
    const std::string done = meshTask(member(sim->body, {"authoring_version"}));
    ASSERT_EQ(member(done, {"status"}), "DONE") << done << read_all(log());

    // The catalog the task mapped: the lower box's volume and the upper box's
    // top face, told apart by their boxes in the task's topology.
    const auto task = kor::json::parse(done).value;
    const kor::json::Value* selections = task.find("geometry_selections");
    ASSERT_TRUE(selections && selections->is_object()) << done.substr(0, 600);
    EXPECT_EQ(selections->find("geometry_generation_id")->text(), generation);
    const auto& items = selections->find("items")->items();
    ASSERT_EQ(items.size(), 2u) << kor::json::to_string(*selections);
    // The items come in the order the regions were posted. The body region becomes a domain and
    // the face region a boundary.
    EXPECT_EQ(items[0].find("entity_level")->text(), "domain");
    EXPECT_EQ(items[1].find("entity_level")->text(), "boundary");
    const kor::json::Value* bounds = task.find("geometry_topology")->find("bounds");
    // Finds the box of a selection's single member. The numeric source_tag is turned into text
    // because the bounds are keyed by tag, and JSON keys are strings. With any other number of
    // members the zero box is returned, which the comparisons below reject as well.
    const auto boxOf = [&](const char* kind, const kor::json::Value& selection) {
        const auto& members = selection.find("members")->items();
        EXPECT_EQ(members.size(), 1u) << kor::json::to_string(selection);
        kor::cadassembly::Box box{};
        if (members.size() != 1)
            return box;
        const std::string tag = kor::json::to_string(*members[0].find("source_tag"));
        const auto& b = bounds->find(kind)->find(tag)->items();
        for (int k = 0; k < 6; ++k)
            box[k] = b.at(k).as_double().value_or(NAN);
        return box;
    };
    const auto volume = boxOf("volumes", items[0]);
    EXPECT_TRUE(sameBox(volume, {0, 0, 0, 1, 1, 1}, 1e-5)) << boxText(volume);
    // The box is flat, with z running from 2 to 2. That sets the top face apart from the cap's
    // bottom, which lies at z = 1, and from its sides, which reach from 1 to 2.
    const auto face = boxOf("faces", items[1]);
    EXPECT_TRUE(sameBox(face, {0, 0, 2, 1, 1, 2}, 1e-5)) << boxText(face);

    // The mesh generation's named regions carry the binding's region tags.
    const auto authoring = http->Get(simulation + "/authoring");
    ASSERT_TRUE(authoring && authoring->status == 200);
    const auto state = kor::json::parse(authoring->body).value;
    const auto& generations = state.find("mesh")->find("generations")->items();
    ASSERT_EQ(generations.size(), 1u);
    const auto& regions = generations[0].find("named_regions")->items();
    ASSERT_EQ(regions.size(), 2u) << authoring->body.substr(0, 600);
    for (const kor::json::Value& r : regions) {
        EXPECT_EQ(r.find("status")->text(), "ready") << kor::json::to_string(r);
        // Each region has a single member, so a single tag is expected for it.
        EXPECT_EQ(r.find("region_tags")->items().size(), 1u) << kor::json::to_string(r);
    }
    EXPECT_EQ(regions[0].find("name")->text(), "Core");
    EXPECT_EQ(regions[1].find("name")->text(), "Lid");

    // A face the body does not have maps to nothing: the task fails, naming
    // its region.
    const std::string ghost =
        R"({"id":"r3","name":"Ghost","kind":"face","members":[{"body_id":"cap","entity_id":99}]})";
    // The commit itself is accepted; the member that matches nothing is noticed only when a mesh
    // is asked for.
    auto third = edit(request(id, 2, "commit", ops, R"(,"regions":[)" + core + "," + ghost + "]"));
    ASSERT_EQ(third.first, 200) << third.second;
    const auto later = http->Post(sims,
                                  R"({"name":"T","source_kind":"geometry","geometry_id":")" + id +
                                      R"(","problem_type":"es","dimension":3})",
                                  kJson);
    ASSERT_TRUE(later && later->status == 201) << (later ? later->body : "no answer");
    // Has to come before the next meshTask call, which would otherwise mesh the first simulation
    // and its valid regions again.
    simulation = sims + "/" + member(later->body, {"simulation_id"});
    const std::string failed = meshTask(member(later->body, {"authoring_version"}));
    EXPECT_EQ(member(failed, {"status"}), "FAILED") << failed;
    EXPECT_EQ(
        member(failed, {"error"}),
        "CAD region \"Ghost\" could not be mapped exactly; reselect its members before meshing");
}

} // namespace
