// The 3-D time-harmonic wave problem (problem type 7, code "wv") at one
// frequency: complex edge unknowns with the wave numbering, the curl-curl
// terms in the first value set, conductivity and absorbing-boundary terms
// in the second (taken times omega) and permittivity terms in the third
// (taken times -omega^2), combined into one complex system that the
// problem's iterative solver solves. Ports ("ElectricFieldIntensity"
// sources on a panel) hold their edges at the line integral of the given
// field times a half-cosine profile across the port.
//
// The object borrows the system, the mesh and the solution record and owns
// cx_ while a solve runs. Bad input (a negative frequency, a port panel
// without facets, a port field normal to its panel) is refused before
// anything is solved; a failed solve maps nothing, prints an "Error: " line
// and makes the run entry return a non-zero status.
#pragma once

#include <complex>
#include <cstdio>

class Fem3d_Mesh;
class Fem3d_Sys;
class Fem_Matrix;
class fem3d_DofList;
class fem3d_Solution;

class fem3d_WavePropagation {
public:
    Fem3d_Sys* fem3d_sys = nullptr;
    Fem3d_Mesh* fem3d_mesh = nullptr;
    FILE* log_file = nullptr; // open (appending) during the run entry
    FILE* file = nullptr;     // the solution file a loader read last (closed)
    double frequence_ = 0.0;
    int num_dofs = 0;
    std::complex<double>* cx_ = nullptr; // owned during a solve
    fem3d_Solution* sol = nullptr;

    fem3d_WavePropagation() = default;
    fem3d_WavePropagation(const fem3d_WavePropagation&) = default;
    fem3d_WavePropagation& operator=(const fem3d_WavePropagation&) = default;
    ~fem3d_WavePropagation() = default;

    // The run entry: the system's status (0, or the failed-solve status). A
    // problem type other than 7 throws yException3D (4, 1050009); the input
    // refusals and a log file that does not open throw (10, 4) and (3,
    // 1050017), naming the value or file.
    int fem3d_wave_propagation(Fem3d_Sys* sys, Fem3d_Mesh* mesh);
    void e_oriented_solver();
    void e_oriented_variable_management(fem3d_DofList& dofs);
    void e_oriented_equation_setup(Fem_Matrix* matrix, fem3d_DofList& dofs);
    void e_oriented_solution_map();
    // Losses (kind 1) and energies (kind 2) at the phase t (rad).
    void e_oriented_energy_integration(double t);
    // Nodal and edge values of the primal (dual) solution file at the
    // phase angle; a file that does not open throws (3, 1050017).
    void load_primal_solution(double angle);
    void load_dual_solution(double angle);
    void set_solution();

private:
    bool stage(const char* text);
    // The port fields into the edge solution array (the ports' edges are
    // fixed by the numbering).
    void excite_ports();
    // Forms K - omega^2 M_eps + j omega (M_sigma + abc) in the first two
    // value sets and frees the third.
    void combine_value_sets(Fem_Matrix& matrix) const;
    bool solve(Fem_Matrix& matrix);
    void load_solution(const char* name, double angle);

    int status_ = 0;
    bool cancelled_ = false;
};
