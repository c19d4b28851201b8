// Element matrices of the 3-D workspace: the reference tetrahedron against
// the reference blocks, null spaces, invariance under rigid motions, the
// coefficient and scale rules, true prism and brick volumes and the
// refusals (flat or skewed elements, zero coefficients, oversized blocks).
#include "mesh_reading.h"

#include "fem3d_Basis.h"
#include "fem3d_Domain.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_Point.h"
#include "fem3d_Tetra.h"
#include "fem3d_Triangle_Basis.h"
#include "fem3d_elementary_matrix.h"
#include "fem_Material.h"
#include "yException3D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <utility>

namespace {

using voluna_test::read_prbmsh_text;

constexpr double kTol = 1e-12; // a few dozen products of O(1) numbers
// Four pi times 1e-7 to fourteen digits. Its relative error is about 1e-14, which stays below the
// 1e-12 relative tolerance where the full permeability tensor is compared with its inverse.
constexpr double kMu0 = 1.2566370614359e-6;
// Row e gives the start and end corner of edge function e. The order must be the kernels' own edge
// order, and the direction fixes the sign: the gradient vectors and the expected mass entries
// below are built from both, so swapping a pair flips their signs.
constexpr int kEdgeEnds[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};

// Writes a one-element mesh as text and passes it through the reader, so the tests work on an
// element set up by the normal reading path. The returned pointer owns the mesh; the raw element
// and facet pointers taken from it are valid only while it lives.
std::unique_ptr<Fem3d_Mesh> one_tetra(const double p[4][3])
{
    std::string text = "Node {4}\n";
    char line[160];
    for (int k = 0; k < 4; ++k) {
        // Seventeen significant digits carry a double through text unchanged, so the element has
        // the same corners as the array the expected values are computed from.
        std::snprintf(line, sizeof line, " %d %.17g %.17g %.17g\n", k, p[k][0], p[k][1], p[k][2]);
        text += line;
    }
    text += "Element {1}\n 0 TETLIN 1 0 1 2 3 0 0 0 0\n";
    return read_prbmsh_text(text);
}

// The result rows of a workspace.
struct Result {
    // The workspace takes an array of row pointers, and rows points into this object's own values.
    // A copied Result would therefore still write into the original's storage, so pass r.rows on
    // and don't copy the struct.
    double values[20][20] = {};
    double* rows[20];
    Result()
    {
        for (int i = 0; i < 20; ++i)
            rows[i] = values[i];
    }
};

// A domain with one material of relative permittivity-like value 1.
struct Domain {
    // The element keeps a raw pointer to the domain held here, and material values changed after
    // construction are still seen by workspaces built later. An instance must outlive the
    // workspaces that read it; a later instance on the same element replaces the pointer.
    fem_Material material{3};
    fem3d_Domain domain;
    explicit Domain(fem3d_Element* el)
    {
        domain.set_material(&material);
        el->domain = &domain;
    }
};

class ElementMatrices : public testing::Test {
protected:
    // The edge mass integrates products of two linear functions, so the closed forms used below
    // hold only if the tables integrate degree two exactly. The fixture is rebuilt for each test,
    // so r also starts at zero there, but within a test successive kernels overwrite it.
    void SetUp() override { basis.set_integration(2); }
    fem3d_Basis basis;
    Result r;
};

// With these corners the element map is the identity and the volume 1/6, so reference integrals
// show up unchanged. The skewed corners below have no such symmetry, so a transposed index or
// swapped axis changes the result.
const double kReference[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
const double kSkew[4][3] = {{0.1, -0.2, 0.05}, {1.3, 0.1, -0.1}, {0.2, 0.8, 0.3}, {-0.1, 0.4, 1.2}};

TEST_F(ElementMatrices, ReferenceTetrahedronReproducesTheReferenceBlocks)
{
    auto mesh = one_tetra(kReference);
    fem3d_elementary_matrix w(0, mesh->elements->head, 1.0, r.rows, 1.0, 1);
    // The basis is not a constructor argument, so it has to be attached before the first kernel
    // that uses the tables.
    w.tetra_basis = &basis;
    w.nodal_stiffness_matrix();
    // The gradient of the first barycentric function is (-1, -1, -1), with square 3, and 3 times
    // the volume 1/6 is 0.5. The row sums below vanish because the four functions add up to one,
    // which has no gradient.
    EXPECT_NEAR(r.values[0][0], 0.5, kTol);
    for (int i = 0; i < 4; ++i) {
        double sum = 0.0;
        for (int j = 0; j < 4; ++j)
            sum += r.values[i][j];
        EXPECT_NEAR(sum, 0.0, kTol) << i;
    }
    w.one_form_mass_matrix();
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j) {
            // The table holds a 3 by 3 block of component integrals for an edge pair. Under the
            // identity map with coefficient 1 only equal components multiply, so the matrix entry
            // is the trace of that block.
            const auto& b = basis.edge_edge[i][j];
            EXPECT_NEAR(r.values[i][j], b[0][0] + b[1][1] + b[2][2], kTol) << i << "," << j;
        }
    w.one_form_stiffness_matrix();
    EXPECT_EQ(w.rows, 10);                        // 4 facets + 6 edges, no face functions
    // The curl of w0 is 2 grad l_0 x grad l_1 = 2 (-1, -1, -1) x (1, 0, 0) = (0, -2, 2), which
    // gives the 8.
    EXPECT_NEAR(r.values[0][0], 8.0 / 6.0, kTol); // |curl w0|^2 = 8, volume 1/6
    for (int i = 6; i < 10; ++i)
        for (int j = 0; j < 10; ++j)
            EXPECT_EQ(r.values[i][j], 0.0);
}

// Discrete gradients (edge values u_end - u_start) have no curl, and the
// matrices of a rotated and shifted copy are the same.
TEST_F(ElementMatrices, GradientsAreInTheCurlCurlNullSpaceAndRigidMotionsChangeNothing)
{
    // A turn about z followed by a shift keeps lengths, volume and handedness, so no entry may
    // change, not even in sign.
    const double angle = 0.7, c = std::cos(angle), s = std::sin(angle);
    double moved[4][3];
    for (int k = 0; k < 4; ++k) {
        const double* p = kSkew[k];
        moved[k][0] = c * p[0] - s * p[1] + 3.0;
        moved[k][1] = s * p[0] + c * p[1] - 2.0;
        moved[k][2] = p[2] + 0.5;
    }
    auto a = one_tetra(kSkew);
    auto b = one_tetra(moved);
    Result rb;
    fem3d_elementary_matrix wa(0, a->elements->head, 2.5, r.rows, 1.0, 1);
    fem3d_elementary_matrix wb(0, b->elements->head, 2.5, rb.rows, 1.0, 1);
    wa.tetra_basis = wb.tetra_basis = &basis;
    wa.one_form_stiffness_matrix();
    wb.one_form_stiffness_matrix();
    for (int k = 0; k < 4; ++k) {
        // Edge values of the field that is 1 at corner k and 0 at the others. For k = 1, edge
        // (0,1) gets +1, edges (1,2) and (1,3) get -1 and the rest 0.
        double grad[6];
        for (int e = 0; e < 6; ++e)
            grad[e] = (kEdgeEnds[e][1] == k) - (kEdgeEnds[e][0] == k);
        for (int i = 0; i < 6; ++i) {
            double y = 0.0;
            for (int j = 0; j < 6; ++j)
                y += r.values[i][j] * grad[j];
            EXPECT_NEAR(y, 0.0, kTol) << "gradient " << k << " row " << i;
        }
    }
    using Kernel = void (fem3d_elementary_matrix::*)();
    const Kernel kernels[] = {&fem3d_elementary_matrix::one_form_stiffness_matrix,
                              &fem3d_elementary_matrix::one_form_mass_matrix,
                              &fem3d_elementary_matrix::nodal_stiffness_matrix,
                              &fem3d_elementary_matrix::nodal_one_form_coupling_matrix,
                              &fem3d_elementary_matrix::two_form_mass_matrix};
    for (Kernel k : kernels) {
        (wa.*k)();
        (wb.*k)();
        // The kernel just run sets rows and cols, so the bounds follow its shape, including the 4
        // by 6 coupling matrix. The tolerance is wider than kTol because the moved corners carry
        // their own rounding.
        for (int i = 0; i < wa.rows; ++i)
            for (int j = 0; j < wa.cols; ++j)
                EXPECT_NEAR(r.values[i][j], rb.values[i][j], 1e-11) << i << "," << j;
    }
}

TEST_F(ElementMatrices, CoefficientAndScaleRules)
{
    auto mesh = one_tetra(kReference);
    fem3d_Element* el = mesh->elements->head;
    Domain d(el);
    d.material.set_heat_capacity(2.0);
    d.material.set_density(3.0);
    struct Case {
        const char* name;
        short code;
        double coefficient, scale;
        int metric;
        double expected;
    };
    // A nonzero coefficient is used as given, times the scale for metric 1: 2 * 10 = 20. A zero
    // one takes the material value: heat capacity times density is 2 * 3 = 6, then 6 * 0.5^2 = 1.5
    // for metric 0 and 6 * 0.5^3 = 0.75 for metric 1.
    const Case cases[] = {
        {"given, metric 1", 0, 2.0, 10.0, 1, 20.0},
        {"given, metric 0", 0, 2.0, 10.0, 0, 2.0},
        {"heat capacity, metric 0", 4, 0.0, 0.5, 0, 1.5},
        {"heat capacity, metric 1", 4, 0.0, 0.5, 1, 0.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fem3d_elementary_matrix w(c.code, el, c.coefficient, r.rows, c.scale, c.metric);
        EXPECT_NEAR(w.coefficient, c.expected, kTol);
    }
}

TEST_F(ElementMatrices, ZeroAnisotropicEntriesStayZeroInTheReciprocalTensor)
{
    auto mesh = one_tetra(kReference);
    fem3d_Element* el = mesh->elements->head;
    Domain d(el);
    d.material.set_anisotropic();
    d.material.set_permeability(2.0, 0, 0);
    d.material.set_permeability(4.0, 1, 1);
    d.material.set_permeability(5.0, 2, 2);
    fem3d_elementary_matrix w(2, el, 0.0, r.rows, 1.0, 2);
    // The map is the identity, so the metric is the reciprocal tensor itself. The value is near
    // 4e5, where neighbouring doubles lie about 6e-11 apart, so kTol here amounts to exact
    // equality. The off-diagonal entries must stay zero, since a plain reciprocal of zero would be
    // infinite.
    EXPECT_NEAR(w.jacobian.jt_j[0][0], 1.0 / d.material.get_material(short{2}, 0, 0), kTol);
    EXPECT_EQ(w.jacobian.jt_j[0][1], 0.0);
    EXPECT_TRUE(std::isfinite(w.jacobian.jt_j[1][2]));
}

// A rotated-axes permeability mu = Q diag(m) Q^T: the curl metric is
// J^T mu^-1 J with mu^-1 = Q diag(1 / m) Q^T, not the entries' reciprocals.
TEST_F(ElementMatrices, FullPermeabilityTensorWeighsTheCurlMetricByItsInverse)
{
    auto mesh = one_tetra(kSkew);
    fem3d_Element* el = mesh->elements->head;
    Domain d(el);
    const double c = std::cos(0.6), s = std::sin(0.6), ct = std::cos(0.4), st = std::sin(0.4);
    // A rotation about z by 0.6, then about x by 0.4.
    const double q[3][3] = {{c, -s, 0.0}, {ct * s, ct * c, -st}, {st * s, st * c, ct}};
    const double m[3] = {2.0, 5.0, 40.0};
    d.material.set_anisotropic();
    double nu[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double mu = 0.0, inverse = 0.0;
            for (int k = 0; k < 3; ++k) {
                mu += q[i][k] * m[k] * q[j][k];
                inverse += q[i][k] / m[k] * q[j][k];
            }
            d.material.set_permeability(mu, i, j);
            // The material is given relative values while the workspace uses absolute ones, so the
            // expected inverse is divided by the vacuum permeability.
            nu[i][j] = inverse / kMu0;
        }
    fem3d_elementary_matrix w(2, el, 0.0, r.rows, 1.0, 2);
    // The first index of the Jacobian is the space direction and the second the reference
    // direction, hence the sum over jm[i][a] nu[i][j] jm[j][b]. The entries are of order 1e5 or
    // more, so the tolerance is scaled by nu[0][0].
    const double(&jm)[3][3] = w.jacobian.jacobian;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            double g = 0.0;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    g += jm[i][a] * nu[i][j] * jm[j][b];
            EXPECT_NEAR(w.jacobian.jt_j[a][b], g, 1e-12 * std::fabs(nu[0][0])) << a << b;
        }
    // A singular full tensor is refused naming its domain.
    d.domain.id = 7;
    // The rows become (1,2,3), (2,3,4) and (3,4,5); the first plus the third is twice the second,
    // so the determinant is zero although no entry is.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            d.material.set_permeability(1.0 + i + j, i, j); // rows in arithmetic progression
    try {
        fem3d_elementary_matrix singular(2, el, 0.0, r.rows, 1.0, 2);
        FAIL() << "singular tensor accepted";
    } catch (const yException3D& e) {
        EXPECT_NE(e.message.find("domain 7"), std::string::npos) << e.message;
        EXPECT_NE(e.message.find("singular"), std::string::npos) << e.message;
    }
}

// A tensor with entries off its diagonal weighs the gradients and the edge
// functions by all of them: the nodal stiffness V grad l_i . T grad l_j and
// the edge mass int w_i . T w_j (w = l_a grad l_b - l_b grad l_a) of a
// skewed tetrahedron, for a rotated permittivity and conductivity, against
// the barycentric gradients solved from its corners.
TEST_F(ElementMatrices, FullTensorWeighsGradientsAndEdgeFunctionsByEveryEntry)
{
    // T = Q diag(2, 3, 5) Q^T, Q a rotation by 30 degrees about z, then 20 about x.
    const double a = std::numbers::pi / 6.0, b = std::numbers::pi / 9.0;
    const double rz[3][3] = {
        {std::cos(a), -std::sin(a), 0}, {std::sin(a), std::cos(a), 0}, {0, 0, 1}};
    const double rx[3][3] = {
        {1, 0, 0}, {0, std::cos(b), -std::sin(b)}, {0, std::sin(b), std::cos(b)}};
    const double principal[3] = {2.0, 3.0, 5.0};
    double q[3][3] = {}, t[3][3] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                q[i][j] += rx[i][k] * rz[k][j];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                t[i][j] += q[i][k] * principal[k] * q[j][k];
    auto mesh = one_tetra(kSkew);
    fem3d_Element* el = mesh->elements->head;
    // The barycentric gradients: the rows of the inverse of [1 x y z].
    double m[4][4], inv[4][4];
    // Barycentric function k is linear, with value 1 at corner k and 0 at the others. Inverting
    // the matrix of rows (1, x, y, z) therefore yields its constant term in row 0 and its gradient
    // in rows 1 to 3 of column k.
    for (int k = 0; k < 4; ++k) {
        m[k][0] = 1.0;
        for (int c = 0; c < 3; ++c)
            m[k][c + 1] = kSkew[k][c];
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            inv[i][j] = i == j;
    for (int col = 0; col < 4; ++col) { // Gauss-Jordan with partial pivoting
        int p = col;
        for (int i = col + 1; i < 4; ++i)
            if (std::fabs(m[i][col]) > std::fabs(m[p][col]))
                p = i;
        std::swap(m[p], m[col]);
        std::swap(inv[p], inv[col]);
        // The pivot is copied first because the loop overwrites m[col][col] with 1 at j = col, and
        // later columns would then be divided by 1. The factor f below is saved for the same
        // reason.
        const double d = m[col][col];
        for (int j = 0; j < 4; ++j) {
            m[col][j] /= d;
            inv[col][j] /= d;
        }
        for (int i = 0; i < 4; ++i)
            if (i != col) {
                const double f = m[i][col];
                for (int j = 0; j < 4; ++j) {
                    m[i][j] -= f * m[col][j];
                    inv[i][j] -= f * inv[col][j];
                }
            }
    }
    double g[4][3]; // grad l_k = column k of inv, rows 1..3
    for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 3; ++c)
            g[k][c] = inv[c + 1][k];
    const auto form = [&](const double* u, const double* v) {
        double sum = 0.0;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                sum += u[i] * t[i][j] * v[j];
        return sum;
    };
    for (const short code : {short{0}, short{1}}) {
        SCOPED_TRACE(code == 0 ? "permittivity" : "conductivity");
        Domain d(el);
        d.material.set_anisotropic();
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                if (code == 0)
                    d.material.set_permit(t[i][j], i, j);
                else
                    d.material.set_conduc(t[i][j], i, j);
            }
        // Permittivity is set as a relative value and read back as an absolute one, so this
        // quotient is the vacuum constant the material class applies. Dividing the results by it
        // brings them to order one; undivided they would be about as small as the absolute
        // tolerance, and the check would prove little.
        const double unit = code == 0 ? d.material.get_material(short{0}, 0, 0) / t[0][0] : 1.0;
        fem3d_elementary_matrix w(code, el, 0.0, r.rows, 1.0, 1);
        w.tetra_basis = &basis;
        const double volume = w.det_abs / 6.0;
        w.nodal_stiffness_matrix();
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                EXPECT_NEAR(r.values[i][j] / unit, volume * form(g[i], g[j]), kTol)
                    << i << "," << j;
        w.one_form_mass_matrix();
        // int l_a l_c = V (1 + [a = c]) / 20.
        const auto mass = [&](int a0, int c0) { return volume * (a0 == c0 ? 2.0 : 1.0) / 20.0; };
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 6; ++j) {
                const int p = kEdgeEnds[i][0], pb = kEdgeEnds[i][1];
                const int s = kEdgeEnds[j][0], sb = kEdgeEnds[j][1];
                // The product of two edge functions expands into four terms, each a mass integral
                // times a tensor product of gradients. For i = j = 0 this is V/10 form(g1,g1) - 2
                // V/20 form(g0,g1) + V/10 form(g0,g0), the tensor being symmetric.
                const double expected =
                    mass(p, s) * form(g[pb], g[sb]) - mass(p, sb) * form(g[pb], g[s]) -
                    mass(pb, s) * form(g[p], g[sb]) + mass(pb, sb) * form(g[p], g[s]);
                EXPECT_NEAR(r.values[i][j] / unit, expected, kTol) << i << "," << j;
            }
    }
}

TEST_F(ElementMatrices, PrismAndBrickRecordTheirTrueVolumes)
{
    const std::string nodes = "Version {2}\nNode {8}\n0 0 0 0\n1 2 0 0\n2 2 1 0\n3 0 1 0\n4 0 0 "
                              "3\n5 2 0 3\n6 2 1 3\n7 0 1 3\n";
    auto prism = read_prbmsh_text(
        nodes + "Element {1}\n 0 PSMLIN 1 0 1 3 4 5 7 1 2 3 4 5 9 9 9 9 9 9 9 9 9\n");
    auto hexa = read_prbmsh_text(nodes + "Element {1}\n 0 HEXLIN 1 0 1 2 3 4 5 6 7 1 2 3 4 5 6 " +
                                 "8 8 8 8 8 8 8 8 8 8 8 8\n");
    // The volumes are read straight after construction, with no kernel call in between. The prism
    // takes corners 0, 1, 3 and 4, 5, 7 of a 2 by 1 by 3 box, so it is exactly half the brick.
    fem3d_elementary_matrix wp(0, prism->elements->head, 1.0, r.rows, 1.0, 1);
    EXPECT_NEAR(prism->elements->head->volume, 3.0, kTol); // triangle 1 x height 3
    fem3d_elementary_matrix wh(0, hexa->elements->head, 1.0, r.rows, 1.0, 1);
    EXPECT_NEAR(hexa->elements->head->volume, 6.0, kTol);
}

TEST_F(ElementMatrices, RefusalsNameTheElementAndDomain)
{
    // The four corners lie in the plane z = 0, so the volume and the determinant are zero.
    const double flat[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    auto flat_mesh = one_tetra(flat);
    try {
        fem3d_elementary_matrix w(0, flat_mesh->elements->head, 1.0, r.rows, 1.0, 1);
        FAIL() << "flat element accepted";
    } catch (const yException3D& e) {
        EXPECT_NE(e.message.find("flat"), std::string::npos) << e.message;
    }
    // The top face is shifted by 0.3 in x against the bottom one. The brick still has volume 1, so
    // the refusal comes from the slanted sides and not from a vanishing volume.
    const std::string nodes = "Version {2}\nNode {8}\n0 0 0 0\n1 1 0 0\n2 1 1 0\n3 0 1 0\n4 0.3 0 "
                              "1\n5 1.3 0 1\n6 1.3 1 1\n7 0.3 1 1\n";
    auto prism = read_prbmsh_text(
        nodes + "Element {1}\n 0 PSMLIN 1 0 1 3 4 5 7 1 2 3 4 5 9 9 9 9 9 9 9 9 9\n");
    auto hexa = read_prbmsh_text(nodes + "Element {1}\n 0 HEXLIN 1 0 1 2 3 4 5 6 7 1 2 3 4 5 6 " +
                                 "8 8 8 8 8 8 8 8 8 8 8 8\n");
    for (Fem3d_Mesh* m : {prism.get(), hexa.get()}) {
        SCOPED_TRACE(m->elements->head->kind);
        EXPECT_THROW(fem3d_elementary_matrix(0, m->elements->head, 1.0, r.rows, 1.0, 1),
                     yException3D);
    }
    auto mesh = one_tetra(kReference);
    fem3d_Element* el = mesh->elements->head;
    {
        // This block has to run before the Domain below gives the element a material. No
        // coefficient is passed either, so the workspace holds zero; construction accepts that,
        // and the refusal comes only when the curl-curl kernel runs.
        fem3d_elementary_matrix w(2, el, 0.0, r.rows, 1.0, 0);
        w.tetra_basis = &basis;
        try {
            w.one_form_stiffness_matrix();
            FAIL() << "zero reluctivity accepted";
        } catch (const yException3D& e) {
            EXPECT_NE(e.message.find("zero material coefficient"), std::string::npos) << e.message;
        }
        w.one_form_mass_matrix(); // multiplies by the coefficient: allowed
    }
    Domain d(el);
    d.domain.n_mid_edge_dof = 17; // 21 nodal unknowns
    fem3d_elementary_matrix w(0, el, 1.0, r.rows, 1.0, 1);
    w.tetra_basis = &basis;
    // A marker value: finding it unchanged after the exception shows that the kernel refuses the
    // size, 4 + 17 = 21 against 20 rows, before it writes into the caller's storage.
    r.values[0][0] = 42.0;
    testing::internal::CaptureStdout();
    EXPECT_THROW(w.nodal_stiffness_matrix(), yException3D);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "elementary matrix allocation error!\n");
    EXPECT_EQ(r.values[0][0], 42.0);
    el->kind = 5;
    testing::internal::CaptureStdout();
    EXPECT_THROW(fem3d_elementary_matrix(0, el, 1.0, r.rows, 1.0, 1), yException3D);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " element type error.\n");
    // The element belongs to the mesh, which is still to be destroyed, so its kind is put back
    // first.
    el->kind = 0;
}

TEST_F(ElementMatrices, FacetEdgeIntegralFollowsTheOrientationAndPiezoKeepsItsSize)
{
    auto mesh = one_tetra(kSkew);
    fem3d_Element* el = mesh->elements->head;
    fem3d_elementary_matrix w(0, el, 1.0, r.rows, 1.0, 1);
    w.tetra_basis = &basis;
    fem3d_Facet* f = el->facets[0];
    w.facet_edge_integral_matrix(f);
    // The second call writes into the same rows, so the first result has to be copied out.
    // Negating the facet's orientation must then negate the nine entries and leave their size
    // alone.
    double before[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            before[i][j] = r.values[i][j];
    f->orient = -f->orient;
    w.facet_edge_integral_matrix(f);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(r.values[i][j], -before[i][j], kTol);
    w.nodal_piezo_matrix();
    EXPECT_EQ(w.rows, 4);
    EXPECT_EQ(w.cols, 4);
}

// The boundary-triangle kernels on the triangle (0,0), (2,0), (0,1) (area
// 1): the curl-curl matrix is the integral c_i c_j of the constant surface
// curls (1, -1, 1 for the edges (0,1), (0,2), (1,2)), the mass matrix the
// edge-midpoint rule (exact for quadratics) of the Whitney functions.
TEST_F(ElementMatrices, FacetKernelsIntegrateTheTriangleEdgeFunctions)
{
    auto mesh = one_tetra(kReference);
    fem3d_elementary_matrix w(0, mesh->elements->head, 1.0, r.rows, 1.0, 1);
    fem3d_Triangle_Basis triangle;
    triangle.set_integration(2);
    const double x[3] = {0.0, 2.0, 0.0}, y[3] = {0.0, 0.0, 1.0};
    // The workspace was built for a tetrahedron, so its surface members are filled by hand before
    // a facet kernel may run. The map from (0,0), (2,0), (0,1) has determinant 2, twice the area
    // of 1.
    w.element_kind = 3;
    w.triangle_basis = &triangle;
    w.facet_jacobian = fem_Jacobian2(x[0], y[0], x[1], y[1], x[2], y[2]);
    w.facet_jacobian.inv_product_inv();
    w.facet_det_abs = w.facet_jacobian.abs_det;
    w.n_nodal = 3;
    w.n_second = 0;
    const double curl[3] = {1.0, -1.0, 1.0};
    w.facet_curl_curl_matrix();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(r.values[i][j], curl[i] * curl[j], kTol) << i << ", " << j;
    // Gradients of l_0 = 1 - x/2 - y, l_1 = x/2 and l_2 = y. They also give the curls above: for
    // edge (0,1), 2 ((-0.5) 0 - (-1) 0.5) = 1.
    const double grad[3][2] = {{-0.5, -1.0}, {0.5, 0.0}, {0.0, 1.0}};
    const int ends[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    // w_ab = l_a grad l_b - l_b grad l_a at the midpoint of side (p, q).
    const auto whitney = [&](int e, int p, int q, double out[2]) {
        // At the midpoint of side (p, q) two barycentric values are 0.5 and the third is 0. For
        // edge (0,1) on its own side this gives 0.5 (0.5, 0) - 0.5 (-0.5, -1) = (0.5, 0.5).
        double l[3] = {0.0, 0.0, 0.0};
        l[p] = l[q] = 0.5;
        const int a = ends[e][0], b = ends[e][1];
        for (int c = 0; c < 2; ++c)
            out[c] = l[a] * grad[b][c] - l[b] * grad[a][c];
    };
    w.facet_one_form_mass_matrix();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double sum = 0.0;
            for (const auto& side : ends) {
                double wi[2], wj[2];
                whitney(i, side[0], side[1], wi);
                whitney(j, side[0], side[1], wj);
                // Each of the three midpoints has weight area / 3, which is 1/3 here.
                sum += (wi[0] * wj[0] + wi[1] * wj[1]) / 3.0;
            }
            EXPECT_NEAR(r.values[i][j], sum, kTol) << i << ", " << j;
        }
}

} // namespace

// The a-v terms are one quadratic form: the edge values of a nodal field
// (u_end - u_start) in the edge mass give the coupling and the nodal
// stiffness, C = G^T M and K = G^T M G.
TEST_F(ElementMatrices, GradientEdgeValuesInTheEdgeMassGiveTheCouplingAndTheStiffness)
{
    auto mesh = one_tetra(kSkew);
    fem3d_elementary_matrix w(1, mesh->elements->head, 2.5, r.rows, 1.0, 1);
    w.tetra_basis = &basis;
    // Maps corner values to edge values, with -1 at the start and +1 at the end of an edge: edge
    // 5, from 2 to 3, has the row (0, 0, -1, 1).
    double G[6][4] = {};
    for (int e = 0; e < 6; ++e) {
        G[e][kEdgeEnds[e][1]] += 1.0;
        G[e][kEdgeEnds[e][0]] -= 1.0;
    }
    w.one_form_mass_matrix_extended();
    // The mass matrix is copied because the coupling and stiffness kernels below overwrite the
    // shared rows.
    double M[6][6];
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
            M[i][j] = r.values[i][j];
    w.nodal_one_form_coupling_matrix();
    for (int n = 0; n < 4; ++n)
        for (int i = 0; i < 6; ++i) {
            // Corner 0 starts edges 0, 1 and 2, so its coupling row must equal minus the sum of
            // those three mass rows.
            double gm = 0.0;
            for (int e = 0; e < 6; ++e)
                gm += G[e][n] * M[e][i];
            EXPECT_NEAR(r.values[n][i], gm, 1e-12) << n << "," << i;
        }
    w.nodal_stiffness_matrix();
    for (int m = 0; m < 4; ++m)
        for (int n = 0; n < 4; ++n) {
            // Gradients of the nodal functions are combinations of the edge functions, so the
            // identity is exact and only rounding is tolerated. It fails if the kernels disagree
            // in coefficient, scale or edge direction.
            double gmg = 0.0;
            for (int e = 0; e < 6; ++e)
                for (int f = 0; f < 6; ++f)
                    gmg += G[e][m] * M[e][f] * G[f][n];
            EXPECT_NEAR(r.values[m][n], gmg, 1e-12) << m << "," << n;
        }
}
