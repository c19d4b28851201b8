// Gridova on a box of n^3 cubes split into six tetrahedra each (n = 26 gives
// 105 456 tetrahedra, n = 55 gives 998 250): the version-2 .prbmsh read with
// edge and facet building, writePrbmsh with edges, UNV write and read, and
// setup_fem_mesh into Voluna's mesh. Counters: seconds per 10^6 tetrahedra
// are the time divided by the size; `file_B_per_tet` and `heap_B_per_tet`
// (heap growth of the unified mesh, from mallinfo2) per tetrahedron.
// Peers: gmsh's command line rewriting the same mesh as .msh and as UNV
// (GmshCli), and for a cube meshed by the gmsh API, readMeshFromGmshModel
// against gmsh::model::mesh::getNodes plus getElements of the same model.
//   bench_gridova --benchmark_filter=... (needs `gmsh` on PATH for GmshCli)
#include "Fem3d_Mesh.h"
#include "UniMesh.h"
#include "box_mesh.h"

#include <benchmark/benchmark.h>
#include <gmsh.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
namespace fs = std::filesystem;

using ombrelix_bench::work_folder;

fs::path box_file(int n)
{
    return ombrelix_bench::box_prbmsh(work_folder(), n);
}

std::size_t heap_bytes()
{
    return mallinfo2().uordblks;
}

// stdout carries the reader's progress lines: muted while timing.
using Quiet = ombrelix_bench::QuietStdout;

void set_counters(benchmark::State& state, double tets, std::size_t file_bytes, std::size_t heap)
{
    state.counters["tets"] = tets;
    state.counters["file_B_per_tet"] = file_bytes / tets;
    if (heap)
        state.counters["heap_B_per_tet"] = heap / tets;
}

// Times `read` on a fresh mesh; counts the mesh's heap growth.
template <class Read> void time_read(benchmark::State& state, const fs::path& path, Read read)
{
    std::size_t heap = 0;
    double tets = 0;
    for (auto _ : state) {
        Quiet quiet;
        const std::size_t before = heap_bytes();
        UniMesh mesh;
        read(mesh, path.string());
        heap = heap_bytes() - before;
        tets = mesh.NbBlocks();
    }
    set_counters(state, tets, fs::file_size(path), heap);
}

void ReadPrbmsh(benchmark::State& state)
{
    time_read(state, box_file(static_cast<int>(state.range(0))),
              [](UniMesh& m, const std::string& p) { m.readPrbmsh(p, 3, 0.0); });
}

template <class Body> void on_read_mesh(benchmark::State& state, const char* out_name, Body body)
{
    const fs::path path = box_file(static_cast<int>(state.range(0)));
    UniMesh mesh;
    {
        Quiet quiet;
        mesh.readPrbmsh(path.string(), 3, 0.0);
    }
    const fs::path out = work_folder() / out_name;
    for (auto _ : state) {
        Quiet quiet;
        body(mesh, out);
    }
    set_counters(state, mesh.NbBlocks(), fs::exists(out) ? fs::file_size(out) : 0, 0);
}

void WritePrbmsh(benchmark::State& state)
{
    on_read_mesh(state, "out.prbmsh",
                 [](UniMesh& m, const fs::path& out) { m.writePrbmsh(out.string(), 1.0, true); });
}

void WriteUnv(benchmark::State& state)
{
    on_read_mesh(state, "out.unv",
                 [](UniMesh& m, const fs::path& out) { m.writeUNV(out.string(), 1.0); });
}

// The box's UNV file, written once from the .prbmsh box.
fs::path unv_file(int n)
{
    const fs::path unv = work_folder() / ("box" + std::to_string(n) + ".unv");
    if (!fs::exists(unv)) {
        Quiet quiet;
        UniMesh mesh;
        mesh.readPrbmsh(box_file(n).string(), 3, 0.0);
        mesh.writeUNV(unv.string(), 1.0);
    }
    return unv;
}

void ReadUnv(benchmark::State& state)
{
    time_read(state, unv_file(static_cast<int>(state.range(0))),
              [](UniMesh& m, const std::string& p) { m.readUnvFile(p, 3); });
}

void SetupFem3d(benchmark::State& state)
{
    on_read_mesh(state, "unused", [](UniMesh& m, const fs::path&) {
        Fem3d_Mesh solver;
        m.setup_fem_mesh(&solver);
    });
}

// gmsh's command line on the same mesh, converted once from our UNV to .msh.
void GmshCli(benchmark::State& state)
{
    const std::string n = std::to_string(state.range(0));
    const fs::path unv = unv_file(static_cast<int>(state.range(0)));
    const fs::path msh = work_folder() / ("box" + n + ".msh");
    const std::string to_msh =
        "gmsh -v 0 -0 " + unv.string() + " -o " + msh.string() + " > /dev/null 2>&1";
    if (!fs::exists(msh) && std::system(to_msh.c_str()) != 0) {
        state.SkipWithError("gmsh is not on PATH");
        return;
    }
    const std::string kind = state.range(1) == 0 ? "msh" : "unv";
    const fs::path in = kind == "msh" ? msh : unv;
    const std::string cmd = "gmsh -v 0 -0 " + in.string() + " -o " +
                            (work_folder() / ("gmsh_out." + kind)).string() + " > /dev/null 2>&1";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0)
            state.SkipWithError("gmsh failed");
    state.SetLabel(kind);
}

// A unit cube meshed by the API at a size giving about 10^6 tetrahedra.
struct GmshCube {
    explicit GmshCube(double size)
    {
        gmsh::initialize(0, nullptr, false);
        gmsh::option::setNumber("General.Terminal", 0);
        gmsh::model::add("cube");
        gmsh::model::occ::addBox(0, 0, 0, 1, 1, 1);
        gmsh::model::occ::synchronize();
        gmsh::option::setNumber("Mesh.MeshSizeMax", size);
        gmsh::model::mesh::generate(3);
    }
    ~GmshCube() { gmsh::finalize(); }
};

void GmshModelRead(benchmark::State& state)
{
    GmshCube cube(state.range(0) / 1000.0);
    double tets = 0;
    for (auto _ : state) {
        Quiet quiet;
        UniMesh mesh;
        mesh.readMeshFromGmshModel("cube", -1, -1);
        tets = mesh.NbBlocks();
    }
    state.counters["tets"] = tets;
}

void GmshApiNodesElements(benchmark::State& state)
{
    GmshCube cube(state.range(0) / 1000.0);
    for (auto _ : state) {
        std::vector<std::size_t> tags;
        std::vector<double> coords, params;
        gmsh::model::mesh::getNodes(tags, coords, params, -1, -1, false, true);
        std::vector<int> types;
        std::vector<std::vector<std::size_t>> elements, nodes;
        gmsh::model::mesh::getElements(types, elements, nodes, -1, -1);
        benchmark::DoNotOptimize(nodes.data());
    }
}
} // namespace

BENCHMARK(ReadPrbmsh)->Arg(26)->Arg(55)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(WritePrbmsh)->Arg(26)->Arg(55)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(WriteUnv)->Arg(26)->Arg(55)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(ReadUnv)->Arg(26)->Arg(55)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(SetupFem3d)->Arg(26)->Arg(55)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(GmshCli)
    ->Args({26, 0})
    ->Args({26, 1})
    ->Args({55, 0})
    ->Args({55, 1})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
// Mesh size in thousandths: 0.017 gives about 10^6 tetrahedra on the unit cube.
BENCHMARK(GmshModelRead)->Arg(17)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(GmshApiNodesElements)->Arg(17)->Unit(benchmark::kSecond)->Iterations(1);
