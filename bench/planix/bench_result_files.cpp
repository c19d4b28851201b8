// Result files of a 10^6-node real solution: writing the .korres file,
// reading its nodal section back, and writing the VTK grid with one scalar
// block (about 60 MB). Files go to the temporary folder and are removed.
#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_RgstSolution.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// A unit square of n x n cells split along their rising diagonals, with a
// smooth nodal solution, owned by a system as a solve leaves it.
struct SolvedSquare {
    // Declared before sys, so it is destroyed after it: the system and its solution go first,
    // while the mesh that solution was allocated on still exists.
    std::unique_ptr<Fem2d_Mesh> mesh = std::make_unique<Fem2d_Mesh>();
    Fem2d_Sys sys{0, "bench"};
    std::string base = (std::filesystem::temp_directory_path() / "planix_bench_results").string();

    explicit SolvedSquare(int n)
    {
        mesh->points = new fem2d_PointList();
        mesh->edges = new fem2d_EdgeList();
        mesh->triangles = new fem2d_TriangleList();
        std::vector<fem2d_Point*> by_id;
        fem2d_PointList& points = *mesh->points;
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i) {
                // Ids count up from 0 row by row, so the point at column i of row j has id j * (n
                // + 1) + i. The triangle corners and the nodal values below both index by this id.
                auto* p =
                    new fem2d_Point(static_cast<int>(by_id.size()), double(i) / n, double(j) / n);
                (points.tail ? points.tail->next : points.head) = p;
                points.tail = p;
                by_id.push_back(p);
            }
        points.count = static_cast<int>(by_id.size());
        fem2d_TriangleList& triangles = *mesh->triangles;
        const auto add = [&](int a, int b, int c) {
            auto* t = new fem2d_Triangle();
            t->id = triangles.count++;
            t->points[0] = by_id[a];
            t->points[1] = by_id[b];
            t->points[2] = by_id[c];
            (triangles.tail ? triangles.tail->next : triangles.head) = t;
            triangles.tail = t;
        };
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                // Lower left corner of the cell. With n = 999, cell i = 2, j = 1 gives a = 1002,
                // so its triangles are 1002, 1003, 2003 and 1002, 2002, 2003, sharing the diagonal
                // from 1002 to 2003.
                const int a = j * (n + 1) + i;
                add(a, a + 1, a + n + 2);
                add(a, a + n + 1, a + n + 2);
            }
        // Comes after both loops because the edges are derived from the finished triangle and
        // point lists.
        mesh->edges->build_edge_list(mesh->triangles, mesh->points);
        sys.problem_type = 0;
        sys.solution_list = new fem2d_SolutionList;
        auto* s = new fem2d_Solution;
        sys.solution_list->first = sys.solution_list->last = s;
        // Must precede the loop below, which writes into nodal_values by point id.
        s->solution_vector_allocation(mesh.get(), 0, nullptr);
        for (const fem2d_Point* p = points.head; p; p = p->next)
            s->nodal_values[p->id] = std::sin(3.0 * p->x) * std::cosh(p->y) - 0.5;
    }
    // The names follow the open calls: step 0 puts a 0 before .korres, while step -1 leaves the
    // .vtk name without a number.
    ~SolvedSquare()
    {
        std::remove((base + "0.korres").c_str());
        std::remove((base + ".vtk").c_str());
    }
};

SolvedSquare& square()
{
    // Built on first use and shared by the benchmarks, each of which asks for it before its timed
    // loop, so construction is not measured. The files stay until the program ends.
    static SolvedSquare s(999); // 10^6 points, about 2 * 10^6 triangles
    return s;
}

void BM_WriteKorres(benchmark::State& state)
{
    SolvedSquare& sq = square();
    for (auto _ : state) {
        fem2d_RgstSolution r(sq.base.c_str(), &sq.sys, sq.mesh.get());
        r.open_field_file_korres(0, false);
        r.register_field_korres(sq.sys.solution_list);
        r.close_field_file();
    }
    state.counters["points"] = sq.mesh->points->count;
}

void BM_ReadKorres(benchmark::State& state)
{
    // Writes its own input, so this case also works when a filter runs it alone. The inner scope
    // ends the writer before the first read.
    SolvedSquare& sq = square();
    {
        fem2d_RgstSolution r(sq.base.c_str(), &sq.sys, sq.mesh.get());
        r.open_field_file_korres(0, false);
        r.register_field_korres(sq.sys.solution_list);
        r.close_field_file();
    }
    // A separate target, so reading does not overwrite the solution the square holds.
    fem2d_Solution back;
    back.solution_vector_allocation(sq.mesh.get(), 0, nullptr);
    for (auto _ : state) {
        FILE* f = std::fopen((sq.base + "0.korres").c_str(), "r");
        char line[256];
        // Stops once the section's heading has been consumed, leaving the stream at the line after
        // it. This scan is part of the measured time.
        while (std::fgets(line, sizeof line, f) && std::strncmp(line, "NODAL_REAL", 10) != 0) {
        }
        back.read_nodal_values(f, sq.mesh.get());
        std::fclose(f);
        benchmark::DoNotOptimize(back.nodal_values[7]);
    }
    // The mesh outlives back, so it must be tied to the listed solution again before back is
    // destroyed on return.
    sq.sys.solution_list->first->solution_vector_allocation(sq.mesh.get(), 0, nullptr); // reattach
    state.counters["points"] = sq.mesh->points->count;
}

void BM_WriteVtkMeshWithScalar(benchmark::State& state)
{
    SolvedSquare& sq = square();
    for (auto _ : state) {
        fem2d_RgstSolution r(sq.base.c_str(), &sq.sys, sq.mesh.get());
        r.open_field_file_vtk(-1, false);
        // The grid goes first, since a legacy VTK file defines its points before the data attached
        // to them.
        r.register_mesh_vtk();
        r.register_scalar_potential_vtk(-1, 1.0);
        r.close_field_file();
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(sq.base + ".vtk"));
}

} // namespace

// Wall time is reported because processor time would leave out waiting for the disk.
BENCHMARK(BM_WriteKorres)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ReadKorres)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_WriteVtkMeshWithScalar)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
