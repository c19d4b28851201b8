// The bookkeeping of one remeshed step on the band stand-in of the remesh
// seam (the tests' fake, not the geometry library): a magnetised rotor
// (r < 0.5) in an air gap of two rings (0.5 < r < 0.75) inside a stator
// with an iron quarter, nr x 72 x nz cells. After prepare_remesh and one
// step's remesh (outside the timed region, as the stand-in writes and reads
// a whole mesh file), one step's bookkeeping is the moving points turned,
// the other step's part spliced in (replace) and numbered on from the fixed
// part (renumber), back and forth (restore_mesh_rotate to parts 1 and 2).
// Held against one static solve of the same mesh: after the table, each
// size's figures with the verdict of the goal (at most 10 % of the solve).
#include "band_remesh_seam.h"
#include "cylinder_mesh.h"
#include "goal_verdicts.h"
#include "quiet_stdout.h"
#include "rotor_magnet_problem.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_MagnetoStatic.h"
#include "fem3d_Parser.h"
#include "fem3d_Point.h"
#include "mesh/detail/remesh_seam.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int kPhiCells = 72;
constexpr int kRotor = 2;
constexpr int kGap = 4;
// Half a cell: the gap's middle ring turns a quarter cell.
constexpr double kStep = 2.5 * std::numbers::pi / 180.0;

using ombrelix_bench::QuietStdout;
using Clock = std::chrono::steady_clock;

ombrelix_bench::GoalVerdicts verdicts({
    {"one step's bookkeeping against one solve", "step_bookkeeping_s", "static_solve_s", 0.10},
});

// rotor_rings rings in the rotor, two in the gap, stator_rings outside.
struct Cylinder {
    int rotor_rings, stator_rings, n_z;
    int rings() const { return rotor_rings + 2 + stator_rings; }
    long tetrahedra() const { return 6L * rings() * kPhiCells * n_z; }
    std::string label() const { return std::to_string(tetrahedra()) + " tetrahedra"; }

    // The cylinder with its rotor rings turned by theta and the gap's middle
    // ring by theta / 2.
    void write(const std::string& path, double theta) const
    {
        std::vector<double> r, phi, z;
        for (int i = 0; i <= rotor_rings; ++i)
            r.push_back(0.5 * i / rotor_rings);
        r.push_back(0.625);
        for (int i = 0; i <= stator_rings; ++i)
            r.push_back(0.75 + 0.25 * i / stator_rings);
        for (int j = 0; j < kPhiCells; ++j)
            phi.push_back(j * 2.0 * std::numbers::pi / kPhiCells);
        for (int k = 0; k <= n_z; ++k)
            z.push_back(static_cast<double>(k) / n_z);
        const int rotor = rotor_rings, gap_end = rotor_rings + 2, rim = rings() - 1;
        voluna_test::write_cylinder_prbmsh(
            path, r, phi, z,
            [=](int i, int j, int) {
                return i < rotor                       ? kRotor
                       : i < gap_end                   ? kGap
                       : i == rim && 4 * j < kPhiCells ? 3
                                                       : 1;
            },
            [](int, int, int, int) { return 0; }, {},
            [=](int i) { return i <= rotor       ? theta
                                : i == rotor + 1 ? theta / 2.0
                                                 : 0.0; });
    }
};

std::string problem_json(bool motion)
{
    return R"({"title": "rotor", "Unit": "m", "ProblemType": "ms",
  "Domain": {"num": 4, "items": [
    {"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "rotor", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 3, "name": "iron", "materialID": 2, "is_force": false, "is_eddycurrent": false},
    {"id": 4, "name": "gap", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  )" + bench_support::rotor_magnet_materials() +
           R"(
  "Motion": {"num": )" +
           std::string(motion ? "1" : "0") +
           R"(, "items": [{"id": 1, "name": "rotor", "num_mov_domains": 1, "mov_domains": [2],
    "type": "rotation", "steps_motion": 0, "remesh": false,
    "rotation": {"rotation_angle": 2.5, "direction": [0, 0, 1], "ref_point": [0, 0, 0]}}]},
  )" + bench_support::rotor_magnet_ms_section();
}

// A case folder of its own, removed with the object.
struct CaseFolder {
    std::filesystem::path path;
    explicit CaseFolder(const std::string& name)
        : path(std::filesystem::temp_directory_path() /
               ("voluna_remesh_" + std::to_string(::getpid()) + "_" + name))
    {
        std::filesystem::create_directories(path);
    }
    ~CaseFolder() { std::filesystem::remove_all(path); }
    CaseFolder(const CaseFolder&) = delete;
    CaseFolder& operator=(const CaseFolder&) = delete;
};

// The rotor problem of the cylinder read at rest.
struct Problem {
    CaseFolder folder;
    Fem3d_Sys sys{0};
    Fem3d_Mesh mesh;

    Problem(const Cylinder& c, bool motion)
        : folder(c.label().substr(0, c.label().find(' ')) + (motion ? "_m" : "_s"))
    {
        const std::string base = (folder.path / "Kor").string();
        c.write(base + ".prbmsh", 0.0);
        std::ofstream(base + ".json") << problem_json(motion);
        QuietStdout quiet;
        sys.initiation_sys(base.c_str());
        fem3d_Parser parser;
        parser.get_input_data(nullptr, &sys, &mesh, nullptr, -1);
    }
};

Cylinder cylinder(const benchmark::State& state)
{
    return {static_cast<int>(state.range(0)), static_cast<int>(state.range(0)),
            static_cast<int>(state.range(1))};
}

void count(benchmark::State& state)
{
    state.counters["tetrahedra"] = static_cast<double>(cylinder(state).tetrahedra());
}

void BM_StaticSolve(benchmark::State& state)
{
    const Cylinder c = cylinder(state);
    double solving = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        auto problem = std::make_unique<Problem>(c, false);
        state.ResumeTiming();
        const auto begin = Clock::now();
        int status = 0;
        {
            QuietStdout quiet;
            fem3d_MagnetoStatic ms;
            status = ms.fem3d_magnetostatic(&problem->sys, &problem->mesh);
        }
        solving += std::chrono::duration<double>(Clock::now() - begin).count();
        if (status != 0)
            state.SkipWithError("the static solve failed");
        state.PauseTiming();
        problem.reset();
        state.ResumeTiming();
    }
    count(state);
    verdicts.record(c.label(), "static_solve_s", solving / static_cast<double>(state.iterations()));
}

void BM_RemeshStepBookkeeping(benchmark::State& state)
{
    const Cylinder c = cylinder(state);
    Problem problem(c, true);
    CaseFolder parts(c.label().substr(0, c.label().find(' ')) + "_parts");
    voluna_test::BandRemeshSeam seam{
        [&c](const std::string& path, double theta) { c.write(path, theta); }, parts.path.string(),
        kGap};
    voluna_mesh::install_remesh_seam(&seam);
    try {
        QuietStdout quiet;
        problem.mesh.prepare_remesh(&problem.sys, kGap, {kRotor});
        problem.mesh.try_remesh_rotation(&problem.sys, kGap, {kRotor}, kStep, 1);
    } catch (const std::exception& e) {
        voluna_mesh::install_remesh_seam(nullptr);
        state.SkipWithError(e.what());
        return;
    }
    if (problem.mesh.part_meshes.size() != 3u) {
        voluna_mesh::install_remesh_seam(nullptr);
        state.SkipWithError("the step's part was not made");
        return;
    }
    fem3d_Point centre;
    centre.set_coor(0.0, 0.0, 0.0);
    double axis[3] = {0.0, 0.0, 1.0};
    // At step 1: back to the first part, then forward to step 1's.
    bool back = true;
    const auto begin = Clock::now();
    for (auto _ : state) {
        QuietStdout quiet;
        problem.mesh.restore_mesh_rotate(kGap, back ? -kStep : kStep, &centre, axis, back ? 1 : 2);
        back = !back;
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
    {
        QuietStdout quiet;
        if (!back)
            problem.mesh.restore_mesh_rotate(kGap, -kStep, &centre, axis, 1);
        problem.mesh.recover_unimesh(&problem.sys, 0, 1);
    }
    voluna_mesh::install_remesh_seam(nullptr);
    count(state);
    verdicts.record(c.label(), "step_bookkeeping_s",
                    elapsed / static_cast<double>(state.iterations()));
}

// (rings of the rotor and of the stator, layers): 6 x 72 x 14 x 6 = 36 288
// tetrahedra; 6 x 72 x 26 x 14 = 157 248.
BENCHMARK(BM_StaticSolve)
    ->Args({6, 6})
    ->Args({12, 14})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_RemeshStepBookkeeping)
    ->Args({6, 6})
    ->Args({12, 14})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
