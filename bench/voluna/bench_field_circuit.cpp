// The exported field-circuit march on a conducting box of n^3 cubes (6 n^3
// tetrahedra, 1 S/m, n x A = 0 on its sides), one process, one thread. Each
// iteration prepares the system by a magnetostatic run of the run wrapper
// (not timed) and then times one of: the whole field-circuit run entry
// (numbering, assembly, 20 backward-Euler steps with their files), or one
// uncoupled linear solve on the same numbering (assembly, factorisation and
// substitution), the cost of a first step. The march's steps after the
// first are within 15 % of the first when march / solve stays at or below
// 1 + 19 x 0.15 = 3.85 (the counter "march_over_solve", printed by the march
// benchmark from the last solve benchmark of the same size run before it).
// Files go to a temporary folder removed at exit. With
// BENCH_FIELD_CIRCUIT_CASE naming a folder that holds Kor.prbmsh and a
// magnetostatic Kor.json (bench/voluna/transient_magnetics.sh writes the
// C-core's), both benchmarks also run on that case (argument 0), in that
// folder.
#include "box_mesh.h"

#include "CFem3dRunWrapper.h"
#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_DofList.h"
#include "fem3d_ElementList.h"
#include "fem3d_FieldCircuit.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string box_json()
{
    std::string bc;
    for (int side = 1; side <= 6; ++side)
        bc += std::string(side > 1 ? ",\n" : "") +
              R"(      {"Dirichlet": {"geo_type": "p", "geo_id": )" + std::to_string(side) +
              R"(, "name": "w", "v_type": "scalar const", "value": 0.0}})";
    return R"({"title": "fc", "Unit": "m", "ProblemType": "ms",
  "Domain": {"num": 1, "items": [
    {"id": 1, "name": "core", "materialID": 1, "is_force": false, "is_eddycurrent": true}]},
  "Material": {"num": 1, "items": [{"name": "carbon", "id": 1, "mu_r": 1.0, "sigma": 1.0}]},
  "ms": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 6, "items": [
)" + bc + R"(]},
    "Source": {"num": 0, "items": []}}})";
}

// The case folder of size n, written once, removed at exit.
class CaseFolder {
public:
    static const fs::path& of(int n)
    {
        static CaseFolder folders;
        static const fs::path given =
            std::getenv("BENCH_FIELD_CIRCUIT_CASE") ? std::getenv("BENCH_FIELD_CIRCUIT_CASE") : "";
        if (n == 0)
            return given;
        auto at = folders.paths_.find(n);
        if (at == folders.paths_.end()) {
            fs::path p =
                fs::temp_directory_path() /
                ("ombrelix_bench_fc_" + std::to_string(getpid()) + "_" + std::to_string(n));
            fs::create_directories(p);
            voluna_test::write_box_prbmsh((p / "Kor.prbmsh").string(), n, static_cast<double>(n));
            std::ofstream(p / "Kor.json") << box_json();
            at = folders.paths_.emplace(n, p).first;
        }
        return at->second;
    }
    ~CaseFolder()
    {
        std::error_code ignored;
        for (const auto& [n, p] : paths_)
            fs::remove_all(p, ignored);
    }

private:
    std::map<int, fs::path> paths_;
};

// Working folder for the march's files while it lives.
class InFolder {
public:
    explicit InFolder(const fs::path& p) : previous_(fs::current_path()) { fs::current_path(p); }
    ~InFolder() { fs::current_path(previous_); }

private:
    fs::path previous_;
};

std::map<int, double>& solve_seconds()
{
    static std::map<int, double> seconds;
    return seconds;
}

// The system after a magnetostatic run of the wrapper, quiet.
void prepare(CFem3dRunWrapper& wrapper, const fs::path& folder)
{
    const std::string base = (folder / "Kor").string();
    std::fflush(stdout);
    const int saved = dup(fileno(stdout));
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        throw std::runtime_error("no /dev/null");
    const int status = wrapper.runFem3d(base.c_str(), "ms", nullptr, nullptr, nullptr, -1);
    std::fflush(stdout);
    dup2(saved, fileno(stdout));
    close(saved);
    if (status != 0)
        throw std::runtime_error("the magnetostatic preparation failed");
}

template <class F> double quiet_seconds(F&& f)
{
    std::fflush(stdout);
    const int saved = dup(fileno(stdout));
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        throw std::runtime_error("no /dev/null");
    const auto start = std::chrono::steady_clock::now();
    f();
    const auto end = std::chrono::steady_clock::now();
    std::fflush(stdout);
    dup2(saved, fileno(stdout));
    close(saved);
    return std::chrono::duration<double>(end - start).count();
}

void BM_FieldCircuitFirstStepSolve(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const fs::path& folder = CaseFolder::of(n);
    const InFolder here(folder);
    double total = 0.0;
    int unknowns = 0, elements = 0;
    for (auto _ : state) {
        CFem3dRunWrapper wrapper;
        prepare(wrapper, folder);
        elements = wrapper.mesh->elements->count;
        Fem3d_Sys& sys = *wrapper.system;
        Fem3d_Mesh& mesh = *wrapper.mesh;
        const double seconds = quiet_seconds([&] {
            sys.problem_type = 1;
            mesh.elements->element_domain_identification(&sys, &mesh);
            fem3d_FieldCircuit fc;
            fc.fem3d_sys = &sys;
            fc.fem3d_mesh = &mesh;
            fem3d_DofList dofs(&sys, &mesh);
            fc.vector_potential_variable_management(dofs);
            sys.use_direct_solver = true;
            sys.solver_method = 0;
            fc.vector_potential_solve_equation(dofs);
            unknowns = dofs.num_dofs;
        });
        state.SetIterationTime(seconds);
        total += seconds;
    }
    solve_seconds()[n] = total / static_cast<double>(state.iterations());
    state.counters["tetrahedra"] = elements;
    state.counters["unknowns"] = unknowns;
}

void BM_FieldCircuitMarch(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const fs::path& folder = CaseFolder::of(n);
    const InFolder here(folder);
    double total = 0.0;
    int elements = 0;
    for (auto _ : state) {
        CFem3dRunWrapper wrapper;
        prepare(wrapper, folder);
        elements = wrapper.mesh->elements->count;
        int status = -1;
        const double seconds = quiet_seconds([&] {
            fem3d_FieldCircuit fc;
            status = fc.fem3d_fieldcircuit(wrapper.system, wrapper.mesh);
        });
        if (status != 0) {
            state.SkipWithError("the field-circuit march failed");
            return;
        }
        state.SetIterationTime(seconds);
        total += seconds;
    }
    const double march = total / static_cast<double>(state.iterations());
    state.counters["tetrahedra"] = elements;
    state.counters["steps"] = 20;
    if (const auto at = solve_seconds().find(n); at != solve_seconds().end() && at->second > 0.0)
        state.counters["march_over_solve"] = march / at->second;
}

} // namespace

BENCHMARK(BM_FieldCircuitFirstStepSolve)
    ->Arg(6)
    ->Arg(20)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_FieldCircuitMarch)->Arg(6)->Arg(20)->Unit(benchmark::kMillisecond)->UseManualTime();

namespace {

// The given case (argument 0), solve first, when its folder is named.
const bool case_registered = [] {
    if (std::getenv("BENCH_FIELD_CIRCUIT_CASE") == nullptr)
        return false;
    benchmark::RegisterBenchmark("BM_FieldCircuitFirstStepSolve/case",
                                 BM_FieldCircuitFirstStepSolve)
        ->Arg(0)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1);
    benchmark::RegisterBenchmark("BM_FieldCircuitMarch/case", BM_FieldCircuitMarch)
        ->Arg(0)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1);
    return true;
}();

} // namespace
