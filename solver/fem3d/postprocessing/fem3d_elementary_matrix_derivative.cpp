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

#include "detail/error_codes.h"
#include "detail/whitney_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// A value with its derivative along the corner move.
struct Dual {
    // Both parts default to zero, so a bare Dual can start a sum, as contract and quadratic do. A
    // quantity that does not change with the move is written {c, 0.0}.
    double v = 0.0;
    double d = 0.0;
};

Dual operator+(Dual a, Dual b)
{
    return {a.v + b.v, a.d + b.d};
}
Dual operator-(Dual a, Dual b)
{
    return {a.v - b.v, a.d - b.d};
}
Dual operator*(Dual a, Dual b)
{
    // Product rule: {2, 3} * {5, 7} gives the value 10 and the derivative 3 * 5 + 2 * 7 = 29.
    return {a.v * b.v, a.d * b.v + a.v * b.d};
}
Dual operator*(double s, Dual a)
{
    // A plain double factor counts as constant along the move, so it scales both parts and adds no
    // derivative term of its own.
    return {s * a.v, s * a.d};
}
Dual operator/(Dual a, Dual b)
{
    // Quotient rule: {6, 1} / {2, 1} gives the value 3 and the derivative (1 * 2 - 6 * 1) / 4 =
    // -1. The divisor's value must not be zero.
    return {a.v / b.v, (a.d * b.v - a.v * b.d) / (b.v * b.v)};
}

// Local edges (a, b), w = lambda_a g_b - lambda_b g_a.
constexpr int kEdges[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
// Two one-form unknowns on each of the four facets.
constexpr int kMaxFacetPairsMatrixDerivative = 8;
constexpr int kFlatElementTypeElementaryMatrixDerivative = 7;
constexpr int kFlatElementCodeElementaryMatrixDerivative = 1050013;

// Six second-order nodal functions on the edges.
constexpr int kMaxEdgeNodal = 6;

// The components of out are stored while a and b are still being read, so out must not overlap
// either input.
void cross(const double* a, const double* b, double* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

double dot(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

} // namespace

// Derivative along one move of a single corner. This path stops at first-order data;
// metric_derivative is filled by the constructor that takes two corner sets.
fem3d_elementary_matrix_derivative::fem3d_elementary_matrix_derivative(
    short kind_, double coefficient_, fem3d_Element* element_, const fem3d_Basis* table_, int node_,
    const int direction_[3], double** matrix_, double scale, int /*form*/)
    : kind(kind_), coefficient(coefficient_), element(element_), table(table_),
      node(node_), direction{direction_[0], direction_[1], direction_[2]}, matrix(matrix_),
      scaling_factor(scale)
{
    // Has to come before corner[node] is written below, since node indexes a four-entry array
    // there.
    if (node < 0 || node > 3)
        throw yException3D(voluna::detail::kModelRecordType, voluna::detail::kModelRecordCode,
                           "element-matrix derivative: corner %d outside 0 .. 3", node);
    if (direction[0] == 0 && direction[1] == 0 && direction[2] == 0)
        throw yException3D(voluna::detail::kModelRecordType, voluna::detail::kModelRecordCode,
                           "element-matrix derivative: no direction selected");
    // The single corner becomes a set of flags, node 2 giving {0, 0, 1, 0}, so that both
    // constructors can share prepare.
    int corner[4] = {0, 0, 0, 0};
    corner[node] = 1;
    prepare(corner, direction);
}

// Takes two moves, each shifting a whole set of corners. The element matrices follow the first
// move; the second one enters only metric_derivative, in slots 1 and 2. The node value -1 records
// that no single corner is meant.
fem3d_elementary_matrix_derivative::fem3d_elementary_matrix_derivative(
    short kind_, double coefficient_, fem3d_Element* element_, const fem3d_Basis* table_,
    const int first_set[4], const int first_direction[3], const int second_set[4],
    const int second_direction[3], double** matrix_, double scale, int /*form*/)
    : kind(kind_), coefficient(coefficient_), element(element_), table(table_),
      node(-1), direction{first_direction[0], first_direction[1], first_direction[2]},
      matrix(matrix_), scaling_factor(scale)
{
    // Any nonzero flag is stored as selected, so a corner moves once whatever number marks it.
    for (int k = 0; k < 4; ++k) {
        node_set[0][k] = first_set[k] != 0;
        node_set[1][k] = second_set[k] != 0;
    }
    for (int d = 0; d < 3; ++d) {
        set_direction[0][d] = first_direction[d];
        set_direction[1][d] = second_direction[d];
    }
    // The order matters: inverse_metric_derivatives reads the gradient_ and velocity_ values that
    // prepare computes for the first move.
    prepare(node_set[0], set_direction[0]);
    inverse_metric_derivatives(node_set[1], set_direction[1]);
}

// Fixes the block sizes and the coefficient, then computes volume, barycentric gradients, corner
// velocities and the first derivatives of volume and gradients. The matrix methods read these
// members, so they hold for the corner positions found at construction.
void fem3d_elementary_matrix_derivative::prepare(const int* moved, const int* along)
{
    const fem3d_Domain* domain = element->domain;
    // Without a domain the element counts as plain first order: four corner unknowns and no
    // edge-node or facet-pair unknowns.
    n_edge_nodal = domain ? domain->n_mid_edge_dof : 0;
    n_nodal = domain ? domain->n_node_dof : 4;
    n_facet_pair = domain ? domain->n_facet_dof : 0;
    // one_form_stiffness_derivative uses this as the smallest extent it clears; it is not the
    // number of rows that method reports.
    n_one_form = 10;
    // Everything below assumes four corners, so other shapes are refused before the vertices are
    // read.
    if (element->kind != 0 || element->n_vertices != 4)
        throw yException3D(voluna::detail::kLaterBuildType, voluna::detail::kLaterBuildCode,
                           "element-matrix derivative of element %d (a prism or hexahedron): not "
                           "available in this build",
                           element->id);
    // A coefficient of zero from the caller means "take the material's value for kind"; a nonzero
    // one takes precedence over the material.
    if (coefficient == 0.0 && domain && domain->material)
        coefficient = domain->material->get_material(kind);
    // Still zero after the lookup is an error, because the flux-side matrices divide by the
    // coefficient.
    if (coefficient == 0.0)
        throw yException3D(voluna::detail::kNoTableType, voluna::detail::kNoTableCode,
                           "element-matrix derivative of element %d: coefficient %d is zero",
                           element->id, kind);
    // Applied after the lookup, so a passed value and a material value are scaled alike, and once.
    // Gradient-side matrices grow with the scale, while flux-side ones shrink with it.
    coefficient *= scaling_factor;
    // Edge vectors e_j = P_j - P_0 and the gradients g_j = c_j / det
    // (c_1 = e_2 x e_3 and cyclic), g_0 = -(g_1 + g_2 + g_3).
    const fem3d_Point* const* p = element->vertices;
    double e[3][3];
    for (int j = 0; j < 3; ++j) {
        e[j][0] = p[j + 1]->x - p[0]->x;
        e[j][1] = p[j + 1]->y - p[0]->y;
        e[j][2] = p[j + 1]->z - p[0]->z;
    }
    double c[3][3];
    // The indices here are zero-based: e[j] runs from corner 0 to corner j + 1, and c[j] / det is
    // the gradient belonging to corner j + 1.
    cross(e[1], e[2], c[0]);
    cross(e[2], e[0], c[1]);
    cross(e[0], e[1], c[2]);
    // This determinant keeps its sign, which depends on the corner numbering.
    const double det = e[0][0] * c[0][0] + e[0][1] * c[0][1] + e[0][2] * c[0][2];
    if (det == 0.0)
        throw yException3D(kFlatElementTypeElementaryMatrixDerivative,
                           kFlatElementCodeElementaryMatrixDerivative,
                           "element-matrix derivative: element %d is flat", element->id);
    // The four barycentric coordinates sum to one, so their gradients sum to zero and g_0 follows
    // from the others. On the unit tetrahedron g_1 = (1, 0, 0) and g_0 = (-1, -1, -1).
    for (int k = 0; k < 3; ++k) {
        gradient_[0][k] = 0.0;
        for (int j = 0; j < 3; ++j) {
            gradient_[j + 1][k] = c[j][k] / det;
            gradient_[0][k] -= c[j][k] / det;
        }
    }
    // The volume takes the absolute value while the gradients divide by the signed determinant, so
    // both come out right for either orientation of the corners.
    volume_ = std::fabs(det) / 6.0;
    // Each selected corner moves with the direction's integer entries as its velocity,
    // unnormalised, so a direction of {0, 0, 2} doubles the derivatives of {0, 0, 1}.
    for (int m = 0; m < 4; ++m)
        for (int d = 0; d < 3; ++d)
            velocity_[m][d] = moved[m] ? along[d] : 0.0;
    // The velocity is interpolated linearly from the corners, so dV = V div v = V times the sum of
    // g_m . v_m. On the unit tetrahedron with corner 1 moving along x this is 1/6 * 1, matching V
    // = X/6 for that corner at distance X.
    d_volume_ = 0.0;
    for (int m = 0; m < 4; ++m)
        d_volume_ += volume_ * dot(gradient_[m], velocity_[m]);
    // Uses dg_k = -sum_m (g_k . v_m) g_m. In the same example dg_1 = (-1, 0, 0), the derivative of
    // 1/X at X = 1, and dg_0 = (1, 0, 0), so the gradients still sum to zero.
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 3; ++i) {
            d_gradient_[k][i] = 0.0;
            for (int m = 0; m < 4; ++m)
                d_gradient_[k][i] -= dot(gradient_[k], velocity_[m]) * gradient_[m][i];
        }
}

namespace {

using Dual3 = Dual[3][3];

struct Geometry {
    Dual volume;
    Dual g[4][3];
    Dual dot(int a, int b) const
    {
        return g[a][0] * g[b][0] + g[a][1] * g[b][1] + g[a][2] * g[b][2];
    }
    // (J^T J)^-1 = J^-1 J^-T, whose entries are g_{a+1} . g_{b+1}.
    void inverse_metric(Dual3& h) const
    {
        // The gradient of corner 0 is left out because the reference coordinates are the
        // barycentric coordinates of corners 1 to 3.
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                h[a][b] = dot(a + 1, b + 1);
    }
};

// sum_ab block[a][b] m_ab with the derivative carried along.
Dual contract(const double (&block)[3][3], const Dual3& m)
{
    // All nine entries are summed, so the block does not have to be symmetric.
    Dual sum;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            sum = sum + block[a][b] * m[a][b];
    return sum;
}

// u^T m v.
Dual quadratic(const double* u, const Dual3& m, const double* v)
{
    // Equals contract with the block u v^T. It serves where one or both functions have a constant
    // reference gradient or curl that can be taken out of the integral.
    Dual sum;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            sum = sum + (u[a] * v[b]) * m[a][b];
    return sum;
}

// The metric G = J^T J of the element map (columns e_j = P_{j+1} - P_0)
// and |det J|, each with its derivative along the corner velocities.
struct Metric {
    Dual3 g;
    Dual det;
};

// Counterpart of geometry_of for the flux side, which needs G itself instead of its inverse.
// Positions are read from the element again; velocities and volume come from prepare.
Metric metric_of(const fem3d_Element& el, const double (&velocity)[4][3], double volume,
                 double d_volume)
{
    Dual e[3][3]; // e[i][j]: component i of e_j
    const fem3d_Point* const* p = el.vertices;
    for (int j = 0; j < 3; ++j) {
        const double v[3] = {p[j + 1]->x - p[0]->x, p[j + 1]->y - p[0]->y, p[j + 1]->z - p[0]->z};
        // An edge changes by the difference of its end velocities: moving corner 0 alters all
        // three edges with a minus sign, and moving all four corners together alters none.
        for (int i = 0; i < 3; ++i)
            e[i][j] = {v[i], velocity[j + 1][i] - velocity[0][i]};
    }
    Metric m;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            m.g[a][b] = e[0][a] * e[0][b] + e[1][a] * e[1][b] + e[2][a] * e[2][b];
    // prepare stores the volume as |det J| / 6, so the factor 6 restores |det J| and, being
    // constant, its derivative as well.
    m.det = {6.0 * volume, 6.0 * d_volume};
    return m;
}

} // namespace

namespace {

// The inverse metric and c |det J| of the gradient-side table forms.
struct GradientSide {
    Dual3 h;
    Dual scale;
    // 6 c V equals c |det J|. The coefficient enters with a zero derivative, so a material value
    // is held fixed while the corner moves.
    GradientSide(const Geometry& geo, double coefficient)
        : scale(Dual{6.0 * coefficient, 0.0} * geo.volume)
    {
        geo.inverse_metric(h);
    }
};

// Pairs each value from prepare with its derivative, after which the matrix methods can write the
// undifferentiated formula and take .d at the end.
Geometry geometry_of(double volume, double d_volume, const double (&g)[4][3],
                     const double (&dg)[4][3])
{
    Geometry geo{{volume, d_volume}, {}};
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 3; ++i)
            geo.g[k][i] = {g[k][i], dg[k][i]};
    return geo;
}

} // namespace

// Shared gate of the matrix methods, run before they store any entry. The count is checked here
// because it later serves as a loop bound into the table and the output matrix.
void fem3d_elementary_matrix_derivative::require_blocks(const char* what, bool needs_table,
                                                        int count, int most,
                                                        const char* unknowns) const
{
    if (needs_table && table == nullptr)
        throw yException3D(voluna::detail::kNoTableType, voluna::detail::kNoTableCode,
                           "%s of element %d: no reference table", what, element->id);
    if (count < 0 || count > most)
        throw yException3D(voluna::detail::kModelRecordType, voluna::detail::kModelRecordCode,
                           "%s of element %d: %d %s unknowns (at most %d)", what, element->id,
                           count, unknowns, most);
}

void fem3d_elementary_matrix_derivative::require_nodal_tables(const char* what) const
{
    // The corner functions have a closed form, so a missing table is accepted as long as there are
    // no edge-node unknowns.
    require_blocks(what, n_edge_nodal > 0, n_edge_nodal, kMaxEdgeNodal, "edge-node");
}

// Gradient side: c V g_i . g_j for the corners; the second-order functions
// through the table, c |det J| Int (J^-T grad s_k) . (J^-T grad v).
void fem3d_elementary_matrix_derivative::nodal_stiffness_derivative()
{
    require_nodal_tables("nodal stiffness derivative");
    const Geometry geo = geometry_of(volume_, d_volume_, gradient_, d_gradient_);
    namespace vd = voluna::detail;
    // Corners take indices 0 to 3 and edge-node functions follow from 4. The caller's matrix must
    // have room for this many rows and columns.
    rows = cols = 4 + n_edge_nodal;
    // With corner 1 of the unit tetrahedron moving along x, entry (1, 1) is c times dV * 1 + V * 2
    // g_1 . dg_1 = 1/6 - 2/6 = -1/6, the derivative of 1/(6X) at X = 1.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            matrix[i][j] = coefficient * (geo.volume * geo.dot(i, j)).d;
    // The table may be null in this case, so the method has to leave before the blocks below read
    // it.
    if (n_edge_nodal == 0)
        return;
    const GradientSide side(geo, coefficient);
    for (int k = 0; k < n_edge_nodal; ++k) {
        // A corner function has a constant gradient, so only the integrated gradient of the
        // edge-node function is needed. One evaluation fills both mirrored entries.
        for (int i = 0; i < 4; ++i)
            matrix[i][4 + k] = matrix[4 + k][i] =
                (side.scale * quadratic(vd::kNodalGradient[i], side.h, table->grad2_int[k])).d;
        for (int l = 0; l < n_edge_nodal; ++l)
            matrix[4 + k][4 + l] = (side.scale * contract(table->grad2_grad2[k][l], side.h)).d;
    }
}

// Products of the six edge functions come first, in closed form from volume and gradients;
// edge-node functions follow from index 6 and go through the table.
void fem3d_elementary_matrix_derivative::coenergy_derivative_matrix()
{
    require_nodal_tables("co-energy derivative");
    const Geometry geo = geometry_of(volume_, d_volume_, gradient_, d_gradient_);
    // Int lambda_i lambda_j = V (1 + delta_ij) / 20.
    const auto integral = [&](int i, int j) {
        // Gives V/10 for equal corners and V/20 for different ones, as a Dual, so the change of
        // volume is carried along.
        return (i == j ? 2.0 / 20.0 : 1.0 / 20.0) * geo.volume;
    };
    rows = cols = 6 + n_edge_nodal;
    for (int e = 0; e < 6; ++e)
        for (int f = 0; f < 6; ++f) {
            // The four terms expand (lambda_a g_b - lambda_b g_a) . (lambda_c g_d - lambda_d g_c).
            // For e = f = 0 on the unit tetrahedron the value is V (1/10 + 1/20 + 1/20 + 3/10) =
            // 1/12, since g_1 . g_1 = 1, g_0 . g_1 = -1 and g_0 . g_0 = 3.
            const int a = kEdges[e][0], b = kEdges[e][1], c = kEdges[f][0], d = kEdges[f][1];
            const Dual m = integral(a, c) * geo.dot(b, d) - integral(a, d) * geo.dot(b, c) -
                           integral(b, c) * geo.dot(a, d) + integral(b, d) * geo.dot(a, c);
            matrix[e][f] = coefficient * m.d;
        }
    if (n_edge_nodal == 0)
        return;
    const GradientSide side(geo, coefficient);
    for (int k = 0; k < n_edge_nodal; ++k) {
        for (int j = 0; j < 6; ++j)
            matrix[6 + k][j] = matrix[j][6 + k] =
                (side.scale * contract(table->grad2_edge[k][j], side.h)).d;
        for (int l = 0; l < n_edge_nodal; ++l)
            matrix[6 + k][6 + l] = (side.scale * contract(table->grad2_grad2[k][l], side.h)).d;
    }
}

// Rows are the corners and then the edge-node functions, columns the six edges. The matrix is
// rectangular, so nothing is mirrored.
void fem3d_elementary_matrix_derivative::nodal_one_form_coupling_derivative()
{
    // Tested separately because require_nodal_tables lets a null table pass when there are no edge
    // nodes, yet grad_edge is read here in every case.
    if (table == nullptr)
        throw yException3D(voluna::detail::kNoTableType, voluna::detail::kNoTableCode,
                           "node-edge coupling derivative of element %d: no reference table",
                           element->id);
    require_nodal_tables("node-edge coupling derivative");
    const Geometry geo = geometry_of(volume_, d_volume_, gradient_, d_gradient_);
    const GradientSide side(geo, coefficient);
    rows = 4 + n_edge_nodal;
    cols = 6;
    for (int j = 0; j < 6; ++j) {
        for (int i = 0; i < 4; ++i)
            matrix[i][j] = (side.scale * contract(table->grad_edge[i][j], side.h)).d;
        for (int k = 0; k < n_edge_nodal; ++k)
            matrix[4 + k][j] = (side.scale * contract(table->grad2_edge[k][j], side.h)).d;
    }
}

// Covers the six edge functions alone, whatever the domain's other unknowns, so no count needs
// checking.
void fem3d_elementary_matrix_derivative::one_form_matrix_derivative()
{
    if (table == nullptr)
        throw yException3D(voluna::detail::kNoTableType, voluna::detail::kNoTableCode,
                           "edge mass derivative of element %d: no reference table", element->id);
    const Geometry geo = geometry_of(volume_, d_volume_, gradient_, d_gradient_);
    const GradientSide side(geo, coefficient);
    rows = cols = 6;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
            matrix[i][j] = (side.scale * contract(table->edge_edge[i][j], side.h)).d;
}

void fem3d_elementary_matrix_derivative::require_pair_tables(const char* what) const
{
    // The table is demanded even with no facet pairs, since the callers also read facet integrals
    // from it.
    require_blocks(what, true, n_facet_pair, kMaxFacetPairsMatrixDerivative, "facet-pair");
}

// Flux side: [F, C^T; C, P] / (c det J) over the facet functions F_i and
// the curls of the facet-pair functions, F_ij = Int F_i . F_j (reference,
// with G), C_mj = Int curl N_m . F_j, P_ml = Int curl N_m . curl N_l.
void fem3d_elementary_matrix_derivative::energy_derivative_matrix()
{
    require_pair_tables("energy derivative");
    const Metric m = metric_of(*element, velocity_, volume_, d_volume_);
    // Flux functions map as J F / det J, so their product brings G / det^2 and the volume element
    // one det back, leaving 1 / det. The quotient rule then accounts for both G and the
    // determinant changing.
    const Dual scale = m.det * Dual{coefficient, 0.0};
    const int n = 4 + n_facet_pair;
    rows = cols = n;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            matrix[i][j] = (contract(table->face_face[i][j], m.g) / scale).d;
    for (int p = 0; p < n_facet_pair; ++p) {
        for (int j = 0; j < 4; ++j)
            matrix[4 + p][j] = matrix[j][4 + p] =
                (contract(table->curl2_face[p][j], m.g) / scale).d;
        for (int l = 0; l < n_facet_pair; ++l)
            matrix[4 + p][4 + l] = (contract(table->curl2_curl2[p][l], m.g) / scale).d;
    }
}

// Writes the facet block alone, the same entries as the leading 4 by 4 block of
// energy_derivative_matrix; facet pairs add no rows here.
void fem3d_elementary_matrix_derivative::nodal_matrix_derivative()
{
    require_pair_tables("facet mass derivative");
    const Metric m = metric_of(*element, velocity_, volume_, d_volume_);
    const Dual scale = m.det * Dual{coefficient, 0.0};
    rows = cols = 4;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            matrix[i][j] = (contract(table->face_face[i][j], m.g) / scale).d;
}

// Edge side: the curl-curl matrix of the six edge functions (reference
// curls constant, volume 1/6) and the facet-pair functions, all / (c det J).
void fem3d_elementary_matrix_derivative::one_form_stiffness_derivative()
{
    namespace vd = voluna::detail;
    // Without facet pairs the edge curls come from constants, so no table is needed.
    if (n_facet_pair > 0)
        require_pair_tables("curl-curl derivative");
    const Metric m = metric_of(*element, velocity_, volume_, d_volume_);
    const Dual scale = m.det * Dual{coefficient, 0.0};
    const int n = 6 + n_facet_pair;
    // Here rows and cols serve first as the extent to clear, at least 10 by 10. The caller's
    // matrix must hold that much even when the result is 6 by 6; with 8 facet pairs it is 14 by
    // 14.
    rows = cols = std::max(n_one_form, n);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            matrix[i][j] = 0.0;
    // Back to the real size, which is what print and the caller see.
    rows = cols = n;
    // Both curls are constant on the reference tetrahedron, so the integral is their product times
    // its volume 1/6, hence the 6 in the divisor.
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
            matrix[i][j] = (quadratic(vd::kEdgeCurl[i], m.g, vd::kEdgeCurl[j]) / (6.0 * scale)).d;
    for (int p = 0; p < n_facet_pair; ++p) {
        for (int i = 0; i < 6; ++i)
            matrix[i][6 + p] = matrix[6 + p][i] =
                (quadratic(vd::kEdgeCurl[i], m.g, table->curl2_int[p]) / scale).d;
        for (int l = 0; l < n_facet_pair; ++l)
            matrix[6 + p][6 + l] = (contract(table->curl2_curl2[p][l], m.g) / scale).d;
    }
}

// Int curl N_i . F_k / (c det J): the edge curls are constant, so the
// table's facet integrals carry the facet functions.
void fem3d_elementary_matrix_derivative::one_form_two_form_coupling_derivative()
{
    namespace vd = voluna::detail;
    require_pair_tables("edge-facet coupling derivative");
    const Metric m = metric_of(*element, velocity_, volume_, d_volume_);
    const Dual scale = m.det * Dual{coefficient, 0.0};
    // Rows run over the six edges and then the facet pairs, columns over the four facets.
    rows = 6 + n_facet_pair;
    cols = 4;
    for (int k = 0; k < 4; ++k) {
        for (int i = 0; i < 6; ++i)
            matrix[i][k] = (quadratic(vd::kEdgeCurl[i], m.g, table->face_int[k]) / scale).d;
        for (int p = 0; p < n_facet_pair; ++p)
            matrix[6 + p][k] = (contract(table->curl2_face[p][k], m.g) / scale).d;
    }
}

// With G = J^T J and H = G^-1: dH = -H dG H along each move and the mixed
// second derivative H (dG1 H dG2 + dG2 H dG1 - d2G) H, d2G = dJ1^T dJ2 +
// dJ2^T dJ1 (G is quadratic in the corners).
void fem3d_elementary_matrix_derivative::inverse_metric_derivatives(const int* second_set,
                                                                    const int* second_direction)
{
    const fem3d_Point* const* p = element->vertices;
    double e[3][3], de[2][3][3]; // [j][i]: component i of e_j
    // Index order is edge first, component second, the reverse of metric_of, so that dot can take
    // whole edge vectors as rows.
    for (int j = 0; j < 3; ++j) {
        const double v[3] = {p[j + 1]->x - p[0]->x, p[j + 1]->y - p[0]->y, p[j + 1]->z - p[0]->z};
        for (int i = 0; i < 3; ++i) {
            e[j][i] = v[i];
            de[0][j][i] = velocity_[j + 1][i] - velocity_[0][i];
            // The second move's edge velocities are built from the arguments, because velocity_
            // holds the first move only.
            de[1][j][i] = (second_set[j + 1] ? second_direction[i] : 0) -
                          (second_set[0] ? second_direction[i] : 0);
        }
    }
    double h[3][3];
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            h[a][b] = dot(gradient_[a + 1], gradient_[b + 1]);
    double dg[2][3][3], d2g[3][3];
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            // Slot m is the change of G along move m, by the product rule on e_a . e_b.
            for (int m = 0; m < 2; ++m)
                dg[m][a][b] = dot(de[m][a], e[b]) + dot(e[a], de[m][b]);
            d2g[a][b] = dot(de[0][a], de[1][b]) + dot(de[1][a], de[0][b]);
        }
    // out is overwritten while x and y are read, so it must be a different array from both; the
    // calls below alternate t and u for that reason.
    const auto product = [](const double(&x)[3][3], const double(&y)[3][3], double(&out)[3][3]) {
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) {
                out[a][b] = 0.0;
                for (int c = 0; c < 3; ++c)
                    out[a][b] += x[a][c] * y[c][b];
            }
    };
    double t[3][3], u[3][3];
    // Slots 0 and 1 receive the first derivatives of H. For corner 1 of the unit tetrahedron
    // moving along x, dG_11 = 2 and the result is -2, the derivative of 1/X^2 at X = 1.
    for (int m = 0; m < 2; ++m) {
        product(h, dg[m], t);
        product(t, h, u);
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                metric_derivative[m][a][b] = -u[a][b];
    }
    // Matrix products do not commute, so both orders of the two moves are formed. If both moves
    // are corner 1 along x, inner_11 = 4 + 4 - 2 = 6, the second derivative of 1/X^2.
    double inner[3][3], x1[3][3], x2[3][3];
    product(dg[0], h, t);
    product(t, dg[1], x1);
    product(dg[1], h, t);
    product(t, dg[0], x2);
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            inner[a][b] = x1[a][b] + x2[a][b] - d2g[a][b];
    product(h, inner, t);
    product(t, h, u);
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            metric_derivative[2][a][b] = u[a][b];
}

// Prints the extent set by the last matrix method called; the entries are derivatives, not the
// matrix itself.
void fem3d_elementary_matrix_derivative::print() const
{
    for (int i = 0; i < rows; ++i) {
        std::printf("\n");
        std::printf(" %d ", i);
        for (int j = 0; j < cols; ++j)
            std::printf(" %e ", matrix[i][j]);
    }
    std::printf("\n");
}
