// The run routes through the real program on a temporary projects root with
// its SQLite file: the refusals as one table, an accepted run queued and
// run (no solver is configured here, so it fails) with its parameter
// snapshot, and one revision for one snapshot submitted twice.
#include "Eventually.h"
#include "JsonText.h"
#include "PrbmshFormat.h"
#include "Sha256.h"
#include "SqlDatabase.h"
#include "program_fixture.h"
#include "zip_reading.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>
#include <utility>

using namespace kor::app::program_test;
namespace fs = std::filesystem;
using Answer = std::pair<int, std::string>;

namespace {

constexpr const char* kJson = "application/json";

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

// The job record's last log lines.
std::vector<std::string> logLines(const std::string& record)
{
    std::vector<std::string> lines;
    const auto doc = kor::json::parse(record);
    const kor::json::Value* l = doc.err ? nullptr : doc.value.find("last_log_lines");
    if (l && l->is_array())
        for (const kor::json::Value& line : l->items())
            lines.push_back(line.text());
    return lines;
}

// Capacitor plates: one air region, 0 V on every boundary region but one.
const char* const kParams = R"({"schema_version":2,"mode":"mesh_bound",
  "model":{"dimension":2,"problem_type":"es","unit":"mm"},
  "unit_preferences":{"temperature":"K","time":"s","frequency":"Hz","angle":"deg"},
  "solver":{"formulation":{"kind":"primal"},
            "linear":{"kind":"iterative","algorithm":"ssorcg","max_iterations":1000,"tolerance":1e-12}},
  "parameters":[],"materials":[{"id":"air","name":"Air","properties":{"epsilon_r":1}}],
  "assignments":{"materials":[{"id":"m-air","name":"Air","material_id":"MATERIAL","scope":{"kind":"all"},"domain_flags":{}}],
    "boundaries":[{"id":"b-ground","name":"Ground","feature":"Dirichlet","scope":{"kind":"all","entity_level":"boundary"},
                   "properties":{"v_type":"scalar const","value":0}}],
    "sources":[],"ports":[],"circuits":[],"motions":[],"initial_values":[]}})";
const char* const kResultControl = R"({"schema_version":2,"requests":[]})";

std::string params(const std::string& material = "air")
{
    std::string p = kParams;
    p.replace(p.find("MATERIAL"), 8, material);
    return p;
}

// A post-processing tool for the publication: it checks that the solve's raw
// output was placed under input/solve, then (with GATE set, once the file
// GATE exists, at most two minutes) writes a canonical result and its
// report, or, with FAIL set, refuses as a tool does for a result it cannot
// finalize.
const char* const kFinalizerScript = R"SH(#!/bin/sh
for dir; do :; done
echo "finalizing $1"
test -f "$dir/input/solve/solver_output_manifest.json" || { echo "no solver output manifest"; exit 4; }
if [ -n "$FAIL" ]; then echo "global and series results are not available in this build" >&2; exit 3; fi
i=0
while [ -n "$GATE" ] && [ ! -e "$GATE" ] && [ $i -lt 1200 ]; do sleep 0.1; i=$((i+1)); done
mkdir -p "$dir/output"
printf '<VTKFile type="UnstructuredGrid"/>' > "$dir/output/result.vtu"
cat > "$dir/output/result_finalize.json" <<'END'
{"canonical": "output/result.vtu", "dimension": 2, "coordinate_unit": "mm", "domain_ids": [1], "supports": [],
 "fields": [{"name": "V", "association": "point", "components": 1, "dtype": "float64", "tuple_count": 4,
             "finite_value_count": 4, "value_count": 4, "range": [0, 1], "role": "physical", "renderable": true}],
 "globals": [], "series": []}
END
)SH";

// Polls pred until it holds (true) or the limit passes.
bool until(const std::function<bool()>& pred, std::chrono::seconds limit = std::chrono::minutes(2))
{
    return kor::testing::eventually(pred, limit);
}

struct RunRoutes : ::testing::Test {
    TempDir dir;
    std::string root = dir.path() + "/projects";
    std::unique_ptr<Program> program;
    std::unique_ptr<httplib::Client> http;
    std::string project;
    int port = 0;

    void SetUp() override
    {
        fs::create_directories(root);
        program =
            std::make_unique<Program>(root, dir.path() + "/backend.log",
                                      std::vector<std::string>{"--data-dir", root, "--port", "0"});
        port = program->wait_for_port();
        ASSERT_GT(port, 0) << read_all(dir.path() + "/backend.log");
        http = std::make_unique<httplib::Client>("127.0.0.1", port);
        http->set_read_timeout(std::chrono::seconds(60));
        const auto r = http->Post("/api/projects", "{\"name\":\"p\"}", kJson);
        project = r ? text(r->body, {"projectId"}) : "";
    }
    static Answer of(const httplib::Result& r)
    {
        return r ? Answer{r->status, r->body} : Answer{-1, ""};
    }
    Answer get(const std::string& path) { return of(http->Get(path)); }
    Answer post(const std::string& path, const std::string& body)
    {
        return of(http->Post(path, body, kJson));
    }
    std::string sims() { return "/api/projects/" + project + "/simulations"; }

    // A simulation from the capacitor mesh with the given params saved; its id
    // and authoring version.
    std::pair<std::string, std::string> capacitor(const std::string& p, std::string mesh = "",
                                                  const std::string& problemType = "es",
                                                  const std::string& resultControl = kResultControl)
    {
        if (mesh.empty())
            mesh = read_all(std::string(OMBRELIX_APP_TEST_DATA) + "/meshes/capacitor.prbmsh");
        httplib::MultipartFormDataItems items{
            {"name", "cap", "", ""},
            {"problem_type", problemType, "", ""},
            {"dimension", "2", "", ""},
            {"file", std::move(mesh), "capacitor.prbmsh", "application/octet-stream"}};
        const Answer made = of(http->Post(sims() + "/import", items));
        EXPECT_EQ(made.first, 201) << made.second;
        const std::string sim = text(made.second, {"simulation_id"});
        const std::string v0 = text(made.second, {"authoring_version"});
        const Answer saved =
            of(http->Put(sims() + "/" + sim + "/authoring",
                         R"({"expected_authoring_version":")" + v0 + R"(","params":)" + p +
                             R"(,"result_control":)" + resultControl + "}",
                         kJson));
        EXPECT_EQ(saved.first, 200) << saved.second;
        return {sim, text(saved.second, {"authoring_version"})};
    }
    // The program again on the same root, with `more` arguments.
    void restart(const std::vector<std::string>& more = {},
                 const std::vector<std::string>& env = {})
    {
        program.reset();
        std::vector<std::string> args{"--data-dir", root, "--port", "0"};
        args.insert(args.end(), more.begin(), more.end());
        const std::string log = dir.path() + "/backend-" + std::to_string(++starts) + ".log";
        program = std::make_unique<Program>(root, log, args, OMBRELIX_BACKEND_PROGRAM, env);
        port = program->wait_for_port();
        ASSERT_GT(port, 0) << read_all(log);
        http = std::make_unique<httplib::Client>("127.0.0.1", port);
        http->set_read_timeout(std::chrono::seconds(60));
    }
    int starts = 0;
    // The finalizer script, executable, in the test's folder.
    std::string writeFinalizer()
    {
        const std::string tool = dir.path() + "/finalizer.sh";
        {
            std::ofstream out(tool);
            out << kFinalizerScript;
        }
        fs::permissions(tool, fs::perms::owner_all);
        return tool;
    }
    // The job record once it reads a finished status. A solve of a large
    // mesh on a loaded machine may take minutes; a record still unfinished
    // after ten fails the test with the record as it stood.
    std::string waitForRecord(const std::string& jobID)
    {
        const std::string path = root + "/" + project + "/jobs/" + jobID + "/job.json";
        std::string record;
        const bool finished = until(
            [&] {
                record = read_all(path);
                const std::string status = text(record, {"status"});
                return status == "FAILED" || status == "DONE" || status == "CANCELED";
            },
            std::chrono::minutes(10));
        if (!finished)
            ADD_FAILURE() << "the record of " << jobID
                          << " never read a finished status: " << record;
        return record;
    }
    // The solver input ("Kor.json") that a job's attempt wrote ("" for none).
    std::string solverInput(const std::string& jobID)
    {
        std::string kor;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(root + "/" + project + "/jobs/" + jobID, ec), end;
             !ec && it != end; it.increment(ec))
            if (it->path().filename() == "Kor.json")
                kor = read_all(it->path().string());
        return kor;
    }
    // The solver logs of a job's attempts, one after the other.
    std::string solverLogs(const std::string& jobID)
    {
        std::string logs;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(root + "/" + project + "/jobs/" + jobID, ec), end;
             !ec && it != end; it.increment(ec))
            if (it->path().filename() == "solver.log" &&
                it->path().parent_path().filename() == "logs")
                logs += read_all(it->path().string());
        return logs;
    }
    std::vector<std::string> column(const std::string& query)
    {
        auto db = kor::sql::Database::open(root + "/kor_metadata.sqlite");
        auto conn = db.value->acquire(kor::Context::background());
        kor::sql::Stmt q(conn.value, query.c_str());
        std::vector<std::string> out;
        while (q.step())
            out.push_back(q.is_null(0) ? "NULL" : q.column_text(0));
        return out;
    }
};

std::string runBody(const std::string& version, const std::string& p, const std::string& more = "",
                    const std::string& resultControl = kResultControl)
{
    return R"({"expectedAuthoringVersion":")" + version + R"(","authoredSnapshot":{"params":)" + p +
           R"(,"result_control":)" + resultControl + "}" + more + "}";
}

} // namespace

TEST_F(RunRoutes, RefusalsAnswerBeforeAnythingIsStored)
{
    const auto [sim, version] = capacitor(params());
    const auto [badSim, badVersion] = capacitor(params("steel"));
    const std::string runs = sims() + "/" + sim + "/runs";
    const std::string conflict =
        R"({"error":"project authoring changed; refresh and submit the current snapshot","code":"AUTHORING_VERSION_CONFLICT"})";
    const auto bareSim = of(http->Post(
        sims(), R"({"name":"bare","source_kind":"imported","problem_type":"es","dimension":2})",
        kJson));
    const std::string bare = text(bareSim.second, {"simulation_id"});
    const std::string bareVersion = text(bareSim.second, {"authoring_version"});
    const std::string bareAuthoring = get(sims() + "/" + bare + "/authoring").second;
    const std::string bareRun = R"({"expectedAuthoringVersion":")" + bareVersion +
                                R"(","authoredSnapshot":{"params":)" +
                                text(bareAuthoring, {"params"}) + R"(,"result_control":)" +
                                text(bareAuthoring, {"result_control"}) + "}}";
    struct Case {
        const char* name;
        std::string path, body;
        int status;
        std::string answer; // the whole body, or a prefix ending in "..."
    };
    const Case cases[] = {
        {"not json", runs, "{", 400, R"({"error":"invalid json"})"},
        {"empty body", runs, "", 400, R"({"error":"invalid json"})"},
        {"unknown key", runs, R"({"scan_point":0})", 400,
         R"({"error":"json: unknown field \"scan_point\""})"},
        {"wrong type", runs, R"({"force":1})", 400, R"({"error":"json: cannot unmarshal ...)"},
        {"unknown snapshot key", runs, R"({"authoredSnapshot":{"param":{}}})", 400,
         R"({"error":"json: unknown field \"param\""})"},
        {"empty version", runs, runBody("", params()), 400,
         R"({"error":"invalid run input: expectedAuthoringVersion is required"})"},
        {"blank version is trimmed", runs, runBody(" ", params()), 400,
         R"({"error":"invalid run input: expectedAuthoringVersion is required"})"},
        {"stale version", runs, runBody("2020-01-01T00:00:00Z", params()), 409, conflict},
        {"no result control", runs,
         R"({"expectedAuthoringVersion":")" + version + R"(","authoredSnapshot":{"params":{}}})",
         400, R"({"error":"invalid run input: complete schema-2 authoredSnapshot is required"})"},
        {"snapshot differs", runs, runBody(version, params("copper")), 400,
         R"({"error":"invalid run input: authoredSnapshot does not match saved authoring"})"},
        {"unknown simulation", sims() + "/nothing/runs", runBody(version, params()), 404,
         R"({"error":"simulation not found"})"},
        {"no mesh", sims() + "/" + bare + "/runs", bareRun, 400,
         R"({"error":"invalid run input: select a calculation mesh for this simulation"})"},
        {"validation diagnostics", sims() + "/" + badSim + "/runs",
         runBody(badVersion, params("steel")), 400,
         R"({"error":"compile project revision: solver input validation failed: authoring_v2.material_not_found at )"
         R"(params.assignments.materials[0].material_id: material assignment references an unknown material",)"
         R"("diagnostics":[{"severity":"error","code":"authoring_v2.material_not_found",...)"},
        {"scan point without a scan", runs, runBody(version, params(), R"(,"scanPoint":0)"), 400,
         R"({"error":"solver input validation failed: parameter scan: add at least one target"...)"},
        {"unknown project", "/api/projects/nothing/runs", runBody(version, "{}"), 404,
         R"({"error":"project not found"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Answer a = post(c.path, c.body);
        EXPECT_EQ(a.first, c.status) << a.second;
        const std::string want = c.answer;
        if (want.size() >= 3 && want.substr(want.size() - 3) == "...")
            EXPECT_EQ(a.second.substr(0, want.size() - 3), want.substr(0, want.size() - 3));
        else
            EXPECT_EQ(a.second, want + "\n");
    }
    EXPECT_EQ(column("SELECT COUNT(*) FROM project_revisions"), std::vector<std::string>{"0"});
    EXPECT_EQ(column("SELECT COUNT(*) FROM jobs"), std::vector<std::string>{"0"});
}

TEST_F(RunRoutes, AcceptedRunIsQueuedAndRun)
{
    const auto [sim, version] = capacitor(params());
    const std::string runs = sims() + "/" + sim + "/runs";
    const Answer first = post(runs, runBody(version, params(), R"(,"name":" first ")"));
    ASSERT_EQ(first.first, 200) << first.second;
    const std::vector<std::string> jobs = column("SELECT job_id FROM jobs");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(text(first.second, {"jobId"}), jobs[0]);
    EXPECT_EQ(column("SELECT revision_id FROM project_revisions"),
              std::vector<std::string>{text(first.second, {"revisionId"})});
    EXPECT_EQ(column("SELECT solve_input_artifact_id FROM project_revisions"),
              std::vector<std::string>{text(first.second, {"paramsSignature"})});
    EXPECT_EQ(column("SELECT simulation_id FROM simulation_revisions"),
              std::vector<std::string>{sim});
    // Without a configured solver the run fails in its attempt, never
    // claiming success.
    const std::string record = waitForRecord(jobs[0]);
    EXPECT_EQ(text(record, {"status"}), "FAILED");
    EXPECT_EQ(text(record, {"reason_code"}), "SOLVER_FAILED");
    EXPECT_EQ(column("SELECT state FROM operations WHERE kind = 'SOLVE'"),
              std::vector<std::string>{"FAILED"});
    EXPECT_EQ(column("SELECT state || ' ' || reason_code FROM attempts"),
              std::vector<std::string>{"FAILED SOLVER_FAILED"});
    EXPECT_EQ(text(record, {"name"}), " first ");
    EXPECT_EQ(text(record, {"simulation_id"}), sim);
    EXPECT_EQ(text(record, {"kind"}), "solve");
    EXPECT_EQ(get("/api/jobs/" + jobs[0] + "/parameters"),
              (Answer{200, "{\"parameters\":[],\"scan\":null}\n"}));
    EXPECT_EQ(get("/api/jobs/job_nothing/parameters"),
              (Answer{404, "{\"error\":\"job not found\"}\n"}));
    column("UPDATE jobs SET project_revision_id = 'rev_gone' WHERE job_id = '" + jobs[0] + "'");
    EXPECT_EQ(get("/api/jobs/" + jobs[0] + "/parameters"),
              (Answer{404, "{\"error\":\"job revision not found\"}\n"}));
    column("UPDATE jobs SET project_revision_id = '" + text(first.second, {"revisionId"}) +
           "' WHERE job_id = '" + jobs[0] + "'");

    // The same snapshot again, forced this time (nothing to demote): one
    // revision, a second job.
    EXPECT_EQ(post(runs, runBody(version, params(), R"(,"force":true)")).first, 200);
    EXPECT_EQ(column("SELECT COUNT(*) FROM project_revisions"), std::vector<std::string>{"1"});
    EXPECT_EQ(column("SELECT COUNT(*) FROM jobs"), std::vector<std::string>{"2"});
    EXPECT_EQ(column("SELECT COUNT(DISTINCT input_digest) FROM operations"),
              std::vector<std::string>{"1"});
}

TEST_F(RunRoutes, ForceTurnsValidationErrorsIntoWarnings)
{
    // Without a tolerance the iterative solver is refused unless forced.
    std::string p = params();
    p.replace(p.find(R"(,"tolerance":1e-12)"), std::strlen(R"(,"tolerance":1e-12)"), "");
    const auto [sim, version] = capacitor(p);
    const std::string runs = sims() + "/" + sim + "/runs";
    const Answer refused = post(runs, runBody(version, p));
    EXPECT_EQ(refused.first, 400) << refused.second;
    EXPECT_NE(refused.second.find("\"diagnostics\""), std::string::npos) << refused.second;
    EXPECT_EQ(post(runs, runBody(version, p, R"(,"force":true)")).first, 200);
    EXPECT_EQ(column("SELECT COUNT(*) FROM jobs"), std::vector<std::string>{"1"});
}

TEST_F(RunRoutes, ConcurrentSubmissionsOfOneSnapshot)
{
    // 32 at once with one expected version: one revision, 32 jobs each with
    // one SOLVE operation and one job record.
    const auto [sim, version] = capacitor(params());
    const std::string runs = sims() + "/" + sim + "/runs";
    std::vector<int> statuses(32, 0);
    std::vector<std::thread> workers;
    for (int i = 0; i < 32; ++i)
        workers.emplace_back([&, i, &version = version] {
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(std::chrono::seconds(120));
            const auto r = client.Post(runs, runBody(version, params()), kJson);
            statuses[i] = r ? r->status : -1;
        });
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 32);
    EXPECT_EQ(column("SELECT COUNT(*) FROM project_revisions"), std::vector<std::string>{"1"});
    EXPECT_EQ(column("SELECT COUNT(DISTINCT job_id) FROM jobs"), std::vector<std::string>{"32"});
    EXPECT_EQ(column("SELECT COUNT(*) FROM jobs j WHERE (SELECT COUNT(*) FROM operations o WHERE "
                     "o.job_id = j.job_id "
                     "AND o.kind = 'SOLVE') = 1"),
              std::vector<std::string>{"32"});
    std::size_t records = 0;
    for (const auto& e : fs::directory_iterator(root + "/" + project + "/jobs"))
        records += fs::exists(e.path() / "job.json") ? 1 : 0;
    EXPECT_EQ(records, 32u);
}

TEST_F(RunRoutes, AuthoringSaveRacingSubmissions)
{
    // Every submission either commits with the old version (200) or
    // answers 409; no job exists for a 409.
    const auto [sim, version] = capacitor(params());
    const std::string runs = sims() + "/" + sim + "/runs";
    std::vector<int> statuses(16, 0);
    std::vector<std::thread> workers;
    for (int i = 0; i < 16; ++i)
        workers.emplace_back([&, i, &version = version] {
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(std::chrono::seconds(120));
            const auto r = client.Post(runs, runBody(version, params()), kJson);
            statuses[i] = r ? r->status : -1;
        });
    const Answer saved =
        of(http->Put(sims() + "/" + sim + "/authoring",
                     R"({"expected_authoring_version":")" + version + R"(","params":)" + params() +
                         R"(,"result_control":)" + kResultControl + "}",
                     kJson));
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(saved.first, 200) << saved.second;
    const auto committed = std::count(statuses.begin(), statuses.end(), 200);
    EXPECT_EQ(committed + std::count(statuses.begin(), statuses.end(), 409), 16);
    EXPECT_EQ(column("SELECT COUNT(*) FROM jobs"),
              std::vector<std::string>{std::to_string(committed)});
}

TEST_F(RunRoutes, OneSnapshotOneRevisionAcrossARestart)
{
    const auto [sim, version] = capacitor(params());
    const std::string runs = sims() + "/" + sim + "/runs";
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(post(runs, runBody(version, params())).first, 200) << i;
    restart();
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(post(runs, runBody(version, params())).first, 200) << i;
    EXPECT_EQ(column("SELECT COUNT(*) FROM project_revisions"), std::vector<std::string>{"1"});
    EXPECT_EQ(column("SELECT COUNT(DISTINCT solve_input_artifact_id) FROM project_revisions"),
              std::vector<std::string>{"1"});
    EXPECT_EQ(column("SELECT COUNT(DISTINCT project_revision_id) || ' ' || COUNT(*) FROM jobs"),
              std::vector<std::string>{"1 100"});
}

#ifdef OMBRELIX_RUNNEX_PROGRAM

namespace {

// The parent process id from /proc/<pid>/stat ("pid (comm) state ppid ...").
int parentOf(const std::string& pid)
{
    const std::string stat = read_all("/proc/" + pid + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream in(stat.substr(close + 1));
    std::string state;
    int ppid = 0;
    in >> state >> ppid;
    return ppid;
}

// True while pid runs and is no zombie (a zombie's command line is empty).
bool stillASolver(int pid)
{
    return ::kill(pid, 0) == 0 &&
           read_all("/proc/" + std::to_string(pid) + "/cmdline").find("runnex") !=
               std::string::npos;
}

// The processes of the solver host whose working folder lies under root.
// A child of such a process (the leak checker's tracer in a sanitizer
// build) is the same run, not another solver.
std::vector<int> solverProcessesUnder(const std::string& root)
{
    std::vector<std::pair<int, int>> found; // pid, parent
    DIR* proc = ::opendir("/proc");
    for (dirent* e = proc ? ::readdir(proc) : nullptr; e; e = ::readdir(proc)) {
        const int pid = std::atoi(e->d_name);
        if (pid <= 0)
            continue;
        std::error_code ec;
        const auto cwd = fs::read_symlink("/proc/" + std::string(e->d_name) + "/cwd", ec).string();
        const std::string cmd = read_all("/proc/" + std::string(e->d_name) + "/cmdline");
        if (!ec && cwd.rfind(root, 0) == 0 && cmd.find("runnex") != std::string::npos)
            found.emplace_back(pid, parentOf(e->d_name));
    }
    if (proc)
        ::closedir(proc);
    // A walk over /proc is no snapshot: a solver seen early may end and the
    // next one start before the walk reaches its higher pid. Those alive
    // after the walk were all alive at its end, one instant.
    std::vector<int> out;
    for (const auto& [pid, parent] : found)
        if (std::none_of(found.begin(), found.end(),
                         [&parent = parent](const auto& f) { return f.first == parent; }) &&
            stillASolver(pid))
            out.push_back(pid);
    return out;
}

// Waits until a solver runs under root (`running`) or none is left.
bool waitForSolvers(const std::string& root, bool running)
{
    return until([&] { return solverProcessesUnder(root).empty() != running; });
}

// A unit square of n x n cells split along their diagonals: one domain,
// boundary references 1 to 4 on its sides.
std::string squareMesh(int n)
{
    using namespace kor::msh2prbmsh;
    std::vector<node> nodes;
    std::vector<triElem> cells;
    const int side = n + 1;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            nodes.push_back({j * side + i, double(i) / n, double(j) / n, 0.0});
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const std::int64_t a = j * side + i, b = a + 1, c = a + side + 1, d = a + side;
            cells.push_back({0, {a, b, c}, {j == 0 ? 1 : 0, 0, i == n - 1 ? 2 : 0}});
            cells.push_back({0, {a, c, d}, {0, i == 0 ? 4 : 0, j == n - 1 ? 3 : 0}});
        }
    return writePrbmsh2D(nodes, cells);
}

} // namespace

TEST_F(RunRoutes, RunSolvesWithTheRealSolverHost)
{
    restart({"--solver-path", OMBRELIX_RUNNEX_PROGRAM});
    const auto [sim, version] = capacitor(params());
    const Answer accepted = post(sims() + "/" + sim + "/runs", runBody(version, params()));
    ASSERT_EQ(accepted.first, 200) << accepted.second;
    const std::string job = text(accepted.second, {"jobId"});
    const std::string record = waitForRecord(job);
    // No post-processing tool is configured: the solve succeeds and the
    // publication fails honestly after the solver's tail.
    EXPECT_EQ(text(record, {"status"}), "FAILED") << record;
    EXPECT_EQ(text(record, {"error"}),
              "canonical result unavailable: output/result.vtu: No such file or directory")
        << record;
    const std::vector<std::string> lines = logLines(record);
    const auto done = std::find(lines.begin(), lines.end(), "The solving process is done.");
    ASSERT_NE(done, lines.end()) << record;
    EXPECT_EQ(lines.back(), "result publication failed: " + text(record, {"error"})) << record;
    EXPECT_EQ(column("SELECT a.state || ' ' || a.return_code FROM attempts a JOIN operations o "
                     "ON o.operation_id = a.operation_id WHERE o.kind = 'SOLVE'"),
              std::vector<std::string>{"SUCCEEDED 0"});
    const auto roles =
        column("SELECT role FROM artifact_refs WHERE owner_kind = 'attempt' ORDER BY role");
    for (const char* role : {"log/solver.log", "raw/output/Kor.json", "raw/output/Kor.prbmsh",
                             "raw/output/solver_output_manifest.json"})
        EXPECT_NE(std::find(roles.begin(), roles.end(), role), roles.end()) << role;
    const Answer list = get("/api/projects");
    EXPECT_NE(list.second.find(R"("latest_job":{)"), std::string::npos) << list.second;
    EXPECT_NE(list.second.find(R"("status":"FAILED")"), std::string::npos) << list.second;
}

TEST_F(RunRoutes, ScanPointRunsWithTheRealSolverHost)
{
    restart({"--solver-path", OMBRELIX_RUNNEX_PROGRAM, "--postprocess-command", writeFinalizer(),
             "--postprocess-args", "finalize-result"});
    std::string p = params();
    p.insert(p.rfind('}'),
             R"(,"scan":{"mode":"cartesian","axes":[{"target":{"kind":"boundary","id":"b-ground",)"
             R"("property":"value"},"values":[0,0.75]}]})");
    const auto [sim, version] = capacitor(p);
    const std::string runs = sims() + "/" + sim + "/runs";
    const Answer outside = post(runs, runBody(version, p, R"(,"scanPoint":2)"));
    EXPECT_EQ(outside.first, 400) << outside.second;
    EXPECT_EQ(text(outside.second, {"error"}),
              "solver input validation failed: parameter scan: point index is outside the scan");
    const Answer accepted = post(runs, runBody(version, p, R"(,"scanPoint":1)"));
    ASSERT_EQ(accepted.first, 200) << accepted.second;
    const std::string job = text(accepted.second, {"jobId"});
    const std::string record = waitForRecord(job);
    EXPECT_EQ(text(record, {"status"}), "DONE") << record;
    EXPECT_EQ(get("/api/jobs/" + job + "/parameters").second,
              R"({"parameters":[],"scan":{"index":1,"targets":[{"id":"b-ground","kind":"boundary",)"
              R"("property":"value"}],"total":2,"values":[0.75]}})"
              "\n");
    // The solver read the point's value, not the stored one.
    const std::string kor = solverInput(job);
    EXPECT_NE(kor.find("0.75"), std::string::npos) << kor;
}

// The coupled chains of a 2-D model through the real solver host: the run
// compiles both fields into one input and solves both stages.
TEST_F(RunRoutes, CoupledRunsSolveBothFieldsWithTheRealSolverHost)
{
    restart({"--solver-path", OMBRELIX_RUNNEX_PROGRAM, "--postprocess-command", writeFinalizer(),
             "--postprocess-args", "finalize-result"});
    const std::string base = R"({"schema_version":2,"mode":"mesh_bound",
  "model":{"dimension":2,"problem_type":"CODE","unit":"mm"},
  "solver":{"formulation":{"kind":"primal"},"linear":{"kind":"direct","algorithm":"mumps"}PRIMARY},
  "coupling":{"kind":"magnetic_force","solver":{"formulation":{"kind":"primal"},"linear":{"kind":"direct","algorithm":"mumps"}SECONDARY}},
  "parameters":[],"materials":[{"id":"steel","name":"Steel","properties":{"mu_r":1,"sigma":1e6,"YoungsModulus":2e11,"PoissonsRatio":0.3,"rho":7900}}],
  "assignments":{"materials":[{"id":"m-steel","name":"Steel","material_id":"steel","scope":{"kind":"all"},"domain_flags":{"is_force":true}}],
    "boundaries":[{"id":"b-flux","name":"Flux wall","feature":"Dirichlet","scope":{"kind":"all","entity_level":"boundary"},
                   "properties":{"v_type":"scalar const","value":0}},
                  {"physics":"TAG","id":"b-clamp","name":"Clamp","feature":"Dirichlet","scope":{"kind":"all","entity_level":"boundary"},
                   "properties":{"v_type":"scalar const","x":0,"y":0}}],
    "sources":[{"id":"s-j","name":"Current","feature":"CurrentDensity","scope":{"kind":"all"},
                "properties":{"v_type":"scalar const","value":1e6}}],
    "ports":[],"circuits":[],"motions":[],"initial_values":[]}})";
    const std::string baseRC = R"({"schema_version":2,"requests":[
  {"id":"r-b","name":"B","kind":"field","quantity":"B_Field","target":{"kind":"all_domains"},"sampling":{"kind":"static"}},
  {"physics":"TAG","id":"r-u","name":"U","kind":"field","quantity":"Displacement_Field","target":{"kind":"all_domains"},"sampling":{"kind":"static"}}]})";
    const auto fill = [](std::string text,
                         const std::vector<std::pair<std::string, std::string>>& values) {
        for (const auto& [key, value] : values)
            for (std::size_t at; (at = text.find(key)) != std::string::npos;)
                text.replace(at, key.size(), value);
        return text;
    };
    const std::string harmonic = R"(,"frequency":{"kind":"constant","value":50})";
    struct Case {
        const char* code;
        const char* primary;
        const char* secondary;
        std::string primarySolver, secondarySolver;
        const char* stageLine; // printed by the solver for the coupled chain
    };
    const Case cases[] = {
        {"mp-ms-elst", "ms", "elst", "", "", "------------- calculate MAGNETOSTATIC -------------"},
        {"mp-qms-fvbr", "qms", "fvbr", harmonic, harmonic,
         "------------- calculate forced vibration field -------------"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const std::vector<std::pair<std::string, std::string>> values = {
            {"CODE", c.code},
            {"TAG", c.secondary},
            {"PRIMARY", c.primarySolver},
            {"SECONDARY", c.secondarySolver}};
        const std::string p = fill(base, values), rc = fill(baseRC, values);
        // A tag of neither field is the coupled compile's own diagnostic.
        const std::string wrong = fill(base, {{"CODE", c.code},
                                              {"TAG", "hct"},
                                              {"PRIMARY", c.primarySolver},
                                              {"SECONDARY", c.secondarySolver}});
        const auto [wrongSim, wrongVersion] = capacitor(wrong, "", c.code, rc);
        const Answer refused =
            post(sims() + "/" + wrongSim + "/runs", runBody(wrongVersion, wrong, "", rc));
        EXPECT_EQ(refused.first, 400) << refused.second;
        EXPECT_NE(refused.second.find(
                      "coupling.invalid_physics at params.assignments.boundaries[1].physics"),
                  std::string::npos)
            << refused.second;
        const auto [sim, version] = capacitor(p, "", c.code, rc);
        const std::string runs = sims() + "/" + sim + "/runs";
        const Answer accepted = post(runs, runBody(version, p, "", rc));
        ASSERT_EQ(accepted.first, 200) << accepted.second;
        const std::string job = text(accepted.second, {"jobId"});
        const std::string record = waitForRecord(job);
        const std::string logs = solverLogs(job);
        EXPECT_EQ(text(record, {"status"}), "DONE") << record << logs;
        EXPECT_NE(logs.find(c.stageLine), std::string::npos) << logs;
        EXPECT_NE(logs.find("The solving process is done."), std::string::npos) << logs;
        // The solver read one input of both fields.
        const std::string kor = solverInput(job);
        EXPECT_EQ(text(kor, {"ProblemType"}), c.code) << kor.substr(0, 300);
        EXPECT_EQ(text(kor, {"coupling_info"}), std::string(R"({"ProblemType":")") + c.code +
                                                    R"(","analysis":[")" + c.primary + R"(",")" +
                                                    c.secondary + R"("],"type":"weak"})");
        EXPECT_NE(text(kor, {c.secondary, "Boundary Condition"}).find("Clamp"), std::string::npos)
            << kor;
        EXPECT_EQ(text(kor, {c.primary, "Boundary Condition"}).find("Clamp"), std::string::npos)
            << kor;
    }
}

TEST_F(RunRoutes, RunIsPublishedThroughTheConfiguredTool)
{
    const std::string tool = writeFinalizer();
    struct Case {
        const char* name;
        std::vector<std::string> env;
        const char* status;
        const char* error;
        const char* publication;       // the PUBLISH_RESULT attempt's state
        std::vector<std::string> tail; // the record's last log lines after the solver's
    };
    const Case cases[] = {
        {"published", {}, "DONE", "null", "SUCCEEDED", {}},
        {"tool refuses",
         {"FAIL=1"},
         "FAILED",
         "result finalizer exit status 3",
         "FAILED",
         {"finalizing finalize-result", "global and series results are not available in this build",
          "result publication failed: result finalizer exit status 3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart({"--solver-path", OMBRELIX_RUNNEX_PROGRAM, "--postprocess-command", tool,
                 "--postprocess-args", "finalize-result"},
                c.env);
        const auto [sim, version] = capacitor(params());
        const Answer accepted = post(sims() + "/" + sim + "/runs", runBody(version, params()));
        ASSERT_EQ(accepted.first, 200) << accepted.second;
        const std::string job = text(accepted.second, {"jobId"});
        const std::string record = waitForRecord(job);
        EXPECT_EQ(text(record, {"status"}), c.status) << record;
        EXPECT_EQ(text(record, {"error"}), c.error) << record;
        EXPECT_EQ(column("SELECT a.state FROM attempts a JOIN operations o ON o.operation_id = "
                         "a.operation_id "
                         "WHERE o.kind = 'PUBLISH_RESULT' AND o.job_id = '" +
                         job + "'"),
                  std::vector<std::string>{c.publication});
        // The tool's lines and the failure follow the solver's; a success adds none.
        const std::vector<std::string> lines = logLines(record);
        const auto done = std::find(lines.begin(), lines.end(), "The solving process is done.");
        ASSERT_NE(done, lines.end()) << record;
        const auto tool = std::find(done, lines.end(), "finalizing finalize-result");
        EXPECT_EQ(std::vector<std::string>(tool, lines.end()), c.tail);
        EXPECT_EQ(column("SELECT COUNT(*) FROM result_sets WHERE job_id = '" + job + "'"),
                  std::vector<std::string>{c.tail.empty() ? "1" : "0"});
    }
}

namespace {

// One row of the job state table: the view of `job` answered with `code`.
struct ViewCase {
    const char* name;
    std::string job;
    int code;
    std::vector<std::pair<std::vector<const char*>, std::string>> want; // key path -> text
};

} // namespace

TEST_F(RunRoutes, JobViewsFollowTheJobStates)
{
    // One slot: a long solve runs while two small runs wait; the tool
    // waits at its gate so that the publication can be seen.
    const std::string gate = dir.path() + "/gate";
    restart({"--solver-path", OMBRELIX_RUNNEX_PROGRAM, "--postprocess-command", writeFinalizer(),
             "--postprocess-args", "finalize-result"},
            {"APP_MAX_CONCURRENT_JOBS=1", "GATE=" + gate});
    const auto [sim, version] = capacitor(params(), squareMesh(300));
    const auto postRun = [&, sim = sim, version = version] {
        const Answer a = post(sims() + "/" + sim + "/runs", runBody(version, params()));
        EXPECT_EQ(a.first, 200) << a.second;
        return text(a.second, {"jobId"});
    };
    const auto view = [&](const std::string& job) { return get("/api/jobs/" + job + "/view"); };
    const auto waitFor = [&](const std::string& job, const std::string& status) {
        Answer v;
        until([&] {
            v = view(job);
            return text(v.second, {"status"}) == status;
        });
        return v;
    };
    const std::string first = postRun();
    const Answer running = waitFor(first, "RUNNING");
    const std::string second = postRun(), third = postRun();
    const Answer queued = view(third);
    const Answer list = get("/api/projects/" + project + "/job-views");
    const Answer postprocess = waitFor(first, "POSTPROCESS");
    std::ofstream(gate).put('\n');
    waitFor(first, "DONE");
    // The runner derives a published result after its DONE: the view once
    // that revision is ready.
    Answer done;
    EXPECT_TRUE(until([&] {
        done = view(first);
        return text(text(text(done.second, {"derivation"}), {"active_revision"}), {"state"}) ==
               "READY";
    })) << done.second;
    waitFor(third, "DONE");

    // A failed publication: the same runs without a tool.
    restart({"--solver-path", OMBRELIX_RUNNEX_PROGRAM});
    const std::string failing = postRun();
    const Answer failed = waitFor(failing, "FAILED");

    // A job of the older kind: a record and a runtime row without revision.
    program.reset();
    const std::string legacy = "job_legacy";
    fs::create_directories(root + "/" + project + "/jobs/" + legacy);
    std::ofstream(root + "/" + project + "/jobs/" + legacy + "/job.json")
        << R"({"job_id":"job_legacy","project_id":")" + project +
               R"(","status":"success","created_at":"2025-01-02T03:04:05Z","finished_at":"2025-01-02T03:05:00Z"})";
    column("INSERT INTO jobs (job_id, project_id, status, created_at, updated_at) VALUES "
           "('job_legacy', '" +
           project + "', 'success', '2025-01-02T03:04:05Z', '2025-01-02T03:05:00Z')");
    restart({"--solver-path", OMBRELIX_RUNNEX_PROGRAM});
    const Answer legacyView = view(legacy);
    const Answer unknown = view("job_unknown");
    const Answer listed = get("/api/projects/" + project + "/job-views");

    const std::vector<std::pair<std::string, Answer>> answers = {
        {"running", running}, {"queued", queued},     {"postprocess", postprocess}, {"done", done},
        {"failed", failed},   {"legacy", legacyView}, {"unknown", unknown}};
    const std::string absent = "<absent>";
    const ViewCase cases[] = {
        {"running",
         first,
         200,
         {{{"status"}, "RUNNING"}, {{"queue_position"}, absent}, {{"active_result_set"}, "null"}}},
        {"queued", third, 200, {{{"status"}, "QUEUED"}, {{"queue_position"}, "2"}}},
        {"postprocess", first, 200, {{{"status"}, "POSTPROCESS"}, {{"active_result_set"}, "null"}}},
        {"done",
         first,
         200,
         {{{"status"}, "DONE"},
          {{"job", "simulation_id"}, sim},
          {{"active_result_set", "dimension"}, "2"},
          {{"active_result_set", "canonical", "kind"}, "canonical_result"},
          {{"active_result_set", "canonical", "format"}, "vtp"},
          {{"derivation", "active_revision", "state"}, "READY"}}},
        {"failed", failing, 200, {{{"status"}, "FAILED"}, {{"active_result_set"}, "null"}}},
        {"legacy",
         legacy,
         409,
         {{{"error"}, "legacy job has no resource identity"},
          {{"code"}, "LEGACY_JOB_UNSUPPORTED"}}},
        {"unknown", "job_unknown", 404, {{{"error"}, "job not found"}}},
    };
    for (const ViewCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Answer& a = std::find_if(answers.begin(), answers.end(), [&](const auto& p) {
                              return p.first == c.name;
                          })->second;
        EXPECT_EQ(a.first, c.code) << a.second;
        if (c.code == 200) {
            EXPECT_EQ(text(a.second, {"job", "id"}), c.job) << a.second;
        }
        for (const auto& [path, value] : c.want) {
            std::string got = a.second;
            for (const char* key : path)
                got = text(got, {key});
            EXPECT_EQ(got, value) << path.back() << " in " << a.second;
        }
    }
    // The published result's files are resources; the attempts list their outputs.
    EXPECT_NE(done.second.find(R"("kind":"PUBLISH_RESULT","state":"SUCCEEDED")"), std::string::npos)
        << done.second;
    EXPECT_NE(done.second.find(R"("role":"log/solver.log","kind":"evidence","label":"solver.log")"),
              std::string::npos)
        << done.second;
    EXPECT_NE(done.second.find(R"("artifacts_folder_path":")" + root + "/" + project + "/jobs/" +
                               first + "/attempts"),
              std::string::npos)
        << done.second;

    // The canonical result's surface representation is named by the SHA-256
    // of its conversion (no preview command configured here).
    const std::string canonical =
        text(done.second, {"active_result_set", "canonical", "artifact_id"});
    const std::string identity = kor::Sha256::hex_of(
        R"({"source":")" + canonical +
        R"(","format":"vtp","contract":"vtk-preview/v5-domain-surfaces","command":"","arguments":[]})");
    EXPECT_EQ(text(done.second, {"active_result_set", "canonical", "representation_id"}), identity);
    EXPECT_EQ(text(done.second, {"active_result_set", "canonical", "render_url"}),
              "/api/artifacts/" + canonical + "/representations/vtp?identity=" + identity);

    // The list while the runs waited: newest first, the waiting ones with their places.
    const auto views = kor::json::parse(list.second);
    ASSERT_FALSE(views.err) << list.second;
    std::vector<std::string> order;
    for (const kor::json::Value& v : views.value.items())
        order.push_back(text(kor::json::to_string(v), {"job", "id"}) + " " +
                        text(kor::json::to_string(v), {"queue_position"}));
    EXPECT_EQ(order, (std::vector<std::string>{third + " 2", second + " 1", first + " <absent>"}));
    EXPECT_EQ(get("/api/projects/" + project + "/simulations/nope/job-views"),
              (Answer{404, "{\"error\":\"simulation not found\"}\n"}));
    EXPECT_EQ(get("/api/projects/nope/job-views"),
              (Answer{404, "{\"error\":\"project not found\"}\n"}));
    const Answer bySimulation = get(sims() + "/" + sim + "/job-views");
    EXPECT_EQ(bySimulation.first, 200);
    EXPECT_EQ(bySimulation.second.find("job_legacy"), std::string::npos)
        << "a job without simulation is left out";
    // After the restart the legacy job is listed with its reduced view.
    EXPECT_NE(
        listed.second.find(
            R"({"job":{"id":"job_legacy","project_id":")" + project +
            R"(","project_revision_id":"","created_at":"2025-01-02T03:04:05Z","updated_at":)"
            R"("2025-01-02T03:05:00Z"},"status":"DONE","legacy":true,"operations":[],)"
            R"("active_result_set":null,"derivation":{"active_revision":null,"latest_revision":null}})"),
        std::string::npos)
        << listed.second;
}

// Each write that changes a job view list shows in the next list at once,
// though an unchanged list is answered from what an earlier request kept:
// after every write both list routes read exactly as the views of their
// jobs built one by one (every single view is built afresh), and list the
// jobs they should. The writes come through the routes, and through another
// process that edits the records and the job folders beside the backend.
TEST_F(RunRoutes, JobViewListsShowEveryWriteAtOnce)
{
    restart({"--solver-path", OMBRELIX_RUNNEX_PROGRAM, "--postprocess-command", writeFinalizer(),
             "--postprocess-args", "finalize-result"});
    const auto [sim, version] = capacitor(params());
    const std::string lists[] = {"/api/projects/" + project + "/job-views",
                                 sims() + "/" + sim + "/job-views"};
    const std::string legacy = "job_legacy";
    const std::string legacyRecord = root + "/" + project + "/jobs/" + legacy + "/job.json";
    const auto writeLegacyRecord = [&](const std::string& status) {
        fs::create_directories(fs::path(legacyRecord).parent_path());
        std::ofstream(legacyRecord) << R"({"job_id":"job_legacy","project_id":")" + project +
                                           R"(","status":")" + status +
                                           R"(","created_at":"2025-01-02T03:04:05Z"})";
    };
    const auto legacyItem = [&](const std::string& status) {
        return R"({"job":{"id":"job_legacy","project_id":")" + project +
               R"(","project_revision_id":"","created_at":"2025-01-02T03:04:05Z","updated_at":)"
               R"("2025-01-02T03:04:05Z"},"status":")" +
               status +
               R"(","legacy":true,"operations":[],"active_result_set":null,)"
               R"("derivation":{"active_revision":null,"latest_revision":null}})";
    };
    // A run, once its view reads DONE with its derivation ready.
    const auto run = [&, sim = sim, version = version] {
        const Answer a = post(sims() + "/" + sim + "/runs", runBody(version, params()));
        EXPECT_EQ(a.first, 200) << a.second;
        const std::string job = text(a.second, {"jobId"});
        for (const std::string& list : lists)
            get(list); // kept while the job waits or runs
        EXPECT_TRUE(until([&] {
            const std::string v = get("/api/jobs/" + job + "/view").second;
            return text(v, {"status"}) == "DONE" &&
                   text(v, {"derivation", "active_revision", "state"}) == "READY";
        }));
        return job;
    };
    std::string first, second;
    std::map<std::string, std::string> listed; // job id -> status, in both lists unless legacy
    struct Write {
        const char* name;
        std::function<void()> write;
    };
    const Write writes[] = {
        {"a new job", [&] { listed[first = run()] = "DONE"; }},
        {"a second job", [&] { listed[second = run()] = "DONE"; }},
        {"a deleted job",
         [&] {
             EXPECT_EQ(of(http->Delete("/api/projects/" + project + "/jobs/" + first)).first, 200);
             listed.erase(first);
         }},
        {"a renamed simulation",
         [&, sim = sim, v = version] {
             EXPECT_EQ(
                 of(http->Put(sims() + "/" + sim,
                              R"({"name":"renamed","expected_authoring_version":")" + v + R"("})",
                              kJson))
                     .first,
                 200);
         }},
        {"a job record and its run row written by another process",
         [&] {
             writeLegacyRecord("success");
             column("INSERT INTO jobs (job_id, project_id, status, created_at, updated_at) "
                    "VALUES ('job_legacy', '" +
                    project + "', 'success', '2025-01-02T03:04:05Z', '2025-01-02T03:04:05Z')");
             listed[legacy] = "DONE";
         }},
        {"a job record's state changed by another process",
         [&] {
             writeLegacyRecord("failed");
             listed[legacy] = "FAILED";
         }},
        {"a derivation requested",
         [&] {
             const Answer a = post("/api/jobs/" + second + "/derivations",
                                   R"({"view":{"filters":[{"id":"c","type":"clip",)"
                                   R"("normal":[0,0,1]}]},"evaluations":[]})");
             EXPECT_EQ(a.first, 202) << a.second;
             // Settled once its revision is the latest and its operation has ended.
             std::string v;
             EXPECT_TRUE(until([&] {
                 v = get("/api/jobs/" + second + "/view").second;
                 const auto view = kor::json::parse(v);
                 std::string state;
                 for (const kor::json::Value& op : view.err
                                                       ? std::vector<kor::json::Value>{}
                                                       : view.value.find("operations")->items())
                     if (op.find("id")->text() == text(a.second, {"operation_id"}))
                         state = op.find("state")->text();
                 return text(v, {"derivation", "latest_revision", "operation_id"}) ==
                            text(a.second, {"operation_id"}) &&
                        state != "PENDING" && state != "RUNNING";
             })) << a.second
                 << " " << v.substr(v.find("\"derivation\":{"));
         }},
        {"a run row changed by another process",
         [&] { column("UPDATE jobs SET name = 'renamed run' WHERE job_id = '" + second + "'"); }},
        {"an attempts folder removed by another process",
         [&] { fs::remove_all(root + "/" + project + "/jobs/" + second + "/attempts"); }},
    };
    for (const Write& w : writes) {
        SCOPED_TRACE(w.name);
        std::map<std::string, std::pair<std::string, std::string>> before; // body, tag
        for (const std::string& list : lists) {
            const auto r = http->Get(list); // kept before the write
            ASSERT_TRUE(r && r->status == 200);
            before[list] = {r->body, r->get_header_value("ETag")};
        }
        w.write();
        for (const std::string& list : lists) {
            SCOPED_TRACE(list);
            const Answer answer = get(list);
            ASSERT_EQ(answer.first, 200) << answer.second;
            // The tag of the list before the write still matches exactly
            // when the list reads as it did then; a weak form never does.
            const auto& [body, tag] = before[list];
            const bool same = answer.second == body;
            for (const std::string& sent : {tag, "W/" + tag}) {
                const auto again = http->Get(list, {{"If-None-Match", sent}});
                ASSERT_TRUE(again);
                const bool matches = same && sent == tag;
                EXPECT_EQ(again->status, matches ? 304 : 200) << sent;
                EXPECT_EQ(again->body, matches ? "" : answer.second);
                EXPECT_EQ(again->get_header_value("ETag") == tag, same);
            }
            const auto views = kor::json::parse(answer.second);
            ASSERT_FALSE(views.err) << answer.second;
            std::string rebuilt = "[";
            std::map<std::string, std::string> statuses;
            for (const kor::json::Value& v : views.value.items()) {
                const std::string id = text(kor::json::to_string(v), {"job", "id"});
                statuses[id] = text(kor::json::to_string(v), {"status"});
                // A legacy job has no view of its own: its item is the reduced view.
                const Answer own = get("/api/jobs/" + id + "/view");
                rebuilt += (rebuilt.size() > 1 ? "," : "") +
                           (own.first == 409 ? legacyItem(listed[legacy])
                                             : own.second.substr(0, own.second.size() - 1));
            }
            rebuilt += "]\n";
            const auto differ = std::mismatch(answer.second.begin(), answer.second.end(),
                                              rebuilt.begin(), rebuilt.end());
            EXPECT_TRUE(answer.second == rebuilt)
                << "the list and its jobs' views part at byte "
                << (differ.first - answer.second.begin()) << ": "
                << std::string(differ.first, std::min(differ.first + 200, answer.second.end()));
            auto want = listed;
            if (list != lists[0])
                want.erase(legacy);
            EXPECT_EQ(statuses, want);
        }
    }
    const std::string secondView = get("/api/jobs/" + second + "/view").second;
    EXPECT_EQ(text(secondView, {"job", "name"}), "renamed run") << secondView;
    EXPECT_EQ(text(secondView, {"artifacts_folder_path"}), "<absent>") << secondView;
}

TEST_F(RunRoutes, BackendKilledDuringASolve)
{
    // One slot: the first run solves a large square while two small runs
    // wait. The backend is killed in the solve; the solver goes with it, and
    // the next start abandons the attempt and runs the waiting jobs, oldest
    // first.
    restart({"--solver-path", OMBRELIX_RUNNEX_PROGRAM});
    const auto [sim, version] = capacitor(params(), squareMesh(500));
    const auto [small, smallVersion] = capacitor(params());
    std::vector<std::string> jobs;
    for (int i = 0; i < 3; ++i) {
        const Answer a =
            i == 0 ? post(sims() + "/" + sim + "/runs", runBody(version, params()))
                   : post(sims() + "/" + small + "/runs", runBody(smallVersion, params()));
        ASSERT_EQ(a.first, 200) << a.second;
        jobs.push_back(text(a.second, {"jobId"}));
    }
    ASSERT_TRUE(waitForSolvers(root, true)) << "the first solve never started";
    program->kill();
    // The solver goes with the backend: it never reaches its end.
    EXPECT_TRUE(waitForSolvers(root, false)) << "a solver process outlived the backend";
    EXPECT_EQ(solverLogs(jobs[0]).find("The solving process is done."), std::string::npos)
        << solverLogs(jobs[0]);
    restart({"--solver-path", OMBRELIX_RUNNEX_PROGRAM});
    for (const std::string& job : jobs)
        waitForRecord(job);
    const std::string first = read_all(root + "/" + project + "/jobs/" + jobs[0] + "/job.json");
    EXPECT_EQ(text(first, {"status"}), "FAILED");
    EXPECT_EQ(text(first, {"reason_code"}), "WORKER_LOST");
    EXPECT_EQ(column("SELECT a.state || ' ' || a.reason_code FROM attempts a JOIN operations o ON "
                     "o.operation_id = "
                     "a.operation_id WHERE o.job_id = '" +
                     jobs[0] + "'"),
              std::vector<std::string>{"ABANDONED WORKER_LOST"});
    // The waiting jobs each solved once, in the order they were posted. An
    // attempt is settled before its job's record is written; the check
    // still waits for the settlement it reads.
    EXPECT_TRUE(until([&] {
        return column("SELECT COUNT(*) FROM attempts WHERE state IN ('CLAIMED', 'RUNNING')") ==
               std::vector<std::string>{"0"};
    })) << "an attempt is still active";
    EXPECT_EQ(column("SELECT o.job_id || ' ' || a.state FROM attempts a JOIN operations o ON "
                     "o.operation_id = "
                     "a.operation_id WHERE o.kind = 'SOLVE' AND o.job_id <> '" +
                     jobs[0] + "' ORDER BY a.rowid"),
              (std::vector<std::string>{jobs[1] + " SUCCEEDED", jobs[2] + " SUCCEEDED"}));
}

TEST_F(RunRoutes, RestartReadsOnlyTheUnsettledRecords)
{
    // The backend is killed in a solve of a project that also holds 400
    // finished jobs, one of them with a damaged record. The next start
    // abandons the attempt and fails the killed job from the job index's
    // unsettled rows: the finished records are not read, so the damaged one
    // stops nothing (a walk over the project's records would stop at it).
    restart({"--solver-path", OMBRELIX_RUNNEX_PROGRAM});
    const auto [sim, version] = capacitor(params(), squareMesh(500));
    const Answer a = post(sims() + "/" + sim + "/runs", runBody(version, params()));
    ASSERT_EQ(a.first, 200) << a.second;
    const std::string killed = text(a.second, {"jobId"});
    ASSERT_TRUE(waitForSolvers(root, true)) << "the solve never started";
    program->kill();
    ASSERT_TRUE(waitForSolvers(root, false)) << "a solver process outlived the backend";
    for (int i = 0; i < 400; ++i) {
        char id[40];
        std::snprintf(id, sizeof id, "job_%032d", i);
        fs::create_directories(root + "/" + project + "/jobs/" + id);
        std::ofstream out(root + "/" + project + "/jobs/" + id + "/job.json");
        if (i == 7)
            out << "{\"job_id\": \"" << id << "\", \"status\": "; // cut off
        else
            out << "{\"job_id\":\"" << id << "\",\"project_id\":\"" << project
                << "\",\"status\":\"DONE\",\"created_at\":\"2026-01-01T00:00:00Z\","
                   "\"finished_at\":\"2026-01-01T00:01:00Z\"}";
    }
    restart({"--solver-path", OMBRELIX_RUNNEX_PROGRAM});
    const std::string record = waitForRecord(killed);
    EXPECT_EQ(text(record, {"status"}) + " " + text(record, {"reason_code"}), "FAILED WORKER_LOST")
        << record;
    EXPECT_EQ(column("SELECT a.state || ' ' || a.reason_code FROM attempts a JOIN operations o ON "
                     "o.operation_id = "
                     "a.operation_id WHERE o.job_id = '" +
                     killed + "'"),
              std::vector<std::string>{"ABANDONED WORKER_LOST"});
    EXPECT_EQ(text(get("/api/projects/" + project).second, {"job_count"}), "400")
        << "399 finished and the killed one";
    const std::string log = read_all(dir.path() + "/backend-" + std::to_string(starts) + ".log");
    EXPECT_EQ(log.find("read project jobs failed"), std::string::npos) << log;
    EXPECT_NE(log.find("skip job job_00000000000000000000000000000007"), std::string::npos) << log;
}

TEST_F(RunRoutes, TwentyKillCyclesLeaveNoSolverBehind)
{
    // Each cycle starts the backend, posts a run whose solve lasts some
    // seconds, kills the backend once the solver runs and checks that the
    // solver goes with it, before its end. The next start abandons that
    // attempt.
    const auto [sim, version] = capacitor(params(), squareMesh(300));
    std::vector<std::string> jobs;
    for (int cycle = 0; cycle < 20; ++cycle) {
        SCOPED_TRACE(cycle);
        restart({"--solver-path", OMBRELIX_RUNNEX_PROGRAM});
        const Answer a = post(sims() + "/" + sim + "/runs", runBody(version, params()));
        ASSERT_EQ(a.first, 200) << a.second;
        jobs.push_back(text(a.second, {"jobId"}));
        ASSERT_TRUE(waitForSolvers(root, true)) << "the solve never started";
        program->kill();
        ASSERT_TRUE(waitForSolvers(root, false)) << "a solver process outlived the backend";
        ASSERT_EQ(solverLogs(jobs.back()).find("The solving process is done."), std::string::npos)
            << "the solver ran to its end";
    }
    restart({"--solver-path", OMBRELIX_RUNNEX_PROGRAM});
    for (const std::string& job : jobs) {
        const std::string record = waitForRecord(job);
        EXPECT_EQ(text(record, {"status"}) + " " + text(record, {"reason_code"}),
                  "FAILED WORKER_LOST")
            << job;
    }
    EXPECT_EQ(column("SELECT a.state || ' ' || a.reason_code || ' ' || COUNT(*) FROM attempts a "
                     "JOIN operations o "
                     "ON o.operation_id = a.operation_id WHERE o.kind = 'SOLVE' GROUP BY a.state, "
                     "a.reason_code"),
              std::vector<std::string>{"ABANDONED WORKER_LOST 20"});
}

TEST_F(RunRoutes, TwentyRunsOverTwoSlots)
{
    // Never more than two solver processes; admission in posting order;
    // every job finished with exactly one SOLVE attempt.
    restart({"--solver-path", OMBRELIX_RUNNEX_PROGRAM}, {"APP_MAX_CONCURRENT_JOBS=2"});
    const auto [sim, version] = capacitor(params(), squareMesh(120));
    std::vector<std::string> posted;
    for (int i = 0; i < 20; ++i) {
        const Answer a = post(sims() + "/" + sim + "/runs", runBody(version, params()));
        ASSERT_EQ(a.first, 200) << a.second;
        posted.push_back(text(a.second, {"jobId"}));
    }
    std::size_t most = 0;
    // Twenty solves one after another two at a time: the instrumented build
    // on two cores beside the browser tests needs more than two minutes.
    ASSERT_TRUE(until(
        [&] {
            most = std::max(most, solverProcessesUnder(root).size());
            return column("SELECT COUNT(*) FROM operations WHERE kind = 'SOLVE' AND state IN "
                          "('PENDING', 'RUNNING')") == std::vector<std::string>{"0"};
        },
        std::chrono::minutes(8)));
    EXPECT_LE(most, 2u);
    EXPECT_GE(most, 1u);
    // Attempts in the order they were written: their time texts carry a
    // varying number of decimals and do not sort as instants. The two slots
    // claim side by side, so two jobs taken at once may commit their claims
    // in either order: a job's claim is at most one place from its post.
    std::vector<std::string> admitted;
    for (const std::string& row :
         column("SELECT o.job_id || ' ' || a.state FROM attempts a JOIN operations o ON "
                "o.operation_id = a.operation_id WHERE o.kind = 'SOLVE' ORDER BY a.rowid"))
        admitted.push_back(row);
    ASSERT_EQ(admitted.size(), posted.size());
    for (std::size_t i = 0; i < posted.size(); ++i) {
        const auto at = std::find(admitted.begin(), admitted.end(), posted[i] + " SUCCEEDED");
        ASSERT_NE(at, admitted.end()) << posted[i] << " has no succeeded attempt";
        const auto place = static_cast<std::size_t>(at - admitted.begin());
        EXPECT_LE(place > i ? place - i : i - place, 1u)
            << posted[i] << " posted " << i << ", claimed " << place;
    }
    for (const std::string& id : posted)
        EXPECT_EQ(text(waitForRecord(id), {"status"}), "FAILED")
            << "no post-processing tool is configured";
}

TEST_F(RunRoutes, SolverTimeLimit)
{
    restart({"--solver-path", OMBRELIX_RUNNEX_PROGRAM}, {"APP_CLI_RUNNER_TIMEOUT_MS=300"});
    const auto [sim, version] = capacitor(params(), squareMesh(500));
    const Answer a = post(sims() + "/" + sim + "/runs", runBody(version, params()));
    ASSERT_EQ(a.first, 200) << a.second;
    // The limit ends the solve long before its end; how soon past the limit
    // is measured in bench_time_limits.
    const std::string record = waitForRecord(text(a.second, {"jobId"}));
    EXPECT_EQ(text(record, {"status"}), "FAILED");
    EXPECT_EQ(text(record, {"error"}), "solver timed out");
    EXPECT_TRUE(waitForSolvers(root, false)) << "a solver outlived its time limit";
    const std::string logs = solverLogs(text(a.second, {"jobId"}));
    EXPECT_EQ(logs.find("The solving process is done."), std::string::npos) << logs;
}

#endif

// Deleting a simulation: refused while a job of it is queued, then done with
// its folder, jobs, mesh task records and revision rows; the blobs that only
// its run referenced are freed by the next blob cleanup.
TEST_F(RunRoutes, SimulationDeletionWaitsForItsWorkThenTakesItsRecords)
{
    const auto [sim, version] = capacitor(params());
    const auto [kept, keptVersion] = capacitor(params());
    const std::string deleted = sim; // the lambdas below capture a plain name
    const Answer run = post(sims() + "/" + sim + "/runs", runBody(version, params()));
    ASSERT_EQ(run.first, 200) << run.second;
    const std::string job = text(run.second, {"jobId"});
    ASSERT_EQ(text(waitForRecord(job), {"status"}), "FAILED");
    const std::string folder = root + "/" + project;
    std::vector<std::string> named =
        column("SELECT artifact_id FROM artifact_refs WHERE owner_kind = 'project_revision'");
    for (const std::string& sha :
         column("SELECT sha256 FROM blob_refs WHERE ref_kind = 'job_input'"))
        named.push_back(sha);
    // An older job record without an index row, and a finished mesh task.
    const auto writeOld = [&](const char* status) {
        std::ofstream(folder + "/jobs/job-old/job.json")
            << R"({"job_id":"job-old","name":"old","status":")" << status
            << R"(","created_at":"2024-05-01T10:00:00Z","project_id":")" << project
            << R"(","simulation_id":")" << deleted << "\"}";
    };
    fs::create_directories(folder + "/jobs/job-old");
    fs::create_directories(folder + "/mesh-tasks");
    writeOld("QUEUED");
    std::ofstream(folder + "/mesh-tasks/t-done.json")
        << R"({"task_id":"t-done","project_id":")" << project << R"(","simulation_id":")" << sim
        << R"(","status":"FAILED","created_at":"2024-05-01T10:00:00Z"})";

    const auto del = [&](const std::string& id, const std::string& body) {
        return of(http->Delete(sims() + "/" + id, body, kJson));
    };
    const std::string body = R"({"expected_authoring_version":")" + version + "\"}";
    EXPECT_EQ(del(sim, body), (Answer{409, "{\"error\":\"finish or cancel this simulation's active "
                                           "tasks before deleting it\"}\n"}));
    EXPECT_TRUE(fs::exists(folder + "/simulations/" + sim));
    EXPECT_EQ(column("SELECT COUNT(*) FROM jobs WHERE job_id = '" + job + "'"),
              std::vector<std::string>{"1"});
    writeOld("FAILED");
    EXPECT_EQ(del(sim, R"({"expected_authoring_version":""})"),
              (Answer{400, "{\"error\":\"authoring version is required\"}\n"}));
    EXPECT_EQ(del(sim, R"({"expected_authoring_version":")" + keptVersion + "\"}"),
              (Answer{409, "{\"error\":\"project authoring version conflict\"}\n"}));
    EXPECT_EQ(del(sim, body), (Answer{200, "{\"deleted\":true}\n"}));

    for (const std::string& gone :
         {"/simulations/" + sim, "/jobs/" + job, std::string("/jobs/job-old"),
          std::string("/mesh-tasks/t-done.json")})
        EXPECT_FALSE(fs::exists(folder + gone)) << gone;
    for (const auto& e : fs::directory_iterator(folder))
        EXPECT_EQ(e.path().filename().string().find(".delete-simulation-"), std::string::npos);
    for (const char* table :
         {"jobs", "project_revisions", "simulation_revisions", "operations", "job_records"})
        EXPECT_EQ(column(std::string("SELECT COUNT(*) FROM ") + table),
                  std::vector<std::string>{"0"})
            << table;
    EXPECT_EQ(get(sims() + "/" + sim + "/authoring").first, 404);
    const std::string listed = get(sims()).second;
    EXPECT_NE(listed.find(kept), std::string::npos);
    EXPECT_EQ(listed.find(sim), std::string::npos);
    EXPECT_EQ(del(sim, body), (Answer{404, "{\"error\":\"file does not exist\"}\n"}));
    // What the run alone named (its inputs and revision artifacts, not the
    // meshes that the generations still name) is referenced no more.
    std::vector<std::string> freed;
    for (const std::string& sha : named)
        if (column("SELECT COUNT(*) FROM blob_refs WHERE sha256 = '" + sha + "'") ==
                std::vector<std::string>{"0"} &&
            column("SELECT COUNT(*) FROM artifact_refs WHERE artifact_id = '" + sha + "'") ==
                std::vector<std::string>{"0"})
            freed.push_back(sha);
    ASSERT_FALSE(freed.empty());

    // Aged past the cleanup's hour, the blobs nothing names any more go at
    // the next start; the meshes stay.
    const std::string mesh = kor::Sha256::hex_of(
        read_all(std::string(OMBRELIX_APP_TEST_DATA) + "/meshes/capacitor.prbmsh"));
    const auto blob = [&](const std::string& sha) {
        return root + "/blobs/" + sha.substr(0, 2) + "/" + sha;
    };
    for (const auto& e : fs::recursive_directory_iterator(root + "/blobs"))
        if (e.is_regular_file())
            fs::last_write_time(e.path(), fs::file_time_type::clock::now() - std::chrono::hours(2));
    restart();
    for (const std::string& sha : freed)
        EXPECT_FALSE(fs::exists(blob(sha))) << sha;
    EXPECT_TRUE(fs::exists(blob(mesh)));
}

// A simulation's solved job exported as a case candidate: the seed holds the
// solved revision's documents and the active mesh only (no geometry for an
// imported mesh), and editing the simulation afterwards makes it stale.
TEST_F(RunRoutes, SimulationJobExportsAsACaseCandidate)
{
    restart({"--solver-path", OMBRELIX_RUNNEX_PROGRAM, "--postprocess-command", writeFinalizer(),
             "--postprocess-args", "finalize-result"});
    const auto [sim, version] = capacitor(params());
    const Answer accepted = post(sims() + "/" + sim + "/runs", runBody(version, params()));
    ASSERT_EQ(accepted.first, 200) << accepted.second;
    const std::string job = text(accepted.second, {"jobId"});
    ASSERT_EQ(text(waitForRecord(job), {"status"}), "DONE");
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "screenshot";
    ASSERT_EQ(of(http->Put("/api/projects/" + project + "/preview", png, "image/png")).first, 200);
    const std::string archive = dir.path() + "/out/sim.zip";
    const auto exportCase = [&] {
        return post("/api/projects/" + project + "/export-case",
                    R"({"path":")" + archive +
                        R"(","metadata":{"case_id":"capacitor","name":"Capacitor"},)"
                        R"("preset_job_id":")" +
                        job + R"("})");
    };
    const Answer done = exportCase();
    ASSERT_EQ(done.first, 200) << done.second;
    std::map<std::string, std::string> files;
    for (auto& [name, bytes] : kor::app::zip_test::zip_members(archive))
        files[name] = bytes;
    ASSERT_FALSE(files.empty());
    EXPECT_EQ(files.count("geometry_manifest.json"), 0u);
    EXPECT_EQ(files.count("selections.json"), 0u);
    EXPECT_EQ(kor::json::to_string(kor::json::parse(files["params.json"]).value),
              kor::json::to_string(kor::json::parse(params()).value));
    EXPECT_EQ(kor::json::to_string(kor::json::parse(files["result_control.json"]).value),
              kor::json::to_string(kor::json::parse(kResultControl).value));
    const auto mesh = kor::json::parse(files["mesh_manifest.json"]).value;
    ASSERT_EQ(mesh.find("generations")->items().size(), 1u);
    const std::string active = mesh.find("active")->text();
    for (const auto& f : mesh.find("generations")->items()[0].find("files")->items())
        EXPECT_EQ(files.count("assets/mesh/" + active + "/" + f.find("name")->text()), 1u)
            << f.find("name")->text();
    EXPECT_EQ(files["preset/result.vtu"], "<VTKFile type=\"UnstructuredGrid\"/>");
    EXPECT_EQ(text(files["case.json"], {"authoring_mode"}), "mesh_bound");

    // Saving the simulation again moves its authoring version past the job's.
    const Answer saved =
        of(http->Put(sims() + "/" + sim + "/authoring",
                     R"({"expected_authoring_version":")" + version + R"(","params":)" + params() +
                         R"(,"result_control":)" + kResultControl + "}",
                     kJson));
    ASSERT_EQ(saved.first, 200) << saved.second;
    EXPECT_EQ(exportCase(),
              (Answer{409, "{\"error\":\"preset result does not match the current project\"}\n"}));
}
