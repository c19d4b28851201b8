// The 2-D time-harmonic electromagnetic wave formulation (problem type 7).
// The run entry validates the problem, reports the frequency and the
// conductors' penetration depths and solves nothing: it fixes the
// formulation to 1 and prints a notice. e_oriented_solver is the complete
// Helmholtz solve (K - omega^2 M) + j omega C of the class; the matrix
// equation has no material property for problem type 7, so it stops there
// with yException2D (11, 11). Made per run by the caller; owns nothing.
#pragma once

#include <complex>
#include <cstdio>

class Fem2d_Mesh;
class Fem2d_Sys;
class Fem_Matrix;
class fem2d_DofList;
class fem2d_Solution;

class fem2d_WavePropagation {
public:
    Fem2d_Sys* sys = nullptr;
    Fem2d_Mesh* mesh = nullptr;
    std::FILE* output_file = nullptr;
    std::FILE* result_file = nullptr; // open only while a file is written or read
    double frequency = 0.0;           // Hz
    int num_dofs = 0;
    std::complex<double>* x = nullptr; // unknowns while a solve runs
    fem2d_Solution* solution = nullptr;

    fem2d_WavePropagation() {}
    ~fem2d_WavePropagation() {}

    // Problem type 7 only, else yException2D (11, 1) after the message.
    // Returns 0; the head solution's arrays are freed again on return.
    int fem2d_wave_propagation(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_);

    void e_oriented_solver();
    void e_oriented_variable_management(fem2d_DofList& list);
    void e_oriented_equation_setup(Fem_Matrix* matrix, fem2d_DofList& list);
    void e_oriented_solution_map(double unused);
    void e_oriented_energy_integration();

    void set_solution();
    // A file that does not open throws yException2D (11, 13) naming it.
    void load_primal_solution();
    void load_dual_solution();
};
