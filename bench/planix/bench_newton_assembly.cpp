// One Newton step of nonlinear magnetostatics: the vector-potential
// assembly with the B-H curve (reluctivity, stiffness and the rank-one
// Jacobian correction per triangle) on a structured square of one saturable
// material, A = 0 on x = 0 and a smooth potential inside. The pattern is laid
// out once; each run clears the values and reassembles, as the nonlinear
// iteration does. Reports triangles per second and the time per triangle.
#include "structured_square.h"

#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "Fem_Spline.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_DofList.h"
#include "fem2d_Edge.h"
#include "fem2d_matrix_equation.h"
#include "fem_Material.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace planix_bench;

constexpr int kLeftSide = 1;

// Reluctivity over |B| (T) of a soft iron saturating near 2 T.
void give_reluctivity_curve(fem_Material& m)
{
    const double b[] = {0.0, 0.5, 1.0, 1.5, 2.0, 2.5};
    const double nu[] = {200.0, 210.0, 260.0, 600.0, 3000.0, 12000.0};
    auto* spline = new Fem_Spline; // owned by the material
    spline->set_function(6, b, nu, 0);
    spline->compute_coefficient();
    spline->index = 0;
    m.bh_splines.push_back(spline);
    m.set_bhnonlinear();
}

struct Problem {
    explicit Problem(int n) : sys(0, "bench"), mesh(build_mesh(structured_square(n), kGrouped))
    {
        sys.problem_type = 2;
        sys.verbose = false;
        give_reluctivity_curve(material);
        for (fem2d_Domain* d = mesh->domains->head; d; d = d->next) {
            d->set_material(&material);
            d->set_nonlinear();
        }
        for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
            t->domain = mesh->domains->get_domain_by_id(t->domain_index);
        for (fem2d_Edge* e = mesh->edges->head; e; e = e->next)
            if (e->p1->x == 0.0 && e->p2->x == 0.0)
                e->reference = kLeftSide;
        sys.bndcd_list = new fem2d_BndcdList();
        auto* d = new fem2d_Dirichlet();
        d->id = kLeftSide;
        d->set_value(0.0);
        sys.bndcd_list->add_dirichlet(d);
        mesh->points->assign_dirichlet_reference(mesh->edges, sys.bndcd_list);
        values.assign(static_cast<std::size_t>(mesh->points->count), 0.0);
        mesh->points->solution = values.data();
    }
    ~Problem() { mesh->points->solution = nullptr; }

    Fem2d_Sys sys;
    std::unique_ptr<Fem2d_Mesh> mesh;
    fem_Material material{2};
    std::vector<double> values;
};

void BM_VectorPotentialNewtonAssembly(benchmark::State& state)
{
    const int n = static_cast<int>(std::lround(std::sqrt(state.range(0) / 2.0)));
    Problem pb(n);
    fem2d_DofList dofs(&pb.sys, pb.mesh.get());
    dofs.vector_potential_dof_initiation(pb.sys.bndcd_list, nullptr);
    dofs.build_vector_potential_dof();
    dofs.vector_potential_non_zero_entries(nullptr);
    for (fem2d_Point* p = pb.mesh->points->head; p; p = p->next)
        if (*p->current_dof_number >= 0)
            pb.values[p->id] = 1.2 * p->x + 0.4 * p->x * p->y; // |B| from 1.2 to 1.7 T
    const int n_dofs = dofs.num_dofs();
    Fem_Matrix matrix;
    matrix.initiation(n_dofs, dofs.non_zero_entries() - n_dofs);
    fem2d_matrix_equation equation(&pb.sys, pb.mesh.get(), &matrix, &dofs, 1, false);
    equation.set_nl_step(2);
    for (auto _ : state) {
        matrix.matrix_reevaluation(true);
        equation.vector_potential_non_linear_matrix_assembly(-1.0, -1, nullptr);
        benchmark::DoNotOptimize(matrix.terms);
    }
    const double n_triangles = pb.mesh->triangles->count;
    state.counters["triangles"] = n_triangles;
    state.counters["triangles_per_s"] = benchmark::Counter(
        n_triangles * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["s_per_triangle"] =
        benchmark::Counter(n_triangles * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    matrix.matrix_clear();
}

} // namespace

BENCHMARK(BM_VectorPotentialNewtonAssembly)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
