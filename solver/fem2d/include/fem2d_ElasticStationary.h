// Linear static plane elasticity on a 2-D mesh (problem type 15): two
// displacement unknowns per point, stiffness from each material's
// elasticity matrix, surface tractions, body forces and the nodal forces
// of a coupled magnetic solution as loads. Made per run by its caller; it
// owns nothing between calls.
#pragma once

#include <cstdio>

class Fem2d_Mesh;
class Fem2d_Sys;
class Fem_Matrix;
class fem2d_DofList;
class fem2d_Solution;

class fem2d_ElasticStationary {
public:
    Fem2d_Sys* sys = nullptr;         // not owned
    Fem2d_Mesh* mesh = nullptr;       // not owned
    std::FILE* output_file = nullptr; // copy of the system's output file
    std::FILE* result_file = nullptr; // stream of the last solution-file load
    int num_dofs = 0;
    double* x = nullptr;                // unknowns of the running solve
    fem2d_Solution* solution = nullptr; // not owned

    fem2d_ElasticStationary() {}
    ~fem2d_ElasticStationary() {}

    // 0 on success; 1 (with a printed line) when the problem type is not 15.
    int fem2d_elastic_stationary(Fem2d_Sys* sys, Fem2d_Mesh* mesh);
    // One solve per parameter sample, one chained record each; 0.
    int parametric_analysis(Fem2d_Sys* sys, Fem2d_Mesh* mesh);

    void solution_array_allocation();
    void solution_array_delete();
    void set_solution(fem2d_Solution* s) { solution = s; }
    void load_primal_solution();
    void load_dual_solution();

    void scalar_potential_solver();
    void scalar_potential_variable_management(fem2d_DofList& list);
    void scalar_potential_equation_setup(Fem_Matrix* matrix, fem2d_DofList& list, int by_centers);
    void scalar_potential_solve_equation(fem2d_DofList& list, int by_centers);
    void scalar_potential_solution_map();
    void scalar_potential_energy_integration();
    // The sensitivity and difference runs of the shared steps; the
    // sensitivity's right-hand side is -(dK/dp) u of the elastic element
    // (two components per point), and its mapped field is du/dp. Plane
    // elasticity has no flux-function form: the dual members throw
    // yException2D (11, 1) (so does the dual sensitivity, through them).
    void scalar_potential_solve_sensitivity(fem2d_DofList& list);
    void scalar_potential_solve_difference(fem2d_DofList& list);
    void vector_potential_solver();
    void vector_potential_variable_management(fem2d_DofList& list);
    void vector_potential_equation_setup(Fem_Matrix* matrix, fem2d_DofList& list);
    void vector_potential_solve_equation(fem2d_DofList& list);
    void vector_potential_solve_sensitivity(fem2d_DofList& list);
    void vector_potential_solution_map();
    void vector_potential_energy_integration();

private:
    bool in_sweep_ = false; // set by parametric_analysis around its passes
};
