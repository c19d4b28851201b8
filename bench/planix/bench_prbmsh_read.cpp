// Reading a .prbmsh mesh of 2 n^2 triangles into a Planix mesh with its
// edge list, as a run does (fem2d_Parser::read_prbmsh on a path). The file
// is written once per size by the generator below in the format of the
// library's refined-mesh writer (about 90 bytes per triangle), into the
// temporary folder, and removed at exit. The mesh is freed outside the
// timed region.
#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Parser.h"
#include "fem2d_TriangleList.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

// A square of n x n cells split along their rising diagonals; the left
// and right halves are domains 1 and 2, the sides carry references 1 to 4.
std::string write_square_prbmsh(int n)
{
    const std::string path =
        (std::filesystem::temp_directory_path() /
         ("planix_bench_" + std::to_string(::getpid()) + "_" + std::to_string(n) + ".prbmsh"))
            .string();
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        throw std::runtime_error("cannot write " + path);
    const int side = n + 1;
    std::fprintf(f, "PRBMSH v1.0\nNode  {%d}\n", side * side);
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            std::fprintf(f, "  %d  %1.16e  %1.16e  %1.16e\n", j * side + i,
                         static_cast<double>(i) / n, static_cast<double>(j) / n, 0.0);
    std::fprintf(f, "Element  {%d}\n", 2 * n * n);
    int e = 0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const int a = j * side + i, b = a + 1, c = a + side + 1, d = a + side;
            const int domain = 2 * i < n ? 1 : 2;
            std::fprintf(f, "  %d TRI3LIN     %d   %d  %d   %d    %d    %d    %d\n", e++, domain, a,
                         b, c, j == 0 ? 1 : 0, 0, i == n - 1 ? 2 : 0);
            std::fprintf(f, "  %d TRI3LIN     %d   %d  %d   %d    %d    %d    %d\n", e++, domain, a,
                         c, d, 0, i == 0 ? 4 : 0, j == n - 1 ? 3 : 0);
        }
    std::fclose(f);
    return path;
}

// Files written so far, removed when the program ends.
struct GeneratedFiles {
    std::map<int, std::string> by_n;
    ~GeneratedFiles()
    {
        for (const auto& [n, path] : by_n)
            std::remove(path.c_str());
    }
    const std::string& get(int n)
    {
        auto found = by_n.find(n);
        if (found == by_n.end())
            found = by_n.emplace(n, write_square_prbmsh(n)).first;
        return found->second;
    }
};

GeneratedFiles& files()
{
    static GeneratedFiles generated;
    return generated;
}

// cold: the first read of the process (the entity pools map and touch
// fresh memory); otherwise one untimed read first, so the figure is the
// steady state of a process that reads meshes again (remeshing, sweeps).
void read_prbmsh(benchmark::State& state, bool cold)
{
    const int n = static_cast<int>(state.range(0));
    const std::string& path = files().get(n);
    Fem2d_Sys system(0, "bench");
    system.verbose = false;
    if (!cold) {
        Fem2d_Mesh warm;
        fem2d_Parser parser;
        parser.system = &system;
        parser.read_prbmsh(&warm, path.c_str());
    }
    int edges = 0;
    for (auto _ : state) {
        auto mesh = std::make_unique<Fem2d_Mesh>();
        fem2d_Parser parser;
        parser.system = &system;
        parser.read_prbmsh(mesh.get(), path.c_str());
        edges = mesh->edges->count;
        state.PauseTiming();
        mesh.reset();
        state.ResumeTiming();
    }
    const double triangles = 2.0 * n * n;
    state.counters["triangles"] = triangles;
    state.counters["edges"] = edges;
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    state.counters["triangles_per_s"] =
        benchmark::Counter(triangles, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ReadPrbmsh(benchmark::State& state)
{
    read_prbmsh(state, false);
}

void BM_ReadPrbmshCold(benchmark::State& state)
{
    read_prbmsh(state, true);
}

} // namespace

// 2 n^2 triangles: n = 224 gives 1.0e5, n = 708 gives 1.0e6. For the cold
// figure run the cold case alone (--benchmark_filter=Cold/708): once a
// case has run, the pools hold the memory.
BENCHMARK(BM_ReadPrbmshCold)->Arg(708)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ReadPrbmsh)->Arg(224)->Arg(708)->Unit(benchmark::kMillisecond)->UseRealTime();
