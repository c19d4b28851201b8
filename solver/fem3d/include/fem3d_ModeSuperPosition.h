// The mode superposition (problem type 20, code "spm"): the static
// response of an elastic body to its assembled loads from its six lowest
// modes. The modes of M x = lambda K x (K as assembled, no shift; ten asked
// for with a subspace of 26) are K-normalised; the load F is projected on
// the first six, f_k = phi_k^T F, the modal coordinates are q_k = f_k /
// G_kk with G_kl = phi_l^T K phi_k, and u = sum q_k phi_k. It prints the
// frequencies (and writes them to "ma_frequency.txt" in the working
// folder), phi_0 . phi_1, phi_0^T M phi_1 and G, and stores u (metres) as
// the one record of the system's list (the lowest frequency its label
// value), written to <case>_0.vtk.
//
// Fewer than 26 free unknowns, a stiffness that cannot be factorised (a
// free body) or fewer than six converged modes are refused with
// yException3D (10, 2) naming the count; fewer than ten converged modes
// list only those after a "Warning:" line. Runs on the calling process
// alone.
#pragma once

#include <cstdio>

class Fem3d_Mesh;
class Fem3d_Sys;
class Fem_Matrix;
class fem3d_DofList;
class fem3d_Solution;

class fem3d_ModeSuperPosition {
public:
    Fem3d_Sys* fem3d_sys = nullptr;
    Fem3d_Mesh* fem3d_mesh = nullptr;
    FILE* file = nullptr;
    int num_dofs = 0;
    double* solution = nullptr;
    double* mode_array = nullptr;
    fem3d_Solution* sol = nullptr;
    int superposed_mode_count = 0;
    double* load_projection = nullptr;
    double modal_coordinates[6] = {};
    double modal_stiffness[6][6] = {};

    int fem3d_mode_superpositon_analysis(Fem3d_Sys* sys, Fem3d_Mesh* mesh);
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
