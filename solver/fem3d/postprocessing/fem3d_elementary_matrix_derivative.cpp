// Element-matrix derivatives under a corner move. Each matrix is written
// once as a function of the volume V and the barycentric gradients g_k and
// evaluated on first-order (value, derivative) pairs, so the product rule
// is applied by the arithmetic rather than by hand for every entry.
#include "fem3d_elementary_matrix_derivative.h"

#include "fem3d_Basis.h"
#include "fem3d_Domain.h"
#include "fem3d_Element.h"
#include "fem3d_Point.h"
#include "fem_Material.h"
#include "yException3D.h"

#include "detail/whitney_tables.h"

#include <algorithm>
#include <cmath>

namespace {

// A value with its derivative along the corner move.
struct Dual {
    double v = 0.0;
    double d = 0.0;
};

Dual operator+(Dual a, Dual b) { return {a.v + b.v, a.d + b.d}; }
Dual operator-(Dual a, Dual b) { return {a.v - b.v, a.d - b.d}; }
Dual operator*(Dual a, Dual b) { return {a.v * b.v, a.d * b.v + a.v * b.d}; }
Dual operator*(double s, Dual a) { return {s * a.v, s * a.d}; }
Dual operator/(Dual a, Dual b) { return {a.v / b.v, (a.d * b.v - a.v * b.d) / (b.v * b.v)}; }

// Local edges (a, b), w = lambda_a g_b - lambda_b g_a.
constexpr int kEdges[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
// Two one-form unknowns on each of the four facets.
constexpr int kMaxFacetPairs = 8;

[[noreturn]] void refuse(const char* what)
{
    throw yException3D(11, 0, "%s: not available in this build", what);
}

} // namespace

fem3d_elementary_matrix_derivative::fem3d_elementary_matrix_derivative(
    short kind_, double coefficient_, fem3d_Element* element_, const fem3d_Basis* table_, int node_,
    const int direction_[3], double** matrix_, double scale, int /*form*/)
    : kind(kind_), coefficient(coefficient_), element(element_), table(table_), node(node_),
      direction{direction_[0], direction_[1], direction_[2]}, matrix(matrix_), scaling_factor(scale)
{
    const fem3d_Domain* domain = element->domain;
    n_edge_nodal = domain ? domain->n_mid_edge_dof : 0;
    n_nodal = domain ? domain->n_node_dof : 4;
    n_facet_pair = domain ? domain->n_facet_dof : 0;
    n_one_form = 10;
    if (element->kind != 0 || element->n_vertices != 4)
        throw yException3D(11, 0, "element-matrix derivative of element %d (a prism or hexahedron): not available in this build",
                           element->id);
    if (node < 0 || node > 3)
        throw yException3D(3, 1050031, "element-matrix derivative: corner %d outside 0 .. 3", node);
    if (coefficient == 0.0 && domain && domain->material)
        coefficient = domain->material->get_material(kind);
    if (coefficient == 0.0)
        throw yException3D(11, 1050016, "element-matrix derivative of element %d: coefficient %d is zero", element->id,
                           kind);
    coefficient *= scale;
    // Edge vectors e_j = P_j - P_0 and the gradients g_j = c_j / det
    // (c_1 = e_2 x e_3 and cyclic), g_0 = -(g_1 + g_2 + g_3).
    const fem3d_Point* const* p = element->vertices;
    double e[3][3];
    for (int j = 0; j < 3; ++j) {
        e[j][0] = p[j + 1]->x - p[0]->x;
        e[j][1] = p[j + 1]->y - p[0]->y;
        e[j][2] = p[j + 1]->z - p[0]->z;
    }
    const auto cross = [](const double* a, const double* b, double* out) {
        out[0] = a[1] * b[2] - a[2] * b[1];
        out[1] = a[2] * b[0] - a[0] * b[2];
        out[2] = a[0] * b[1] - a[1] * b[0];
    };
    double c[3][3];
    cross(e[1], e[2], c[0]);
    cross(e[2], e[0], c[1]);
    cross(e[0], e[1], c[2]);
    const double det = e[0][0] * c[0][0] + e[0][1] * c[0][1] + e[0][2] * c[0][2];
    if (det == 0.0)
        throw yException3D(7, 1050013, "element-matrix derivative: element %d is flat", element->id);
    for (int k = 0; k < 3; ++k) {
        gradient_[0][k] = 0.0;
        for (int j = 0; j < 3; ++j) {
            gradient_[j + 1][k] = c[j][k] / det;
            gradient_[0][k] -= c[j][k] / det;
        }
    }
    volume_ = std::fabs(det) / 6.0;
    int d = 0;
    while (d < 3 && direction[d] == 0)
        ++d;
    if (d == 3)
        throw yException3D(3, 1050031, "element-matrix derivative: no direction selected");
    d_volume_ = volume_ * gradient_[node][d];
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 3; ++i)
            d_gradient_[k][i] = -gradient_[k][d] * gradient_[node][i];
}

namespace {

struct Geometry {
    Dual volume;
    Dual g[4][3];
    Dual dot(int a, int b) const
    {
        return g[a][0] * g[b][0] + g[a][1] * g[b][1] + g[a][2] * g[b][2];
    }
};

} // namespace

void fem3d_elementary_matrix_derivative::nodal_stiffness_derivative()
{
    if (n_edge_nodal > 0)
        refuse("the nodal stiffness derivative of second-order elements");
    Geometry geo{{volume_, d_volume_}, {}};
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 3; ++i)
            geo.g[k][i] = {gradient_[k][i], d_gradient_[k][i]};
    rows = cols = 4;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            matrix[i][j] = coefficient * (geo.volume * geo.dot(i, j)).d;
}

void fem3d_elementary_matrix_derivative::coenergy_derivative_matrix()
{
    if (n_edge_nodal > 0)
        refuse("the co-energy derivative of second-order elements");
    Geometry geo{{volume_, d_volume_}, {}};
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 3; ++i)
            geo.g[k][i] = {gradient_[k][i], d_gradient_[k][i]};
    // Int lambda_i lambda_j = V (1 + delta_ij) / 20.
    const auto integral = [&](int i, int j) { return (i == j ? 2.0 / 20.0 : 1.0 / 20.0) * geo.volume; };
    rows = cols = 6;
    for (int e = 0; e < 6; ++e)
        for (int f = 0; f < 6; ++f) {
            const int a = kEdges[e][0], b = kEdges[e][1], c = kEdges[f][0], d = kEdges[f][1];
            const Dual m = integral(a, c) * geo.dot(b, d) - integral(a, d) * geo.dot(b, c) -
                           integral(b, c) * geo.dot(a, d) + integral(b, d) * geo.dot(a, c);
            matrix[e][f] = coefficient * m.d;
        }
}

namespace {

// The metric G = J^T J of the element map (columns e_j = P_{j+1} - P_0)
// and |det J|, each with its derivative along the corner move.
struct Metric {
    Dual g[3][3];
    Dual det;
};

Metric metric_of(const fem3d_Element& el, int node, int d, double volume, double d_volume)
{
    Dual e[3][3];  // e[i][j]: component i of e_j
    const fem3d_Point* const* p = el.vertices;
    for (int j = 0; j < 3; ++j) {
        const double v[3] = {p[j + 1]->x - p[0]->x, p[j + 1]->y - p[0]->y, p[j + 1]->z - p[0]->z};
        for (int i = 0; i < 3; ++i)
            e[i][j] = {v[i], i == d ? (node == j + 1 ? 1.0 : node == 0 ? -1.0 : 0.0) : 0.0};
    }
    Metric m;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            m.g[a][b] = e[0][a] * e[0][b] + e[1][a] * e[1][b] + e[2][a] * e[2][b];
    m.det = {6.0 * volume, 6.0 * d_volume};
    return m;
}

int moved_axis(const int* direction)
{
    return direction[0] ? 0 : direction[1] ? 1 : 2;
}

} // namespace

namespace {

// sum_ab block[a][b] G_ab with the metric's derivative carried along.
Dual contract(const double (&block)[3][3], const Metric& m)
{
    Dual sum;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            sum = sum + block[a][b] * m.g[a][b];
    return sum;
}

// u^T G v.
Dual quadratic(const double* u, const Metric& m, const double* v)
{
    Dual sum;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            sum = sum + (u[a] * v[b]) * m.g[a][b];
    return sum;
}

} // namespace

void fem3d_elementary_matrix_derivative::require_pair_tables(const char* what) const
{
    if (table == nullptr)
        throw yException3D(11, 1050016, "%s of element %d: no reference table", what, element->id);
    if (n_facet_pair < 0 || n_facet_pair > kMaxFacetPairs)
        throw yException3D(3, 1050031, "%s of element %d: %d facet-pair unknowns (at most %d)", what, element->id,
                           n_facet_pair, kMaxFacetPairs);
}

// Flux side: [F, C^T; C, P] / (c det J) over the facet functions F_i and
// the curls of the facet-pair functions, F_ij = Int F_i . F_j (reference,
// with G), C_mj = Int curl N_m . F_j, P_ml = Int curl N_m . curl N_l.
void fem3d_elementary_matrix_derivative::energy_derivative_matrix()
{
    require_pair_tables("energy derivative");
    const Metric m = metric_of(*element, node, moved_axis(direction), volume_, d_volume_);
    const Dual scale = m.det * Dual{coefficient, 0.0};
    const int n = 4 + n_facet_pair;
    rows = cols = n;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            matrix[i][j] = (contract(table->face_face[i][j], m) / scale).d;
    for (int p = 0; p < n_facet_pair; ++p) {
        for (int j = 0; j < 4; ++j)
            matrix[4 + p][j] = matrix[j][4 + p] = (contract(table->curl2_face[p][j], m) / scale).d;
        for (int l = 0; l < n_facet_pair; ++l)
            matrix[4 + p][4 + l] = (contract(table->curl2_curl2[p][l], m) / scale).d;
    }
}

// Edge side: the curl-curl matrix of the six edge functions (reference
// curls constant, volume 1/6) and the facet-pair functions, all / (c det J).
void fem3d_elementary_matrix_derivative::one_form_stiffness_derivative()
{
    namespace vd = voluna::detail;
    if (n_facet_pair > 0)
        require_pair_tables("curl-curl derivative");
    const Metric m = metric_of(*element, node, moved_axis(direction), volume_, d_volume_);
    const Dual scale = m.det * Dual{coefficient, 0.0};
    const int n = 6 + n_facet_pair;
    rows = cols = std::max(n_one_form, n);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            matrix[i][j] = 0.0;
    rows = cols = n;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
            matrix[i][j] = (quadratic(vd::kEdgeCurl[i], m, vd::kEdgeCurl[j]) / (6.0 * scale)).d;
    for (int p = 0; p < n_facet_pair; ++p) {
        for (int i = 0; i < 6; ++i)
            matrix[i][6 + p] = matrix[6 + p][i] = (quadratic(vd::kEdgeCurl[i], m, table->curl2_int[p]) / scale).d;
        for (int l = 0; l < n_facet_pair; ++l)
            matrix[6 + p][6 + l] = (contract(table->curl2_curl2[p][l], m) / scale).d;
    }
}
