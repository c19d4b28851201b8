// The CAD road through the real program, the real CAD inspector and the
// real gmsh, once with the real formwright and once with its stand-in
// (tests/data/formwright_standin.py, the two-box STEP's manifest): the
// two-box STEP is imported as a CAD assembly, its face at x = 2 is found in
// the published assembly, and a local size on that CAD face becomes gmsh's
// tag of the face, whose boundary triangles come out finer than those of a
// face without it; a distance refinement on that face does the same.
// Broken STEP files: the failed import answers the geometry check with 422
// and refuses the mesh task before gmsh, also when the task was asked for
// while the import ran; a worker that cannot start leaves meshing to gmsh.
#include "CadGeometry.h"
#include "JsonResponse.h"
#include "JsonText.h"
#include "program_fixture.h"
#include "route_helpers.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string_view>

using namespace kor::app::program_test;
namespace fs = std::filesystem;

namespace {

constexpr const char* kJson = "application/json";

struct Triangle {
    std::array<std::array<double, 3>, 3> p;
};

// The triangles of a legacy VTK mesh file.
std::vector<Triangle> vtkTriangles(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::array<double, 3>> points;
    std::vector<Triangle> out;
    for (std::string word; in >> word;) {
        if (word == "POINTS") {
            std::size_t n = 0;
            std::string type;
            in >> n >> type;
            points.resize(n);
            for (auto& p : points)
                in >> p[0] >> p[1] >> p[2];
        } else if (word == "CELLS") {
            std::size_t cells = 0, size = 0;
            in >> cells >> size;
            for (std::size_t c = 0; c < cells; ++c) {
                std::size_t k = 0;
                in >> k;
                std::vector<std::size_t> ids(k);
                for (auto& id : ids)
                    in >> id;
                if (k == 3)
                    out.push_back({{points[ids[0]], points[ids[1]], points[ids[2]]}});
            }
        }
    }
    return out;
}

// Mean edge length and count of the triangles that lie in the plane x = x0.
std::pair<double, std::size_t> onPlane(const std::vector<Triangle>& triangles, double x0)
{
    double sum = 0;
    std::size_t n = 0;
    for (const Triangle& t : triangles) {
        if (std::abs(t.p[0][0] - x0) > 1e-9 || std::abs(t.p[1][0] - x0) > 1e-9 ||
            std::abs(t.p[2][0] - x0) > 1e-9)
            continue;
        for (int k = 0; k < 3; ++k) {
            const auto& a = t.p[k];
            const auto& b = t.p[(k + 1) % 3];
            sum += std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
        }
        ++n;
    }
    return {n ? sum / (3.0 * static_cast<double>(n)) : 0, n};
}

struct Worker {
    const char* name;
    std::vector<std::string> env; // the formwright command and arguments
    bool standIn;
};

std::string encode(const std::string& s)
{
    return httplib::detail::encode_query_param(s);
}

// The reference of the CAD face whose centroid is c in a published assembly.
std::string faceReference(const std::string& manifest, const std::array<double, 3>& c)
{
    const auto geometry = kor::cadassembly::ExpandGeometry(manifest);
    EXPECT_FALSE(geometry.err) << geometry.err.text();
    for (const kor::cadassembly::Entity& face : geometry.value.Entities[2]) {
        if (std::hypot(face.Centroid[0] - c[0], face.Centroid[1] - c[1], face.Centroid[2] - c[2]) >
            1e-9)
            continue;
        kor::json::Value ref = kor::json::Value::record();
        kor::json::Value path = kor::json::Value::array();
        for (const std::string& o : face.Ref.OccurrencePath)
            path.push_back(o);
        ref.set("occurrence_path", path);
        ref.set("definition_id", face.Ref.DefinitionID);
        ref.set("entity_dim", 2);
        ref.set("entity_id", static_cast<unsigned long long>(face.Ref.EntityID));
        return kor::json::to_string(ref);
    }
    return "";
}

class CadMeshRoad : public ::testing::TestWithParam<Worker> {};

// The task's record once it has a final status.
std::string finished(httplib::Client& http, const std::string& task, const std::string& log)
{
    std::string body;
    EXPECT_TRUE(waitFor([&] {
        const auto r = http.Get(task);
        body = r ? r->body : "";
        const std::string s = member(body, {"status"});
        return s == "DONE" || s == "FAILED" || s == "CANCELED";
    })) << body
        << "\n"
        << read_all(log);
    return body;
}

} // namespace

TEST_P(CadMeshRoad, ALocalSizeOnACadFaceRefinesThatFace)
{
    const Worker& worker = GetParam();
    TempDir dir;
    const std::string root = dir.path() + "/projects", control = dir.path() + "/control";
    fs::create_directories(root);
    fs::create_directories(control);
    fs::copy(fs::path(OMBRELIX_APP_TEST_DATA) / "legacy-plain", fs::path(root) / "legacy-plain",
             fs::copy_options::recursive);
    std::vector<std::string> env = {std::string("APP_MESHER_PATH=") + kGmsh,
                                    "APP_CAD_INSPECTOR_COMMAND=" OMBRELIX_CAD_INSPECTOR_PROGRAM};
    for (std::string& e : sanitizer_environment())
        env.push_back(std::move(e));
    for (std::string e : worker.env) {
        if (const auto at = e.find("CONTROL"); at != std::string::npos)
            e.replace(at, 7, control);
        env.push_back(e);
    }
    Program program(root, dir.path() + "/backend.log", {"--data-dir", root, "--port", "0"},
                    OMBRELIX_BACKEND_PROGRAM, env);
    const int port = program.wait_for_port();
    ASSERT_GT(port, 0) << read_all(dir.path() + "/backend.log");
    httplib::Client http("127.0.0.1", port);
    http.set_read_timeout(std::chrono::seconds(60));
    const std::string base = "/api/projects/legacy-plain";
    httplib::MultipartFormDataItems items = {
        {"file", stepOf(dir.path(), kTwoBoxes), "boxes.step", "application/octet-stream"}};
    const auto up = http.Post(base + "/geometry", items);
    ASSERT_TRUE(up && up->status == 200) << (up ? up->body : "no answer");
    const std::string generation =
        member(up->body, {"items"}).find("\"generation\":\"g-000001\"") != std::string::npos
            ? "g-000001"
            : "";
    ASSERT_EQ(generation, "g-000001") << up->body;

    // The CAD assembly of the upload, published through its route.
    const auto ensured = http.Post(base + "/cad-assembly", "", kJson);
    ASSERT_TRUE(ensured && (ensured->status == 202 || ensured->status == 200))
        << (ensured ? ensured->body : "");
    std::string view;
    ASSERT_TRUE(waitFor([&] {
        const auto r = http.Get(base + "/cad-assembly");
        view = r ? r->body : "";
        return member(view, {"task_id"}) == "<absent>" ||
               member(view, {"reason_code"}) != "<absent>";
    }));
    ASSERT_EQ(member(view, {"state", "assembly"}), "ready") << view;
    EXPECT_EQ(member(view, {"state", "display"}), "ready") << view;
    const auto manifest = http.Get(base + "/cad-assembly/resources/cad_assembly.json?view_id=" +
                                   encode(member(view, {"view_id"})));
    ASSERT_TRUE(manifest && manifest->status == 200);
    const std::string face = faceReference(manifest->body, {2, 0.5, 0.5});
    ASSERT_FALSE(face.empty()) << "no CAD face at x = 2 in " << manifest->body.substr(0, 2000);

    const std::string request =
        R"({"mesh_dimension":3,"sizing_mode":"manual","global_size":0.5,"cad_generation":")" +
        generation + R"(","local_sizes":[{"entity_dim":2,"size":0.05,"cad_generation":")" +
        generation + R"(","cad_entities":[)" + face + "]}]}";
    const auto posted = http.Post(base + "/mesh", request, kJson);
    ASSERT_TRUE(posted && posted->status == 202) << (posted ? posted->body : "no answer");
    const std::string task = base + "/mesh/tasks/" + member(posted->body, {"taskId"});
    const std::string done = finished(http, task, dir.path() + "/backend.log");
    ASSERT_EQ(member(done, {"status"}), "DONE") << done << read_all(dir.path() + "/backend.log");
    EXPECT_NE(member(done, {"prepared_request", "local_sizes"}).find("\"entity_ids\":[7]"),
              std::string::npos)
        << member(done, {"prepared_request", "local_sizes"}) << ": gmsh's tag of the face at x = 2";
    EXPECT_TRUE(
        fs::exists(root + "/legacy-plain/assets/geometry/g-000001/cad_geometry_assembly.json"));

    const auto triangles =
        vtkTriangles(read_all(root + "/legacy-plain/assets/mesh/m-000001/mesh_boundary.vtk"));
    const auto [refined, refinedCount] = onPlane(triangles, 2);
    const auto [plain, plainCount] = onPlane(triangles, 0);
    ASSERT_GT(refinedCount, 0u);
    ASSERT_GT(plainCount, 0u);
    // Sizes 0.05 and 0.5: the refined face's edges are several times shorter.
    EXPECT_LT(refined, 0.3 * plain) << refined << " against " << plain;
    EXPECT_GT(refinedCount, 10 * plainCount);

    // A second task on the generation reads the stored assembly: no new import.
    const auto again = http.Post(base + "/mesh", request, kJson);
    ASSERT_TRUE(again && again->status == 202);
    const std::string second = base + "/mesh/tasks/" + member(again->body, {"taskId"});
    EXPECT_EQ(member(finished(http, second, dir.path() + "/backend.log"), {"status"}), "DONE");
    if (worker.standIn) {
        std::istringstream runs(read_all(control + "/runs"));
        EXPECT_EQ(std::distance(std::istream_iterator<std::string>(runs),
                                std::istream_iterator<std::string>()),
                  2)
            << "one import for the view, one for the first task";
    }

    // A distance refinement on the same CAD face (as the mesh panel's rule
    // editor sends it) reaches gmsh and refines that face.
    const std::string distance =
        R"({"mesh_dimension":3,"sizing_mode":"manual","global_size":0.5,"cad_generation":")" +
        generation +
        R"(","distance_refinements":[{"entity_dim":2,"entity_ids":[1],)"
        R"("size_min":0.05,"size_max":0.5,"dist_min":0,"dist_max":0.2,"sampling":100,)"
        R"("cad_generation":")" +
        generation + R"(","cad_entities":[)" + face + "]}]}";
    const auto near = http.Post(base + "/mesh", distance, kJson);
    ASSERT_TRUE(near && near->status == 202) << (near ? near->body : "no answer");
    const std::string fourth = finished(
        http, base + "/mesh/tasks/" + member(near->body, {"taskId"}), dir.path() + "/backend.log");
    ASSERT_EQ(member(fourth, {"status"}), "DONE") << fourth;
    EXPECT_NE(
        member(fourth, {"prepared_request", "distance_refinements"}).find("\"entity_ids\":[7]"),
        std::string::npos)
        << member(fourth, {"prepared_request", "distance_refinements"});
    const auto around =
        vtkTriangles(read_all(root + "/legacy-plain/assets/mesh/m-000003/mesh_boundary.vtk"));
    const auto [close, closeCount] = onPlane(around, 2);
    const auto [far, farCount] = onPlane(around, 0);
    ASSERT_GT(closeCount, 0u);
    ASSERT_GT(farCount, 0u);
    EXPECT_LT(close, 0.3 * far) << close << " against " << far;

    // A reference that no exact link maps fails the task with its text.
    std::string stray = request;
    const auto id = stray.find("\"entity_id\":");
    stray.replace(id, stray.find('}', id) - id, "\"entity_id\":99");
    const auto refused = http.Post(base + "/mesh", stray, kJson);
    ASSERT_TRUE(refused && refused->status == 202);
    const std::string third = base + "/mesh/tasks/" + member(refused->body, {"taskId"});
    const std::string failed = finished(http, third, dir.path() + "/backend.log");
    EXPECT_EQ(member(failed, {"error"}), "local_sizes[0]: CAD target " +
                                             member(face, {"definition_id"}) +
                                             " 2:99 cannot be mapped exactly; reselect it");
}

INSTANTIATE_TEST_SUITE_P(
    Workers, CadMeshRoad,
    ::testing::Values(
        Worker{"formwright", {"APP_FORMWRIGHT_COMMAND=" OMBRELIX_FORMWRIGHT_PROGRAM}, false},
        Worker{"standin",
               {"APP_FORMWRIGHT_COMMAND=/usr/bin/python3",
                "APP_FORMWRIGHT_ARGS=" + std::string(OMBRELIX_APP_TEST_DATA) +
                    "/formwright_standin.py ok CONTROL"},
               true}),
    [](const ::testing::TestParamInfo<Worker>& info) { return std::string(info.param.name); });

namespace {

using Answer = std::pair<int, std::string>;

// The real program on the legacy project, with a gmsh that records each
// start in gmsh-runs and the formwright given.
struct BrokenCadSources : ::testing::Test {
    TempDir dir;
    std::string root = dir.path() + "/projects", control = dir.path() + "/control";
    std::string gmshRuns = dir.path() + "/gmsh-runs";
    std::string log = dir.path() + "/backend.log";
    std::string base = "/api/projects/legacy-plain";
    std::unique_ptr<Program> program;
    std::unique_ptr<httplib::Client> http;

    void start(std::vector<std::string> formwright)
    {
        fs::create_directories(root);
        fs::create_directories(control);
        fs::copy(fs::path(OMBRELIX_APP_TEST_DATA) / "legacy-plain", fs::path(root) / "legacy-plain",
                 fs::copy_options::recursive);
        const std::string gmsh = dir.path() + "/gmsh";
        std::ofstream(gmsh) << "#!/bin/sh\necho run >> " << gmshRuns << "\nexec " << kGmsh
                            << " \"$@\"\n";
        fs::permissions(gmsh, fs::perms::owner_all);
        std::vector<std::string> env = {
            "APP_MESHER_PATH=" + gmsh, "APP_CAD_INSPECTOR_COMMAND=" OMBRELIX_CAD_INSPECTOR_PROGRAM};
        for (std::string& e : sanitizer_environment())
            env.push_back(std::move(e));
        env.insert(env.end(), formwright.begin(), formwright.end());
        program = std::make_unique<Program>(
            root, log, std::vector<std::string>{"--data-dir", root, "--port", "0"},
            OMBRELIX_BACKEND_PROGRAM, env);
        const int port = program->wait_for_port();
        ASSERT_GT(port, 0) << read_all(log);
        http = std::make_unique<httplib::Client>("127.0.0.1", port);
        http->set_read_timeout(std::chrono::seconds(60));
    }
    static Answer of(const httplib::Result& r)
    {
        return r ? Answer{r->status, r->body} : Answer{-1, ""};
    }
    Answer post(const std::string& path, const std::string& body = "")
    {
        return of(http->Post(path, body, kJson));
    }
    // Uploads the file as the active geometry and starts its CAD import.
    void importGeometry(const std::string& content)
    {
        httplib::MultipartFormDataItems items = {
            {"file", content, "model.step", "application/octet-stream"}};
        const Answer up = of(http->Post(base + "/geometry", items));
        ASSERT_EQ(up.first, 200) << up.second;
        const Answer ensured = post(base + "/cad-assembly");
        ASSERT_TRUE(ensured.first == 202 || ensured.first == 200) << ensured.second;
    }
    // The CAD view once the import has ended.
    std::string importEnded()
    {
        std::string view;
        EXPECT_TRUE(waitFor([&] {
            view = of(http->Get(base + "/cad-assembly")).second;
            return member(view, {"state", "assembly"}) == "ready" ||
                   member(view, {"reason_code"}) != "<absent>";
        })) << view;
        return view;
    }
    // The final record of a project mesh task of the active geometry.
    std::string meshed()
    {
        const Answer posted = post(base + "/mesh", R"({"mesh_dimension":3})");
        EXPECT_EQ(posted.first, 202) << posted.second;
        return finished(*http, base + "/mesh/tasks/" + member(posted.second, {"taskId"}), log);
    }
};

// Deterministic bytes that are no STEP text.
std::string noise(std::size_t n, bool printable)
{
    std::string out(n, '\0');
    for (std::size_t i = 0, x = 7; i < n; ++i) {
        x = (x * 1103515245 + 12345) & 0x7fffffff;
        out[i] = static_cast<char>(printable ? 'A' + (x >> 16) % 26 : (x >> 16) & 0xFF);
    }
    return out;
}

} // namespace

// STEP files that formwright cannot read: the geometry check answers 422 with
// the import's reason, and a mesh task fails with it before gmsh ever runs
// (gmsh failed on them with "Uninitialized variable 'bb[5]'" of its script).
// A valid file afterwards still imports and meshes.
TEST_F(BrokenCadSources, AFailedImportIsAnsweredAndRefusesTheMeshBeforeGmsh)
{
    start({"APP_FORMWRIGHT_COMMAND=" OMBRELIX_FORMWRIGHT_PROGRAM});
    const std::string step = stepOf(dir.path(), kTwoBoxes);
    const std::string header = step.substr(0, step.find("DATA;") + 5);
    ASSERT_GT(header.size(), 5u) << step.substr(0, 400);
    const std::pair<const char*, std::string> broken[] = {
        {"truncated", step.substr(0, step.size() / 3)},
        {"random bytes", noise(3000, false)},
        {"empty", ""},
        {"header followed by garbage", header + "\n" + noise(2000, true)},
    };
    for (const auto& [what, content] : broken) {
        SCOPED_TRACE(what);
        importGeometry(content);
        const std::string view = importEnded();
        ASSERT_EQ(member(view, {"state", "assembly"}), "failed") << view;
        const std::string reason = "OCCT geometry: " + member(view, {"message"});
        EXPECT_NE(member(view, {"message"}), "") << view;
        EXPECT_EQ(post(base + "/geometry/preview"),
                  (Answer{422, kor::json::to_string(kor::app::errorBody(reason)) + "\n"}));
        const std::string task = meshed();
        EXPECT_EQ(member(task, {"status"}), "FAILED") << task;
        EXPECT_EQ(member(task, {"error"}), reason);
        EXPECT_EQ(member(task, {"stage"}), "preparing_geometry");
        EXPECT_FALSE(fs::exists(gmshRuns)) << "gmsh ran on the broken file";
    }
    importGeometry(step);
    EXPECT_EQ(member(importEnded(), {"state", "assembly"}), "ready");
    EXPECT_EQ(post(base + "/geometry/preview").first, 200);
    EXPECT_EQ(member(meshed(), {"status"}), "DONE");
    EXPECT_TRUE(fs::exists(gmshRuns));
}

// The simulation road: its geometry information answers 422 and its mesh
// task is refused the same way.
TEST_F(BrokenCadSources, ASimulationOfABrokenSourceIsRefusedToo)
{
    start({"APP_FORMWRIGHT_COMMAND=" OMBRELIX_FORMWRIGHT_PROGRAM});
    base =
        "/api/projects/" + member(post("/api/projects", R"({"name":"p"})").second, {"projectId"});
    importGeometry(noise(3000, false));
    const std::string view = importEnded();
    ASSERT_EQ(member(view, {"state", "assembly"}), "failed") << view;
    const std::string reason = "OCCT geometry: " + member(view, {"message"});
    const Answer created =
        post(base + "/simulations", R"({"name":"S","source_kind":"geometry","geometry_id":")" +
                                        member(view, {"geometry", "geometry_item_id"}) +
                                        R"(","problem_type":"ms","dimension":3})");
    ASSERT_EQ(created.first, 201) << created.second;
    const std::string sim = base + "/simulations/" + member(created.second, {"simulation_id"});
    EXPECT_EQ(of(http->Get(sim + "/geometry-info")),
              (Answer{422, kor::json::to_string(kor::app::errorBody(reason)) + "\n"}));
    const Answer posted =
        post(sim + "/meshes/generate", R"({"expected_authoring_version":")" +
                                           member(created.second, {"authoring_version"}) +
                                           R"(","mesh":{}})");
    ASSERT_EQ(posted.first, 202) << posted.second;
    const std::string task =
        finished(*http, sim + "/mesh/tasks/" + member(posted.second, {"taskId"}), log);
    EXPECT_EQ(member(task, {"status"}), "FAILED") << task;
    EXPECT_EQ(member(task, {"error"}), reason);
    EXPECT_FALSE(fs::exists(gmshRuns));
}

// A mesh task asked for while the import still runs waits for it: the
// import then fails, and the task with it, without gmsh.
TEST_F(BrokenCadSources, AMeshTaskWaitsForTheRunningImport)
{
    start({"APP_FORMWRIGHT_COMMAND=/usr/bin/python3",
           "APP_FORMWRIGHT_ARGS=" + std::string(OMBRELIX_APP_TEST_DATA) +
               "/formwright_standin.py hold-fail " + control});
    importGeometry(stepOf(dir.path(), kTwoBoxes));
    ASSERT_TRUE(waitFor([&] { return fs::exists(control + "/runs"); }));
    const Answer posted = post(base + "/mesh", R"({"mesh_dimension":3})");
    ASSERT_EQ(posted.first, 202) << posted.second;
    const std::string task = base + "/mesh/tasks/" + member(posted.second, {"taskId"});
    ASSERT_TRUE(waitFor(
        [&] { return member(of(http->Get(task)).second, {"stage"}) == "preparing_geometry"; }));
    std::ofstream(control + "/release") << "";
    const std::string done = finished(*http, task, log);
    EXPECT_EQ(member(done, {"status"}), "FAILED") << done;
    EXPECT_EQ(member(done, {"error"}), "OCCT geometry: step_read: cannot read the file (exit 2)");
    EXPECT_FALSE(fs::exists(gmshRuns));
}

// An import that never reached formwright (no such program) says nothing of
// the source: the geometry check keeps its 500 and gmsh meshes the file.
TEST_F(BrokenCadSources, AWorkerThatCannotStartLeavesMeshingToGmsh)
{
    start({"APP_FORMWRIGHT_COMMAND=" + dir.path() + "/no-formwright"});
    importGeometry(stepOf(dir.path(), kTwoBoxes));
    const std::string view = importEnded();
    ASSERT_EQ(member(view, {"state", "assembly"}), "failed") << view;
    EXPECT_EQ(post(base + "/geometry/preview").first, 500);
    EXPECT_EQ(member(meshed(), {"status"}), "DONE");
    EXPECT_TRUE(fs::exists(gmshRuns));
}
