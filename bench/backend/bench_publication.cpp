// A result publication whose outputs total 2 GiB, on the machine's disk:
// the solve's raw output (256 MiB) is placed in the work folder, the tool
// (in process) writes a 1 GiB canonical result and a field-frame series of
// two 512 MiB frames, and the service seals them all into the artifact
// store and commits the result set. Counters: the peak resident memory
// above the level before (rss_growth_MB, the kernel's peak reset first;
// the goal is below 64 MB, so nothing is held whole) and the bytes sealed.
#include "FilesystemStore.h"
#include "MemoryRepository.h"
#include "PublicationService.h"
#include "ResultSetMemoryRepository.h"
#include "byte_stream.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

using namespace kor;
using namespace kor::resultpublisher;
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kMiB = 1LL << 20;
constexpr std::int64_t kRawBytes = 256 * kMiB;
constexpr std::int64_t kCanonicalBytes = 1024 * kMiB;
constexpr std::int64_t kFrameBytes = 512 * kMiB;

const char* const kReport = R"({"canonical": "output/result.vtu", "dimension": 3, "domain_ids": [1],
 "supports": [], "fields": [], "globals": [],
 "series": [{"id": "flux", "label": "Flux", "kind": "field_frames", "quantity": "flux", "field_name": "B",
             "field_association": "point", "field_components": 3, "topology_policy": "fixed",
             "parameter": {"id": 1, "name": "t", "sampling_type": "uniform", "num_samples": 2, "range": [0, 1]},
             "frames": [{"path": "output/series/f0.vtu", "index": 0, "sample_id": 1, "parameter_value": 0, "topology_hash": "h"},
                        {"path": "output/series/f1.vtu", "index": 1, "sample_id": 2, "parameter_value": 1, "topology_hash": "h"}]}]})";

Error write_stream(const std::string& path, std::int64_t bytes, std::uint64_t seed)
{
    fs::create_directories(fs::path(path).parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return Error::make("open " + path);
    bench::Pattern stream(bytes, seed);
    std::string buf(kMiB, '\0');
    Error err;
    for (;;) {
        const auto got = stream.read(buf.data(), buf.size());
        if (got.value == 0)
            break;
        if (::write(fd, buf.data(), got.value) != static_cast<ssize_t>(got.value)) {
            err = Error::make("write " + path);
            break;
        }
    }
    ::close(fd);
    return err;
}

// The tool: writes its outputs with a 1 MiB buffer, as a separate program would.
class StreamingTool final : public Finalizer {
public:
    Result<Finalization> Finalize(const Context&, const std::string& workDir,
                                  const std::string&) override
    {
        Error e = write_stream(workDir + "/output/result.vtu", kCanonicalBytes, 1);
        if (!e)
            e = write_stream(workDir + "/output/series/f0.vtu", kFrameBytes, 2);
        if (!e)
            e = write_stream(workDir + "/output/series/f1.vtu", kFrameBytes, 3);
        if (e)
            return {{}, e};
        return decodeFinalizationReport(kReport);
    }
    std::string Identity() override { return "bench-tool"; }
};

void BM_Publish2GiBOutputs(benchmark::State& state)
{
    std::string templ = (fs::temp_directory_path() / "kor-bench-XXXXXX").string();
    const std::string root = ::mkdtemp(templ.data());
    const Context ctx = Context::background();
    for (auto _ : state) {
        state.PauseTiming();
        auto store = artifactstore::FilesystemStore::New(root + "/blobs").value;
        runtime::MemoryRepository runtimeRepo;
        MemoryRepository results(&runtimeRepo);
        bench::Pattern raw(kRawBytes, 4);
        const auto rawArtifact = store->Put(ctx, raw).value;
        auto job = runtimeRepo.SubmitJob(ctx, {"p1", "rev1", "run", std::string(64, 'a')}).value;
        const auto solve = runtimeRepo.ClaimOperation(
            ctx, {job.Operations[0].ID, "solver", std::chrono::minutes(1)});
        runtimeRepo.StartAttempt(ctx, {solve.value.ID, "solver", "w"});
        runtime::CompleteAttemptCommand done{
            solve.value.ID,
            "solver",
            "SUCCEEDED",
            0,
            "",
            "",
            false,
            {},
            {{"raw/output/Kor.korres", rawArtifact.ID, rawArtifact.Size}}};
        runtimeRepo.CompleteAttempt(ctx, done);
        StreamingTool tool;
        ServiceOptions options;
        options.ProjectsRoot = root + "/projects";
        options.WorkerID = "backend-bench";
        auto service = Service::New(&runtimeRepo, &results, store.get(), &tool, options).value;
        state.ResumeTiming();

        bench::reset_peak_rss();
        const long before = bench::status_kb("VmRSS");
        const auto out = service->Publish(ctx, job.Job.ID);
        const long peak = bench::status_kb("VmHWM");
        if (out.err)
            state.SkipWithError(out.err.text().c_str());
        state.counters["rss_growth_MB"] = static_cast<double>(peak - before) / 1024.0;
        state.SetBytesProcessed(kRawBytes + kCanonicalBytes + 2 * kFrameBytes);
        state.PauseTiming();
        fs::remove_all(root + "/projects");
        fs::remove_all(root + "/blobs");
        state.ResumeTiming();
    }
    fs::remove_all(root);
}
BENCHMARK(BM_Publish2GiBOutputs)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace
