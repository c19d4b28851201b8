// Magnetostatic motion steps on a moving band: a magnetised rotor in a 90
// degree anti-periodic sector (the model of a 4-pole machine), linear
// materials, 0.25 degree band steps, turned by 1 degree per position.
//   BM_BandMove: one band turn by 1 degree and its undo, alone.
//   BM_MotionSweep: the whole run of 90 positions (91 solves with the
//     start) through the magnetostatic entry.
//   BM_StaticSolves: the same entry on the same mesh without a motion,
//     91 times: the sweep should cost at most 1.2 times as much.
// The argument is the number of rings (nodes = 1 + 361 rings). Run with
// OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 for the single-thread figures.
#include "quiet_stdout.h"
#include "read_model.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_MagnetoStatic.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_Parser.h"
#include "fem2d_PointList.h"

#include "machine_files.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace {

namespace mf = machine_files;
using ombrelix_bench::QuietStdout;

constexpr int kPositions = 90;

mf::Sector sector(int rings)
{
    mf::Sector g;
    g.span = 90.0;
    g.n_theta = 360;
    g.rotor_radius = 30.0;
    g.rotor_rings = rings / 2;
    g.band_width = 0.2;
    g.air_radius = 60.0;
    g.air_rings = rings - rings / 2 - 1;
    return g;
}

// Case folders (with and without the motion), removed when the program ends.
struct Cases {
    std::map<std::pair<int, bool>, std::string> bases;
    std::filesystem::path root = std::filesystem::temp_directory_path() /
                                 ("planix_bench_motion_" + std::to_string(::getpid()));
    ~Cases()
    {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    const std::string& base(int rings, bool motion)
    {
        auto found = bases.find({rings, motion});
        if (found != bases.end())
            return found->second;
        const auto folder = root / (std::to_string(rings) + (motion ? "_motion" : "_static"));
        std::filesystem::create_directories(folder);
        ms_files::write_prbmsh((folder / "Kor.prbmsh").string(), mf::sector(sector(rings)));
        mf::Rotation r;
        r.magnetisation[0] = 8e5;
        r.sign = -1.0;
        r.step = 1.0;
        r.steps = motion ? kPositions : 0;
        r.motion = motion; // without: a plain static model
        r.sectors = 4;
        std::ofstream(folder / "Kor.json") << mf::rotation_json(r);
        return bases.emplace(std::make_pair(rings, motion), (folder / "Kor").string())
            .first->second;
    }
};

Cases& cases()
{
    static Cases c;
    return c;
}

using Model = planix_bench::ReadModel;

long max_rss_kb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

void BM_BandMove(benchmark::State& state)
{
    Model model(cases().base(static_cast<int>(state.range(0)), true));
    fem2d_Motion* m = model.sys->motion_list->head;
    m->fem2d_sys = model.sys.get();
    {
        QuietStdout quiet;
        m->moving_band_initiation(model.sys->bndcd_list, model.mesh.get());
    }
    for (auto _ : state) {
        QuietStdout quiet;
        m->rotate_moving_band(model.sys->bndcd_list, model.mesh.get(), 1.0);
        m->restore_mesh_rotation(model.mesh.get());
    }
    state.counters["nodes"] = model.mesh->points->count;
}

void run_entry(benchmark::State& state, bool motion, int solves)
{
    const std::string& base = cases().base(static_cast<int>(state.range(0)), motion);
    int nodes = 0;
    const long rss_before = max_rss_kb();
    for (auto _ : state) {
        state.PauseTiming();
        auto model = std::make_unique<Model>(base);
        nodes = model->mesh->points->count;
        state.ResumeTiming();
        QuietStdout quiet;
        for (int k = 0; k < solves; ++k) {
            fem2d_MagnetoStatic ms;
            ms.fem2d_magnetostatic(model->sys.get(), model->mesh.get());
            if (k + 1 < solves) {
                state.PauseTiming();
                model = std::make_unique<Model>(base);
                state.ResumeTiming();
            }
        }
        state.PauseTiming();
        model.reset();
        state.ResumeTiming();
    }
    state.counters["nodes"] = nodes;
    state.counters["solves"] = solves;
    state.counters["max_rss_growth_MB"] = static_cast<double>(max_rss_kb() - rss_before) / 1024.0;
}

void BM_MotionSweep(benchmark::State& state)
{
    run_entry(state, true, 1);
}

void BM_StaticSolves(benchmark::State& state)
{
    run_entry(state, false, kPositions + 1);
}

} // namespace

// 69 rings: about 25 000 nodes; 277 rings: about 100 000.
BENCHMARK(BM_BandMove)->Arg(69)->Arg(277)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MotionSweep)->Arg(69)->Arg(277)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_StaticSolves)->Arg(69)->Arg(277)->Unit(benchmark::kSecond)->Iterations(1);
