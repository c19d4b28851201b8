// Transient heat conduction on a fixed 2-D mesh (problem type 12):
// c rho dT/dt - div(k grad T) = Q by backward Euler with a constant step,
// one solution record per time level (time 0 first). Made per run by its
// caller; it owns nothing between calls. Copies share every pointer.
#pragma once

#include <cstdio>

class Fem2d_Mesh;
class Fem2d_Sys;
class Fem_Matrix;
class fem2d_DofList;
class fem2d_Solution;
namespace planix::formulations {
struct SolveSteps;
} // namespace planix::formulations

class fem2d_HeatConductionTransient {
public:
    Fem2d_Sys* sys = nullptr;         // not owned
    Fem2d_Mesh* mesh = nullptr;       // not owned
    std::FILE* output_file = nullptr; // copy of the system's output file
    std::FILE* result_file = nullptr; // stream of the last solution-file load
    int num_dofs = 0;
    int num_nonzeros = 0;               // stored off-diagonal entries
    fem2d_Solution* solution = nullptr; // record being filled; not owned
    double time_step = 0.0;
    double initial_value = 0.0; // temperature of every free node at time 0
    double* x = nullptr;        // unknowns of the running solve
    int num_unknowns = 0;

    fem2d_HeatConductionTransient() {}
    ~fem2d_HeatConductionTransient() {}
    fem2d_HeatConductionTransient& operator=(const fem2d_HeatConductionTransient& other) = default;

    // 0 on success; 1 (with a printed line) when the problem type is not 12.
    int fem2d_transient_heat(Fem2d_Sys* sys, Fem2d_Mesh* mesh);

    void solution_array_allocation();
    void solution_array_delete();
    void load_primal_solution();
    void load_dual_solution();

protected:
    void scalar_potential_solver();
    void scalar_potential_variable_management(fem2d_DofList& list);
    // Conduction K and loads in the first set, capacity C in the second.
    void scalar_potential_equation_setup(Fem_Matrix* matrix, fem2d_DofList& list, int by_centers);
    // The time integration.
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

private:
    // Chains a new record after `solution`, allocates it and makes it current.
    void append_record();
    // The assembly and map of each path, for the sensitivity and
    // difference runs.
    planix::formulations::SolveSteps primal_steps(fem2d_DofList& list);
    planix::formulations::SolveSteps dual_steps(fem2d_DofList& list);
};
