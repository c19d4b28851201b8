// The single transient step of a saturable slab beside a current sheet
// (A = 0 at x = 0), called again and again as a host steps a reduced model:
// the time per call and how much the heap grows per call (mallinfo2's bytes
// in use after the calls minus before, over the calls), which stays near 0
// while every call reuses the one solution record and its arrays.
#include "read_model.h"
#include "saturable_slab.h"

#include "Fem2d_Sys.h"
#include "fem2d_MagnetoDynamicTransient.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace saturable_slab;

// The case files, removed when the program ends.
struct Case {
    std::filesystem::path root = std::filesystem::temp_directory_path() /
                                 ("planix_bench_single_step_" + std::to_string(::getpid()));
    std::string base = (root / "Kor").string();
    Case()
    {
        std::filesystem::create_directories(root);
        ms_files::write_prbmsh(base + ".prbmsh", slab_mesh());
        std::ofstream(base + ".json") << slab_json(curve());
    }
    ~Case()
    {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

void BM_SingleStepRepeated(benchmark::State& state)
{
    const Case files;
    planix_bench::ReadModel model(files.base);
    fem2d_MagnetoDynamicTransient step;
    step.system = model.sys.get();
    step.mesh = model.mesh.get();
    ombrelix_bench::QuietStdout quiet;
    // Two calls first: the record and the arrays a call reuses exist.
    step.fem2d_mdt_single_step_simulation(0.0);
    step.fem2d_mdt_single_step_simulation(0.0);
    const double before = static_cast<double>(mallinfo2().uordblks);
    for (auto _ : state)
        step.fem2d_mdt_single_step_simulation(0.0);
    const double after = static_cast<double>(mallinfo2().uordblks);
    state.counters["heap_growth_bytes_per_call"] =
        benchmark::Counter((after - before) / static_cast<double>(state.iterations()));
    step.clear_data();
}
BENCHMARK(BM_SingleStepRepeated)->Unit(benchmark::kMillisecond);

} // namespace
