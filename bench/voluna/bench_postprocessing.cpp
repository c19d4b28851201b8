// One post-processing pass of the spherical capacitor (bench/voluna/
// sphere_capacitor.sh solves it first and writes its request): a fresh run
// wrapper reloads the problem, restores the saved solution and writes the
// requested field file ("E_Field", one cell vector per tetrahedron) with
// its outline, as runnex does for a pass folder. The problem base is named
// by VOLUNA_SPHERE_PROBLEM; without it the benchmark is skipped.
// Counters: seconds per phase and in all, tetrahedra, peak resident GB.
#include "CFem3dRunWrapper.h"
#include "Fem3d_Mesh.h"
#include "fem3d_ElementList.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>

namespace {

double seconds_since(std::chrono::steady_clock::time_point& last)
{
    const auto now = std::chrono::steady_clock::now();
    const double s = std::chrono::duration<double>(now - last).count();
    last = now;
    return s;
}

void BM_SpherePostProcessingPass(benchmark::State& state)
{
    const char* problem = std::getenv("VOLUNA_SPHERE_PROBLEM");
    if (problem == nullptr) {
        state.SkipWithError(
            "VOLUNA_SPHERE_PROBLEM names no problem (run bench/voluna/sphere_capacitor.sh)");
        return;
    }
    for (auto _ : state) {
        auto last = std::chrono::steady_clock::now();
        const auto start = last;
        CFem3dRunWrapper w;
        w.reload_problem(problem, "es", nullptr, nullptr, nullptr, nullptr, -1);
        const double reload = seconds_since(last);
        w.restore_solution(0, w.mesh->subproblem);
        w.restore_source(-1);
        const double restore = seconds_since(last);
        double frequency = 0.0;
        if (w.OperateProcess(1, frequency, -1, 0, 99) != 0) {
            state.SkipWithError("the request was not answered");
            return;
        }
        const double field = seconds_since(last);
        state.counters["reload_s"] = reload;
        state.counters["restore_s"] = restore;
        state.counters["field_vtk_s"] = field;
        state.counters["pass_s"] = std::chrono::duration<double>(last - start).count();
        state.counters["tetrahedra"] = w.mesh->elements->count;
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        state.counters["peak_GB"] = static_cast<double>(usage.ru_maxrss) / (1024.0 * 1024.0);
    }
}
BENCHMARK(BM_SpherePostProcessingPass)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
