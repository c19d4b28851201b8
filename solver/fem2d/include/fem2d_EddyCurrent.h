// The time-harmonic eddy-current formulation of the 2-D library at the
// problem frequency. The e-oriented form solves the complex vector
// potential (reluctivity stiffness in the first value set, omega times the
// conductivity mass in the second) on nodes, links and circuits; the
// h-oriented form, for problems with the electric field in the plane,
// solves the nodal magnetic field, driven by a direct-current pre-solve
// when the problem has Current or CurrentDensity sources. Made per run by the caller; it points at
// the problem, the mesh and the solution record without owning them. The
// system flags a run changes (problem type, formulation, storage, solver
// choice) are restored when the entry returns.
#pragma once

#include <complex>
#include <cstdio>

class Fem2d_Mesh;
class Fem2d_Sys;
class Fem_Matrix;
class fem2d_DofList;
class fem2d_MOR;
class fem2d_Solution;

class fem2d_EddyCurrent {
public:
    Fem2d_Sys* sys = nullptr;   // not owned
    Fem2d_Mesh* mesh = nullptr; // not owned
    std::FILE* output_file = nullptr;
    std::FILE* result_file = nullptr; // open only while a load runs
    double torque = 0.0;              // left by the e-oriented post-processing
    double frequency = 0.0;           // Hz
    int num_dofs = 0;
    std::complex<double>* x = nullptr;  // unknowns while a solve runs
    fem2d_Solution* solution = nullptr; // not owned
    bool dc_presolve = false;

    fem2d_EddyCurrent() {}
    ~fem2d_EddyCurrent() {}

    // Problem type 3 only, else yException2D (11, 3) after the message.
    // 0 on success; 1 when the h-oriented form is asked for a problem
    // without an in-plane electric field.
    int fem2d_eddy_current(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_);
    // One run per parameter sample, one chained record per sample. Returns
    // 0, or the status of a sample whose formulation is not solved (the
    // sweep ends there).
    int parametric_analysis(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_);
    // The reduced solve of one parameter sample: the e-oriented system
    // projected onto the model's complex basis (V^H A V c = V^H b), its
    // coordinates c written into the model's row `sample`. 0 on success, 1
    // when the reduced solve fails or the h-oriented form is asked without
    // an in-plane field; a model without a complex basis, a row for the
    // sample or a basis length equal to the unknown count throws
    // yException2D (11, 22).
    int fem2d_eddy_current_mor(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_, fem2d_MOR* model, int sample);

    void set_solution();
    void set_solution(fem2d_Solution* s) { solution = s; }
    // Read back the solution files; a file that does not open throws
    // yException2D (11, 13) naming it.
    void load_primal_solution();
    void load_dual_solution();

protected:
    friend class fem2d_CircuitExtraction; // the port solves reuse the e-oriented steps

    void h_oriented_variable_management(fem2d_DofList& list);
    void h_oriented_equation_setup(Fem_Matrix* matrix, fem2d_DofList& list);
    void h_oriented_solution_map();
    void h_oriented_energy_integration();
    void h_oriented_solver();
    void e_oriented_variable_management(fem2d_DofList& list);
    void e_oriented_equation_setup(Fem_Matrix* matrix, fem2d_DofList& list);
    void e_oriented_solution_map(double unused);
    void e_oriented_energy_integration();
    void e_oriented_solver();

private:
    int run(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_);
};
