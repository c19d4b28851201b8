// Dof numbering and pattern building of the nodal and vector-potential
// families on a structured square: initiation, build and non-zero entries,
// per triangle. Optionally the top side is one floating conductor, whose
// shared row grows with the side length (one row of about sqrt(N) columns
// that one-column-at-a-time insertion would make quadratic). The time per
// triangle should stay flat from 10^4 to 10^6 triangles. The grouped case
// numbers three vertical bands as domain groups, then the global list with
// its rows merged from the group rows.
#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainGroup.h"
#include "fem2d_DomainGroupList.h"
#include "fem2d_DomainList.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "quiet_stdout.h"
#include "structured_square.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// These values serve both as point references in square_mesh and as the ids of the boundary
// conditions in Setup, and the two have to agree.
constexpr int kBottom = 1;
constexpr int kTop = 3;

// n x n cells split along their rising diagonals; bottom points carry
// kBottom, top points kTop.
std::unique_ptr<Fem2d_Mesh> square_mesh(int n)
{
    auto mesh = std::make_unique<Fem2d_Mesh>();
    mesh->points = new fem2d_PointList();
    mesh->edges = new fem2d_EdgeList();
    mesh->triangles = new fem2d_TriangleList();
    // Points are stored row by row from the bottom, so point (i, j) has id j * (n + 1) + i. n must
    // be at least 1, as the coordinates are divided by it.
    std::vector<fem2d_Point*> by_id;
    fem2d_PointList& points = *mesh->points;
    for (int j = 0; j <= n; ++j) {
        for (int i = 0; i <= n; ++i) {
            auto* p = new fem2d_Point(static_cast<int>(by_id.size()), double(i) / n, double(j) / n);
            // The corners belong to the bottom or top row. The other points of the left and right
            // sides keep reference 0, like the interior.
            p->reference = j == 0 ? kBottom : j == n ? kTop : 0;
            (points.tail ? points.tail->next : points.head) = p;
            points.tail = p;
            by_id.push_back(p);
        }
    }
    points.count = static_cast<int>(by_id.size());
    fem2d_TriangleList& triangles = *mesh->triangles;
    // Takes three point ids and appends a triangle at the tail, so list order and ids both follow
    // the order of the calls.
    auto add = [&](int a, int b, int c) {
        auto* t = new fem2d_Triangle();
        t->id = triangles.count++;
        t->points[0] = by_id[a];
        t->points[1] = by_id[b];
        t->points[2] = by_id[c];
        (triangles.tail ? triangles.tail->next : triangles.head) = t;
        triangles.tail = t;
    };
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            // a is the lower left corner of the cell, a + 1 the lower right, a + n + 1 the upper
            // left and a + n + 2 the upper right. With n = 4, cell i = 1, j = 2 has a = 11 and
            // gives the triangles 11, 12, 17 and 11, 16, 17.
            const int a = j * (n + 1) + i;
            add(a, a + 1, a + n + 2);
            add(a, a + n + 1, a + n + 2);
        }
    }
    // The edges are derived from the triangles and points, so both lists must be complete by now.
    mesh->edges->build_edge_list(mesh->triangles, mesh->points);
    return mesh;
}

// Holds what a numbering run needs for as long as the benchmark lasts. The mesh only borrows the
// storage of values through points->solution, so values must not be resized after construction.
struct Setup {
    std::unique_ptr<Fem2d_Mesh> mesh;
    std::unique_ptr<Fem2d_Sys> sys;
    fem2d_BndcdList bc;
    std::vector<double> values;

    Setup(int n, bool floating) : mesh(square_mesh(n)), sys(std::make_unique<Fem2d_Sys>(0, "bench"))
    {
        sys->problem_type = 2;
        sys->verbose = false;
        auto* d = new fem2d_Dirichlet;
        d->id = kBottom;
        bc.add_dirichlet(d);
        if (floating) {
            auto* f = new fem2d_Floating;
            f->id = kTop;
            bc.add_floating(f);
        }
        // One zero per mesh point, which is why the mesh has to be built first; mesh is declared
        // before the other members and so is initialised first.
        values.assign(mesh->points->count, 0.0);
        mesh->points->solution = values.data();
    }
    ~Setup()
    {
        // Members are destroyed in reverse order, values before mesh. Clearing the pointer first
        // keeps the mesh from being destroyed while it still points at released storage.
        mesh->points->solution = nullptr;
        bc.delete_bndcd_list();
    }
};

using ombrelix_bench::QuietStdout;

// Range 0: triangles; range 1: 1 with a floating top side.
void BM_NodalNumbering(benchmark::State& state)
{
    // A square of n x n cells has 2 * n * n triangles, so the requested count is only
    // approximated: 10000 gives n = 71 and 10082 triangles, 1000000 gives n = 707 and 999698.
    const int n = static_cast<int>(std::lround(std::sqrt(state.range(0) / 2.0)));
    Setup setup(n, state.range(1) != 0);
    const QuietStdout quiet;
    for (auto _ : state) {
        // A new list per iteration makes every pass number from scratch. The three calls build on
        // each other: initiation, then the numbering, then the pattern count.
        fem2d_DofList list(setup.sys.get(), setup.mesh.get());
        list.nodal_element_dof_initiation(&setup.bc);
        list.build_nodal_element_dof();
        list.nodal_element_non_zero_entries();
        benchmark::DoNotOptimize(list.n_non_zero);
    }
    // The real number of triangles is used here, not the requested one.
    const double n_triangles = 2.0 * n * n;
    // The rate flag divides the value by the measured time and the invert flag turns the quotient
    // over, leaving time per triangle; the factor 1e-9 makes it nanoseconds. For example, 10
    // iterations over 10082 triangles in 0.1 s give about 992.
    state.counters["ns_per_triangle"] =
        benchmark::Counter(n_triangles * static_cast<double>(state.iterations()) * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_VectorPotentialNumbering(benchmark::State& state)
{
    const int n = static_cast<int>(std::lround(std::sqrt(state.range(0) / 2.0)));
    Setup setup(n, false);
    for (auto _ : state) {
        fem2d_DofList list(setup.sys.get(), setup.mesh.get());
        // The null argument stands where BM_GroupNumbering passes a group, so this run is not
        // limited to one.
        list.vector_potential_dof_initiation(&setup.bc, nullptr);
        list.build_vector_potential_dof();
        list.vector_potential_non_zero_entries(nullptr);
        benchmark::DoNotOptimize(list.n_non_zero);
    }
    const double n_triangles = 2.0 * n * n;
    state.counters["ns_per_triangle"] =
        benchmark::Counter(n_triangles * static_cast<double>(state.iterations()) * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Three domains (the thirds of the square in x), one group each.
void add_band_groups(Fem2d_Mesh& mesh, fem2d_DomainGroupList& groups)
{
    planix_bench::add_domains(mesh, 3);
    fem2d_DomainList& list = *mesh.domains;
    for (fem2d_Domain* d = list.head; d; d = d->next) {
        auto* g = new fem2d_DomainGroup;
        g->domains.push_back(d);
        groups.build_domaingroup_list(g);
    }
    for (fem2d_Triangle* t = mesh.triangles->head; t; t = t->next) {
        // The centroid picks the band, so a triangle is never split between two: xc = 0.5 gives
        // 1.5, cut to 1, which is the second domain. The check on next stops the walk at the last
        // domain.
        const double xc = (t->points[0]->x + t->points[1]->x + t->points[2]->x) / 3.0;
        t->domain = list.head;
        for (int k = 0; k < static_cast<int>(3.0 * xc) && t->domain->next; ++k)
            t->domain = t->domain->next;
    }
}

void BM_GroupNumbering(benchmark::State& state)
{
    const int n = static_cast<int>(std::lround(std::sqrt(state.range(0) / 2.0)));
    Setup setup(n, false);
    fem2d_DomainGroupList groups(setup.sys.get(), setup.mesh.get());
    // The domains and groups are set up once, outside the timed loop; only the numbering is
    // repeated.
    add_band_groups(*setup.mesh, groups);
    for (auto _ : state) {
        for (fem2d_DomainGroup* g = groups.head; g; g = g->next) {
            // The groups outlive the iteration, so what the previous pass left in them is dropped
            // before a new list is set.
            g->delete_matrix_system();
            g->set_doflist(new fem2d_DofList(setup.sys.get(), setup.mesh.get()));
            g->dofs->vector_potential_dof_initiation(&setup.bc, g);
            g->dofs->build_vector_potential_dof();
            g->dofs->vector_potential_non_zero_entries(g);
            // The map is allocated once the group's own numbering is done, and for every group
            // before the global list is built from them below.
            g->dofs->allocate_global_map();
        }
        // Being local to the loop body, the global list is also destroyed within the timed part.
        fem2d_DofList global(setup.sys.get(), setup.mesh.get());
        groups.build_global_dof(global, &setup.bc);
        groups.fill_up_global_dof(global);
        benchmark::DoNotOptimize(global.n_non_zero);
    }
    const double n_triangles = 2.0 * n * n;
    state.counters["ns_per_triangle"] =
        benchmark::Counter(n_triangles * static_cast<double>(state.iterations()) * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

// Six runs: each of the three sizes without and with the floating top side, so the cost of the
// shared row can be compared at equal size.
BENCHMARK(BM_NodalNumbering)
    ->ArgsProduct({{10000, 100000, 1000000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorPotentialNumbering)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupNumbering)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
