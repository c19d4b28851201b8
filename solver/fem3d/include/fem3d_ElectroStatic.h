// The 3-D electrostatic formulation (problem type 0, code "es"): the
// scalar electric potential on the mesh nodes, with the electrodes of one
// conductor joined into one Dirichlet entry and floating conductors as one
// unknown each. The object lives on the caller's stack for one driver call
// and owns only solution_vector while a solve runs; the system, mesh and
// boundary-element mesh are borrowed, the constraint equations shared.
//
// A problem with ports hands its run to the capacitance extraction
// (fem3d_CircuitExtraction). Formulation 1 is the dual (edge) formulation
// with one link unknown (the charge) per terminal after the first, 2 runs
// both. The method "bem" hands the run to the boundary-element solve;
// "fem_bem" closes the finite-element region of formulation 0 by a
// boundary-element exterior (its other formulations throw yException3D
// (11, 0)); its capacitance extraction and sensitivities solve the coupled
// matrix. A solve that fails maps nothing, prints an "Error: "
// line and makes the driver return a non-zero status; a host cancel at a stage ends the run there
// (the driver returns 0: the host knows it cancelled).
#pragma once

#include <cstdio>
#include <memory>
#include <vector>

class Fem3d_Mesh;
class Fem3d_Sys;
class Fem_LinEqn;
class Fem_Matrix;
class bem_Matrix;
class bem_Mesh;
class fem3d_BndcdList;
class fem3d_DofList;
class fem3d_DomainList;
class fem3d_PanelList;
class fem3d_Solution;
class fem_CircuitList;

class fem3d_ElectroStatic {
    friend class fem3d_PortPotentialSolve; // the extraction's solves
public:
    Fem3d_Sys* fem3d_sys = nullptr;
    Fem3d_Mesh* fem3d_mesh = nullptr;
    bem_Mesh* bem_mesh = nullptr;
    FILE* log_file = nullptr;
    FILE* solution_file = nullptr;
    int num_dofs = 0;
    double* solution_vector = nullptr;
    fem3d_Solution* fem3d_solution = nullptr;
    std::vector<Fem_LinEqn*> constraint_equations;

    fem3d_ElectroStatic() = default;
    fem3d_ElectroStatic(const fem3d_ElectroStatic&) = default;
    fem3d_ElectroStatic& operator=(const fem3d_ElectroStatic&) = default;
    ~fem3d_ElectroStatic() = default;

    // Runs the problem of the system on the mesh into the system's first
    // solution record: 0, or the failed-solve status of the run entry's
    // table. A problem type other than 0 throws yException3D (4, 1050009).
    int fem3d_electrostatic(Fem3d_Sys* sys, Fem3d_Mesh* mesh);
    // The driver once per parameter sample, each into its own solution
    // record; 0, or the status of the first sample whose solve failed.
    int parametric_analysis(Fem3d_Sys* sys, Fem3d_Mesh* mesh);

protected:
    // One Dirichlet entry per conductor: the entries take the conductor's
    // domain and group, later entries of a group are removed. Returns 0.
    int unite_dirichelet_on_conductor_surface(fem3d_PanelList* panels, fem3d_DomainList* domains,
                                              fem3d_BndcdList* boundaries, fem_CircuitList* ports);
    void rebuild_terminal_list();

    void scalar_potential_variable_management(fem3d_DofList& dofs);
    void scalar_potential_equation_setup(Fem_Matrix* matrix, fem3d_DofList& dofs);
    void scalar_potential_solve_equation(fem3d_DofList& dofs);
    void scalar_potential_solver();
    void scalar_potential_solution_map();
    void scalar_potential_solution_map(int kind);
    void scalar_potential_solution_map(int sample, int parameter);
    void scalar_potential_energy_integration();

    void vector_potential_variable_management(fem3d_DofList& dofs);
    void vector_potential_constraint_equation_setup(fem3d_DofList& dofs);
    void vector_potential_equation_setup(Fem_Matrix* matrix, fem3d_DofList& dofs);
    void vector_potential_solve_equation(fem3d_DofList& dofs);
    // The same; with kept (an empty matrix), the assembled system is copied
    // into it before the solve, for another right-hand side (the iterative
    // solvers scale their matrix in place).
    void vector_potential_solve_equation(fem3d_DofList& dofs, Fem_Matrix* kept);
    void vector_potential_solution_map();
    // The derivative of the dual solution of port `sample` (from 0) into
    // the dual solution name + "_senstv_" + sample, mapped onto the mesh.
    void vector_potential_solution_map(int sample);
    void vector_potential_solver();
    void vector_potential_energy_integration();

    void load_primal_solution();
    void load_dual_solution();
    void set_solution(fem3d_Solution* solution);
    void set_solution();

    void assign_boundary_references();
    // After the solve of a mesh read without its edge list: the list built,
    // with the arrays, references and marks the set-up gives edges.
    void build_deferred_edges(fem3d_DofList& dofs);
    // The same step kept in the system's edge_completion for its host.
    void keep_edge_completion();
    // FEM-BEM (method 2) with a Dirichlet entry: the references of the
    // conditions and the surface mesh of the "bem" entries into bem_mesh.
    void assign_fem_bem_references();
    // The FEM-BEM solve of formulation 0: the finite-element region closed
    // by the boundary-element operator R = Q P^-1 D of the open space on the
    // surface of the "bem" entries.
    void scalar_potential_solver_fembem();
    void fem_bem_global_matrix_assembly(Fem_Matrix* global, bem_Matrix* bem, Fem_Matrix* fem,
                                        fem3d_DofList& fem_dofs, fem3d_DofList* bem_dofs);
    // FEM-BEM, once per nodal numbering: the boundary points of bem_mesh
    // numbered, the pattern widened by their dense block and the operator R
    // built (kept by the object); on the multipole road (fem_bem_multipole)
    // nothing beyond the check. Throws yException3D when bem_mesh is empty.
    void fem_bem_coupling_setup(fem3d_DofList& dofs);
    // The coupled matrix of the current Dirichlet values (after
    // fem_bem_coupling_setup): the finite-element matrix merged with R; its
    // right-hand side is the finite-element one. Refused on the multipole
    // road, which forms no coupled matrix.
    void fem_bem_equation_setup(Fem_Matrix* global, fem3d_DofList& dofs);
    // Whether the exterior takes multipole trees rather than the dense R:
    // the method "fem_bem_fmm", or without sensitivity parameters and
    // symmetry images a surface of kDenseBoundaryLimit points or more.
    bool fem_bem_multipole() const;
    // The multipole road's solve of the current Dirichlet values: x (the
    // numbering's dofs) out; 0, or the failed-solve status.
    int fem_bem_multipole_solve(fem3d_DofList& dofs, double* x);
    void assign_dirich_value_to_conductor_surface();
    void build_local_bndcdlist(fem3d_BndcdList*& list);

private:
    // With a context: text to the host, then its cancel query (true: stop).
    bool stage(const char* text) const;
    int status_ = 0;         // the failed-solve status of the last solve, else 0
    bool cancelled_ = false; // the host cancelled at a stage
    bool in_sweep_ = false;  // parametric_analysis chose the solution record
    std::shared_ptr<bem_Mesh>
        owned_bem_mesh_; // the FEM-BEM surface (bem_mesh), freed with the last copy
    std::shared_ptr<bem_Matrix> coupling_; // the FEM-BEM operator R of the current numbering
};
