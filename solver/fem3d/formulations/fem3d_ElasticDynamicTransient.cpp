// The elastic transient: the displacement numbering, K, M and the load
// amplitude F assembled once, the static start and the Newmark steps on the
// effective matrix M + beta dt^2 K with the load sin(2 pi t) F.
#include "fem3d_ElasticDynamicTransient.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "fem3d_BndcdList.h"
#include "fem3d_DofList.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem3d_matrix_equation.h"

#include "formulations/distributed/distributed_solves.h"
#include "formulations/mechanics/mechanical_frame.h"
#include "formulations/mechanics/rigid_support.h"
#include "formulations/solve/linear_solve.h"
#include "formulations/solve/stage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace {

namespace vd = voluna::detail;

constexpr int kElasticTransient = 17;
constexpr int kDisplacements = 3;

// Whether the static start moves the solid: a mechanical load, or a fixed
// displacement component that is not 0 (the fixed values in the points'
// solution array).
bool static_start_moves(Fem3d_Sys* sys, Fem3d_Mesh* mesh, fem3d_DofList& dofs)
{
    // The solution array holds stride values per point, so component c of point id sits at stride
    // * id + c: with a stride of 3, component 1 of point 4 is entry 13. A null array skips the
    // scan and leaves the decision to the loads.
    const int stride = fem3d_Point::get_max_num_dof();
    const double* values = mesh->points->solution;
    // A negative dof_no marks a component that is not an unknown. Its value counts only if the
    // Dirichlet values were assigned beforehand, which the caller does just before this call.
    for (const fem3d_Point* p = mesh->points->head; p && values; p = p->next)
        for (int c = 0; c < kDisplacements && c < p->n_dof; ++c)
            if (p->dof_no[c] < 0 && values[stride * p->id + c] != 0.0)
                return true;
    // One entry per unknown, zero at the start, so that whatever is nonzero afterwards came from
    // the load assembly. No matrix is passed, as only the load vector is wanted here.
    std::vector<double> loads(static_cast<std::size_t>(dofs.num_dofs), 0.0);
    fem3d_matrix_equation(sys, mesh, dofs, nullptr, 0)
        .mechanical_loads(loads.data(), nullptr, nullptr);
    return std::any_of(loads.begin(), loads.end(), [](double v) { return v != 0.0; });
}

} // namespace

// Returns 1 at once for another problem type, before any record is allocated; otherwise it returns
// status_, which the solves receive and which is reset here so that an earlier run leaves no
// trace.
int fem3d_ElasticDynamicTransient::fem3d_elastic_transient(Fem3d_Sys* sys, Fem3d_Mesh* mesh)
{
    fem3d_sys = sys;
    fem3d_mesh = mesh;
    status_ = 0;
    cancelled_ = false;
    if (sys->problem_type != kElasticTransient) {
        std::printf(" Transient elastic solver state solver: problem definition incompatible\n");
        std::printf("fem3d_sys->problem_type = %d\n", sys->problem_type);
        return 1;
    }
    time_step = sys->time_step;
    frequency = sys->frequency;
    std::printf(" Time step: %e\n", time_step);
    std::printf("\n Inititation for ElastoDynamicTransient, fem2d_sys->problem_type=%d\n",
                sys->problem_type);
    std::printf(" fem2d_sys->forumlation=%d\n", sys->formulation);
    vd::refuse_nonlinear_domains(mesh, "Elastic transient");
    nonlinear = false;
    vd::set_mechanical_dofs(mesh, kDisplacements);
    sys->solution_list->allocate_labels(sys->parameters);
    // Record 0 takes the static start; sol then moves along the list as the steps append their
    // records.
    sol = sys->solution_list->head;
    sol->set_id(0);
    vd::allocate_mechanical_arrays(sol, mesh, true);
    if (sys->formulation == 0 || sys->formulation == 2)
        scalar_potential_solver();
    return status_;
}

void fem3d_ElasticDynamicTransient::scalar_potential_solver()
{
    fem3d_DofList dofs(fem3d_sys, fem3d_mesh);
    scalar_potential_variable_management(dofs);
    std::printf("newton_raphson=%d\n", nonlinear ? 1 : 0);
    const int n = dofs.num_dofs;
    // The three vectors start at zero, so the motion begins without velocity or acceleration. The
    // members only borrow their storage: they are valid during solve_transient_equation and are
    // cleared before the vectors go out of scope.
    std::vector<double> a(n), v(n), u(n);
    acceleration = a.data();
    velocity = v.data();
    displacement = u.data();
    solve_transient_equation(dofs);
    acceleration = velocity = displacement = nullptr;
}

void fem3d_ElasticDynamicTransient::scalar_potential_variable_management(fem3d_DofList& dofs)
{
    vd::number_displacements(fem3d_sys, fem3d_mesh, dofs, true);
}

// False ends the time loop in march; status_ and cancelled_ tell the caller why the solve stopped.
bool fem3d_ElasticDynamicTransient::solve_into(Fem_Matrix* B, double* x)
{
    return vd::solve_mechanical(fem3d_sys, B, x, status_, cancelled_);
}

// Solves K u = F for the starting displacement on a copy of A. The copy is needed because A's
// stiffness must survive for the products in march, while B's values are later overwritten by the
// effective matrix on the same row_start and col_index.
void fem3d_ElasticDynamicTransient::solve_first_step_equation(Fem_Matrix* A, Fem_Matrix* B)
{
    const int n = num_dofs, nz = num_non_zeros;
    B->initiation(n, nz);
    std::copy(A->row_start, A->row_start + n + 1, B->row_start);
    std::copy(A->col_index, A->col_index + nz, B->col_index);
    std::copy(A->diagonal, A->diagonal + n, B->diagonal);
    std::copy(A->terms, A->terms + nz, B->terms);
    std::copy(A->rhs, A->rhs + n, B->rhs);
    solve_into(B, displacement);
}

// Appends a record behind sol and makes it the current one. The list's tail is not touched here;
// solve_transient_equation sets it once the march has ended.
void fem3d_ElasticDynamicTransient::next_record(int index)
{
    auto* r = new fem3d_Solution;
    r->set_id(index);
    sol->next = r;
    sol = r;
    vd::allocate_mechanical_arrays(sol, fem3d_mesh, true);
    // The prescribed displacements hold in every record.
    if (fem3d_sys->bndcd_list)
        fem3d_sys->bndcd_list->assign_dirichlet_values_mech(fem3d_mesh);
}

void fem3d_ElasticDynamicTransient::solve_transient_equation(fem3d_DofList& dofs)
{
    const int n = dofs.num_dofs;
    const int nz = dofs.non_zero_entries - n;
    num_dofs = n;
    num_non_zeros = nz;
    const double dt = time_step;
    fem3d_SolutionList* list = fem3d_sys->solution_list;
    // A static start that moves a solid its supports do not hold has no
    // solution; one at rest starts at rest, and the steps hold the mass.
    if (n > 0) {
        const std::string unheld = vd::unheld_solid(fem3d_mesh, "Elastic transient solver");
        if (!unheld.empty()) {
            if (fem3d_sys->bndcd_list)
                fem3d_sys->bndcd_list->assign_dirichlet_values_mech(fem3d_mesh);
            // The prescribed values have to be in place by now, because this test reads them from
            // the points' solution array.
            if (static_start_moves(fem3d_sys, fem3d_mesh, dofs))
                vd::refuse_unheld(unheld);
        }
    }
    // Under mpirun every rank may assemble its own tetrahedra.
    if (n > 0 && vd::distributes_elastic_steps(*fem3d_sys, *fem3d_mesh, dofs)) {
        if (fem3d_sys->bndcd_list)
            fem3d_sys->bndcd_list->assign_dirichlet_values_mech(fem3d_mesh);
        vd::DistributedElasticSteps steps(fem3d_sys, fem3d_mesh, dofs);
        std::printf("need to solve a sationary field if matrix0->rhs !=0.\n");
        // The march starts only if the static solve succeeds. Both callbacks run on the ranks'
        // blocks, with beta * dt * dt as the factor of the stiffness in the step's matrix.
        if (vd::solve_mechanical(fem3d_sys, displacement, status_, cancelled_,
                                 [&](double* x) { return steps.solve_static(x); }))
            march([&](const double* p, double* w) { steps.stiffness_product(p, w); },
                  [&](const double* rhs, double* x) {
                      return vd::solve_mechanical(
                          fem3d_sys, x, status_, cancelled_,
                          [&](double* y) { return steps.solve_step(beta * dt * dt, rhs, y); });
                  },
                  steps.amplitude().data());
        // sol is the last record appended, also when the march stopped early, so the tail is right
        // on this path in either case.
        list->tail = sol;
        return;
    }
    // Stiffness and load F (first set), mass (second), load amplitude (third).
    vd::OwnedMatrix A;
    vd::set_up_stiffness(fem3d_sys, fem3d_mesh, A.get(), dofs, true);
    const Fem_Matrix& a = *A.get();
    // With every displacement prescribed there is nothing to solve or march, and the list ends at
    // record 0.
    if (n == 0) {
        list->tail = sol;
        return;
    }
    vd::OwnedMatrix Bm;
    Fem_Matrix* B = Bm.get();
    std::printf("need to solve a sationary field if matrix0->rhs !=0.\n");
    solve_first_step_equation(A.get(), B);
    if (cancelled_ || status_ != 0) {
        list->tail = sol;
        return;
    }
    // The effective matrix M + beta dt^2 K on the shared pattern.
    for (int k = 0; k < n; ++k)
        B->diagonal[k] = a.diagonal2[k] + beta * dt * dt * a.diagonal[k];
    // B may be overwritten only now that the static solve is done with it. With beta = 0.25 and dt
    // = 0.1, a mass entry of 2 and a stiffness entry of 400 give 2 + 0.0025 * 400 = 3.
    for (int m = 0; m < nz; ++m)
        B->terms[m] = a.terms2[m] + beta * dt * dt * a.terms[m];
    march([&](const double* p, double* w) { A.get()->mat_vec(n, p, w); },
          [&](const double* rhs, double* x) {
              // Only the right-hand side changes from step to step; dt is constant, so the matrix
              // values stay as formed above.
              std::copy(rhs, rhs + n, B->rhs);
              return solve_into(B, x);
          },
          a.rhs3);
    list->tail = sol;
}

// Each step solves (M + beta dt^2 K) a = load * F - K p for the new acceleration, where p is the
// displacement predicted from the old state. The callbacks hide whether K and the solve live on
// one matrix or on the ranks' blocks.
void fem3d_ElasticDynamicTransient::march(
    const std::function<void(const double*, double*)>& product,
    const std::function<bool(const double*, double*)>& step, const double* amplitude)
{
    const int n = num_dofs;
    const int N = fem3d_sys->num_time_steps;
    const double dt = time_step;
    // Stores the static displacement while record 0 is still the current one.
    scalar_potential_solution_map();
    std::printf("Start time iteration\n");
    std::vector<double> p(n), w(n), rhs(n), old_acceleration(n);
    time = 0.0;
    // num_time_steps counts the static record too: 5 gives four steps and records 0 to 4, while 1
    // gives the static start alone.
    for (int step_index = 1; step_index < N; ++step_index) {
        time += dt;
        std::printf("time=%f\n", time);
        for (int k = 0; k < n; ++k)
            p[k] = dt * dt * (0.5 - beta) * acceleration[k] + dt * velocity[k] + displacement[k];
        product(p.data(), w.data());
        // The load is taken at the end of the step, as time has already advanced: with dt = 0.1
        // the first factor is sin(0.2 pi), about 0.588.
        const double load = std::sin(2.0 * std::numbers::pi * time);
        for (int k = 0; k < n; ++k)
            rhs[k] = load * amplitude[k] - w[k];
        // The solve writes the new acceleration over the old one, which both updates below still
        // need.
        std::copy(acceleration, acceleration + n, old_acceleration.begin());
        // A failed step appends no record, so the list ends with the last completed one.
        if (!step(rhs.data(), acceleration))
            break;
        for (int k = 0; k < n; ++k) {
            // This equals p + beta dt^2 times the new acceleration. It must come before the
            // velocity update, because it uses the velocity from the start of the step.
            displacement[k] +=
                dt * dt * (beta * acceleration[k] + (0.5 - beta) * old_acceleration[k]) +
                dt * velocity[k];
            velocity[k] += dt * (gamma * acceleration[k] + (1.0 - gamma) * old_acceleration[k]);
        }
        std::printf(" step = %d\n", step_index);
        // The record has to be appended before the mapping, or the new displacements would be
        // mapped while the previous record is still current.
        next_record(step_index);
        scalar_potential_solution_map();
    }
}

void fem3d_ElasticDynamicTransient::scalar_potential_solution_map()
{
    vd::map_displacements(fem3d_sys, fem3d_mesh, displacement);
}
