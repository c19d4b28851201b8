// The 3-D quasi-electrostatic (electrodynamic) formulation (problem type 5,
// code "qes"): the complex scalar potential of lossy dielectrics and
// conductors at one frequency, conductivity terms in the real part and
// omega times permittivity terms in the imaginary part of the matrix.
//
// The object lives on the caller's stack for one driver call and owns
// complex_solution while a solve runs; the system and mesh are borrowed.
// The vector-potential (edge) formulation (fem3d_ElectroDynamic_vector.cpp)
// is not run by the driver (it prints that it is to be developed). A solve that fails maps nothing,
// prints an "Error: " line and makes the driver return a non-zero status;
// a host cancel at a stage ends the run.
#pragma once

#include <complex>
#include <cstdio>
#include <vector>

class Fem3d_Mesh;
class Fem3d_Sys;
class Fem_LinEqn;
class Fem_Matrix;
class fem3d_DofList;
class fem3d_Solution;

class fem3d_ElectroDynamic {
public:
    Fem3d_Sys* fem3d_sys = nullptr;
    Fem3d_Mesh* fem3d_mesh = nullptr;
    FILE* log_file = nullptr;
    void* reserved = nullptr;
    double frequency = 0.0;
    int num_dofs = 0;
    double* solution_vector = nullptr;
    std::complex<double>* complex_solution = nullptr;
    fem3d_Solution* fem3d_solution = nullptr;
    std::vector<Fem_LinEqn*> constraint_equations;

    fem3d_ElectroDynamic() = default;
    fem3d_ElectroDynamic(const fem3d_ElectroDynamic&) = default;
    fem3d_ElectroDynamic& operator=(const fem3d_ElectroDynamic&) = default;
    ~fem3d_ElectroDynamic() = default;

    // The driver: 0, or the failed-solve status of the run entry's table. A
    // problem type other than 5 throws yException3D (4, 1050009).
    int fem3d_electrodynamic(Fem3d_Sys* sys, Fem3d_Mesh* mesh);
    // Nodal and edge solutions of the primal file at the phase angle.
    void load_primal_solution(double angle);

protected:
    void scalar_potential_variable_management(fem3d_DofList& dofs);
    void scalar_potential_equation_setup(Fem_Matrix* matrix, fem3d_DofList& dofs);
    // False when the host cancelled or the solve failed ("Error: " printed).
    bool scalar_potential_solve_equation(fem3d_DofList& dofs);
    void scalar_potential_solution_map();
    void scalar_potential_solver();
    void scalar_potential_energy_integration();

    // The vector-potential (edge) formulation, not run by the driver: links
    // from the first terminal to the others carry the complex terminal
    // currents, driven by the terminal voltages. The solve leaves
    // complex_solution (link rows: the currents); false when the host
    // cancelled or the solve failed ("Error: " printed).
    void vector_potential_variable_management(fem3d_DofList& dofs);
    void vector_potential_equation_setup(Fem_Matrix* matrix, fem3d_DofList& dofs);
    bool vector_potential_solve_equation(fem3d_DofList& dofs);
    void vector_potential_solver();
    void vector_potential_solution_map();
    void vector_potential_energy_integration();
    void vector_potential_divgcfree_energy_integration();
    // The divergence-free variant, not run by the driver either: the cuts
    // of the conducting region (every element) carry the currents, one
    // equation per "Current" source panel over the cuts of its first
    // linked edge (terms in the link's order); the solve eliminates them
    // from both value sets and maps the real part of the edge values.
    void vector_potential_constraint_equation_setup(fem3d_DofList& dofs);
    void vector_potential_divgcfree_variable_management(fem3d_DofList& dofs);
    void vector_potential_divgcfree_equation_setup(Fem_Matrix* matrix, fem3d_DofList& dofs);
    bool vector_potential_divgcfree_solve_equation(fem3d_DofList& dofs);
    void vector_potential_divgcfree_solution_map();
    void vector_potential_divgcfree_solver();
    void constraint_equation_solution_update();

private:
    bool stage(const char* text);
    bool solve_edge_system(Fem_Matrix& m);
    int status_ = 0;
    bool cancelled_ = false;
};
