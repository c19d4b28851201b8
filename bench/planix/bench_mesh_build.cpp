// Building a Planix mesh from coordinates and vertex triples as a mesh
// reader does: chained point and triangle lists, the edge list, the points'
// neighbour edges. Reports time per triangle and the process's peak
// resident size per triangle (getrusage, so the largest case dominates).
#include "structured_square.h"

#include <benchmark/benchmark.h>

#include <cmath>

#include <malloc.h>

namespace {

using namespace planix_bench;

void BM_BuildMesh(benchmark::State& state)
{
    const int n = static_cast<int>(std::lround(std::sqrt(state.range(0) / 2.0)));
    // Keep freed heap pages between runs, so that the measured runs time the
    // build and not the kernel handing the same pages out again.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    const MeshInput in = structured_square(n);
    const auto n_triangles = static_cast<double>(in.triangles.size());
    for (auto _ : state) {
        auto mesh = build_mesh(in, static_cast<int>(state.range(1)));
        benchmark::DoNotOptimize(mesh->edges->count);
        state.PauseTiming();
        mesh.reset();
        state.ResumeTiming();
    }
    state.counters["triangles"] = n_triangles;
    state.counters["ns_per_triangle"] =
        benchmark::Counter(n_triangles * static_cast<double>(state.iterations()) * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["peak_rss_bytes_per_triangle"] = peak_rss_bytes() / n_triangles;
}

} // namespace

// Arguments: triangles, stage. The warm-up run pays the first touch of the
// heap's pages, which a loaded virtual machine makes several times dearer
// than the build itself; the measured runs reuse them, as a solver that
// re-reads its mesh does. For the cold one-shot figure run one case alone
// with --benchmark_min_warmup_time=0 --benchmark_repetitions=N: the first
// repetition builds on fresh memory, the others show the steady state.
BENCHMARK(BM_BuildMesh)
    ->ArgsProduct({{100000, 1000000}, {kLists, kEdges, kNeighbours, kGrouped}})
    ->MinWarmUpTime(0.5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
