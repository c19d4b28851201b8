// The 3-D elastostatic formulation (problem type 15, code "elst"): three
// displacement components per point on linear tetrahedra under the
// tractions of the panels, the body loads of the domains and, in a coupled
// sub-problem, the points' forces. The object lives for one run and owns
// only `solution` while a solve runs; system and mesh are borrowed.
//
// A solve that fails maps nothing and the run returns the failed-solve
// status; a host cancel at the solve's stage ends the run with nothing
// mapped or written. A stand-alone run writes <case>.vtk (output_index -1);
// a chain sets output_index to name <case>_<index>.vtk.
#pragma once

#include <cstdio>

class Fem3d_Mesh;
class Fem3d_Sys;
class Fem_Matrix;
class fem3d_DofList;
class fem3d_Solution;

class fem3d_ElasticStationary {
public:
    Fem3d_Sys* fem3d_sys = nullptr;
    Fem3d_Mesh* fem3d_mesh = nullptr;
    FILE* file = nullptr;
    int output_index = -1;
    int num_dofs = 0;
    double* solution = nullptr;
    fem3d_Solution* sol = nullptr;

    fem3d_ElasticStationary() = default;
    fem3d_ElasticStationary(const fem3d_ElasticStationary&) = default;
    fem3d_ElasticStationary& operator=(const fem3d_ElasticStationary&) = default;
    ~fem3d_ElasticStationary() = default;

    // Solves into the current record (the list's first outside a sweep):
    // 0, or the failed-solve status.
    int fem3d_elastic_stationary(Fem3d_Sys* sys, Fem3d_Mesh* mesh);
    // The run entry once per parameter sample, each into its own record.
    int parametric_analysis(Fem3d_Sys* sys, Fem3d_Mesh* mesh);

    void scalar_potential_solver();
    void scalar_potential_variable_management(fem3d_DofList& dofs);
    void scalar_potential_equation_setup(Fem_Matrix* matrix, fem3d_DofList& dofs);
    void scalar_potential_solve_equation(fem3d_DofList& dofs);
    void scalar_potential_solution_map();
    void solution_array_allocation();
    void solution_array_delete();
    void load_primal_solution();
    void load_dual_solution();
    void set_solution(fem3d_Solution* solution_);
    void scalar_potential_energy_integration() {}
    fem3d_Solution*& get_sol() { return sol; }

private:
    // After the solve of a mesh read without its edge list: the list built,
    // with the components, arrays and marks the set-up gives edges.
    void build_deferred_edges(fem3d_DofList& dofs);

    int status_ = 0;
    bool cancelled_ = false;
};
