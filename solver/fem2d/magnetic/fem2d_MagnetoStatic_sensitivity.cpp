// The magnetostatic sensitivity road: the primal field (Newton passes for
// a nonlinear problem, whose reluctivity is then frozen at the working
// point so that the derivative solves see the tangent of the primal
// state), then one derivative solve K du = -(dK/dp) u per sensitive
// parameter on one assembled matrix. Each parameter is differentiated at
// the primal field. Under mpirun every rank may assemble its own triangles'
// share of each pass and of the derivative matrix (factorised at the first
// parameter, substituted for the others); rank 0 forms the right-hand sides.
#include "fem2d_MagnetoStatic.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Sensitivity.h"
#include "fem2d_Solution.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Table.h"

#include "circuits/detail/port_solve.h"
#include "detail/owned_matrix.h"
#include "formulations/detail/formulation_steps.h"
#include "formulations/detail/sensitivity_steps.h"
#include "magnetic/detail/conductor_blocks.h"
#include "magnetic/detail/distributed_passes.h"
#include "magnetic/detail/magnetostatic_steps.h"
#include "magnetic/detail/newton_error.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ms = planix::magnetic;

namespace {

constexpr const char* kSolvingMagnetoStaticSensitivity = "Solving matrix equation ...";
constexpr const char* kSolvingNonlinear = "Solving nonlinear matrix equation ...";
constexpr int kMaxPassesMagnetoStaticSensitivity = 100;
constexpr double kToleranceMagnetoStaticSensitivity = 1e-7; // sum dx^2 / sum x^2

bool nonlinear(const fem2d_Triangle* t)
{
    return !t->excluded && t->domain && t->domain->is_nonlinear();
}

// Newton passes from x = 0 until sum dx^2 / sum x^2 drops below the
// tolerance or the pass limit is reached; the field is mapped after each.
// With spread, every rank assembles each pass.
void newton_passes(fem2d_MagnetoStatic& m, fem2d_DofList& list, planix_detail::OwnedMatrix& matrix,
                   ms::DistributedPasses* spread)
{
    const Fem2d_Sys* sys = m.fem2d_sys;
    std::vector<double> dx(static_cast<std::size_t>(m.num_dofs));
    double err = 1.0;
    for (int i = 1;
         i <= kMaxPassesMagnetoStaticSensitivity && err >= kToleranceMagnetoStaticSensitivity;
         ++i) {
        matrix.clear();
        std::fill(dx.begin(), dx.end(), 0.0);
        if (spread) {
            spread->solve(i, ms::setup_sources(*sys, m.time, i),
                          m.solution ? m.solution->sample : 0, dx.data());
        } else {
            m.vector_potential_equation_setup(matrix.get(), list, i, true);
            planix::formulations::solve_real(sys, matrix.get(), dx.data(), 0);
        }
        for (int k = 0; k < m.num_dofs; ++k)
            m.x[k] += dx[k];
        const planix::magnetic::NewtonError r =
            planix::magnetic::newton_error(dx.data(), m.x, m.num_dofs);
        m.vector_potential_solution_map();
        err = r.sum_x > 0.0 ? r.sum_dx / r.sum_x : 0.0;
        if (sys->verbose)
            planix::magnetic::print_newton_error(i, err, r, m.x, m.num_dofs);
    }
    if (m.solution)
        m.solution->num_dofs = m.num_dofs;
}

// Every nonlinear triangle keeps the reluctivity recorded at the working
// point; the other triangles take their material's.
void freeze_reluctivity(Fem2d_Mesh* mesh, bool frozen)
{
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        if (frozen)
            t->set_nu(nonlinear(t) ? t->nu_table->y_value(0) : 0.0);
        t->nu_frozen = frozen && nonlinear(t);
    }
}

// The derivative files written before a cancel: no incomplete set stays.
void remove_derivative_files(const Fem2d_Sys* sys, int count)
{
    for (int j = 0; j < count; ++j) {
        const std::string name =
            std::string(sys->primal_solution_name) + "_senstv_0_" + std::to_string(j);
        std::remove(name.c_str());
    }
}

} // namespace

void fem2d_MagnetoStatic::vector_potential_solve_sensitivity(fem2d_DofList& list)
{
    Fem2d_Sys* sys = fem2d_sys;
    Fem2d_Mesh* mesh = fem2d_mesh;
    // One recorded reluctivity per nonlinear triangle (sample 0).
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        if (nonlinear(t)) {
            delete t->nu_table;
            t->nu_table = new fem_Table;
            t->nu_table->ftable_allocate(1);
        }
    if (solution)
        solution->sample = 0;
    planix_detail::OwnedMatrix matrix;
    planix::formulations::UnknownsOwner unknowns(x);
    num_dofs = list.num_dofs();
    unknowns.allocate(static_cast<std::size_t>(num_dofs));
    std::unique_ptr<ms::DistributedPasses> spread;
    if (ms::DistributedPasses::applies(*sys, *mesh, list, false))
        spread = std::make_unique<ms::DistributedPasses>(sys, mesh, list, sys->verbose);
    if (nonlinear_flag) {
        if (sys->verbose)
            std::printf("nonlinear iteration=%d\n", 1);
        if (sys->context && sys->verbose &&
            (ms::report(sys, nullptr, 10) || ms::report(sys, kSolvingNonlinear, 90))) {
            cancelled_ = true;
            return;
        }
        newton_passes(*this, list, matrix, spread.get());
        vector_potential_solution_map();
        freeze_reluctivity(mesh, true);
        matrix.clear();
    }
    if (spread)
        ms::size_rhs_only(matrix.get(), list, sys);
    else
        vector_potential_equation_setup(matrix.get(), list, 1, true);
    if (!nonlinear_flag && ms::report(sys, kSolvingMagnetoStaticSensitivity, -1)) {
        cancelled_ = true;
        return;
    }
    std::optional<planix_circuits::PortSolve> solve;
    if (!spread)
        solve.emplace(sys, matrix.get(), false);
    if (!nonlinear_flag) {
        if (spread)
            spread->solve(1, ms::setup_sources(*sys, time, 1), 0, x);
        else
            solve->solve(x);
        vector_potential_solution_map();
    }
    // The spread factors are the stiffness's after a linear primal solve,
    // the last Newton pass's after a nonlinear one.
    bool factorised = !nonlinear_flag;
    fem2d_Sensitivity sensitivity(sys, mesh);
    sensitivity.store_reference_solution();
    sensitivity.prepare_parameters();
    for (int j = 0; j < sensitivity.count && !cancelled_; ++j) {
        planix::formulations::restore_nodal_solution(mesh, sensitivity.reference_solution);
        if (solve)
            solve->restore();
        matrix->set_rhs_zero();
        sensitivity.vector_potential_sensitivity(matrix.get(), list, j);
        if (ms::report(sys, kSolvingMagnetoStaticSensitivity, -1)) {
            cancelled_ = true;
            remove_derivative_files(sys, j);
            break;
        }
        if (solve)
            solve->solve(x);
        else if (factorised)
            spread->substitute(matrix->rhs, x);
        else
            spread->solve_linear(matrix->rhs, x);
        factorised = true;
        // The derivative is 0 where the potential is prescribed.
        mesh->points->reset_solution();
        vector_potential_solution_map(0, j);
    }
    // The mesh and the record keep the primal field, the files the derivatives.
    planix::formulations::restore_nodal_solution(mesh, sensitivity.reference_solution);
    freeze_reluctivity(mesh, false);
}
