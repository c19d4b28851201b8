// Load figures of the job views, through the server on loopback with the
// file store in a temporary projects root, the real solver host and the real
// post-processing tool (the parallel-plate capacitor of the backend's tests,
// 0 V and 10 V on its plates, one field request):
// - ViewPolledByEightClients: one published job whose view eight keep-alive
//   clients poll (GET /api/jobs/{id}/view) for 5 s; latency percentiles of
//   all their requests.
// - ListViewsOf200Jobs: a project with 200 published jobs lists its views
//   (GET /api/projects/{id}/job-views); time of one listing and the
//   process's CPU time in it (the rest is waiting for the machine).
// Every figure comes with the machine's 1-minute load average.
#include "JsonText.h"
#include "Server.h"
#include "loopback_server.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

using namespace kor::app;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPollingClients = 8;
constexpr auto kPollingTime = std::chrono::seconds(5);
constexpr int kListedJobs = 200;
// Run slots while the 200 jobs solve: the machine is shared.
constexpr int kRunSlots = 4;

const char* const kResultControl =
    R"({"schema_version":2,"requests":[{"id":"r-e","name":"E field","kind":"field",
  "quantity":"Mag_E","target":{"kind":"all_domains"},"sampling":{"kind":"static"}}]})";

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The text at a key path of a JSON body ("" when absent or not a string).
std::string member(const std::string& body, std::initializer_list<const char*> path)
{
    const auto doc = kor::json::parse(body);
    const kor::json::Value* v = doc.err ? nullptr : &doc.value;
    for (const char* key : path)
        v = v && v->is_object() ? v->find(key) : nullptr;
    return v && v->is_string() ? v->text() : "";
}

// CPU time of the whole process (the server's threads and the client's).
double processCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double loadAverage()
{
    std::ifstream in("/proc/loadavg");
    double one = 0;
    in >> one;
    return one;
}

// The file store on root, the solver host, the tool and kRunSlots slots.
Config configured(const kor::bench::ProjectsRoot& root)
{
    Config cfg = root.config();
    cfg.SolverPath = OMBRELIX_RUNNEX_PROGRAM;
    cfg.PostprocessCommand = OMBRELIX_PYVISTA_TOOL_PROGRAM;
    cfg.PostprocessArgs = {"finalize-result"};
    cfg.MaxConcurrentJobs = kRunSlots;
    return cfg;
}

// The server with the solver host and the tool on a fresh root, one project
// and one capacitor simulation with its authoring saved.
class Running {
public:
    Running() : root_("kor-bench-views"), server_(configured(root_)) { error_ = makeSimulation(); }
    int port() const { return server_.port(); }
    const std::string& project() const { return project_; }
    // Why the set-up failed ("" when it did not).
    const std::string& error() const { return error_; }

    // Posts a run of the saved authoring; its job id ("" on failure).
    std::string postRun(httplib::Client& client) const
    {
        const auto r = client.Post("/api/projects/" + project_ + "/simulations/" + sim_ + "/runs",
                                   runBody_, "application/json");
        return r && r->status == 200 ? member(r->body, {"jobId"}) : "";
    }
    // Waits until the job's view reads a final status; that status.
    static std::string waitForFinal(httplib::Client& client, const std::string& job)
    {
        for (;;) {
            const auto r = client.Get("/api/jobs/" + job + "/view");
            const std::string status = r ? member(r->body, {"status"}) : "";
            if (status != "QUEUED" && status != "RUNNING" && status != "POSTPROCESS")
                return status;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

private:
    std::string makeSimulation()
    {
        httplib::Client client("127.0.0.1", port());
        const auto made = client.Post("/api/projects", R"({"name":"bench"})", "application/json");
        project_ = made ? member(made->body, {"projectId"}) : "";
        const std::string sims = "/api/projects/" + project_ + "/simulations";
        const httplib::MultipartFormDataItems items{{"name", "plates", "", ""},
                                                    {"problem_type", "es", "", ""},
                                                    {"dimension", "2", "", ""},
                                                    {"file", readFile(OMBRELIX_CAPACITOR_MESH),
                                                     "capacitor.prbmsh",
                                                     "application/octet-stream"}};
        const auto imported = client.Post(sims + "/import", items);
        if (!imported || imported->status != 201)
            return imported ? imported->body : "import failed";
        sim_ = member(imported->body, {"simulation_id"});
        const auto authoring = client.Get(sims + "/" + sim_ + "/authoring");
        std::string params = readFile(OMBRELIX_CAPACITOR_STUDY);
        const std::string generation = authoring ? member(authoring->body, {"mesh", "active"}) : "";
        for (auto at = params.find("GENERATION"); at != std::string::npos;
             at = params.find("GENERATION"))
            params.replace(at, 10, generation);
        const auto saved = client.Put(
            sims + "/" + sim_ + "/authoring",
            R"({"expected_authoring_version":")" + member(imported->body, {"authoring_version"}) +
                R"(","params":)" + params + R"(,"result_control":)" + kResultControl + "}",
            "application/json");
        if (!saved || saved->status != 200)
            return saved ? saved->body : "authoring save failed";
        runBody_ = R"({"expectedAuthoringVersion":")" + member(saved->body, {"authoring_version"}) +
                   R"(","authoredSnapshot":{"params":)" + params + R"(,"result_control":)" +
                   kResultControl + "}}";
        return "";
    }

    kor::bench::ProjectsRoot root_;
    kor::bench::LoopbackServer server_;
    std::string project_, sim_, runBody_, error_;
};

double percentile(std::vector<double> sorted, double p)
{
    std::sort(sorted.begin(), sorted.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[at];
}

void BM_ViewPolledByEightClients(benchmark::State& state)
{
    Running server;
    httplib::Client client("127.0.0.1", server.port());
    const std::string job = server.error().empty() ? server.postRun(client) : "";
    if (job.empty() || Running::waitForFinal(client, job) != "DONE") {
        state.SkipWithError(("no published job: " + server.error()).c_str());
        return;
    }
    const std::string path = "/api/jobs/" + job + "/view";
    for (auto _ : state) {
        std::vector<std::vector<double>> latencies(kPollingClients);
        std::vector<int> failures(kPollingClients, 0);
        std::vector<std::thread> clients;
        const auto end = Clock::now() + kPollingTime;
        for (int c = 0; c < kPollingClients; ++c)
            clients.emplace_back([&, c] {
                httplib::Client poller("127.0.0.1", server.port());
                poller.set_keep_alive(true);
                while (Clock::now() < end) {
                    const auto t0 = Clock::now();
                    const auto r = poller.Get(path);
                    latencies[c].push_back(
                        std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                    failures[c] += r && r->status == 200 ? 0 : 1;
                }
            });
        for (std::thread& t : clients)
            t.join();
        std::vector<double> all;
        for (const auto& l : latencies)
            all.insert(all.end(), l.begin(), l.end());
        state.counters["requests"] = static_cast<double>(all.size());
        state.counters["p50_ms"] = percentile(all, 0.50);
        state.counters["p99_ms"] = percentile(all, 0.99);
        state.counters["max_ms"] = percentile(all, 1.0);
        state.counters["load_avg"] = loadAverage();
        if (std::count(failures.begin(), failures.end(), 0) != kPollingClients)
            state.SkipWithError("a view request failed");
    }
}
BENCHMARK(BM_ViewPolledByEightClients)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_ListViewsOf200Jobs(benchmark::State& state)
{
    Running server;
    httplib::Client client("127.0.0.1", server.port());
    client.set_read_timeout(60, 0);
    std::vector<std::string> jobs;
    for (int i = 0; i < kListedJobs && server.error().empty(); ++i)
        jobs.push_back(server.postRun(client));
    const auto published = std::count_if(jobs.begin(), jobs.end(), [&](const std::string& job) {
        return !job.empty() && Running::waitForFinal(client, job) == "DONE";
    });
    if (published != kListedJobs) {
        state.SkipWithError(("not every job was published: " + server.error()).c_str());
        return;
    }
    const std::string path = "/api/projects/" + server.project() + "/job-views";
    for (auto _ : state) {
        const double cpu0 = processCpuSeconds();
        const auto t0 = Clock::now();
        const auto r = client.Get(path);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        state.counters["process_cpu_ms"] = 1e3 * (processCpuSeconds() - cpu0);
        if (!r || r->status != 200) {
            state.SkipWithError("listing failed");
            break;
        }
        state.counters["body_MB"] = static_cast<double>(r->body.size()) / (1 << 20);
        state.counters["load_avg"] = loadAverage();
    }
    state.counters["jobs"] = static_cast<double>(published);
}
BENCHMARK(BM_ListViewsOf200Jobs)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
