// Local matrices of one straight P1 triangle: stiffness, mass, coupling,
// load, velocity and flux terms, all exact from the reference integrals of
// fem2d_Basis. The object lives on the caller's stack for one triangle and
// writes every result into the caller's buffer `elm_mtx` (at least 12 x 12,
// not owned); each kernel overwrites the previous result and leaves its shape
// in rows x cols. Local dofs: points 0, 1, 2, then the domain's edge dofs.
// The member order is fixed (the post-processing reads the fields).
#pragma once

#include "fem_Jacobian2.h"

class fem2d_Basis;
class fem2d_Triangle;
class fem_Material;

class fem2d_elementary_matrix {
public:
    int rows = 0;
    int cols = 0;
    int num_edge_dofs = 0; // e: edge dofs per element of the domain (0 to 3)
    int size = 0;          // n: local dofs per element of the domain
    short property =
        0; // material property id (0 eps, 1 sigma, 2 mu, 3 rho, 4 c_p, 5 k, 8 elasticity)
    const fem2d_Basis* basis;   // the matrix equation's table (read only)
    fem_Jacobian2 jacobian;     // affine map; ji_jit holds P = J^-1 D J^-T
    double det = 0.0;           // |det J|, twice the area
    double edge_length[3] = {}; // lengths of local edges (0,1), (0,2), (1,2)
    short orientation = 1;      // +1 counter-clockwise, -1 clockwise
    double** elm_mtx;           // caller's buffer, at least 12 x 12
    double factor = 0.0;        // c, the material coefficient
    double inv_tensor[3] = {};  // 1 / tensor diagonal (anisotropic materials only)
    double tensor_a = 0.0;      // weight of the y-derivatives in P
    double tensor_b = 0.0;      // weight of the x-derivatives in P
    double length_unit = 1.0;   // u, the mesh's length unit
    fem_Material* material = nullptr;
    bool axisymmetric = false;
    bool axisymmetric_set_ = false; // one of the set_axisymmetric operations ran
    double radius = 1.0;            // r, distance of the centroid to the axis when axisymmetric
    double inv_radius = 0.0;        // 1 / r, set by set_axisymmetric_inverse only

    // One triangle: mode 1 scalar-potential form, 2 vector-potential form.
    // A factor of exactly 0 takes the coefficient from the domain's material.
    // Writes det/2 as the triangle's area and zeroes the n x n block of
    // elm_mtx. A triangle without a domain or material, or a region with more
    // dofs than the buffer holds, throws yException2D(1, 1); another mode
    // throws yException2D(3, 1050031).
    fem2d_elementary_matrix(short property, fem2d_Triangle* triangle, const fem2d_Basis& basis,
                            double factor, double length_unit, int mode, double** elm_mtx);
    virtual ~fem2d_elementary_matrix() = default;
    fem2d_elementary_matrix(const fem2d_elementary_matrix&) = delete;
    fem2d_elementary_matrix& operator=(const fem2d_elementary_matrix&) = delete;

    double get_det() const { return det; }
    short get_orientation() const { return orientation; }
    bool axisymmetric_set() const { return axisymmetric_set_; }

    // r := the centroid's mean x (the axis data does not move it) when on;
    // all three mark the object as set, also when off (r stays 1).
    void set_axisymmetric_about_axis(bool on, const double axis[4], fem2d_Triangle* triangle);
    void set_axisymmetric(bool on, fem2d_Triangle* triangle);
    void set_axisymmetric_inverse(bool on, fem2d_Triangle* triangle); // also inv_radius = 1 / r

    // Zeroes rows x cols entries of the buffer.
    void clear_matrix();
    static fem_Jacobian2 triangle_jacobian(const fem2d_Triangle* triangle);

    // --- kernels (d = det, c = factor, r = radius, P the Jacobian product) ---

    // n x n: c r int grad N_i . D grad N_j (plus the quadratic edge blocks).
    void stiffness_matrix();
    // n x n: the same with r c replaced by 1 / (r c) (reluctivity form).
    void stiffness_matrix_inverse();
    // n x n: P replaced by J^-1 diag(inv_tensor[1], inv_tensor[0]) J^-T, no r, no c.
    void stiffness_matrix_anisotropic();
    // n x 3: c r int grad N_i . D W_j (no r on the edge-dof rows).
    void coupling_matrix();
    // n x 3: int grad N_i . D W_j / c (no r).
    void coupling_matrix_inverse();
    // 3 x 3 Whitney mass: c r int W_i . D W_j.
    void mass_matrix();
    // 3 x 3: int W_i . D W_j / c (no r).
    void mass_matrix_inverse();
    // n x n consistent mass c int N_i N_j, times r when times_radius != 0,
    // divided by r otherwise.
    void nodal_mass_matrix(int times_radius);
    // n x 1: int N_i (d/6) and int Q_i (d/24).
    void source_vector();
    // n x 2: w int grad N_i (w = 1 when unit_factor == 1, else c).
    void gradient_matrix(int unit_factor);
    // Rows 0-2, columns 0-1: int over edge k of the linear shape function of
    // its end point p (0 = the edge's p1, 1 = its p2), i.e. L_k / 2.
    void edge_load_matrix();
    // The same layout, L_k / 6.
    void edge_mass_load_matrix();
    // 3 x 3: d (a_y b_x - a_x b_y), a = grad N_i, b = int W_j in physical terms.
    void cross_gradient_matrix();
    // n x 3 (3 x 3 written): c int N_i (v . grad N_j) for a uniform velocity.
    void lorenz_matrix_uniform(double vx, double vy);
    // The same with the velocity of row point i: (vx[i], vy[i]).
    void lorenz_matrix_nodal(const double* vx, const double* vy);
    // n x 3: int N_i t_j and int Q_i t_j with t = (2, -2, 2); no d, c, r.
    void conductor_flux_matrix();
    // 3 x 3: c u int N_i d N_j / dx_m (m = 0 x, 1 y).
    void lorenz_force_matrix(int m);
    // 3 x 2: r c int W_i in physical terms.
    void flux_triangle_matrix();

protected:
    void set_coefficient_and_metric(int mode);
    // Kernel shape: sets rows x cols and clears that block.
    void set_shape(int n_rows, int n_cols);
    // The stiffness pattern with metric p, scaled by s on the point block
    // (times d/2) and by s on the edge blocks (times d).
    void stiffness_pattern(const double p[2][2], double s);
    void coupling_pattern(double point_scale, double edge_scale);
    void whitney_mass(double scale);
    void nodal_velocity_term(const double* vx, const double* vy, int stride);
};
