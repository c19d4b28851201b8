// Solid Jacobian: known answers on the unit tetrahedron, a prism and a
// hexahedron, the products against exact identities, and every derivative
// family against central finite differences on one generic tetrahedron.
#include "fem_Jacobian3.h"
#include "fem_Point3.h"
#include "fem_Vector3.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

using Mat3 = std::array<std::array<double, 3>, 3>;

// Takes a snapshot of a field. Operations on the record overwrite their result arrays, so a value
// that must outlive the next call is copied out through here.
Mat3 to_mat(const double a[3][3])
{
    Mat3 m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i][j] = a[i][j];
    return m;
}

// Puts a scalar in entry [0][0] with zeros elsewhere, so determinants can go through the same
// difference functions and expect_near as full matrices.
Mat3 scalar_mat(double v)
{
    Mat3 m{};
    m[0][0] = v;
    return m;
}

// Each flag transposes its operand by swapping the indices, without forming the transpose. For
// example, product(j, x, true) is J^T x and product(a, k, true, true) is A^T K^T.
Mat3 product(const Mat3& a, const Mat3& b, bool transpose_a = false, bool transpose_b = false)
{
    Mat3 c{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int m = 0; m < 3; ++m)
                c[i][j] += (transpose_a ? a[m][i] : a[i][m]) * (transpose_b ? b[j][m] : b[m][j]);
    return c;
}

Mat3 scaled(const Mat3& a, double s)
{
    Mat3 c = a;
    for (auto& row : c)
        for (double& v : row)
            v *= s;
    return c;
}

// A tolerance of 0.0 demands equal values, though 0.0 and -0.0 still match. The tests use it where
// the arithmetic is exact or where two routes must give identical results.
void expect_near(const Mat3& actual, const Mat3& expected, double tol)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(actual[i][j], expected[i][j], tol) << "entry [" << i << "][" << j << "]";
}

// Four nodes whose order matters: exchanging two of them changes the sign of the determinant.
struct Tet {
    fem_Point3 p[4];
};

// The tests use kind 0 for the tetrahedron, 1 for the prism and 2 for the hexahedron. All three
// are described by four nodes and go through the pointer constructor.
fem_Jacobian3 build(const Tet& t, int kind = 0)
{
    return fem_Jacobian3(&t.p[0], &t.p[1], &t.p[2], &t.p[3], kind);
}

// --- known answers --------------------------------------------------------

const Tet kUnit = {{fem_Point3(0, 0, 0, 0), fem_Point3(1, 1, 0, 0), fem_Point3(2, 0, 1, 0),
                    fem_Point3(3, 0, 0, 1)}};

TEST(Jacobian3, UnitTetrahedron)
{
    fem_Jacobian3 jac(kUnit.p[0], kUnit.p[1], kUnit.p[2], kUnit.p[3]);
    EXPECT_EQ(jac.det, 1.0);
    EXPECT_EQ(jac.abs_det, 1.0);
    EXPECT_EQ(jac.sign, 1);
    // Construction computes the determinant but not the inverse; inverse() fills jinv and raises
    // this flag.
    EXPECT_FALSE(jac.jinv_valid);
    jac.inverse();
    EXPECT_TRUE(jac.jinv_valid);
    const Mat3 identity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    expect_near(to_mat(jac.jinv), identity, 0.0);
    // Column k of area_vector belongs to the face opposite node k and points outward with the
    // face's area as its length. Face 1 lies in the plane x = 0 and has area 0.5, which gives
    // (-0.5, 0, 0). The four columns sum to zero because the surface is closed.
    jac.compute_vector_area();
    // Halves of integers: exact.
    const double area[3][4] = {{0.5, -0.5, 0, 0}, {0.5, 0, -0.5, 0}, {0.5, 0, 0, -0.5}};
    for (int m = 0; m < 3; ++m)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(jac.area_vector[m][k], area[m][k]) << "component " << m << " face " << k;
    // vector_area returns a heap object that the caller must delete, with the face index as its
    // id.
    fem_Vector3* face0 = jac.vector_area(0);
    EXPECT_EQ(face0->id, 0);
    EXPECT_EQ(face0->x, 0.5);
    EXPECT_EQ(face0->z, 0.5);
    delete face0;
    jac.compute_vector_length();
    // Columns are the edges 0-1, 0-2, 0-3, 1-2, 1-3 and 2-3, each as end node minus start node.
    // Column 3 is (0, 1, 0) - (1, 0, 0) = (-1, 1, 0).
    const double edges[3][6] = {{1, 0, 0, -1, -1, 0}, {0, 1, 0, 1, 0, -1}, {0, 0, 1, 0, 1, 1}};
    for (int m = 0; m < 3; ++m)
        for (int n = 0; n < 6; ++n)
            EXPECT_EQ(jac.edge_vector[m][n], edges[m][n]) << "component " << m << " edge " << n;
}

// Exchanging two nodes flips det but keeps the area vectors outward.
TEST(Jacobian3, ReversedTetrahedronKeepsOutwardAreaVectors)
{
    // Nodes 1 and 2 trade places. The sign has to be folded into the area vectors, otherwise they
    // would all turn inward here.
    fem_Jacobian3 jac(kUnit.p[0], kUnit.p[2], kUnit.p[1], kUnit.p[3]);
    EXPECT_EQ(jac.det, -1.0);
    EXPECT_EQ(jac.abs_det, 1.0);
    EXPECT_EQ(jac.sign, -1);
    jac.compute_vector_area();
    const double face0[3] = {0.5, 0.5, 0.5};
    const double face1[3] = {0.0, -0.5, 0.0}; // opposite node 1, now at (0, 1, 0)
    for (int m = 0; m < 3; ++m) {
        EXPECT_EQ(jac.area_vector[m][0], face0[m]);
        EXPECT_EQ(jac.area_vector[m][1], face1[m]);
    }
}

// The prism reads only the base triangle's x, y and P3's height; the
// hexahedron only x1 - x0, y2 - y0 and z3 - z0.
TEST(Jacobian3, PrismAndHexahedronIgnoreUnusedCoordinates)
{
    // The read values give 3 - 1 = 2, 4 - 1 = 3 and 5 - 1 = 4. The heights 8 and -5 and the top
    // node's 9 and 7 are decoys that would spoil the diagonal matrix if they were used.
    const Tet prism = {{fem_Point3(0, 1, 1, 1), fem_Point3(1, 3, 1, 8), fem_Point3(2, 1, 4, -5),
                        fem_Point3(3, 9, 7, 5)}};
    const fem_Jacobian3 p = build(prism, 1);
    EXPECT_EQ(p.det, 2.0 * 3.0 * 4.0);
    const Mat3 prism_jacobian = {{{2, 0, 0}, {0, 3, 0}, {0, 0, 4}}};
    expect_near(to_mat(p.jacobian), prism_jacobian, 0.0);

    // The read differences are 3 - 1 = 2, 5 - 1 = 4 and 7 - 1 = 6. The Jacobian holds half of
    // each, so the determinant is 1 * 2 * 3 = 6; the other coordinates are decoys.
    const Tet hexahedron = {{fem_Point3(0, 1, 1, 1), fem_Point3(1, 3, 6, 7), fem_Point3(2, 8, 5, 9),
                             fem_Point3(3, -4, 2, 7)}};
    const fem_Jacobian3 h = build(hexahedron, 2);
    EXPECT_EQ(h.det, 1.0 * 2.0 * 3.0); // half edges of 2, 4 and 6
    EXPECT_EQ(h.sign, 1);
    const Mat3 hex_jacobian = {{{1, 0, 0}, {0, 2, 0}, {0, 0, 3}}};
    expect_near(to_mat(h.jacobian), hex_jacobian, 0.0);
}

// A generic, well-shaped tetrahedron (det about 1.1) and its mirror image.
const Tet kGeneric = {{fem_Point3(0, 0.13, -0.21, 0.07), fem_Point3(1, 1.08, 0.17, -0.12),
                       fem_Point3(2, 0.31, 0.94, 0.23), fem_Point3(3, -0.05, 0.28, 1.11)}};
// Built from kGeneric, so it must stay below it: namespace-scope objects in one source file are
// initialised in the order of their definitions.
const Tet kGenericMirrored = {{kGeneric.p[0], kGeneric.p[2], kGeneric.p[1], kGeneric.p[3]}};

// Drives the overloads that take a tensor as an array of row pointers. The values are first copied
// into writable local rows because the pointers are to non-const double. The call overwrites
// ji_jit or jt_j in the record, depending on inverse_side.
Mat3 row_pointers_product(fem_Jacobian3& jac, const Mat3& m, bool inverse_side)
{
    double rows[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            rows[i][j] = m[i][j];
    double* ptr[3] = {rows[0], rows[1], rows[2]};
    if (inverse_side) {
        jac.inv_product_inv(ptr);
        return to_mat(jac.ji_jit);
    }
    jac.j_product_j(ptr);
    return to_mat(jac.jt_j);
}

// Products against exact identities, with a non-symmetric A so that a
// transposed tensor shows: J^T M^T J = A for M = jinv A^T jinv^T, and
// jinv^T M jinv = A for M = J A J^T.
TEST(Jacobian3, ProductsInvertEachOtherAndTransposeTheTensor)
{
    // The mirrored element has a negative determinant, so a product that picked up a stray sign
    // would fail on it.
    for (const Tet* tet : {&kGeneric, &kGenericMirrored}) {
        fem_Jacobian3 jac = build(*tet);
        jac.inverse();
        // jinv is the inverse transpose of the Jacobian, so J^T K = I. That is why K^T K is the
        // inverse of J^T J, and why the identities below cancel to A.
        const Mat3 j = to_mat(jac.jacobian), k = to_mat(jac.jinv);
        // Rounding of O(1) entries through a few products.
        const double tol = 1e-13;
        jac.j_product_j(2.0, 3.0, 5.0);
        const Mat3 weights = {{{2, 0, 0}, {0, 3, 0}, {0, 0, 5}}};
        expect_near(to_mat(jac.jt_j), product(j, product(weights, j), true), tol);
        expect_near(row_pointers_product(jac, weights, false), to_mat(jac.jt_j), tol);

        jac.j_product_j();
        jac.inv_product_inv();
        const Mat3 identity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
        expect_near(product(to_mat(jac.ji_jit), to_mat(jac.jt_j)), identity, tol);
        // The weights apply in the order given, as K^T W K with W = diag(2, 3, 5).
        jac.inv_product_inv(2.0, 3.0, 5.0);
        expect_near(to_mat(jac.ji_jit), product(k, product(weights, k), true), tol);

        const Mat3 a = {{{1.0, 2.0, -0.5}, {0.25, -1.0, 3.0}, {4.0, 0.5, 2.0}}};
        // The method applies the transposed tensor: J^T M^T J with M^T = K A K^T reduces to A. Had
        // it used M itself, the result would be A^T, and the first row would start 1, 0.25 instead
        // of 1, 2.
        const Mat3 m_metric = product(k, product(a, k, true, true)); // jinv A^T jinv^T
        expect_near(row_pointers_product(jac, m_metric, false), a, tol);
        const Mat3 m_inverse = product(j, product(a, j, false, true)); // J A J^T
        expect_near(row_pointers_product(jac, m_inverse, true), a, tol);
    }
}

// Without inverse(), inv_product_inv and compute_vector_area fill the
// cofactor rows themselves.
TEST(Jacobian3, ProductsWithoutInverseFillTheCofactors)
{
    fem_Jacobian3 with_inverse = build(kGeneric);
    with_inverse.inverse();
    with_inverse.inv_product_inv();
    with_inverse.compute_vector_area();
    fem_Jacobian3 without = build(kGeneric);
    without.inv_product_inv();
    without.compute_vector_area();
    // Filling the cofactors on demand does not count as computing the inverse, so the flag stays
    // false. The zero tolerances below require both routes to give the same numbers.
    EXPECT_FALSE(without.jinv_valid);
    expect_near(to_mat(without.ji_jit), to_mat(with_inverse.ji_jit), 0.0);
    for (int m = 0; m < 3; ++m)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(without.area_vector[m][k], with_inverse.area_vector[m][k]);
}

TEST(Jacobian3, MatricesProductModesAndPrintedMatrix)
{
    const double a[3][3] = {{1, 2, 0}, {0, 1, 3}, {4, 0, 1}};
    const double b[3][3] = {{1, 0, 0}, {0, 2, 0}, {0, 0, 3}};
    double c[3][3] = {};
    // Mode 0 is a * b. The diagonal b scales the columns of a by 1, 2 and 3, so the entry 3 in row
    // 1 becomes 9.
    fem_Jacobian3::matrices_product(a, b, c, 0);
    expect_near(to_mat(c), {{{1, 4, 0}, {0, 2, 9}, {4, 0, 3}}}, 0.0);
    // Mode 1 is a^T * b: the first row of a^T is (1, 0, 4), which scales to (1, 0, 12).
    fem_Jacobian3::matrices_product(a, b, c, 1);
    expect_near(to_mat(c), {{{1, 0, 12}, {2, 2, 0}, {0, 6, 3}}}, 0.0);
    // Mode 2 writes nothing, so c still holds the mode 1 result. A real a^T * a would start with
    // 17 and a * a^T with 5.
    fem_Jacobian3::matrices_product(a, a, c, 2);
    expect_near(to_mat(c), {{{1, 0, 12}, {2, 2, 0}, {0, 6, 3}}}, 0.0);

    // GoogleTest allows one stdout capture at a time, so each CaptureStdout needs its
    // GetCapturedStdout before the next one starts.
    testing::internal::CaptureStdout();
    fem_Jacobian3::print_matrix(b, "D");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "D\n 1.000000e+00 0.000000e+00 0.000000e+00\n"
                                                      " 0.000000e+00 2.000000e+00 0.000000e+00\n"
                                                      " 0.000000e+00 0.000000e+00 3.000000e+00\n");
}

TEST(Point3AndVector3, PrintedLines)
{
    testing::internal::CaptureStdout();
    fem_Point3(7, 1.0, -2.5, 0.125).info();
    fem_Vector3(1.0, 2.0, 3.0).info();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " Point[7]: x: 1.000000, y: -2.500000, z: 0.125000\n"
              " Vector : vx: 1.000000, vy: 2.000000, vz: 3.000000\n");
}

// --- derivatives against central differences -----------------------------

// Two moves: node k along d1 and node l along d2. First-order operations
// read only the first.
struct Moves {
    int k;
    // Directions are borrowed pointers to three integers, so the arrays must outlive the Moves
    // that refers to them.
    const int* d1;
    int l;
    const int* d2;
};

const int kZ[3] = {0, 0, 1};

// The element with the nodes of each set moved along its direction.
Tet moved(const Tet& base, int k, const int* d1, double t1, int l = -1, const int* d2 = kZ,
          double t2 = 0.0)
{
    // Works on a copy, so base stays usable for the opposite step. Directions are not normalised:
    // (2, -1, 1) with t1 = 1e-6 shifts x by 2e-6, and the analytic derivatives scale the same way.
    Tet t = base;
    for (int m = 0; m < 3; ++m) {
        double* coor[3] = {&t.p[k].x, &t.p[k].y, &t.p[k].z};
        *coor[m] += t1 * d1[m];
        // A negative l means there is no second move. When l equals k, both shifts add up on the
        // same node, which the second-derivative cases rely on.
        if (l >= 0) {
            double* other[3] = {&t.p[l].x, &t.p[l].y, &t.p[l].z};
            *other[m] += t2 * d2[m];
        }
    }
    return t;
}

// The order in which the 3-D force and sensitivity code prepares a record.
fem_Jacobian3 prepared(const Tet& tet)
{
    // compute_vector_area comes before inverse() here, so it fills the cofactor rows itself. The
    // difference functions use this same sequence, so analytic and numerical values come from
    // records prepared alike.
    fem_Jacobian3 jac = build(tet);
    jac.compute_vector_area();
    jac.compute_vector_length();
    jac.inverse();
    jac.inv_product_inv();
    jac.j_product_j();
    return jac;
}

using Quantity = Mat3 (*)(const fem_Jacobian3&);
// These small readers share the Quantity signature, so a difference function can be told which
// field to sample after each move.
Mat3 jacobian_of(const fem_Jacobian3& j)
{
    return to_mat(j.jacobian);
}
Mat3 jinv_of(const fem_Jacobian3& j)
{
    return to_mat(j.jinv);
}
Mat3 metric_of(const fem_Jacobian3& j)
{
    return to_mat(j.jt_j);
}
Mat3 inverse_metric_of(const fem_Jacobian3& j)
{
    return to_mat(j.ji_jit);
}
Mat3 abs_det_of(const fem_Jacobian3& j)
{
    return scalar_mat(j.abs_det);
}
// The signed determinant, needed only for dz_det. The d_det results follow abs_det instead; on the
// mirrored element the two derivatives have opposite signs.
Mat3 det_of(const fem_Jacobian3& j)
{
    return scalar_mat(j.det);
}

// First derivatives: h = 1e-6 on O(1) coordinates keeps truncation (h^2)
// and rounding (1e-16 / h) below 1e-9.
constexpr double kH1 = 1e-6;
// Second derivatives: h = 1e-4 balances truncation (h^2) and rounding
// (1e-16 / h^2) near 1e-8.
constexpr double kH2 = 1e-4;

// Rebuilds the whole record at +h and -h and divides by the distance 2h = 2e-6. The even error
// terms cancel, which leaves the h^2 truncation.
Mat3 first_difference(const Tet& base, int k, const int* d, Quantity q)
{
    const Mat3 plus = q(prepared(moved(base, k, d, kH1)));
    const Mat3 minus = q(prepared(moved(base, k, d, -kH1)));
    Mat3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = (plus[i][j] - minus[i][j]) / (2 * kH1);
    return r;
}

// Samples the four corners (+,+), (+,-), (-,+) and (-,-) and divides by 4h^2. If both moves are
// the same node and direction, the corners become shifts of 2h, 0, 0 and -2h, and the formula
// turns into the ordinary second difference with step 2h.
Mat3 mixed_difference(const Tet& base, const Moves& mv, Quantity q)
{
    auto at = [&](double s1, double s2) {
        return q(prepared(moved(base, mv.k, mv.d1, s1 * kH2, mv.l, mv.d2, s2 * kH2)));
    };
    const Mat3 pp = at(1, 1), pm = at(1, -1), mp = at(-1, 1), mm = at(-1, -1);
    Mat3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = (pp[i][j] - pm[i][j] - mp[i][j] + mm[i][j]) / (4 * kH2 * kH2);
    return r;
}

// Three-point second difference for moves along z only, to match the dz2 results. The middle
// sample is the unmoved element.
Mat3 second_difference_z(const Tet& base, int k, Quantity q)
{
    const Mat3 plus = q(prepared(moved(base, k, kZ, kH2)));
    const Mat3 zero = q(prepared(base));
    const Mat3 minus = q(prepared(moved(base, k, kZ, -kH2)));
    Mat3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = (plus[i][j] - 2 * zero[i][j] + minus[i][j]) / (kH2 * kH2);
    return r;
}

// Pairs one operation with an independent numerical value. The members are plain function
// pointers, so the lambdas in the table cannot capture and must take everything from their
// arguments. To cover a new operation, add an entry here; the test loops over the whole table.
struct DerivativeCase {
    const char* name;
    // Runs the operation on a prepared record and returns what it wrote.
    Mat3 (*analytic)(fem_Jacobian3& jac, const Moves& mv);
    // The same quantity from central differences of the element.
    Mat3 (*expected)(const Tet& base, const Moves& mv);
    // The cases use 1e-8 for first derivatives and 1e-5 for second ones, whose rounding is
    // amplified by the division by h^2.
    double tol;
};

// dJ enters ji_dJ, jit_ji_dJ and ji_dJ_ji through s jinv dJ^T, s H dJ^T and
// s jinv dJ^T jinv = -s d(jinv).
const DerivativeCase kDerivativeCases[] = {
    {"ji_dJ: s jinv dJ^T",
     [](fem_Jacobian3& j, const Moves& mv) {
         // ji_dj carries the orientation sign s, so the expected product is multiplied by it; on
         // the mirrored element s = -1.
         j.ji_dJ(mv.k, mv.d1);
         return to_mat(j.ji_dj);
     },
     [](const Tet& t, const Moves& mv) {
         const fem_Jacobian3 j = prepared(t);
         return scaled(
             product(to_mat(j.jinv), first_difference(t, mv.k, mv.d1, jacobian_of), false, true),
             j.sign);
     },
     1e-8},
    {"jit_ji_dJ: s H dJ^T",
     [](fem_Jacobian3& j, const Moves& mv) {
         j.jit_ji_dJ(mv.k, mv.d1);
         return to_mat(j.jit_ji_dj);
     },
     [](const Tet& t, const Moves& mv) {
         const fem_Jacobian3 j = prepared(t);
         return scaled(
             product(to_mat(j.ji_jit), first_difference(t, mv.k, mv.d1, jacobian_of), false, true),
             j.sign);
     },
     1e-8},
    {"jit_ji_dJ: d_det",
     [](fem_Jacobian3& j, const Moves& mv) {
         // The same call also writes d_det, which here is the plain derivative of abs_det without
         // an extra sign.
         j.jit_ji_dJ(mv.k, mv.d1);
         return scalar_mat(j.d_det);
     },
     [](const Tet& t, const Moves& mv) { return first_difference(t, mv.k, mv.d1, abs_det_of); },
     1e-8},
    {"ji_dJ_ji: -s d(jinv)",
     [](fem_Jacobian3& j, const Moves& mv) {
         j.ji_dJ_ji(mv.k, mv.d1);
         // ji_dj_ji is s K dJ^T K, whereas d(K) = -K dJ^T K. Multiplying by -s leaves -1 because s
         // * s = 1, so the result can be compared with the differenced jinv directly.
         return scaled(to_mat(j.ji_dj_ji), -j.sign);
     },
     [](const Tet& t, const Moves& mv) { return first_difference(t, mv.k, mv.d1, jinv_of); }, 1e-8},
    {"j_JdJ_j: d(J^T J)",
     [](fem_Jacobian3& j, const Moves& mv) {
         j.j_JdJ_j(mv.k, mv.d1);
         return to_mat(j.d_jt_j);
     },
     [](const Tet& t, const Moves& mv) { return first_difference(t, mv.k, mv.d1, metric_of); },
     1e-8},
    {"j_JdJ_j: d_det",
     [](fem_Jacobian3& j, const Moves& mv) {
         j.j_JdJ_j(mv.k, mv.d1);
         return scalar_mat(j.d_det);
     },
     [](const Tet& t, const Moves& mv) { return first_difference(t, mv.k, mv.d1, abs_det_of); },
     1e-8},
    {"ji_JdJ_ji_1: d(H)",
     [](fem_Jacobian3& j, const Moves& mv) {
         j.ji_JdJ_ji_1(mv.k, mv.d1);
         return to_mat(j.d_ji_jit);
     },
     [](const Tet& t, const Moves& mv) {
         return first_difference(t, mv.k, mv.d1, inverse_metric_of);
     },
     1e-8},
    {"ji_JdJ_ji_1: d_det",
     [](fem_Jacobian3& j, const Moves& mv) {
         j.ji_JdJ_ji_1(mv.k, mv.d1);
         return scalar_mat(j.d_det);
     },
     [](const Tet& t, const Moves& mv) { return first_difference(t, mv.k, mv.d1, abs_det_of); },
     1e-8},
    {"ji_JdJ_ji_2: d(H)",
     [](fem_Jacobian3& j, const Moves& mv) {
         // The numbered variants and the unnumbered ji_JdJ_ji write the same field and are held to
         // the same expected value, so changing one route must not move its result away from the
         // others.
         j.ji_JdJ_ji_2(mv.k, mv.d1);
         return to_mat(j.d_ji_jit);
     },
     [](const Tet& t, const Moves& mv) {
         return first_difference(t, mv.k, mv.d1, inverse_metric_of);
     },
     1e-8},
    {"ji_JdJ_ji_3: d(H)",
     [](fem_Jacobian3& j, const Moves& mv) {
         j.ji_JdJ_ji_3(mv.k, mv.d1);
         return to_mat(j.d_ji_jit);
     },
     [](const Tet& t, const Moves& mv) {
         return first_difference(t, mv.k, mv.d1, inverse_metric_of);
     },
     1e-8},
    {"ji_JdJ_ji: d(H)",
     [](fem_Jacobian3& j, const Moves& mv) {
         j.ji_JdJ_ji(mv.k, mv.d1);
         return to_mat(j.d_ji_jit);
     },
     [](const Tet& t, const Moves& mv) {
         return first_difference(t, mv.k, mv.d1, inverse_metric_of);
     },
     1e-8},
    {"ji_JdJ_ji over one node: d(H)",
     [](fem_Jacobian3& j, const Moves& mv) {
         // Entries are node indices and -1 skips a slot. The node sits in slot 1 whatever its
         // index, so using the slot number instead of the entry would fail for k = 0, 2 and 3.
         const int nodes[4] = {-1, mv.k, -1, -1};
         j.ji_JdJ_ji(nodes, mv.d1);
         return to_mat(j.d_ji_jit);
     },
     [](const Tet& t, const Moves& mv) {
         return first_difference(t, mv.k, mv.d1, inverse_metric_of);
     },
     1e-8},
    {"ji_Jd2J_ji_3: d2(H)",
     [](fem_Jacobian3& j, const Moves& mv) {
         // k and l run over all pairs, equal nodes included, so the terms for a node paired with
         // itself are tested too.
         j.ji_Jd2J_ji_3(mv.k, mv.d1, mv.l, mv.d2);
         return to_mat(j.d2_ji_jit);
     },
     [](const Tet& t, const Moves& mv) { return mixed_difference(t, mv, inverse_metric_of); },
     1e-5},
    {"ji_Jd2J_ji_3: d2Jdet",
     [](fem_Jacobian3& j, const Moves& mv) {
         j.ji_Jd2J_ji_3(mv.k, mv.d1, mv.l, mv.d2);
         return scalar_mat(j.d2Jdet);
     },
     [](const Tet& t, const Moves& mv) { return mixed_difference(t, mv, abs_det_of); }, 1e-5},
    {"ji_Jd2J_ji_2: d2(H)",
     [](fem_Jacobian3& j, const Moves& mv) {
         j.ji_Jd2J_ji_2(mv.k, mv.d1, mv.l, mv.d2);
         return to_mat(j.d2_ji_jit);
     },
     [](const Tet& t, const Moves& mv) { return mixed_difference(t, mv, inverse_metric_of); },
     1e-5},
    {"ji_Jd2J_ji_2: d2Jdet",
     [](fem_Jacobian3& j, const Moves& mv) {
         j.ji_Jd2J_ji_2(mv.k, mv.d1, mv.l, mv.d2);
         return scalar_mat(j.d2Jdet);
     },
     [](const Tet& t, const Moves& mv) { return mixed_difference(t, mv, abs_det_of); }, 1e-5},
    {"djinv: d(jinv)/dz",
     [](fem_Jacobian3& j, const Moves& mv) {
         // The results are z derivatives whatever direction is passed: with d1 = (1, 0, 0) the
         // expected value still moves the node along kZ.
         j.djinv(mv.k, mv.d1);
         return to_mat(j.dz_jinv);
     },
     [](const Tet& t, const Moves& mv) { return first_difference(t, mv.k, kZ, jinv_of); }, 1e-8},
    {"djinv: d(det)/dz",
     [](fem_Jacobian3& j, const Moves& mv) {
         j.djinv(mv.k, mv.d1);
         return scalar_mat(j.dz_det);
     },
     [](const Tet& t, const Moves& mv) { return first_difference(t, mv.k, kZ, det_of); }, 1e-8},
    {"djinv: d(H)/dz",
     [](fem_Jacobian3& j, const Moves& mv) {
         j.djinv(mv.k, mv.d1);
         return to_mat(j.dz_ji_jit);
     },
     [](const Tet& t, const Moves& mv) { return first_difference(t, mv.k, kZ, inverse_metric_of); },
     1e-8},
    {"d2jinv: d2(jinv)/dz2",
     [](fem_Jacobian3& j, const Moves& mv) {
         // djinv runs on the same node before d2jinv. The expected value depends on k alone, so l
         // and d2 must not influence the result.
         j.djinv(mv.k, mv.d1);
         j.d2jinv(mv.k, mv.d1, mv.l, mv.d2);
         return to_mat(j.dz2_jinv);
     },
     [](const Tet& t, const Moves& mv) { return second_difference_z(t, mv.k, jinv_of); }, 1e-5},
    {"d2jinv: d2(H)/dz2",
     [](fem_Jacobian3& j, const Moves& mv) {
         j.djinv(mv.k, mv.d1);
         j.d2jinv(mv.k, mv.d1, mv.l, mv.d2);
         return to_mat(j.dz2_ji_jit);
     },
     [](const Tet& t, const Moves& mv) { return second_difference_z(t, mv.k, inverse_metric_of); },
     1e-5},
};

TEST(Jacobian3Derivatives, EveryFamilyMatchesCentralDifferences)
{
    // The last direction is neither a unit vector nor aligned with an axis, so mixed-up components
    // or a lost scale factor show.
    const int directions[][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, -1, 1}};
    // Each pair indexes directions, first for node k and then for node l. The pair {1, 1} gives
    // parallel moves, for which the mixed determinant term vanishes.
    const int direction_pairs[][2] = {{0, 1}, {2, 0}, {1, 1}, {3, 2}};
    testing::internal::CaptureStdout(); // the second-derivative lines
    for (const Tet* tet : {&kGeneric, &kGenericMirrored})
        for (const DerivativeCase& c : kDerivativeCases)
            for (int k = 0; k < 4; ++k)
                for (int l = 0; l < 4; ++l)
                    for (const auto& pair : direction_pairs) {
                        // With 2 elements, 4 * 4 nodes and 4 pairs, each table entry runs 128
                        // times. First-order entries ignore l and repeat their check.
                        const Moves mv{k, directions[pair[0]], l, directions[pair[1]]};
                        SCOPED_TRACE(testing::Message()
                                     << c.name << (tet == &kGeneric ? "" : " (mirrored)")
                                     << ", node " << k << " along direction " << pair[0]
                                     << ", node " << l << " along direction " << pair[1]);
                        // A fresh record for each combination, so an operation that forgot to
                        // write its result could not pass on values left by the previous one.
                        fem_Jacobian3 jac = prepared(*tet);
                        expect_near(c.analytic(jac, mv), c.expected(*tet, mv), c.tol);
                    }
    testing::internal::GetCapturedStdout();
}

// Summed forms: moving a set of nodes together is the sum of the single
// moves; translating the whole element changes nothing.
TEST(Jacobian3Derivatives, SummedFormsMoveNodeSetsTogether)
{
    const int dx[3] = {1, 0, 0}, dy[3] = {0, 1, 0};
    fem_Jacobian3 jac = prepared(kGeneric);

    // An empty set must give exact zeros, hence the tolerance of 0.0.
    const int none[4] = {-1, -1, -1, -1};
    jac.ji_JdJ_ji(none, dx);
    expect_near(to_mat(jac.d_ji_jit), Mat3{}, 0.0);
    EXPECT_EQ(jac.d_det, 0.0);

    const int all[4] = {0, 1, 2, 3};
    // Moving all four nodes leaves every coordinate difference unchanged, so the four
    // contributions cancel up to rounding.
    jac.ji_JdJ_ji(all, dx);
    expect_near(to_mat(jac.d_ji_jit), Mat3{}, 1e-12); // rounding of O(1) sums
    EXPECT_NEAR(jac.d_det, 0.0, 1e-12);
    testing::internal::CaptureStdout();
    jac.ji_Jd2J_ji(all, dx, all, dy);
    testing::internal::GetCapturedStdout();
    expect_near(to_mat(jac.d2_ji_jit), Mat3{}, 1e-11); // sixteen O(1) terms
    EXPECT_NEAR(jac.d2Jdet, 0.0, 1e-12);

    // Nodes 0 and 2 along x, nodes 1, 2 and 3 along y.
    const int set1[4] = {0, -1, 2, -1}, set2[4] = {1, -1, 2, 3};
    // Repeats set1 and set2 by hand, so a change to either set must be made here too. Node 2 is in
    // both and shifts along x by t1 and along y by t2.
    auto moved_sets = [&](double t1, double t2) {
        Tet t = kGeneric;
        t.p[0].x += t1, t.p[2].x += t1;
        t.p[1].y += t2, t.p[2].y += t2, t.p[3].y += t2;
        return prepared(t);
    };
    jac.ji_JdJ_ji(set1, dx);
    const fem_Jacobian3 plus = moved_sets(kH1, 0), minus = moved_sets(-kH1, 0);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(jac.d_ji_jit[i][j], (plus.ji_jit[i][j] - minus.ji_jit[i][j]) / (2 * kH1),
                        1e-8);
    // d_det is also a sum over the set, compared with the change of abs_det when nodes 0 and 2
    // move together.
    EXPECT_NEAR(jac.d_det, (plus.abs_det - minus.abs_det) / (2 * kH1), 1e-8);

    testing::internal::CaptureStdout();
    jac.ji_Jd2J_ji(set1, dx, set2, dy);
    testing::internal::GetCapturedStdout();
    const fem_Jacobian3 pp = moved_sets(kH2, kH2), pm = moved_sets(kH2, -kH2);
    const fem_Jacobian3 mp = moved_sets(-kH2, kH2), mm = moved_sets(-kH2, -kH2);
    // The divisor of the four-corner formula, as in mixed_difference, which cannot be used here
    // because it moves one node per direction.
    const double h2 = 4 * kH2 * kH2;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(
                jac.d2_ji_jit[i][j],
                (pp.ji_jit[i][j] - pm.ji_jit[i][j] - mp.ji_jit[i][j] + mm.ji_jit[i][j]) / h2, 1e-5);
    EXPECT_NEAR(jac.d2Jdet, (pp.abs_det - pm.abs_det - mp.abs_det + mm.abs_det) / h2, 1e-5);
}

TEST(Jacobian3Derivatives, SecondDerivativePrintsItsNonZeroDeterminantTerm)
{
    // On the unit tetrahedron these moves give det = (1 + t1)(1 + t2), whose mixed derivative is
    // 1. The printed w is the cross product of the two directions, (1, 0, 0) x (0, 1, 0) = (0, 0,
    // 1).
    fem_Jacobian3 jac = prepared(kUnit);
    const int dx[3] = {1, 0, 0}, dy[3] = {0, 1, 0};
    testing::internal::CaptureStdout();
    jac.ji_Jd2J_ji_3(1, dx, 2, dy);
    jac.ji_Jd2J_ji_3(1, dx, 2, dx); // parallel moves: d2Jdet = 0, nothing printed
    jac.ji_Jd2J_ji_2(1, dx, 2, dy); // the other route prints nothing
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " p1=1, p2=2, d2Jdet=1.000000e+00  wx=0, wy=0, wz=1\n");
    // The parallel call had set this to 0, so the value 1 shows that the silent route computes the
    // term as well.
    EXPECT_EQ(jac.d2Jdet, 1.0);
}

// Node indices outside the element move nothing and read nothing outside the
// record.
TEST(Jacobian3Derivatives, NodesOutsideTheElementMoveNothing)
{
    const int dx[3] = {1, 0, 0};
    fem_Jacobian3 jac = prepared(kGeneric);
    // Index 4 is one past the last node. This operation answers with zeros in its result fields.
    jac.ji_JdJ_ji_1(4, dx);
    expect_near(to_mat(jac.d_ji_jit), Mat3{}, 0.0);
    EXPECT_EQ(jac.d_det, 0.0);
    // A valid call first, to put known values in the dz fields. Unlike the operation above, djinv
    // and d2jinv leave those fields untouched for a bad index instead of zeroing them.
    jac.djinv(0, dx);
    const Mat3 before = to_mat(jac.dz_jinv);
    const double dz_det = jac.dz_det;
    jac.djinv(-1, dx);
    jac.d2jinv(7, dx, 0, dx);
    expect_near(to_mat(jac.dz_jinv), before, 0.0);
    EXPECT_EQ(jac.dz_det, dz_det);
    // A face index out of range yields a zero vector rather than null, and the caller still has to
    // delete it.
    fem_Vector3* none = jac.vector_area(9);
    EXPECT_EQ(none->x, 0.0);
    delete none;
}

} // namespace
