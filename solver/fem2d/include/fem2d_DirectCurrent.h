// The 2-D steady-current formulation object (problem type 1). Made per run
// on the caller's stack; it points at the problem container, the mesh and
// the current solution record without owning them. It owns the constraint
// equations of its dual path (made with new): a copy gets equations of its
// own, so each object frees only its own.
//
// The run solves the nodal electric potential with the source terminals as
// Dirichlet and floating boundaries; formulation 1 or 2 goes on to the
// conductor current density (normalised to unit terminal current and
// written to the case's .korres file) and, with a Current source, to the
// h-oriented solve driven by that current density.
#pragma once

#include <cstdio>
#include <vector>

class Fem2d_Mesh;
class Fem2d_Sys;
class Fem_LinEqn;
class Fem_Matrix;
class fem2d_DofList;
class fem2d_Solution;

namespace planix::formulations {
class FieldReference;
}

class fem2d_DirectCurrent {
public:
    Fem2d_Sys* sys = nullptr;         // not owned
    Fem2d_Mesh* mesh = nullptr;       // not owned
    std::FILE* output_file = nullptr; // copy of the system's output file
    std::FILE* result_file = nullptr; // stream of the last solution load
    int num_dofs = 0;
    double* x = nullptr;                           // unknowns of the current solve
    fem2d_Solution* solution = nullptr;            // not owned; null after construction
    std::vector<Fem_LinEqn*> constraint_equations; // owned

    fem2d_DirectCurrent() = default;
    // Every member; the equations are copied, never shared.
    fem2d_DirectCurrent(const fem2d_DirectCurrent& other);
    fem2d_DirectCurrent& operator=(const fem2d_DirectCurrent& other);
    // Frees the constraint equations.
    ~fem2d_DirectCurrent();

    // The run entry: 0, or 1 after the message for a system of another
    // problem type (nothing else happens then).
    int fem2d_direct_current(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_);
    // One run per parameter sample, one solution per sample. Returns 0.
    int parametric_analysis(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_);

    // Primal path.
    void scalar_potential_solver();
    void scalar_potential_variable_management(fem2d_DofList& list);
    void scalar_potential_equation_setup(Fem_Matrix* matrix, fem2d_DofList& list);
    void scalar_potential_solve_equation(fem2d_DofList& list);
    void scalar_potential_solution_map();
    void scalar_potential_energy_integration();

    // h-oriented step: a nodal solve with the vector-potential assembly,
    // driven by the edge current density of the solution. A conductor
    // that no fixed value holds is grounded for the solve (the reference
    // returned by the numbering) and its field given zero mean.
    void h_oriented_solver();
    planix::formulations::FieldReference h_oriented_variable_management(fem2d_DofList& list);
    void h_oriented_equation_setup(Fem_Matrix* matrix, fem2d_DofList& list);
    void h_oriented_solve_equation(fem2d_DofList& list);

    // The dual (current-function) path, not called by the run entry: psi
    // at the nodes with the insulated (Neumann) sides fixed at 0 and the
    // conductor cuts' link unknowns, the current through the first
    // current-driven terminal fixed by a constraint equation (one per
    // object: a later call finds it and adds none). The solution goes to
    // the dual solution file; the energy is 1/2 R I^2.
    void vector_potential_solver();
    void vector_potential_variable_management(fem2d_DofList& list);
    void vector_potential_constraint_equation_setup(fem2d_DofList& list);
    void vector_potential_equation_setup(Fem_Matrix* matrix, fem2d_DofList& list);
    void vector_potential_solve_equation(fem2d_DofList& list);
    // x[d0] = rhs - sum over k >= 1 of c_k x[d_k] for every equation.
    void constraint_equation_solution_update();
    void vector_potential_solution_map();
    void vector_potential_energy_integration();

    // The head of the solution list, or s.
    void set_solution();
    void set_solution(fem2d_Solution* s);
    // Read the primal or dual solution file into `solution` (the head of
    // the list when none is set; none at all throws yException2D (10, 4)).
    // A file that cannot be opened is not read.
    void load_primal_solution();
    void load_dual_solution();

private:
    void free_equations();
};
