// The response-spectrum analysis (problem type 21, code "sa"): the
// combined displacement of an elastic body under a base excitation along
// z. The modes of M x = lambda K x (K as assembled, no shift; 21 asked
// for with a subspace of 42) are K-normalised; the participation of mode
// m in the unit z motion e (1 on every point's z unknown) is gamma_m =
// phi_m^T M e; with S_m the spectrum's displacement ordinate for mode m
// (metres), the modal responses phi_m gamma_m S_m / lambda_m of the first
// mode_count modes (the system's "num_modal" + 1) combine by the square
// root of the sum of their squares at every unknown. Every one of the
// mode_count records of the system's list holds that combined response
// (metres), written to <case>_<s>.vtk.
//
// The spectrum file is <case>_spectrum.txt: at least 20 numbers separated
// by white space, S_0 to S_19; a file that is missing or holds fewer is an
// error naming it, before anything is solved. More modes than 20 or than
// converged combine only those, after a "Warning:" line. Fewer than 42
// free unknowns or a stiffness that cannot be factorised are refused with
// yException3D (10, 2). Runs on the calling process alone.
#pragma once

#include <cstdio>

class Fem3d_Mesh;
class Fem3d_Sys;
class Fem_Matrix;
class fem3d_DofList;
class fem3d_Solution;

class fem3d_SpectrumAnalysis {
public:
    Fem3d_Sys* fem3d_sys = nullptr;
    Fem3d_Mesh* fem3d_mesh = nullptr;
    FILE* file = nullptr;
    int num_dofs = 0;
    double* solution = nullptr;
    double* mode_array = nullptr;
    fem3d_Solution* sol = nullptr;

    int fem3d_spectrum_analysis(Fem3d_Sys* sys, Fem3d_Mesh* mesh);
    // The run entry once per sample of the system's parameters, each
    // sample's records behind the previous sample's (the shared loop,
    // voluna::detail::run_chained_sweep); every record then takes its
    // position as index and its sample's label row. Returns 0.
    int parametric_analysis(Fem3d_Sys* sys, Fem3d_Mesh* mesh);
    void scalar_potential_solver();
    void scalar_potential_variable_management(fem3d_DofList& dofs);
    void scalar_potential_equation_setup(Fem_Matrix* matrix, fem3d_DofList& dofs);
    void scalar_potential_solve_equation(fem3d_DofList& dofs, int unused);
    void scalar_potential_solution_map();
    void set_solution(fem3d_Solution* solution_) { sol = solution_; }

private:
    bool in_sweep_ = false; // the records are labelled by the sweep
};
