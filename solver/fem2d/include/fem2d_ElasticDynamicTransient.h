// Transient plane elasticity (problem type 17): M a + K u = F(t) by the
// Newmark scheme (beta 1/4, gamma 1/2, no damping) from the static
// solution of F(0), one solution record per time level. Made per run by
// its caller; the matrices and state vectors live within one solve.
#pragma once

#include <cstdio>

class Fem2d_Mesh;
class Fem2d_Sys;
class Fem_Matrix;
class fem2d_DofList;
class fem2d_Solution;

class fem2d_ElasticDynamicTransient {
public:
    Fem2d_Sys* sys = nullptr;         // not owned
    Fem2d_Mesh* mesh = nullptr;       // not owned
    std::FILE* output_file = nullptr; // copy of the system's output file
    std::FILE* result_file = nullptr; // not used
    int num_dofs = 0;
    int num_offdiag = 0; // stored off-diagonal entries
    bool nonlinear = false;
    fem2d_Solution* solution = nullptr; // record of the current step; not owned
    double beta = 0.25;
    double gamma = 0.5;
    double time_step = 0.0;
    double time = 0.0;
    double frequency = 0.0;
    double* acceleration = nullptr;
    double* velocity = nullptr;
    double* displacement = nullptr;

    fem2d_ElasticDynamicTransient() {}
    ~fem2d_ElasticDynamicTransient() {}

    // 0 on success; 1 on a wrong problem type; 2 with an "Error: " line
    // when nothing can be solved (nonlinear material, a formulation other
    // than 0 or 2).
    int fem2d_elastic_transient(Fem2d_Sys* sys, Fem2d_Mesh* mesh);

protected:
    // 0 when solved, 2 when a nonlinear domain refuses the solve.
    int scalar_potential_solver();
    void scalar_potential_variable_management(fem2d_DofList& list);
    void solve_transient_equation(fem2d_DofList& list);
    // u(0) from K u = F(0); work takes a copy of K's first set.
    void solve_first_step_equation(Fem_Matrix* stiffness, Fem_Matrix* work);
    void scalar_potential_solution_map();
    void solution_array_allocation();

private:
    void append_record();
};
