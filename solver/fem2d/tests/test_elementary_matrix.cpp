// Element matrices against known answers: the reference triangle's values,
// the reference integrals against exact integrals of barycentric monomials
// (functions written afresh from their definitions), every kernel of
// a general triangle against an independent quadrature of the physical
// functions, invariance under rigid motions, rigid modes of the elastic
// stiffness and the coefficient rules of the constructor.
#include "fem2d_Basis.h"
#include "fem2d_Domain.h"
#include "fem2d_Point.h"
#include "fem2d_Triangle.h"
#include "fem2d_elementary_matrix.h"
#include "fem2d_elementary_matrix_mech.h"
#include "fem_Material.h"
#include "fem_Source.h"
#include "support/element_fixtures.h"
#include "yException2D.h"

#include "detail/magnetisation.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

using namespace element_fixtures;

namespace {

// An absolute bound, not a relative one, so it suits the entries of order one that are compared
// with it. The checks on larger coordinates or larger stiffness values below bring their own wider
// bounds.
constexpr double kRounding = 1e-13; // sums of a few O(1) products of exact rationals

using Points = std::vector<std::array<double, 2>>;
const Points kReference = {{0, 0}, {1, 0}, {0, 1}};
// Runs counter-clockwise: twice the signed area is 1.8 * 1.9 - 0.6 * 0.6 = 3.06, so the area is
// 1.53. No edge is parallel to an axis, so a kernel that mixes up x and y cannot hide behind zero
// gradient components.
const Points kGeneral = {{0.3, -0.2}, {2.1, 0.4}, {0.9, 1.7}};

// ---- independent physical functions and quadrature ----

// Barycentric coordinates of a physical triangle and their constant gradients.
struct Barycentric {
    double x[3], y[3], grad[3][2], area;
    explicit Barycentric(const Points& p)
    {
        for (int i = 0; i < 3; ++i) {
            x[i] = p[i][0];
            y[i] = p[i][1];
        }
        // Signed: negative for a clockwise triangle. The area takes its absolute value, while the
        // gradients divide by the signed number, since the differences in their numerators change
        // sign with the orientation too. Three points on one line would give zero here and a
        // division by zero below.
        const double twice = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
        area = std::fabs(twice) / 2.0;
        for (int i = 0; i < 3; ++i) {
            // The other two points in cyclic order; the order fixes the sign of the gradient. On
            // the reference triangle i = 0 gives j = 1, k = 2 and the gradient ((0 - 1) / 1, (0 -
            // 1) / 1) = (-1, -1), which is that of 1 - xi - eta.
            const int j = (i + 1) % 3, k = (i + 2) % 3;
            grad[i][0] = (y[j] - y[k]) / twice;
            grad[i][1] = (x[k] - x[j]) / twice;
        }
    }
};

// Integral over the physical triangle of f(lambda, x, y): collapsed 4 x 4
// Gauss-Legendre rule, exact for polynomials of degree 7 and below.
double integrate(const Barycentric& t,
                 const std::function<double(const double*, double, double)>& f)
{
    // Nodes and weights of the four-point Gauss-Legendre rule on [-1, 1]. The weights add up to 2,
    // which is why the product of two weights is divided by 4 once both directions are mapped to
    // [0, 1].
    const double a = std::sqrt(3.0 / 7.0 - 2.0 / 7.0 * std::sqrt(6.0 / 5.0));
    const double b = std::sqrt(3.0 / 7.0 + 2.0 / 7.0 * std::sqrt(6.0 / 5.0));
    const double wa = (18.0 + std::sqrt(30.0)) / 36.0, wb = (18.0 - std::sqrt(30.0)) / 36.0;
    const double nodes[4] = {-b, -a, a, b}, weights[4] = {wb, wa, wa, wb};
    double sum = 0.0;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // The unit square is collapsed onto the triangle: u = 0 is point 0 for any v, and u =
            // 1 is the edge from point 1 to point 2. The Jacobian is u, which adds one degree in u
            // to the integrand. The highest integrand used here, a product of two edge functions,
            // has degree 4 and so becomes degree 5.
            const double u = (nodes[i] + 1.0) / 2.0, v = (nodes[j] + 1.0) / 2.0;
            const double l[3] = {1.0 - u, u * (1.0 - v), u * v};
            const double px = l[0] * t.x[0] + l[1] * t.x[1] + l[2] * t.x[2];
            const double py = l[0] * t.y[0] + l[1] * t.y[1] + l[2] * t.y[2];
            sum += weights[i] * weights[j] / 4.0 * u * f(l, px, py);
        }
    // The loop integrates over a triangle of area 1/2, so the factor 2A scales it to the physical
    // one. For f = 1 the sum is 1/2 and the result is the area itself.
    return sum * 2.0 * t.area;
}

// Whitney function of local edge k (lower to higher local point) at lambda.
void whitney(const Barycentric& t, int k, const double* l, double w[2])
{
    static constexpr int kEnds[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    // The order of the two ends sets the sign: swapping a and b negates the function. Along its
    // own edge, from a to b, the tangential part is (l_a + l_b) / length = 1 / length, so its line
    // integral is 1.
    const int a = kEnds[k][0], b = kEnds[k][1];
    for (int m = 0; m < 2; ++m)
        w[m] = l[a] * t.grad[b][m] - l[b] * t.grad[a][m];
}

double dot(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1];
}

// ---- element set-up ----

struct Element {
    // The mesh is given this member's address, and tests change the material after the element is
    // built and expect matrices to see the change. A copied Element would have a mesh that still
    // refers to the material of the original.
    fem_Material material{2};
    fem2d_Basis basis = full_basis();
    // The output of every kernel run on this element. A later kernel writes over the same entries,
    // so results must be checked or copied out before the next one runs.
    LocalBuffer buffer;
    RegionMesh region;

    explicit Element(const Points& p) { region = region_mesh(p, {{0, 1, 2}}, &material); }
    fem2d_Triangle* triangle() const { return region.triangle(0); }
    double at(int i, int j) const { return buffer.values[i][j]; }
};

void expect_block(const Element& e, const std::vector<std::vector<double>>& expected,
                  double tolerance)
{
    // Compares just the leading entries that the expected rows list, so a 3 x 3 block can be
    // checked inside the larger buffer. Whatever lies outside the block goes unnoticed and needs a
    // check of its own.
    for (std::size_t i = 0; i < expected.size(); ++i)
        for (std::size_t j = 0; j < expected[i].size(); ++j) {
            SCOPED_TRACE(testing::Message() << "entry (" << i << ", " << j << ")");
            EXPECT_NEAR(e.at(int(i), int(j)), expected[i][j], tolerance);
        }
}

Points moved(const Points& p, double angle, double dx, double dy)
{
    // Turns counter-clockwise about the origin first and shifts afterwards; the other order would
    // turn the shift as well. The order of the points is kept, so local numbering and orientation
    // stay the same.
    Points q;
    for (const auto& v : p)
        q.push_back({std::cos(angle) * v[0] - std::sin(angle) * v[1] + dx,
                     std::sin(angle) * v[0] + std::cos(angle) * v[1] + dy});
    return q;
}

// ---- reference functions in barycentric coordinates ----
//
// Every function of the table written afresh from its definition as a sum of
// c * l0^a l1^b l2^c with l0 = 1 - xi - eta, l1 = xi, l2 = eta, and
// integrated with int l0^a l1^b l2^c = 2A a! b! c! / (a + b + c + 2)!
// (2A = 1 on the reference triangle), independently of the code's tables.

struct Term {
    // One monomial: the coefficient times l0, l1 and l2 raised to the three powers. A Bary is the
    // plain sum of its terms, and like terms are left unmerged because integration is linear and
    // adds them up anyway.
    double coefficient;
    int power[3];
};
using Bary = std::vector<Term>;

constexpr int kEdgeEnds[3][2] = {{0, 1}, {0, 2}, {1, 2}}; // edge functions Q_k = l_a l_b
// Rows are the gradients of 1 - xi - eta, xi and eta, and columns are the xi and eta derivatives.
// The rows add up to zero because the three coordinates add up to 1.
constexpr double kGradLambda[3][2] = {{-1, -1}, {1, 0}, {0, 1}};

// The optional coefficient lets a constant gradient component be folded into the term. A zero
// coefficient still yields a term, which then adds nothing to the integral.
Bary lambda(int i, double coefficient = 1.0)
{
    Term t{coefficient, {0, 0, 0}};
    t.power[i] = 1;
    return {t};
}

Bary operator+(Bary a, const Bary& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bary operator*(const Bary& a, const Bary& b)
{
    // Multiplies out term by term, so two gradients of two terms each give four terms:
    // coefficients multiply and powers add.
    Bary product;
    for (const Term& s : a)
        for (const Term& t : b)
            product.push_back(
                {s.coefficient * t.coefficient,
                 {s.power[0] + t.power[0], s.power[1] + t.power[1], s.power[2] + t.power[2]}});
    return product;
}

double factorial(int n)
{
    // The smallest cases, 0 and 1, both end the recursion with 1. The largest argument reached in
    // this table is 6, from two edge functions multiplied (degree 4, plus 2), and 720 is exact in
    // a double.
    return n <= 1 ? 1.0 : n * factorial(n - 1);
}

double integral(const Bary& f)
{
    // Example: the square of edge function 0 is l0^2 l1^2, which gives 2! 2! 0! / 6! = 4 / 720 = 1
    // / 180, the value listed for index 148.
    double sum = 0.0;
    for (const Term& t : f)
        sum += t.coefficient * factorial(t.power[0]) * factorial(t.power[1]) *
               factorial(t.power[2]) / factorial(t.power[0] + t.power[1] + t.power[2] + 2);
    return sum;
}

Bary shape(int i)
{
    return lambda(i);
}
Bary edge_function(int k)
{
    return lambda(kEdgeEnds[k][0]) * lambda(kEdgeEnds[k][1]);
}
// Component m of grad Q_k = l_a grad l_b + l_b grad l_a.
Bary edge_gradient(int k, int m)
{
    // For edge 0 and m = 1 the terms are 0 * l0 and -1 * l1, so the integral is -1/6, as listed
    // for index 37. For m = 0 they are l0 and -l1, which cancel to the 0 of index 36.
    const int a = kEdgeEnds[k][0], b = kEdgeEnds[k][1];
    return lambda(a, kGradLambda[b][m]) + lambda(b, kGradLambda[a][m]);
}
// Component m of the Whitney function W_k = l_a grad l_b - l_b grad l_a.
Bary whitney_component(int k, int m)
{
    // Differs from the gradient above in the sign of the second term alone. For edge 0 and m = 0
    // this leaves l0 + l1 instead of l0 - l1, and the integral is 1/3, as listed for index 52.
    const int a = kEdgeEnds[k][0], b = kEdgeEnds[k][1];
    return lambda(a, kGradLambda[b][m]) + lambda(b, -kGradLambda[a][m]);
}

// All 157 entries, laid out as fem2d_Basis.h lists them.
std::vector<double> expected_basis()
{
    std::vector<double> b(fem2d_Basis::kSize, 0.0);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 2; ++k)
                for (int l = 0; l < 2; ++l) {
                    // Position in a block of 3 * 3 * 2 * 2 = 36 entries, the last component
                    // running fastest: i = 1, j = 2, k = 0, l = 1 gives 12 + 8 + 0 + 1 = 21. The
                    // three blocks start at 0, 58 and 94, so the last of them ends at 129.
                    const int at = 12 * i + 4 * j + 2 * k + l;
                    b[at] = integral(edge_gradient(i, k) * edge_gradient(j, l));
                    b[58 + at] = integral(whitney_component(i, k) * whitney_component(j, l));
                    // The one block of the three with two different families of functions: i and k
                    // belong to the gradient, j and l to the Whitney function. Exchanging the
                    // pairs would give another table, whereas the two blocks above are symmetric
                    // under that exchange.
                    b[94 + at] = integral(edge_gradient(i, k) * whitney_component(j, l));
                }
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 2; ++k) {
            b[36 + 2 * i + k] = integral(edge_gradient(i, k));
            b[52 + 2 * i + k] = integral(whitney_component(i, k));
        }
        b[42 + i] = integral(shape(i));
        b[47 + i] = integral(edge_function(i));
        for (int j = 0; j < 3; ++j) {
            // The three 3 x 3 tables from 130 to 156 hold products of values, not of derivatives.
            // In the middle one the row is the point function and the column the edge function, an
            // order that matters since that table is not symmetric.
            b[130 + 3 * i + j] = integral(shape(i) * shape(j));
            b[139 + 3 * i + j] = integral(shape(i) * edge_function(j));
            b[148 + 3 * i + j] = integral(edge_function(i) * edge_function(j));
        }
    }
    // Per unit edge length: int t dt = 1! 0! / 2!, int t (1 - t) dt = 1! 1! / 3!.
    b[45] = b[46] = factorial(1) * factorial(0) / factorial(2);
    b[50] = b[51] = factorial(1) * factorial(1) / factorial(3);
    return b;
}

} // namespace

// ---------------------------------------------------------------- basis table

TEST(ReferenceIntegrals, MonomialClosedFormAndItsRange)
{
    const struct {
        int m, n;
        double exact;
    } cases[] = {{0, 0, 1.0 / 2},  {1, 0, 1.0 / 6},   {0, 1, 1.0 / 6},  {1, 1, 1.0 / 24},
                 {2, 0, 1.0 / 12}, {2, 2, 1.0 / 180}, {4, 0, 1.0 / 30}, {3, 1, 1.0 / 120}};
    // The exact values follow m! n! / (m + n + 2)!: for xi^3 eta^1 that is 6 * 1 / 720 = 1 / 120.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "xi^" << c.m << " eta^" << c.n);
        EXPECT_DOUBLE_EQ(fem2d_Basis::monomial_integral(c.m, c.n), c.exact);
    }
    // A negative power and a pair of powers that adds up to 19 must both raise an exception
    // instead of returning a number. Where exactly the upper limit lies is not pinned down here.
    EXPECT_THROW(fem2d_Basis::monomial_integral(-1, 0), yException2D);
    EXPECT_THROW(fem2d_Basis::monomial_integral(10, 9), yException2D);
}

TEST(ReferenceIntegrals, AllEntriesMatchTheBarycentricIntegrals)
{
    const fem2d_Basis basis = full_basis();
    const std::vector<double> expected = expected_basis();
    for (int i = 0; i < fem2d_Basis::kSize; ++i) {
        SCOPED_TRACE(testing::Message() << "index " << i);
        EXPECT_NEAR(basis[i], expected[i], 1e-15); // small rationals summed from a few exact terms
    }
}

TEST(ReferenceIntegrals, ListedValues)
{
    const fem2d_Basis b = full_basis();
    // Literal fractions, so this test does not rest on the helpers above. A mistake made alike in
    // those helpers and in the table would pass the comparison of all entries but fail here.
    const struct {
        int index;
        double value;
    } cases[] = {
        {0, 1.0 / 12},    {1, 1.0 / 24},    {36, 0},         {37, -1.0 / 6},  {38, -1.0 / 6},
        {39, 0},          {40, 1.0 / 6},    {41, 1.0 / 6},   {42, 1.0 / 6},   {44, 1.0 / 6},
        {45, 0.5},        {46, 0.5},        {47, 1.0 / 24},  {49, 1.0 / 24},  {50, 1.0 / 6},
        {51, 1.0 / 6},    {52, 1.0 / 3},    {53, 1.0 / 6},   {54, 1.0 / 6},   {55, 1.0 / 3},
        {56, -1.0 / 6},   {57, 1.0 / 6},    {58, 1.0 / 4},   {59, 1.0 / 8},   {60, 1.0 / 8},
        {61, 1.0 / 12},   {94, 0},          {95, -1.0 / 24}, {96, -1.0 / 8},  {97, -1.0 / 12},
        {130, 1.0 / 12},  {131, 1.0 / 24},  {138, 1.0 / 12}, {139, 1.0 / 60}, {140, 1.0 / 60},
        {141, 1.0 / 120}, {145, 1.0 / 120}, {146, 1.0 / 60}, {147, 1.0 / 60}, {148, 1.0 / 180},
        {149, 1.0 / 360}, {156, 1.0 / 180}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index);
        EXPECT_NEAR(b[c.index], c.value, 1e-16); // one rounding of a small rational
    }
}

TEST(ReferenceIntegrals, ElementTypeSelectsTheFilledRange)
{
    const fem2d_Basis full = full_basis();
    for (const int type : {0, 1, 2, 4, 5, -1}) {
        SCOPED_TRACE(testing::Message() << "element type " << type);
        // A new table for each type, so nothing filled by an earlier pass is left in it. The
        // entries a type does not fill are expected to read exactly zero.
        fem2d_Basis b;
        b.set_integration(type);
        for (int i = 0; i < fem2d_Basis::kSize; ++i) {
            // Types 0 to 2 stop before the products of point and edge function values that begin
            // at 130, and type 4 fills the whole table. Types 5 and -1 fill nothing and raise no
            // exception. The comparison is exact, so a partial fill must give the same bits as the
            // full one.
            const bool filled = (type >= 0 && type <= 2 && i < 130) || type == 3 || type == 4;
            ASSERT_EQ(b[i], filled ? full[i] : 0.0) << "index " << i;
        }
    }
}

// ------------------------------------------------------------ element matrices

TEST(ElementMatrix, ReferenceTriangleStiffnessLoadAndMass)
{
    Element e(kReference);
    // The arguments after the triangle and basis are a factor, the length of one coordinate unit,
    // the mode that selects the form, and the output buffer. The first argument picks the material
    // property, which matters when the factor is 0.
    fem2d_elementary_matrix m(0, e.triangle(), e.basis, 1.0, 1.0, 1, e.buffer.get());
    EXPECT_DOUBLE_EQ(e.triangle()->area(), 0.5);
    EXPECT_EQ(m.get_orientation(), 1);
    EXPECT_DOUBLE_EQ(m.get_det(), 1.0);

    m.stiffness_matrix();
    // The reported size is 12 x 12 although this element has just three point functions. The loop
    // below therefore requires exact zeros outside the leading 3 x 3 block, so that adding the
    // whole block into a system would bring in nothing stray.
    EXPECT_EQ(m.rows, 12);
    EXPECT_EQ(m.cols, 12);
    // Each entry is the product of two gradients times the area 0.5. The gradients (-1, -1), (1,
    // 0) and (0, 1) give 2 * 0.5 = 1 in the corner, -0.5 beside it, and 0 for the two
    // perpendicular ones.
    expect_block(e, {{1, -0.5, -0.5}, {-0.5, 0.5, 0}, {-0.5, 0, 0.5}}, kRounding);
    for (int i = 0; i < 12; ++i) {
        for (int j = 0; j < 12; ++j) {
            if (i < 3 && j < 3)
                continue;
            ASSERT_EQ(e.at(i, j), 0.0)
                << "edge-dof entry (" << i << ", " << j << ") without edge dofs";
        }
    }

    m.source_vector();
    expect_block(e, {{1.0 / 6}, {1.0 / 6}, {1.0 / 6}}, kRounding);
    m.nodal_mass_matrix(1);
    expect_block(e,
                 {{1.0 / 12, 1.0 / 24, 1.0 / 24},
                  {1.0 / 24, 1.0 / 12, 1.0 / 24},
                  {1.0 / 24, 1.0 / 24, 1.0 / 12}},
                 kRounding);
}

TEST(ElementMatrix, ClockwiseTwinGivesTheSameMatrices)
{
    Element ccw(kGeneral);
    // Swapping points 1 and 2 reverses the orientation and leaves the shape alone. The determinant
    // must stay positive and equal while the sign is reported separately, otherwise the stiffness
    // of a clockwise element would come out negated.
    Element cw({kGeneral[0], kGeneral[2], kGeneral[1]});
    fem2d_elementary_matrix a(0, ccw.triangle(), ccw.basis, 1.0, 1.0, 1, ccw.buffer.get());
    fem2d_elementary_matrix b(0, cw.triangle(), cw.basis, 1.0, 1.0, 1, cw.buffer.get());
    EXPECT_EQ(b.get_orientation(), -1);
    EXPECT_DOUBLE_EQ(a.get_det(), b.get_det());
    a.stiffness_matrix();
    b.stiffness_matrix();
    const int perm[3] = {0, 2, 1}; // local point i of cw is point perm[i] of ccw
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(cw.at(i, j), ccw.at(perm[i], perm[j]), kRounding);
}

// Stiffness rows sum to zero (constants are in the kernel) and the stiffness,
// mass and load of a triangle do not change under translation and rotation.
TEST(ElementMatrix, RowSumsAndRigidMotionInvariance)
{
    using Kernel = std::function<void(fem2d_elementary_matrix&)>;
    const struct {
        const char* name;
        Kernel run;
        // How many leading columns of the buffer are compared for this kernel. Columns beyond that
        // could hold values of a kernel that ran earlier.
        int n_cols;
    } kernels[] = {
        {"stiffness", [](fem2d_elementary_matrix& m) { m.stiffness_matrix(); }, 3},
        {"nodal mass", [](fem2d_elementary_matrix& m) { m.nodal_mass_matrix(1); }, 3},
        {"Whitney mass", [](fem2d_elementary_matrix& m) { m.mass_matrix(); }, 3},
        {"source", [](fem2d_elementary_matrix& m) { m.source_vector(); }, 1},
        {"edge load", [](fem2d_elementary_matrix& m) { m.edge_load_matrix(); }, 2},
    };
    Element base(kGeneral);
    fem2d_elementary_matrix m0(0, base.triangle(), base.basis, 2.5, 1.0, 1, base.buffer.get());
    m0.stiffness_matrix();
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(base.at(i, 0) + base.at(i, 1) + base.at(i, 2), 0.0, kRounding) << "row " << i;

    // Angle 0 tests the shift alone. The other two angles change every gradient component, so a
    // kernel that uses the components without forming a rotation-invariant product would show up.
    for (const double angle : {0.0, 0.7, 2.9}) {
        Element moved_e(moved(kGeneral, angle, -4.0, 11.0));
        fem2d_elementary_matrix m1(0, moved_e.triangle(), moved_e.basis, 2.5, 1.0, 1,
                                   moved_e.buffer.get());
        for (const auto& k : kernels) {
            SCOPED_TRACE(testing::Message() << k.name << " at angle " << angle);
            // The unmoved element is recomputed on each pass because its buffer holds just the
            // latest result. Both matrices run the same kernel before any entry is compared.
            k.run(m0);
            k.run(m1);
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < k.n_cols; ++j)
                    EXPECT_NEAR(moved_e.at(i, j), base.at(i, j),
                                1e-12); // coordinates up to 11: rounding
        }
    }
}

// Every kernel of a general triangle against the quadrature of its physical
// integrand: N_i, grad N_i, the Whitney functions W_k and the quadratic
// edge functions Q_k = N_a N_b, with an edge dof per edge.
TEST(ElementMatrix, KernelsMatchQuadratureOfThePhysicalFunctions)
{
    Element e(kGeneral);
    // Both counts are set before the matrix is built. With them the kernels also fill rows 3 to 5
    // for the edge functions, which stayed zero in the reference test: 3 points plus 3 edges make
    // 6 dofs.
    e.region.domain->set_num_edge_dofs(3);
    e.region.domain->set_num_element_dofs(6);
    // Different from 1 on purpose of the comparison: a kernel that drops the factor or applies it
    // twice is off by 1.7 and fails.
    const double c = 1.7;
    fem2d_elementary_matrix m(0, e.triangle(), e.basis, c, 1.0, 1, e.buffer.get());
    const Barycentric t(kGeneral);
    constexpr int kEnds[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    // Value and gradient of local function p (0-2 points, 3-5 edge functions).
    auto value = [&](int p, const double* l) {
        // Index p = 4 means edge 1, the product of l0 and l2. The edge functions vanish at the
        // three points, so they add to the linear functions without changing the values there.
        return p < 3 ? l[p] : l[kEnds[p - 3][0]] * l[kEnds[p - 3][1]];
    };
    auto gradient = [&](int p, const double* l, double g[2]) {
        if (p < 3) {
            g[0] = t.grad[p][0];
            g[1] = t.grad[p][1];
            return;
        }
        const int a = kEnds[p - 3][0], b = kEnds[p - 3][1];
        for (int k = 0; k < 2; ++k)
            g[k] = l[a] * t.grad[b][k] + l[b] * t.grad[a][k];
    };
    const double tol = 1e-12; // quadrature is exact for these degrees; rounding only

    m.stiffness_matrix();
    for (int p = 0; p < 6; ++p)
        for (int q = 0; q < 6; ++q) {
            const double exact = integrate(t, [&](const double* l, double, double) {
                double gp[2], gq[2];
                gradient(p, l, gp);
                gradient(q, l, gq);
                return c * dot(gp, gq);
            });
            EXPECT_NEAR(e.at(p, q), exact, tol) << "stiffness (" << p << ", " << q << ")";
        }

    m.nodal_mass_matrix(1);
    for (int p = 0; p < 6; ++p)
        for (int q = 0; q < 6; ++q) {
            const double exact = integrate(
                t, [&](const double* l, double, double) { return c * value(p, l) * value(q, l); });
            EXPECT_NEAR(e.at(p, q), exact, tol) << "nodal mass (" << p << ", " << q << ")";
        }

    // The load carries no factor: the integrand below is the function alone, although the matrix
    // was built with 1.7. The same holds for the cross gradient and the conductor flux further
    // down.
    m.source_vector();
    for (int p = 0; p < 6; ++p)
        EXPECT_NEAR(e.at(p, 0),
                    integrate(t, [&](const double* l, double, double) { return value(p, l); }), tol)
            << "source " << p;

    m.gradient_matrix(0);
    for (int p = 0; p < 6; ++p)
        for (int k = 0; k < 2; ++k) {
            const double exact = integrate(t, [&](const double* l, double, double) {
                double g[2];
                gradient(p, l, g);
                return c * g[k];
            });
            EXPECT_NEAR(e.at(p, k), exact, tol) << "gradient (" << p << ", " << k << ")";
        }

    m.coupling_matrix();
    for (int p = 0; p < 6; ++p)
        for (int k = 0; k < 3; ++k) {
            const double exact = integrate(t, [&](const double* l, double, double) {
                double g[2], w[2];
                gradient(p, l, g);
                whitney(t, k, l, w);
                return c * dot(g, w);
            });
            EXPECT_NEAR(e.at(p, k), exact, tol) << "coupling (" << p << ", " << k << ")";
        }

    m.mass_matrix();
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) {
            const double exact = integrate(t, [&](const double* l, double, double) {
                double wi[2], wk[2];
                whitney(t, i, l, wi);
                whitney(t, k, l, wk);
                return c * dot(wi, wk);
            });
            EXPECT_NEAR(e.at(i, k), exact, tol) << "Whitney mass (" << i << ", " << k << ")";
        }

    // The integrand is the z component of w x grad N, not of grad N x w. The sign depends on that
    // order, so a sign change in the kernel fails here.
    m.cross_gradient_matrix();
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) {
            const double exact = integrate(t, [&](const double* l, double, double) {
                double w[2];
                whitney(t, k, l, w);
                return t.grad[i][1] * w[0] - t.grad[i][0] * w[1];
            });
            EXPECT_NEAR(e.at(i, k), exact, tol) << "cross gradient (" << i << ", " << k << ")";
        }

    m.flux_triangle_matrix();
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 2; ++k) {
            const double exact = integrate(t, [&](const double* l, double, double) {
                double w[2];
                whitney(t, i, l, w);
                return c * w[k];
            });
            EXPECT_NEAR(e.at(i, k), exact, tol) << "flux (" << i << ", " << k << ")";
        }

    const double vx[3] = {0.4, -1.1, 2.0}, vy[3] = {1.3, 0.2, -0.6};
    // Row i takes the velocity of its own point i over the whole triangle; the velocity is not
    // interpolated between points. The three velocities differ, so using that of column j instead
    // would be noticed.
    m.lorenz_matrix_nodal(vx, vy);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const double exact = integrate(t, [&](const double* l, double, double) {
                return c * l[i] * (vx[i] * t.grad[j][0] + vy[i] * t.grad[j][1]);
            });
            EXPECT_NEAR(e.at(i, j), exact, tol) << "nodal velocity (" << i << ", " << j << ")";
        }
    m.lorenz_matrix_uniform(vx[0], vy[0]);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const double exact = integrate(t, [&](const double* l, double, double) {
                return c * l[i] * (vx[0] * t.grad[j][0] + vy[0] * t.grad[j][1]);
            });
            EXPECT_NEAR(e.at(i, j), exact, tol) << "uniform velocity (" << i << ", " << j << ")";
        }
    // The gradient is constant and each point function integrates to a third of the area, so the
    // entry does not depend on the row i. Components other than 0 and 1 are refused, as the check
    // after the loop shows for 2.
    for (const int comp : {0, 1}) {
        m.lorenz_force_matrix(comp);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(e.at(i, j), c * t.grad[j][comp] * 2.0 * t.area / 6.0, tol)
                    << "force " << comp;
    }
    EXPECT_THROW(m.lorenz_force_matrix(2), yException2D);

    m.conductor_flux_matrix();
    // The curl of Whitney function k is 2, -2 or 2 divided by 2A for this orientation. A point
    // function integrates to 2A / 6 and an edge function to 2A / 24, so the area cancels and the
    // entries are pure numbers. The minus belongs to edge (0, 2), which runs against the cyclic
    // order.
    const double triple[3] = {2, -2, 2};
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i)
            EXPECT_DOUBLE_EQ(e.at(i, j), triple[j] / 6.0);
        for (int i = 0; i < 3; ++i)
            EXPECT_DOUBLE_EQ(e.at(3 + i, j), triple[j] / 24.0);
    }
}

// The inverse kernels are the direct ones with c replaced by 1 / c.
TEST(ElementMatrix, InverseKernelsDivideByTheCoefficient)
{
    Element e(kGeneral);
    const double c = 4.0;
    fem2d_elementary_matrix m(2, e.triangle(), e.basis, c, 1.0, 1, e.buffer.get());
    double direct[3][3], inverse[3][3];
    const struct {
        const char* name;
        void (fem2d_elementary_matrix::*direct)();
        void (fem2d_elementary_matrix::*inverse)();
        int n_cols;
    } pairs[] = {{"stiffness", &fem2d_elementary_matrix::stiffness_matrix,
                  &fem2d_elementary_matrix::stiffness_matrix_inverse, 3},
                 {"coupling", &fem2d_elementary_matrix::coupling_matrix,
                  &fem2d_elementary_matrix::coupling_matrix_inverse, 3},
                 {"Whitney mass", &fem2d_elementary_matrix::mass_matrix,
                  &fem2d_elementary_matrix::mass_matrix_inverse, 3}};
    // The direct entries are copied out first because the inverse kernel overwrites the buffer.
    // With c = 4 the direct entry is 4K and the inverse one K / 4, so multiplying the latter by 16
    // must bring back the former.
    for (const auto& p : pairs) {
        SCOPED_TRACE(p.name);
        (m.*p.direct)();
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                direct[i][j] = e.at(i, j);
        (m.*p.inverse)();
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                inverse[i][j] = e.at(i, j);
                EXPECT_NEAR(inverse[i][j] * c * c, direct[i][j], 1e-12); // one division each
            }
    }
}

TEST(ElementMatrix, EdgeLoadsAreHalfAndSixthOfTheEdgeLength)
{
    // A 3-4-5 triangle, so the three edges have different exact lengths and a row computed with
    // the wrong edge is noticed. For edge (1, 2) the two loads are 5 / 2 = 2.5 and 5 / 6.
    Element e({{0, 0}, {3, 0}, {0, 4}}); // edges (0,1) = 3, (0,2) = 4, (1,2) = 5
    fem2d_elementary_matrix m(0, e.triangle(), e.basis, 1.0, 1.0, 1, e.buffer.get());
    m.edge_load_matrix();
    expect_block(e, {{1.5, 1.5}, {2.0, 2.0}, {2.5, 2.5}}, kRounding);
    m.edge_mass_load_matrix();
    expect_block(e, {{0.5, 0.5}, {4.0 / 6, 4.0 / 6}, {5.0 / 6, 5.0 / 6}}, kRounding);
}

// Triangle (1, 0), (2, 0), (1, 1): centroid radius 4/3; the axisymmetric
// stiffness is r times the planar one and the mass kernel multiplies or
// divides by r.
TEST(ElementMatrix, AxisymmetricRadiusAtTheCentroid)
{
    Element e({{1, 0}, {2, 0}, {1, 1}});
    fem2d_elementary_matrix m(0, e.triangle(), e.basis, 1.0, 1.0, 1, e.buffer.get());
    EXPECT_FALSE(m.axisymmetric_set());
    // Passing false still counts as a decision: the flag reads as set afterwards, while the radius
    // stays 1 and leaves the planar matrices unchanged.
    m.set_axisymmetric(false, e.triangle());
    EXPECT_TRUE(m.axisymmetric_set());
    EXPECT_EQ(m.radius, 1.0);

    const double axis[4] = {5, 5, 5, 6}; // the axis data does not move r
    m.set_axisymmetric_about_axis(true, axis, e.triangle());
    EXPECT_DOUBLE_EQ(m.radius, 4.0 / 3.0);
    m.set_axisymmetric_inverse(true, e.triangle());
    EXPECT_DOUBLE_EQ(m.inv_radius, 0.75);

    // The triangle is the reference one shifted by (1, 0), so its planar stiffness is the known
    // block and the radius is the single difference. For the mass, argument 1 gives (1/12) * 4/3 =
    // 1/9 on the diagonal and argument 0 gives (1/24) / (4/3) = 1/32 beside it.
    const double r = 4.0 / 3.0;
    m.stiffness_matrix();
    expect_block(e, {{r, -r / 2, -r / 2}, {-r / 2, r / 2, 0}, {-r / 2, 0, r / 2}}, kRounding);
    m.nodal_mass_matrix(1);
    EXPECT_NEAR(e.at(0, 0), r / 12, kRounding);
    m.nodal_mass_matrix(0);
    EXPECT_NEAR(e.at(0, 1), 1.0 / (24 * r), kRounding);
}

TEST(ElementMatrix, NodalMassWithAndWithoutRadius)
{
    Element e(kGeneral);
    fem2d_elementary_matrix m(0, e.triangle(), e.basis, 1.0, 1.0, 1, e.buffer.get());
    m.nodal_mass_matrix(1);
    const double with_r1 = e.at(1, 2);
    m.nodal_mass_matrix(0);
    EXPECT_DOUBLE_EQ(e.at(1, 2), with_r1);
    // Set directly, without the axisymmetric calls. Until here the radius is 1, so multiplying and
    // dividing agree; with 2 the kernels give 2M and M / 2, whose ratio is 4 whatever the
    // triangle.
    m.radius = 2.0;
    m.nodal_mass_matrix(1);
    const double times = e.at(1, 2);
    m.nodal_mass_matrix(0);
    EXPECT_NEAR(times / e.at(1, 2), 4.0, 1e-14);
}

// The constructor's coefficient: a caller's factor is kept, 0 takes the
// material's, density scales with u^3, heat capacity with rho u^2 and u.
TEST(ElementMatrix, CoefficientFromCallerOrMaterial)
{
    Element e(kReference);
    // The three properties have different values, so reading the wrong one is noticed. With u =
    // 0.1 the heat capacity case gives 3 * 7 * 0.001 = 0.021, density 0.007 and conductivity 0.5.
    // They are set before the matrices are built, because the constructor works out the factor.
    e.material.set_density(7.0);
    e.material.set_heat_capacity(3.0);
    e.material.set_conduc(5.0);
    const double u = 0.1;
    const struct {
        const char* name;
        short property;
        double factor;
        int mode;
        double expected;
    } cases[] = {
        {"caller factor, mode 1", 1, 2.0, 1, 2.0 * u},
        {"conductivity", 1, 0.0, 1, 5.0 * u},
        {"density", 3, 0.0, 1, 7.0 * u * u * u},
        {"heat capacity", 4, 0.0, 1, 3.0 * 7.0 * u * u * u},
        {"conductivity, mode 2", 1, 0.0, 2, 5.0 * u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fem2d_elementary_matrix m(c.property, e.triangle(), e.basis, c.factor, u, c.mode,
                                  e.buffer.get());
        // The bound scales with the expected value, as the cases range from 0.007 to 0.5. The tiny
        // second term keeps it above zero should an expected value of 0 be added.
        EXPECT_NEAR(m.factor, c.expected, 1e-15 * c.expected + 1e-300); // one or two products
    }
}

// The scalar form of an anisotropic material's permeability takes its
// tensor, a B-H material's its number: its tensor stays unfilled.
TEST(ElementMatrix, ScalarFormTakesATensorPermeabilityButABhMaterialsNumber)
{
    Element e(kGeneral);
    const Barycentric t(kGeneral);
    e.material.set_anisotropic();
    // The number 4 differs from both tensor entries, so the result tells which source was used.
    // The factor 0 passed below makes the constructor turn to the material.
    e.material.mu = 4.0;
    e.material.mu_tensor[0][0] = 2.0;
    e.material.mu_tensor[1][1] = 3.0;
    // The order of the two cases matters: the B-H setting is switched on for the second pass and
    // not undone, so the linear case has to come first.
    for (const bool bh : {false, true}) {
        SCOPED_TRACE(bh ? "a B-H material" : "a linear one");
        if (bh)
            e.material.set_bhnonlinear();
        fem2d_elementary_matrix m(2, e.triangle(), e.basis, 0.0, 1.0, 1, e.buffer.get());
        m.stiffness_matrix();
        const double wx = bh ? 4.0 : 2.0, wy = bh ? 4.0 : 3.0;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(e.at(i, j),
                            (wx * t.grad[i][0] * t.grad[j][0] + wy * t.grad[i][1] * t.grad[j][1]) *
                                t.area,
                            1e-12)
                    << i << ", " << j;
    }
}

// Anisotropic materials. Scalar form with the scalar value 0: the tensor's
// xx component weights x-derivatives, yy the y-derivatives. Vector-potential
// form: nu_xx = 1 / mu_xx weights dA/dy, nu_yy weights dA/dx.
TEST(ElementMatrix, AnisotropicTensorsWeightTheRightDerivatives)
{
    Element e(kGeneral);
    e.material.set_anisotropic();
    const Barycentric t(kGeneral);
    auto expected = [&](double wx, double wy, int i, int j) {
        return (wx * t.grad[i][0] * t.grad[j][0] + wy * t.grad[i][1] * t.grad[j][1]) * t.area;
    };

    e.material.epsilon = 0.0;
    e.material.epsilon_tensor[0][0] = 2.0;
    e.material.epsilon_tensor[1][1] = 3.0;
    // The zz entry must have no effect on a planar element. A value as large as 11 would be easy
    // to see if it got into the result.
    e.material.epsilon_tensor[2][2] = 11.0;
    {
        fem2d_elementary_matrix m(0, e.triangle(), e.basis, 0.0, 1.0, 1, e.buffer.get());
        m.stiffness_matrix();
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(e.at(i, j), expected(2.0, 3.0, i, j), 1e-12)
                    << "permittivity (" << i << ", " << j << ")";
    }

    e.material.mu = 1.0;
    e.material.mu_tensor[0][0] = 4.0;
    e.material.mu_tensor[1][1] = 8.0;
    e.material.mu_tensor[2][2] = 1.0;
    {
        // Mode 2 is the vector-potential form. The inverses 1/4 and 1/8 are ready as soon as the
        // matrix is built, so the tensor has to be filled before this line.
        fem2d_elementary_matrix m(2, e.triangle(), e.basis, 0.0, 1.0, 2, e.buffer.get());
        EXPECT_DOUBLE_EQ(m.inv_tensor[0], 0.25);
        EXPECT_DOUBLE_EQ(m.inv_tensor[1], 0.125);
        // With B as the curl of A, B_x is dA/dy and B_y is -dA/dx. Hence 1/4, the inverse of
        // mu_xx, is the weight of the y derivatives and 1/8 that of the x derivatives, the reverse
        // of the permittivity case. Both kernels must give the same matrix.
        m.stiffness_matrix_inverse();
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(e.at(i, j), expected(1.0 / 8.0, 1.0 / 4.0, i, j), 1e-12)
                    << "reluctivity (" << i << ", " << j << ")";
        m.stiffness_matrix_anisotropic();
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(e.at(i, j), expected(1.0 / 8.0, 1.0 / 4.0, i, j), 1e-12)
                    << "anisotropic kernel (" << i << ", " << j << ")";
    }
    // The scalar permeability does not weigh a tensor's reluctivities
    // again, and a millimetre divides them as it divides an isotropic one's.
    e.material.mu = 1000.0;
    {
        // The unit length 1e-3 multiplies the entries by 1000. Weighing them by the scalar
        // permeability of 1000 as well would cancel that factor exactly, so the two effects are
        // tested together. The bound grows with the entries, from 1e-12 to 1e-9.
        fem2d_elementary_matrix m(2, e.triangle(), e.basis, 0.0, 1e-3, 2, e.buffer.get());
        m.stiffness_matrix_inverse();
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(e.at(i, j), expected(1.0 / 8.0, 1.0 / 4.0, i, j) * 1e3, 1e-9)
                    << "reluctivity in millimetres (" << i << ", " << j << ")";
        m.stiffness_matrix_anisotropic();
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(e.at(i, j), expected(1.0 / 8.0, 1.0 / 4.0, i, j) * 1e3, 1e-9)
                    << "anisotropic kernel in millimetres (" << i << ", " << j << ")";
    }
}

TEST(ElementMatrix, MissingMaterialTooManyDofsOrUnknownFormAreRefused)
{
    Element e(kReference);
    // One more than the 12 rows of an element matrix. The count is then set back to 12, which is
    // accepted, so that the next exception can come from the unknown mode 3 and not from the dofs.
    e.region.domain->set_num_element_dofs(13);
    EXPECT_THROW(fem2d_elementary_matrix(0, e.triangle(), e.basis, 1.0, 1.0, 1, e.buffer.get()),
                 yException2D);
    e.region.domain->set_num_element_dofs(12);
    EXPECT_THROW(fem2d_elementary_matrix(0, e.triangle(), e.basis, 1.0, 1.0, 3, e.buffer.get()),
                 yException2D);
    // Comes last because the element has no material from here on. A material is required even
    // though the caller gives a factor of 1 that would not need one.
    e.region.domain->set_material(nullptr);
    try {
        fem2d_elementary_matrix m(0, e.triangle(), e.basis, 1.0, 1.0, 1, e.buffer.get());
        FAIL() << "no exception";
    } catch (const yException2D& x) {
        EXPECT_EQ(x.type, 1);
        EXPECT_EQ(x.code, 1);
    }
}

// ------------------------------------------------------------------ elasticity

TEST(ElasticElement, RigidModesAreInTheNullSpaceAndUniformStrainGivesItsEnergy)
{
    Element e(kGeneral);
    // Two displacements per point, stored in pairs: dof 2i is the x and dof 2i + 1 the y
    // displacement of point i. The count is set before the matrix is built.
    e.region.domain->set_num_element_dofs(6);
    e.material.set_youngs_modulus(210.0);
    e.material.set_poissons_ratio(0.3);
    fem2d_elementary_matrix_mech m(8, e.triangle(), e.basis, 1.0, 1, e.buffer.get());
    m.stiffness_matrix();
    EXPECT_EQ(m.rows, 6);

    // The two translations and an empty row for the rotation, which the loop fills from the
    // coordinates. None of the three strains the element, so the stiffness must map each of them
    // to zero forces.
    std::vector<std::array<double, 6>> modes = {{1, 0, 1, 0, 1, 0}, {0, 1, 0, 1, 0, 1}, {}};
    for (int i = 0; i < 3; ++i) {
        modes[2][2 * i] = -kGeneral[i][1]; // rotation (-y, x)
        modes[2][2 * i + 1] = kGeneral[i][0];
    }
    for (std::size_t k = 0; k < modes.size(); ++k)
        for (int i = 0; i < 6; ++i) {
            double ku = 0.0;
            for (int j = 0; j < 6; ++j)
                ku += e.at(i, j) * modes[k][j];
            EXPECT_NEAR(ku, 0.0, 1e-11) << "mode " << k << ", row " << i; // entries ~ 1e2
        }

    // u = (x, 0): strain (1, 0, 0), energy u^T K u = E11 * area.
    const double e11 = 210.0 / (1.0 - 0.09);
    // The expected modulus is the plane-stress one, E / (1 - nu^2) = 210 / 0.91, about 230.8;
    // times the area 1.53 that is about 353. The null space test above would pass for a matrix of
    // zeros, so this energy check is what fixes the scale.
    double energy = 0.0;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
            energy += (i % 2 == 0 ? kGeneral[i / 2][0] : 0.0) * e.at(i, j) *
                      (j % 2 == 0 ? kGeneral[j / 2][0] : 0.0);
    EXPECT_NEAR(energy, e11 * Barycentric(kGeneral).area, 1e-10); // relative 1e-13 of ~3e2
    // Shear u = (y, 0): gamma_xy = 1, energy G * area.
    double shear = 0.0;
    // The odd dofs are zero and the even ones take y instead of x. The factor 0.35 is (1 - nu) /
    // 2, which turns E11 into the shear modulus 210 / 2.6, about 80.8. This ties down the shear
    // part, which the uniform strain does not touch.
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
            shear += (i % 2 == 0 ? kGeneral[i / 2][1] : 0.0) * e.at(i, j) *
                     (j % 2 == 0 ? kGeneral[j / 2][1] : 0.0);
    EXPECT_NEAR(shear, e11 * 0.35 * Barycentric(kGeneral).area, 1e-10);
}

// ------------------------------------------------------------- magnetisation

TEST(Magnetisation, CartesianAndPolarPairsAndUndefinedSystems)
{
    Element e({{1, 1}, {2, 1}, {1, 2}}); // centroid (4/3, 4/3): theta = 45 degrees
    fem_Source source;
    source.set_value(0, 3.0);
    source.set_value(1, 4.0);
    source.coord_system = 0;
    // In system 0 the two values are Cartesian components, and the pair is that vector turned by a
    // quarter turn counter-clockwise: (3, 4) becomes (-4, 3).
    auto pair = planix::detail::magnetisation_pair(source, *e.triangle());
    EXPECT_DOUBLE_EQ(pair.m0, -4.0);
    EXPECT_DOUBLE_EQ(pair.m1, 3.0);

    // In system 1 the first value is a magnitude and the second an angle in degrees, added to the
    // polar angle of the centroid. 45 + 45 = 90 degrees gives 2 * (cos 90, sin 90) = (0, 2), with
    // the tiny cosine left over by rounding covered by the bound.
    source.set_value(0, 2.0);
    source.set_value(1, 45.0); // phi: the pair points at 90 degrees
    source.coord_system = 1;
    pair = planix::detail::magnetisation_pair(source, *e.triangle());
    EXPECT_NEAR(pair.m0, 0.0, 1e-15);
    EXPECT_NEAR(pair.m1, 2.0, 1e-15);

    // One value on each side of the two defined systems. The message has to name the rejected
    // number, so that a user can find the wrong entry, and the type and code are fixed for callers
    // that tell errors apart by them.
    for (const int system : {2, -1}) {
        source.coord_system = system;
        try {
            planix::detail::magnetisation_pair(source, *e.triangle());
            FAIL() << "coordinate system " << system << " accepted";
        } catch (const yException2D& x) {
            EXPECT_EQ(x.type, 11);
            EXPECT_EQ(x.code, 21);
            EXPECT_NE(x.message.find("coordinate system " + std::to_string(system)),
                      std::string::npos);
        }
    }
}
