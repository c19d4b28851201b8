// Per-request cost of the embedded files (decode, and for the index page the
// completed policy), and the time from start_backend to a proven backend and
// from shutdown to the whole tree gone.
#include "AppConfiguration.h"
#include "BackendSupervisor.h"
#include "EmbeddedFiles.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

using namespace kor::shell;
namespace fs = std::filesystem;

// Returns the key of the largest embedded file with this prefix and suffix, or an empty string
// when none matches. On equal sizes the first in the table stays, and a file of size 0 is never
// chosen.
std::string key_like(const std::string& prefix, const std::string& suffix)
{
    std::string best;
    std::size_t best_size = 0;
    for (const EmbeddedFile& f : generated_frontend_table().files) {
        const std::string k = f.key;
        // The length test must come before the compare: with a key shorter than the suffix, the
        // unsigned subtraction would wrap round.
        if (k.rfind(prefix, 0) == 0 && k.size() >= suffix.size() &&
            k.compare(k.size() - suffix.size(), suffix.size(), suffix) == 0 && f.size > best_size) {
            best = k;
            best_size = f.size;
        }
    }
    return best;
}

// The file set is built once, outside the timing, so the loop measures the request alone. The
// label shows the body size of the last answer.
void serve(benchmark::State& state, const std::string& path)
{
    const EmbeddedFiles files(generated_frontend_table());
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto served = files.serve(path, kProductionPolicy);
        bytes = served.value.body.size();
        benchmark::DoNotOptimize(served);
    }
    state.SetLabel(path + " " + std::to_string(bytes) + " bytes");
}

void BM_ServeIndex(benchmark::State& state)
{
    serve(state, "/index.html");
}
void BM_ServeMainModule(benchmark::State& state)
{
    // The key is looked up while the argument is evaluated, before the timed loop starts.
    serve(state, key_like("/assets/index-", ".js"));
}
void BM_ServeFont(benchmark::State& state)
{
    serve(state, key_like("/assets/", ".woff2"));
}
BENCHMARK(BM_ServeIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServeMainModule)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServeFont)->Unit(benchmark::kMillisecond);

// Start (port, token, spawn, handshake) and shutdown of the real backend.
void BM_BackendStartAndShutdown(benchmark::State& state)
{
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/bench-shell-XXXXXX";
    const fs::path dir = ::mkdtemp(pattern);
    fs::create_directories(dir / "res");
    fs::create_symlink(OMBRELIX_BACKEND_PROGRAM, dir / "res" / "ombrelix-backend");
    // The settings live inside the temporary folder, so remove_all clears them with the rest.
    const SettingsStore store{StoreLocation{dir / "cfg", std::nullopt}};
    SupervisorOptions options;
    options.pause = std::chrono::milliseconds(500);
    double start_ms = 0, stop_ms = 0;
    for (auto _ : state) {
        // Three clock readings split each round into start and shutdown, which the benchmark's own
        // time would show only as a sum.
        const auto t0 = std::chrono::steady_clock::now();
        auto started = start_backend(dir / "res", store, options);
        const auto t1 = std::chrono::steady_clock::now();
        // A failed start ends the loop before shutdown is called on the value; the folder is still
        // removed below.
        if (started.err) {
            state.SkipWithError(started.err.text().c_str());
            break;
        }
        started.value->shutdown();
        const auto t2 = std::chrono::steady_clock::now();
        start_ms += std::chrono::duration<double, std::milli>(t1 - t0).count();
        stop_ms += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    // kAvgIterations divides the sum by the number of rounds: 3 000 ms over 10 rounds shows as
    // 300.
    state.counters["start_ms"] = benchmark::Counter(start_ms, benchmark::Counter::kAvgIterations);
    state.counters["shutdown_ms"] = benchmark::Counter(stop_ms, benchmark::Counter::kAvgIterations);
    fs::remove_all(dir);
}
BENCHMARK(BM_BackendStartAndShutdown)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
