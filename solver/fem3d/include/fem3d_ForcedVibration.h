// The 3-D forced vibration (problem type 16, code "fvbr"): the undamped
// steady harmonic response (K - omega^2 M) u = F of an elastic body on
// linear tetrahedra at one frequency (twice the system's in a coupled
// sub-problem), solved as one complex system: a traction's phase puts
// cos(phase) of it into the real and sin(phase) into the imaginary load.
// The real and imaginary displacements (metres) go to the current record
// and to <case>_10.vtk; a parametric run solves once per sample into the
// sample's record (each sample rewrites <case>_10.vtk).
//
// The run (or the sweep, once before its samples) creates the table head
// "Table_Equivalent_Radiated_Power_Level.txt" in the case's folder with
// its row count (1, or the sample count); no rows are written. A table
// that cannot be created, a system of another problem type (4, 1050009)
// and a nonlinear domain are refused with yException3D; a failed solve
// ends the run with the failed-solve status; a host cancel maps and writes
// nothing.
#pragma once

#include <complex>
#include <cstdio>

class Fem3d_Mesh;
class Fem3d_Sys;
class Fem_Matrix;
class fem3d_DofList;
class fem3d_Solution;

class fem3d_ForcedVibration {
public:
    Fem3d_Sys* fem3d_sys = nullptr;
    Fem3d_Mesh* fem3d_mesh = nullptr;
    FILE* file = nullptr;
    double frequency = 0.0;
    int num_dofs = 0;
    double* solution = nullptr;
    std::complex<double>* complex_solution = nullptr;
    fem3d_Solution* sol = nullptr;

    int fem3d_forced_vibration(Fem3d_Sys* sys, Fem3d_Mesh* mesh);
    // The run entry once per parameter sample, each into its own record.
    int parametric_analysis(Fem3d_Sys* sys, Fem3d_Mesh* mesh);

    void scalar_potential_solver();
    void scalar_potential_variable_management(fem3d_DofList& dofs);
    void scalar_potential_equation_setup(Fem_Matrix* matrix, fem3d_DofList& dofs);
    void scalar_potential_solve_equation(fem3d_DofList& dofs, int unused);
    void scalar_potential_solution_map();
    void solution_array_allocation();
    void solution_array_delete();
    void load_primal_solution();
    void load_dual_solution();
    void set_solution(fem3d_Solution* solution_) { sol = solution_; }
    void scalar_potential_energy_integration() {}

private:
    int status_ = 0;
    bool cancelled_ = false;
    bool in_sweep_ = false;
    // The table head with its row count.
    void write_power_table(int rows) const;
};
