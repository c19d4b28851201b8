// The loss sweep of a surface-magnet machine: one pole pair of an
// 8-pole-pair machine (a 45-degree sector) with linear iron, turned
// through 100 steps of 0.45 degrees at 3000 rpm, torque and three-term
// core loss of every step.
//   BM_LossSweep: the sweep (the numbering of the unknowns made once,
//     each step assembled and solved anew, then the losses of all steps).
//   BM_StaticSolves: the magnetostatic entry on the same model without
//     its motion, 100 times: the sweep should cost at most 1.2 times as much.
//   BM_PodSample: the time per sample of the POD reduced run with 20 basis
//     vectors (numbering, assembly, projection, the 20 x 20 solve, the
//     restored field and its torque), for one sample at the problem's
//     values and over a current sweep of 10 samples (the numbering and the
//     stiffness made once, each sample assembling its right-hand side),
//   BM_PodAngleSample: the same over a rotor-angle sweep of 10 samples, the
//     band turned and the system numbered and assembled for each sample,
//     against
//   BM_FullSolve: one static solve of the same mesh by the same road
//     (numbering, assembly, the direct solve, the field): the sample should
//     cost at most a fifth of it.
// The argument is the number of angular cells (nodes = 1 + (cells + 1) x 101
// rings). Run with OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 for the
// single-thread figures.
#include "quiet_stdout.h"
#include "read_model.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_MOR.h"
#include "fem2d_MagnetoStatic.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_Parser.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_TriangleList.h"
#include "fem_Param.h"
#include "fem_Source.h"
#include "fem_SourceList.h"

#include "spm_machine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace {

namespace spm = spm_machine;
using ombrelix_bench::QuietStdout;

constexpr int kSteps = 100;

spm::Machine machine(int cells)
{
    spm::Machine m;
    m.n_theta = cells;
    m.rotor_rings = 50;
    m.air_rings = 49;
    return m;
}

struct Cases {
    std::map<int, std::string> bases;
    std::filesystem::path root = std::filesystem::temp_directory_path() /
                                 ("planix_bench_motor_loss_" + std::to_string(::getpid()));
    ~Cases()
    {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    const std::string& base(int cells)
    {
        auto found = bases.find(cells);
        if (found != bases.end())
            return found->second;
        const auto folder = root / std::to_string(cells);
        std::filesystem::create_directories(folder);
        const spm::Machine m = machine(cells);
        const ms_files::Mesh mesh = spm::mesh(m);
        ms_files::write_prbmsh((folder / "Kor.prbmsh").string(), mesh);
        spm::Settings s;
        s.drive_mode = 1;
        s.target_current = 20.0;
        s.k_h = 0.02;
        s.k_c = 5e-5;
        s.k_e = 1e-3;
        std::ofstream(folder / "Kor.json") << spm::json(m, mesh, s, true);
        return bases.emplace(cells, (folder / "Kor").string()).first->second;
    }
};

Cases& cases()
{
    static Cases c;
    return c;
}

struct Model : planix_bench::ReadModel {
    explicit Model(const std::string& base) : ReadModel(base)
    {
        sys->motion_list->head->steps_motion = kSteps - 1;
        mesh->triangles->triangle_domain_identification(mesh->domains, sys->problem_type);
        sys->motor_app_state = true;
        sys->motor_current = sys->target_current;
    }
};

void BM_LossSweep(benchmark::State& state)
{
    const std::string& base = cases().base(static_cast<int>(state.range(0)));
    int nodes = 0;
    double loss = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        auto model = std::make_unique<Model>(base);
        nodes = model->mesh->points->count;
        state.ResumeTiming();
        QuietStdout quiet;
        fem2d_MagnetoStatic ms;
        ms.fem2d_sys = model->sys.get();
        ms.fem2d_mesh = model->mesh.get();
        double unused = 0.0, tau = 0.0, h = 0, c = 0, e = 0, T = 0, hi = 0.0;
        double lo = std::numeric_limits<double>::infinity();
        ms.vector_potential_solver_calculate_Loss(unused, tau, loss, h, c, e, T, hi, lo, false);
        state.PauseTiming();
        model.reset();
        state.ResumeTiming();
    }
    state.counters["nodes"] = nodes;
    state.counters["steps"] = kSteps;
    state.counters["core_loss_W"] = loss;
}

void BM_StaticSolves(benchmark::State& state)
{
    const std::string& base = cases().base(static_cast<int>(state.range(0)));
    int nodes = 0;
    for (auto _ : state) {
        for (int k = 0; k < kSteps; ++k) {
            state.PauseTiming();
            auto model = std::make_unique<Model>(base);
            model->sys->motion_list->enabled = false; // the static road
            nodes = model->mesh->points->count;
            state.ResumeTiming();
            {
                QuietStdout quiet;
                fem2d_MagnetoStatic ms;
                ms.fem2d_magnetostatic(model->sys.get(), model->mesh.get());
            }
            state.PauseTiming();
            model.reset();
            state.ResumeTiming();
        }
    }
    state.counters["nodes"] = nodes;
    state.counters["solves"] = kSteps;
}

// The model without its motion (its band would be set up by the reduced
// run only), put back for the model's own cleanup, and without sweeps.
struct StillModel : Model {
    fem2d_MotionList* motions;
    explicit StillModel(const std::string& base) : Model(base), motions(sys->motion_list)
    {
        sys->motion_list = nullptr;
        for (fem_Param* p : sys->parameters)
            p->is_bound = false; // one sample at the problem's values
    }
    ~StillModel() { sys->motion_list = motions; }
};

constexpr int kBasisVectors = 20;

// A current sweep of the reduced run: the current density of phase belt
// "A" over samples values from half to one and a half times its own.
void sweep_current(Fem2d_Sys& sys, int samples)
{
    if (samples < 2)
        return;
    fem_Source* belt = nullptr;
    for (fem_Source* s : sys.source_list->sources)
        if (s && s->source_name && std::string(s->source_name) == "A")
            belt = s;
    if (!belt)
        throw std::runtime_error("the machine has no belt A");
    auto* p = new fem_Param();
    p->id = static_cast<int>(sys.parameters.size()) + 1;
    p->set_name("current");
    p->set_min(0.5 * belt->scalar_value);
    p->set_max(1.5 * belt->scalar_value);
    p->set_num_samples(samples);
    p->sampling("equal-spaced", nullptr, samples);
    p->is_bound = true;
    p->value_ptr = &belt->scalar_value;
    sys.parameters.push_back(p); // the system frees it
}

// The model with its band and a sweep of the rotor angle over samples
// angles 0.45 degrees apart (the loss sweep's step): the band turns and
// reconnects for every sample.
struct TurningModel : Model {
    explicit TurningModel(const std::string& base, int samples) : Model(base)
    {
        for (fem_Param* p : sys->parameters)
            p->is_bound = false;
        auto* p = new fem_Param();
        p->id = static_cast<int>(sys->parameters.size()) + 1;
        p->set_name("theta");
        p->set_min(0.0);
        p->set_max(0.45 * (samples - 1));
        p->set_num_samples(samples);
        p->sampling("equal-spaced", nullptr, samples);
        p->is_bound = true;
        p->value_ptr = &sys->rotor_angle;
        sys->parameters.push_back(p); // the system frees it
    }
};

// One reduced run of the model with 20 basis vectors: its wall seconds
// per sample into wall, its processor seconds per sample added to cpu.
template <class M> void time_pod_run(M& model, double& wall, double& cpu)
{
    // The numbering writes the prescribed values into the mesh's arrays.
    fem2d_Solution values;
    values.solution_vector_allocation(model.mesh.get(), model.sys->problem_type, nullptr);
    auto mor = std::make_unique<fem2d_MOR>(model.sys.get(), model.mesh.get(), true);
    // Any 20 vectors cost as much as a snapshot basis.
    mor->real_basis = new double*[kBasisVectors];
    for (int b = 0; b < kBasisVectors; ++b) {
        mor->real_basis[b] = new double[static_cast<std::size_t>(mor->num_dofs)];
        for (int i = 0; i < mor->num_dofs; ++i)
            mor->real_basis[b][i] = std::sin(0.001 * (b + 1) * i);
    }
    mor->num_basis = kBasisVectors;
    {
        QuietStdout quiet;
        mor->allocate_reduced_solution_labels(model.sys->parameters);
    }
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpu_start = std::clock();
    {
        QuietStdout quiet;
        fem2d_MagnetoStatic ms;
        ms.mor_pod(model.sys.get(), model.mesh.get(), mor.get());
    }
    const std::chrono::duration<double> run = std::chrono::steady_clock::now() - start;
    wall = run.count() / mor->num_samples;
    cpu += static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC / mor->num_samples;
}

// make(base, samples) gives the model with its sweep.
template <class Make> void pod_sample_bench(benchmark::State& state, Make make)
{
    const std::string& base = cases().base(static_cast<int>(state.range(0)));
    const int samples = static_cast<int>(state.range(1));
    int nodes = 0;
    double cpu = 0.0; // processor seconds per sample, summed over the runs
    int runs = 0;
    for (auto _ : state) {
        auto model = make(base, samples);
        nodes = model->mesh->points->count;
        double wall = 0.0;
        time_pod_run(*model, wall, cpu);
        state.SetIterationTime(wall);
        ++runs;
    }
    state.counters["nodes"] = nodes;
    state.counters["basis"] = kBasisVectors;
    state.counters["samples"] = samples;
    state.counters["cpu_s"] =
        runs > 0 ? cpu / runs : 0.0; // per sample: a busy machine inflates the wall time
}

void BM_PodSample(benchmark::State& state)
{
    pod_sample_bench(state, [](const std::string& base, int samples) {
        auto model = std::make_unique<StillModel>(base);
        sweep_current(*model->sys, samples);
        return model;
    });
}

// A sample of a rotor-angle sweep: the band turned to each sample's angle.
void BM_PodAngleSample(benchmark::State& state)
{
    pod_sample_bench(state, [](const std::string& base, int samples) {
        return std::make_unique<TurningModel>(base, samples);
    });
}

void BM_FullSolve(benchmark::State& state)
{
    const std::string& base = cases().base(static_cast<int>(state.range(0)));
    int nodes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto model = std::make_unique<StillModel>(base);
        nodes = model->mesh->points->count;
        fem2d_Solution record;
        state.ResumeTiming();
        {
            QuietStdout quiet;
            fem2d_MagnetoStatic ms;
            ms.fem2d_sys = model->sys.get();
            ms.fem2d_mesh = model->mesh.get();
            record.solution_vector_allocation(model->mesh.get(), model->sys->problem_type, nullptr);
            ms.solution = &record;
            ms.set_nonlinear_flag(false);
            ms.vector_potential_solver_parametric();
            ms.solution = nullptr;
        }
        state.PauseTiming();
        model.reset();
        state.ResumeTiming();
    }
    state.counters["nodes"] = nodes;
}

} // namespace

// 480 cells: about 49 000 nodes.
BENCHMARK(BM_LossSweep)->Arg(480)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_StaticSolves)->Arg(480)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_PodSample)
    ->Args({480, 1})
    ->Args({480, 10})
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK(BM_PodAngleSample)
    ->Args({480, 10})
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK(BM_FullSolve)->Arg(480)->Unit(benchmark::kSecond)->Iterations(3);
