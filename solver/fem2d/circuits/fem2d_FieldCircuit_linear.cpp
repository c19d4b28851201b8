// Linear field-circuit time stepping. The whole run steps backward Euler,
//   (M + T/dt) x_{k+1} = T x_k / dt + f(t_{k+1}),
// from an initial state in which every circuit carries its initial current.
// On a fixed mesh the step matrix never changes: the field block is
// factorised once and eliminated, so a step solves only the m circuit
// equations, and the steps after the first share the sources of the first
// record rather than saving copies. With a moving band the field block and
// the coupling are assembled again after every turn and each step is one
// complete solve (under mpirun, the field block's factors and the
// elimination of each position). The single theta step of the motion
// driver keeps its state in the object between calls.
#include "fem2d_FieldCircuit.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "fem2d_BndcdList.h"
#include "fem2d_CircuitList.h"
#include "fem2d_DofList.h"
#include "fem2d_DomainList.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Force.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_PointList.h"
#include "fem2d_RgstSolution.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_matrix_equation.h"
#include "fem_Circuit.h"
#include "fem_MSolver.h"
#include "yException2D.h"

#include "circuits/detail/eliminated_step.h"
#include "circuits/detail/field_circuit_data.h"
#include "circuits/detail/field_circuit_steps.h"
#include "detail/owned_matrix.h"
#include "detail/record_chain.h"
#include "magnetic/detail/distributed_passes.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using planix_circuits::CooMatrix;
namespace fc = planix_circuits;

void fem2d_FieldCircuit::vector_potential_solve_FCcoupled_equation_linear(fem2d_DofList& list)
{
    Fem2d_Sys* sys = fem2d_sys;
    Fem2d_Mesh* mesh = fem2d_mesh;
    fc::CircuitSet set(sys, list.num_dofs());
    const int n = set.n, m = set.m, N = set.N;
    fc::reset_mesh_and_currents(sys, mesh);
    fem2d_Motion* motion = fc::start_moving_band(sys, mesh);
    fc::ForceDomains forces(sys, mesh);
    solution->sample = 0;
    const std::vector<double> I0 = fc::initial_currents(set.circuits);

    const double dt = sys->time_step;
    const int S = sys->num_time_steps;
    fc::require_time_axis(dt, S);
    fem2d_RgstSolution table(sys->case_name(), sys, mesh);
    end_time = dt * S;
    time_step = dt;
    table.register_circuit_current(end_time, time_step);
    theta = 1.0;

    fc::CoupledSystem cs(n, m);
    std::unique_ptr<fc::EliminatedStep> eliminated;
    // Under mpirun every rank may assemble the field block of its own
    // triangles: factorised at each position, y = K^-1 b and the coupling's
    // columns are substituted (the initial field is y + Z I0), and a step
    // solves the reduced circuit system.
    using planix::magnetic::DistributedPasses;
    const bool spread = DistributedPasses::applies(*sys, *mesh, list, true);
    std::unique_ptr<DistributedPasses> field;
    const auto eliminate_field = [&] {
        if (field)
            field->respread(sys->verbose);
        else
            field = std::make_unique<DistributedPasses>(sys, mesh, list, sys->verbose);
        std::vector<double> y(static_cast<std::size_t>(n)), b(y);
        field->solve(1, planix::magnetic::PassSources{}, 0, y.data(), b.data());
        cs.assemble_coupling(sys, mesh, list, b.data());
        eliminated = std::make_unique<fc::EliminatedStep>(
            cs, set.R, set.L, mesh->unit, circuit_depth_, dt, std::move(y),
            [&field](const double* in, double* out) { field->substitute(in, out); });
    };
    if (spread)
        eliminate_field();
    else
        assemble_position(cs, list);
    if (!motion)
        field.reset(); // a fixed mesh's steps need only the reduced system
    std::vector<double> x(static_cast<std::size_t>(N), 0.0), x_prev(x), w(x);
    if (eliminated) {
        eliminated->field(I0.data(), x_prev.data());
        std::copy(I0.begin(), I0.end(), x_prev.begin() + n);
    } else {
        fc::initial_state(cs, mesh->unit, I0, x_prev);
    }
    renew_field_x(n);
    std::copy_n(x_prev.data(), n, field_x);
    table.write_transient_current(0.0, I0.data());
    vector_potential_solution_map(n, N, I0.data());
    std::printf("Start time iteration\n");

    double position = 0.0;
    // T of the initial position: the first step's flux linkage T x_0 holds
    // the initial currents' (without it they were lost at the first step).
    assemble_coupled(cs, set.R, set.L, theta, dt);
    for (int k = 0; k < S; ++k) {
        if (motion) {
            solution = fc::append_record(solution);
            position = fc::turn_band(sys, mesh, motion, position);
            solution->solution_vector_allocation(mesh, sys->problem_type, sys->circuit_list);
        } else {
            solution = planix_detail::append_time_level(solution, mesh, sys->problem_type,
                                                        sys->circuit_list);
        }
        // G changes with the band; T keeps the previous position's until
        // the coupled blocks are written for this step.
        if (motion) {
            list.vector_potential_non_zero_entries(nullptr);
            if (spread)
                eliminate_field();
            else
                assemble_position(cs, list);
        }
        // T x_k before T is written for this step: the flux linkage of the
        // previous position.
        if (cs.nT > 0)
            cs.T->mat_vec_COO(cs.nT, x_prev.data(), w.data());
        if (motion || !eliminated)
            assemble_coupled(cs, set.R, set.L, theta, dt);
        const double t = (k + 1) * dt;
        std::printf("time=%f\n", t);
        filed_circuit_rhs_update(t, n, N, cs.K.get(), cs.M.get());
        for (int i = 0; i < N; ++i)
            cs.A->rhs[i] = w[static_cast<std::size_t>(i)] / dt + cs.M->rhs[i];
        if (motion && !spread) {
            fem_MSolver().Mumpsolver(cs.A.get(), x.data(), 0, nullptr);
        } else {
            if (!eliminated)
                eliminated = std::make_unique<fc::EliminatedStep>(cs, set.R, set.L, mesh->unit,
                                                                  circuit_depth_, dt);
            eliminated->solve(cs.A->rhs + n, x.data());
        }
        fc::print_currents(x.data() + n, m);
        table.write_transient_current(t, x.data() + n);
        x_prev = x;
        std::copy_n(x.data(), n, field_x);
        vector_potential_solution_map(n, N, x.data() + n);
        forces.evaluate(solution);
        solution->sample = k + 1;
        if (motion)
            fc::turn_band_back(sys, mesh, motion);
    }
    fc::end_records(sys, solution);
    table.close_field_file();
    release_field_x();
}

void fem2d_FieldCircuit::vector_potential_solve_FCcoupled_equation(fem2d_DofList& list, int step)
{
    Fem2d_Sys* sys = fem2d_sys;
    Fem2d_Mesh* mesh = fem2d_mesh;
    fc::CircuitSet set(sys, list.num_dofs());
    const int n = set.n, m = set.m, N = set.N;
    if (!coupled_x || num_unknowns != N)
        allocate_step_arrays(n, N);
    fc::reset_mesh_and_currents(sys, mesh);

    fc::CoupledSystem cs(n, m);
    assemble_position(cs, list);
    assemble_coupled(cs, set.R, set.L, theta, time_step);
    Matrix_COO_write_to_file("matrix_T.dat", cs.nT, cs.T.get());
    Matrix_COO_write_to_file("matrix_M.dat", cs.nM, cs.M.get());

    std::vector<double> y(static_cast<std::size_t>(N), 0.0), w(y);
    if (step == 0) {
        time = 0.0;
        filed_circuit_rhs_update(0.0, n, N, cs.K.get(), cs.M.get());
        fc::solve_static(cs, y);
    } else {
        std::fill(cs.A->rhs, cs.A->rhs + N, 0.0);
        filed_circuit_rhs_update(time, n, N, cs.K.get(), cs.M.get());
        if (theta != 1.0) {
            cs.M->mat_vec_COO(cs.nM, coupled_x, w.data());
            for (int i = 0; i < N; ++i)
                cs.A->rhs[i] += (1.0 - theta) * (cs.M->rhs[i] - w[static_cast<std::size_t>(i)]);
        }
        cs.T->mat_vec_COO(cs.nT, coupled_x, w.data());
        for (int i = 0; i < N; ++i)
            cs.A->rhs[i] += w[static_cast<std::size_t>(i)] / time_step;
        time += time_step;
        std::printf("time=%f\n", time);
        filed_circuit_rhs_update(time, n, N, cs.K.get(), cs.M.get());
        for (int i = 0; i < N; ++i)
            cs.A->rhs[i] += theta * cs.M->rhs[i];
        fem_MSolver().Mumpsolver(cs.A.get(), y.data(), 0, nullptr);
    }
    std::copy(y.begin(), y.end(), coupled_x);
    std::copy_n(y.data(), n, field_x);
    vector_potential_solution_map(-1, -1, nullptr);
}
