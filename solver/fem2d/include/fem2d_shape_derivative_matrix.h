// Derivatives of a triangle's element matrices with respect to the position
// of one vertex (a unit move in x or y), for force by virtual work and shape
// sensitivity. Built on the stack for one triangle, vertex and direction;
// each fill writes one derivative matrix into the caller's 12 x 12 buffer
// (not owned; it keeps the last fill after destruction). A fill is the exact
// derivative of the element matrix of the same name in fem2d_elementary_matrix
// (the curl-form fills: of the Whitney-mass, mixed and edge blocks), for
// isotropic and anisotropic materials alike. The member order is fixed.
#pragma once

#include "fem2d_Basis.h"
#include "fem_Jacobian2.h"

class fem2d_Triangle;

class fem2d_shape_derivative_matrix {
public:
    int rows = 0; // shape of the last fill
    int cols = 0;
    int edge_dofs = 0;                  // n: edge unknowns per element of the domain
    int element_dofs = 0;               // nt: local unknowns per element of the domain
    short kind = 0;                     // material property selecting the coefficient
    fem2d_Triangle* triangle = nullptr; // not owned
    fem2d_Basis basis;                  // copy of the caller's tables
    fem_Jacobian2
        jacobian;     // metric G (ji_jit), its derivative dG (d_ji_jit), dD = -d|det J| (d_det)
    double det = 0.0; // |det J|
    short sign = 1;
    double** buffer = nullptr; // caller's, at least 12 x 12
    double coefficient = 0.0;  // c: material coefficient times s (1 for an anisotropic material)
    double coefficient_x = 0.0;
    double coefficient_y = 0.0;
    int vertex = 0;
    int direction[2] = {1, 0};
    double scale = 1.0; // s, the mesh's length unit in metres
    bool axisymmetric = false;
    bool axisymmetric_done = false;
    double radius = 1.0;

    // Form 1 (fills multiply by c) or 2 (fills divide by c); the coefficient
    // of the triangle's material for the kind. Sets the triangle's area to
    // |det J| / 2. A vertex outside 0..2, a direction that is not a unit
    // pair, a form other than 1 or 2 or a triangle without domain or
    // material throw yException2D (11, 6).
    fem2d_shape_derivative_matrix(short kind_, fem2d_Triangle* t, const fem2d_Basis& basis_,
                                  int vertex_, const int* direction_, double** buffer_,
                                  double scale_, int form);
    // The same with a given coefficient; 0 selects the material's.
    fem2d_shape_derivative_matrix(short kind_, fem2d_Triangle* t, const fem2d_Basis& basis_,
                                  int vertex_, double coefficient_, const int* direction_,
                                  double** buffer_, double scale_, int form);
    fem2d_shape_derivative_matrix(const fem2d_shape_derivative_matrix&) = delete;
    fem2d_shape_derivative_matrix& operator=(const fem2d_shape_derivative_matrix&) = delete;
    ~fem2d_shape_derivative_matrix() = default;

    // (n + 3) x (n + 3) over the Whitney edge values then the edge unknowns.
    void curl_stiffness_derivative();
    // The same divided by c; times 2 pi / r on the 3 x 3 block when axisymmetric.
    void curl_stiffness_derivative_inverse();
    void stiffness_derivative();         // nt x nt
    void stiffness_derivative_inverse(); // nt x nt, divided by c
    void coupling_derivative();          // nt x 3
    void coupling_derivative_inverse();
    void mass_derivative(); // 3 x 3
    void mass_derivative_inverse();
    // Zeroes rows x cols entries of the buffer.
    void clear();
    // r := the triangle's mean x (the axis takes no part) when on.
    void set_axisymmetric(bool on, double* axis, fem2d_Triangle* t);
    void set_axisymmetric_z(bool on, fem2d_Triangle* t);
    bool axisymmetric_set() const { return axisymmetric_done; }
    // Diagnostic print of the buffer.
    void print() const;

private:
    void set_shape(int n_rows, int n_cols);
    // D(T) for the 2 x 2 block T: (T : dG) det - (T : G) dD, times w.
    double derivative(const double t[2][2], double w) const;
    double derivative_at(int base, double w) const;
    void curl_stiffness(double w, double point_block_w);
    void stiffness(double w);
    void coupling(double w);
    void mass(double w);
};
