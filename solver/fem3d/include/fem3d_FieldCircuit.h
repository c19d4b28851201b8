// The 3-D field-circuit coupling: the edge-element field with lumped
// circuits whose currents are unknowns after the field unknowns, assembled
// in coordinate storage: the symmetric CSR field matrix in full coordinate
// form, the coupled block assemblies, the coordinate text dump, the
// spanning tree, the link-matrix accessors, the reader of the legacy
// material file, and the exported run entry `fem3d_fieldcircuit`, which no
// run wrapper calls: the vector potential with its last two unknowns taken
// as the currents of two circuits (R 0.99971638, L 1.0) driven by
// unit-amplitude 50 Hz voltages of phases 0, 4 pi / 3 and 2 pi / 3, stepped
// by backward Euler over 20 steps of 1 ms, the step matrix factorised once.
// The entry runs on the caller's process; under several processes the
// caller holds the rank-0 phase (fem_MpiTeam::Phase) and the other ranks
// serve its MUMPS solves, as for the run wrapper's formulations.
//
// The object owns `solution`, `val_diognal` and `link_matrix`; the copy
// assignment copies every member (pointers shared), as declared. A failed
// solve maps nothing more, prints an "Error: " line and makes the run entry
// return a non-zero status.
#pragma once

#include <cstdio>

class Fem3d_Mesh;
class Fem3d_Sys;
class Fem_Matrix;
class fem3d_DofList;
class fem3d_Solution;

class fem3d_FieldCircuit {
public:
    Fem3d_Sys* fem3d_sys = nullptr;
    Fem3d_Mesh* fem3d_mesh = nullptr;
    std::FILE* log_file = nullptr;
    std::FILE* file = nullptr;
    int num_dofs = 0;
    double* solution = nullptr;
    bool nonlinear_flag = false;
    int n_circuit_rows = 0;
    double* val_diognal = nullptr;
    int n_cuts = 0;
    double** link_matrix = nullptr;
    fem3d_Solution* sol = nullptr;

    fem3d_FieldCircuit() = default;
    ~fem3d_FieldCircuit() {}

    // The run entry: sets problem type 1, solves and returns 0, or the
    // status of the solve that failed.
    int fem3d_fieldcircuit(Fem3d_Sys* sys, Fem3d_Mesh* mesh);
    // Numbering, the coupled march and the field file of the last step.
    void field_circuit_solver();
    // Voltage sources as Dirichlet entries, conductor references, cuts and
    // the edge-element numbering.
    void vector_potential_variable_management(fem3d_DofList& dofs);
    // The backward-Euler march of the field with its two circuit rows.
    void vector_potential_solve_FCcoupled_equation_linear(fem3d_DofList& dofs);
    // Target rhs: the source's field rows (below n - n_circuit_rows) and the
    // circuit voltages at t in rows n - n_circuit_rows to rows - 1.
    void filed_circuit_rhs_update(double t, int n, int rows, Fem_Matrix* source,
                                  Fem_Matrix* target);
    // The same with 380 V amplitudes after nf field rows; each circuit's
    // diagonal resistance becomes 1 (conducting, V > 0.7) or 10000.
    void filed_circuit_rhs_res_update(double t, int nf, int n, Fem_Matrix* source,
                                      Fem_Matrix* target, double** resistance);
    // `solution` as the edge block of the primal solution file.
    void vector_potential_solution_map();
    // Uncoupled solves on the same numbering: K x = b with the system's
    // solver settings, and Newton passes (at most 20) until the relative
    // squared increment falls below 1e-6; each maps its solution.
    void vector_potential_solve_equation(fem3d_DofList& dofs);
    void vector_potential_solve_nl_equation(fem3d_DofList& dofs);
    // Symmetric CSR set-ups: iteration 1 the edge (nodal) assembly, a later
    // one the tangent system of the nonlinear edge (nodal) walk at that
    // iteration, for the increment of the values the caller keeps on the
    // mesh (a nodal one keeps the points' solution from pass to pass).
    void vector_potential_equation_setup(Fem_Matrix* m, fem3d_DofList& dofs, int iteration,
                                         int unused);
    void update_nl_Matrix_M(Fem_Matrix* m, fem3d_DofList& dofs, int iteration);
    void scalar_potential_equation_setup(Fem_Matrix* m, fem3d_DofList& dofs, int iteration);
    // Creates or empties the dual solution file.
    void scalar_potential_solution_map();
    void scalar_potential_FCcoupled_solution_map() { scalar_potential_solution_map(); }
    // The transient magnetics' e-oriented numbering and B-H marking.
    void e_oriented_variable_management(fem3d_DofList& dofs);
    void nonlinear_test();
    // The edge (nodal) values of the primal (dual) solution file into sol;
    // a file that cannot be opened raises yException3D (3, 1050017).
    void load_primal_solution();
    void load_dual_solution();
    // sol := the first record of the system's solution list.
    void set_solution();
    void set_nonlinear_flag(bool flag) { nonlinear_flag = flag; }
    // Branches (status 1, edge value 0) over the edges whose `label` is the
    // candidate status, by the points' component labels; prints the counts.
    void build_tree(int candidate);
    int status() const { return status_; }

    // Full conversion of an n x n symmetric CSR matrix (each stored entry
    // and its mirror, then the row's diagonal); *count gets the entries.
    void matrix_CSR_to_COO(int n, int* count, Fem_Matrix* csr, Fem_Matrix* coo);
    // The same with the diagonals of the last n_circuit_rows rows kept in
    // val_diognal instead of written.
    void matrix_CSR_to_COO(int n, Fem_Matrix* csr, Fem_Matrix* coo);
    // M = [F, -P^T; 0, Ra], S = [aF, -aP^T; P/b, Lb/b + aRa], T = [0, 0; P, Lb]
    // for three circuits after nf field unknowns (|P| <= 1e-15 stores nothing).
    void COO_matrix_assembling(int nf, int n, int entries, int* n_t, int* n_m, int* n_s, double a,
                               double b, Fem_Matrix* field, double** P, double** Ra, double** Lb,
                               Fem_Matrix* T, Fem_Matrix* M, Fem_Matrix* S);
    // The coupling and circuit blocks alone, from entry 0 of T and S.
    void COO_matrix_assembling_for_NRloop(int nf, int n, int unused, int* n_t, int* n_s, double a,
                                          double b, double** P, double** Ra, double** Lb,
                                          Fem_Matrix* T, Fem_Matrix* S);
    // The circuit unknowns are the last n_circuit_rows of the field's own
    // numbering: only their diagonals change (kept-aside value + Ra in M,
    // Lb / b + a Ra + a kept-aside value in S; Lb in T).
    void COO_matrix_assembling_for_3d_dc(int nf, int n, int entries, int* n_t, int* n_m, int* n_s,
                                         double a, double b, Fem_Matrix* field, double** unused,
                                         double** Ra, double** Lb, Fem_Matrix* T, Fem_Matrix* M,
                                         Fem_Matrix* S);
    // One "%d     %d    %e" line per entry (indices from 1); a path that
    // cannot be opened prints "can not open %s!" and writes nothing.
    void Matrix_COO_write_to_file(const char* path, int count, Fem_Matrix* m);
    double** get_link_matrix() { return link_matrix; }
    // A new n_cuts x n_cuts copy of link_matrix without `row` (0..n_cuts);
    // the caller frees it (one new[] of rows, one of values: delete[] m[0],
    // delete[] m). Another row is an error naming it.
    double** get_link_matrix(int row);
    int num_cuts() const { return n_cuts; }
    void set_n_cuts(int n) { n_cuts = n; }
    // Replaces the system's material list by the materials of the module
    // the file holds; bad input is an error naming its line.
    void read_tarn_material(std::FILE* in);

private:
    // False (the run's status recorded) unless status is 0.
    bool solved(int status);
    int status_ = 0;
    bool cancelled_ = false;
};
