// The transient piezoelectric analysis (problem type 23, code "pzed"):
// Newmark stepping (beta 1/4, gamma 1/2) of M a + K u = sin(2 pi 20 kHz t) F
// from rest, the prescribed displacements and potentials following the
// same sine. Record 0 of the system's list holds the static solution
// K u0 = F (the amplitude the sine scales); record k the state at t = k dt,
// k = 1 to N - 1 for the system's N time points, the last one the list's
// tail; step k also writes <case>_<k>.vtk and the run ends with <case>.vtk
// of the last step.
//
// Refusals as "pzes"; a failed solve ends the run with the failed-solve
// status after the records solved so far; a host cancel keeps those
// records, marks the last of them and writes no further file.
#pragma once

#include <functional>

#include <cstdio>

class Fem3d_Mesh;
class Fem3d_Sys;
class Fem_Matrix;
class fem3d_DofList;
class fem3d_Solution;

class fem3d_Piezo_tran {
public:
    Fem3d_Sys* fem3d_sys = nullptr;
    Fem3d_Mesh* fem3d_mesh = nullptr;
    FILE* file = nullptr;
    int num_dofs = 0;
    double* solution = nullptr;
    fem3d_Solution* sol = nullptr;
    double beta = 0.25;
    double gamma = 0.5;
    double time_step = 0.0;
    double time = 0.0;
    double frequency = 0.0;
    int num_transient_dofs = 0;
    int num_non_zeros = 0;
    double* acceleration = nullptr;
    double* velocity = nullptr;
    double* displacement = nullptr;

    fem3d_Piezo_tran() = default;
    fem3d_Piezo_tran(const fem3d_Piezo_tran&) = delete;
    fem3d_Piezo_tran& operator=(const fem3d_Piezo_tran&) = delete;
    ~fem3d_Piezo_tran() = default;

    int fem3d_piezo_tran(Fem3d_Sys* sys, Fem3d_Mesh* mesh);
    void scalar_potential_solver();
    void scalar_potential_variable_management(fem3d_DofList& dofs);
    void scalar_potential_equation_setup(Fem_Matrix* matrix, fem3d_DofList& dofs);
    void solve_transient_equation(fem3d_DofList& dofs);
    void scalar_potential_solution_map();
    void solution_array_delete();
    void load_primal_solution();
    void load_dual_solution();
    void set_solution(fem3d_Solution* solution_) { sol = solution_; }
    void scalar_potential_energy_integration() {}

private:
    int status_ = 0;
    bool cancelled_ = false;
    // Solves B into x; false (status or cancel set) when the run must end.
    bool solve_into(Fem_Matrix* B, double* x);
    // Appends the record of step `index` behind sol, the prescribed values
    // at the current time in it.
    void next_record(int index);
    // The steps every rank assembles (the same records).
    void spread_transient(fem3d_DofList& dofs);
    // The Newmark steps from rest under sin(omega_e t) F: product(p, w) is
    // w = K p, step_solve(rhs, x) solves (M + beta dt^2 K) x = rhs (false:
    // the run ends).
    void march(int n, const double* F, const std::function<void(const double*, double*)>& product,
               const std::function<bool(const double*, double*)>& step_solve);
};
