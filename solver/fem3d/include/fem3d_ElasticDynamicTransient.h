// The 3-D elastic transient (problem type 17, code "eldt"): Newmark time
// stepping (beta 1/4, gamma 1/2: the undamped average acceleration) of
// M a + K u = sin(2 pi t) F, F the assembled load amplitude, from the
// static displacement K u0 = F at rest. Record 0 of the system's list holds
// u0 at t = 0, record k the displacement after step k at t = k dt, for the
// system's N time points; the last record is the list's tail.
//
// A system of another problem type is refused with a message (result 1),
// a nonlinear domain with yException3D (10, 2) naming it; a host cancel
// ends the loop with the records solved so far, the last one the tail. A
// failed solve ends the run with the failed-solve status.
#pragma once

#include <cstdio>
#include <functional>

class Fem3d_Mesh;
class Fem3d_Sys;
class Fem_Matrix;
class fem3d_DofList;
class fem3d_Solution;

class fem3d_ElasticDynamicTransient {
public:
    Fem3d_Sys* fem3d_sys = nullptr;
    Fem3d_Mesh* fem3d_mesh = nullptr;
    FILE* file = nullptr;
    int num_dofs = 0;
    int num_non_zeros = 0;
    bool nonlinear = false;
    fem3d_Solution* sol = nullptr;
    double beta = 0.25;
    double gamma = 0.5;
    double time_step = 0.0;
    double time = 0.0;
    double frequency = 0.0;
    double* acceleration = nullptr;
    double* velocity = nullptr;
    double* displacement = nullptr;

    fem3d_ElasticDynamicTransient() = default;
    fem3d_ElasticDynamicTransient(const fem3d_ElasticDynamicTransient&) = delete;
    fem3d_ElasticDynamicTransient& operator=(const fem3d_ElasticDynamicTransient&) = delete;
    ~fem3d_ElasticDynamicTransient() = default;

    int fem3d_elastic_transient(Fem3d_Sys* sys, Fem3d_Mesh* mesh);
    void scalar_potential_solver();
    void scalar_potential_variable_management(fem3d_DofList& dofs);
    void solve_transient_equation(fem3d_DofList& dofs);
    // The static displacement K u0 = F of A's first set, solved on a copy B.
    void solve_first_step_equation(Fem_Matrix* A, Fem_Matrix* B);
    void scalar_potential_solution_map();
    void set_solution(fem3d_Solution* solution_) { sol = solution_; }

private:
    int status_ = 0;
    bool cancelled_ = false;
    // Solves B into x; false (status or cancel set) when the run must end.
    bool solve_into(Fem_Matrix* B, double* x);
    // Appends the record of the next time point behind sol.
    void next_record(int index);
    // The Newmark steps from the static start in displacement: product(p,
    // w) forms w = K p, step(rhs, x) solves M + beta dt^2 K (false when the
    // run must end), amplitude is the load amplitude F.
    void march(const std::function<void(const double*, double*)>& product,
               const std::function<bool(const double*, double*)>& step, const double* amplitude);
};
