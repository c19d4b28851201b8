// Element-matrix kernels of boundary facets (a triangle with its 2-D map,
// M2 = J2^-1 J2^-T) and of the linear-elastic and piezoelectric
// tetrahedron: strain vectors in the order xx, yy, zz, yz, xz, xy, unknowns
// 3 i + r for displacement r of vertex i, potentials after the twelve.
#include "fem3d_elementary_matrix.h"

#include "fem3d_Basis.h"
#include "fem3d_Facet.h"
#include "fem3d_Point.h"
#include "fem3d_Triangle_Basis.h"

#include "assembly/detail/tetra_stiffness.h"
#include "detail/whitney_tables.h"

namespace {

namespace vd = voluna::detail;

// Gradients of 1 - x - y, x and y on the reference triangle; they sum to zero, so a constant field
// yields no stiffness.
constexpr double kTriangleGradient[3][2] = {{-1, -1}, {1, 0}, {0, 1}};
// Twice the cross product of the gradients above for the vertex pairs 0-1, 0-2 and 1-2; the middle
// pair runs against the loop, hence its minus sign.
constexpr double kTriangleCurl[3] = {2, -2, 2};

double quadratic2(const double* u, const double (&m)[2][2], const double* v)
{
    return u[0] * (m[0][0] * v[0] + m[0][1] * v[1]) + u[1] * (m[1][0] * v[0] + m[1][1] * v[1]);
}

// A block is an integrated outer product of two reference vectors, so the metric of the facet can
// be applied after integration and one table serves triangles of different shape.
double contract2(const double (&block)[2][2], const double (&m)[2][2])
{
    return block[0][0] * m[0][0] + block[0][1] * m[0][1] + block[1][0] * m[1][0] +
           block[1][1] * m[1][1];
}

} // namespace

// The surface curls s_i / det J2 are constant over the triangle of area
// D2 / 2: the integral of their products is s_i s_j / (2 D2).
void fem3d_elementary_matrix::facet_curl_curl_matrix()
{
    reset_matrix(n_nodal, 3);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            result[i][j] = 0.5 * kTriangleCurl[i] * kTriangleCurl[j] / facet_det_abs;
}

void fem3d_elementary_matrix::facet_nodal_stiffness_matrix()
{
    reset_matrix(n_nodal, n_nodal);
    const double(&m)[2][2] = facet_jacobian.ji_jit;
    const double d = facet_det_abs;
    // The 0.5 is the reference area, since these gradients are constant. With a unit metric and d
    // = 1, row 0 is 1, -0.5, -0.5 and sums to zero.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            result[i][j] = 0.5 * d * quadratic2(kTriangleGradient[i], m, kTriangleGradient[j]);
    // Second-order functions follow the three linear ones. Their tables are already integrated, so
    // no 0.5 appears, and mirroring the mixed entries relies on the metric being symmetric.
    for (int k = 0; k < n_second; ++k) {
        for (int i = 0; i < 3; ++i)
            result[i][3 + k] = result[3 + k][i] =
                d * quadratic2(kTriangleGradient[i], m, triangle_basis->grad2_int[k]);
        for (int l = 0; l < n_second; ++l)
            result[3 + k][3 + l] = d * contract2(triangle_basis->grad2_grad2[k][l], m);
    }
}

// Edge functions map with J^-T just as gradients do, so the same metric joins both factors. Rows
// are nodal and columns are edges; nothing is mirrored.
void fem3d_elementary_matrix::facet_nodal_one_form_matrix()
{
    reset_matrix(n_nodal, 3);
    const double(&m)[2][2] = facet_jacobian.ji_jit;
    const double d = facet_det_abs;
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i)
            result[i][j] = d * quadratic2(kTriangleGradient[i], m, triangle_basis->edge_int[j]);
        for (int k = 0; k < n_second; ++k)
            result[3 + k][j] = d * contract2(triangle_basis->grad2_edge[k][j], m);
    }
}

void fem3d_elementary_matrix::facet_one_form_mass_matrix()
{
    reset_matrix(3, 3);
    const double(&m)[2][2] = facet_jacobian.ji_jit;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            result[i][j] = facet_det_abs * contract2(triangle_basis->edge_edge[i][j], m);
}

// Row k belongs to the edge opposite vertex k. With a unit normal the area cancels from the
// integral of its edge function, leaving half of n x r, where r runs from the centroid to vertex
// k. For (0,0), (1,0), (0,1) and n = z, row 0 is (-1/6, 1/6, 0).
void fem3d_elementary_matrix::facet_edge_integral_matrix(fem3d_Facet* facet)
{
    reset_matrix(3, 3);
    static constexpr double kSigma[3] = {-1.0, 1.0, -1.0};
    const double n[3] = {facet->normal(0) * facet->orient, facet->normal(1) * facet->orient,
                         facet->normal(2) * facet->orient};
    double mean[3] = {0.0, 0.0, 0.0};
    for (int k = 0; k < 3; ++k) {
        mean[0] += facet->points[k]->x / 3.0;
        mean[1] += facet->points[k]->y / 3.0;
        mean[2] += facet->points[k]->z / 3.0;
    }
    for (int k = 0; k < 3; ++k) {
        const double r[3] = {facet->points[k]->x - mean[0], facet->points[k]->y - mean[1],
                             facet->points[k]->z - mean[2]};
        double c[3];
        vd::cross3(n, r, c);
        for (int a = 0; a < 3; ++a)
            result[k][a] = kSigma[k] * 0.5 * c[a];
    }
}

// Does not test elasticity or the element shape; both callers do so first, and both reset the
// matrix beforehand.
void fem3d_elementary_matrix::add_elastic_block(double volume)
{
    double b[4][3];
    vd::p1_physical_gradients(jacobian.jinv, b);
    vd::p1_elastic_block(b, elasticity, volume, result);
}

void fem3d_elementary_matrix::nodal_elastic_stiffness_matrix()
{
    reset_matrix(3 * n_nodal, 3 * n_nodal);
    // Other shapes, or a material without elasticity, leave the matrix as the reset made it.
    if (element_kind != 0 || elasticity == nullptr)
        return;
    add_elastic_block(det_abs / 6.0);
}

void fem3d_elementary_matrix::nodal_stress_stiffness_matrix(fem3d_Point* point)
{
    reset_matrix(3 * n_nodal, 3 * n_nodal);
    const double* s = point->stress; // xx, yy, zz, xy, xz, yz
    // The shear stresses come as xy, xz, yz, the reverse of the strain order yz, xz, xy, so the
    // two index sets must not be mixed.
    const double sigma[3][3] = {{s[0], s[3], s[4]}, {s[3], s[1], s[5]}, {s[4], s[5], s[2]}};
    double b[4][3];
    vd::p1_physical_gradients(jacobian.jinv, b);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // g is the gradient of i times the stress times the gradient of j. It is the same for
            // the three displacement directions, so it lands only where both directions agree:
            // unit x gradients, sigma xx = 12 and det 1 add 2 to each.
            double g = 0.0;
            for (int a = 0; a < 3; ++a)
                for (int c = 0; c < 3; ++c)
                    g += b[i][a] * sigma[a][c] * b[j][c];
            for (int r = 0; r < 3; ++r)
                result[3 * i + r][3 * j + r] += det_abs / 6.0 * g;
        }
}

void fem3d_elementary_matrix::nodal_piezo_matrix()
{
    reset_matrix(3 * n_nodal, 3 * n_nodal);
    if (element_kind != 0)
        return;
    const double volume = det_abs / 6.0;
    // The reset size counts displacements only, so the potential rows and columns 12 to 15 are
    // cleared here, before any term is added.
    for (int i = 0; i < 16; ++i)
        for (int j = 12; j < 16; ++j)
            result[i][j] = result[j][i] = 0.0;
    // Elasticity is optional here: without it the piezoelectric terms are still formed.
    if (elasticity)
        add_elastic_block(volume);
    // From here rows and cols count nodes, not unknowns, although indices up to 15 have been
    // filled.
    rows = cols = n_nodal;
    double b[4][3];
    vd::p1_physical_gradients(jacobian.jinv, b);
    vd::p1_piezo_terms(b, volume, result);
}
