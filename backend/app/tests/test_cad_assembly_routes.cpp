// The CAD assembly routes through the real program, with a stand-in for
// formwright (tests/data/formwright_standin.py) that writes the outputs of
// the two-box STEP: an import published with its view and resources, the
// failures a view shows, sixteen concurrent requests sharing one import,
// cancellation killing the worker, and a backend killed during imports
// whose records read "failed" after each restart.
#include "JsonText.h"
#include "program_fixture.h"
#include "route_helpers.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <set>
#include <thread>

using namespace kor::app::program_test;
namespace fs = std::filesystem;
using Answer = std::pair<int, std::string>;

namespace {

constexpr const char* kJson = "application/json";
// The script path goes first in the worker's argument string, followed by the mode and the control
// directory with single spaces between them.
const std::string kStandIn = std::string(OMBRELIX_APP_TEST_DATA) + "/formwright_standin.py";
// Node id of the first body under the root. A face's id is this id with a suffix, such as
// "/face:6", which one test appends to look up a face node.
constexpr const char* kBody1 = "body-instance:@root/definition:model/body:1";

// Fixture for one test: a directory, a backend and a client for it. A test calls start() with a
// worker mode first, then makeProjectWithBoxes(), and only then the helpers built on the project
// path. Members are destroyed in reverse order, so the client goes before the backend and the
// backend before the directory that holds its files.
struct CadAssemblyRoutes : ::testing::Test {
    // Must stay the first member: the initialisers of root and control read dir.path().
    TempDir dir;
    std::string root = dir.path() + "/projects";
    // Directory shared with the worker script. The tests read the process ids of started workers
    // from its "runs" file and create "release" in it to let a held import go on. It outlives a
    // backend restart within a test, so the list of runs keeps growing.
    std::string control = dir.path() + "/control";
    std::unique_ptr<Program> program;
    std::unique_ptr<httplib::Client> http;
    // Empty until makeProjectWithBoxes() sets it; base(), cad() and the paths built on them depend
    // on it.
    std::string project;

    // Only the directories are made here. The backend is left to start(), because each test picks
    // its own worker mode.
    void SetUp() override
    {
        fs::create_directories(root);
        fs::create_directories(control);
    }
    // Starts the backend with the stand-in in the given mode.
    void start(const std::string& mode)
    {
        const std::vector<std::string> env = {
            "APP_MAX_CONCURRENT_JOBS=2", "APP_FORMWRIGHT_COMMAND=/usr/bin/python3",
            "APP_FORMWRIGHT_ARGS=" + kStandIn + " " + mode + " " + control};
        // The new Program is constructed before the assignment destroys the previous one, so a
        // test that starts a second backend on the same root calls kill() first. Port 0 lets the
        // system choose a free port, which wait_for_port() then reports.
        program =
            std::make_unique<Program>(root, dir.path() + "/backend.log",
                                      std::vector<std::string>{"--data-dir", root, "--port", "0"},
                                      OMBRELIX_BACKEND_PROGRAM, env);
        const int port = program->wait_for_port();
        ASSERT_GT(port, 0) << read_all(dir.path() + "/backend.log");
        // Made anew on each start, since a restarted backend may listen on a different port.
        http = std::make_unique<httplib::Client>("127.0.0.1", port);
        http->set_read_timeout(std::chrono::seconds(60));
    }
    // Each call creates a new project and overwrites the stored id, so a test that loops over
    // modes gets a project without earlier import records each time.
    void makeProjectWithBoxes()
    {
        const auto created = http->Post("/api/projects", "{\"name\":\"cad\"}", kJson);
        ASSERT_TRUE(created);
        project = member(created->body, {"projectId"});
        httplib::MultipartFormDataItems items = {
            {"file", stepOf(dir.path(), kTwoBoxes), "boxes.step", "application/octet-stream"}};
        const auto up = http->Post(base() + "/geometry", items);
        ASSERT_TRUE(up && up->status == 200) << (up ? up->body : "no answer");
    }
    static Answer of(const httplib::Result& r)
    {
        // A request without an answer becomes status -1 with an empty body. Comparing it with an
        // expected Answer then fails as an ordinary mismatch instead of dereferencing an empty
        // result.
        return r ? Answer{r->status, r->body} : Answer{-1, ""};
    }
    Answer get(const std::string& path) { return of(http->Get(path)); }
    Answer post(const std::string& path, const std::string& body = "")
    {
        return of(http->Post(path, body, kJson));
    }
    std::string base() const { return "/api/projects/" + project; }
    std::string cad() const { return base() + "/cad-assembly"; }
    // A simulation on the uploaded geometry; its path.
    std::string makeSimulation()
    {
        // The simulation is tied to the library's active geometry, so the upload must have
        // happened before. The returned path ends in the simulation id, which callers cut off
        // after the last slash.
        const std::string item = member(get(base() + "/geometry").second, {"active_id"});
        const Answer created = post(base() + "/simulations",
                                    R"({"name":"S","source_kind":"geometry","geometry_id":")" +
                                        item + R"(","problem_type":"es","dimension":3})");
        EXPECT_EQ(created.first, 201) << created.second;
        return base() + "/simulations/" + member(created.second, {"simulation_id"});
    }
    // The view once its task has ended: published, or with a reason.
    std::string settled()
    {
        std::string body;
        // Polls until the task has ended in one of two ways. A reason_code ends the wait at once,
        // which covers failure and cancellation. Without one, both states must read "ready" and
        // task_id must be gone. With a failed display, for example, the assembly is "ready" but
        // the display is not, so the reason_code is what ends the wait. The lambda writes to body
        // by reference, so the caller gets the last view polled.
        EXPECT_TRUE(waitFor([&] {
            body = get(cad()).second;
            const bool published = member(body, {"state", "assembly"}) == "ready" &&
                                   member(body, {"state", "display"}) == "ready";
            return member(body, {"reason_code"}) != "<absent>" ||
                   (published && member(body, {"task_id"}) == "<absent>");
        })) << body;
        return body;
    }
    std::vector<pid_t> runs() const
    {
        std::vector<pid_t> out;
        // One process id per started worker, separated by white space, in the order of the file;
        // back() is thus the newest. Empty text gives an empty list.
        std::istringstream in(read_all(control + "/runs"));
        for (pid_t pid = 0; in >> pid;)
            out.push_back(pid);
        return out;
    }
    // The view id is encoded for the query, while the path is inserted as it stands, so that a
    // test can send segments such as "..".
    std::string resource(const std::string& view, const std::string& path)
    {
        return cad() + "/resources/" + path +
               "?view_id=" + httplib::detail::encode_query_param(view);
    }
};

} // namespace

TEST_F(CadAssemblyRoutes, ResourcesBeforeTheImportAreNotFound)
{
    start("ok");
    makeProjectWithBoxes();
    const Answer view = get(cad());
    ASSERT_EQ(view.first, 200) << view.second;
    EXPECT_EQ(member(view.second, {"resources"}), "[]");
    // The view has an id even before an import. Using the current id gets the requests past the
    // stale-view check, so the 404 below is about publication alone.
    const std::string viewID = member(view.second, {"view_id"});
    // The manifests (and the display closure's snapshot) are not on disk yet.
    for (const char* path : {"cad_assembly.json", "cad_display.json", "cad_display_progress.json"})
        EXPECT_EQ(get(resource(viewID, path)),
                  (Answer{404, "{\"error\":\"CAD assembly resource not published\"}\n"}))
            << path;
    EXPECT_TRUE(runs().empty()) << "reading starts no import";
}

TEST_F(CadAssemblyRoutes, AnImportPublishesItsViewAndResources)
{
    start("ok");
    makeProjectWithBoxes();
    const Answer first = post(cad());
    // 202 means a task was accepted and 200 that the view is already published, as the second
    // request further down shows. Nothing holds the worker back in "ok" mode, so either is
    // accepted here.
    ASSERT_TRUE(first.first == 202 || first.first == 200) << first.second;
    const std::string view = settled();
    EXPECT_EQ(member(view, {"reason_code"}), "<absent>") << view;
    EXPECT_EQ(member(view, {"state", "topology_links"}), "missing");
    // The list names the manifests and the mesh file. The progress snapshot is not in it, although
    // its own request below is still answered with 200.
    EXPECT_EQ(member(view, {"resources"}),
              R"(["cad_assembly.json","cad_display.json","meshes/model.bin"])");
    EXPECT_EQ(member(view, {"root_node_ids"}), R"(["document:@root"])");
    EXPECT_EQ(member(view, {"nodes", "document:@root", "name"}), "Two boxes");
    EXPECT_EQ(member(view, {"nodes", kBody1, "kind"}), "body_instance");
    // The temporary string lives until the end of the full expression, so the pointer from c_str()
    // stays valid during the call.
    EXPECT_EQ(member(view, {"nodes", (std::string(kBody1) + "/face:6").c_str(), "reason_code"}),
              "mapping_unresolved");
    const std::string viewID = member(view, {"view_id"});

    const auto assembly = http->Get(resource(viewID, "cad_assembly.json"));
    ASSERT_TRUE(assembly);
    EXPECT_EQ(assembly->status, 200);
    EXPECT_EQ(assembly->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(member(assembly->body, {"rootDefinitionId"}), "model");
    const auto binary = http->Get(resource(viewID, "meshes/model.bin"));
    ASSERT_TRUE(binary);
    EXPECT_EQ(binary->status, 200);
    EXPECT_EQ(binary->body.size(), 225u);
    EXPECT_EQ(binary->get_header_value("Content-Type"), "application/octet-stream");
    EXPECT_EQ(get(resource(viewID, "cad_display_progress.json")).first, 200)
        << "the snapshot stays published";
    // Three separate refusals: a well-formed path that the manifests do not name, a path that
    // climbs out with "..", and a published file asked for under a view id that is not the current
    // one. Only the last is a conflict; the first two answer 500.
    const std::pair<std::string, Answer> refusals[] = {
        {resource(viewID, "meshes/other.bin"),
         {500, R"({"error":"CAD assembly resource is not in the published closure"})"
               "\n"}},
        {resource(viewID, "a/../../secret"),
         {500, R"({"error":"invalid CAD assembly resource path"})"
               "\n"}},
        {resource(viewID + "x", "cad_assembly.json"),
         {409, R"({"error":"stale CAD assembly view"})"
               "\n"}},
    };
    for (const auto& [path, answer] : refusals)
        EXPECT_EQ(get(path), answer) << path;

    EXPECT_EQ(post(cad()).first, 200) << "published: no new import";
    // Still one worker after the second request, so the 200 came from the published result.
    EXPECT_EQ(runs().size(), 1u);
    const std::string pick = R"({"view_id":")" + viewID + R"(","node_id":")" + kBody1 +
                             R"(","intent":"material_domain"})";
    EXPECT_EQ(post(cad() + "/resolve", pick), (Answer{422, "{\"error\":\"mapping_unresolved\"}\n"}))
        << "no topology links without a topology hash";
    EXPECT_EQ(post(cad() + "/resolve", ""),
              (Answer{400, "{\"error\":\"invalid CAD assembly resolve request\"}\n"}));
    // The view id is out of date here, and that is what the answer reports, not the node id "x".
    EXPECT_EQ(
        post(cad() + "/resolve", R"({"view_id":"old","node_id":"x","intent":"boundary_pick"})"),
        (Answer{409, "{\"error\":\"stale_generation\"}\n"}));
    EXPECT_EQ(post(cad() + "/tasks/cad-1-1/cancel"),
              (Answer{404, "{\"error\":\"CAD assembly task not found\"}\n"}));
    const Answer preview = post(base() + "/geometry/preview");
    EXPECT_EQ(preview.first, 200) << preview.second;
    EXPECT_EQ(member(preview.second, {"active_id"}),
              member(get(base() + "/geometry").second, {"active_id"}));
    EXPECT_EQ(get(cad() + "?simulation_id=").first, 200)
        << "an empty simulation id is no simulation";
    EXPECT_EQ(get(cad() + "?simulation_id=nosuch"),
              (Answer{404, "{\"error\":\"simulation geometry not available\"}\n"}));
}

// The preparation stage follows the simulation's CAD assembly; the presets
// come from the published bounds of the two boxes ([0,2] x [0,1] x [0,1]).
TEST_F(CadAssemblyRoutes, GeometryPreparationFollowsTheAssemblyOfTheSimulation)
{
    // "hold" keeps the worker waiting, so the stage between start and result can be read without a
    // race.
    start("hold");
    makeProjectWithBoxes();
    const std::string sim = makeSimulation();
    const std::string prep = sim + "/geometry-preparation";
    const Answer waiting = get(prep);
    ASSERT_EQ(waiting.first, 200) << waiting.second;
    const std::string library = get(base() + "/geometry").second;
    EXPECT_NE(
        library.find("\"source_name\":\"" + member(waiting.second, {"generated_from"}) + "\""),
        std::string::npos)
        << waiting.second;
    EXPECT_EQ(member(waiting.second, {"geometry_generation_id"}), "g-000001");
    EXPECT_EQ(member(waiting.second, {"stage"}), "waiting") << "no import yet";
    EXPECT_EQ(member(waiting.second, {"elapsed_ms"}), "0");
    EXPECT_EQ(member(waiting.second, {"mesh_size_presets"}), "null");
    EXPECT_EQ(member(waiting.second, {"mesh_size_source"}), "<absent>");

    // The query ties the import to this simulation, whose preparation stage is then read.
    const std::string simulationQuery = "?simulation_id=" + sim.substr(sim.rfind('/') + 1);
    ASSERT_EQ(post(cad() + simulationQuery).first, 202);
    // The stage is read only after the worker has started; before that it could still be
    // "waiting".
    ASSERT_TRUE(waitFor([&] { return runs().size() == 1; }));
    EXPECT_EQ(member(get(prep).second, {"stage"}), "reading_geometry");
    // The temporary stream creates the file and closes it at the end of the statement, which lets
    // the held worker continue.
    std::ofstream(control + "/release").put('\n');
    std::string ready;
    ASSERT_TRUE(waitFor([&] {
        ready = get(prep).second;
        return member(ready, {"stage"}) == "ready";
    })) << ready;
    // Diagonal of the bounds: sqrt(2*2 + 1*1 + 1*1) = sqrt(6), about 2.449. Divided by 12, 20 and
    // 32 it gives about 0.204, 0.122 and 0.077 for the three presets. Each preset uses its size as
    // both global_size and max_size, with min_size 0.
    const double d = std::sqrt(6.0);
    const std::pair<const char*, double> presets[] = {
        {"coarse", d / 12}, {"standard", d / 20}, {"fine", d / 32}};
    for (const auto& [name, size] : presets) {
        EXPECT_NEAR(std::stod(member(ready, {"mesh_size_presets", name, "global_size"})), size,
                    1e-12)
            << name;
        EXPECT_NEAR(std::stod(member(ready, {"mesh_size_presets", name, "max_size"})), size, 1e-12)
            << name;
        EXPECT_EQ(member(ready, {"mesh_size_presets", name, "min_size"}), "0") << name;
    }
    EXPECT_EQ(member(ready, {"mesh_size_source"}), "cad");

    // An unknown simulation and an unknown project get the same answer.
    const std::pair<std::string, Answer> refusals[] = {
        {base() + "/simulations/nosuch/geometry-preparation",
         {404, "{\"error\":\"simulation geometry source not found\"}\n"}},
        {"/api/projects/nosuch/simulations/x/geometry-preparation",
         {404, "{\"error\":\"simulation geometry source not found\"}\n"}},
    };
    for (const auto& [path, answer] : refusals)
        EXPECT_EQ(get(path), answer) << path;
}

TEST_F(CadAssemblyRoutes, GeometryPreparationOfAFailedDisplayIsFailed)
{
    // In this mode the assembly is published and the display then fails, so the stage must read
    // "failed" although the mesh sizes already come from the CAD bounds.
    start("display-fail");
    makeProjectWithBoxes();
    const std::string sim = makeSimulation();
    ASSERT_EQ(post(cad() + "?simulation_id=" + sim.substr(sim.rfind('/') + 1)).first, 202);
    std::string failed;
    ASSERT_TRUE(waitFor([&] {
        failed = get(sim + "/geometry-preparation").second;
        return member(failed, {"stage"}) == "failed";
    })) << failed;
    EXPECT_EQ(member(failed, {"mesh_size_source"}), "cad")
        << "the assembly is published with its bounds";
}

TEST_F(CadAssemblyRoutes, FailedImportsShowTheirReasonInTheView)
{
    struct Case {
        const char* mode;
        std::string reason, message, assembly;
    };
    // Only the display failure leaves the assembly "ready", because it was published before the
    // display step. In the last case the worker's line starts with "no": after the "n" the parser
    // expects null, so it stops at the "o" in column 2.
    const Case cases[] = {
        {"fail", "assembly_unavailable", "step_read: cannot read the file (exit 2)", "failed"},
        {"display-fail", "display_unavailable", "display_tessellation: no triangles (exit 3)",
         "ready"},
        {"bad-event", "assembly_unavailable",
         "decode geometry worker event: json: [json.exception.parse_error.101] parse error at line "
         "1, column 2: "
         "syntax error while parsing value - invalid literal; last read: 'no'",
         "failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        start(c.mode);
        makeProjectWithBoxes();
        ASSERT_EQ(post(cad()).first, 202);
        const std::string view = settled();
        EXPECT_EQ(member(view, {"reason_code"}), c.reason);
        EXPECT_EQ(member(view, {"message"}), c.message);
        EXPECT_EQ(member(view, {"state", "assembly"}), c.assembly);
        // The next round starts another backend on the same root and log file, so this one must be
        // gone first.
        program->kill();
    }
}

TEST_F(CadAssemblyRoutes, SixteenConcurrentRequestsShareOneImport)
{
    // The held worker keeps the import running until "release" appears, so a late request cannot
    // meet a finished import and start another.
    start("hold");
    makeProjectWithBoxes();
    // Sized before the threads start: each thread writes only its own element, so no lock is
    // needed and the vector never reallocates.
    std::vector<std::string> tasks(16);
    std::vector<std::thread> clients;
    const int port = program->wait_for_port();
    for (int i = 0; i < 16; ++i)
        clients.emplace_back([&, i] {
            // Each thread has its own client, so the requests go out on separate connections.
            httplib::Client c("127.0.0.1", port);
            const auto r = c.Post(cad(), "", kJson);
            tasks[i] = r ? member(r->body, {"task_id"}) : "no answer";
        });
    for (auto& t : clients)
        t.join();
    // One distinct id means that the requests were given the same task; a single missing answer
    // beside real ones would make the set larger.
    EXPECT_EQ(std::set<std::string>(tasks.begin(), tasks.end()).size(), 1u) << tasks[0];
    EXPECT_TRUE(waitFor([&] { return runs().size() == 1; }));
    std::ofstream(control + "/release").put('\n');
    EXPECT_EQ(member(settled(), {"reason_code"}), "<absent>");
    // Counted again after the import has settled, since the wait above could have seen the first
    // worker before a second one started.
    EXPECT_EQ(runs().size(), 1u) << "one import for sixteen requests";
}

TEST_F(CadAssemblyRoutes, CancelKillsTheWorkerAndTheTaskEndsCancelled)
{
    start("hold");
    makeProjectWithBoxes();
    const std::string task = member(post(cad()).second, {"task_id"});
    // Cancelling waits for a started worker, so that there is a process to kill and an id to check
    // afterwards.
    ASSERT_TRUE(waitFor([&] { return runs().size() == 1; }));
    EXPECT_EQ(post(cad() + "/tasks/" + task + "/cancel"), (Answer{204, ""}));
    const std::string view = settled();
    EXPECT_EQ(member(view, {"reason_code"}), "task_cancelled");
    EXPECT_EQ(member(view, {"state", "assembly"}), "cancelled");
    // Polled, because the process may disappear a little after the view shows the cancellation.
    EXPECT_TRUE(waitFor([&] { return !processAlive(runs()[0]); }));
}

TEST_F(CadAssemblyRoutes, ABackendKilledDuringImportsLeavesFailedRecords)
{
    start("hold");
    makeProjectWithBoxes();
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        // The runs file is kept across restarts, so a new worker shows as one more entry: in round
        // 3 the count goes from 3 to 4.
        const std::size_t before = runs().size();
        const std::string task = member(post(cad()).second, {"task_id"});
        ASSERT_TRUE(waitFor([&] { return runs().size() == before + 1; }));
        const pid_t worker = runs().back();
        program->kill();
        EXPECT_TRUE(waitFor([&] { return !processAlive(worker); }))
            << "the worker ends with the backend";
        start("hold");
        // Read once without polling: the first view after the restart must already show the
        // interrupted task as failed, under the same task id.
        const std::string view = get(cad()).second;
        EXPECT_EQ(member(view, {"task_id"}), task);
        EXPECT_EQ(member(view, {"reason_code"}), "assembly_unavailable");
        EXPECT_EQ(member(view, {"message"}),
                  "CAD assembly task was interrupted by backend restart");
        // The record is read from disk as well, which tells a stored repair from one made only for
        // the answer.
        const std::string record =
            read_all(root + "/" + project + "/geometry-assembly-tasks/" + task + ".json");
        EXPECT_EQ(member(record, {"status"}), "failed") << "the repair is written";
    }
    program->kill();
    // The same project, with ten interrupted tasks behind it, must accept a new import and publish
    // it.
    start("ok");
    ASSERT_EQ(post(cad()).first, 202);
    EXPECT_EQ(member(settled(), {"reason_code"}), "<absent>") << "a new request completes";
}
