// The field-circuit run of the coax case (coax_case.h) at about 146 000
// nodes: the inner conductor in series with R = 1 mOhm and L_ext = 1 uH,
// driven by a 1 mV step (tau = 3.7 ms), dt = tau/100, through the
// magnetostatic entry as `runnex ... ms` runs it (numbering, assembly,
// factorisation, steps, one solution record per step, the current table).
// Ranges: 0 steps (set-up and initial state only), 1 step and 1 000 steps;
// counters in processor seconds: "run" the whole entry, "per_step" the
// run's steps after the first, "first_step" the first step (run with one
// step minus run without). Without motion the field block is factorised
// once and eliminated, so a later step solves the circuit equations only and
// saves its field beside the shared sources. Run with OMP_NUM_THREADS=1
// OPENBLAS_NUM_THREADS=1 for single-thread figures.
#include "coax_case.h"
#include "quiet_stdout.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_MagnetoStatic.h"
#include "fem2d_Parser.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <numbers>
#include <string>

#include <unistd.h>

namespace {

constexpr int kRingsPerMm = 43;                      // about 146 000 nodes
constexpr double kR = 1e-3, kLext = 1e-6, kV = 1e-3; // ohm, H, V

double cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

struct Folder {
    std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("planix_bench_fc_" + std::to_string(::getpid()));
    ~Folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

// The case with steps time steps; returns its base path.
std::string write_case(const Folder& folder, int steps)
{
    const std::filesystem::path dir = folder.root / std::to_string(steps) / "output";
    std::filesystem::create_directories(dir);
    const double mu0 = 4e-7 * std::numbers::pi;
    const double L =
        kLext + mu0 / (8 * std::numbers::pi) + mu0 / (2 * std::numbers::pi) * std::log(5.0);
    const double dt = L / kR / 100;
    ms_files::write_prbmsh((dir / "Kor.prbmsh").string(), coax_case::mesh(kRingsPerMm));
    ms_files::write_text((dir / "Kor.json").string(),
                         ms_files::coax_circuit_json(
                             {{"inner", kR, kLext, kV, 90.0, 0.0, 0.0, {1}, {}}}, dt, steps));
    return (dir / "Kor").string();
}

double run_seconds(const std::string& base)
{
    ombrelix_bench::QuietStdout quiet;
    auto sys = std::make_unique<Fem2d_Sys>(2, base.c_str());
    sys->initiation_sys(base.c_str(), false);
    auto mesh = std::make_unique<Fem2d_Mesh>();
    fem2d_Parser().get_input_data(nullptr, sys.get(), mesh.get(), base.c_str(), nullptr);
    const double start = cpu_seconds();
    fem2d_MagnetoStatic().fem2d_magnetostatic(sys.get(), mesh.get());
    const double seconds = cpu_seconds() - start;
    sys.reset();
    mesh.reset();
    return seconds;
}

void BM_CoaxFieldCircuit(benchmark::State& state)
{
    Folder folder;
    const int steps = static_cast<int>(state.range(0));
    const std::string base = write_case(folder, steps);
    const std::string base0 = write_case(folder, 0), base1 = write_case(folder, 1);
    double run = 0.0, first = 0.0, later = 0.0;
    for (auto _ : state) {
        const double r0 = run_seconds(base0), r1 = run_seconds(base1), r = run_seconds(base);
        run += r;
        first += r1 - r0;
        later += steps > 1 ? (r - r1) / (steps - 1) : 0.0;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["run"] = run / n;
    state.counters["first_step"] = first / n;
    state.counters["per_step"] = later / n;
}

} // namespace

BENCHMARK(BM_CoaxFieldCircuit)->Arg(1)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond);
