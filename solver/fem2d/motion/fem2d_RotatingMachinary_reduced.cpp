// Runs of a mortar machine at one rotor angle at a time: the single steps
// (the numbering, projection rows and side matrices built once and kept in
// the object, the coupled matrix at each call's angle), the reduced runs on
// a reduced-order model's basis in the coupled numbering, and the fixed-point
// run of the magnetostatic reduced road. The rotor angle is the system's
// mor_angle in degrees; the twins are put at that absolute angle for every
// solve. The coupled systems go to the problem's direct solver when it asks
// for one, else to SSOR-CG (1e-8, 2000 steps), whose stop leaves about 1e-4
// of the field on an air-filled machine. These runs work on one rank: the
// iterative solvers and the reduced systems' MUMPS solve run on the caller.
#include "fem2d_RotatingMachinary.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "fem2d_Coupling.h"
#include "fem2d_CouplingList.h"
#include "fem2d_DofList.h"
#include "fem2d_DomainList.h"
#include "fem2d_MOR.h"
#include "fem2d_Mortar.h"
#include "fem2d_Solution.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem2d_matrix_equation.h"
#include "fem_MSolver.h"
#include "fem_Table.h"
#include "fem_Util.h"
#include "yException2D.h"
#include "ySolveFailure.h"

#include "detail/error_codes.h"
#include "motion/detail/mortar_run.h"
#include "motion/detail/reduced_projection.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace planix_motion;

constexpr const char* kSeparator = "---------------------------------\n";
constexpr const char* kSolvingWith = "Solving with parameters: \n";
constexpr const char* kIterationError = "iteration %d, error = %e\n";
constexpr double kSolverTolerance = 1e-8;
constexpr int kSolverSteps = 2000;
constexpr int kSsorCg = 1; // the iterative dispatcher's SSOR-preconditioned CG
// The fixed-point run takes this many passes, without a convergence stop.
constexpr int kFixedPointPasses = 100;

void print_sample_banner()
{
    std::printf("%s", kSeparator);
    std::printf("%s", kSolvingWith);
}

double** new_rows(int n_rows, int n_columns, int n_pointers)
{
    double** rows = new double*[static_cast<std::size_t>(n_pointers)]();
    for (int i = 0; i < n_rows; ++i)
        rows[i] = new double[static_cast<std::size_t>(std::max(n_columns, 1))]();
    return rows;
}

void iterative_solve(Fem_Matrix* K, double* x)
{
    fem_MSolver solver;
    ydetail::require_solved(solver.iterative_solver(K, x, kSolverTolerance, kSolverSteps, kSsorCg,
                                                    nullptr, 0, true, nullptr));
}

void size_coupled(Fem_Matrix* K, fem2d_DofList& list)
{
    const int n = list.num_dofs();
    K->initiation(n, list.non_zero_entries() - n);
}

// The full field of sample row `row` into x (n coupled values): zero with
// an empty basis; a basis of another length is refused, never read past.
void restore_row(fem2d_MOR& mor, int row, double* x, int n)
{
    if (mor.num_basis == 0) {
        std::fill(x, x + n, 0.0);
        return;
    }
    if (mor.num_dofs != n)
        throw yException2D(
            planix_detail::kInputErrorType, planix_detail::kBadInputCode,
            "Rotating machine: the basis has %d entries per vector, the coupled system %d",
            mor.num_dofs, n);
    mor.restore_solution(row, x);
}

} // namespace

void fem2d_RotatingMachinary::single_step_build(double value)
{
    if (!first_call)
        return;
    clear_data();
    kept_values_ = new MeshValuesKept(mesh);
    step_record_ = new fem2d_Solution();
    step_record_->solution_vector_allocation(mesh, sys->problem_type, nullptr);
    solution = step_record_;
    mesh->domains->force_domain_ids(num_force_domains, force_domain_ids);

    assign_point_references();
    couplings = sys->coupling_list;
    coupling = mortar_coupling(*sys);
    e_oriented_variable_management(coupling);
    coupled_list = coupling->dofs;
    num_master = coupling->num_master_dofs();
    num_slave = coupling->num_slave_dofs();
    projection = new_rows(num_master, num_slave, num_master);
    master_slave = new_rows(num_master, num_slave, num_master + 1);
    slave_mass = new_rows(num_slave, num_slave, num_slave);

    moving_matrix = new Fem_Matrix();
    stationary_matrix = new Fem_Matrix();
    coupled_matrix = new Fem_Matrix();
    e_oriented_equation_setup(moving_matrix, *coupling->moving_dofs, 1, true, value);
    e_oriented_equation_setup(stationary_matrix, *coupling->stationary_dofs, 1, true, value);
    size_coupled(coupled_matrix, *coupled_list);
    num_unknowns = coupled_list->num_dofs();
    slave_values = new double[static_cast<std::size_t>(std::max(num_slave, 1))]();
    x = new double[static_cast<std::size_t>(std::max(num_unknowns, 1))]();
    owns_x_ = true;
    first_call = false;
}

void fem2d_RotatingMachinary::place_rotor_at_mor_angle()
{
    fem2d_Mortar& mortar = first_mortar(*sys);
    // Step 1 puts the twins at the angle from the mesh position.
    update_mesh_rotation(sys->mor_angle * kPi / 180.0, 0.0, 0.0, 1);
    mortar.master_angular_coordinates();
    mortar.build_angular_segments();
}

void fem2d_RotatingMachinary::couple_single_step(bool set_up_projection)
{
    fem2d_matrix_equation coupled(sys, mesh, coupled_matrix, coupled_list, 1, true);
    place_rotor_at_mor_angle();
    if (set_up_projection) {
        if (first_mortar(*sys).is_reverse())
            mortar_coupling_setup_reverse(slave_mass, master_slave, projection, coupling);
        else
            mortar_coupling_setup(slave_mass, master_slave, projection, coupling);
    }
    coupled.mortar_matrix_assembly(moving_matrix, stationary_matrix, projection, coupling);
}

void fem2d_RotatingMachinary::solve_single_step()
{
    std::fill(x, x + num_unknowns, 0.0);
    if (!direct_solve(*sys, coupled_matrix, x))
        iterative_solve(coupled_matrix, x);
    slave_values_from_master(projection, x, slave_values, num_master, num_slave);
    nodal_solution_map(slave_values);
}

void fem2d_RotatingMachinary::fem2d_rmmd_singlestep_matrixbuild()
{
    single_step_build(-1.0);
    if (rebuild_sides) {
        // Reluctivities changed since the last call take effect.
        e_oriented_equation_setup(moving_matrix, *coupling->moving_dofs, 1, true, -1.0);
        e_oriented_equation_setup(stationary_matrix, *coupling->stationary_dofs, 1, true, -1.0);
    }
    couple_single_step(rebuild_coupling);
}

int fem2d_RotatingMachinary::fem2d_rmmd_singlestep_simulation()
{
    single_step_build(0.0);
    couple_single_step(true);
    solve_single_step();
    vector_potential_energy_integration();
    TorqueProbe probe(sys, mesh);
    torque = probe.at(solution);
    return 0;
}

int fem2d_RotatingMachinary::fem2d_rmmd_mor_linear(Fem2d_Sys*, Fem2d_Mesh*, fem2d_MOR* mor)
{
    rebuild_sides = false;
    for (int j = 0; j < mor->num_samples; ++j) {
        print_sample_banner();
        mor->update_params(j, std::vector<fem_Param*>(sys->parameters));
        rebuild_coupling = true;
        fem2d_rmmd_singlestep_matrixbuild();
        solve_reduced_row(*coupled_matrix, Storage::symmetric, *mor, j);
        restore_row(*mor, j, x, num_unknowns);
        slave_values_from_master(projection, x, slave_values, num_master, num_slave);
        nodal_solution_map(slave_values);
    }
    return 0;
}

int fem2d_RotatingMachinary::fem2d_rmmd_mor(Fem2d_Sys*, Fem2d_Mesh*, fem2d_MOR* mor)
{
    const MeshValuesKept kept(mesh);
    auto record = std::make_unique<fem2d_Solution>();
    record->solution_vector_allocation(mesh, sys->problem_type, nullptr);
    // The run lends its own record and unknowns; the object's are put back.
    struct Lent {
        fem2d_RotatingMachinary& m;
        fem2d_Solution* solution;
        double* x;
        int n;
        ~Lent()
        {
            m.solution = solution;
            m.x = x;
            m.num_unknowns = n;
        }
    } lent{*this, solution, x, num_unknowns};
    solution = record.get();
    auto table = std::make_unique<fem_Table>();
    table->ftable_allocate(mor->num_samples);
    TorqueProbe probe(sys, mesh);

    assign_point_references();
    fem2d_Coupling* c = mortar_coupling(*sys);
    e_oriented_variable_management(c);
    MortarRun run(c, first_mortar(*sys));
    e_oriented_equation_setup(run.K1.get(), *c->moving_dofs, 1, true, 0.0);
    e_oriented_equation_setup(run.K2.get(), *c->stationary_dofs, 1, true, 0.0);
    prepare_run(run, 1);
    x = run.x.data();

    for (int l = 0; l < mor->num_samples; ++l) {
        print_sample_banner();
        mor->update_params(l, std::vector<fem_Param*>(sys->parameters));
        place_rotor_at_mor_angle();
        couple_at_position(run);
        run.coupled->mortar_matrix_assembly(run.K1.get(), run.K2.get(), run.R.get(), c);
        solve_reduced_row(*run.K.get(), Storage::symmetric, *mor, l);
        restore_row(*mor, l, run.x.data(), run.n);
        slave_values_from_master(run.R.get(), run.x.data(), run.s.data(), run.nm, run.ns);
        nodal_solution_map(run.s.data());
        table->x_set_value(l, sys->mor_angle);
        table->y_set_value(l, probe.at(solution));
    }
    delete mor->torque_table;
    mor->torque_table = table.release();
    return 0;
}

int fem2d_RotatingMachinary::fem2d_rmmd_mor_nonlinear(Fem2d_Sys*, Fem2d_Mesh*, fem2d_MOR* mor)
{
    print_sample_banner();
    mor->update_params(0, std::vector<fem_Param*>(sys->parameters));
    rebuild_coupling = true;
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        t->set_nu(0.0);

    std::vector<double> prev, diff;
    for (int k = 0; k < kFixedPointPasses; ++k) {
        rebuild_sides = !first_call;
        fem2d_rmmd_singlestep_matrixbuild();
        solve_single_step();
        // Sized by the coupled system, which the model's numbering matches.
        const std::size_t n = static_cast<std::size_t>(num_unknowns);
        prev.resize(n, 0.0);
        diff.resize(n, 0.0);
        for (std::size_t i = 0; i < n; ++i) {
            diff[i] = x[i] - prev[i];
            prev[i] = x[i];
        }
        const double norm = fem_Util::sqnorm_vector(x, num_unknowns);
        const double err =
            norm > 0.0 ? fem_Util::sqnorm_vector(diff.data(), num_unknowns) / norm : 0.0;
        std::printf(kIterationError, k, err);
        mesh->update_nonlinear_mu(solution);
    }
    return 0;
}
