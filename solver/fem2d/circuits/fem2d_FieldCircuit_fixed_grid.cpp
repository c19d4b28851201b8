// Coupled solves on a time grid with one VTK file per step and no solution
// records: the residual-by-product Newton step (each pass solves
// A dx = h - A2(x) x, A from the set-up's field block, A2 from the secant
// block) on a fixed grid, the diode solves that run it on the problem's grid
// with the switched three-phase source, and the theta scheme
// (theta M + T/dt) x+ = (T/dt - (1 - theta) M) x + theta f+ + (1 - theta) f.
// The field sources of the first two are zero: the circuit voltages drive.
#include "fem2d_FieldCircuit.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "fem2d_DofList.h"
#include "fem2d_RgstSolution.h"
#include "fem2d_matrix_equation.h"
#include "fem_Circuit.h"
#include "fem_MSolver.h"
#include "yException2D.h"

#include "circuits/detail/field_circuit_data.h"
#include "circuits/detail/field_circuit_steps.h"
#include "detail/error_codes.h"
#include "detail/owned_matrix.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

using planix_circuits::CooMatrix;
namespace fc = planix_circuits;

namespace {

constexpr double kGridEnd = 0.2;    // s, the variants' own grid
constexpr double kGridStep = 0.001; // s
constexpr double kTolerance = 1e-4;
constexpr double kTheta = 0.5;
constexpr int kDiodePhasesType = 11;
constexpr int kDiodePhasesCode = 28;
// The increment line of a residual pass starts with these four bytes.
constexpr char kIncrementMark[] = "\xD4\xF6\xC1\xBF";
constexpr const char* kStartText = "Start time iteration\n";

// unique_ptr does not call its deleter on a null pointer, so fclose never gets one.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Never returns an empty handle: callers write to the result without testing it.
File open_checked(const char* path, const char* mode)
{
    File f(std::fopen(path, mode));
    if (!f)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                           "field-circuit solver: cannot open %s", path);
    return f;
}

// "%f  " per value of the first min(m, 3) circuits, then a line end.
void print_first_three(std::FILE* out, const double* values, int m)
{
    for (int k = 0; k < std::min(m, 3); ++k)
        std::fprintf(out, "%f  ", values[k]);
    std::fprintf(out, "\n");
}

// Truncates: 0.2 / 0.001 gives 200, and a quotient that lands just below a whole number gives the
// step count beneath it.
int steps_of(double end_time, double dt)
{
    return static_cast<int>(end_time / dt);
}

// A ratio of squared norms, so the tolerance 1e-4 stands for a relative change of 1e-2: a change
// of half a percent gives 2.5e-5 and ends the passes. If the field and its change are both all
// zero, 0 / 0 gives NaN, which the caller tests for.
double field_error(const double* dx, const double* a, int n)
{
    double sum_dx = 0.0, sum_a = 0.0;
    for (int q = 0; q < n; ++q) {
        sum_dx += dx[q] * dx[q];
        sum_a += a[q] * a[q];
    }
    return sum_dx / sum_a;
}

} // namespace

// One VTK file per step: the mesh and the flux density of the mapped field.
void fem2d_FieldCircuit::write_step_vtk(int step)
{
    // The caller has to copy the step's field into field_x and run the solution map first; the
    // step numbers it passes start at 1.
    fem2d_RgstSolution vtk(fem2d_sys->case_name(), 4);
    vtk.sys = fem2d_sys;
    vtk.mesh = fem2d_mesh;
    vtk.open_field_file_vtk(step, false);
    vtk.register_mesh_vtk();
    vtk.register_two_form_field_vtk(-1, 1.0);
    vtk.close_field_file();
}

// One line "%e  \n" per field unknown of field_x, in the working folder.
void fem2d_FieldCircuit::write_final_values(const char* path, int n)
{
    // Reads field_x, so it must run before release_field_x. The handle closes the file on return.
    const File f = open_checked(path, "w");
    for (int q = 0; q < n; ++q)
        std::fprintf(f.get(), "%e  \n", field_x[q]);
}

// Implicit Euler: the assembly gets theta = 1, so h = T x_prev / dt + f(t) stays fixed through a
// step while the passes correct x. The vectors hold the n field values first and the m currents
// behind them.
void fem2d_FieldCircuit::residual_steps(fem2d_DofList& list, const ResidualGrid& grid)
{
    Fem2d_Sys* sys = fem2d_sys;
    Fem2d_Mesh* mesh = fem2d_mesh;
    fc::CircuitSet set(sys, list.num_dofs());
    const int n = set.n, m = set.m, N = set.N;
    // Tested before any output is opened, with the same limit as the voltage update that runs
    // later in each step.
    if (grid.diode && m > 3)
        throw yException2D(
            kDiodePhasesType, kDiodePhasesCode,
            "field-circuit solver: the diode source has three phases, the problem %d circuits", m);
    const double dt = grid.dt;
    fc::require_time_axis(dt, grid.steps);
    fc::reset_mesh_and_currents(sys, mesh);
    std::vector<double> x(static_cast<std::size_t>(N), 0.0), x_prev(x), h(x), dx(x), w(x);
    renew_field_x(n);
    std::printf("%s", kStartText);

    const double end_time = dt * grid.steps;
    // Exactly one of the two current outputs exists: the text file if grid.current_file is set,
    // the table otherwise. The step loop tells them apart by whether currents is set.
    std::unique_ptr<fem2d_RgstSolution> table;
    File currents;
    if (grid.current_file) {
        currents = open_checked(grid.current_file, "w");
        std::fprintf(currents.get(), "stop_time= %f , dt= %f \n", end_time, dt);
    } else {
        table = std::make_unique<fem2d_RgstSolution>(sys->case_name(), sys, mesh);
        table->register_circuit_current(end_time, dt);
    }

    // cs carries the matrix that is solved, cs2 the one that forms the product. They share the
    // coupling and the circuit values and differ in the field block only.
    fc::CoupledSystem cs(n, m), cs2(n, m);
    fc::fill_coupling(sys, mesh, list, cs);
    cs2.G.resize(m, n);
    for (int k = 0; k < m; ++k)
        std::copy_n(cs.G[k], n, cs2.G[k]);
    // e counts the diagonal and one triangle, so the mirrored block has 2 (e - n) + n entries: n =
    // 3 and e = 5 give 7.
    const int e = list.non_zero_entries();
    cs.F = cs2.F = 2 * e - n;
    {
        const fc::CoupledCounts c = fc::coupled_counts(n, m, cs.F);
        // The first step multiplies by T before any pass has assembled it, so T and its count are
        // made here. A0 is needed only because the routine fills both matrices, and it ends with
        // this block.
        CooMatrix A0;
        cs.T.allocate(N, c.T);
        A0.allocate(N, c.A);
        int nA0 = 0;
        COO_matrix_assembling_for_NRloop(n, N, cs.F, &cs.nT, &nA0, 1.0, dt, cs.G.get(), set.R.get(),
                                         set.L.get(), cs.T.get(), A0.get());
        std::printf("%d,  %d,   %d\n", 0, cs.nT, nA0);
    }
    planix_detail::OwnedMatrix Kb; // the field part of the source: zero
    Kb->initiation(n, 0);
    // The voltage update writes into this right-hand side before the first pass assembles M.
    cs.M.allocate(N, fc::coupled_counts(n, m, cs.F).M);

    double t = 0.0;
    // Declared outside the step loop because the pass count of the last step is printed at the
    // end.
    int i = 1;
    for (int s = 0; s < grid.steps; ++s) {
        // x starts each step from zero. The first pass then has no product to subtract and solves
        // A dx = h outright, so a grid with one pass makes one plain linear solve per step.
        x_prev = x;
        std::fill(x.begin(), x.end(), 0.0);
        // T holds only the coupling and the inductances, so the one left by the last pass still
        // fits after the diode resistances have switched.
        cs.T->mat_vec_COO(cs.nT, x_prev.data(), w.data());
        for (int r = 0; r < N; ++r)
            h[static_cast<std::size_t>(r)] = w[static_cast<std::size_t>(r)] / dt;
        t += dt;
        std::printf("time=%f\n", t);
        std::fill(cs.M->rhs, cs.M->rhs + N, 0.0);
        // Has to come before the passes: the diode variant rewrites set.R, which both assemblies
        // below read.
        if (grid.diode)
            filed_circuit_rhs_res_update(t, n, N, Kb.get(), cs.M.get(), set.R.get());
        else
            filed_circuit_rhs_update(t, n, N, Kb.get(), cs.M.get());
        // h keeps its own copy of f(t), since the passes size and fill cs.M again.
        for (int r = 0; r < N; ++r)
            h[static_cast<std::size_t>(r)] += cs.M->rhs[r];
        i = 1;
        // The first pass always gives an error of 1, because dx is then x itself. With 30 passes
        // allowed, a step with a nonzero field therefore needs at least two.
        for (double err = 1.0; i <= grid.passes && err >= kTolerance; ++i) {
            cs.K.clear();
            vector_potential_equation_setup(cs.K.get(), list, i, 1);
            cs2.K.clear();
            cs2.K->initiation(n, e - n);
            {
                fem2d_matrix_equation secant(sys, mesh, cs2.K.get(), &list, 1, true);
                secant.vector_potential_nl_fc_matrix_assembly(s);
            }
            // Both blocks take the same path with the same dt, theta and resistances, so the
            // residual and the matrix belong to the same circuit state.
            for (fc::CoupledSystem* c : {&cs, &cs2}) {
                c->Kc.allocate(n, c->F);
                matrix_CSR_to_COO(n, c->K.get(), c->Kc.get());
                c->size_coupled();
                COO_matrix_assembling(n, N, c->F, &c->nT, &c->nM, &c->nA, 1.0, dt, c->Kc.get(),
                                      c->G.get(), set.R.get(), set.L.get(), c->T.get(), c->M.get(),
                                      c->A.get());
            }
            // The residual h - A2 x becomes the right-hand side of A, so the solver returns an
            // increment and not the solution.
            cs2.A->mat_vec_COO(cs2.nA, x.data(), w.data());
            for (int r = 0; r < N; ++r)
                cs.A->rhs[r] = h[static_cast<std::size_t>(r)] - w[static_cast<std::size_t>(r)];
            std::fill(dx.begin(), dx.end(), 0.0);
            fem_MSolver().Mumpsolver(cs.A.get(), dx.data(), 0, nullptr);
            std::printf("%s", kIncrementMark);
            print_first_three(stdout, dx.data() + n, m);
            for (int r = 0; r < N; ++r)
                x[static_cast<std::size_t>(r)] += dx[static_cast<std::size_t>(r)];
            // field_x takes the new field before the solution map runs, and the error below is
            // measured against this updated field.
            std::copy_n(x.data(), n, field_x);
            vector_potential_solution_map(-1, -1, nullptr);
            err = field_error(dx.data(), field_x, n);
            std::printf("iteration %d, error = %e\n", i, err);
            // break skips the loop's own increment, so i is raised by hand to keep i - 1 the
            // number of passes run. The step is still written out and the next one follows.
            if (std::isnan(err)) {
                ++i;
                break;
            }
        }
        print_first_three(stdout, x.data() + n, m);
        if (currents)
            print_first_three(currents.get(), x.data() + n, m);
        else
            table->write_transient_current(x.data(), n, m);
        std::copy_n(x.data(), n, field_x);
        vector_potential_solution_map(-1, -1, nullptr);
        write_step_vtk(s + 1);
    }
    // Ends the current output before the final values are written.
    currents.reset();
    table.reset();
    // i stands one past the last pass: a step that converges in pass 4 leaves i = 5 and prints 4.
    std::printf("nonlinear iteration=%d\n", i - 1);
    write_final_values(grid.final_file, n);
    vector_potential_solution_map(-1, -1, nullptr);
    release_field_x();
}

void fem2d_FieldCircuit::vector_potential_solve_nl_FCcoupled_equation_forlinear(fem2d_DofList& list)
{
    // 200 steps of one pass each, driven by the circuit list's own voltages; the null file name
    // sends the currents to the table.
    residual_steps(list, {kGridStep, steps_of(kGridEnd, kGridStep), 1, false, nullptr,
                          "final_value_nonlinear.txt"});
}

void fem2d_FieldCircuit::vector_potential_solve_FCcoupled_diode_equation_former(fem2d_DofList& list)
{
    // The problem's own time grid, one pass per step, currents to the table.
    residual_steps(list, {fem2d_sys->time_step, fem2d_sys->num_time_steps, 1, true, nullptr,
                          "final_value_linear.txt"});
}

void fem2d_FieldCircuit::vector_potential_solve_nl_FCcoupled_diode_equation(fem2d_DofList& list)
{
    // Up to 30 passes per step, with the currents in a text file.
    residual_steps(list, {fem2d_sys->time_step, fem2d_sys->num_time_steps, 30, true,
                          "current_nonlinear.txt", "final_value_nonlinear.txt"});
}

// Theta and dt are constant and nothing is reassembled in the loop: A, T and M are built once, and
// each step changes right-hand sides only.
void fem2d_FieldCircuit::vector_potential_solve_FCcoupled_equation_test(fem2d_DofList& list)
{
    Fem2d_Sys* sys = fem2d_sys;
    Fem2d_Mesh* mesh = fem2d_mesh;
    fc::CircuitSet set(sys, list.num_dofs());
    const int n = set.n, m = set.m, N = set.N;
    const double dt = kGridStep;
    const int S = steps_of(kGridEnd, kGridStep);
    fc::reset_mesh_and_currents(sys, mesh);

    fc::CoupledSystem cs(n, m);
    assemble_position(cs, list);
    assemble_coupled(cs, set.R, set.L, kTheta, dt);
    // At time 0 the circuit voltages are 0, so only field sources can make this right-hand side
    // nonzero.
    filed_circuit_rhs_update(0.0, n, N, cs.K.get(), cs.M.get());
    Matrix_COO_write_to_file("matrix_T.dat", cs.nT, cs.T.get());
    Matrix_COO_write_to_file("matrix_M.dat", cs.nM, cs.M.get());

    std::vector<double> x(static_cast<std::size_t>(N), 0.0), x_prev(x), w(x);
    // With field sources present the run starts from their static solution, otherwise from zero.
    if (std::any_of(cs.M->rhs, cs.M->rhs + N, [](double v) { return v != 0.0; })) {
        fc::solve_static(cs, x_prev);
    }
    renew_field_x(n);
    fem2d_RgstSolution table(sys->case_name(), sys, mesh);
    table.register_circuit_current(kGridEnd, dt);
    std::printf("%s", kStartText);
    double t = 0.0;
    for (int s = 0; s < S; ++s) {
        // (1 - theta) (f - M x) + T x / dt, f still that of the step before.
        cs.M->mat_vec_COO(cs.nM, x_prev.data(), w.data());
        for (int r = 0; r < N; ++r)
            cs.A->rhs[r] = (1.0 - kTheta) * (cs.M->rhs[r] - w[static_cast<std::size_t>(r)]);
        cs.T->mat_vec_COO(cs.nT, x_prev.data(), w.data());
        for (int r = 0; r < N; ++r)
            cs.A->rhs[r] += w[static_cast<std::size_t>(r)] / dt;
        t += dt;
        std::printf("time=%f\n", t);
        // The old f has been used up by now; clearing it earlier would lose its (1 - theta) share.
        std::fill(cs.M->rhs, cs.M->rhs + N, 0.0);
        filed_circuit_rhs_update(t, n, N, cs.K.get(), cs.M.get());
        // Completes the right-hand side. Scalar check with M = 2, T = 1, f = 2 and x = 1: 0.5 (2 -
        // 2) + 1000 + 0.5 * 2 = 1001, and A = 0.5 * 2 + 1000 = 1001, so the steady state stays at
        // 1.
        for (int r = 0; r < N; ++r)
            cs.A->rhs[r] += kTheta * cs.M->rhs[r];
        fem_MSolver().Mumpsolver(cs.A.get(), x.data(), 0, nullptr);
        print_first_three(stdout, x.data() + n, m);
        table.write_transient_current(x.data(), n, m);
        x_prev = x;
        std::copy_n(x.data(), n, field_x);
        vector_potential_solution_map(-1, -1, nullptr);
        write_step_vtk(s + 1);
    }
    table.close_field_file();
    write_final_values("final_value_linear.txt", n);
    vector_potential_solution_map(-1, -1, nullptr);
    release_field_x();
}
