// A linear magnetostatic solve of the coaxial-cable case (coax_case.h) at
// about 146 000 and 583 000 nodes, phase by phase as a run does it: read
// (the reader on .prbmsh + .json), numbering (domains, boundary references,
// unknowns and pattern), assembly, factorisation and solve (the direct
// solver, MUMPS, with the map onto the mesh), energy, writing (the VTK
// file). Each phase is a counter in processor seconds; the case files are written
// once per size into the temporary folder. Run with OMP_NUM_THREADS=1
// OPENBLAS_NUM_THREADS=1 for the single-thread figures.
#include "coax_case.h"
#include "coax_run_steps.h"
#include "quiet_stdout.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "fem2d_DofList.h"
#include "fem2d_MagnetoStatic.h"
#include "fem2d_Parser.h"
#include "fem2d_PointList.h"
#include "fem2d_RgstSolution.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_TriangleList.h"
#include "fem_MSolver.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

using ombrelix_bench::QuietStdout;

// Case folders written so far, removed when the program ends.
struct Cases {
    std::map<int, std::string> by_rings;
    std::filesystem::path root = std::filesystem::temp_directory_path() /
                                 ("planix_bench_coax_" + std::to_string(::getpid()));
    ~Cases()
    {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    const std::string& base(int rings)
    {
        auto found = by_rings.find(rings);
        if (found == by_rings.end())
            found = by_rings.emplace(rings, coax_case::write(root / std::to_string(rings), rings))
                        .first;
        return found->second;
    }
};

Cases& cases()
{
    static Cases c;
    return c;
}

// Processor time of the process (user and system): on a shared machine it
// is steadier than the wall clock, which the benchmark reports as a whole.
class Clock {
public:
    double lap()
    {
        const double now = seconds();
        const double d = now - last_;
        last_ = now;
        return d;
    }

private:
    static double seconds()
    {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
    }
    double last_ = seconds();
};

void BM_CoaxLinearMagnetostatics(benchmark::State& state)
{
    const std::string base = cases().base(static_cast<int>(state.range(0)));
    double phase[6] = {};
    int nodes = 0;
    for (auto _ : state) {
        QuietStdout quiet;
        Clock clock;
        planix_bench::CoaxCase run = planix_bench::read_coax_case(base);
        auto& sys = run.sys;
        auto& mesh = run.mesh;
        phase[0] += clock.lap();

        fem2d_MagnetoStatic m;
        fem2d_DofList list(sys.get(), mesh.get());
        planix_bench::number_coax_case(run, m, list);
        phase[1] += clock.lap();

        Fem_Matrix matrix;
        m.vector_potential_equation_setup(&matrix, list, 1, true);
        phase[2] += clock.lap();

        m.num_dofs = list.num_dofs();
        m.x = new double[static_cast<std::size_t>(m.num_dofs)]();
        {
            fem_MSolver solver;
            solver.solver(&matrix, m.x, nullptr, sys->use_direct_solver, sys->solver_method,
                          nullptr, sys->tolerance, sys->max_iterations, sys->krylov_dimension, 0,
                          false);
        }
        matrix.matrix_clear();
        m.vector_potential_solution_map();
        delete[] m.x;
        m.x = nullptr;
        phase[3] += clock.lap();

        m.vector_potential_energy_integration();
        phase[4] += clock.lap();

        {
            fem2d_RgstSolution vtk(sys->case_name(), 2);
            vtk.sys = sys.get();
            vtk.mesh = mesh.get();
            vtk.open_field_file_vtk(-1, false);
            vtk.register_mesh_vtk();
            vtk.register_scalar_potential_vtk(-1, 1.0);
            vtk.register_two_form_field_vtk(-1, 1.0);
            vtk.close_field_file();
        }
        phase[5] += clock.lap();
        nodes = mesh->points->count;
        state.PauseTiming();
        sys.reset();
        mesh.reset();
        state.ResumeTiming();
    }
    const char* names[6] = {"read_s",         "numbering_s", "assembly_s",
                            "factor_solve_s", "energy_s",    "writing_s"};
    for (int i = 0; i < 6; ++i)
        state.counters[names[i]] = benchmark::Counter(phase[i], benchmark::Counter::kAvgIterations);
    state.counters["nodes"] = nodes;
}

BENCHMARK(BM_CoaxLinearMagnetostatics)
    ->Arg(43)
    ->Arg(86)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace
