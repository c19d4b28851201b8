// The 3-D steady-current formulation (problem type 1, code "sc"): the
// scalar electric potential on the nodes (formulation 0) with conductivity
// as the coefficient, voltage sources as Dirichlet entries, the field
// energy and the ohmic losses per domain; the edge potential T with J =
// curl T (formulation 1), whose cuts carry the source currents through
// constraint equations; both (formulation 2). It is also the current-source
// stage of other formulations, which call its members directly.
//
// The object lives on the caller's stack for one driver call and owns only
// solution_vector while a solve runs (and a solution record it had to make
// when the system's list held none); the system and mesh are borrowed, the
// constraint equations shared. A solve that fails maps nothing, prints an
// "Error: " line and makes the driver return a non-zero status; a host
// cancel at a stage ends the run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

class Fem3d_Mesh;
class Fem3d_Sys;
class Fem_LinEqn;
class Fem_Matrix;
class fem3d_DofList;
class fem3d_Solution;

class fem3d_DirectCurrent {
public:
    Fem3d_Sys* fem3d_sys = nullptr;
    Fem3d_Mesh* fem3d_mesh = nullptr;
    FILE* log_file = nullptr;
    FILE* solution_file = nullptr;
    bool cuts_per_conductor = false;
    bool no_constraint_equations = false;
    bool third_flag = false;
    double* current_density_x = nullptr;
    double* current_density_y = nullptr;
    double* current_density_z = nullptr;
    double* solution_vector = nullptr;
    fem3d_Solution* fem3d_solution = nullptr;
    std::vector<Fem_LinEqn*> constraint_equations;

    fem3d_DirectCurrent() = default;
    fem3d_DirectCurrent(const fem3d_DirectCurrent&) = default;
    fem3d_DirectCurrent& operator=(const fem3d_DirectCurrent&) = default;
    ~fem3d_DirectCurrent() = default;

    // The driver: 0, or the failed-solve status of the run entry's table.
    // A problem type other than 1 throws yException3D (4, 1050009).
    int fem3d_direct_current(Fem3d_Sys* sys, Fem3d_Mesh* mesh);
    // The driver once per parameter sample, each into its own record.
    int parametric_analysis(Fem3d_Sys* sys, Fem3d_Mesh* mesh);

    void scalar_potential_variable_management(fem3d_DofList& dofs);
    void scalar_potential_equation_setup(Fem_Matrix* matrix, fem3d_DofList& dofs);
    // Solves and maps the nodal potential: false when the solve failed (an
    // "Error: " line is printed) or the host cancelled.
    bool scalar_potential_solve_equation(fem3d_DofList& dofs);
    void scalar_potential_solver();
    // write != 0: also dumps the nodal blocks to the primal solution file.
    void scalar_potential_solution_map(int write);
    void scalar_potential_energy_integration();

    void vector_potential_variable_management(fem3d_DofList& dofs);
    void vector_potential_constraint_equation_setup(fem3d_DofList& dofs);
    void vector_potential_equation_setup(Fem_Matrix* matrix, fem3d_DofList& dofs);
    // Eliminates the constraint equations, solves, updates the constrained
    // cut unknowns and writes the dual solution file: false when the solve
    // failed or the host cancelled.
    bool vector_potential_solve_equation(fem3d_DofList& dofs);
    void vector_potential_solution_map();
    void vector_potential_solver();
    void vector_potential_energy_integration();
    void constraint_equation_solution_update();
    // Substitutes the first dof of every constraint equation, in order, out
    // of the symmetric storage (its row becomes x[d] = b); an entry the
    // substitution needs outside the pattern throws yException3D (11, 22)
    // naming the equation, with nothing solved.
    void eliminate_constraints(Fem_Matrix& m);

    // Sets the system's source-on-conductor-boundary flag (never clears it)
    // when a non-zero Dirichlet entry, a port terminal or a "Current" or
    // "Voltage" source lies on a panel with exactly one conducting side.
    void test_if_src_on_bcd();
    void uniforming_current_density();
    void delete_uniforming_current_density();

    void load_primal_solution();
    void load_dual_solution();
    void set_solution(fem3d_Solution* solution);
    void set_solution();

    // The status of the last driver call and whether the host cancelled.
    int status() const { return status_; }
    bool cancelled() const { return cancelled_; }

private:
    // With a context: text to the host, then its cancel query (true: stop).
    bool stage(const char* text);
    void delete_constraint_equations();
    // The dual lives on the conductors: every non-conducting element is
    // left out and marked insulating (so that its facets with a conductor
    // bound the dual), the flags it had kept for confined_restore.
    void confine_to_conductors();
    void confined_restore();
    std::vector<std::uint8_t> saved_excluded_, saved_insulating_;
    int status_ = 0;
    bool cancelled_ = false;
    bool in_sweep_ = false;
    std::shared_ptr<fem3d_Solution> own_solution_; // made when the list held none
};
