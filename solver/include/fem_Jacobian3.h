// Jacobian of a tetrahedron, prism or axis-parallel hexahedron, with the
// products, area and edge vectors and the derivatives with respect to node
// moves that element matrices and shape sensitivities need. Plain value
// record: the solver libraries copy it whole and read its members inline, so
// their order is fixed. Results go into member arrays; only vector_area
// allocates. The operations read each other's results (inverse, then
// compute_vector_area / compute_vector_length, then the derivatives) and
// check neither their order nor their input.
#pragma once

class fem_Point3;
class fem_Vector3;

class fem_Jacobian3 {
public:
    // Notation: e_j = column j of jacobian (edge from P0 for a tetrahedron),
    // c0 = e1 x e2, c1 = e2 x e0, c2 = e0 x e1, so that c_j . e_k = det
    // delta_jk; s = sign; w_k = column k of area_vector.
    double det;
    short sign;                 // +1 when det > 0, else -1
    double jacobian[3][3];      // [i][j] = component i of e_j
    double jt_j[3][3];          // j_product_j
    double jinv[3][3];          // inverse: [i][j] = c_j[i] / det (inverse transposed)
    double ji_jit[3][3];        // inv_product_inv
    double d_det;               // derivative of abs_det for the last node move
    double abs_det;             // |det|, six times the tetrahedron's volume
    double spare3[3][3];        // unused
    double d_jt_j[3][3];        // j_JdJ_j
    double d_ji_jit[3][3];      // ji_JdJ_ji and its variants
    double jit_ji_dj[3][3];     // jit_ji_dJ
    double ji_dj_ji[3][3];      // ji_dJ_ji
    double d2_ji_jit[3][3];     // ji_Jd2J_ji and its variants
    double d2Jdet;              // second derivative of abs_det
    double ji_dj[3][3];         // ji_dJ
    double dz_jinv[3][3];       // djinv
    double dz2_jinv[3][3];      // d2jinv
    double det_expanded;        // det by cofactor expansion (djinv)
    double dz_det;              // d det / d z_k (djinv)
    double dz_ji_jit[3][3];     // djinv
    double dz2_ji_jit[3][3];    // d2jinv
    double x[4], y[4], z[4];    // nodes P0 .. P3
    double dx[3], dy[3], dz[3]; // x, y, z components of e0, e1, e2
    double cross[3][3];         // rows: x, z, y components of c0, c1, c2
    bool jinv_valid;            // rows 1 and 2 of cross and jinv are set
    double area_vector[3][4];   // [component][k]: outward area vector of the face opposite node k
    double edge_vector[3][6];   // [component][n]: s (end - start) of edge n

    // Leaves the record unset.
    fem_Jacobian3() = default;
    // kind 0 tetrahedron P0..P3; 1 prism (triangle P0 P1 P2 in the x-y plane,
    // P3 above P0); 2 axis-parallel hexahedron (P1, P2, P3 along x, y, z from
    // P0; half edges, for a reference cube of side 2).
    fem_Jacobian3(const fem_Point3* p0, const fem_Point3* p1, const fem_Point3* p2,
                  const fem_Point3* p3, int kind);
    fem_Jacobian3(const fem_Point3& p0, const fem_Point3& p1, const fem_Point3& p2,
                  const fem_Point3& p3);

    // Rows 1 and 2 of cross, jinv; sets jinv_valid.
    void inverse();
    // jt_j = jacobian^T D jacobian, D = identity, diag(a, b, c), or M^T for a
    // tensor given as three row pointers.
    void j_product_j();
    void j_product_j(double a, double b, double c);
    void j_product_j(double** m);
    // ji_jit = jinv^T D jinv, D = identity, diag(a, b, c) or the tensor M.
    void inv_product_inv();
    void inv_product_inv(double a, double b, double c);
    void inv_product_inv(double** m);
    void compute_vector_area();
    void compute_vector_length();
    // Column k of area_vector as a new vector (id 0); the caller deletes it.
    fem_Vector3* vector_area(int k);

    // First derivatives for a move of node k (0 to 3) along d (three ints).
    // Need inverse and compute_vector_area.
    void ji_dJ(int k, const int* d);
    void jit_ji_dJ(int k, const int* d);
    void ji_dJ_ji(int k, const int* d);
    void j_JdJ_j(int k, const int* d);
    void ji_JdJ_ji_1(int k, const int* d);
    void ji_JdJ_ji_2(int k, const int* d);
    void ji_JdJ_ji_3(int k, const int* d);
    void ji_JdJ_ji(int k, const int* d);
    // Sum over the four node indices (negative ones skipped).
    void ji_JdJ_ji(const int* nodes, const int* d);

    // Mixed second derivatives for node k along d1 and node l along d2.
    // Need inverse, compute_vector_area and compute_vector_length.
    void ji_Jd2J_ji(int k, const int* d1, int l, const int* d2);
    void ji_Jd2J_ji_2(int k, const int* d1, int l, const int* d2);
    void ji_Jd2J_ji_3(int k, const int* d1, int l, const int* d2);
    // Sum over all pairs of the two node sets (negative indices skipped).
    void ji_Jd2J_ji(const int* nodes1, const int* d1, const int* nodes2, const int* d2);

    // Derivatives with respect to z of node k (d is not read); need inverse.
    // d2jinv needs djinv for the same node first. Other k change nothing.
    void djinv(int k, const int* d);
    void d2jinv(int k, const int* d1, int l, const int* d2);

    // C = A B (mode 0) or A^T B (mode 1); other modes do nothing.
    static void matrices_product(const double a[3][3], const double b[3][3], double c[3][3],
                                 int mode);
    // Prints the title and the three rows.
    static void print_matrix(const double a[3][3], const char* title);
};
