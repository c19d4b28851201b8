// The 3-D transient magnetics (problem type 4, code "qmst"): backward Euler
// with the problem's constant time step over "steps" + 1 time points. The
// e-oriented form (formulation 1, or 2 after the h-oriented one) steps the
// edge vector potential with the scalar potential of the eddy-current
// domains and the circuit currents of voltage sources, linearly or by
// Newton passes with a secant line search when a domain has a B-H curve;
// the h-oriented form (0 or 2) steps the field strength with the magnetic
// scalar potential and the conductors' cuts. "Current" and "Voltage"
// sources take the steady-current pre-solve, whose edge field is the unit
// source field each step scales.
//
// The object borrows the system, the mesh, the records and the coupling;
// it owns `solution`, `delta`, `previous` and the cut tables. Records: one
// per time point in the system's list, the last one its tail, also after a
// host cancel. A failed linear solve maps nothing, prints an "Error: " line
// and makes the run entry return a non-zero status. Copies are not made.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

class Fem3d_Mesh;
class Fem3d_Sys;
class Fem_Matrix;
class fem3d_Coupling;
class fem3d_DofList;
class fem3d_Energy;
class fem3d_Solution;
class fem3d_matrix_equation;
class fem_MumpsSequence;

namespace voluna::detail {
class DistributedHOrientedSteps;
class DistributedNewtonSteps;
} // namespace voluna::detail

class fem3d_MagnetoDynamicTransient {
public:
    Fem3d_Sys* fem3d_sys = nullptr;
    Fem3d_Mesh* fem3d_mesh = nullptr;
    FILE* log_file = nullptr;
    FILE* file = nullptr;
    int num_dofs = 0;
    int num_nonzeros = 0;
    fem3d_Solution* sol = nullptr;
    std::uint8_t nonlinear = 0;
    int nl_type = 0;
    double theta = 1.0;
    int step_count = 0;
    double time_step = 0.0;
    double* solution = nullptr; // owned
    double* delta = nullptr;    // owned
    double* previous = nullptr; // owned
    std::uint8_t line_search = 1;
    double current_time = 0.0;
    std::uint8_t voltage_driven = 0;
    int num_voltage_sources = 0;
    int** edge_cut_ids = nullptr;      // owned: one row of num_cuts per edge id
    double** edge_cut_coefs = nullptr; // owned: likewise
    int num_cuts = 0;
    fem3d_Coupling* coupling = nullptr; // not owned

    fem3d_MagnetoDynamicTransient() = default;
    explicit fem3d_MagnetoDynamicTransient(fem3d_Coupling* coupling_) : coupling(coupling_) {}
    fem3d_MagnetoDynamicTransient(const fem3d_MagnetoDynamicTransient&) = delete;
    fem3d_MagnetoDynamicTransient& operator=(const fem3d_MagnetoDynamicTransient&) = delete;
    ~fem3d_MagnetoDynamicTransient();

    // The run entry: the system's status (0, or the failed-solve status). A
    // problem type other than 4 throws yException3D (4, 1050009).
    int fem3d_transient_magneto_dynamic(Fem3d_Sys* sys, Fem3d_Mesh* mesh);

    // E-oriented stepping.
    void e_oriented_solver();
    void e_oriented_variable_management(fem3d_DofList& dofs);
    // Sizes and assembles a (K, M and b(0)); the stepping does not call it.
    void e_oriented_equation_setup(Fem_Matrix* a, fem3d_DofList& dofs);
    // K x = b(0) with the scalar-potential rows held apart, into solution.
    void e_oriented_solve_first_step_equation(Fem_Matrix* a, Fem_Matrix* s, fem3d_DofList& dofs);
    // The linear steps (K and M assembled, S = K + M / dt factorised once).
    void e_oriented_solve_transient_equation(fem3d_DofList& dofs);
    // The same steps with every rank assembling its own tetrahedra under
    // mpirun (voluna::detail::distributes_transient_steps).
    void e_oriented_distributed_transient_equation(fem3d_DofList& dofs);
    // One step of a magneto-thermal chain at the system's coupled step index
    // (current_step), its losses added to the elements.
    void e_oriented_solve_transient_equation_cp(fem3d_DofList& dofs);
    // The nonlinear steps: every step a Newton iteration from x = 0; under
    // mpirun every rank assembles its own tetrahedra on the linear spread
    // steps' conditions (voluna::detail::DistributedNewtonSteps).
    void e_oriented_solve_nl_transient_equation(fem3d_DofList& dofs);
    void e_oriented_solve_first_step_nl_equation(Fem_Matrix* a, Fem_Matrix* s, fem3d_DofList& dofs);
    // Newton passes of one step whose right-hand side is r.
    void e_oriented_solve_nl_equation(Fem_Matrix* a, Fem_Matrix* s, double* r, fem3d_DofList& dofs);
    // s: the tangent system at the present x and its residual from v.
    void e_oriented_update_nl_equation(Fem_Matrix* a, Fem_Matrix* s, double* v, fem3d_DofList& dofs,
                                       int iteration, bool is_static);
    // The secant line search along delta (x already moved by delta); 0.
    int e_oriented_nl_equation_linesearch(double s0, double s1, double* step, Fem_Matrix* a,
                                          Fem_Matrix* s, double* v, fem3d_DofList& dofs,
                                          int iteration, bool is_static);
    // solution onto the mesh (points, edges, circuits) and the primal file.
    void e_oriented_solution_map();
    // The unit edge sources a record keeps, scaled by the circuit currents
    // and the current sources at t: in place into s, else from s into o.
    void update_e_src_to_save_solution(Fem3d_Sys* sys, Fem3d_Mesh* mesh, double t,
                                       fem3d_Solution* s, fem3d_Solution* o, bool in_place);
    void e_oriented_energy_integration();
    void e_oriented_clear_solution();
    void add_source_to_solution(Fem3d_Mesh* mesh);

    // H-oriented stepping.
    void h_oriented_solver();
    void h_oriented_variable_management(fem3d_DofList& dofs);
    void h_oriented_equation_setup(Fem_Matrix* a, fem3d_DofList& dofs);
    void h_oriented_solve_transient_equation(fem3d_DofList& dofs);
    void h_oriented_solve_first_step_equation(Fem_Matrix* a, Fem_Matrix* s);
    void h_oriented_solve_nl_transient_equation(fem3d_DofList& dofs);
    void h_oriented_solve_first_step_nl_equation(Fem_Matrix* a, Fem_Matrix* s, fem3d_DofList& dofs);
    void h_oriented_solve_nl_equation(Fem_Matrix* a, Fem_Matrix* s, double* w, double* p,
                                      fem3d_DofList& dofs);
    void h_oriented_update_nl_equation(Fem_Matrix* a, Fem_Matrix* s, double* w, double* p,
                                       fem3d_DofList& dofs, int iteration, bool is_static);
    void h_oriented_update_nl_equation_ms(Fem_Matrix* a, Fem_Matrix* s, fem3d_DofList& dofs,
                                          int iteration);
    int h_oriented_nl_equation_linesearch(double s0, double s1, double* step, Fem_Matrix* a,
                                          Fem_Matrix* s, double* w, double* p, fem3d_DofList& dofs,
                                          int iteration, bool is_static);
    // The scaled source value of every edge at t.
    void update_e_src_coeff(Fem3d_Sys* sys, Fem3d_Mesh* mesh, double t);

    void nonlinear_test();
    // Nodal and edge values of the primal (dual) solution file into sol; a
    // file that cannot be opened raises yException3D (3, 1050017) naming it.
    void load_primal_solution();
    void load_dual_solution();
    void set_solution(fem3d_Solution* s) { sol = s; }
    void set_solution();

    int status() const { return status_; }
    bool cancelled() const { return cancelled_; }

private:
    friend class fem3d_MultiPhysics;

    // The h-oriented static state by Newton passes ("Solver" "nonlinear"
    // "newton") on the fixed-point passes' equations, from x = 0.
    void h_oriented_static_newton(Fem_Matrix* a, Fem_Matrix* s, fem3d_DofList& dofs);
    // The run entry's checks, source pre-solve and first record; false after
    // a failed or cancelled pre-solve.
    bool prepare_run(Fem3d_Sys* sys, Fem3d_Mesh* mesh);
    void prepare_e_oriented();
    bool stage(const char* text);
    bool step_message(int k, int points);
    bool initial_message(int points);
    bool source_field_solve(int formulation);
    void mark_source_groups();
    void print_penetration_depths() const;
    // A solve's status: false (the run's status or cancel recorded) unless 0.
    bool solved(int status);
    // The records: a new one behind sol made current, sol closed as the tail.
    void append_record();
    void close_records();
    // The circuit currents of the time-0 record (zero) receive the maps.
    void start_circuit_values();
    // The time-0 record's edge sources scaled to time 0 by its own currents.
    void scale_first_record_sources();
    // After step k of points at time t: a new record behind sol with its
    // sources scaled, or at the last step the list closed and the first and
    // last records' sources scaled.
    void end_step_record(double t, int k, int points);
    // Whether the kept factors are a transient pass's Jacobian that a step
    // may predict and correct in (MUMPS, searched passes, no circuit rows).
    bool chord_ready(const fem3d_DofList& dofs) const;
    // Whether the passes' solver holds factors to substitute in, and the
    // substitution of s's right-hand side into x (0, or non-zero).
    bool kept_factors() const;
    int kept_substitute(Fem_Matrix* s, double* x);
    // The step's first iterate: x moved by the kept factors' solution of
    // the residual at x for r, then line-searched; false when it failed.
    bool predict(Fem_Matrix* a, Fem_Matrix* s, double* r, fem3d_DofList& dofs);
    // The predictor's line search when s(1) and s(0) bracket a root.
    void bracketed_search(double s0, double s1, Fem_Matrix* a, Fem_Matrix* s, double* r,
                          fem3d_DofList& dofs);
    // After a pass of error err: chord increments in the kept factors while
    // they are below the tolerance; the error that ends the step, or err.
    double correct(double err, int k, Fem_Matrix* a, Fem_Matrix* s, double* r, fem3d_DofList& dofs);
    // -delta . s.rhs, then s freed and x moved by delta and mapped.
    double take_increment(Fem_Matrix* s);
    // One Newton pass on the assembled s (solve, update, map, line search).
    bool newton_pass(Fem_Matrix* a, Fem_Matrix* s, double* v, fem3d_DofList& dofs, int check,
                     bool is_static, bool search);
    // The circuit unknowns' rows and columns of a Newton pass in residual
    // form (the tangent assembly leaves them as in the linear system).
    void circuit_residual(Fem_Matrix* a, Fem_Matrix* s, const double* v, const fem3d_DofList& dofs,
                          int iteration, bool is_static);
    void capture_circuit_sources(fem3d_matrix_equation& equation, Fem_Matrix& s,
                                 const fem3d_DofList& dofs);
    void write_table_head(std::FILE* table) const;
    void write_table_row(std::FILE* table, double t) const;
    // The linear steps 1 .. num_time_steps - 1 from x_prev (x(0)), each with
    // its record and table row: the kept right-hand side fixed plus the
    // driven and impressed sources at the step's time (into a's rhs),
    // x_prev = M x(n) by mass_product (from x(n), into x_prev), rhs =
    // x_prev / dt + theta b, and solve_step's solution of it into solution.
    void e_oriented_linear_steps(
        fem3d_DofList& dofs, Fem_Matrix& a, const std::vector<double>& fixed,
        std::vector<double>& x_prev, double* rhs, fem3d_Energy& energies,
        const std::function<void(const double* x, double* product)>& mass_product,
        const std::function<int(const double* rhs, double* x)>& solve_step);
    // The coupled hook of the nonlinear stepping (a chain's elastostatics).
    void coupling_hook(fem3d_DofList& dofs, bool new_record);
    // A chain's single steps: x by entity id across renumberings, and the
    // sources of the first and last records once the chain ends.
    void start_coupled_step();
    void store_coupled_values();
    void load_coupled_values(double* x) const;
    void finish_coupled_records();
    void free_cut_tables();
    void fill_cut_tables();
    void map_with_sources();

    int status_ = 0;
    bool cancelled_ = false;
    fem3d_Solution* first_record_ = nullptr;
    // The circuit rows' source values at the step's time.
    std::vector<double> circuit_rhs_;
    fem3d_Solution* partner_cursor_ = nullptr;
    // A magneto-thermal chain's values of the last coupled step, by entity id.
    std::vector<double> previous_edges_, previous_points_;
    int cut_rows_ = 0; // edge ids the cut tables cover
    // The MUMPS sequence of a nonlinear stepping's passes (its analysis kept).
    fem_MumpsSequence* pass_solves_ = nullptr;
    // The passes assembled by every rank under mpirun (then S holds only
    // its right-hand side and A only the sources').
    voluna::detail::DistributedNewtonSteps* spread_steps_ = nullptr;
    // The h-oriented fixed-point passes assembled by every rank under
    // mpirun (then A holds only the sources' right-hand sides and S only
    // its own), for the time of the stepping.
    voluna::detail::DistributedHOrientedSteps* h_spread_ = nullptr;
    // The nonlinear steps' chord work: the right-hand side r of the last
    // step, whether the kept factors are a transient pass's Jacobian, and
    // whether s's right-hand side is the residual at x for that r.
    std::vector<double> step_rhs_;
    bool step_factors_ = false;
    bool residual_at_x_ = false;
};
