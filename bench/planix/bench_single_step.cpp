// The single transient step of a saturable slab beside a current sheet
// (A = 0 at x = 0), called again and again as a host steps a reduced model:
// the time per call and how much the heap grows per call (mallinfo2's bytes
// in use after the calls minus before, over the calls), which stays near 0
// while every call reuses the one solution record and its arrays.
#include "ms_problem_files.h"
#include "read_model.h"

#include "Fem2d_Sys.h"
#include "fem2d_MagnetoDynamicTransient.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>

namespace {

constexpr double kMu0 = 4e-7 * std::numbers::pi;
constexpr double kA = 0.01, kW = 0.0025, kSigma = 1e7;  // m, m, S/m
constexpr double kDrive = 2e7;                          // A/m^2

// H(B) of a smooth curve saturating near 1.5 T.
double h_of(double b)
{
    return b / (2000 * kMu0) + 500 * std::pow(b / 1.5, 12);
}

std::string slab_json()
{
    std::ostringstream j;
    j.precision(17);
    j << R"({"title": "slab", "version": "v1.1", "Unit": "m",
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "slab", "materialID": 1, "is_force": false, "is_eddycurrent": true},
    {"id": 2, "name": "sheet", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [
    {"name": "metal", "id": 1, "mu_r": {"bh_curve": {"num": 27, "H": [)";
    for (int k = 0; k <= 26; ++k)
        j << (k ? ", " : "") << h_of(0.1 * k);
    j << R"(], "B": [)";
    for (int k = 0; k <= 26; ++k)
        j << (k ? ", " : "") << 0.1 * k;
    j << R"(]}}, "sigma": )" << kSigma << R"(},
    {"name": "air", "id": 2, "mu_r": 1.0}]},
  "ProblemType": "qmst",
  "qmst": {
    "Problem Description": {"Formulation": {"type": "primal"},
      "Solver": {"type": "direct", "time": {"apply": true, "dt": 0.001, "steps": 1}}},
    "Source": {"num": 1, "items": [
      {"CurrentDensity": {"name": "J", "value": "(t>=0)*)"
      << kDrive << R"(", "v_type": "expression", "geo_type": "d", "geo_id": 2}}]},
    "Boundary Condition": {"num": 1, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 4, "name": "symmetry", "v_type": "scalar const", "value": 0.0}}]}
  }
}
)";
    return j.str();
}

// The case files, removed when the program ends.
struct Case {
    std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("planix_bench_single_step_" + std::to_string(::getpid()));
    std::string base = (root / "Kor").string();
    Case()
    {
        std::filesystem::create_directories(root);
        ms_files::write_prbmsh(base + ".prbmsh",
                               ms_files::rectangle(10, 1, (kA + kW) * 1e3, kA / 8 * 1e3,
                                                   [](double x, double) { return x < kA * 1e3 ? 1 : 2; }));
        std::ofstream(base + ".json") << slab_json();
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
    planix_bench::QuietStdout quiet;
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

}  // namespace
