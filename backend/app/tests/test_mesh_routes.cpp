// Geometry library and project mesh tasks through the real program with the
// real gmsh: a STEP of two touching boxes (written by gmsh itself) is
// uploaded, meshed to "DONE" and published; refusals, failures with their
// texts, cancellation, the mesher setting and a backend killed during a gmsh
// run. Every wait is for the event it checks, with a deadline of minutes.
#include "JsonText.h"
#include "Sha256.h"
#include "program_fixture.h"
#include "route_helpers.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <functional>
#include <sstream>
#include <sys/stat.h>

using namespace kor::app::program_test;
namespace fs = std::filesystem;
using Answer = std::pair<int, std::string>;

namespace {

constexpr const char* kJson = "application/json";

// The number of 4-node tetrahedra (element type 4) of a gmsh MSH 2 text.
long long tetrahedra(const std::string& msh)
{
    // When the text has no "$Elements", find gives npos, min turns that into the text's length,
    // and substr yields an empty string instead of throwing. The reads then fail, n keeps its 0
    // and the answer is 0.
    std::istringstream in(msh.substr(std::min(msh.find("$Elements"), msh.size())));
    std::string tag;
    long long n = 0, count = 0;
    in >> tag >> n;
    std::string line;
    // The count was read with >>, which leaves the rest of its line in the stream. Without this
    // getline the first pass of the loop would get that empty remainder and the last element would
    // not be counted.
    std::getline(in, line);
    // The loop ends at the announced count or at the end of the text, whichever comes first, so a
    // file cut short gives the number of tetrahedra read so far.
    for (long long i = 0; i < n && std::getline(in, line); ++i) {
        std::istringstream fields(line);
        long long id = 0, type = 0;
        fields >> id >> type;
        // The comparison adds 1 or 0. A line "17 4 2 1 1 5 6 7 8" has type 4 and counts; "3 2 2 1
        // 1 5 6 7" is a triangle (type 2) and adds nothing.
        count += type == 4;
    }
    return count;
}

// googletest builds a new fixture object for each test, so the tests share no data folder, backend
// or port. A request goes through the helpers to the backend that start() launched last, and to
// the project that the project member names at that moment.
struct MeshRoutes : ::testing::Test {
    // Must stay the first member: the paths below are initialised from it, and as members are
    // destroyed in reverse order, the client and the backend's Program object go before the folder
    // they use.
    TempDir dir;
    std::string root = dir.path() + "/projects";
    std::string slowGmsh = dir.path() + "/slow-gmsh";
    // The slow script writes its own pid here before exec. As exec keeps the pid, the number names
    // the sleeping process itself and not a shell that is its parent.
    std::string pidFile = dir.path() + "/gmsh.pid";
    std::unique_ptr<Program> program;
    std::unique_ptr<httplib::Client> http;
    // The project that base() puts into the routes. SetUp names the copied legacy project; tests
    // that create their own assign its id here, which redirects the later helper calls.
    std::string project;

    void SetUp() override
    {
        // The copy below creates "legacy-plain" but not the folders above it, so the root has to
        // exist first.
        fs::create_directories(root);
        // A project of the legacy layout (no simulations) takes project meshes.
        fs::copy(fs::path(OMBRELIX_APP_TEST_DATA) / "legacy-plain", fs::path(root) / "legacy-plain",
                 fs::copy_options::recursive);
        // A gmsh that never finishes: records its pid, then sleeps.
        std::ofstream(slowGmsh) << "#!/bin/sh\necho $$ > " << pidFile << "\nexec sleep 600\n";
        ::chmod(slowGmsh.c_str(), 0755);
        start();
        project = "legacy-plain";
    }
    // Launches a backend on the same data root and points the client at it. It can be called again
    // in one test, and the new backend then finds the projects and tasks of the one before. Port 0
    // lets the system choose a free port, so the number differs from start to start and the client
    // is built anew.
    void start(const std::string& mesher = kGmsh, std::vector<std::string> extraArgs = {})
    {
        std::vector<std::string> args{"--data-dir", root, "--port", "0"};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        // The work folders of a killed backend stay in its temporary folder:
        // one inside the test's own, removed with it.
        const std::string tmp = dir.path() + "/tmp";
        fs::create_directories(tmp);
        // The new Program is constructed before the assignment destroys the old one. A caller
        // whose backend is still running has to reset the pointer first, or two of them would work
        // on one data root.
        program = std::make_unique<Program>(
            root, dir.path() + "/backend.log", std::move(args), OMBRELIX_BACKEND_PROGRAM,
            std::vector<std::string>{"APP_MESHER_PATH=" + mesher, "APP_MAX_CONCURRENT_JOBS=2",
                                     "TMPDIR=" + tmp});
        const int port = program->wait_for_port();
        // The backend's log is the failure text, since a backend that did not come up has no HTTP
        // answer to show.
        ASSERT_GT(port, 0) << read_all(dir.path() + "/backend.log");
        http = std::make_unique<httplib::Client>("127.0.0.1", port);
        http->set_read_timeout(std::chrono::seconds(60));
    }
    // Status -1 stands for a request that got no answer. It equals no HTTP status, so the checks
    // fail with a readable mismatch where an empty result would otherwise be dereferenced.
    static Answer of(const httplib::Result& r)
    {
        return r ? Answer{r->status, r->body} : Answer{-1, ""};
    }
    Answer get(const std::string& path) { return of(http->Get(path)); }
    Answer post(const std::string& path, const std::string& body)
    {
        return of(http->Post(path, body, kJson));
    }
    Answer put(const std::string& path, const std::string& body)
    {
        return of(http->Put(path, body, kJson));
    }
    Answer del(const std::string& path) { return of(http->Delete(path)); }
    // Sends the content as a multipart form with the one field "file". The name travels as the
    // part's file name, and that is what the upload tests vary.
    Answer upload(const std::string& name, const std::string& content)
    {
        httplib::MultipartFormDataItems items = {
            {"file", content, name, "application/octet-stream"}};
        return of(http->Post(base() + "/geometry", items));
    }
    // Built anew at each call, so it follows a change of project. A route stored in a string
    // beforehand keeps the old one.
    std::string base() const { return "/api/projects/" + project; }
    std::string task(const std::string& id) const { return base() + "/mesh/tasks/" + id; }
    // Starts a task over the project route and gives its id. The status check is an EXPECT because
    // googletest's ASSERT macros can only be used in functions returning void; the refusal's body
    // is printed with the failure.
    std::string mesh(const std::string& body)
    {
        const auto r = post(base() + "/mesh", body);
        EXPECT_EQ(r.first, 202) << r.second;
        return member(r.second, {"taskId"});
    }
    // Waits for a final status; the task's record.
    std::string finish(const std::string& id)
    {
        // Declared outside the lambda so that the last record polled is both the return value and
        // the text shown when the deadline passes.
        std::string body;
        EXPECT_TRUE(waitFor([&] {
            body = get(task(id)).second;
            // QUEUED and RUNNING keep the wait going. The three final states all end it, so a test
            // that wanted DONE but got FAILED sees the error at once and does not run into the
            // deadline.
            const std::string s = member(body, {"status"});
            return s == "DONE" || s == "FAILED" || s == "CANCELED";
        })) << body;
        return body;
    }
};

} // namespace

// Follows one upload through to its files on disk: the upload's answer, the task's record, the
// assets route and the generation folder have to agree. Meshing a second time then shows that
// generations are numbered upwards and that the newest becomes the active one.
TEST_F(MeshRoutes, UploadedStepMeshesToAPublishedGeneration)
{
    // The copied project has no geometry yet, so the 200 further down can only come from this
    // test's upload.
    EXPECT_EQ(get(base() + "/geometry").first, 404);
    const auto up = upload("Two Boxes.STEP", stepOf(dir.path(), kTwoBoxes));
    ASSERT_EQ(up.first, 200) << up.second;
    const std::string item = member(up.second, {"active_id"});
    // The id is also part of the stored file's name, geo_<id>.step. The extension there is in
    // lower case, although the display name keeps "Two Boxes.STEP" as sent.
    EXPECT_EQ(item.size(), 12u);
    EXPECT_NE(up.second.find(R"("name":"Two Boxes.STEP","status":"uploaded","source_name":"geo_)" +
                             item + R"(.step")"),
              std::string::npos)
        << up.second;
    EXPECT_EQ(get(base() + "/geometry"), (Answer{200, up.second}));

    const std::string id = mesh(R"({"mesh_dimension":3,"sizing_mode":"manual","global_size":0.5})");
    const std::string done = finish(id);
    ASSERT_EQ(member(done, {"status"}), "DONE") << done;
    EXPECT_EQ(member(done, {"stage"}), "meshing");
    // The request named neither binding_mode nor save_all, so these two values are what the
    // backend filled in by itself. The two volumes are the two boxes of the uploaded STEP.
    EXPECT_EQ(member(done, {"prepared_request", "binding_mode"}), "cad_bound");
    EXPECT_EQ(member(done, {"prepared_request", "save_all"}), "false");
    EXPECT_EQ(member(done, {"geometry_topology", "counts", "volumes"}), "2");

    const auto assets = get(base() + "/assets");
    ASSERT_EQ(assets.first, 200) << assets.second;
    EXPECT_EQ(member(assets.second, {"mesh", "active_mesh_file"}), "generated_mesh.prbmsh");
    EXPECT_EQ(member(assets.second, {"mesh", "active"}), "m-000001");
    const std::string genDir = root + "/" + project + "/assets/mesh/m-000001";
    for (const char* f : {"generated_mesh.msh", "generated_mesh.geo", "generated_mesh.prbmsh",
                          "mesh_result.vtk", "mesh_boundary.vtk", "mesh_binding.json"})
        EXPECT_TRUE(fs::exists(genDir + "/" + f)) << f;
    const std::string binding = read_all(genDir + "/mesh_binding.json");
    // The file on disk has a space after the colon, unlike the compact answers of the routes, so
    // the search text needs it too.
    EXPECT_NE(binding.find("\"mode\": \"cad_bound\""), std::string::npos) << binding.substr(0, 400);
    // The domain ids lie in the project's own folder and not in the generation's.
    EXPECT_TRUE(fs::exists(root + "/" + project + "/domain_ids.json"));

    // A second task on the same geometry answers its topology from the cache.
    const std::string again =
        finish(mesh(R"({"mesh_dimension":3,"sizing_mode":"auto","size_preset":"coarse"})"));
    EXPECT_EQ(member(again, {"status"}), "DONE") << again;
    // The first generation, m-000001, is no longer the active one, though both tasks used the same
    // geometry.
    EXPECT_EQ(member(get(base() + "/assets").second, {"mesh", "active"}), "m-000002");
}

// A size preset without a sizing mode is meshed automatically with that
// preset: on the unit cube (diagonal sqrt 3) "fine" sizes d/32 and "coarse"
// d/12, and the finer preset gives more tetrahedra.
TEST_F(MeshRoutes, APresetWithoutASizingModeSizesTheMesh)
{
    ASSERT_EQ(upload("cube.step", stepOf(dir.path(), "Box(1) = {0,0,0, 1,1,1};\n")).first, 200);
    struct Preset {
        const char* name;
        double divisor;
        long long tetrahedra = 0;
    };
    // Coarse has to come first, as the comparison at the end goes by index. With the cube's
    // diagonal of 1.732 the expected sizes are about 0.144 for coarse and 0.054 for fine.
    Preset presets[] = {{"coarse", 12}, {"fine", 32}};
    for (Preset& p : presets) {
        SCOPED_TRACE(p.name);
        const std::string done =
            finish(mesh(R"({"mesh_dimension":3,"size_preset":")" + std::string(p.name) + "\"}"));
        ASSERT_EQ(member(done, {"status"}), "DONE") << done;
        // The request gave only size_preset, so "auto" shows that the mode was derived and the
        // preset was not dropped.
        EXPECT_EQ(member(done, {"prepared_request", "sizing_mode"}), "auto");
        // OpenCASCADE pads the cube's bounding box by about 1e-7.
        const double size = std::sqrt(3.0) / p.divisor;
        // The tolerance of 1e-6 is ten times the padding of the bounding box and still far below
        // the difference between the two presets.
        for (const char* key : {"global_size", "max_size"})
            EXPECT_NEAR(std::stod(member(done, {"prepared_request", key})), size, 1e-6) << key;
        // Asked again after each run because every finished mesh is a new generation; reading a
        // fixed folder would count the coarse mesh twice.
        const std::string active = member(get(base() + "/assets").second, {"mesh", "active"});
        p.tetrahedra = tetrahedra(
            read_all(root + "/" + project + "/assets/mesh/" + active + "/generated_mesh.msh"));
    }
    // Element sizes differ by 32/12, about 2.7, and the number of tetrahedra grows roughly with
    // the cube of that, about 19. A factor of 2 therefore leaves wide room for differences in how
    // gmsh fills the cube.
    EXPECT_GT(presets[1].tetrahedra, 2 * presets[0].tetrahedra)
        << presets[1].tetrahedra << " fine against " << presets[0].tetrahedra << " coarse";
}

// Separates two kinds of no: requests refused at the POST with a status and an exact body, and
// requests accepted with 202 whose task then ends as FAILED with an error text.
TEST_F(MeshRoutes, RefusalsAndFailuresCarryTheirTexts)
{
    // Has to run before any accepted upload: the 404 is the answer of a project that has no
    // geometry to mesh.
    EXPECT_EQ(post(base() + "/mesh", "{}").first, 404);
    // The hex escape ends before the n, which is not a hex digit, so the name holds one control
    // character. It is refused in spite of its .step ending.
    const auto bad = upload("bad\x01name.step", "x");
    EXPECT_EQ(bad, (Answer{400, "{\"error\":\"unsupported geometry file\"}\n"}));
    // With its extension the name is 305 characters long.
    EXPECT_EQ(upload(std::string(300, 'a') + ".step", "x").first, 400);
    EXPECT_EQ(upload("part.stl", "x").first, 400);
    // From here on there is an active geometry, so the refusals below are about the request itself
    // and not the 404 from above.
    ASSERT_EQ(upload("boxes.step", stepOf(dir.path(), kTwoBoxes)).first, 200);

    // Status and whole body are compared, the final newline included, so a change in wording or in
    // the status code shows up here.
    const std::vector<std::pair<std::string, Answer>> refused = {
        {R"({"element_order":2})",
         {400, "{\"error\":\"only first-order mesh elements are supported\"}\n"}},
        {R"({"physical_groups":[{"entity_dim":3,"entity_ids":[1],"name":"x","tag":1}]})",
         {400, "{\"error\":\"cad_bound binding_plan and physical_groups are server-managed\"}\n"}},
        {R"({"cad_generation":"g-000009"})",
         {409,
          "{\"error\":\"CAD refinement targets belong to a different geometry generation\"}\n"}},
        {"[", {400, "{\"error\":\"invalid json\"}\n"}},
    };
    for (const auto& [body, answer] : refused)
        EXPECT_EQ(post(base() + "/mesh", body), answer) << body;

    // The dimension is not checked when the request is posted: mesh() still expects 202, and the
    // mismatch with the solid boxes only appears as the task's error.
    const std::string flat = finish(mesh(R"({"mesh_dimension":2})"));
    EXPECT_EQ(member(flat, {"error"}), "mesh dimension 2 differs from active topology dimension 3");
    EXPECT_EQ(member(flat, {"reason_code"}), "MESHER_FAILED");
    // The name of the binding mode is matched with its case, so upper case counts as unknown.
    const std::string mode = finish(mesh(R"({"mesh_dimension":3,"binding_mode":"CAD_BOUND"})"));
    EXPECT_EQ(member(mode, {"error"}), "unsupported binding_mode \"CAD_BOUND\"");
    // A volume size among many local sizes is seen (their list was once walked
    // from one copy's start to another copy's end).
    std::string sizes = R"({"mesh_dimension":3,"mesh_algorithm_3d":4,"local_sizes":[)";
    for (int i = 0; i < 200; ++i)
        sizes += R"({"entity_dim":2,"entity_ids":[1],"size":0.2},)";
    // The only volume entry is the 201st and last, after 200 surface entries, so a check that
    // stops early would miss it. Algorithm 4 is neither of the two that the error text allows.
    sizes += R"({"entity_dim":3,"entity_ids":[1],"size":0.2}]})";
    const std::string volume = finish(mesh(sizes));
    EXPECT_EQ(
        member(volume, {"error"}),
        "3D distance or volume refinement requires Delaunay (mesh_algorithm_3d=1) or HXT (10)");

    // The second upload becomes the active geometry. The boxes span x from 0 to 1 and from 0.5 to
    // 1.5, so they share the slab between 0.5 and 1, whereas the touching boxes share only a face.
    ASSERT_EQ(upload("overlap.step",
                     stepOf(dir.path(), "Box(1) = {0,0,0, 1,1,1};\nBox(2) = {0.5,0,0, 1,1,1};\n"))
                  .first,
              200);
    const std::string overlap = finish(mesh(R"({"mesh_dimension":3})"));
    EXPECT_EQ(member(overlap, {"status"}), "FAILED");
    EXPECT_NE(member(overlap, {"error"}).find("KOR_OVERLAPPING_VOLUMES: Material bodies overlap."),
              std::string::npos)
        << overlap;
    // The id has a plausible form but belongs to no task.
    EXPECT_EQ(get(task("0123456789abcdef0123456789abcdef")).first, 404);
    // A task that has already failed can't be cancelled and gives 409. A task that was cancelled
    // answers a further cancel with 200, as the cancellation test shows.
    EXPECT_EQ(post(task(member(overlap, {"task_id"})) + "/cancel", "").first, 409);
}

// Cancelling has to do two things that are checked apart: end the gmsh process, and leave the
// task's record at CANCELED.
TEST_F(MeshRoutes, CancelEndsGmshAndTheTaskStaysCanceled)
{
    ASSERT_EQ(upload("boxes.step", stepOf(dir.path(), kTwoBoxes)).first, 200);
    EXPECT_EQ(put("/api/mesher", R"({"driver":"command"})").first, 400);
    // The path names a folder, not a program, and gets 404; an unsupported driver gets 400.
    EXPECT_EQ(put("/api/mesher", R"({"driver":"gmsh","path":")" + dir.path() + R"("})").first, 404);
    // The driver's name is accepted in upper case, and the answer reports it as "gmsh-file".
    const auto set = put("/api/mesher", R"({"driver":"GMSH","path":")" + slowGmsh + R"("})");
    ASSERT_EQ(set.first, 200) << set.second;
    EXPECT_EQ(member(set.second, {"active", "driver"}), "gmsh-file");
    EXPECT_EQ(member(set.second, {"active", "path"}), slowGmsh);

    const std::string id = mesh(R"({"mesh_dimension":3})");
    // Existence alone is not enough: the shell creates the file when it opens the redirection and
    // writes the pid afterwards. Reading in between would give an empty string, and atoi would
    // make it pid 0.
    ASSERT_TRUE(waitFor([&] { return fs::exists(pidFile) && !read_all(pidFile).empty(); }));
    const pid_t gmsh = std::atoi(read_all(pidFile).c_str());
    EXPECT_EQ(member(get(task(id)).second, {"status"}), "RUNNING");
    EXPECT_EQ(post(task(id) + "/cancel", ""), (Answer{200, "{\"cancelled\":true}\n"}));
    // Waited for on its own, since the answer to the cancel request does not say whether the
    // process has already gone.
    EXPECT_TRUE(waitFor([&] { return !processAlive(gmsh); }));
    const std::string ended = finish(id);
    EXPECT_EQ(member(ended, {"status"}), "CANCELED");
    EXPECT_EQ(member(ended, {"reason_code"}), "CANCELLED_BY_USER");
    // Cancelling twice is not an error: the repeated request gets the same answer as the first.
    EXPECT_EQ(post(task(id) + "/cancel", ""), (Answer{200, "{\"cancelled\":true}\n"}));
}

// Twenty rounds on one data root, because the moment at which the backend dies relative to its
// child differs from run to run. Each round goes from a running gmsh to a killed backend to a task
// marked as failed by the next backend.
TEST_F(MeshRoutes, KilledBackendLeavesNoGmshAndFailsTheTaskAtRestart)
{
    ASSERT_EQ(upload("boxes.step", stepOf(dir.path(), kTwoBoxes)).first, 200);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // Without this the wait below would be satisfied at once by the pid of the round before,
        // which is already dead. In the first round there is no file, and remove just returns
        // false.
        fs::remove(pidFile);
        // Set again in every round, since start() gives each new backend the real gmsh through its
        // environment.
        ASSERT_EQ(put("/api/mesher", R"({"driver":"gmsh","path":")" + slowGmsh + R"("})").first,
                  200);
        const std::string id = mesh(R"({"mesh_dimension":3})");
        ASSERT_TRUE(waitFor([&] { return fs::exists(pidFile) && !read_all(pidFile).empty(); }));
        const pid_t gmsh = std::atoi(read_all(pidFile).c_str());
        program->kill();
        // Checked before the restart, so the gmsh process has to go as a consequence of the kill
        // and can't have been ended by the new backend.
        EXPECT_TRUE(waitFor([&] { return !processAlive(gmsh); }));
        start();
        // A single get without polling: the first answer after the restart must already be final,
        // as no process is left that could finish the task.
        const std::string failed = get(task(id)).second;
        EXPECT_EQ(member(failed, {"status"}), "FAILED") << failed;
        EXPECT_EQ(member(failed, {"reason_code"}), "BACKEND_RESTARTED");
        // The text says that mesh generation was interrupted by a restart of the backend and
        // should be started again.
        EXPECT_EQ(member(failed, {"error"}), "网格生成因后端重启而中断，请重新生成。");
    }
    // No mesher was set since the last start, so this runs the real gmsh and shows that the root
    // is still usable after twenty kills.
    EXPECT_EQ(member(finish(mesh(R"({"mesh_dimension":3,"global_size":0.5})")), {"status"}),
              "DONE");
}

// The same upload and mesh path, but through the routes of a simulation. These add the authoring
// version to the request and tie tasks, bindings and previews to the simulation that owns them.
TEST_F(MeshRoutes, SimulationFromAnUploadedStepGetsItsGeneratedMesh)
{
    // Leaves the legacy project behind; base() and the routes built below belong to the new one.
    project = member(post("/api/projects", R"({"name":"p"})").second, {"projectId"});
    const auto up = upload("boxes.step", stepOf(dir.path(), kTwoBoxes));
    ASSERT_EQ(up.first, 200) << up.second;
    const std::string item = member(up.second, {"active_id"});
    const std::string sims = base() + "/simulations";
    const auto created = post(sims, R"({"name":"S","source_kind":"geometry","geometry_id":")" +
                                        item + R"(","problem_type":"ms","dimension":3})");
    ASSERT_EQ(created.first, 201) << created.second;
    const std::string sim = member(created.second, {"simulation_id"});
    // The generate route wants this value back as expected_authoring_version. The two refusals
    // below don't use it up: the request after them is accepted with the same version.
    const std::string version = member(created.second, {"authoring_version"});
    EXPECT_EQ(member(created.second, {"geometry", "geometry_id"}), item);

    const std::string generate = sims + "/" + sim + "/meshes/generate";
    const auto versioned = [&](const std::string& mesh) {
        return R"({"name":"First","expected_authoring_version":")" + version + R"(","mesh":)" +
               mesh + "}";
    };
    // Here the wrong dimension is refused at the POST, because the simulation fixes it at 3. On
    // the project route the same value is accepted and fails within the task.
    EXPECT_EQ(post(generate, versioned(R"({"mesh_dimension":2})")),
              (Answer{400, "{\"error\":\"mesh dimension does not match the simulation\"}\n"}));
    EXPECT_EQ(post(generate, R"({"mesh":{}})"),
              (Answer{400, "{\"error\":\"mesh and expected_authoring_version are required\"}\n"}));
    // Leaves out mesh_dimension, which is allowed.
    const auto started = post(generate, versioned(R"({"global_size":0.5})"));
    ASSERT_EQ(started.first, 202) << started.second;
    const std::string id = member(started.second, {"taskId"});
    // Has to follow directly, while the first task is still queued or running; once that has
    // ended, the conflict would be gone.
    EXPECT_EQ(post(generate, versioned("{}")),
              (Answer{409, "{\"error\":\"this simulation already has an active mesh task\"}\n"}));
    std::string body;
    // finish() polls the project's route, so this waits on the simulation's own. It stops at any
    // status other than these two, and the check after it prints an unexpected one.
    ASSERT_TRUE(waitFor([&] {
        body = get(sims + "/" + sim + "/mesh/tasks/" + id).second;
        return member(body, {"status"}) != "QUEUED" && member(body, {"status"}) != "RUNNING";
    }));
    ASSERT_EQ(member(body, {"status"}), "DONE") << body;
    // The task can be read through the project as well, but not through the route of another
    // simulation.
    EXPECT_EQ(get(base() + "/mesh/tasks/" + id).first, 200);
    EXPECT_EQ(get(sims + "/other/mesh/tasks/" + id).first, 404);

    const auto list = get(sims + "/" + sim + "/mesh/tasks");
    ASSERT_EQ(list.first, 200);
    EXPECT_EQ(member(list.second, {}).find("\"request\""), std::string::npos);
    const auto state = get(sims + "/" + sim + "/authoring");
    ASSERT_EQ(state.first, 200) << state.second;
    // Has to stay alive as long as the pointer below is used, since that points into this
    // document.
    const auto doc = kor::json::parse(state.second);
    ASSERT_FALSE(doc.err);
    const kor::json::Value* mesh = doc.value.find("mesh");
    ASSERT_TRUE(mesh && mesh->is_object()) << state.second.substr(0, 300);
    EXPECT_EQ(member(kor::json::to_string(*mesh), {"active"}), "m-000001");
    EXPECT_EQ(member(kor::json::to_string(*mesh), {"active_mesh_file"}), "generated_mesh.prbmsh");
    const std::string genDir = root + "/" + project + "/assets/mesh/m-000001";
    for (const char* f : {"mesh_info.json", "generated_mesh.settings.json", "geometry_info.json",
                          "mesh_binding.json"})
        EXPECT_TRUE(fs::exists(genDir + "/" + f)) << f;

    // The binding with terminal sides: ten outer faces on one box each, the
    // shared face (surface 2) on both; asked twice, the cache answers.
    const std::string bindingRoute = sims + "/" + sim + "/meshes/m-000001/binding";
    const auto binding = get(bindingRoute);
    ASSERT_EQ(binding.first, 200) << binding.second.substr(0, 300);
    const auto bound = kor::json::parse(binding.second);
    ASSERT_FALSE(bound.err);
    EXPECT_EQ(member(binding.second, {"mode"}), "cad_bound");
    const kor::json::Value* sides = bound.value.find("terminal_sides");
    ASSERT_TRUE(sides && sides->is_array());
    // Ten outer faces give one side each and the shared face gives two: 10 + 2 = 12, or six faces
    // for each of the two boxes.
    EXPECT_EQ(sides->items().size(), 12u);
    EXPECT_EQ(member(binding.second, {"region_parents", "bc:2"}), R"(["domain:1","domain:2"])");
    EXPECT_EQ(get(bindingRoute), binding);
    // The simulation has only m-000001, so a well-formed generation name it does not own is
    // refused.
    EXPECT_EQ(get(sims + "/" + sim + "/meshes/m-000009/binding"),
              (Answer{404, "{\"error\":\"mesh does not belong to this simulation\"}\n"}));

    // The geometry's refinement preview: only of the fixed generation and
    // its two names; this backend has no preview tool.
    const std::string generation = member(created.second, {"geometry", "generation"});
    const std::string preview = sims + "/" + sim + "/geometry-preview/";
    const std::string source = preview + generation + "/files/refinement_preview.vtk";
    EXPECT_EQ(get(source), (Answer{404, "404 page not found\n"}))
        << "no such file in the generation";
    // With the file in place the answer changes from 404 to 503. The lookup of the file therefore
    // comes before the question whether a tool can convert it.
    std::ofstream(root + "/" + project + "/assets/geometry/" + generation +
                  "/refinement_preview.vtk")
        << "# vtk";
    EXPECT_EQ(get(source), (Answer{503, "{\"error\":\"preview conversion unavailable\"}\n"}));
    // The file exists by now, so these 404s come from the changed part of the route: another
    // generation, another file name, another simulation. The side file's name is a served one, but
    // nothing has been converted that could have written it.
    for (const std::string& other :
         {preview + "g-999999/files/refinement_preview.vtk",
          preview + generation + "/files/other.vtk", source + ".kor_mesh.json",
          base() + "/simulations/other/geometry-preview/" + generation +
              "/files/refinement_preview.vtk"})
        EXPECT_EQ(get(other), (Answer{404, "404 page not found\n"})) << other;
}

// One project taken through its states in order: no mesh, a published mesh, side files replaced by
// hand, a damaged binding, deletion and a new mesh. Each part relies on the files left by the one
// before, so the steps can't be reordered freely.
TEST_F(MeshRoutes, LegacyProjectMeshInformationAndDeletion)
{
    const auto error = [](const char* text) {
        return "{\"error\":\"" + std::string(text) + "\"}\n";
    };
    const std::string projectDir = root + "/" + project;
    // Before any mesh.
    EXPECT_EQ(get(base() + "/mesh-binding"), (Answer{404, error("mesh not available")}));
    EXPECT_EQ(get(base() + "/mesh-info"), (Answer{404, error("mesh info not available")}));
    EXPECT_EQ(get(base() + "/facet-refs"), (Answer{404, error("facet refs not available")}));
    EXPECT_EQ(get(base() + "/domain-ids"), (Answer{404, error("domain ids not available")}));
    // An unknown project has its own text, so a caller can tell it from a known project that has
    // no mesh yet.
    for (const char* route : {"/mesh-info", "/facet-refs", "/domain-ids"})
        EXPECT_EQ(get("/api/projects/nosuch" + std::string(route)),
                  (Answer{404, error("project not found")}))
            << route;
    EXPECT_EQ(del("/api/projects/nosuch/mesh"), (Answer{404, error("project not found")}));

    ASSERT_EQ(upload("boxes.step", stepOf(dir.path(), kTwoBoxes)).first, 200);
    ASSERT_EQ(member(finish(mesh(R"({"mesh_dimension":3,"global_size":0.5})")), {"status"}),
              "DONE");
    const std::string genDir = projectDir + "/assets/mesh/m-000001";

    const auto binding = get(base() + "/mesh-binding");
    ASSERT_EQ(binding.first, 200) << binding.second.substr(0, 300);
    EXPECT_EQ(member(binding.second, {"status"}), "ready");
    EXPECT_EQ(member(binding.second, {"mode"}), "cad_bound");
    EXPECT_EQ(member(binding.second, {"binding", "mesh_generation_id"}), "m-000001");
    EXPECT_EQ(member(binding.second, {"binding", "model_dimension"}), "3");

    // The domain ids of the published mesh_result.vtk, with its hash; a
    // document naming another file is replaced; one with a byte-order mark
    // and no hash is served as it stands.
    const std::string vtk = read_all(genDir + "/mesh_result.vtk");
    const std::string sha = kor::Sha256::hex_of(vtk);
    const std::string idsPath = projectDir + "/domain_ids.json";
    // The stored hash is that of the published mesh_result.vtk; it ties the ids to exactly that
    // file.
    EXPECT_EQ(member(read_all(idsPath), {"source_sha256"}), sha);
    const auto ids = get(base() + "/domain-ids");
    ASSERT_EQ(ids.first, 200) << ids.second;
    EXPECT_EQ(member(ids.second, {"generated_from"}), "mesh_result.vtk");
    EXPECT_EQ(member(ids.second, {"domain_ids"}), "[1,2]");
    EXPECT_EQ(member(ids.second, {"num_domains"}), "2");
    // The unnamed stream truncates the file and closes it at the end of the statement, so the
    // content is on disk before the next request. The same holds for the other files written this
    // way below.
    std::ofstream(idsPath)
        << R"({"version":1,"generated_from":"Kor.prbmsh","domain_ids":[7],"num_domains":1})";
    const auto rebuilt = get(base() + "/domain-ids");
    EXPECT_EQ(member(rebuilt.second, {"domain_ids"}), "[1,2]");
    // The hash is written to the file but left out of this answer.
    EXPECT_EQ(member(rebuilt.second, {"source_sha256"}), "<absent>");
    EXPECT_EQ(member(read_all(idsPath), {"source_sha256"}), sha);
    // (A decoded object is answered with its keys in order.)
    const std::string kept =
        R"({"domain_ids":[9],"generated_from":" mesh_result.vtk ","num_domains":1,"version":1})";
    // The value 9 can't come from the mesh, so getting it back proves that the file was served and
    // not rebuilt. The spaces around the file name are tolerated, and the answer drops the
    // byte-order mark and ends with a newline.
    std::ofstream(idsPath) << "\xEF\xBB\xBF" << kept;
    EXPECT_EQ(get(base() + "/domain-ids"), (Answer{200, kept + "\n"}));
    std::ofstream(idsPath) << R"({"generated_from":"mesh_result.vtk","source_sha256":")"
                           << std::string(64, 'a') << R"(","domain_ids":[9]})";
    // The 64 letters have the length of a SHA-256 in hex but are not the hash of the vtk file. A
    // document with the right name and a wrong hash is rebuilt, so the answer is [1,2] and not
    // [9].
    EXPECT_EQ(member(get(base() + "/domain-ids").second, {"domain_ids"}), "[1,2]");

    // No side file and no preview tool: mesh-info has nothing, facet-refs
    // answers the empty list of the preview source; a side file in the
    // preview cache is found under the source's name and normalised.
    EXPECT_EQ(get(base() + "/mesh-info"), (Answer{404, error("mesh info not available")}));
    EXPECT_EQ(
        get(base() + "/facet-refs"),
        (Answer{
            200,
            R"({"version":1,"generated_from":"mesh_result.vtk","facet_refs":[],"n_surface_faces":0})"
            "\n"}));
    std::ofstream(projectDir + "/facet_refs.json")
        << R"({"generated_from":"other.vtk","facet_refs":[3]})";
    // A list made from another file is passed over: the answer stays empty and does not show the
    // 3.
    EXPECT_EQ(member(get(base() + "/facet-refs").second, {"facet_refs"}), "[]");
    const std::string refs = R"({"facet_refs":[3,4],"generated_from":"mesh_result.vtk"})";
    std::ofstream(projectDir + "/facet_refs.json") << refs;
    EXPECT_EQ(get(base() + "/facet-refs"), (Answer{200, refs + "\n"}));
    // This cache lies under the data root, outside the project, and its files are named by the
    // hash of the vtk they describe.
    const std::string infoDir = root + "/cache/meshinfo-domain-surfaces-v1";
    fs::create_directories(infoDir);
    std::ofstream(infoDir + "/" + sha + ".kor_mesh.json")
        << R"({"mesh":{"points":[0,0,0,1,0,0,0,1,0],"cells":[{"type":"triangle"}]},"fields":[{"name":"facet_refs"}]})";
    const auto info = get(base() + "/mesh-info");
    ASSERT_EQ(info.first, 200) << info.second;
    EXPECT_EQ(member(info.second, {"source_kind"}), "generated");
    EXPECT_EQ(member(info.second, {"file_name"}), "generated_mesh.prbmsh");
    // The side file holds nine coordinates, three to a point, which makes three points.
    EXPECT_EQ(member(info.second, {"n_points"}), "3");
    EXPECT_EQ(member(info.second, {"cell_types"}), R"(["triangle"])");
    EXPECT_EQ(member(info.second, {"has_boundary_markers"}), "true");

    // A binding file changed after publication no longer matches its hash.
    std::ofstream(genDir + "/mesh_binding.json", std::ios::app) << " ";
    EXPECT_EQ(get(base() + "/mesh-binding"),
              (Answer{409, error("active mesh binding is invalid")}));

    // Deletion removes the generations, the manifest and the derived files,
    // even a generation folder that no manifest names.
    fs::create_directories(projectDir + "/assets/mesh/m-000007");
    EXPECT_EQ(del(base() + "/mesh"), (Answer{200, "{\"deleted\":true}\n"}));
    EXPECT_FALSE(fs::exists(genDir));
    EXPECT_FALSE(fs::exists(projectDir + "/assets/mesh/m-000007"));
    // These lie directly in the project folder, so removing the generation folders alone would
    // leave them behind. facet_refs.json was written by this test and has to go too.
    for (const char* f : {"mesh_manifest.json", "domain_ids.json", "generated_mesh.settings.json",
                          "facet_refs.json"})
        EXPECT_FALSE(fs::exists(projectDir + "/" + f)) << f;
    EXPECT_EQ(get(base() + "/mesh-binding"), (Answer{404, error("mesh not available")}));
    EXPECT_EQ(get(base() + "/domain-ids"), (Answer{404, error("domain ids not available")}));
    fs::create_directories(projectDir + "/assets/mesh/m-000008");
    // The manifest is gone by now, so this deletion has no published mesh to go by; it still
    // succeeds and removes the stray folder.
    EXPECT_EQ(del(base() + "/mesh").first, 200);
    EXPECT_FALSE(fs::exists(projectDir + "/assets/mesh/m-000008"));
    // The project can be meshed again.
    EXPECT_EQ(member(finish(mesh(R"({"mesh_dimension":3,"global_size":0.5})")), {"status"}),
              "DONE");
    EXPECT_EQ(get(base() + "/mesh-binding").first, 200);
}

#if defined(OMBRELIX_RUNNEX_PROGRAM) && defined(OMBRELIX_PYVISTA_TOOL_PROGRAM)
// A 3-D magnetostatic simulation meshed from an uploaded STEP runs to "DONE"
// with the real runnex and post-processing tool: a magnet box beside an air
// box, the magnet's domain named by the binding's region tag, and the run
// revision's binding carrying the mesh's terminal sides.
TEST_F(MeshRoutes, MeshedThreeDimensionalSimulationRunsToDone)
{
    // Destroys the backend object from SetUp before the next is built, because start() alone would
    // construct the new one first, on the same data root. The client keeps the old port until
    // start() replaces it.
    program.reset();
    start(kGmsh, {"--solver-path", OMBRELIX_RUNNEX_PROGRAM, "--postprocess-command",
                  OMBRELIX_PYVISTA_TOOL_PROGRAM, "--postprocess-args", "finalize-result",
                  "--preview-command", OMBRELIX_PYVISTA_TOOL_PROGRAM, "--preview-args", "preview"});
    project = member(post("/api/projects", R"({"name":"p"})").second, {"projectId"});
    const auto up = upload("boxes.step", stepOf(dir.path(), kTwoBoxes));
    ASSERT_EQ(up.first, 200) << up.second;
    const std::string sims = base() + "/simulations";
    const auto created = post(sims, R"({"name":"S","source_kind":"geometry","geometry_id":")" +
                                        member(up.second, {"active_id"}) +
                                        R"(","problem_type":"ms","dimension":3})");
    ASSERT_EQ(created.first, 201) << created.second;
    const std::string sim = member(created.second, {"simulation_id"});
    const auto started = post(sims + "/" + sim + "/meshes/generate",
                              R"({"name":"M","expected_authoring_version":")" +
                                  member(created.second, {"authoring_version"}) +
                                  R"(","mesh":{"global_size":0.35}})");
    ASSERT_EQ(started.first, 202) << started.second;
    const std::string meshTask =
        sims + "/" + sim + "/mesh/tasks/" + member(started.second, {"taskId"});
    std::string task;
    ASSERT_TRUE(waitFor([&] {
        task = get(meshTask).second;
        return member(task, {"status"}) != "QUEUED" && member(task, {"status"}) != "RUNNING";
    }));
    ASSERT_EQ(member(task, {"status"}), "DONE") << task;

    const std::string authoring = sims + "/" + sim + "/authoring";
    const auto state = get(authoring);
    const std::string generation = member(state.second, {"mesh", "active"});
    const auto binding = get(sims + "/" + sim + "/meshes/" + generation + "/binding");
    ASSERT_EQ(binding.first, 200) << binding.second.substr(0, 300);
    // The region tags of the two domains, in the binding's entry order.
    const auto doc = kor::json::parse(binding.second);
    ASSERT_FALSE(doc.err);
    std::vector<std::string> domains;
    // The order matters below: the first domain found gets the magnet and the second the air.
    for (const kor::json::Value& e : doc.value.find("entries")->items())
        if (e.find("entity_level")->text() == "domain")
            domains.push_back(kor::json::to_string(*e.find("physical_tag")));
    ASSERT_EQ(domains.size(), 2u) << binding.second.substr(0, 600);
    const auto scope = [&](const std::string& tag) {
        return R"({"kind":"direct","mesh_generation_id":")" + generation +
               R"(","members":[{"region_tag":)" + tag + "}]}";
    };
    // The same text is saved and later sent as the run's snapshot. Both boxes have the material
    // with mu_r 1; what makes the first one a magnet is the source in the scope of domains[0].
    const std::string params =
        R"({"schema_version":2,"mode":"mesh_bound",
 "model":{"dimension":3,"problem_type":"ms","unit":"m"},
 "solver":{"formulation":{"kind":"primal"},"linear":{"kind":"direct","algorithm":"mumps"}},
 "parameters":[],
 "materials":[{"id":"air","name":"Air","properties":{"mu_r":1}}],
 "assignments":{
   "materials":[{"id":"m-magnet","name":"Magnet","material_id":"air","scope":)" +
        scope(domains[0]) +
        R"(,"domain_flags":{}},
                {"id":"m-air","name":"Air","material_id":"air","scope":)" +
        scope(domains[1]) +
        R"(,"domain_flags":{}}],
   "boundaries":[],
   "sources":[{"id":"s-magnet","name":"Magnet","feature":"PermanentMagnet","scope":)" +
        scope(domains[0]) +
        R"(,"properties":{"v_type":"vector const","coordinate_type":"Cartesian","value":[800000,0,0]}}],
   "ports":[],"circuits":[],"motions":[],"initial_values":[]}})";
    // Asks for one global and one field. That is why exactly one entry is expected among the
    // result's globals, while the field is checked through the vector route.
    const std::string rc =
        R"({"schema_version":2,"requests":[{"id":"r-energy","name":"energy","kind":"global","quantity":"energy",)"
        R"("target":{"kind":"all_domains"},"sampling":{"kind":"static"}},{"id":"r-b","name":"B","kind":"field",)"
        R"("quantity":"B_Field","target":{"kind":"all_domains"},"sampling":{"kind":"static"}}]})";
    // The version is read again, as the mesh was generated after the one returned at creation. In
    // the authoring document it lies under "simulation"; the answer to the save has it at the top.
    const auto saved =
        put(authoring, R"({"expected_authoring_version":")" +
                           member(get(authoring).second, {"simulation", "authoring_version"}) +
                           R"(","params":)" + params + R"(,"result_control":)" + rc + "}");
    ASSERT_EQ(saved.first, 200) << saved.second;
    const auto run = post(
        sims + "/" + sim + "/runs",
        R"({"expectedAuthoringVersion":")" + member(saved.second, {"authoring_version"}) +
            R"(","authoredSnapshot":{"params":)" + params + R"(,"result_control":)" + rc + "}}");
    ASSERT_EQ(run.first, 200) << run.second;
    const std::string job = member(run.second, {"jobId"});
    std::string view;
    ASSERT_TRUE(waitFor([&] {
        view = get("/api/jobs/" + job + "/view").second;
        return member(view, {"status"}) == "DONE" || member(view, {"status"}) == "FAILED";
    }));
    // A failed run shows the solver's log.
    const auto logAt =
        view.find("\"url\":\"/api/artifacts/", view.find("\"role\":\"log/solver.log\""));
    // The marker "url":" is seven characters long, so adding 7 lands on the slash of /api/, and
    // the length runs up to the closing quote. If the view names no log, the nested find starts at
    // npos, gives npos again, and the log stays empty.
    const std::string log =
        logAt == std::string::npos
            ? ""
            : get(view.substr(logAt + 7, view.find('"', logAt + 7) - logAt - 7)).second;
    ASSERT_EQ(member(view, {"status"}), "DONE") << log << view.substr(0, 1000);
    const auto result = kor::json::parse(view);
    ASSERT_FALSE(result.err);
    const kor::json::Value* set = result.value.find("active_result_set");
    const kor::json::Value* globals = set && set->is_object() ? set->find("globals") : nullptr;
    ASSERT_TRUE(globals && globals->is_array() && globals->items().size() == 1)
        << view.substr(0, 1000);
    EXPECT_EQ(member(kor::json::to_string(globals->items()[0]), {"quantity"}), "energy");
    // The magnet's field stores energy: a finite, positive global.
    const double energy = std::stod(member(kor::json::to_string(globals->items()[0]), {"value"}));
    EXPECT_TRUE(std::isfinite(energy) && energy > 0.0) << energy;

    // The revision's mesh-binding document (a stored artifact) carries the
    // twelve terminal sides of the two boxes.
    std::vector<std::string> documents;
    // (The server may still be writing: a file that went away is passed over.)
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::error_code gone;
        // When the size can't be read, file_size returns the largest possible number, so the file
        // is skipped as well. The limit is 8 MiB, which keeps big result files from being read
        // into memory.
        if (!entry.is_regular_file(gone) || entry.file_size(gone) > (std::uintmax_t(8) << 20) ||
            gone)
            continue;
        const std::string text = read_all(entry.path().string());
        // The patterns have no space after the colon, so they match a compact document and not the
        // generation's own mesh_binding.json, which is written with spaces.
        if (text.find("\"terminal_sides\":[") != std::string::npos &&
            text.find("\"mesh_generation_id\":\"" + generation + "\"") != std::string::npos)
            documents.push_back(text);
    }
    ASSERT_EQ(documents.size(), 1u);
    const auto stored = kor::json::parse(documents[0]);
    ASSERT_FALSE(stored.err);
    EXPECT_EQ(stored.value.find("terminal_sides")->items().size(), 12u);
    // Compared as text, so the sides must have the same values in the same order as the binding
    // route gave them.
    EXPECT_EQ(kor::json::to_string(*stored.value.find("terminal_sides")),
              kor::json::to_string(*doc.value.find("terminal_sides")));

    // Every render URL of the view answers real VTP from the preview tool:
    // the canonical result's domain surfaces and the supports' with their
    // reference arrays; a threshold on the domain numbers too.
    int rendered = 0;
    for (std::size_t at = view.find("\"render_url\":\"/api/"); at != std::string::npos;
         at = view.find("\"render_url\":\"/api/", at + 1)) {
        // The marker "render_url":" has 14 characters, so start is the slash of /api/.
        const std::size_t start = at + 14;
        std::string url = view.substr(start, view.find('"', start) - start);
        // The view's JSON writes an ampersand as a six-character escape. Taken out of the raw text
        // it has to be turned back, or a query with two parameters would reach the server as one.
        for (std::size_t amp; (amp = url.find("\\u0026")) != std::string::npos;)
            url.replace(amp, 6, "&");
        SCOPED_TRACE(url);
        // Calls the client directly, because get() keeps only status and body and the header is
        // needed below.
        const auto answer = http->Get(url);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200) << answer->body.substr(0, 300);
        EXPECT_NE(answer->body.find("type=\"PolyData\""), std::string::npos);
        if (url.find("required_cell_array=") != std::string::npos) {
            EXPECT_FALSE(answer->get_header_value("X-Required-Cell-Array").empty());
        }
        ++rendered;
    }
    // Without this the loop would pass when the view holds no render URL at all.
    EXPECT_GE(rendered, 1) << view.substr(0, 1000);
    const std::string canonical = member(view, {"active_result_set", "canonical", "artifact_id"});
    const std::string spec =
        R"({"field":"mask","association":"cell","min":0,"max":1000,"invert":false,)"
        R"("boundary":"cells","point_rule":"all"})";
    // The spec is JSON with quotes, braces and commas, so it is encoded before it goes into the
    // query.
    const auto threshold =
        http->Get("/api/artifacts/" + canonical + "/representations/threshold-vtp?spec=" +
                  httplib::detail::encode_query_param(spec));
    ASSERT_TRUE(threshold);
    EXPECT_EQ(threshold->status, 200) << threshold->body.substr(0, 300);
    EXPECT_NE(threshold->body.find("type=\"PolyData\""), std::string::npos);

    // The vector samples of the result's field, per cell and smoothed.
    for (const char* mode : {"cell", "smooth"}) {
        SCOPED_TRACE(mode);
        const auto vectors = http->Get("/api/artifacts/" + canonical +
                                       "/representations/vector-vtp?mode=" + std::string(mode));
        ASSERT_TRUE(vectors);
        EXPECT_EQ(vectors->status, 200) << vectors->body.substr(0, 300);
        EXPECT_NE(vectors->body.find("type=\"PolyData\""), std::string::npos);
        EXPECT_EQ(vectors->get_header_value("X-Vector-Sample-Mode"), mode);
        // An empty surface would still be valid PolyData with status 200, so the absence of a zero
        // point count is checked separately.
        EXPECT_EQ(vectors->body.find("NumberOfPoints=\"0\""), std::string::npos)
            << vectors->body.substr(0, 600);
    }

    // The geometry's refinement preview converts through the tool; its side
    // file is there once the preview is.
    const std::string geometry = member(created.second, {"geometry", "generation"});
    const std::string preview =
        sims + "/" + sim + "/geometry-preview/" + geometry + "/files/refinement_preview.vtk";
    EXPECT_EQ(get(preview + ".kor_mesh.json").first, 404);
    // A single tetrahedron: four points, one cell written as five integers (the count 4 and the
    // ids 0 to 3), and cell type 10, which is VTK's tetrahedron. Its surface has four triangles,
    // hence the 4 polygons in the preview and the 4 cells in the side file.
    std::ofstream(root + "/" + project + "/assets/geometry/" + geometry + "/refinement_preview.vtk")
        << "# vtk DataFile Version 3.0\nrefinement\nASCII\nDATASET UNSTRUCTURED_GRID\nPOINTS 4 "
           "double\n"
           "0 0 0 1 0 0 0 1 0 0 0 1\nCELLS 1 5\n4 0 1 2 3\nCELL_TYPES 1\n10\n";
    const auto vtp = http->Get(preview);
    ASSERT_TRUE(vtp);
    EXPECT_EQ(vtp->status, 200) << vtp->body.substr(0, 300);
    EXPECT_NE(vtp->body.find("type=\"PolyData\""), std::string::npos);
    EXPECT_NE(vtp->body.find("NumberOfPolys=\"4\""), std::string::npos) << vtp->body.substr(0, 400);
    const auto side = get(preview + ".kor_mesh.json");
    EXPECT_EQ(side.first, 200) << side.second;
    EXPECT_NE(side.second.find("\"surfaceCellCount\":4"), std::string::npos) << side.second;
}
#endif
