// The 3-D heat conduction formulations: one temperature (kelvin) per point
// with conduction, volume heat sources, heat flux, convection ("Mixed")
// and radiation of the panels.
//
// `fem3d_HeatConductionSteady` (problem type 11, code "hcs") solves the
// steady temperature into the current record (the sample's record in a
// sweep); `fem3d_HeatConductionTransient` (type 12, "hct") steps backward
// Euler from the initial temperature: record 0 holds the initial field at
// t = 0, record k the field after step k, for the system's N time points,
// the last one the list's tail. Radiation sigma r (T^4 - T_amb^4) (r the
// points' emissivity-weighted facet shares) is solved by Newton passes: up
// to five a step, and up to fifty from the ambient temperature in the
// steady solve; passes that have not settled print a "Warning:" line with
// the change. Both write <case>.vtk of the last field.
//
// Another problem type is refused with yException3D (4, 1050009); a host
// cancel ends the solve (records solved so far stay, the last the tail); a
// failed solve ends it with the failed-solve status. In a coupled
// sub-problem (the multiphysics chains) each call fills the record handed
// in: at coupling step 0 the initial temperature, later one step of dt
// from the points' temperature array (which it updates) with the elements'
// loss densities as heat sources.
#pragma once

#include <cstdio>
#include <functional>
#include <vector>

class Fem3d_Mesh;
class Fem3d_Sys;
class Fem_Matrix;
class fem3d_DofList;
class fem3d_Solution;
namespace voluna::detail {
class DistributedHeatSteps;
}

class fem3d_HeatConductionSteady {
public:
    Fem3d_Sys* fem3d_sys = nullptr;
    Fem3d_Mesh* fem3d_mesh = nullptr;
    FILE* file = nullptr;
    int num_dofs = 0;
    double* solution = nullptr;
    fem3d_Solution* sol = nullptr;

    int fem3d_heatsteady(Fem3d_Sys* sys, Fem3d_Mesh* mesh);
    int parametric_analysis(Fem3d_Sys* sys, Fem3d_Mesh* mesh);
    void scalar_potential_solver();
    void scalar_potential_variable_management(fem3d_DofList& dofs);
    void scalar_potential_equation_setup(Fem_Matrix* matrix, fem3d_DofList& dofs);
    void scalar_potential_solve_equation(fem3d_DofList& dofs);
    void scalar_potential_solution_map();
    void set_solution(fem3d_Solution* solution_) { sol = solution_; }

private:
    // The steady temperature with radiating panels: Newton passes from the
    // ambient temperature, pass(T) solving the step of the radiation about
    // the last temperatures T into solution, until they settle; false when
    // the run must end.
    bool solve_radiating(double ambient, const std::function<bool(const double*)>& pass);
    int status_ = 0;
    bool cancelled_ = false;
    bool in_sweep_ = false;
};

class fem3d_HeatConductionTransient {
public:
    Fem3d_Sys* fem3d_sys = nullptr;
    Fem3d_Mesh* fem3d_mesh = nullptr;
    FILE* file = nullptr;
    int num_dofs = 0;
    int num_non_zeros = 0;
    bool radiation = false;
    fem3d_Solution* sol = nullptr;
    double time_step = 0.0;
    double elapsed_time = 0.0;
    double initial_temperature = 0.0;
    double* temperature = nullptr;

    int fem3d_transient_heat(Fem3d_Sys* sys, Fem3d_Mesh* mesh);
    void scalar_potential_solver();
    void scalar_potential_variable_management(fem3d_DofList& dofs);
    void scalar_potential_equation_setup(Fem_Matrix* matrix, fem3d_DofList& dofs);
    void scalar_potential_solve_equation(fem3d_DofList& dofs);
    void scalar_potential_solution_map();
    void set_solution(fem3d_Solution* solution_) { sol = solution_; }

private:
    // A coupled call's frame: T from the chain's temperatures; at a later
    // coupling step one step of dt by step() into T and T back to the
    // chain; the record mapped.
    void coupled_step(std::vector<double>& T, const std::function<bool()>& step);
    // A coupled call's step on the road every rank assembles.
    void spread_coupled_step(fem3d_DofList& dofs);
    // The spread road's pass of a step whose right-hand side is rhs: into
    // T, radiating about the pass's last temperatures when radiation.
    std::function<bool(const double*)> spread_pass(voluna::detail::DistributedHeatSteps& steps,
                                                   double ambient, const std::vector<double>& rhs,
                                                   std::vector<double>& T);
    // One step's solves into T: one, or with radiation Newton passes, each
    // pass(T of the last) solving into T, until they settle (a "Warning:"
    // line when they do not); false when a solve failed.
    bool step_passes(int step, std::vector<double>& T,
                     const std::function<bool(const double*)>& pass);
    // A finished step's record: the temperatures mapped, its time printed.
    void record_step(int step, double seconds);
    // The backward-Euler steps every rank assembles (the same records).
    void spread_steps(fem3d_DofList& dofs);
    int status_ = 0;
    bool cancelled_ = false;
};
