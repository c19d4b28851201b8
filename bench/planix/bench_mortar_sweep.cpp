// The mortar rotation sweep of a full-circle magnet machine (the model of
// the mortar tests, scaled up): a magnet with its air ring turning in a
// uniform field, 720 interface nodes (every half degree), linear
// materials, one position per degree, the problem's direct solver.
//   BM_MortarSweep/rings/positions: the whole run through the
//     magnetostatic entry (positions + 1 solves with the start).
//   BM_StaticSolves/rings/positions: the entry on the same mesh without
//     the motion (a conforming solve), positions + 1 times; the sweep
//     should cost at most 1.5 times as much.
//   BM_PositionCoupling/rings: one position's coupling set-up alone (the
//     twins turned, the interface segments, D, M and R); at most a tenth
//     of one static solve.
// Nodes = 1 + 720 rings. Run with OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1
// for the single-thread figures.
#include "quiet_stdout.h"
#include "read_model.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Coupling.h"
#include "fem2d_CouplingList.h"
#include "fem2d_MagnetoStatic.h"
#include "fem2d_Mortar.h"
#include "fem2d_Parser.h"
#include "fem2d_PointList.h"
#include "fem2d_RotatingMachinary.h"

#include "machine_files.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

namespace {

namespace mf = machine_files;
using ombrelix_bench::QuietStdout;

constexpr int kInterfaceNodes = 720;
constexpr double kMu0 = 4e-7 * std::numbers::pi;

mf::Sector full_circle(int rings)
{
    mf::Sector g;
    g.span = 360.0;
    g.n_theta = kInterfaceNodes;
    g.rotor_radius = 10.0;
    g.rotor_rings = rings / 2;
    g.band_width = 0.5;
    g.air_radius = 20.0;
    g.air_rings = rings / 4;
    g.box = 40.0;
    g.box_rings = rings - rings / 2 - rings / 4 - 1;
    return g;
}

// Case folders by (rings, steps; -1 without the motion), removed when the
// program ends.
struct Cases {
    std::map<std::pair<int, int>, std::string> bases;
    std::filesystem::path root = std::filesystem::temp_directory_path() /
                                 ("planix_bench_mortar_" + std::to_string(::getpid()));
    ~Cases()
    {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    const std::string& base(int rings, int steps)
    {
        auto found = bases.find({rings, steps});
        if (found != bases.end())
            return found->second;
        const auto folder = root / (std::to_string(rings) + "_" + std::to_string(steps));
        std::filesystem::create_directories(folder);
        ms_files::write_prbmsh((folder / "Kor.prbmsh").string(), mf::sector(full_circle(rings)));
        mf::MortarMachine m;
        m.magnetisation = 0.2 / kMu0;
        m.b0 = 1.0;
        m.box_m = 0.04;
        m.steps = steps;
        m.step = 1.0;
        std::ofstream(folder / "Kor.json") << mf::mortar_machine_json(m);
        return bases.emplace(std::make_pair(rings, steps), (folder / "Kor").string()).first->second;
    }
};

Cases& cases()
{
    static Cases c;
    return c;
}

struct Model : planix_bench::ReadModel {
    using ReadModel::ReadModel;
    void solve()
    {
        QuietStdout quiet;
        fem2d_MagnetoStatic ms;
        ms.fem2d_magnetostatic(sys.get(), mesh.get());
    }
};

void run_entry(benchmark::State& state, int steps, int solves)
{
    const std::string& base = cases().base(static_cast<int>(state.range(0)), steps);
    int nodes = 0;
    for (auto _ : state) {
        for (int k = 0; k < solves; ++k) {
            state.PauseTiming();
            auto model = std::make_unique<Model>(base);
            nodes = model->mesh->points->count;
            state.ResumeTiming();
            model->solve();
            state.PauseTiming();
            model.reset();
            state.ResumeTiming();
        }
    }
    state.counters["nodes"] = nodes;
    state.counters["solves"] = steps >= 0 ? steps + 1 : solves;
}

void BM_MortarSweep(benchmark::State& state)
{
    run_entry(state, static_cast<int>(state.range(1)), 1);
}

void BM_StaticSolves(benchmark::State& state)
{
    run_entry(state, -1, static_cast<int>(state.range(1)) + 1);
}

// Rows of doubles as the set-up takes them.
struct Rows {
    std::vector<double> data;
    std::vector<double*> rows;
    Rows(int n_rows, int n_columns) : data(static_cast<std::size_t>(n_rows) * n_columns)
    {
        for (int i = 0; i < n_rows; ++i)
            rows.push_back(data.data() + static_cast<std::size_t>(i) * n_columns);
    }
};

void BM_PositionCoupling(benchmark::State& state)
{
    Model model(cases().base(static_cast<int>(state.range(0)), 0));
    model.solve(); // numbers the three lists and leaves them in place
    fem2d_Coupling* c = model.sys->coupling_list->head;
    fem2d_Mortar& mortar = *model.sys->bndcd_list->mortar_head;
    const int nm = c->num_master_dofs(), ns = c->num_slave_dofs();
    Rows D(ns, ns), M(nm, ns), R(nm, ns);
    fem2d_RotatingMachinary machine;
    machine.sys = model.sys.get();
    machine.mesh = model.mesh.get();
    int step = 1;
    for (auto _ : state) {
        machine.update_mesh_rotation(std::numbers::pi / 180.0, mortar.center(0), mortar.center(1),
                                     step++);
        mortar.master_angular_coordinates();
        mortar.build_angular_segments();
        machine.mortar_coupling_setup(D.rows.data(), M.rows.data(), R.rows.data(), c);
    }
    state.counters["nodes"] = model.mesh->points->count;
    state.counters["master"] = nm;
    state.counters["slave"] = ns;
}

} // namespace

// 35 rings: about 25 000 nodes; 139 rings: about 100 000.
BENCHMARK(BM_PositionCoupling)->Arg(35)->Arg(139)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MortarSweep)
    ->Args({35, 36})
    ->Args({139, 360})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK(BM_StaticSolves)
    ->Args({35, 36})
    ->Args({139, 360})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
