// Element matrices of the P1 triangle from exact reference integrals. With G
// = J^-T the physical gradient of a reference function with gradient g is G g
// and grad f . D grad h = g_f^T P g_h, P = J^-1 D J^-T (`jacobian.ji_jit`);
// the Whitney functions transform covariantly the same way, so every kernel
// is a small contraction of P or G with fem2d_Basis entries times |det J|.
// The object holds a pointer to the caller's table instead of a copy.
#include "fem2d_elementary_matrix.h"

#include "fem2d_Basis.h"
#include "fem2d_Domain.h"
#include "fem2d_Point.h"
#include "fem2d_Triangle.h"
#include "fem_Material.h"
#include "yException2D.h"

#include "detail/error_codes.h"
#include "detail/material_tensor.h"
#include "detail/p1_stiffness.h"

#include <cmath>
#include <cstring>

namespace {

// The constructor tests the element's size against this limit before it writes to the buffer.
constexpr int kBufferSize = 12; // rows and columns of every caller's buffer
constexpr int kMaxEdgeDofs = 3;

// Gradients of the three linear functions 1 - x - y, x and y on the reference triangle. They are
// constant, so the kernels can take them out of the integrals.
constexpr double kRefGradient[3][2] = {{-1, -1}, {1, 0}, {0, 1}};
// Equal to twice the cross product of the reference gradients at the two ends of each edge in
// kEdgeEnds. For edge 1, (-1, -1) x (0, 1) = -1 gives -2.
constexpr double kConductorTriple[3] = {2, -2, 2};

// Local edge k joins local points (0,1), (0,2), (1,2).
constexpr int kEdgeEnds[3][2] = {{0, 1}, {0, 2}, {1, 2}};

enum Property : short { kDensity = 3, kHeatCapacity = 4 };

// Computes a^T p b. With two reference gradients and the metric P this is the product of the
// physical gradients, so they need not be transformed first.
double quadratic_form(const double p[2][2], const double* a, const double* b)
{
    return a[0] * (p[0][0] * b[0] + p[0][1] * b[1]) + a[1] * (p[1][0] * b[0] + p[1][1] * b[1]);
}

// Sum over k, l of p[k][l] * table[base + 2k + l].
double contract(const double p[2][2], const fem2d_Basis& table, int base)
{
    return p[0][0] * table[base] + p[0][1] * table[base + 1] + p[1][0] * table[base + 2] +
           p[1][1] * table[base + 3];
}

// G v for the transpose-inverse Jacobian (jinv[m][j] = d xi_j / d x_m).
void physical(const fem_Jacobian2& jac, const double* v, double out[2])
{
    out[0] = jac.jinv[0][0] * v[0] + jac.jinv[0][1] * v[1];
    out[1] = jac.jinv[1][0] * v[0] + jac.jinv[1][1] * v[1];
}

// P = G^T diag(wx, wy) G: the metric that weights x-derivatives by wx and
// y-derivatives by wy.
void weighted_metric(const fem_Jacobian2& jac, double wx, double wy, double p[2][2])
{
    // The result is symmetric by construction, which the mirrored blocks of stiffness_pattern
    // depend on. Equal weights of 1 give back plain J^-1 J^-T.
    for (int k = 0; k < 2; ++k)
        for (int l = 0; l < 2; ++l)
            p[k][l] = wx * jac.jinv[0][k] * jac.jinv[0][l] + wy * jac.jinv[1][k] * jac.jinv[1][l];
}

// Returns its own output buffer so that the call can be nested as an argument. A second call with
// the same buffer overwrites the first result.
const double* integral_of_gradient_q(const fem2d_Basis& b, int i, double out[2])
{
    out[0] = b[36 + 2 * i];
    out[1] = b[37 + 2 * i];
    return out;
}

const double* integral_of_whitney(const fem2d_Basis& b, int j, double out[2])
{
    out[0] = b[52 + 2 * j];
    out[1] = b[53 + 2 * j];
    return out;
}

// Turns a missing region or material into an exception that names the triangle, so the constructor
// can use both without further tests.
fem2d_Domain& domain_of(const fem2d_Triangle* triangle)
{
    if (!triangle->domain)
        throw yException2D(planix_detail::kIncompleteModelType, planix_detail::kIncompleteModelCode,
                           "element matrix: triangle %d has no region", triangle->id);
    if (!triangle->domain->material)
        throw yException2D(planix_detail::kIncompleteModelType, planix_detail::kIncompleteModelCode,
                           "element matrix: region %d of triangle %d has no material",
                           triangle->domain->id, triangle->id);
    return *triangle->domain;
}

} // namespace

// Keeps pointers to the basis table and the caller's buffer, so both must outlive the object. It
// also writes the area back into the triangle and clears the buffer. A factor_ of 0 is a request
// to take the coefficient from the material.
fem2d_elementary_matrix::fem2d_elementary_matrix(short property_, fem2d_Triangle* triangle,
                                                 const fem2d_Basis& basis_, double factor_,
                                                 double length_unit_, int mode, double** elm_mtx_)
    : property(property_), basis(&basis_), jacobian(triangle_jacobian(triangle)), elm_mtx(elm_mtx_),
      factor(factor_), length_unit(length_unit_)
{
    fem2d_Domain& domain = domain_of(triangle);
    // The absolute determinant is twice the triangle's area, hence the 0.5 in set_area below. The
    // sign is kept apart, so swapping two points does not change the sign of the integrals.
    det = jacobian.abs_det;
    orientation = jacobian.sign;
    for (int k = 0; k < 3; ++k) {
        const fem2d_Point* a = triangle->points[kEdgeEnds[k][0]];
        const fem2d_Point* b = triangle->points[kEdgeEnds[k][1]];
        edge_length[k] = std::hypot(b->x - a->x, b->y - a->y);
    }
    triangle->set_area(0.5 * det);
    material = domain.material;

    // Reciprocals for stiffness_matrix_anisotropic. They are filled only for an anisotropic
    // material, so that kernel has no valid input otherwise.
    if (material->is_anisotropic())
        for (int l = 0; l < 3; ++l)
            inv_tensor[l] = 1.0 / material->get_material(property, l);

    // Has to follow the assignment of material, which it reads.
    set_coefficient_and_metric(mode);

    num_edge_dofs = domain.num_edge_dofs();
    size = domain.num_element_dofs();
    // Must come before the clearing below, which writes size rows and columns through the caller's
    // pointers.
    if (num_edge_dofs < 0 || num_edge_dofs > kMaxEdgeDofs || size < 1 || size > kBufferSize)
        throw yException2D(
            planix_detail::kIncompleteModelType, planix_detail::kIncompleteModelCode,
            "element matrix: region %d has %d edge dofs and %d element dofs (at most %d and %d)",
            domain.id, num_edge_dofs, size, kMaxEdgeDofs, kBufferSize);
    // The full size is set just long enough for clear_matrix to wipe the whole block. The shape
    // then returns to 0 by 0 until a kernel sets its own.
    rows = cols = size;
    clear_matrix();
    rows = cols = 0;
}

// The coefficient c and the metric P of the scalar (mode 1) or the
// reluctivity (mode 2) form, with the length-unit powers of each.
void fem2d_elementary_matrix::set_coefficient_and_metric(int mode)
{
    const double u = length_unit;
    // Recorded before factor is overwritten, because the tensor branch below applies only when the
    // caller gave no coefficient.
    const bool from_material = factor == 0.0;
    // Heat capacity is multiplied by density and gets u squared here. The scalar form adds one
    // more u, so it ends with the same u cubed that density gets in a single step.
    if (factor == 0.0)
        factor = property == kHeatCapacity ? material->get_material(kHeatCapacity) *
                                                 material->get_material(kDensity) * u * u
                                           : material->get_material(property);

    if (mode == 1) {
        if (factor != 0.0 && from_material && planix_detail::anisotropic_in(*material, property)) {
            // The tensor weighs the gradients (x by (0,0), y by (1,1)); the
            // number stays the mass's coefficient.
            tensor_a = material->get_material(property, 1, 1) / factor;
            tensor_b = material->get_material(property, 0, 0) / factor;
            jacobian.inv_product_inv(tensor_a, tensor_b);
            factor *= u;
        } else if (factor != 0.0) {
            jacobian.inv_product_inv();
            factor *= property == kDensity ? u * u * u : u;
        } else {
            // Tensor form: x-derivatives weighted by component (0,0), y by (1,1).
            tensor_a = material->get_material(property, 1, 1) * u;
            tensor_b = material->get_material(property, 0, 0) * u;
            jacobian.inv_product_inv(tensor_a, tensor_b);
            factor = 1.0;
        }
    } else if (mode == 2) {
        // A linear anisotropic material's reluctivities weigh the metric
        // alone, with the isotropic form's unit power: nu_xx multiplies
        // dA/dy, nu_yy dA/dx. A B-H material takes its pass's coefficient.
        const bool anisotropic = material->is_anisotropic() && !material->is_bhnonlinear();
        if (anisotropic) {
            // Dividing by u agrees with the isotropic branch, where factor gains u and
            // stiffness_matrix_inverse takes the reciprocal. For a component of 4 and u = 0.5 both
            // routes give 0.5.
            tensor_a = 1.0 / material->get_material(property, 0, 0) / u;
            tensor_b = 1.0 / material->get_material(property, 1, 1) / u;
            jacobian.inv_product_inv(tensor_a, tensor_b);
            factor = 1.0;
        } else if (factor != 0.0) {
            jacobian.inv_product_inv();
            factor *= u;
        } else {
            tensor_a = 1.0 / material->get_material(property, 0, 0) / u;
            tensor_b = 1.0 / material->get_material(property, 1, 1) / u;
            jacobian.inv_product_inv(tensor_a, tensor_b);
            factor = 1.0;
        }
    } else {
        throw yException2D(planix_detail::kModelRecordType, planix_detail::kModelRecordCode,
                           "element matrix: form %d is neither 1 (scalar) nor 2 (reluctivity)",
                           mode);
    }
}

// Call this or one of the other axisymmetric setters before the kernels that use radius. With on
// false, radius keeps its earlier value.
void fem2d_elementary_matrix::set_axisymmetric_about_axis(bool on, const double axis[4],
                                                          fem2d_Triangle* triangle)
{
    axisymmetric = on;
    axisymmetric_set_ = true;
    if (on)
        radius = triangle->calc_distance_to_axis(const_cast<double*>(axis));
}

void fem2d_elementary_matrix::set_axisymmetric(bool on, fem2d_Triangle* triangle)
{
    axisymmetric = on;
    axisymmetric_set_ = true;
    if (on)
        radius = triangle->calc_distance_to_z_axis();
}

// The radius is refreshed first because inv_radius is derived from it. It must not be zero.
void fem2d_elementary_matrix::set_axisymmetric_inverse(bool on, fem2d_Triangle* triangle)
{
    set_axisymmetric(on, triangle);
    if (on)
        inv_radius = 1.0 / radius;
}

// Clears only the current rows by cols, so entries outside that shape keep what they held. Rows
// are cleared one by one because the buffer is a table of row pointers that need not be
// contiguous.
void fem2d_elementary_matrix::clear_matrix()
{
    // A row at a time: every element matrix clears its region's whole block
    // (up to 12 × 12), which as single stores was a third of an instrumented
    // solve.
    if (cols > 0)
        for (int i = 0; i < rows; ++i)
            std::memset(elm_mtx[i], 0, static_cast<std::size_t>(cols) * sizeof(double));
}

fem_Jacobian2 fem2d_elementary_matrix::triangle_jacobian(const fem2d_Triangle* triangle)
{
    return fem_Jacobian2(triangle->points[0], triangle->points[1], triangle->points[2]);
}

// Kernels call this first. Entries that they do not assign are therefore zero, not left over from
// an earlier kernel.
void fem2d_elementary_matrix::set_shape(int n_rows, int n_cols)
{
    rows = n_rows;
    cols = n_cols;
    clear_matrix();
}

// Rows and columns 0 to 2 belong to the points and those from 3 on to the edge dofs. With no edge
// dofs only the 3 by 3 point block is filled.
void fem2d_elementary_matrix::stiffness_pattern(const double p[2][2], double s)
{
    set_shape(size, size);
    const fem2d_Basis& b = *basis;
    const int e = num_edge_dofs;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            elm_mtx[i][j] = planix_detail::p1_stiffness_entry(p, i, j, s, det);
    double gq[2];
    // The point gradient is constant, so only the integral of the edge function's gradient is
    // needed. Storing the value on both sides of the diagonal is right because p is symmetric.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < e; ++j)
            elm_mtx[i][3 + j] = elm_mtx[3 + j][i] =
                quadratic_form(p, kRefGradient[i], integral_of_gradient_q(b, j, gq)) * s * det;
    // Four table entries per pair: i = j = 2 reads 32 to 35, just before the gradient integrals
    // that start at 36.
    for (int i = 0; i < e; ++i)
        for (int j = 0; j < e; ++j)
            elm_mtx[3 + i][3 + j] = contract(p, b, 12 * i + 4 * j) * s * det;
}

void fem2d_elementary_matrix::stiffness_matrix()
{
    stiffness_pattern(jacobian.ji_jit, radius * factor);
}

// Not the inverse of the matrix: the same pattern is scaled by the reciprocal. A radius of 5 and a
// factor of 2 give the scale 0.1.
void fem2d_elementary_matrix::stiffness_matrix_inverse()
{
    stiffness_pattern(jacobian.ji_jit, 1.0 / (radius * factor));
}

void fem2d_elementary_matrix::stiffness_matrix_anisotropic()
{
    double a[2][2];
    // The components are crossed on purpose: entry 1 weighs the x-derivatives and entry 0 the
    // y-derivatives, as in the reluctivity form. Neither factor nor radius enters here.
    weighted_metric(jacobian, inv_tensor[1], inv_tensor[0], a);
    stiffness_pattern(a, 1.0 / length_unit); // the reluctivity form's unit power
}

// Rows are the element's point and edge dofs, columns the three Whitney functions. The two row
// blocks take separate scales.
void fem2d_elementary_matrix::coupling_pattern(double point_scale, double edge_scale)
{
    set_shape(size, 3);
    const fem2d_Basis& b = *basis;
    const double(&p)[2][2] = jacobian.ji_jit;
    double w[2];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            elm_mtx[i][j] = quadratic_form(p, kRefGradient[i], integral_of_whitney(b, j, w)) *
                            point_scale * det;
    // The table's stride is fixed at three functions per row, so i = j = 2 reads 126 to 129 and
    // the nodal mass follows at 130.
    for (int i = 0; i < num_edge_dofs; ++i)
        for (int j = 0; j < 3; ++j)
            elm_mtx[3 + i][j] = contract(p, b, 94 + 12 * i + 4 * j) * edge_scale * det;
}

void fem2d_elementary_matrix::coupling_matrix()
{
    coupling_pattern(radius * factor, factor);
}

void fem2d_elementary_matrix::coupling_matrix_inverse()
{
    coupling_pattern(1.0 / factor, 1.0 / factor);
}

// Products of two Whitney functions contract with the metric just as gradients do, so this reads
// table entries 58 to 93 in the same way as the edge block of the stiffness.
void fem2d_elementary_matrix::whitney_mass(double scale)
{
    set_shape(3, 3);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            elm_mtx[i][j] = contract(jacobian.ji_jit, *basis, 58 + 12 * i + 4 * j) * scale * det;
}

void fem2d_elementary_matrix::mass_matrix()
{
    whitney_mass(radius * factor);
}

// Uses the reciprocal of the coefficient and leaves out the radius; the matrix itself is not
// inverted.
void fem2d_elementary_matrix::mass_matrix_inverse()
{
    whitney_mass(1.0 / factor);
}

// Zero divides by the radius and other values multiply by it: with det * factor = 2 and radius 5
// the scale is 0.4 or 10. Function values need no metric, so the jacobian enters through det
// alone.
void fem2d_elementary_matrix::nodal_mass_matrix(int times_radius)
{
    set_shape(size, size);
    const fem2d_Basis& b = *basis;
    const int e = num_edge_dofs;
    const double s = det * factor * (times_radius != 0 ? radius : 1.0 / radius);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            elm_mtx[i][j] = b[130 + 3 * i + j] * s;
    // The column stride in the table stays 3 even when the region has fewer edge dofs, so it must
    // not be replaced by e.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < e; ++j)
            elm_mtx[i][3 + j] = elm_mtx[3 + j][i] = b[139 + 3 * i + j] * s;
    for (int i = 0; i < e; ++i)
        for (int j = 0; j < e; ++j)
            elm_mtx[3 + i][3 + j] = b[148 + 3 * i + j] * s;
}

// Integrals of the shape functions alone, in one column. Neither factor nor radius is applied, so
// the caller has to bring in the source strength.
void fem2d_elementary_matrix::source_vector()
{
    set_shape(size, 1);
    const fem2d_Basis& b = *basis;
    for (int i = 0; i < 3; ++i)
        elm_mtx[i][0] = b[42 + i] * det;
    for (int i = 0; i < num_edge_dofs; ++i)
        elm_mtx[3 + i][0] = b[47 + i] * det;
}

// Column 0 holds the x-derivatives and column 1 the y-derivatives. Only the exact value 1 drops
// the coefficient; 0 and other values keep it.
void fem2d_elementary_matrix::gradient_matrix(int unit_factor)
{
    set_shape(size, 2);
    const double w = unit_factor == 1 ? 1.0 : factor;
    double g[2];
    for (int i = 0; i < 3; ++i) {
        physical(jacobian, kRefGradient[i], g);
        // The half is the area of the reference triangle, by which a constant gradient is
        // integrated. The edge rows below use table entries that are already integrals, so they
        // have no such division.
        elm_mtx[i][0] = g[0] * det * w / 2.0;
        elm_mtx[i][1] = g[1] * det * w / 2.0;
    }
    double gq[2];
    for (int i = 0; i < num_edge_dofs; ++i) {
        physical(jacobian, integral_of_gradient_q(*basis, i, gq), g);
        elm_mtx[3 + i][0] = g[0] * det * w;
        elm_mtx[3 + i][1] = g[1] * det * w;
    }
}

// Row k: int over edge k of the linear function of end point p (L_k / 2).
void fem2d_elementary_matrix::edge_load_matrix()
{
    set_shape(size, 1);
    for (int k = 0; k < 3; ++k)
        for (int p = 0; p < 2; ++p)
            elm_mtx[k][p] = (*basis)[45 + p] * edge_length[k];
}

void fem2d_elementary_matrix::edge_mass_load_matrix()
{
    set_shape(size, 1);
    for (int k = 0; k < 3; ++k)
        for (int p = 0; p < 2; ++p)
            elm_mtx[k][p] = (*basis)[50 + p] * edge_length[k];
}

void fem2d_elementary_matrix::cross_gradient_matrix()
{
    set_shape(3, 3);
    double a[2], bw[2], w[2];
    for (int i = 0; i < 3; ++i) {
        physical(jacobian, kRefGradient[i], a);
        for (int j = 0; j < 3; ++j) {
            physical(jacobian, integral_of_whitney(*basis, j, w), bw);
            // This is minus the z component of the cross product of the point gradient with the
            // integrated Whitney function, so swapping the two terms flips the sign of the matrix.
            elm_mtx[i][j] = (a[1] * bw[0] - a[0] * bw[1]) * det;
        }
    }
}

// Row i uses the velocity at its own point i instead of an interpolated one. A stride of 0 reads
// the first value for all three points. Rows from 3 on are left at zero.
void fem2d_elementary_matrix::nodal_velocity_term(const double* vx, const double* vy, int stride)
{
    set_shape(size, 3);
    double g[3][2];
    for (int j = 0; j < 3; ++j)
        physical(jacobian, kRefGradient[j], g[j]);
    for (int i = 0; i < 3; ++i) {
        const double ux = vx[i * stride], uy = vy[i * stride];
        for (int j = 0; j < 3; ++j)
            elm_mtx[i][j] = (*basis)[42 + i] * (ux * g[j][0] + uy * g[j][1]) * factor * det;
    }
}

// The addresses of the two parameters serve as arrays of length one, which is valid because stride
// 0 reads no further than index 0.
void fem2d_elementary_matrix::lorenz_matrix_uniform(double vx, double vy)
{
    nodal_velocity_term(&vx, &vy, 0);
}

void fem2d_elementary_matrix::lorenz_matrix_nodal(const double* vx, const double* vy)
{
    nodal_velocity_term(vx, vy, 1);
}

// det is absent because the curl of a Whitney function scales with 1 / det J, which cancels the
// area scaling of the integral up to sign.
void fem2d_elementary_matrix::conductor_flux_matrix()
{
    set_shape(size, 3);
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i)
            elm_mtx[i][j] = (*basis)[42 + i] * kConductorTriple[j];
        for (int i = 0; i < num_edge_dofs; ++i)
            elm_mtx[3 + i][j] = (*basis)[47 + i] * kConductorTriple[j];
    }
}

void fem2d_elementary_matrix::lorenz_force_matrix(int m)
{
    // Tested before set_shape, so a bad component leaves the buffer and its shape as they were. m
    // later indexes the two-entry gradient.
    if (m != 0 && m != 1)
        throw yException2D(planix_detail::kModelRecordType, planix_detail::kModelRecordCode,
                           "element matrix: force component %d is neither 0 (x) nor 1 (y)", m);
    set_shape(3, 3);
    double g[2];
    for (int j = 0; j < 3; ++j) {
        physical(jacobian, kRefGradient[j], g);
        // length_unit comes on top of the powers that the constructor has already put into factor.
        for (int i = 0; i < 3; ++i)
            elm_mtx[i][j] = (*basis)[42 + i] * g[m] * factor * det * length_unit;
    }
}

// Row i is the integral of Whitney function i in physical x and y components. The integral is
// taken on the reference triangle and transformed once, which works because the jacobian is
// constant over the element.
void fem2d_elementary_matrix::flux_triangle_matrix()
{
    set_shape(3, 2);
    double w[2], g[2];
    for (int i = 0; i < 3; ++i) {
        physical(jacobian, integral_of_whitney(*basis, i, w), g);
        elm_mtx[i][0] = g[0] * radius * det * factor;
        elm_mtx[i][1] = g[1] * radius * det * factor;
    }
}
