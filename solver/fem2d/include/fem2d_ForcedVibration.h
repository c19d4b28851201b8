// Steady response of a plane elastic body to a periodic force (problem
// type 16): (K - omega^2 M) u = F with complex displacements, omega = 2 pi
// times the excitation frequency (twice the system's frequency on the
// mechanical side of a coupling). Made per run by its caller.
#pragma once

#include <complex>
#include <cstdio>

class Fem2d_Mesh;
class Fem2d_Sys;
class Fem_Matrix;
class fem2d_DofList;
class fem2d_Solution;

class fem2d_ForcedVibration {
public:
    Fem2d_Sys* sys = nullptr;          // not owned
    Fem2d_Mesh* mesh = nullptr;        // not owned
    std::FILE* output_file = nullptr;  // copy of the system's output file
    std::FILE* result_file = nullptr;  // the system's file handle
    double excitation_frequency = 0.0; // Hz
    int num_dofs = 0;
    std::complex<double>* x = nullptr;  // unknowns of the running solve
    fem2d_Solution* solution = nullptr; // not owned

    fem2d_ForcedVibration() {}
    ~fem2d_ForcedVibration() {}

    // 0 on success; 1 on a wrong problem type; 2 with an "Error: " line for
    // a formulation other than 0 or 2 (nothing solved).
    int fem2d_forced_vibration(Fem2d_Sys* sys, Fem2d_Mesh* mesh);
    // One solve per parameter sample, one chained record each; 0.
    int parametric_analysis(Fem2d_Sys* sys, Fem2d_Mesh* mesh);

protected:
    void scalar_potential_solver();
    void scalar_potential_variable_management(fem2d_DofList& list);
    void scalar_potential_equation_setup(Fem_Matrix* matrix, fem2d_DofList& list);
    void set_solution(fem2d_Solution* s) { solution = s; }
    void solution_array_allocation();

private:
    bool in_sweep_ = false; // set by parametric_analysis around its passes
};
