// Shape derivatives of the P1 element matrices. Every element-matrix entry
// has the form (T : G) |det J| for a 2 x 2 table block T of fem2d_Basis and
// the metric G = J^-1 W J^-T (W the material weights of the two physical
// derivatives, the identity for isotropic materials); its derivative for a
// vertex move is (T : dG) |det J| - (T : G) dD with dD = -d|det J|.
// Isotropic materials take G, dG and dD from fem_Jacobian2; anisotropic ones
// differentiate the weighted metric here, from the vertex coordinates.
#include "fem2d_shape_derivative_matrix.h"

#include "fem2d_Domain.h"
#include "fem2d_Point.h"
#include "fem2d_Triangle.h"
#include "fem_Material.h"
#include "yException2D.h"

#include "detail/element_matrix_buffer.h"
#include "detail/material_tensor.h"
#include "detail/triangle_edges.h"

#include <cmath>
#include <cstdio>
#include <numbers>

using planix_detail::geometry_point;

namespace {

// Fills a buffer supplied by the caller with the derivative of one triangle's element matrices for
// a unit move of one vertex. The constructor checks its input, then leaves the metric, its
// derivative and the determinant's change in jacobian and settles one scalar coefficient. Each
// fill method picks that coefficient or its reciprocal as weight and passes it to a block routine,
// which contracts table blocks with the metric through derivative(). All fills write to the same
// buffer from its first entry, so a result must be used or copied before the next fill.
constexpr int kErrorTypeDerivativeMatrix = 11;
constexpr int kErrorCodeDerivativeMatrix = 6;
constexpr double kRefGradient[3][2] = {{-1, -1}, {1, 0}, {0, 1}};

// Accepts only (1,0), (-1,0), (0,1) and (0,-1). The tensor branch of the constructor reduces the
// direction to one axis and a sign, so a diagonal or longer vector could not be represented there.
bool unit_direction(const int* d)
{
    return d != nullptr &&
           ((std::abs(d[0]) == 1 && d[1] == 0) || (d[0] == 0 && std::abs(d[1]) == 1));
}

// The metric G = J^-1 diag-weighted J^-T with x-derivatives weighted by wx
// and y-derivatives by wy (fem_Jacobian2::inv_product_inv (wy, wx)), and its
// derivative for vertex k moving by sigma along x (axis 0) or y (axis 1).
void weighted_metric_derivative(const fem_Jacobian2& j, double wx, double wy, int k, int axis,
                                double sigma, double p[2][2], double dp[2][2], double* d_abs_det)
{
    const double x21 = j.dx[0], x31 = j.dx[1], y21 = j.dy[0], y31 = j.dy[1];
    // e1 and e2 are the changes of the two edge vectors that start at vertex 0. Moving vertex 1 or
    // 2 changes one of them by sigma; moving vertex 0 changes both by -sigma.
    const double e1 = sigma * ((k == 1) - (k == 0));
    const double e2 = sigma * ((k == 2) - (k == 0));
    const double dx21 = axis == 0 ? e1 : 0.0, dx31 = axis == 0 ? e2 : 0.0;
    const double dy21 = axis == 1 ? e1 : 0.0, dy31 = axis == 1 ? e2 : 0.0;
    const double det = x21 * y31 - x31 * y21;
    const double d_det = dx21 * y31 + x21 * dy31 - dx31 * y21 - x31 * dy21;
    // n holds the entries 00, 01 and 11 of G times det squared, and dn their derivatives. The
    // quotient rule below then gives dg. Example: corners (0,0), (1,0), (0,1) with vertex 1 moving
    // along +x give det = 1, d_det = 1, n = {wx, 0, wy}, dn = {0, 0, 2 wy}, hence dg = {-2 wx, 0,
    // 0}.
    const double n[3] = {wx * y31 * y31 + wy * x31 * x31, -(wx * y21 * y31 + wy * x21 * x31),
                         wx * y21 * y21 + wy * x21 * x21};
    const double dn[3] = {2.0 * (wx * y31 * dy31 + wy * x31 * dx31),
                          -(wx * (dy21 * y31 + y21 * dy31) + wy * (dx21 * x31 + x21 * dx31)),
                          2.0 * (wx * y21 * dy21 + wy * x21 * dx21)};
    const double det2 = det * det;
    double g[3], dg[3];
    for (int i = 0; i < 3; ++i) {
        g[i] = n[i] / det2;
        dg[i] = dn[i] / det2 - 2.0 * n[i] * d_det / (det2 * det);
    }
    p[0][0] = g[0];
    p[0][1] = p[1][0] = g[1];
    p[1][1] = g[2];
    dp[0][0] = dg[0];
    dp[0][1] = dp[1][0] = dg[1];
    dp[1][1] = dg[2];
    *d_abs_det = (det > 0.0 ? 1.0 : -1.0) * d_det;
}

void outer(const double* a, const double* b, double t[2][2])
{
    for (int k = 0; k < 2; ++k)
        for (int l = 0; l < 2; ++l)
            t[k][l] = a[k] * b[l];
}

} // namespace

// Passes a coefficient of 0, which the main constructor takes as "read the value from the
// material".
fem2d_shape_derivative_matrix::fem2d_shape_derivative_matrix(short kind_, fem2d_Triangle* t,
                                                             const fem2d_Basis& basis_, int vertex_,
                                                             const int* direction_,
                                                             double** buffer_, double scale_,
                                                             int form)
    : fem2d_shape_derivative_matrix(kind_, t, basis_, vertex_, 0.0, direction_, buffer_, scale_,
                                    form)
{
}

fem2d_shape_derivative_matrix::fem2d_shape_derivative_matrix(
    short kind_, fem2d_Triangle* t, const fem2d_Basis& basis_, int vertex_, double coefficient_,
    const int* direction_, double** buffer_, double scale_, int form)
    : kind(kind_), triangle(t), basis(basis_), buffer(buffer_), vertex(vertex_), scale(scale_)
{
    // The triangle is tested first because the later message prints t->id and everything after it
    // follows the domain and material pointers.
    if (t == nullptr || t->domain == nullptr || t->domain->material == nullptr)
        throw yException2D(kErrorTypeDerivativeMatrix, kErrorCodeDerivativeMatrix,
                           "shape derivative: triangle %d has no region or material",
                           t ? t->id : -1);
    if (vertex < 0 || vertex > 2 || !unit_direction(direction_) || (form != 1 && form != 2) ||
        buffer == nullptr)
        throw yException2D(
            kErrorTypeDerivativeMatrix, kErrorCodeDerivativeMatrix,
            "shape derivative: vertex %d, form %d or direction of triangle %d is not usable",
            vertex, form, t->id);
    direction[0] = direction_[0];
    direction[1] = direction_[1];
    jacobian = fem_Jacobian2(geometry_point(t->points[0]), geometry_point(t->points[1]),
                             geometry_point(t->points[2]));
    det = jacobian.abs_det;
    sign = jacobian.sign;
    // A side effect on the mesh: constructing this object also stores the area, half of the
    // absolute determinant, in the triangle.
    t->set_area(det / 2.0);

    fem_Material* material = t->domain->material;
    coefficient = coefficient_ != 0.0 ? coefficient_ : material->get_material(kind);
    // The tensor form where the element matrix takes it: a material value
    // of 0, an anisotropic material's own tensor (form 1), a linear
    // anisotropic material's reluctivities (form 2).
    const bool tensor =
        coefficient == 0.0 ||
        (form == 1 ? coefficient_ == 0.0 && planix_detail::anisotropic_in(*material, kind)
                   : material->is_anisotropic() && !material->is_bhnonlinear());
    // Either branch must leave ji_jit, d_ji_jit and d_det filled, since derivative() reads nothing
    // else from the jacobian. Here the metric is unweighted and the material value times scale
    // stays in coefficient.
    if (!tensor) {
        jacobian.vector_edge();
        jacobian.ji_JdJ_ji(vertex, direction);
        jacobian.inv_product_inv();
        coefficient *= scale;
    } else {
        // Anisotropic: the weights enter the metric (scaled like c), c = 1.
        // Form 1 weights d/dx by component 0 and d/dy by component 1 (a
        // permittivity), as the element matrix does; form 2 weights d/dy by
        // 1 / component 0 and d/dx by 1 / component 1 (a reluctivity acting
        // on the curl). The y weight took component 2, the out-of-plane one,
        // and a thermal conductivity's tensor was read as 1.
        const double m0 = material->get_material(kind, 0, 0),
                     m1 = material->get_material(kind, 1, 1);
        coefficient_x = form == 1 ? m0 * scale : 1.0 / (m0 * scale);
        coefficient_y = form == 1 ? m1 * scale : 1.0 / (m1 * scale);
        const double wx = form == 1 ? coefficient_x : coefficient_y;
        const double wy = form == 1 ? coefficient_y : coefficient_x;
        // The sign of the direction travels in sigma, so the opposite direction negates every
        // derivative.
        const int axis = direction[1] != 0 ? 1 : 0;
        const double sigma = axis == 1 ? direction[1] : direction[0];
        double d_abs_det = 0.0;
        weighted_metric_derivative(jacobian, wx, wy, vertex, axis, sigma, jacobian.ji_jit,
                                   jacobian.d_ji_jit, &d_abs_det);
        // d_det is stored with the opposite sign of the determinant's change, the convention that
        // derivative() subtracts.
        jacobian.d_det = -d_abs_det;
        // The weights are already inside the metric, and for form 2 already inverted. With 1 here
        // the plain and the inverse fills give the same weight, so the material is not applied
        // twice.
        coefficient = 1.0;
    }
    const fem2d_Domain* d = t->domain;
    edge_dofs = d->num_edge_dofs();
    element_dofs = d->num_element_dofs();
    // These bounds keep the fills inside the tables, which have room for three edge functions, and
    // the element rows inside the buffer's row limit.
    if (edge_dofs < 0 || edge_dofs > 3 || element_dofs < 1 ||
        element_dofs > planix_detail::kElementMatrixRows)
        throw yException2D(kErrorTypeDerivativeMatrix, kErrorCodeDerivativeMatrix,
                           "shape derivative: region %d has %d edge and %d element dofs", d->id,
                           edge_dofs, element_dofs);
}

double fem2d_shape_derivative_matrix::derivative(const double t[2][2], double w) const
{
    double t_dg = 0.0, t_g = 0.0;
    for (int k = 0; k < 2; ++k)
        for (int l = 0; l < 2; ++l) {
            t_dg += t[k][l] * jacobian.d_ji_jit[k][l];
            t_g += t[k][l] * jacobian.ji_jit[k][l];
        }
    // Product rule on (T : G) |det J|. In the example of the metric routine, T with a single 1 at
    // 00 gives (-2 wx) * 1 - wx * (-1) = -wx.
    return (t_dg * det - t_g * jacobian.d_det) * w;
}

double fem2d_shape_derivative_matrix::derivative_at(int base, double w) const
{
    // base is the first of four consecutive table values, read row by row as one 2 x 2 block.
    const double t[2][2] = {{basis[base], basis[base + 1]}, {basis[base + 2], basis[base + 3]}};
    return derivative(t, w);
}

// Must precede the writes of a fill, because it zeroes the block. Only rows x cols entries are
// cleared; entries outside it keep what a larger earlier fill left.
void fem2d_shape_derivative_matrix::set_shape(int n_rows, int n_cols)
{
    rows = n_rows;
    cols = n_cols;
    clear();
}

void fem2d_shape_derivative_matrix::clear()
{
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            buffer[i][j] = 0.0;
}

// Blocks: Whitney-Whitney (58), mixed edge-Whitney (94), edge-edge (0).
void fem2d_shape_derivative_matrix::curl_stiffness(double w, double point_block_w)
{
    // Here the three Whitney rows come first and the n edge unknowns follow from index 3. Table
    // blocks are 4 values apart along a row and 12 between rows: i = 1, j = 2 reads 58 + 12 + 8 =
    // 78 to 81.
    const int n = edge_dofs;
    set_shape(n + 3, n + 3);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            buffer[i][j] = derivative_at(58 + 12 * i + 4 * j, point_block_w);
    // One value serves both mirrored entries: swapping the two functions transposes T, and the
    // metric and its derivative are symmetric.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < n; ++j)
            buffer[i][3 + j] = buffer[3 + j][i] = derivative_at(94 + 12 * j + 4 * i, w);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            buffer[3 + i][3 + j] = derivative_at(12 * i + 4 * j, w);
}

void fem2d_shape_derivative_matrix::curl_stiffness_derivative()
{
    curl_stiffness(coefficient, coefficient);
}

void fem2d_shape_derivative_matrix::curl_stiffness_derivative_inverse()
{
    const double w = 1.0 / coefficient;
    // Only the Whitney block takes the factor 2 pi / radius, so the axisymmetric setter has to run
    // before this fill for radius to hold the triangle's distance.
    curl_stiffness(w, axisymmetric ? w * 2.0 * std::numbers::pi / radius : w);
}

void fem2d_shape_derivative_matrix::stiffness(double w)
{
    set_shape(element_dofs, element_dofs);
    double t[2][2];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            outer(kRefGradient[i], kRefGradient[j], t);
            // Point gradients are constant, so their integral over the reference triangle is the
            // product times its area 1/2. The blocks taken from the table get no such factor.
            buffer[i][j] = derivative(t, w) / 2.0;
        }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < edge_dofs; ++j) {
            const double e[2] = {basis[36 + 2 * j], basis[37 + 2 * j]};
            outer(kRefGradient[i], e, t);
            buffer[i][3 + j] = buffer[3 + j][i] = derivative(t, w);
        }
    for (int i = 0; i < edge_dofs; ++i)
        for (int j = 0; j < edge_dofs; ++j)
            buffer[3 + i][3 + j] = derivative_at(12 * i + 4 * j, w);
}

void fem2d_shape_derivative_matrix::stiffness_derivative()
{
    stiffness(coefficient);
}

void fem2d_shape_derivative_matrix::stiffness_derivative_inverse()
{
    stiffness(1.0 / coefficient);
}

// Rows are the element's unknowns, columns the three edge terms. The result is not square, so no
// mirrored entries are written.
void fem2d_shape_derivative_matrix::coupling(double w)
{
    set_shape(element_dofs, 3);
    double t[2][2];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const double q[2] = {basis[52 + 2 * j], basis[53 + 2 * j]};
            outer(kRefGradient[i], q, t);
            buffer[i][j] = derivative(t, w);
        }
    for (int i = 0; i < edge_dofs; ++i)
        for (int j = 0; j < 3; ++j)
            buffer[3 + i][j] = derivative_at(94 + 12 * i + 4 * j, w);
}

void fem2d_shape_derivative_matrix::coupling_derivative()
{
    coupling(coefficient);
}

void fem2d_shape_derivative_matrix::coupling_derivative_inverse()
{
    coupling(1.0 / coefficient);
}

void fem2d_shape_derivative_matrix::mass(double w)
{
    set_shape(3, 3);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            buffer[i][j] = derivative_at(58 + 12 * i + 4 * j, w);
}

void fem2d_shape_derivative_matrix::mass_derivative()
{
    mass(coefficient);
}

void fem2d_shape_derivative_matrix::mass_derivative_inverse()
{
    mass(1.0 / coefficient);
}

// Without on, radius keeps its previous value and is not read by the fills. axisymmetric_done
// records that the choice was made, whichever it was.
void fem2d_shape_derivative_matrix::set_axisymmetric(bool on, double* axis, fem2d_Triangle* t)
{
    axisymmetric = on;
    if (on)
        radius = t->calc_distance_to_axis(axis);
    axisymmetric_done = true;
}

void fem2d_shape_derivative_matrix::set_axisymmetric_z(bool on, fem2d_Triangle* t)
{
    axisymmetric = on;
    if (on)
        radius = t->calc_distance_to_z_axis();
    axisymmetric_done = true;
}

// Shows the block of the latest fill, since rows and cols are set by each one.
void fem2d_shape_derivative_matrix::print() const
{
    std::printf("\n");
    for (int i = 0; i < rows; ++i) {
        std::printf(" %d ", i);
        for (int j = 0; j < cols; ++j)
            std::printf(" %e ", buffer[i][j]);
        std::printf("\n");
    }
}
