// Jacobian of the affine map from the reference triangle (0,0), (1,0), (0,1)
// onto a linear triangle with nodes 1, 2, 3. Plain value record: the solver
// libraries copy it whole and read its members inline, so their order is
// fixed. Every operation writes its result into a member array; nothing is
// allocated, and no input is checked (a degenerate triangle divides by 0).
#pragma once

class fem_Point2;

class fem_Jacobian2 {
public:
    double det;            // (x2 - x1)(y3 - y1) - (x3 - x1)(y2 - y1)
    double abs_det;        // |det|, twice the area
    short sign;            // +1 when det > 0, else -1
    double jacobian[2][2]; // [[x21, x31], [y21, y31]]
    double jt_j[2][2];     // j_product_j
    double jinv[2][2];     // transpose of the inverse: jinv[i][j] = d xi_j / d x_i
    double ji_jit[2][2];   // inv_product_inv
    double d_det;          // ji_JdJ_ji
    double spare2[8];      // unused
    double d_ji_jit[2][2]; // ji_JdJ_ji
    double radius;         // 1 after construction; rquadrature
    double x[3];           // node x coordinates
    double y[3];           // node y coordinates
    double dx[2];          // x21, x31
    double dy[2];          // y21, y31
    double edge_vector[6]; // vector_edge

    // Leaves the record unset.
    fem_Jacobian2() = default;
    fem_Jacobian2(const fem_Point2& p1, const fem_Point2& p2, const fem_Point2& p3);
    fem_Jacobian2(const fem_Point2* p1, const fem_Point2* p2, const fem_Point2* p3);
    fem_Jacobian2(double x1, double y1, double x2, double y2, double x3, double y3);

    // Recomputes jinv from dx, dy and det.
    void inverse();
    // jt_j = jacobian^T diag(a, b) jacobian (a = b = 1 without arguments).
    void j_product_j();
    void j_product_j(double a, double b);
    // ji_jit = jinv^T diag(b, a) jinv: the pair (a, b) enters exchanged
    // (a weights the y-derivatives, b the x-derivatives).
    void inv_product_inv();
    void inv_product_inv(double a, double b);
    // edge_vector[i], edge_vector[i + 3]: x and y of -(abs_det / 2) grad(phi_i),
    // the outward normal of the side opposite node i times half its length.
    void vector_edge();
    // Derivatives for a unit move of node k (0 to 2) along the axis that
    // d (two ints, x and y) selects: y when d[1] != 0, else x, with the sign
    // of that entry. d_ji_jit is the derivative of the inverse metric,
    // d_det that of abs_det with the opposite sign. Needs vector_edge.
    void ji_JdJ_ji(int k, const int* d);
    // radius = mean x over the three edge midpoints.
    void rquadrature();
};
