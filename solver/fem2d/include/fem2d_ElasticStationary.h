// Linear static plane elasticity on a 2-D mesh (problem type 15): two
// displacement unknowns per point, stiffness from each material's
// elasticity matrix, surface tractions, body forces and the nodal forces
// of a coupled magnetic solution as loads; and its dual, an Airy stress
// function whose complementary energy bounds the strain energy from above
// where the primal one bounds it from below. Made per run by its caller;
// between calls it keeps only the dual's numbering.
#pragma once

#include <cstdio>
#include <memory>

class Fem2d_Mesh;
class Fem2d_Sys;
class Fem_Matrix;
class fem2d_DofList;
class fem2d_Solution;

namespace planix::formulations {
class AiryDual;
}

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
    // Formulation 0 solves the displacements, 1 the stress function, 2 both
    // (the record keeps the displacements; the dual solves iteratively).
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
    // (two components per point), and its mapped field is du/dp.
    void scalar_potential_solve_sensitivity(fem2d_DofList& list);
    void scalar_potential_solve_difference(fem2d_DofList& list);
    // The dual path: the stress function phi with phi, dphi/dx, dphi/dy at
    // every point and the constants of the boundary's loaded stretches as
    // unknowns (the numbering is kept for the later steps, the list gets its
    // counts); the map writes them to the dual solution file, the energy
    // prints each domain's complementary energy. The variable management
    // throws yException2D (11, 1) for loads no stress function carries
    // (point loads of a coupled solution among them); the later steps
    // without it throw yException2D (11, 2).
    void vector_potential_solver();
    void vector_potential_variable_management(fem2d_DofList& list);
    void vector_potential_equation_setup(Fem_Matrix* matrix, fem2d_DofList& list);
    void vector_potential_solve_equation(fem2d_DofList& list);
    // The stress function, then its derivative for the move of the
    // sensitivity domains' points (per model unit), mapped and written.
    void vector_potential_solve_sensitivity(fem2d_DofList& list);
    void vector_potential_solution_map();
    void vector_potential_energy_integration();

private:
    bool in_sweep_ = false; // set by parametric_analysis around its passes
    std::shared_ptr<planix::formulations::AiryDual> dual_; // the dual numbering
    void write_dual_field() const;
};
