// The static piezoelectric analysis (problem type 22, code "pzes"): three
// displacement components and the electric potential per point on linear
// tetrahedra, the stiffness, coupling and dielectric blocks of the
// assembly (fixed coupling e_zz,zz and permittivity of the kernel), one
// symmetric indefinite solve. Prescribed displacements ("x", "y", "z",
// metres) and potentials ("e", volts) come from the Dirichlet entries'
// points and facets. The displacements (metres) and potentials (volts) go
// to the current record and to <case>.vtk.
//
// Another problem type is refused with yException3D (4, 1050009), a
// nonlinear domain with (10, 2) naming it; a failed solve ends the run with
// the failed-solve status; a host cancel maps and writes nothing.
#pragma once

#include <cstdio>

class Fem3d_Mesh;
class Fem3d_Sys;
class Fem_Matrix;
class fem3d_DofList;
class fem3d_Solution;

class fem3d_Piezo {
public:
    Fem3d_Sys* fem3d_sys = nullptr;
    Fem3d_Mesh* fem3d_mesh = nullptr;
    FILE* file = nullptr;
    int num_dofs = 0;
    double* solution = nullptr;
    fem3d_Solution* sol = nullptr;

    int fem3d_piezo_stationary(Fem3d_Sys* sys, Fem3d_Mesh* mesh);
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
