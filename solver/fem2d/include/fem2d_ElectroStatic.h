// The 2-D electrostatic formulation object (problem type 0). Made per run
// on the caller's stack; it points at the problem container, the mesh, the
// two files and the solution record without owning any of them. The
// unknowns x belong to the solve that allocates them and are freed (and x
// nulled) before the solve returns, on every way out. Copies therefore
// share every pointer, and no special member frees anything.
//
// Two formulations of one field: the primal (scalar potential at the
// nodes) and the dual (flux function at the nodes plus link unknowns).
// Every step between the object's own operations is virtual, so a derived
// class (the mesh-deformation Laplace solver) can replace one step.
#pragma once

#include <cstdio>
#include <functional>

class Fem2d_Mesh;
class Fem2d_Sys;
class Fem_Matrix;
class fem2d_BndcdList;
class fem2d_DofList;
class fem2d_Solution;

namespace planix::formulations {
class SpreadNodal;
}

class fem2d_ElectroStatic {
public:
    Fem2d_Sys* sys = nullptr;         // not owned
    Fem2d_Mesh* mesh = nullptr;       // not owned
    std::FILE* output_file = nullptr; // copy of the system's output file
    std::FILE* result_file = nullptr; // stream of the last solution-file load
    bool aux_flag = false;            // not read by the formulation
    int num_dofs = 0;
    double* x = nullptr;                // unknowns of the current solve
    fem2d_Solution* solution = nullptr; // not owned

    fem2d_ElectroStatic();
    // Every member, pointers shared (shallow).
    fem2d_ElectroStatic(const fem2d_ElectroStatic& other);
    fem2d_ElectroStatic& operator=(const fem2d_ElectroStatic& other);
    // Frees nothing; virtual so that a derived solver deleted through this
    // type runs its own destructor.
    virtual ~fem2d_ElectroStatic();

    // The run entry. rank is the process's MPI rank (0 owns the problem).
    // formulation 0 primal, 1 dual, 2 both. Returns 0; a system of another
    // problem type throws yException2D (3, 1) after the message and the
    // logger line, and allocates nothing. A system with ports runs the
    // capacitance extraction between them instead (on rank 0).
    int fem2d_electrostatic(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_, int rank);
    // One root run per parameter sample, one solution per sample chained
    // in the system's solution list. Returns 0.
    int parametric_analysis(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_);

    // Source terminals into the system list and the point references.
    void assign_boundary_references();
    // The Dirichlet, nodal and floating copies into the caller's list.
    void build_local_bndcdlist(fem2d_BndcdList*& list);

    // --- virtual steps, in this order ----------------------------------------
    virtual void scalar_potential_variable_management(fem2d_DofList& list);
    virtual void scalar_potential_equation_setup(Fem_Matrix* matrix, fem2d_DofList& list,
                                                 int assembly_flag);
    // The primal unknowns of one port (parameter -1) or one sensitivity
    // solve (parameter >= 0) into their file; a file that cannot be
    // created throws yException2D (10, 5) naming it.
    virtual void scalar_potential_solution_map(int port, int parameter);
    // The unknowns into the solution record.
    virtual void scalar_potential_solution_map();
    virtual void scalar_potential_energy_integration();
    virtual void scalar_potential_solve_equation(fem2d_DofList& list, int assembly_flag, int rank);
    // Port file of this port, then per sensitive parameter the solution
    // derivative K du = -(dK/dp) u on the caller's assembled matrix (its
    // values are kept, its right-hand side overwritten), written to the
    // port's sensitivity file. A host cancel ends the loop (cancelled set).
    virtual void scalar_potential_solve_sensitivity(Fem_Matrix* matrix, fem2d_DofList& list,
                                                    int port);
    // The same on the stiffness that every rank assembled (spread, which
    // substitutes in its factors); rhs holds the right-hand side alone.
    void scalar_potential_solve_sensitivity(Fem_Matrix* rhs, fem2d_DofList& list, int port,
                                            planix::formulations::SpreadNodal& spread);
    // Capacitance derivatives (pF per length unit) between the n ports per
    // parameter, from the port and sensitivity files, one lumped file per
    // parameter. A port list shorter than n throws yException2D (11, 31).
    virtual void scalar_potential_solve_sensitivity_adjoint_method(int n);
    // Solves on the mesh as it is and with the points below y = 3.71 moved
    // down by 0.01, then maps the first solution; the points are put back.
    virtual void scalar_potential_solve_difference(fem2d_DofList& list);
    virtual void scalar_potential_solver(int rank);
    virtual void vector_potential_variable_management(fem2d_DofList& list);
    virtual void vector_potential_equation_setup(Fem_Matrix* matrix, fem2d_DofList& list);
    virtual void vector_potential_solution_map();
    virtual void vector_potential_energy_integration();
    virtual void vector_potential_solve_equation(fem2d_DofList& list);
    // Dual solve, then one solve of the shape-sensitivity right-hand side
    // on the same matrix; the dual file ends up holding the latter.
    virtual void vector_potential_solve_sensitivity(fem2d_DofList& list);
    virtual void vector_potential_solver();
    // The head of the solution list becomes `solution`, its arrays made
    // (or reused and zeroed) and hung into the mesh lists.
    virtual void solution_array_allocation();
    virtual void load_primal_solution();
    virtual void load_dual_solution();
    virtual void set_solution(fem2d_Solution* s);
    // Frees the head solution's arrays.
    virtual void solution_array_delete();

private:
    friend class fem2d_CircuitExtraction; // reads cancelled_ of the port solves

    // True when the run was cancelled at this checkpoint (progress message
    // and position sent first when the system has a context); the run
    // then stops without further output.
    bool checkpoint(const char* message, int position);
    void free_unknowns();
    // The capacitance extraction between the system's ports.
    void run_port_extraction();
    // The derivative loop of a port: per parameter, restore() then the
    // right-hand side into matrix's and solve(x).
    void sensitivity_loop(Fem_Matrix* matrix, fem2d_DofList& list, int port,
                          const std::function<void()>& restore,
                          const std::function<void(double*)>& solve);

    bool cancelled_ = false; // the host cancelled the current run
};
