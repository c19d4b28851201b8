// Prism and hexahedron fields at a reference point: the nodal and edge
// functions of the reference tables written out with their gradients and
// curls, and the affine map of the element (checked, as the transforms hold
// only for it).
#include "mesh/detail/solid_fields.h"

#include "detail/element_tables.h"
#include "detail/error_codes.h"
#include "fem3d_Domain.h"
#include "fem3d_Edge.h"
#include "fem3d_Element.h"
#include "fem3d_Facet.h"
#include "fem3d_Point.h"
#include "fem3d_Tetra.h"
#include "yException3D.h"

#include <cmath>
#include <numbers>

namespace voluna::detail {

namespace {

constexpr int kErrorType = 1;
constexpr int kErrorCode = 1;
constexpr const char* kNotAffine = "element %d of domain %d is not an affine prism or brick.";
constexpr const char* kFlat = "element %d of domain %d is flat (det J = 0).";
constexpr const char* kKind = "element %d: field of a kind %d element.";
// Relative tolerance of the affinity check: coordinates agree to rounding.
constexpr double kAffineTol = 1e-9;

// The lower face is listed round its border, then the upper face in the same order, so corner i +
// 4 lies above corner i. frame_of relies on corners 1, 3 and 4 being the neighbours of corner 0
// along the three axes.
constexpr int kHexaCorner[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                   {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
// prism_set uses this for the lower triangle's edges (slots 0 to 2) and the upper one's (3 to 5).
// The direction, first to second, must agree with the edge tables, from which edge_orientation
// takes its start vertex.
constexpr int kTriangleEdge[3][2] = {{0, 1}, {0, 2}, {1, 2}};

using Vec3 = double[3];

void cross(const double* a, const double* b, double* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

void difference(const fem3d_Point* p, const fem3d_Point* q, double scale, double* out)
{
    out[0] = scale * (p->x - q->x);
    out[1] = scale * (p->y - q->y);
    out[2] = scale * (p->z - q->z);
}

int domain_id_of(const fem3d_Element& el)
{
    return el.domain ? el.domain->id : el.domain_id;
}

// The affine map x = x0 + J xi of a prism or hexahedron: columns of J, its
// determinant and the columns of det J^-T (c1 x c2, c2 x c0, c0 x c1).
struct Frame {
    Vec3 col[3];
    Vec3 cof[3];
    double det;
};

// Where the map sends local corner i, less the map's value at corner 0.
void mapped_corner(const fem3d_Element& el, const Frame& f, int i, double* out)
{
    double xi[3];
    // The coordinates are steps from corner 0, not the reference coordinates the field functions
    // take. A hexahedron's run from 0 to 2 because its columns are half-edges: corner 6 gives (2,
    // 2, 2), the whole diagonal.
    if (el.kind == 1) {
        static constexpr double kPrism[6][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0},
                                                {0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
        for (int k = 0; k < 3; ++k)
            xi[k] = kPrism[i][k];
    } else {
        for (int k = 0; k < 3; ++k)
            xi[k] = kHexaCorner[i][k] + 1.0;
    }
    for (int c = 0; c < 3; ++c)
        out[c] = f.col[0][c] * xi[0] + f.col[1][c] * xi[1] + f.col[2][c] * xi[2];
}

// Builds the map from the three edges at corner 0, then tests the other corners against it. Both
// field functions call it before reference_set, which would treat any kind other than 1 as a
// hexahedron.
Frame frame_of(const fem3d_Element& el)
{
    if (el.kind != 1 && el.kind != 2)
        throw yException3D(kErrorType, kErrorCode, kKind, el.id, el.kind);
    static constexpr int kPick[3][4] = {{0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 3, 4}};
    const fem3d_Point* const* v = el.vertices;
    // The hexahedron's reference edge has length 2, so its columns are half the real edges: a 2 x
    // 4 x 6 brick along the axes has columns of length 1, 2 and 3 and a determinant of 6.
    const double half = el.kind == 2 ? 0.5 : 1.0;
    Frame f{};
    for (int k = 0; k < 3; ++k)
        difference(v[kPick[el.kind][k + 1]], v[0], half, f.col[k]);
    cross(f.col[1], f.col[2], f.cof[0]);
    cross(f.col[2], f.col[0], f.cof[1]);
    cross(f.col[0], f.col[1], f.cof[2]);
    // The first column times its cofactor column is the determinant. It is negative for a mirrored
    // element, and that sign is kept because the transforms need it.
    f.det = f.col[0][0] * f.cof[0][0] + f.col[0][1] * f.cof[0][1] + f.col[0][2] * f.cof[0][2];
    if (f.det == 0.0)
        throw yException3D(kErrorType, kErrorCode, kFlat, el.id, domain_id_of(el));
    // A length scale that makes the tolerance relative: a prism with unit edges along the axes has
    // size 3, so each coordinate may be off by 3e-9.
    double size = 0.0;
    for (int k = 0; k < 3; ++k)
        size += std::fabs(f.col[k][0]) + std::fabs(f.col[k][1]) + std::fabs(f.col[k][2]);
    // The corners that defined the columns agree by construction. The check bites on the others, 4
    // and 5 of a prism or 2, 5, 6 and 7 of a hexahedron, which a tapered or twisted element puts
    // elsewhere.
    for (int i = 1; i < el.n_vertices; ++i) {
        double expected[3], actual[3];
        mapped_corner(el, f, i, expected);
        difference(v[i], v[0], 1.0, actual);
        for (int c = 0; c < 3; ++c)
            if (std::fabs(expected[c] - actual[c]) > kAffineTol * size)
                throw yException3D(kErrorType, kErrorCode, kNotAffine, el.id, domain_id_of(el));
    }
    return f;
}

// Reference gradients of the nodal functions and values and curls of the
// edge functions at xi, in local slot order.
struct ReferenceSet {
    // Sized for the hexahedron. A prism fills only 6 gradients and 9 edge slots and leaves the
    // rest uninitialized, so loops must stop at the element's own counts.
    Vec3 grad[8];
    Vec3 edge[12];
    Vec3 curl[12];
};

void prism_set(const double* xi, ReferenceSet& r)
{
    // mu holds the triangle's barycentric coordinates and level the two linear factors along the
    // height, which runs from -0.5 to 0.5. A nodal function is their product, so its gradient
    // follows the product rule; at the centre corner 0 gets (-0.5, -0.5, -1/3).
    const double mu[3] = {1.0 - xi[0] - xi[1], xi[0], xi[1]};
    static constexpr double kGradMu[3][3] = {{-1.0, -1.0, 0.0}, {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}};
    const double level[2] = {0.5 - xi[2], 0.5 + xi[2]};
    static constexpr double kGradLevel[2][3] = {{0.0, 0.0, -1.0}, {0.0, 0.0, 1.0}};
    for (int i = 0; i < 6; ++i) {
        const int l = i / 3, m = i % 3;
        for (int c = 0; c < 3; ++c)
            r.grad[i][c] = level[l] * kGradMu[m][c] + mu[m] * kGradLevel[l][c];
    }
    for (int k = 0; k < 6; ++k) {
        const int l = k / 3, a = kTriangleEdge[k % 3][0], b = kTriangleEdge[k % 3][1];
        double w[3], lw[3], ab[3];
        for (int c = 0; c < 3; ++c)
            w[c] = mu[a] * kGradMu[b][c] - mu[b] * kGradMu[a][c];
        // curl (L w) = grad L x w + 2 L grad mu_a x grad mu_b
        cross(kGradLevel[l], w, lw);
        cross(kGradMu[a], kGradMu[b], ab);
        for (int c = 0; c < 3; ++c) {
            r.edge[k][c] = level[l] * w[c];
            r.curl[k][c] = lw[c] + 2.0 * level[l] * ab[c];
        }
    }
    for (int a = 0; a < 3; ++a) {
        // The function of a vertical edge is mu[a] times the unit vector along the height, so its
        // curl is grad mu[a] x e_z, written out below. Slots 6 to 8 follow the three corners of
        // the triangle.
        double* e = r.edge[6 + a];
        double* q = r.curl[6 + a];
        e[0] = e[1] = 0.0;
        e[2] = mu[a];
        q[0] = kGradMu[a][1];
        q[1] = -kGradMu[a][0];
        q[2] = 0.0;
    }
}

void hexa_set(const double* xi, ReferenceSet& r)
{
    // A nodal function is 1/8 of the product of these factors over the three axes. Its derivative
    // along d replaces the d factor by the corner's sign, so at the centre corner 0 gets -0.125 in
    // each component.
    auto factor = [&](const int* corner, int k) { return 1.0 + corner[k] * xi[k]; };
    for (int i = 0; i < 8; ++i) {
        const int* c = kHexaCorner[i];
        for (int d = 0; d < 3; ++d)
            r.grad[i][d] = 0.125 * c[d] * factor(c, (d + 1) % 3) * factor(c, (d + 2) % 3);
    }
    for (int k = 0; k < 12; ++k) {
        const int* a = kHexaCorner[kKindTables[2].edge_vertices[k][0]];
        const int* b = kHexaCorner[kKindTables[2].edge_vertices[k][1]];
        // The two ends differ along one axis d only, so either end supplies the signs for the
        // other two. On the edge itself both remaining factors are 2, giving 0.125 * 4 = 0.5 over
        // a length of 2, a circulation of 1.
        const int d = a[0] != b[0] ? 0 : (a[1] != b[1] ? 1 : 2);
        const int p = (d + 1) % 3, q = (d + 2) % 3;
        double g[3] = {0.0, 0.0, 0.0}, axis[3] = {0.0, 0.0, 0.0};
        // g is the gradient of the scalar factor, which does not vary along d, so g[d] stays 0.
        // The curl of a scalar times a fixed axis is that gradient crossed with the axis.
        g[p] = 0.125 * a[p] * factor(a, q);
        g[q] = 0.125 * a[q] * factor(a, p);
        axis[d] = 1.0;
        for (int c = 0; c < 3; ++c)
            r.edge[k][c] = c == d ? 0.125 * factor(a, p) * factor(a, q) : 0.0;
        cross(g, axis, r.curl[k]);
    }
}

void reference_set(const fem3d_Element& el, const double* xi, ReferenceSet& r)
{
    if (el.kind == 1)
        prism_set(xi, r);
    else
        hexa_set(xi, r);
}

// out += det J^-T v / det J, i.e. J^-T v.
void add_covariant(const Frame& f, const double* v, double weight, double* out)
{
    // cof already contains one factor det, which is divided out here. The result is added to out,
    // so the caller must zero it first.
    const double s = weight / f.det;
    for (int c = 0; c < 3; ++c)
        out[c] += s * (v[0] * f.cof[0][c] + v[1] * f.cof[1][c] + v[2] * f.cof[2][c]);
}

} // namespace

// An edge value belongs to the direction p[0] to p[1] of the shared edge record, while the
// reference function follows the element's local order. The sign reconciles them; it compares
// point addresses, so the edge and the element must refer to the same point objects.
double edge_orientation(const fem3d_Element& el, int k)
{
    const int a = kKindTables[el.kind].edge_vertices[k][0];
    return el.edges[k]->p[0] == el.vertices[a] ? 1.0 : -1.0;
}

const double* reference_centre(int kind)
{
    // One row per kind, so kind must be 0 to 2. The prism's third coordinate is 0 because its
    // height is centred there. The table is static, so the returned pointer stays valid.
    static constexpr double kCentre[3][3] = {
        {0.25, 0.25, 0.25}, {1.0 / 3.0, 1.0 / 3.0, 0.0}, {0.0, 0.0, 0.0}};
    return kCentre[kind];
}

void solid_one_form_field(const fem3d_Element& el, const double ref[3], const double* nodal,
                          const double* edge, double out[3])
{
    // nodal and edge are indexed by the points' and edges' ids, not by local slots, and a null
    // array leaves its part out. The nodal part is the plain gradient; a caller wanting its
    // negative must change the sign.
    const Frame f = frame_of(el);
    ReferenceSet r;
    reference_set(el, ref, r);
    out[0] = out[1] = out[2] = 0.0;
    for (int i = 0; nodal && i < el.n_vertices; ++i)
        add_covariant(f, r.grad[i], nodal[el.vertices[i]->id], out);
    for (int k = 0; edge && k < el.n_edges; ++k)
        add_covariant(f, r.edge[k], edge_orientation(el, k) * edge[el.edges[k]->id], out);
}

void solid_curl_field(const fem3d_Element& el, const double ref[3], const double* edge,
                      double out[3])
{
    const Frame f = frame_of(el);
    ReferenceSet r;
    reference_set(el, ref, r);
    // Nodal functions do not appear, as the curl of a gradient is zero. The curls are summed in
    // the reference element first, so the map to space is applied once.
    double c[3] = {0.0, 0.0, 0.0};
    for (int k = 0; edge && k < el.n_edges; ++k) {
        const double a = edge_orientation(el, k) * edge[el.edges[k]->id];
        for (int d = 0; d < 3; ++d)
            c[d] += a * r.curl[k][d];
    }
    // A curl maps by J / det J, unlike the J^-T of the field itself, and the signed determinant is
    // needed. For a cube of edge 1 the columns have length 0.5 and det is 0.125, so the reference
    // curl is multiplied by 4.
    for (int d = 0; d < 3; ++d)
        out[d] = (f.col[0][d] * c[0] + f.col[1][d] * c[1] + f.col[2][d] * c[2]) / f.det;
}

double solid_volume(const fem3d_Element& el)
{
    // Reference prism: unit triangle (area 1/2) times a unit height; the
    // hexahedron's frame holds half-edges of the [-1, 1]^3 cube (volume 8).
    return std::fabs(frame_of(el).det) * (el.kind == 1 ? 0.5 : 8.0);
}

void prism_facet_area_vector(const fem3d_Element& el, int k, double out[3])
{
    const int* f = kKindTables[1].facet_vertices[k];
    // A triangle's p1 - p0 and p2 - p0; a side's diagonals a' - b and b' - a.
    const bool side = kKindTables[1].facet_size[k] == 4;
    // A side lists its vertices as a, b, a', b', across rather than round the border. With a =
    // (0,0,0), b = (1,0,0), a' = (0,0,2) and b' = (1,0,2) the diagonals give (0, 2, 0): length 2,
    // the area of the 1 x 2 side.
    const fem3d_Point* a0 = el.vertices[f[side ? 1 : 0]];
    const fem3d_Point* a1 = el.vertices[f[side ? 2 : 1]];
    const fem3d_Point* b0 = el.vertices[f[0]];
    const fem3d_Point* b1 = el.vertices[f[side ? 3 : 2]];
    const double a[3] = {a1->x - a0->x, a1->y - a0->y, a1->z - a0->z};
    const double b[3] = {b1->x - b0->x, b1->y - b0->y, b1->z - b0->z};
    out[0] = 0.5 * (a[1] * b[2] - a[2] * b[1]);
    out[1] = 0.5 * (a[2] * b[0] - a[0] * b[2]);
    out[2] = 0.5 * (a[0] * b[1] - a[1] * b[0]);
}

void solid_corner_angles(const fem3d_Element& el, double* angles)
{
    const KindTables& t = kKindTables[el.kind];
    for (int i = 0; i < el.n_vertices; ++i) {
        double leg[3][3];
        int n = 0;
        // Three edges meet at each corner of these shapes, so the search can stop at three legs.
        // Their order does not matter, as the triple product is taken without its sign.
        for (int k = 0; k < t.n_edges && n < 3; ++k) {
            const int a = t.edge_vertices[k][0], b = t.edge_vertices[k][1];
            if (a == i || b == i)
                difference(el.vertices[a == i ? b : a], el.vertices[i], 1.0, leg[n++]);
        }
        double bc[3];
        cross(leg[1], leg[2], bc);
        const double triple = std::fabs(leg[0][0] * bc[0] + leg[0][1] * bc[1] + leg[0][2] * bc[2]);
        double length[3];
        for (int k = 0; k < 3; ++k)
            length[k] =
                std::sqrt(leg[k][0] * leg[k][0] + leg[k][1] * leg[k][1] + leg[k][2] * leg[k][2]);
        auto dot = [&](int p, int q) {
            return leg[p][0] * leg[q][0] + leg[p][1] * leg[q][1] + leg[p][2] * leg[q][2];
        };
        // tan(omega / 2) = |a . b x c| / (|a||b||c| + (a.b)|c| + (a.c)|b| + (b.c)|a|)
        const double below = length[0] * length[1] * length[2] + dot(0, 1) * length[2] +
                             dot(0, 2) * length[1] + dot(1, 2) * length[0];
        // atan2 stays right where below is zero or negative, as it is at wide corners. A cube's
        // corner has equal arguments, so 45 degrees doubled gives 90: the solid angle pi/2
        // expressed in degrees.
        angles[i] = 2.0 * std::atan2(triple, below) * (180.0 / std::numbers::pi);
    }
}

void centre_one_form(fem3d_Element& el, const double* nodal, const double* mid_edge,
                     const double* edge, double out[3])
{
    // mid_edge is used only by the tetrahedron's own record; the other path ignores it. A kind 0
    // element without a record goes on to frame_of, which throws.
    if (el.kind == 0 && el.tetra) {
        const double c = reference_centre(0)[0];
        el.tetra->one_form_field(out, c, c, c, nodal, mid_edge, edge);
        return;
    }
    solid_one_form_field(el, reference_centre(el.kind), nodal, edge, out);
}

void centre_two_form(fem3d_Element& el, const double* edge, const double* facet, double out[3])
{
    if (el.kind == 0 && el.tetra) {
        const double c = reference_centre(0)[0];
        el.tetra->two_form_field(out, c, c, c, edge, nullptr, facet);
        return;
    }
    // Solids take the curl from edge values alone and do not read facet, so a facet that carries
    // links is refused before anything is computed.
    for (int k = 0; k < el.n_facets; ++k)
        if (el.facets[k] && el.facets[k]->links)
            throw yException3D(
                voluna::detail::kLaterBuildType, voluna::detail::kLaterBuildCode,
                "the facet links of the prism or hexahedron %d: not available in this build",
                el.id);
    solid_curl_field(el, reference_centre(el.kind), edge, out);
}

void corner_angles(fem3d_Element& el, double* angles)
{
    // angles must have room for one value per vertex: 4 for a tetrahedron, 6 for a prism, 8 for a
    // hexahedron.
    if (el.kind == 0 && el.tetra)
        el.tetra->get_solid_angle2(&angles[0], &angles[1], &angles[2], &angles[3]);
    else
        solid_corner_angles(el, angles);
}

} // namespace voluna::detail
