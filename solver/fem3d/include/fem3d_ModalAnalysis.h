// The 3-D modal analysis (problem type 19, code "ma"): natural frequencies
// and mode shapes of an elastic body on linear tetrahedra, from the
// generalised problem M x = lambda K x (lambda = 1 / omega^2) solved by
// Spectra's Lanczos solver (shift-invert mode on K + s M factorised once by
// MUMPS, s M 1e-8 of K: a free body's rigid modes come out at 0 Hz and the
// frequencies stay exact). Modes are K-orthonormal (x^T K x = 1).
//
// Up to 20 converged frequencies are printed and written to
// "ma_frequency.txt" in the working folder; the first mode_count modes
// (the system's "num_modal" + 1; 20 without it) become one record each of
// the system's list, the mode's frequency (Hz) its label value, the last
// one the list's tail. Fewer converged modes than these counts list and
// store only those, after a "Warning:" line naming how many converged.
// Fewer than 42 free unknowns (the Krylov subspace, twice the 21
// eigenpairs asked for) is refused with
// yException3D (10, 2) naming the count; a stiffness that cannot be
// factorised, or a solver that converges on no mode, too. A closing line
// gives the times of the assembly, the factorisation, the Lanczos
// iterations (with their count of solves) and the maps. Runs on the calling process alone.
#pragma once

#include <cstdio>

class Fem3d_Mesh;
class Fem3d_Sys;
class Fem_Matrix;
class fem3d_DofList;
class fem3d_Solution;

class fem3d_ModalAnalysis {
public:
    Fem3d_Sys* fem3d_sys = nullptr;
    Fem3d_Mesh* fem3d_mesh = nullptr;
    FILE* file = nullptr;
    int num_dofs = 0;
    double* solution = nullptr;
    double* mode_array = nullptr;
    fem3d_Solution* sol = nullptr;

    int fem3d_modal_analysis(Fem3d_Sys* sys, Fem3d_Mesh* mesh);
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
