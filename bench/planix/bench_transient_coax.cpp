// Linear eddy-current steps on the coaxial-cable case (coax_case.h, about
// 146 000 nodes): the inner conductor (sigma = 5.8e7 S/m) carries a current
// density switched on at t > 0, 200 backward-Euler steps of 0.1 ms (the
// diffusion time of the 1 mm conductor is about 13 ms) through the
// transient entry. Counters: the whole run, the first step (numbering,
// assembly, factorisation and its solve; timed from the entry to the
// second step's progress message) and the mean of the later steps, each in
// processor seconds, the peak resident size and that before the entry (the
// read case), whose difference holds the factors and the kept levels. Run with
// OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 for the single-thread figures.
#include "coax_case.h"
#include "progress_fixtures.h"
#include "quiet_stdout.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_MagnetoDynamicTransient.h"
#include "fem2d_Parser.h"
#include "fem2d_PointList.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using ombrelix_bench::QuietStdout;

constexpr int kRingsPerMm = 43; // about 146 000 nodes
constexpr int kSteps = 200;
constexpr double kDt = 1e-4;     // s
constexpr double kSigma = 5.8e7; // S/m

double cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

std::string transient_json()
{
    char text[2048];
    std::snprintf(text, sizeof text, R"({
  "title": "coaxial cable, switched on", "version": "v1.1", "Unit": "m",
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "conductor", "materialID": 1, "is_force": false, "is_eddycurrent": true},
    {"id": 2, "name": "insulation", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [
    {"name": "copper", "id": 1, "mu_r": 1.0, "sigma": %.17g},
    {"name": "air", "id": 2, "mu_r": 1.0}]},
  "ProblemType": "qmst",
  "qmst": {
    "Problem Description": {"Formulation": {"type": "primal"},
      "Solver": {"type": "direct", "time": {"apply": true, "dt": %.17g, "steps": %d}}},
    "Source": {"num": 1, "items": [
      {"CurrentDensity": {"name": "J", "value": "(t>0)*%.17g", "v_type": "expression", "geo_type": "d", "geo_id": 1}}]},
    "Boundary Condition": {"num": 1, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "shield", "v_type": "scalar const", "value": 0.0}}]}
  }
}
)",
                  kSigma, kDt, kSteps, coax_case::kCurrentDensity);
    return text;
}

// The case files, removed when the program ends.
struct Case {
    std::filesystem::path root = std::filesystem::temp_directory_path() /
                                 ("planix_bench_transient_" + std::to_string(::getpid()));
    std::string base;
    Case()
    {
        base = coax_case::write(root, kRingsPerMm);
        std::ofstream(base + ".json") << transient_json();
    }
    ~Case()
    {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

// Stamps the processor time at every step message.
class StepClock : public progress_fixtures::Progress {
public:
    void setMessage(const char* text) override
    {
        if (std::string(text).rfind("Solving for the ", 0) == 0)
            stamps.push_back(cpu_seconds());
    }
    std::vector<double> stamps;
};

long max_rss_kb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

void BM_CoaxEddyCurrentSteps(benchmark::State& state)
{
    static Case files;
    double run_s = 0.0, first_s = 0.0, later_s = 0.0;
    long setup_rss_kb = 0;
    int nodes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto sys = std::make_unique<Fem2d_Sys>(2, files.base.c_str());
        auto mesh = std::make_unique<Fem2d_Mesh>();
        {
            QuietStdout quiet;
            sys->initiation_sys(files.base.c_str(), false);
            fem2d_Parser parser;
            parser.get_input_data(nullptr, sys.get(), mesh.get(), files.base.c_str(), nullptr);
        }
        nodes = mesh->points->count;
        progress_fixtures::NoContext context;
        StepClock clock;
        sys->context = &context;
        sys->progress = &clock;
        setup_rss_kb = max_rss_kb();
        state.ResumeTiming();
        const double start = cpu_seconds();
        {
            QuietStdout quiet;
            fem2d_MagnetoDynamicTransient f;
            f.fem2d_transient_magneto_dynamic(sys.get(), mesh.get());
        }
        const double end = cpu_seconds();
        run_s += end - start;
        // stamps[k] opens step k + 1: the first step runs from the entry
        // to stamps[1], step k + 1 from stamps[k] to stamps[k + 1].
        if (clock.stamps.size() == static_cast<std::size_t>(kSteps)) {
            first_s += clock.stamps[1] - start;
            later_s += (end - clock.stamps[1]) / (kSteps - 1);
        }
        state.PauseTiming();
        sys->context = nullptr;
        sys->progress = nullptr;
        sys.reset();
        mesh.reset();
        state.ResumeTiming();
    }
    state.counters["nodes"] = nodes;
    state.counters["run_s"] = benchmark::Counter(run_s, benchmark::Counter::kAvgIterations);
    state.counters["first_step_s"] =
        benchmark::Counter(first_s, benchmark::Counter::kAvgIterations);
    state.counters["later_step_s"] =
        benchmark::Counter(later_s, benchmark::Counter::kAvgIterations);
    state.counters["max_rss_MB"] = static_cast<double>(max_rss_kb()) / 1024.0;
    state.counters["setup_rss_MB"] = static_cast<double>(setup_rss_kb) / 1024.0;
}

} // namespace

BENCHMARK(BM_CoaxEddyCurrentSteps)->Unit(benchmark::kSecond)->Iterations(1);
