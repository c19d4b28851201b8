// The element-matrix workspace: construction (map, volume, coefficient,
// metric) and the volume kernels of the edge, facet and nodal families.
// A reference block B[a][b] maps to the element by the contraction
// sum_ab B[a][b] M_ab with M = G for curls and facet functions (then / D)
// and M = H for gradients and edge functions (then * D).
#include "fem3d_elementary_matrix.h"

#include "fem3d_Basis.h"
#include "fem3d_Domain.h"
#include "fem3d_Element.h"
#include "fem3d_Facet.h"
#include "fem3d_Hexa_Basis.h"
#include "fem3d_Point.h"
#include "fem3d_Prism_Basis.h"
#include "fem3d_Tetra.h"
#include "fem_Material.h"
#include "fem_Vector3.h"
#include "tensor3.h"
#include "yException3D.h"

#include "assembly/detail/solid_nodal.h"
#include "assembly/detail/tetra_stiffness.h"
#include "detail/element_tables.h"
#include "detail/whitney_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

namespace vd = voluna::detail;

// Largest row or column count that reset_matrix accepts: 20 passes, 21 throws.
constexpr int kMaxSize = 20;
constexpr int kErrorType = 1;
constexpr int kErrorCode = 1;
constexpr const char* kKindError = "element type error.";
constexpr const char* kSizeError = "elementary matrix allocation error!";
constexpr const char* kFlatElement = "element %d of domain %d is flat (det J = 0).";
constexpr const char* kBadPrism = "prism %d of domain %d is not a triangle extruded along z.";
constexpr const char* kBadHexa = "hexahedron %d of domain %d is not an axis-aligned brick.";
constexpr const char* kZeroCoefficient =
    "element %d of domain %d: zero material coefficient (code %d).";
constexpr const char* kSingularTensor =
    "domain %d: the tensor of material code %d is singular and has no inverse.";
// |det| of a full tensor not above this times its largest entry cubed is singular.
constexpr double kSingularTol = 1e-12;
constexpr double kMu0 = 1.2566370614359e-6;
// Relative tolerance of the shape checks: coordinates agree to rounding.
constexpr double kShapeTol = 1e-9;

// Falls back to the number stored in the element, so that errors can be reported for an element
// without a domain.
int domain_id_of(const fem3d_Element* el)
{
    return el->domain ? el->domain->id : el->domain_id;
}

// Sum_ab block[a][b] m[a][b].
double contract(const double (&block)[3][3], const double (&m)[3][3])
{
    double s = 0.0;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            s += block[a][b] * m[a][b];
    return s;
}

// u^T m v.
double quadratic(const double* u, const double (&m)[3][3], const double* v)
{
    double s = 0.0;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            s += u[a] * m[a][b] * v[b];
    return s;
}

// out = A v (A given as [i][j]).
void apply(const double (&a)[3][3], const double* v, double* out)
{
    // The output must not overlap v, because out[0] is written before v[0] is read for the later
    // rows.
    for (int i = 0; i < 3; ++i)
        out[i] = a[i][0] * v[0] + a[i][1] * v[1] + a[i][2] * v[2];
}

// The tolerance grows with the element, so one test serves all length units: with size 0.01,
// coordinates may differ by 1e-11. With size 0 they must be equal.
bool near(double a, double b, double size)
{
    return std::fabs(a - b) <= kShapeTol * size;
}

// The four points that span the map of each kind.
void map_points(const fem3d_Element* el, const fem3d_Point* p[4])
{
    for (int k = 0; k < 4; ++k)
        p[k] = el->vertices[vd::kMapCorner[el->kind][k]];
}

} // namespace

// Prepares everything geometric and material that the kernels read, and writes volume and
// orientation back into the element. It leaves element_kind at 0 and the basis pointers null. The
// kernels choose their table by element_kind, so both have to match the element before one is
// called.
fem3d_elementary_matrix::fem3d_elementary_matrix(short material_code_, fem3d_Element* element,
                                                 double coefficient_, double** result_,
                                                 double scale_, int metric_kind)
    : rows(0), cols(0), material_code(material_code_), tetra_basis(nullptr), prism_basis(nullptr),
      hexa_basis(nullptr), jacobian(), det_abs(0.0), facet_area{}, triangle_basis(nullptr),
      facet_jacobian(), facet_det_abs(0.0), result(result_),
      coefficient(coefficient_), tensor_diag{}, elasticity(nullptr), scale(scale_), n_second(0),
      n_nodal(0), n_face_fn(0), n_edge_unknowns(0), element_kind(0), element_(element)
{
    // The kind indexes the corner and volume tables further down, so it is checked before anything
    // else.
    if (element->kind < 0 || element->kind > 2) {
        std::printf(" element type error.\n");
        throw yException3D(kErrorType, kErrorCode, "%s", kKindError);
    }
    // The map is built from four points only; a displaced vertex among the others would go
    // unnoticed without this check.
    check_shape(element);
    // Missing facets keep area 0, and at most four areas are stored.
    for (int f = 0; f < 4 && f < element->n_facets; ++f)
        if (element->facets && element->facets[f])
            facet_area[f] = element->facets[f]->area();
    const fem3d_Point* p[4];
    map_points(element, p);
    jacobian = fem_Jacobian3(p[0], p[1], p[2], p[3], element->kind);
    det_abs = std::fabs(jacobian.det);
    // Must come before inverse() and before reluctive_factor, which divides by det_abs.
    if (jacobian.det == 0.0)
        throw yException3D(kErrorType, kErrorCode, kFlatElement, element->id,
                           domain_id_of(element));
    jacobian.inverse();
    // The reference cube has volume 8, so a brick of sides 0.2, 0.4 and 0.6 has |det J| = 0.1 *
    // 0.2 * 0.3 = 0.006 and volume 0.048.
    element->volume = det_abs * vd::kReferenceVolume[element->kind];
    element->orientation = jacobian.sign;
    if (element->tetra) {
        element->tetra->volume = element->volume;
        element->tetra->orientation = jacobian.sign;
    }
    // The order matters: build_metric takes a nonzero coefficient to mean a scalar material and a
    // zero one to mean that the tensor has to go into the metric.
    derive_coefficient(element);
    build_metric(element, metric_kind);
    const fem3d_Domain* d = element->domain;
    // Without a domain there are no higher-order unknowns. A tetrahedron whose domain has 6
    // mid-edge unknowns gets n_nodal = 6 + 4 = 10.
    n_second = d ? d->n_mid_edge_dof : 0;
    n_nodal = n_second + element->n_vertices;
    n_face_fn = d ? d->n_facet_dof : 0;
    n_edge_unknowns = element->n_facets + element->n_edges + n_face_fn;
}

// Frees the elasticity rows that derive_coefficient allocated for code 8; for other codes the
// pointer is null. The result array belongs to the caller and is left alone.
fem3d_elementary_matrix::~fem3d_elementary_matrix()
{
    if (elasticity) {
        for (int i = 0; i < 6; ++i)
            delete[] elasticity[i];
        delete[] elasticity;
    }
}

// The kernels contract each reference block with one constant metric, which needs an affine map.
// Four points always give one, so tetrahedra pass unchecked; prisms and hexahedra have further
// vertices that must agree with it.
void fem3d_elementary_matrix::check_shape(const fem3d_Element* el) const
{
    const fem3d_Point* const* v = el->vertices;
    if (el->kind == 1) {
        // May be negative when the second triangle lies below the first, hence the fabs in the
        // size.
        const double h = v[3]->z - v[0]->z;
        const double size =
            std::fabs(h) + std::fabs(v[1]->x - v[0]->x) + std::fabs(v[2]->y - v[0]->y);
        // The first triangle must lie in a plane of constant z, and each vertex of the second must
        // be the matching one shifted by h in z alone.
        bool ok = near(v[1]->z, v[0]->z, size) && near(v[2]->z, v[0]->z, size);
        for (int k = 0; k < 3; ++k)
            ok = ok && near(v[k + 3]->x, v[k]->x, size) && near(v[k + 3]->y, v[k]->y, size) &&
                 near(v[k + 3]->z, v[k]->z + h, size);
        if (!ok)
            throw yException3D(kErrorType, kErrorCode, kBadPrism, el->id, domain_id_of(el));
    } else if (el->kind == 2) {
        // Vertices 0, 1, 3 and 4 define the box, and all eight are compared with it. Vertex 6, for
        // example, has the pattern {1, 1, 1} and must lie at (x[1], y[1], z[1]).
        const double x[2] = {v[0]->x, v[1]->x}, y[2] = {v[0]->y, v[3]->y},
                     z[2] = {v[0]->z, v[4]->z};
        const double size =
            std::fabs(x[1] - x[0]) + std::fabs(y[1] - y[0]) + std::fabs(z[1] - z[0]);
        // Local corners 0..3 counter-clockwise at z0, 4..7 above them.
        static constexpr int kCorner[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                              {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
        bool ok = true;
        for (int k = 0; k < 8; ++k)
            ok = ok && near(v[k]->x, x[kCorner[k][0]], size) &&
                 near(v[k]->y, y[kCorner[k][1]], size) && near(v[k]->z, z[kCorner[k][2]], size);
        if (!ok)
            throw yException3D(kErrorType, kErrorCode, kBadHexa, el->id, domain_id_of(el));
    }
}

// Looks up the scalar coefficient for material_code. A nonzero value from the caller wins. With no
// material, or an anisotropic one outside codes 4 and 5, the coefficient stays 0, and build_metric
// then turns to the tensor.
void fem3d_elementary_matrix::derive_coefficient(const fem3d_Element* el)
{
    fem_Material* m = el->domain ? el->domain->material : nullptr;
    // A material's tensors are its permittivity's, conductivity's and
    // permeability's: its heat capacity and thermal conductivity stay
    // numbers however anisotropic the rest.
    const bool heat = material_code == 4 || material_code == 5;
    if (coefficient != 0.0 || m == nullptr || (m->is_anisotropic() && !heat))
        return;
    switch (material_code) {
    case 4:
        coefficient = m->get_material(short{4}) * m->get_material(short{3}) * scale * scale;
        break;
    // Stores a 6 by 6 matrix instead of a number. The object owns the rows, and the coefficient
    // stays 0.
    case 8: {
        double D[6][6];
        m->get_material(short{8}, D);
        elasticity = new double*[6];
        for (int i = 0; i < 6; ++i) {
            elasticity[i] = new double[6];
            std::copy(D[i], D[i] + 6, elasticity[i]);
        }
        break;
    }
    case 1:
        coefficient = conductivity(el);
        break;
    case 2:
        coefficient = permeability(el);
        break;
    default:
        coefficient = m->get_material(material_code);
    }
}

// An expression is evaluated at the element's temperature and multiplied by kMu0, so it gives a
// relative value; the stored value is used as returned. The domain and material must exist, which
// derive_coefficient has checked by then.
double fem3d_elementary_matrix::permeability(const fem3d_Element* el)
{
    fem_Material* m = el->domain->material;
    if (m->is_expr() && m->is_expr_mu()) {
        // Writes to the material shared by the domain's elements, so this has to be set again
        // before each evaluation; the last element's temperature stays behind.
        m->temperature = el->temperature;
        return m->mu_expr.value() * kMu0;
    }
    return m->get_material(short{2});
}

// Works like permeability, including the write of the temperature into the material, but the
// expression's value is taken without a factor.
double fem3d_elementary_matrix::conductivity(const fem3d_Element* el)
{
    fem_Material* m = el->domain->material;
    if (m->is_expr() && m->is_expr_sigma()) {
        m->temperature = el->temperature;
        return m->sigma_expr.value();
    }
    return m->get_material(short{1});
}

// Inverts the material tensor for the metric of curls and facet functions. A diagonal tensor is
// inverted entry by entry with zeros kept: diag(2, 4, 0) gives diag(0.5, 0.25, 0). One with
// off-diagonal entries needs a true inverse and throws when it is singular.
void fem3d_elementary_matrix::reciprocal_tensor(const fem3d_Element* el, short code,
                                                double (&r)[3][3])
{
    fem_Material* m = el->domain->material;
    double t[3][3];
    bool diagonal = true;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            t[i][j] = m->get_material(code, i, j);
            diagonal = diagonal && (i == j || t[i][j] == 0.0);
        }
    if (diagonal) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r[i][j] = i == j && t[i][i] != 0.0 ? 1.0 / t[i][i] : 0.0;
        return;
    }
    if (!corvex::invert3(t, kSingularTol, r))
        throw yException3D(kErrorType, kErrorCode, kSingularTensor, domain_id_of(el), code);
}

// True only if an off-diagonal entry is nonzero. On the early return t is not written, so callers
// may read it only after a true result.
bool fem3d_elementary_matrix::full_tensor(fem_Material* m, short code, double (&t)[3][3])
{
    if (m == nullptr || !m->is_anisotropic() || code < 0 || code > 2)
        return false;
    bool off_diagonal = false;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            t[i][j] = m->get_material(code, i, j);
            off_diagonal = off_diagonal || (i != j && t[i][j] != 0.0);
        }
    return off_diagonal;
}

// Puts the material either into the coefficient or into the metric, never both. Kind 1 serves
// gradients and edge functions, kind 2 curls and facet functions; other kinds build nothing and
// leave the coefficient unscaled.
void fem3d_elementary_matrix::build_metric(const fem3d_Element* el, int metric_kind)
{
    fem_Material* m = el->domain ? el->domain->material : nullptr;
    if (metric_kind != 1 && metric_kind != 2)
        return;
    // Scalar material: both products are pure geometry, and the coefficient carries material and
    // scale.
    if (coefficient != 0.0) {
        jacobian.j_product_j();
        jacobian.inv_product_inv();
        coefficient *= scale;
        return;
    }
    if (m == nullptr)
        return;
    // Also reached by an isotropic material whose value is 0; its metric is then built from its
    // diagonal entries.
    if (metric_kind == 1) {
        const double t[3] = {m->get_material(material_code, 0), m->get_material(material_code, 1),
                             m->get_material(material_code, 2)};
        double full[3][3];
        if (full_tensor(m, material_code, full)) {
            double* rows3[3] = {full[0], full[1], full[2]};
            jacobian.inv_product_inv(rows3);
        } else {
            jacobian.inv_product_inv(t[0], t[1], t[2]);
        }
        // The tensor is already in the metric, so the coefficient keeps only the scale and the
        // kernels' coefficient * det_abs still holds.
        coefficient = scale;
        // Only the scaled diagonal is recorded here; off-diagonal entries live in the metric
        // alone. On the other paths tensor_diag stays zero.
        for (int k = 0; k < 3; ++k)
            tensor_diag[k] = t[k] * scale;
        return;
    }
    // An isotropic material arriving here has coefficient 0 and keeps it, so reluctive_factor
    // throws for it.
    if (!m->is_anisotropic())
        return;
    double r[3][3];
    double* rows3[3] = {r[0], r[1], r[2]};
    // The inverse goes into the metric because reluctive_factor divides by the coefficient. For a
    // value of 2 and scale 3, the scalar path gives 1 / (6 D); here the metric holds the 1/2 and
    // the factor is 1 / (3 D), the same product.
    reciprocal_tensor(el, material_code, r);
    jacobian.j_product_j(rows3);
    coefficient = scale;
}

// Every kernel that writes a result starts here. It records the size and clears just that block of
// the caller's array, and several kernels rely on the zeros because they fill only part of it.
// When the size is too large it throws with rows and cols already changed but the result
// untouched.
void fem3d_elementary_matrix::reset_matrix(int n_rows, int n_cols)
{
    if (n_rows > kMaxSize || n_cols > kMaxSize) {
        rows = n_rows;
        cols = n_cols;
        std::printf("elementary matrix allocation error!\n");
        throw yException3D(kErrorType, kErrorCode, "%s", kSizeError);
    }
    rows = n_rows;
    cols = n_cols;
    for (int i = 0; i < n_rows; ++i)
        for (int j = 0; j < n_cols; ++j)
            result[i][j] = 0.0;
}

// Curls and facet functions map as J c / det J. Two of them give 1 / D^2 and the volume element
// gives D, which leaves 1 / D. The coefficient is divided by, so zero is refused here.
double fem3d_elementary_matrix::reluctive_factor() const
{
    if (coefficient == 0.0)
        throw yException3D(kErrorType, kErrorCode, kZeroCoefficient, element_->id,
                           domain_id_of(element_), material_code);
    return 1.0 / (det_abs * coefficient);
}

// Copies the edge-by-curl integrals unchanged. Edge functions map with the inverse transpose of J
// and curls with J, so the metric cancels and neither coefficient nor geometry enters.
void fem3d_elementary_matrix::one_form_reference_matrix()
{
    const int n = element_kind == 0 ? 6 : element_kind == 1 ? 9 : 12;
    reset_matrix(n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            result[i][j] = element_kind == 0   ? tetra_basis->curl_edge[i][j]
                           : element_kind == 1 ? prism_basis->curl_edge[i][j]
                                               : hexa_basis->curl_edge[i][j];
}

// Curl-curl matrix over n_edge_unknowns rows and columns. Prisms and hexahedra fill the leading 9
// by 9 or 12 by 12 block; a tetrahedron fills its 6 edges and then the face functions from index
// 6. The remaining entries stay zero.
void fem3d_elementary_matrix::one_form_stiffness_matrix()
{
    reset_matrix(n_edge_unknowns, n_edge_unknowns);
    const double f = reluctive_factor();
    const double(&g)[3][3] = jacobian.jt_j;
    if (element_kind == 1 || element_kind == 2) {
        const int n = element_kind == 1 ? 9 : 12;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                result[i][j] = f * (element_kind == 1 ? contract(prism_basis->curl_curl[i][j], g)
                                                      : contract(hexa_basis->curl_curl[i][j], g));
        return;
    }
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
            result[i][j] = vd::n1_tetra_stiffness_entry(f, g, i, j);
    for (int k = 0; k < n_face_fn; ++k) {
        // The curl of a first-order edge function is constant, so only the integral of the other
        // curl is needed. One value serves both triangles of the matrix, which requires a
        // symmetric metric.
        for (int i = 0; i < 6; ++i)
            result[i][6 + k] = result[6 + k][i] =
                quadratic(vd::kEdgeCurl[i], g, tetra_basis->curl2_int[k]) * f;
        for (int l = 0; l < n_face_fn; ++l)
            result[6 + k][6 + l] = contract(tetra_basis->curl2_curl2[k][l], g) * f;
    }
}

// Rows are edge unknowns, with the tetrahedron's face functions from row 6; columns are the 4, 5
// or 6 facets. Facet functions map like curls, so the factor and metric are those of the stiffness
// matrix.
void fem3d_elementary_matrix::one_form_curl_two_form_matrix()
{
    const int nf = element_kind == 0 ? 4 : element_kind == 1 ? 5 : 6;
    reset_matrix(n_edge_unknowns, nf);
    const double f = reluctive_factor();
    const double(&g)[3][3] = jacobian.jt_j;
    if (element_kind == 1 || element_kind == 2) {
        const int n = element_kind == 1 ? 9 : 12;
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < nf; ++k)
                result[i][k] = f * (element_kind == 1 ? contract(prism_basis->curl_face[i][k], g)
                                                      : contract(hexa_basis->curl_face[i][k], g));
        return;
    }
    for (int k = 0; k < 4; ++k) {
        for (int i = 0; i < 6; ++i)
            result[i][k] = quadratic(vd::kEdgeCurl[i], g, tetra_basis->face_int[k]) * f;
        for (int m = 0; m < n_face_fn; ++m)
            result[6 + m][k] = contract(tetra_basis->curl2_face[m][k], g) * f;
    }
}

// Uses the same 1 / D factor as the curl kernels, so a zero coefficient throws here as well.
void fem3d_elementary_matrix::two_form_mass_matrix()
{
    const int nf = element_kind == 0 ? 4 : element_kind == 1 ? 5 : 6;
    reset_matrix(nf, nf);
    const double f = reluctive_factor();
    const double(&g)[3][3] = jacobian.jt_j;
    for (int i = 0; i < nf; ++i)
        for (int j = 0; j < nf; ++j)
            result[i][j] = f * (element_kind == 0   ? contract(tetra_basis->face_face[i][j], g)
                                : element_kind == 1 ? contract(prism_basis->face_face[i][j], g)
                                                    : contract(hexa_basis->face_face[i][j], g));
}

// Facet functions against edge functions, facets in rows. As with the edge-by-curl table, the two
// maps cancel, so the reference values are copied as they are.
void fem3d_elementary_matrix::two_form_one_form_reference_matrix()
{
    const int nf = element_kind == 0 ? 4 : element_kind == 1 ? 5 : 6;
    const int ne = element_kind == 0 ? 6 : element_kind == 1 ? 9 : 12;
    reset_matrix(nf, ne);
    for (int i = 0; i < nf; ++i)
        for (int j = 0; j < ne; ++j)
            result[i][j] = element_kind == 0   ? tetra_basis->face_edge[i][j]
                           : element_kind == 1 ? prism_basis->face_edge[i][j]
                                               : hexa_basis->face_edge[i][j];
}

// Edge functions map with the inverse of J, hence the metric ji_jit and a factor of D instead of 1
// / D. A zero coefficient is allowed and gives a zero matrix.
void fem3d_elementary_matrix::one_form_mass_matrix()
{
    const int n = element_kind == 0 ? 6 : element_kind == 1 ? 9 : 12;
    reset_matrix(n, n);
    const double f = coefficient * det_abs;
    const double(&h)[3][3] = jacobian.ji_jit;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            result[i][j] = f * (element_kind == 0   ? contract(tetra_basis->edge_edge[i][j], h)
                                : element_kind == 1 ? contract(prism_basis->edge_edge[i][j], h)
                                                    : contract(hexa_basis->edge_edge[i][j], h));
}

// Tetrahedron only: the 6 by 6 edge block sits in a matrix of the stiffness matrix's size, so the
// two can be added entry by entry. The other unknowns keep zero rows and columns.
void fem3d_elementary_matrix::one_form_mass_matrix_extended()
{
    reset_matrix(n_edge_unknowns, n_edge_unknowns);
    const double f = coefficient * det_abs;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
            result[i][j] = f * contract(tetra_basis->edge_edge[i][j], jacobian.ji_jit);
}

// Unknowns are ordered vertices first, then the second-order functions from index 4. Only the
// tetrahedron has entries for the latter; on solids just the 6 by 6 or 8 by 8 vertex block is
// written.
void fem3d_elementary_matrix::nodal_stiffness_matrix()
{
    reset_matrix(n_nodal, n_nodal);
    const double f = coefficient * det_abs;
    const double(&h)[3][3] = jacobian.ji_jit;
    if (element_kind == 1 || element_kind == 2) {
        const int n = element_kind == 1 ? 6 : 8;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                result[i][j] = vd::solid_stiffness_entry(
                    f,
                    element_kind == 1 ? prism_basis->grad_grad[i][j] : hexa_basis->grad_grad[i][j],
                    h);
        return;
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            result[i][j] = vd::p1_tetra_stiffness_entry(f, h, i, j);
    for (int k = 0; k < n_second; ++k) {
        // Vertex gradients are constant on a tetrahedron, so the integral of the second-order
        // gradient is enough. Writing both positions at once assumes a symmetric metric.
        for (int i = 0; i < 4; ++i)
            result[i][4 + k] = result[4 + k][i] =
                f * quadratic(vd::kNodalGradient[i], h, tetra_basis->grad2_int[k]);
        for (int l = 0; l < n_second; ++l)
            result[4 + k][4 + l] = f * contract(tetra_basis->grad2_grad2[k][l], h);
    }
}

// Gradients in rows, edge functions in columns. Both map with the inverse of J, so they share the
// metric ji_jit. Second-order rows follow from row 4 on tetrahedra only.
void fem3d_elementary_matrix::nodal_one_form_coupling_matrix()
{
    const int ne = element_kind == 0 ? 6 : element_kind == 1 ? 9 : 12;
    reset_matrix(n_nodal, ne);
    const double f = coefficient * det_abs;
    const double(&h)[3][3] = jacobian.ji_jit;
    const int nv = element_kind == 0 ? 4 : element_kind == 1 ? 6 : 8;
    for (int i = 0; i < nv; ++i)
        for (int j = 0; j < ne; ++j)
            result[i][j] = element_kind == 0
                               ? vd::p1_n1_tetra_coupling_entry(f, tetra_basis->grad_edge[i][j], h)
                           : element_kind == 1 ? f * contract(prism_basis->grad_edge[i][j], h)
                                               : f * contract(hexa_basis->grad_edge[i][j], h);
    if (element_kind != 0)
        return;
    for (int k = 0; k < n_second; ++k)
        for (int j = 0; j < 6; ++j)
            result[4 + k][j] = f * contract(tetra_basis->grad2_edge[k][j], h);
}

// Leaves out the coefficient, but a tensor that build_metric put into ji_jit still counts. For
// other kinds it returns before reset_matrix, so result, rows and cols keep their earlier
// contents.
void fem3d_elementary_matrix::nodal_one_form_coupling_matrix_plain()
{
    if (element_kind != 0)
        return;
    reset_matrix(n_nodal, 6);
    const double(&h)[3][3] = jacobian.ji_jit;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 6; ++j)
            result[i][j] = det_abs * contract(tetra_basis->grad_edge[i][j], h);
}

// Values are not differentiated, so no metric enters, only the coefficient and D. On a tetrahedron
// the second-order rows and columns stay zero.
void fem3d_elementary_matrix::nodal_mass_matrix()
{
    reset_matrix(n_nodal, n_nodal);
    if (element_kind == 1 || element_kind == 2) {
        const int n = element_kind == 1 ? 6 : 8;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                result[i][j] =
                    coefficient * det_abs *
                    (element_kind == 1 ? vd::prism_mass_entry(i, j) : vd::hexa_mass_entry(i, j));
        return;
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            result[i][j] = coefficient * det_abs * tetra_basis->node_node[i][j];
}

// Integrals of the nodal functions in column 0, without the coefficient. Symmetry gives each solid
// vertex an equal share: a brick with D = 0.006 and volume 0.048 gets 0.006 at each of its 8
// vertices.
void fem3d_elementary_matrix::nodal_integral_vector()
{
    reset_matrix(n_nodal, 1);
    if (element_kind == 1 || element_kind == 2) {
        const double share =
            det_abs * (element_kind == 1 ? vd::kPrismNodeIntegral : vd::kHexaNodeIntegral);
        for (int i = 0; i < (element_kind == 1 ? 6 : 8); ++i)
            result[i][0] = share;
        return;
    }
    for (int i = 0; i < 4; ++i)
        result[i][0] = det_abs * tetra_basis->node_int[i];
    for (int k = 0; k < n_second; ++k)
        result[4 + k][0] = det_abs * tetra_basis->node2_int[k];
}

void fem3d_elementary_matrix::facet_nodal_integral_matrix()
{
    reset_matrix(n_nodal, 1);
    for (int f = 0; f < 4; ++f)
        for (int k = 0; k < 3; ++k)
            result[f][k] = facet_area[f] * tetra_basis->facet_node_factor[k];
}

void fem3d_elementary_matrix::facet_nodal_pair_matrix()
{
    reset_matrix(n_nodal, 1);
    for (int f = 0; f < 4; ++f)
        for (int k = 0; k < 3; ++k)
            result[f][k] = facet_area[f] * tetra_basis->facet_pair_factor[k];
}

// Integral of each edge function, one column per global axis. It works with jinv rather than the
// metric, so for a tensor material the coefficient brings in only the scale. With use_coefficient
// 0 the result is pure geometry.
void fem3d_elementary_matrix::one_form_conductor_flux_matrix(int use_coefficient)
{
    const int ne = element_kind == 0 ? 6 : element_kind == 1 ? 9 : 12;
    reset_matrix(ne, 3);
    const double w = (use_coefficient ? coefficient : 1.0) * det_abs;
    for (int i = 0; i < ne; ++i) {
        const double* e = element_kind == 0   ? tetra_basis->edge_int[i]
                          : element_kind == 1 ? prism_basis->edge_int[i]
                                              : hexa_basis->edge_int[i];
        double ke[3];
        apply(jacobian.jinv, e, ke);
        for (int a = 0; a < 3; ++a)
            result[i][a] = w * ke[a];
    }
}

void fem3d_elementary_matrix::one_form_curl_integral_matrix(int use_coefficient)
{
    if (element_kind != 0)
        return;
    reset_matrix(6, 3);
    // The curl J c / det J is constant, and the volume is D / 6. Their product leaves the sign of
    // det J and 1 / 6, so D itself does not appear.
    const double w = jacobian.sign * (use_coefficient ? coefficient : 1.0) / 6.0;
    for (int e = 0; e < 6; ++e) {
        double jc[3];
        apply(jacobian.jacobian, vd::kEdgeCurl[e], jc);
        for (int a = 0; a < 3; ++a)
            result[e][a] = w * jc[a];
    }
}

// Entry (i, e) is the coefficient times the integral of grad N_i . (v x curl W_e), with the
// velocity constant over the element. Only the four vertex functions take part, so the matrix is 4
// by 6. Other kinds leave the result untouched.
void fem3d_elementary_matrix::nodal_velocity_curl_matrix(const fem_Vector3& v)
{
    if (element_kind != 0)
        return;
    reset_matrix(4, 6);
    const double vel[3] = {v.x, v.y, v.z};
    for (int e = 0; e < 6; ++e) {
        double jc[3], vxc[3];
        apply(jacobian.jacobian, vd::kEdgeCurl[e], jc);
        vd::cross3(vel, jc, vxc);
        for (int i = 0; i < 4; ++i) {
            double b[3];
            apply(jacobian.jinv, vd::kNodalGradient[i], b);
            // Both vectors are constant. The magnitude of det J in the curl's map cancels that in
            // the volume, which leaves the 1 / 6 of the reference tetrahedron.
            result[i][e] = coefficient * (b[0] * vxc[0] + b[1] * vxc[1] + b[2] * vxc[2]) / 6.0;
        }
    }
}

// As the nodal version, but tested with the edge functions W_i, which vary linearly, so their
// integral replaces the constant gradient. Rows are test functions, columns the curls.
void fem3d_elementary_matrix::one_form_velocity_curl_matrix(const fem_Vector3& v)
{
    if (element_kind != 0)
        return;
    reset_matrix(6, 6);
    const double vel[3] = {v.x, v.y, v.z};
    for (int i = 0; i < 6; ++i) {
        // Integral of the affine W_i over the reference tetrahedron: (4 p0 + p1 + p2 + p3) / 24.
        const vd::AffineVector& w = vd::kEdgeFunction[i];
        double mean[3], kw[3];
        // Despite its name this is the integral, already holding the reference volume. For (1 - y
        // - z, x, x) the first component is (4 - 1 - 1) / 24 = 1/12 and the others are 1/24, so
        // the entry below has no further division by 6.
        for (int c = 0; c < 3; ++c)
            mean[c] = (4.0 * w.part[0][c] + w.part[1][c] + w.part[2][c] + w.part[3][c]) / 24.0;
        apply(jacobian.jinv, mean, kw);
        for (int j = 0; j < 6; ++j) {
            double jc[3], vxc[3];
            apply(jacobian.jacobian, vd::kEdgeCurl[j], jc);
            vd::cross3(vel, jc, vxc);
            result[i][j] = coefficient * (kw[0] * vxc[0] + kw[1] * vxc[1] + kw[2] * vxc[2]);
        }
    }
}
