// The 3-D Darwin model (problem type 18, code "*darwin"): the time-harmonic
// low-frequency field with inductive and capacitive effects but without
// radiation, as one complex system of the edge vector potential, the
// nodal electric scalar potential and a nodal gauge multiplier at the
// system's frequency. "Current" and "Voltage" sources are first solved as
// a steady current whose edge solution becomes the edge sources.
//
// The object lives on the caller's stack for one driver call and owns
// complex_solution while a solve runs; the system and mesh are borrowed.
// A failed solve maps nothing, prints an "Error: " line and makes the
// driver return a non-zero status; a host cancel at a stage ends the run.
#pragma once

#include <complex>
#include <cstdio>

class Fem3d_Mesh;
class Fem3d_Sys;
class Fem_Matrix;
class fem3d_DofList;
class fem3d_Solution;

class fem3d_Darwin {
public:
    Fem3d_Sys* fem3d_sys = nullptr;
    Fem3d_Mesh* fem3d_mesh = nullptr;
    FILE* log_file = nullptr;
    void* reserved = nullptr;
    double frequency = 0.0;
    int num_dofs = 0;
    std::complex<double>* complex_solution = nullptr;
    double* solution_vector = nullptr; // never filled
    fem3d_Solution* fem3d_solution = nullptr;

    fem3d_Darwin() = default;
    fem3d_Darwin(const fem3d_Darwin&) = default;
    fem3d_Darwin& operator=(const fem3d_Darwin&) = default;
    ~fem3d_Darwin() = default;

    // The driver: 0, or the failed-solve status of the run entry's table. A
    // problem type other than 18 throws yException3D (4, 1050009); a
    // frequency not above 0 and a moving (Lorentz) domain are refused as
    // input errors (10, 4) before anything is solved.
    int fem3d_darwin(Fem3d_Sys* sys, Fem3d_Mesh* mesh);
    void e_oriented_variable_management(fem3d_DofList& dofs);
    void e_oriented_equation_setup(Fem_Matrix* matrix, fem3d_DofList& dofs);
    void e_oriented_solver();
    void e_oriented_solution_darwin_map();
    // The nodal and edge solutions of the primal file at the phase angle.
    void load_primal_solution(double angle);

private:
    bool stage(const char* text);
    bool source_stage();
    // The solve assembled by every rank for its own tetrahedra (under
    // mpirun, on the conditions of voluna::detail::distributes_darwin).
    void spread_solve(const fem3d_DofList& dofs, double omega);
    // The edges' values and the points' sources at 0, as the assembly starts.
    void reset_values();
    // The solution's lines of every 500th unknown.
    void print_solution_samples() const;
    int status_ = 0;
    bool cancelled_ = false;
};
