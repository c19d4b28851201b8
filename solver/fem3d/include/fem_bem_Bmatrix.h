// The block solver of the coupled boundary-element systems: the rows of a
// fem_bem_BlockStructure flattened into index arrays, the map of every
// block position to an unknown (a negative entry v: the known value ~v),
// the operator's products and its iterative solves (fem_bem_Bmatrix_solve.cpp).
// The solver owns its arrays; matrices, meshes and the finite-element
// matrix are the structure's and its caller's.
#pragma once

#include "dmumps_c.h"
#include "fem_MSolver.h"

class Fem_Matrix;
class Fem_Sys;
class bem_Matrix;
class bem_Mesh;
class fem3d_DofList;
class fem3d_Panel;
class fem3d_Solution;
class fem_bem_BlockStructure;

class fem_bem_Bmatrix {
public:
    int* block_offsets = nullptr;
    int size = 0;
    bem_Mesh* bem_mesh = nullptr;
    int* dof_map = nullptr;
    int num_unknowns = 0;
    int num_entries = 0;
    int num_blocks = 0;
    int* entry_row = nullptr;
    int* entry_col = nullptr;
    double* entry_scale = nullptr;
    bem_Matrix** entry_matrix = nullptr;
    Fem_Matrix* fem_matrix = nullptr;
    int* block_size = nullptr;
    int kind = 1;
    double* rhs = nullptr;
    double* x = nullptr;
    double* diag = nullptr;
    double* left_scale = nullptr;
    double* sign = nullptr;
    double* right_scale = nullptr;
    double dmax = 0.0;
    double dmin = 0.0;
    DMUMPS_STRUC_C mumps{};
    fem_MSolver msolver;

    // Lays out the structure's rows. An inconsistent structure (partner and
    // matrix counts differ, a matrix whose rows are not its block's size, a
    // row without a matrix) throws yException3D (11, 1050029).
    explicit fem_bem_Bmatrix(fem_bem_BlockStructure* structure);
    fem_bem_Bmatrix(const fem_bem_Bmatrix&) = delete;
    fem_bem_Bmatrix& operator=(const fem_bem_Bmatrix&) = delete;
    ~fem_bem_Bmatrix();

    void set_block_offsets(fem_bem_BlockStructure* structure);
    void set_dof_map(fem_bem_BlockStructure* structure, fem3d_DofList* dofs);
    void build_diagonal();
    // y = A v over `size` entries in unknown numbering.
    void mat_vec(const double* v, double* y);
    // y = left (A (right v)), element by element.
    void scaled_mat_vec(const double* v, double* y, const double* left, const double* right);
    // y = S v over the boundary-element unknowns, S the Schur complement of
    // the finite-element block factorised in `mumps`.
    void schur_mat_vec(const double* v, double* y);
    // Kind 1: x into the solution's point and facet values.
    void copy_solution(fem3d_Solution* solution, fem_bem_BlockStructure* structure);

    // BiCGSTAB on the symmetrically scaled system to a residual of tol
    // times |L b|, restarted GMRES from its best iterate when it stops
    // short; b is restored on exit. False, after an "Error:" line, when
    // neither reaches the tolerance.
    [[nodiscard]] bool solve_bicgstab(double* x, double* b, double tol, int max_iter);
    // Restarted GMRES on the diagonally scaled system; true when converged,
    // else false after an "Error:" line.
    [[nodiscard]] bool solve_fmm(double* x, double* b, double rel_tol, double& abs_tol,
                                 int max_restarts, int m, double* history, Fem_Sys* sys);
    // Restarted GMRES on the Schur complement of the finite-element block;
    // as solve_fmm.
    [[nodiscard]] bool solve_fmm_motion(double* x, double* b, double rel_tol, double& abs_tol,
                                        int max_restarts, int m, double* history, Fem_Sys* sys);
    // out[0..2] the charges of the panels of ids 1, 3 and 4, 5 and 6 (area
    // times values[bem_id]); prints the total over every panel.
    void total_charge(fem3d_Panel* panels, const double* values, double* out);

private:
    void release_arrays();
    void layout_kind1(fem_bem_BlockStructure* structure);
    void layout_kind2(fem_bem_BlockStructure* structure);
    // The diagonal and the scaling of the solves, built once; the scale of
    // an entry of magnitude 1e-16 or less is 1.
    void build_scaling(int n, bool warn);
    // Column block of entry e (the complement of a transposed one).
    int column_block(int e) const;
};

// One Arnoldi step with modified Gram-Schmidt (a second pass when the new
// vector's norm is exactly 0) and the Givens rotation of column k; returns
// the new residual estimate |g[k+1]|.
double gmres_arnoldi_step(double* V, double* H, double* work, double* c, double* s, double* g,
                          int n, int m, int k);
