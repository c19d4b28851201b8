// Backend load figures on loopback:
// - VersionKeepAlive: 32 keep-alive clients call GET /api/version for 10 s;
//   counters give requests per second, errors and the p50/p99 latency.
// - Upload1GiB: a 1 GiB multipart upload streamed through the HTTP layer and
//   the upload reader to a temporary file; the counter rss_growth_MB is the
//   peak resident memory above the level before the upload (the kernel's
//   peak is reset first through /proc/self/clear_refs).
// - ParameterPreview: POST .../authoring/parameters/preview of three
//   documents: 500 global parameters each referring to the previous one
//   (chain_500), 41 parameters each using the previous one twice, the first
//   one failing and the list given last-first (doubling_40), and a 32 MiB
//   body whose one expression is opening parentheses (nested_32MiB). The
//   counter status is the HTTP status of the last answer.
#include "MultipartUpload.h"
#include "Server.h"
#include "loopback_server.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

using namespace kor::app;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kClients = 32;
constexpr auto kLoadDuration = std::chrono::seconds(10);
constexpr std::int64_t kUploadBytes = std::int64_t(1) << 30;
const std::string kBoundary = "bench-boundary-7f3a";

// The configuration of the in-memory store: nothing in the working folder.
Config inMemory()
{
    Config cfg;
    cfg.ProjectsRoot = "";
    return cfg;
}

// A server with the in-memory store on a free port until destroyed.
class Running : public kor::bench::LoopbackServer {
public:
    explicit Running(ServerOptions options) : LoopbackServer(inMemory(), std::move(options)) {}
};

// A value of /proc/self/status in kB ("VmRSS", "VmHWM").
long status_kb(const std::string& key)
{
    std::ifstream in("/proc/self/status");
    std::string k;
    long v = 0;
    std::string rest;
    while (in >> k) {
        if (k == key + ":") {
            in >> v;
            return v;
        }
        std::getline(in, rest);
    }
    return 0;
}

void BM_VersionKeepAlive(benchmark::State& state)
{
    Running server({});
    for (auto _ : state) {
        std::atomic<long> errors{0};
        std::vector<std::vector<double>> latencies(kClients);
        const auto end = Clock::now() + kLoadDuration;
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c)
            clients.emplace_back([&, c] {
                httplib::Client client("127.0.0.1", server.port());
                client.set_keep_alive(true);
                while (Clock::now() < end) {
                    const auto t0 = Clock::now();
                    const auto res = client.Get("/api/version");
                    const auto t1 = Clock::now();
                    if (!res || res->status != 200)
                        ++errors;
                    latencies[c].push_back(
                        std::chrono::duration<double, std::milli>(t1 - t0).count());
                }
            });
        for (auto& t : clients)
            t.join();
        std::vector<double> all;
        for (const auto& l : latencies)
            all.insert(all.end(), l.begin(), l.end());
        std::sort(all.begin(), all.end());
        const double seconds = std::chrono::duration<double>(kLoadDuration).count();
        state.counters["requests_per_s"] = static_cast<double>(all.size()) / seconds;
        state.counters["errors"] = static_cast<double>(errors.load());
        state.counters["p50_ms"] = all.empty() ? 0 : all[all.size() / 2];
        state.counters["p99_ms"] = all.empty() ? 0 : all[all.size() * 99 / 100];
    }
}
BENCHMARK(BM_VersionKeepAlive)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_Upload1GiB(benchmark::State& state)
{
    std::atomic<std::int64_t> stored{-1};
    ServerOptions options;
    options.extraRoutes = [&stored](const RouteAdder& add) {
        add("POST", "/api/bench/upload", "upload", [&stored](HttpRequest& req, HttpResponse& res) {
            const auto file = parseMultipartUploadFile(res, req, kUploadBytes + (1 << 20));
            if (file) {
                stored = file->Size;
                res.write_status(200);
            }
        });
    };
    Running server(std::move(options));
    const std::string head =
        "--" + kBoundary +
        "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"big.bin\"\r\n\r\n";
    const std::string tail = "\r\n--" + kBoundary + "--\r\n";
    const std::size_t total = head.size() + kUploadBytes + tail.size();
    const std::string block(1 << 16, 'u');
    for (auto _ : state) {
        std::ofstream("/proc/self/clear_refs") << "5"; // resets the peak RSS
        const long rss_before = status_kb("VmRSS");
        httplib::Client client("127.0.0.1", server.port());
        client.set_write_timeout(60, 0);
        client.set_read_timeout(60, 0);
        const auto res = client.Post(
            "/api/bench/upload", total,
            [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                std::size_t pos = offset;
                const std::size_t end = std::min(total, offset + length);
                while (pos < end) {
                    if (pos < head.size()) {
                        sink.write(head.data() + pos, head.size() - pos);
                        pos = head.size();
                    } else if (pos < head.size() + kUploadBytes) {
                        const std::size_t n =
                            std::min<std::size_t>(block.size(), head.size() + kUploadBytes - pos);
                        sink.write(block.data(), n);
                        pos += n;
                    } else {
                        const std::size_t k = pos - head.size() - kUploadBytes;
                        sink.write(tail.data() + k, tail.size() - k);
                        pos = total;
                    }
                }
                return true;
            },
            "multipart/form-data; boundary=" + kBoundary);
        const long peak = status_kb("VmHWM");
        if (!res || res->status != 200 || stored != kUploadBytes)
            state.SkipWithError("upload failed");
        state.counters["rss_growth_MB"] = static_cast<double>(peak - rss_before) / 1024.0;
        state.SetBytesProcessed(static_cast<std::int64_t>(total));
    }
}
std::string previewBody(int kind)
{
    std::string list;
    const auto add = [&list](int k, const std::string& expression) {
        const std::string name = "p" + std::to_string(k);
        list += (list.empty() ? "" : ",") + std::string(R"({"id":")") + name + R"(","name":")" +
                name + R"(","expression":")" + expression + R"(","unit":"1"})";
    };
    if (kind == 0)
        for (int k = 0; k < 500; ++k)
            add(k, k == 0 ? "1" : "p" + std::to_string(k - 1) + " + 1");
    else if (kind == 1)
        for (int k = 40; k >= 0; --k)
            add(k,
                k == 0 ? "missing" : "p" + std::to_string(k - 1) + " + p" + std::to_string(k - 1));
    else
        add(0, std::string((std::size_t(32) << 20) - 200, '('));
    return R"({"params":{"global_parameters":[)" + list + "]}}";
}

void BM_ParameterPreview(benchmark::State& state)
{
    Running server({});
    const std::string body = previewBody(static_cast<int>(state.range(0)));
    httplib::Client client("127.0.0.1", server.port());
    client.set_read_timeout(std::chrono::seconds(60));
    int status = 0;
    for (auto _ : state) {
        const auto r =
            client.Post("/api/projects/p/authoring/parameters/preview", body, "application/json");
        status = r ? r->status : -1;
    }
    state.counters["status"] = status;
    state.SetLabel(state.range(0) == 0   ? "chain_500"
                   : state.range(0) == 1 ? "doubling_40"
                                         : "nested_32MiB");
}
BENCHMARK(BM_ParameterPreview)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_Upload1GiB)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace
