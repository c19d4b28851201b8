// The magnetostatic slip-boundary sweep of a magnetised rotor in a stator
// of air with an iron quarter at its rim (the cylinder mesh of the motion
// tests, nr x 72 x nz cells, about 6 nr 72 nz tetrahedra), 36 positions of
// 10 degrees, against 36 static solves of the same mesh, and the
// re-pairing of one step (turn and new links) alone. Counters: positions,
// tetrahedra, and the peak resident memory each adds over the resident
// memory before its problem is read, both cases after one unmeasured solve
// of their size (warm_up). After the table, each size's figures
// with the verdicts of the goals: the sweep at most 1.5 times the 36 solves,
// one re-pairing at most 5 % of a solve, the sweep's peak within 5 % of one
// solve's.
#include "goal_verdicts.h"
#include "quiet_stdout.h"
#include "slip_rotor_case.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_Bndcd.h"
#include "fem3d_BndcdList.h"
#include "fem3d_MagnetoStatic.h"
#include "fem3d_Motion.h"
#include "fem3d_Parser.h"

#include "../support/resident_memory.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kPhiCells = bench_support::kRotorPhiCells;
constexpr int kPositions = 36;

using ombrelix_bench::QuietStdout;
using Clock = std::chrono::steady_clock;

ombrelix_bench::GoalVerdicts verdicts({
    {"sweep against the static solves", "sweep_s", "static_solves_s", 1.5},
    {"one re-pairing against one solve", "re_pairing_s", "one_solve_s", 0.05},
    {"peak of the sweep against one solve's", "sweep_peak_bytes", "one_solve_peak_bytes", 1.05},
});

std::string size_label(const benchmark::State& state)
{
    return std::to_string(6 * state.range(0) * kPhiCells * state.range(1)) + " tetrahedra";
}

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Folders written so far, removed when the program ends.
struct GeneratedFolders {
    std::vector<std::filesystem::path> folders;
    ~GeneratedFolders()
    {
        for (const auto& f : folders)
            std::filesystem::remove_all(f);
    }
};

// The case folder of one size and step count, written once per process.
std::string case_base(int n_r, int n_z, int steps)
{
    static GeneratedFolders generated;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("voluna_slip_" + std::to_string(::getpid()) + "_" + std::to_string(n_r) + "_" +
         std::to_string(n_z) + "_" + std::to_string(steps));
    const std::string base = (folder / "Kor").string();
    if (std::filesystem::exists(base + ".json"))
        return base;
    std::filesystem::create_directories(folder);
    generated.folders.push_back(folder);
    bench_support::write_slip_rotor_case(base, n_r, n_z, steps);
    return base;
}

struct Problem {
    Fem3d_Sys sys{0};
    Fem3d_Mesh mesh;

    explicit Problem(const std::string& base)
    {
        QuietStdout quiet;
        sys.initiation_sys(base.c_str());
        fem3d_Parser parser;
        parser.get_input_data(nullptr, &sys, &mesh, nullptr, -1);
    }
    int solve()
    {
        QuietStdout quiet;
        fem3d_MagnetoStatic ms;
        return ms.fem3d_magnetostatic(&sys, &mesh);
    }
};

// One unmeasured static solve of the size before its first measured case:
// a process's first solve also pays once for its libraries' buffers and
// threads' heaps (about 90 MB on 31 104 tetrahedra), which would count
// against whichever case ran first.
void warm_up(int n_r, int n_z)
{
    static std::set<std::pair<int, int>> warmed;
    if (!warmed.insert({n_r, n_z}).second)
        return;
    Problem problem(case_base(n_r, n_z, 0));
    problem.solve();
}

void count(benchmark::State& state, int positions)
{
    const double n_r = static_cast<double>(state.range(0)),
                 n_z = static_cast<double>(state.range(1));
    state.counters["positions"] = positions;
    state.counters["tetrahedra"] = 6.0 * n_r * kPhiCells * n_z;
}

void BM_SlipSweep(benchmark::State& state)
{
    warm_up(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const std::string base = case_base(static_cast<int>(state.range(0)),
                                       static_cast<int>(state.range(1)), kPositions - 1);
    double peak_over_start = 0.0, solving = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        reset_peak_resident();
        const double start = resident_bytes();
        auto problem = std::make_unique<Problem>(base);
        state.ResumeTiming();
        const auto begin = Clock::now();
        if (problem->solve() != 0)
            state.SkipWithError("the sweep failed");
        solving += seconds_since(begin);
        state.PauseTiming();
        peak_over_start = std::max(peak_over_start, peak_resident_bytes() - start);
        problem.reset();
        state.ResumeTiming();
    }
    count(state, kPositions);
    state.counters["peak_bytes_added"] = peak_over_start;
    verdicts.record(size_label(state), "sweep_s",
                    solving / static_cast<double>(state.iterations()));
    verdicts.record(size_label(state), "sweep_peak_bytes", peak_over_start);
}

void BM_StaticSolves(benchmark::State& state)
{
    warm_up(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const std::string base =
        case_base(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 0);
    double peak_over_start = 0.0, solving = 0.0;
    for (auto _ : state) {
        for (int p = 0; p < kPositions; ++p) {
            state.PauseTiming();
            reset_peak_resident();
            const double start = resident_bytes();
            auto problem = std::make_unique<Problem>(base);
            state.ResumeTiming();
            const auto begin = Clock::now();
            if (problem->solve() != 0)
                state.SkipWithError("a static solve failed");
            solving += seconds_since(begin);
            state.PauseTiming();
            peak_over_start = std::max(peak_over_start, peak_resident_bytes() - start);
            problem.reset();
            state.ResumeTiming();
        }
    }
    count(state, kPositions);
    state.counters["peak_bytes_added"] = peak_over_start;
    const double per_sweep = solving / static_cast<double>(state.iterations());
    verdicts.record(size_label(state), "static_solves_s", per_sweep);
    verdicts.record(size_label(state), "one_solve_s", per_sweep / kPositions);
    verdicts.record(size_label(state), "one_solve_peak_bytes", peak_over_start);
}

// One step's turn and re-pairing, back and forth, without solving.
void BM_RePairing(benchmark::State& state)
{
    const std::string base = case_base(static_cast<int>(state.range(0)),
                                       static_cast<int>(state.range(1)), kPositions - 1);
    Problem problem(base);
    fem3d_Motion* motion = problem.sys.motions->head;
    fem3d_SlipBndr* slip = problem.sys.bndcd_list->slip.head;
    const double step = motion->step_angle * std::numbers::pi / 180.0;
    double sign = 1.0;
    const auto begin = Clock::now();
    for (auto _ : state) {
        problem.mesh.update_mesh_rotation(motion, sign * step, nullptr);
        slip->update_matching_edges(1);
        sign = -sign;
    }
    const double elapsed = seconds_since(begin);
    count(state, 1);
    verdicts.record(size_label(state), "re_pairing_s",
                    elapsed / static_cast<double>(state.iterations()));
}

// 12 x 72 x 28 cells: 145 152 tetrahedra; 6 x 72 x 12: 31 104.
BENCHMARK(BM_SlipSweep)
    ->Args({6, 12})
    ->Args({12, 28})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_StaticSolves)
    ->Args({6, 12})
    ->Args({12, 28})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_RePairing)
    ->Args({6, 12})
    ->Args({12, 28})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
