// The time-harmonic piezoelectric analysis (problem type 24, code "pzef"):
// the piezoelectric system of "pzes" with the mass of the displacement
// rows, (K - omega^2 M) u = F at the problem's "Frequency" (twice it in a
// coupled sub-problem), undamped and real. At frequency 0 it is the static
// solve. Records, files and refusals as "pzes".
#pragma once

#include <cstdio>

class Fem3d_Mesh;
class Fem3d_Sys;
class Fem_Matrix;
class fem3d_DofList;
class fem3d_Solution;

class fem3d_Piezo_Freq {
public:
    Fem3d_Sys* fem3d_sys = nullptr;
    Fem3d_Mesh* fem3d_mesh = nullptr;
    FILE* file = nullptr;
    double frequency = 0.0;
    int num_dofs = 0;
    double* solution = nullptr;
    fem3d_Solution* sol = nullptr;

    int fem3d_piezo_freq(Fem3d_Sys* sys, Fem3d_Mesh* mesh);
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
};
