// Steady heat conduction on a 2-D mesh (problem type 11): -div(k grad T) = Q
// with fixed temperatures, periodic pairs, heat sources, fluxes and
// convection, the nodal temperatures being the unknowns. Made per run by
// its caller; it points at the problem, the mesh and the solution record
// without owning them, and x lives only inside one solve.
#pragma once

#include <cstdio>
#include <functional>

class Fem2d_Mesh;
class Fem2d_Sys;
class Fem_Matrix;
class fem2d_DofList;
class fem2d_Solution;
namespace planix::formulations {
struct SolveSteps;
} // namespace planix::formulations

class fem2d_HeatConductionSteady {
public:
    Fem2d_Sys* sys = nullptr;         // not owned
    Fem2d_Mesh* mesh = nullptr;       // not owned
    std::FILE* output_file = nullptr; // copy of the system's output file
    std::FILE* result_file = nullptr; // stream of the last solution-file load
    int num_dofs = 0;
    int num_nonzeros = 0;               // stored off-diagonal entries
    int num_unknowns = 0;               // length of x
    double* x = nullptr;                // unknowns of the running solve
    fem2d_Solution* solution = nullptr; // not owned

    fem2d_HeatConductionSteady() {}
    ~fem2d_HeatConductionSteady() {}

    // Solves the problem into the current solution record; 0 on success.
    // Another problem type throws yException2D (1, 1).
    int fem2d_heatsteady(Fem2d_Sys* sys, Fem2d_Mesh* mesh);
    // As fem2d_heatsteady, then reports and returns the highest nodal
    // temperature (never below 0).
    double fem2d_heatsteady_motorAPP(Fem2d_Sys* sys, Fem2d_Mesh* mesh);
    // One solve per parameter sample, one chained record each; 0.
    int parametric_analysis(Fem2d_Sys* sys, Fem2d_Mesh* mesh);

    void solution_array_allocation();
    void solution_array_delete();
    void load_primal_solution();
    void load_dual_solution();
    void set_solution(fem2d_Solution* s) { solution = s; }

protected:
    void scalar_potential_solver();
    void scalar_potential_variable_management(fem2d_DofList& list);
    void scalar_potential_equation_setup(Fem_Matrix* matrix, fem2d_DofList& list, int by_centers);
    void scalar_potential_solve_equation(fem2d_DofList& list, int by_centers);
    void scalar_potential_solve_sensitivity(fem2d_DofList& list);
    void scalar_potential_solve_difference(fem2d_DofList& list);
    void scalar_potential_solution_map();
    void scalar_potential_energy_integration();

    // The dual (flux-function) path.
    void vector_potential_solver();
    void vector_potential_variable_management(fem2d_DofList& list);
    void vector_potential_equation_setup(Fem_Matrix* matrix, fem2d_DofList& list);
    void vector_potential_solve_equation(fem2d_DofList& list);
    void vector_potential_solve_sensitivity(fem2d_DofList& list);
    void vector_potential_solve_difference(fem2d_DofList& list);
    void vector_potential_solution_map();
    void vector_potential_energy_integration();

    // Shared by the entries: the current record outside a sweep, then the
    // formulations the system asks for.
    void take_head_record();
    void run_formulations();
    // The sweep of parametric_analysis, running `entry` once per sample.
    int sweep(Fem2d_Sys* sys, Fem2d_Mesh* mesh, const std::function<int()>& entry);

    bool in_sweep_ = false; // set by sweep around its passes

    // Set by the _ms entry: its dual path writes the field files and the
    // error estimate after the energy.
    bool dual_post_processing_ = false;

private:
    // The assembly and map of each path, for the sensitivity and
    // difference runs.
    planix::formulations::SolveSteps primal_steps(fem2d_DofList& list);
    planix::formulations::SolveSteps dual_steps(fem2d_DofList& list);
};
