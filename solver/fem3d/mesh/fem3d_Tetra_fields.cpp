// Field evaluation inside elements: gradients, edge and facet fields, curls
// and strains of the lowest-order Whitney basis, mapped by the element's
// affine map x = V0 + J xi (K = J^-T for gradients and edge functions,
// J / det J for curls and facet functions, det J signed), point location
// and solid angles.
#include "fem3d_Edge.h"
#include "fem3d_EdgeLink.h"
#include "fem3d_Element.h"
#include "fem3d_Facet.h"
#include "fem3d_Point.h"
#include "fem3d_Tetra.h"
#include "fem_Jacobian3.h"

#include "detail/whitney_tables.h"

#include <algorithm>
#include <cmath>

namespace {

namespace vd = voluna::detail;

constexpr double kRadiansToDegrees = 180.0 / 3.141592653589793;

// The element map of a tetrahedron with its inverse: jinv is K = J^-T.
fem_Jacobian3 tetra_map(const fem3d_Tetra& t)
{
    fem_Jacobian3 map(t.vertices[0], t.vertices[1], t.vertices[2], t.vertices[3], 0);
    map.inverse();
    return map;
}

// out_i = sum_k (K row i . v_k) u_k over n reference vectors.
void add_covariant(const fem_Jacobian3& map, const double (*v)[3], const double* u, int n,
                   double* out)
{
    for (int i = 0; i < 3; ++i) {
        double s = 0.0;
        for (int k = 0; k < n; ++k)
            s += (map.jinv[i][0] * v[k][0] + map.jinv[i][1] * v[k][1] + map.jinv[i][2] * v[k][2]) *
                 u[k];
        out[i] += s;
    }
}

// out_i += sum_k (J row i . v_k) u_k / det J over n reference vectors.
void add_contravariant(const fem_Jacobian3& map, const double (*v)[3], const double* u, int n,
                       double* out)
{
    for (int i = 0; i < 3; ++i) {
        double s = 0.0;
        for (int k = 0; k < n; ++k)
            s += (map.jacobian[i][0] * v[k][0] + map.jacobian[i][1] * v[k][1] +
                  map.jacobian[i][2] * v[k][2]) *
                 u[k];
        out[i] += s / map.det;
    }
}

void zero3(double* out)
{
    out[0] = out[1] = out[2] = 0.0;
}

// Coefficient of a facet: its link value, plus a non-zero facet value.
double facet_coefficient(const fem3d_Facet* f, const double* facet_values, bool& any)
{
    double c = 0.0;
    if (f->links) {
        c = f->links->value;
        any = true;
    }
    if (facet_values && facet_values[f->id] != 0.0) {
        c += facet_values[f->id];
        any = true;
    }
    return c;
}

// The facet field sum_k J w_k c_k / det J of the tetrahedron at a local point.
void add_tetra_facet_field(const fem3d_Tetra& t, double xi, double eta, double zeta,
                           const double* facet_values, double* out)
{
    double c[4];
    bool any = false;
    for (int k = 0; k < 4; ++k)
        c[k] = facet_coefficient(t.facets[k], facet_values, any);
    if (!any)
        return;
    double w[4][3];
    for (int k = 0; k < 4; ++k)
        vd::evaluate(vd::kFacetFunction[k], xi, eta, zeta, w[k]);
    add_contravariant(tetra_map(t), w, c, 4, out);
}

// Displacement gradient G[d][j] = du_d / dx_j of the first n_grad of n
// values per point.
void displacement_gradient(const fem3d_Tetra& t, const double* nodal, int n, int n_grad,
                           double G[3][3])
{
    const fem_Jacobian3 map = tetra_map(t);
    for (int d = 0; d < 3; ++d)
        for (int j = 0; j < 3; ++j)
            G[d][j] = 0.0;
    for (int k = 0; k < 4; ++k) {
        const double* g = vd::kNodalGradient[k];
        double grad[3];
        for (int j = 0; j < 3; ++j)
            grad[j] = map.jinv[j][0] * g[0] + map.jinv[j][1] * g[1] + map.jinv[j][2] * g[2];
        const int base = t.vertices[k]->id * n;
        for (int d = 0; d < n_grad; ++d)
            for (int j = 0; j < 3; ++j)
                G[d][j] += grad[j] * nodal[base + d];
    }
}

void strain_from_gradient(const double G[3][3], double* out)
{
    out[0] = G[0][0];
    out[1] = G[1][1];
    out[2] = G[2][2];
    out[3] = (G[1][2] + G[2][1]) / 2.0;
    out[4] = (G[0][2] + G[2][0]) / 2.0;
    out[5] = (G[0][1] + G[1][0]) / 2.0;
}

// Length of the edge joining local vertices a and b.
double edge_length(fem3d_Tetra& t, int a, int b)
{
    for (int k = 0; k < 6; ++k) {
        const int* e = vd::kTetraEdgeVertices[k];
        if ((e[0] == a && e[1] == b) || (e[0] == b && e[1] == a))
            return t.edges[k]->length();
    }
    return 0.0;
}

// Reference facet functions of the prism (unit triangle times -1/2..1/2)
// and of the brick [-1, 1]^3, as constant and xi, eta, zeta parts.
constexpr vd::AffineVector kPrismFacet[5] = {
    {{{0, 0, 1}, {0, 0, 0}, {0, 0, 0}, {0, 0, -2}}},
    {{{0, 0, 1}, {0, 0, 0}, {0, 0, 0}, {0, 0, 2}}},
    {{{0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 0, 0}}},
    {{{-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}}},
    {{{0, 0, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 0, 0}}},
};
constexpr vd::AffineVector kHexaFacet[6] = {
    {{{0.125, 0, 0}, {-0.125, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
    {{{0.125, 0, 0}, {0.125, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
    {{{0, 0.125, 0}, {0, 0, 0}, {0, -0.125, 0}, {0, 0, 0}}},
    {{{0, 0.125, 0}, {0, 0, 0}, {0, 0.125, 0}, {0, 0, 0}}},
    {{{0, 0, 0.125}, {0, 0, 0}, {0, 0, 0}, {0, 0, -0.125}}},
    {{{0, 0, 0.125}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0.125}}},
};

// The facet field of link values of a prism or hexahedron whose map is
// built from the four given vertices with the mapping kind.
template <int F>
void link_facet_field(fem3d_Facet* const (&facets)[F], const fem3d_Point* const v[4], int kind,
                      const vd::AffineVector (&table)[F], double xi, double eta, double zeta,
                      double* out)
{
    zero3(out);
    double c[F];
    double w[F][3];
    bool any = false;
    for (int k = 0; k < F; ++k) {
        c[k] = facet_coefficient(facets[k], nullptr, any);
        vd::evaluate(table[k], xi, eta, zeta, w[k]);
    }
    if (!any)
        return;
    const fem_Jacobian3 map(v[0], v[1], v[2], v[3], kind);
    add_contravariant(map, w, c, F, out);
}

} // namespace

namespace {

// The gradient of the nodal values over t, through t's map.
void nodal_gradient(const fem3d_Tetra& t, const fem_Jacobian3& map, const double* nodal,
                    double* out)
{
    double u[4];
    for (int k = 0; k < 4; ++k)
        u[k] = nodal ? nodal[t.vertices[k]->id] : 0.0; // no array: no nodal part
    zero3(out);
    add_covariant(map, vd::kNodalGradient, u, 4, out);
}

} // namespace

void fem3d_Tetra::grad_field(double* out, double, double, double, const double* nodal,
                             const double*)
{
    nodal_gradient(*this, tetra_map(*this), nodal, out);
}

void fem3d_Tetra::one_form_field(double* out, double xi, double eta, double zeta,
                                 const double* nodal, const double*, const double* edge)
{
    double u[6];
    double w[6][3];
    for (int k = 0; k < 6; ++k) {
        u[k] = edge ? edge[edges[k]->id] : 0.0; // no array: no edge part
        vd::evaluate(vd::kEdgeFunction[k], xi, eta, zeta, w[k]);
    }
    const fem_Jacobian3 map = tetra_map(*this); // one map for both parts
    zero3(out);
    add_covariant(map, w, u, 6, out);
    double g[3];
    nodal_gradient(*this, map, nodal, g);
    for (int i = 0; i < 3; ++i)
        out[i] += g[i];
}

void fem3d_Tetra::curl_field(double* out, double, double, double, const double* edge, double**)
{
    double u[6];
    for (int k = 0; k < 6; ++k)
        u[k] = edge ? edge[edges[k]->id] : 0.0;
    zero3(out);
    add_contravariant(tetra_map(*this), vd::kEdgeCurl, u, 6, out);
}

void fem3d_Tetra::two_form_field(double* out, double xi, double eta, double zeta,
                                 const double* edge, double** unread, const double* facet)
{
    double curl[3];
    curl_field(curl, xi, eta, zeta, edge, unread);
    zero3(out);
    add_tetra_facet_field(*this, xi, eta, zeta, facet, out);
    for (int i = 0; i < 3; ++i)
        out[i] += curl[i];
}

void fem3d_Tetra::strain_field(double* out, double, double, double, const double* nodal,
                               const double*)
{
    double G[3][3];
    displacement_gradient(*this, nodal, fem3d_Point::get_max_num_dof(), 3, G);
    strain_from_gradient(G, out);
}

void fem3d_Tetra::strain_piezo_field(double* out, double, double, double, const double* nodal,
                                     const double*)
{
    const int n = fem3d_Point::get_max_num_dof();
    double G[3][3];
    displacement_gradient(*this, nodal, n, std::min(n - 1, 3), G);
    strain_from_gradient(G, out);
}

void fem3d_Tetra::grad_field(double* out, double, double, double)
{
    zero3(out);
}

void fem3d_Tetra::one_form_field(double* out, double, double, double)
{
    zero3(out);
}

void fem3d_Tetra::curl_field(double* out, double, double, double)
{
    zero3(out);
}

void fem3d_Tetra::two_form_field(double* out, double xi, double eta, double zeta)
{
    zero3(out);
    add_tetra_facet_field(*this, xi, eta, zeta, nullptr, out);
}

void fem3d_Tetra::get_local_coordinates(double x, double y, double z, double& xi, double& eta,
                                        double& zeta)
{
    const fem_Jacobian3 map = tetra_map(*this);
    const double r[3] = {x - vertices[0]->x, y - vertices[0]->y, z - vertices[0]->z};
    // Row k of J^-1 is column k of K.
    double local[3];
    for (int k = 0; k < 3; ++k)
        local[k] = map.jinv[0][k] * r[0] + map.jinv[1][k] * r[1] + map.jinv[2][k] * r[2];
    xi = local[0];
    eta = local[1];
    zeta = local[2];
}

void fem3d_Tetra::get_local_coordinates(const fem3d_Point* p, double& xi, double& eta, double& zeta)
{
    get_local_coordinates(p->x, p->y, p->z, xi, eta, zeta);
}

bool fem3d_Tetra::inside_test(double x, double y, double z)
{
    double xi, eta, zeta;
    get_local_coordinates(x, y, z, xi, eta, zeta);
    if (xi < 0.0 || eta < 0.0 || zeta < 0.0 || xi + eta + zeta > 1.0)
        return false;
    info();
    return true;
}

void fem3d_Tetra::get_solid_angle2(double* a0, double* a1, double* a2, double* a3)
{
    if (volume == 0.0) {
        const fem_Jacobian3 map(vertices[0], vertices[1], vertices[2], vertices[3], 0);
        volume = std::fabs(map.det) / 6.0;
        orientation = map.det > 0.0 ? 1.0 : -1.0;
    }
    double* const out[4] = {a0, a1, a2, a3};
    for (int a = 0; a < 4; ++a) {
        int o[3], n = 0;
        for (int v = 0; v < 4; ++v)
            if (v != a)
                o[n++] = v;
        const double lab = edge_length(*this, a, o[0]), lac = edge_length(*this, a, o[1]),
                     lad = edge_length(*this, a, o[2]);
        const double lbc = edge_length(*this, o[0], o[1]), lbd = edge_length(*this, o[0], o[2]),
                     lcd = edge_length(*this, o[1], o[2]);
        const double d = std::sqrt(((lab + lac) * (lab + lac) - lbc * lbc) *
                                   ((lab + lad) * (lab + lad) - lbd * lbd) *
                                   ((lac + lad) * (lac + lad) - lcd * lcd));
        *out[a] = 2.0 * std::asin(12.0 * volume / d) * kRadiansToDegrees;
    }
}

void fem3d_Tetra::get_solid_angle(double* a0, double* a1, double* a2, double* a3)
{
    // Normals with the orientation +1 for facets 0 and 2, -1 for 1 and 3:
    // all four then point to the same side of their facets.
    double n[4][3];
    for (int k = 0; k < 4; ++k) {
        const double s = (k == 0 || k == 2) ? 1.0 : -1.0;
        for (int c = 0; c < 3; ++c)
            n[k][c] = s * facets[k]->normal(c);
    }
    auto dihedral = [&](int a, int b) {
        const double c = -(n[a][0] * n[b][0] + n[a][1] * n[b][1] + n[a][2] * n[b][2]);
        return std::acos(std::clamp(c, -1.0, 1.0)) * kRadiansToDegrees;
    };
    const double d01 = dihedral(0, 1), d02 = dihedral(0, 2), d03 = dihedral(0, 3);
    const double d12 = dihedral(1, 2), d13 = dihedral(1, 3), d23 = dihedral(2, 3);
    *a0 = d01 + d02 + d12 - 180.0;
    *a1 = d01 + d03 + d13 - 180.0;
    *a2 = d02 + d03 + d23 - 180.0;
    *a3 = d12 + d13 + d23 - 180.0;
}

void fem3d_Prism::grad_field(double* out, double, double, double)
{
    zero3(out);
}

void fem3d_Prism::one_form_field(double* out, double, double, double)
{
    zero3(out);
}

void fem3d_Prism::curl_field(double* out, double, double, double)
{
    zero3(out);
}

void fem3d_Prism::two_form_field(double* out, double xi, double eta, double zeta)
{
    const fem3d_Point* const v[4] = {vertices[0], vertices[1], vertices[2], vertices[3]};
    link_facet_field(facets, v, 1, kPrismFacet, xi, eta, zeta, out);
}

void fem3d_Hexa::grad_field(double* out, double, double, double)
{
    zero3(out);
}

void fem3d_Hexa::one_form_field(double* out, double, double, double)
{
    zero3(out);
}

void fem3d_Hexa::curl_field(double* out, double, double, double)
{
    zero3(out);
}

void fem3d_Hexa::two_form_field(double* out, double xi, double eta, double zeta)
{
    const fem3d_Point* const v[4] = {vertices[0], vertices[1], vertices[3], vertices[4]};
    link_facet_field(facets, v, 2, kHexaFacet, xi, eta, zeta, out);
}
