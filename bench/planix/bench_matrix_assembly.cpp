// Scalar P1 stiffness assembly as a formulation runs it: the nodal dof list
// (initiation, numbering, pattern), the symmetric Fem_Matrix, the matrix
// equation's pattern lay-out and nodal_element_matrix_assembly, on a
// structured square of one material with Dirichlet values on two sides.
// Reports triangles per second, the time of each phase per triangle, and
// the heap the assembled system holds (dof list, matrix, equation object)
// against the bare CSR arrays of the matrix (row starts, columns, values,
// diagonal, right-hand side), measured with mallinfo2 around the build plus
// the pooled dof records and first rows, and the dof list's share of it.
#include "structured_square.h"

#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Dof.h"
#include "fem2d_DofList.h"
#include "fem2d_Edge.h"
#include "fem2d_matrix_equation.h"
#include "fem_Material.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include <malloc.h>

namespace {

using namespace planix_bench;
using Clock = std::chrono::steady_clock;

constexpr int kLeftSide = 1;
constexpr int kRightSide = 2;

// The square's problem: electrostatics, one material, 0 on x = 0 and 1 on
// x = 1; the system owns the boundary list.
struct Problem {
    explicit Problem(int n) : sys(0, "bench"), mesh(build_mesh(structured_square(n), kGrouped))
    {
        sys.problem_type = 0;
        material.set_permit(4.0);
        for (fem2d_Domain* d = mesh->domains->head; d; d = d->next)
            d->set_material(&material);
        for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
            t->domain = mesh->domains->get_domain_by_id(t->domain_index);
        for (fem2d_Edge* e = mesh->edges->head; e; e = e->next) {
            if (e->p1->x == 0.0 && e->p2->x == 0.0)
                e->reference = kLeftSide;
            else if (e->p1->x == 1.0 && e->p2->x == 1.0)
                e->reference = kRightSide;
        }
        sys.bndcd_list = new fem2d_BndcdList();
        add_dirichlet(kLeftSide, 0.0);
        add_dirichlet(kRightSide, 1.0);
        mesh->points->assign_dirichlet_reference(mesh->edges, sys.bndcd_list);
        values.assign(static_cast<std::size_t>(mesh->points->count), 0.0);
        mesh->points->solution = values.data();
    }
    ~Problem() { mesh->points->solution = nullptr; }

    void add_dirichlet(int reference, double value)
    {
        auto* d = new fem2d_Dirichlet();
        d->id = reference;
        d->set_value(value);
        sys.bndcd_list->add_dirichlet(d);
    }

    Fem2d_Sys sys;
    std::unique_ptr<Fem2d_Mesh> mesh;
    fem_Material material{2};
    std::vector<double> values;
};

double heap_in_use()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

// Dofs and their first rows (25 columns) come from pools, not the heap.
double pooled_dof_bytes(const fem2d_DofList& list)
{
    double n = 0.0;
    for (const fem2d_Dof* d = list.head; d; d = d->next)
        n += 1.0;
    return n * static_cast<double>(sizeof(fem2d_Dof) + 25 * sizeof(int));
}

double seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

void BM_NodalStiffnessAssembly(benchmark::State& state)
{
    const int n = static_cast<int>(std::lround(std::sqrt(state.range(0) / 2.0)));
    mallopt(M_TRIM_THRESHOLD, 1 << 30); // keep freed pages: time the work, not page faults
    Problem pb(n);
    const double n_triangles = pb.mesh->triangles->count;
    double t_dofs = 0.0, t_pattern = 0.0, t_layout = 0.0, t_assembly = 0.0;
    double system_bytes = 0.0, dof_list_bytes = 0.0, csr_bytes = 0.0;
    for (auto _ : state) {
        const double heap_before = heap_in_use();
        const auto t0 = Clock::now();
        auto dofs = std::make_unique<fem2d_DofList>(&pb.sys, pb.mesh.get());
        dofs->nodal_element_dof_initiation(pb.sys.bndcd_list);
        dofs->build_nodal_element_dof();
        const auto t1 = Clock::now();
        dofs->nodal_element_non_zero_entries();
        const auto t2 = Clock::now();
        const double heap_dofs = heap_in_use();
        const int n_dofs = dofs->num_dofs();
        Fem_Matrix matrix;
        matrix.initiation(n_dofs, dofs->non_zero_entries() - n_dofs);
        auto equation = std::make_unique<fem2d_matrix_equation>(&pb.sys, pb.mesh.get(), &matrix,
                                                                dofs.get(), 1, true);
        const auto t3 = Clock::now();
        equation->nodal_element_matrix_assembly(0);
        const auto t4 = Clock::now();
        benchmark::DoNotOptimize(matrix.terms);

        state.PauseTiming();
        t_dofs += seconds(t0, t1);
        t_pattern += seconds(t1, t2);
        t_layout += seconds(t2, t3);
        t_assembly += seconds(t3, t4);
        system_bytes = heap_in_use() - heap_before + pooled_dof_bytes(*dofs);
        dof_list_bytes = heap_dofs - heap_before + pooled_dof_bytes(*dofs);
        csr_bytes = 4.0 * (n_dofs + 1) + 12.0 * matrix.size + 16.0 * n_dofs;
        equation.reset();
        matrix.matrix_clear();
        dofs.reset();
        state.ResumeTiming();
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["triangles"] = n_triangles;
    state.counters["triangles_per_s"] =
        benchmark::Counter(n_triangles * runs, benchmark::Counter::kIsRate);
    state.counters["ns_dofs"] = 1e9 * t_dofs / (runs * n_triangles);
    state.counters["ns_pattern"] = 1e9 * t_pattern / (runs * n_triangles);
    state.counters["ns_layout"] = 1e9 * t_layout / (runs * n_triangles);
    state.counters["ns_assembly"] = 1e9 * t_assembly / (runs * n_triangles);
    state.counters["system_MB"] = system_bytes / 1e6;
    state.counters["csr_MB"] = csr_bytes / 1e6;
    state.counters["system_over_csr"] = system_bytes / csr_bytes;
    state.counters["dof_list_MB"] = dof_list_bytes / 1e6;
    state.counters["matrix_and_equation_over_csr"] = (system_bytes - dof_list_bytes) / csr_bytes;
    state.counters["peak_rss_MB"] = peak_rss_bytes() / 1e6;
}

} // namespace

// One material, one thread; the warm-up pays the first touch of the heap.
BENCHMARK(BM_NodalStiffnessAssembly)
    ->Arg(100000)
    ->Arg(1000000)
    ->MinWarmUpTime(0.5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
