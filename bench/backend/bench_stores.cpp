// Store figures on the machine's disk:
// - ArtifactPut8x200MB: 8 threads put the same 200 MB stream into one
//   artifact store; counters: the peak resident memory above the level
//   before (rss_growth_MB, the kernel's peak reset first) and the blobs left
//   (blobs, 1 when content is stored once).
// - ListingDuringImport1GiB: a 1 GiB stream is imported as a mesh
//   generation while a second thread lists the projects every 10 ms;
//   counters: the slowest and the median listing (max_listing_ms,
//   p50_listing_ms) and the import's duration (import_s).
#include "FileStore.h"
#include "FilesystemStore.h"
#include "byte_stream.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kor;
using namespace kor::app;
using kor::bench::Pattern;
using kor::bench::status_kb;
namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

namespace {

std::string temp_root()
{
    std::string templ = (fs::temp_directory_path() / "kor-bench-XXXXXX").string();
    return ::mkdtemp(templ.data());
}

void BM_ArtifactPut8x200MB(benchmark::State& state)
{
    constexpr std::int64_t kBytes = 200LL * 1000 * 1000;
    const std::string root = temp_root();
    auto store = artifactstore::FilesystemStore::New(root + "/blobs").value;
    for (auto _ : state) {
        kor::bench::reset_peak_rss();
        const long before = status_kb("VmRSS");
        std::atomic<int> failed{0};
        std::vector<std::thread> putters;
        for (int t = 0; t < 8; ++t)
            putters.emplace_back([&] {
                Pattern stream(kBytes);
                failed += store->Put(Context::background(), stream).err ? 1 : 0;
            });
        for (auto& t : putters)
            t.join();
        const long peak = status_kb("VmHWM");
        int blobs = 0;
        for (const auto& e : fs::recursive_directory_iterator(root + "/blobs"))
            blobs += e.is_regular_file() ? 1 : 0;
        if (failed)
            state.SkipWithError("a put failed");
        state.counters["rss_growth_MB"] = static_cast<double>(peak - before) / 1024.0;
        state.counters["blobs"] = blobs;
        state.SetBytesProcessed(8 * kBytes);
    }
    fs::remove_all(root);
}
BENCHMARK(BM_ArtifactPut8x200MB)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_ListingDuringImport1GiB(benchmark::State& state)
{
    constexpr std::int64_t kBytes = 1LL << 30;
    const std::string root = temp_root();
    for (auto _ : state) {
        fileStore store(root + "/projects");
        for (int p = 0; p < 20; ++p) {
            Project project;
            project.ProjectID = "p" + std::to_string(p);
            project.WorkspaceVersion = 3;
            store.CreateProject(project);
        }
        std::atomic<bool> done{false};
        std::vector<double> latencies;
        std::thread lister([&] {
            while (!done) {
                const auto t0 = SteadyClock::now();
                store.ListProjects();
                latencies.push_back(
                    std::chrono::duration<double, std::milli>(SteadyClock::now() - t0).count());
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        const auto t0 = SteadyClock::now();
        Pattern stream(kBytes);
        const auto saved =
            store.SaveNextGenerationAssetReader("p0", kAssetKindMesh, "big.prbmsh", stream, false);
        const double seconds = std::chrono::duration<double>(SteadyClock::now() - t0).count();
        done = true;
        lister.join();
        if (saved.err)
            state.SkipWithError(saved.err.text().c_str());
        std::sort(latencies.begin(), latencies.end());
        state.counters["max_listing_ms"] = latencies.empty() ? 0 : latencies.back();
        state.counters["p50_listing_ms"] = latencies.empty() ? 0 : latencies[latencies.size() / 2];
        state.counters["listings"] = static_cast<double>(latencies.size());
        state.counters["import_s"] = seconds;
        store.Close();
    }
    fs::remove_all(root);
}
BENCHMARK(BM_ListingDuringImport1GiB)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace
