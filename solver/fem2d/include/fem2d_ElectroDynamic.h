// The electro-quasistatic formulations of the 2-D library: the electric
// potential in media that both conduct (sigma) and polarise (epsilon).
// fem2d_ElectroDynamic solves one complex system (sigma + j omega epsilon)
// at the problem frequency; fem2d_ElectroDynamicTransient steps the
// conduction matrix K and the permittivity matrix C by backward Euler,
// starting with a purely capacitive step when the boundary values at the
// start time are not all zero. Both are made per run by the caller; they
// point at the problem, the mesh and the solution record without owning
// them, and the unknowns belong to the solve that allocates them.
#pragma once

#include <complex>
#include <cstdio>

class Fem2d_Mesh;
class Fem2d_Sys;
class Fem_Matrix;
class fem2d_DofList;
class fem2d_Solution;

class fem2d_ElectroDynamic {
public:
    std::FILE* output_file = nullptr; // the system's, copied
    Fem2d_Sys* sys = nullptr;
    Fem2d_Mesh* mesh = nullptr;
    fem2d_Solution* solution = nullptr;
    double frequency = 0.0; // Hz
    int num_dofs = 0;
    std::complex<double>* x = nullptr; // unknowns while a solve runs

    // Problem type 5 only, else yException2D (11, 7) after the message.
    // Forces formulation 0 and an iterative complex solve. Returns 0.
    int fem2d_electrodynamic(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_);

    void scalar_potential_solver();
    void scalar_potential_variable_management(fem2d_DofList& list);
    void scalar_potential_equation_setup(Fem_Matrix* matrix, fem2d_DofList& list);
    void scalar_potential_solve_equation(fem2d_DofList& list);
    void scalar_potential_solution_map(double unused);
    void scalar_potential_energy_integration();
    void set_solution();
    void load_primal_solution() {}
    void load_dual_solution() {}
};

class fem2d_ElectroDynamicTransient {
public:
    Fem2d_Sys* sys = nullptr;
    Fem2d_Mesh* mesh = nullptr;
    std::FILE* output_file = nullptr;
    fem2d_Solution* solution = nullptr; // the current time level's record
    int num_dofs = 0;
    int matrix_size = 0; // stored off-diagonal entries, or all in COO storage
    double conduction_weight = 1.0;
    double time_step = 0.0; // s
    double* x = nullptr;    // unknowns of the current step

    fem2d_ElectroDynamicTransient() = default;
    ~fem2d_ElectroDynamicTransient() {}

    // Problem type 6 only, else yException2D (4, 4) after the messages.
    // Formulation 0 steps the potential; other formulations solve nothing.
    int fem2d_electrodynamic_transient(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_);

    void scalar_potential_solver();
    void scalar_potential_variable_management(fem2d_DofList& list);
    // Returns false when the host cancelled; the records made so far stay.
    bool scalar_potential_solve_transient_equation(fem2d_DofList& list);
    // C x = f_C on the second value set of assembled, copied into work.
    void e_oriented_solve_first_step_equation(Fem_Matrix* assembled, Fem_Matrix* work);
    void scalar_potential_solution_map();
    void scalar_potential_energy_integration();
};
