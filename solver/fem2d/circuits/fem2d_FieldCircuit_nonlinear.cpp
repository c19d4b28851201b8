// Nonlinear field-circuit steps: backward Euler in time, Newton on the
// field unknowns and the circuit currents together in every step. At time t
// the iteration solves K(a) a - s G^T i = b and, per circuit,
// R i + (d G a + L i - lambda_prev) / dt = V(t); each pass assembles the
// Jacobian A and the negative residual, solves A dx = r and adds dx in full.
// Every step starts from x = 0, so its first pass is the linear solve. The
// initial state is a field-only Newton solve with the initial currents as
// sources. The voltage file, the flux file and the current table are owned
// by guards: a cancel or an exception closes them.
//
// Under mpirun every rank may assemble the field block of its own
// triangles in each pass (packed anew at each band position). The
// field rows are then eliminated: with y = J^-1 r and Z = s J^-1 G^T from
// the pass's factors (m substitutions), the circuit rows give the new
// currents u from (L / dt + R + d G Z / dt) u = h + V - d G (a + y) / dt,
// and the field's increment is y + Z u, the coupled matrix's answer to
// rounding.
#include "fem2d_FieldCircuit.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "ILogger.h"
#include "fem2d_DofList.h"
#include "fem2d_Flux.h"
#include "fem2d_RgstSolution.h"
#include "fem2d_Solution.h"
#include "fem_Circuit.h"
#include "fem_MSolver.h"
#include "ySolveFailure.h"

#include "circuits/detail/eliminated_step.h"
#include "circuits/detail/field_circuit_data.h"
#include "circuits/detail/field_circuit_steps.h"
#include "detail/owned_matrix.h"
#include "formulations/detail/formulation_steps.h"
#include "magnetic/detail/distributed_passes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace fc = planix_circuits;

namespace {

constexpr int kInitialPasses = 20;
constexpr double kInitialTolerance = 1e-5;
constexpr int kStepPasses = 100;
constexpr double kStepTolerance = 1e-4;
constexpr const char* kStartTextFieldCircuitNonlinear = "Start time iteration\n";

// Sum dx^2 / sum a^2 over the field unknowns (a after the update), and the
// first index of the largest dx^2 with that dx^2 and a^2. A zero increment
// of a zero field (the first pass of a state without sources) is converged:
// 0, not 0/0; a value that is not finite stays NaN.
struct PassError {
    double error = 0.0, dx_max = 0.0, x_max = 0.0;
    int i_max = 0;
};

PassError pass_error(const double* dx, const double* a, int n)
{
    PassError e;
    double sum_dx = 0.0, sum_a = 0.0;
    for (int q = 0; q < n; ++q) {
        const double d2 = dx[q] * dx[q];
        sum_dx += d2;
        sum_a += a[q] * a[q];
        if (d2 > e.dx_max) {
            e.dx_max = d2;
            e.x_max = a[q] * a[q];
            e.i_max = q;
        }
    }
    e.error = sum_dx == 0.0 && sum_a == 0.0 ? 0.0 : sum_dx / sum_a;
    return e;
}

// A pass whose error is not a number has no answer: the run fails.
void require_number(double error, int pass)
{
    if (std::isnan(error))
        throw ySolveFailure("the Newton iteration of the field-circuit steps",
                            "the error of pass " + std::to_string(pass) + " is not a number");
}

// The voltage file of the object: closed and its flag cleared on every way out.
struct VoltageFileGuard {
    std::FILE*& file;
    int& flag;
    ~VoltageFileGuard()
    {
        if (file)
            std::fclose(file);
        file = nullptr;
        flag = 0;
    }
};

struct FluxFileGuard {
    fem2d_Flux& flux;
    ~FluxFileGuard() { flux.close_field_file(); }
};

bool progress_step(const Fem2d_Sys* sys, int s, int S)
{
    char text[100];
    std::snprintf(text, sizeof text, "Solving for the %d/%d moving step", s + 1, S);
    return planix::formulations::checkpoint(sys, text, S > 0 ? s * 95 / S + 5 : 5);
}

} // namespace

void fem2d_FieldCircuit::vector_potential_solve_nl_FCcoupled_equation(fem2d_DofList& list)
{
    Fem2d_Sys* sys = fem2d_sys;
    Fem2d_Mesh* mesh = fem2d_mesh;
    fc::CircuitSet set(sys, list.num_dofs());
    const int n = set.n, m = set.m, N = set.N;
    fc::reset_mesh_and_currents(sys, mesh);
    fem2d_Motion* motion = fc::start_moving_band(sys, mesh);
    fem2d_Flux flux(sys, mesh);
    flux.register_flux_file(sys->case_name());
    const FluxFileGuard flux_guard{flux};
    solution->sample = 0;
    const double dt = sys->time_step;
    const int S = sys->num_time_steps;
    fc::require_time_axis(dt, S);
    {
        char text[100];
        std::snprintf(text, sizeof text,
                      "Start sequential Solving process(circuit-field coupled) with %d steps ...",
                      S);
        if (planix::formulations::checkpoint(sys, text, 5))
            return;
    }
    const std::vector<double> I0 = fc::initial_currents(set.circuits);
    register_voltage_file(sys->case_name());
    const VoltageFileGuard voltage_guard{voltage_file, write_voltage};
    write_voltage = 1;
    fem2d_RgstSolution table(sys->case_name(), sys, mesh);
    end_time = dt * S;
    time_step = dt;
    table.register_circuit_current(end_time, time_step);

    using planix::magnetic::DistributedPasses;
    std::unique_ptr<DistributedPasses> spread;
    if (DistributedPasses::applies(*sys, *mesh, list, true))
        spread = std::make_unique<DistributedPasses>(sys, mesh, list, sys->verbose);

    // Initial state: the field of the sources and the initial currents.
    sys->circuit_current_source = true;
    std::printf("Solve initial value : \n");
    renew_field_x(n);
    std::vector<double> d(static_cast<std::size_t>(n > 0 ? n : 1), 0.0);
    int i = 1;
    for (double err = 1.0; i <= kInitialPasses && err >= kInitialTolerance; ++i) {
        std::fill(d.begin(), d.end(), 0.0);
        if (spread && i == 1) {
            fc::reset_mesh_values(mesh);
            spread->solve_at_curves(d.data());
        } else if (spread) {
            spread->solve(i, planix::magnetic::PassSources{}, 0, d.data());
        } else {
            planix_detail::OwnedMatrix K;
            vector_potential_equation_setup(K.get(), list, i, 0);
            fem_MSolver().Mumpsolver(K.get(), d.data(), 0, nullptr);
        }
        for (int q = 0; q < n; ++q)
            field_x[q] += d[static_cast<std::size_t>(q)];
        vector_potential_solution_map(-1, -1, nullptr);
        const PassError e = pass_error(d.data(), field_x, n);
        err = e.error;
        std::printf("iteration %d, error = %e\n", i, err);
        std::printf("i_max = %d, dx_max = %e, x_max = %e\n", e.i_max, e.dx_max, e.x_max);
        require_number(err, i);
    }
    table.write_transient_current(0.0, I0.data());
    vector_potential_solution_map(n, N, I0.data());
    flux.domain_flux_integration_1(-1);
    sys->circuit_current_source = false;
    std::vector<double> x(static_cast<std::size_t>(N), 0.0), x_prev(x), w(x), h(x), dx(x);
    std::copy_n(field_x, n, x.data());
    std::copy(I0.begin(), I0.end(), x.begin() + n);
    if (sys->logger)
        sys->logger->log(kStartTextFieldCircuitNonlinear);
    std::printf("%s", kStartTextFieldCircuitNonlinear);

    const double u = mesh->unit;
    fc::CoupledSystem cs(n, m);
    // T of the start position, for the first step's flux linkage; the
    // ranks hold the field block of a spread road.
    if (spread)
        cs.assemble_coupling(sys, mesh, list,
                             std::vector<double>(static_cast<std::size_t>(n), 0.0).data());
    else
        assemble_position(cs, list);
    assemble_coupled(cs, set.R, set.L, 1.0, dt > 0.0 ? dt : 1.0);
    double position = 0.0, t = 0.0;
    int total = 0;
    // A pass of the spread road: dx from the pass's factors, the circuit
    // rows eliminated (the header's note).
    const auto spread_pass = [&](int pass) {
        if (pass == 1 && motion) {
            // The band moved: its blocks, G, and T for the next step's linkage.
            spread->respread(sys->verbose);
            fc::fill_coupling(sys, mesh, list, cs);
            assemble_coupled(cs, set.R, set.L, 1.0, dt);
        }
        std::vector<double> y(static_cast<std::size_t>(n));
        spread->solve(pass, planix::magnetic::PassSources{}, 0, y.data());
        std::fill(cs.M->rhs, cs.M->rhs + N, 0.0);
        filed_circuit_rhs_update(t, n, N, cs.K.get(), cs.M.get());
        write_voltage = 0;
        std::vector<double> r(static_cast<std::size_t>(m)), next(static_cast<std::size_t>(N));
        for (int k = 0; k < m; ++k) {
            double linkage = 0.0;
            for (int q = 0; q < n; ++q)
                linkage += cs.G[k][q] * x[static_cast<std::size_t>(q)];
            r[static_cast<std::size_t>(k)] = h[static_cast<std::size_t>(n + k)] + cs.M->rhs[n + k] -
                                             circuit_depth_ * linkage / dt;
        }
        const fc::EliminatedStep step(
            cs, set.R, set.L, u, circuit_depth_, dt, std::move(y),
            [&](const double* in, double* out) { spread->substitute(in, out); });
        step.solve(r.data(), next.data());
        std::copy_n(next.begin(), n, dx.begin());
        for (int k = n; k < N; ++k)
            dx[static_cast<std::size_t>(k)] =
                next[static_cast<std::size_t>(k)] - x[static_cast<std::size_t>(k)];
    };
    // A pass of rank 0's road: the coupled Jacobian and residual solved whole.
    const auto alone_pass = [&](int pass) {
        cs.K.clear();
        vector_potential_equation_setup_test(mesh, cs.K.get(), list, pass);
        if (pass == 1 && motion)
            fc::fill_coupling(sys, mesh, list, cs); // the band moved
        cs.F = 2 * cs.K->size + n;
        cs.Kc.allocate(n, cs.F);
        matrix_CSR_to_COO(n, cs.K.get(), cs.Kc.get());
        assemble_coupled(cs, set.R, set.L, 1.0, dt);
        std::copy(h.begin(), h.end(), cs.A->rhs);
        std::fill(cs.M->rhs, cs.M->rhs + N, 0.0);
        filed_circuit_rhs_update(t, n, N, cs.K.get(), cs.M.get());
        write_voltage = 0;
        for (int r = 0; r < N; ++r)
            cs.A->rhs[r] += cs.M->rhs[r];
        if (pass > 1)
            fc::add_residual_terms(cs, u, circuit_depth_, set.R, set.L, dt, x, cs.A->rhs);
        std::fill(dx.begin(), dx.end(), 0.0);
        fem_MSolver().Mumpsolver(cs.A.get(), dx.data(), 0, nullptr);
    };
    for (int s = 0; s < S; ++s) {
        write_voltage = 1;
        if (progress_step(sys, s, S))
            return;
        solution = fc::append_record(solution);
        // The flux linkage of the previous step, at the previous position.
        x_prev = x;
        cs.T->mat_vec_COO(cs.nT, x_prev.data(), w.data());
        if (motion) {
            position = fc::turn_band(sys, mesh, motion, position);
            list.vector_potential_non_zero_entries(nullptr);
        }
        solution->solution_vector_allocation(mesh, sys->problem_type, sys->circuit_list);
        for (int r = 0; r < N; ++r)
            h[static_cast<std::size_t>(r)] = w[static_cast<std::size_t>(r)] / dt;
        t += dt;
        std::fill(x.begin(), x.end(), 0.0);
        i = 1;
        for (double err = 1.0; i <= kStepPasses && err >= kStepTolerance; ++i) {
            if (spread)
                spread_pass(i);
            else
                alone_pass(i);
            for (int r = 0; r < N; ++r)
                x[static_cast<std::size_t>(r)] += dx[static_cast<std::size_t>(r)];
            std::copy_n(x.data(), n, field_x);
            vector_potential_solution_map(-1, -1, nullptr);
            err = pass_error(dx.data(), field_x, n).error;
            std::printf("iteration %d, error = %e\n", i, err);
            ++total;
            require_number(err, i);
        }
        fc::print_currents(x.data() + n, m);
        table.write_transient_current(t, x.data() + n);
        vector_potential_solution_map(n, N, x.data() + n);
        flux.domain_flux_integration_1(-1);
        solution->sample = s + 1;
        if (motion)
            fc::turn_band_back(sys, mesh, motion);
    }
    fc::end_records(sys, solution);
    table.close_field_file();
    std::printf("nonlinear iteration=%d\n", i - 1);
    std::printf("total iteration num= %d  \n", total);
    release_field_x();
}
