// Nonlinear and fixed-point kernels of the matrix equation. A Newton step
// assembles J du = -K(u) u with J = K(nu(b)) + xn g g^T / area per triangle,
// g = K u the element residual and xn = nu'(b) / (nu^2 b) from the material's
// B-H curve (the derivative of the secant coefficient through b). The curve
// is the material's spline 0, the reluctivity over B; the scalar form reads
// the permeability over |H| of the same curve (mu, mu' in place of nu, nu'
// and |H| in place of b). The vector form keeps a
// falling nu (the low-field part of a real curve): J stays positive definite
// while H = nu b rises, so only a spline that bends H(B) down loses its slope.
// The fixed-point scheme uses a built-in reluctivity polynomial instead.
// Iteration control is the callers'.
#include "fem2d_matrix_equation.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "Fem_Spline.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainGroup.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem2d_elementary_matrix.h"
#include "fem_Material.h"
#include "fem_Source.h"
#include "fem_Table.h"
#include "fem_Table_Multicol.h"
#include "yException2D.h"

#include "assembly/detail/current_density.h"
#include "assembly/detail/vector_newton_point.h"
#include "detail/error_codes.h"
#include "detail/magnetisation.h"
#include "detail/matrix_equation_dofs.h"
#include "detail/permeability_curve.h"

#include <cmath>
#include <cstdio>
#include <numbers>

using planix_detail::GatherOptions;
using planix_detail::LocalDofs;

namespace {

constexpr double kNu0 = 795774.7154594767;    // 1 / (4 pi 1e-7), reluctivity of vacuum
constexpr double kFixedPointThreshold = 20.0; // |B| above which the polynomial applies
constexpr double kFixedPointReluctivity = 662.7810158201498;
constexpr double kSaturationLimit = 12.0; // field-circuit cap on |B|
constexpr double kSaturatedReluctivity = 3.1e9;
constexpr double kAxisRadius = 1e-5; // smaller radii skip the 1/r correction
constexpr char kFixedPointTrace[] = "b=%e , coeff= %e , \n";

enum SourceKind { kPermanentMagnet = 6 };
enum KindEquationNonlinear { kScalarForm = 1, kReluctivityForm = 2 };

bool included(const fem2d_Triangle* t, const fem2d_DomainGroup* group)
{
    return !t->excluded && (group == nullptr || group->contains_domain(t->domain));
}

const fem2d_Domain& region_of(const fem2d_Triangle* t)
{
    if (!t->domain)
        throw yException2D(planix_detail::kIncompleteModelType, planix_detail::kIncompleteModelCode,
                           "nonlinear assembly: triangle %d has no region", t->id);
    return *t->domain;
}

bool nonlinear(const fem2d_Triangle* t)
{
    return region_of(t).is_nonlinear();
}

fem_Material& material_of(const fem2d_Triangle* t)
{
    fem_Material* material = region_of(t).material;
    if (!material)
        throw yException2D(planix_detail::kIncompleteModelType, planix_detail::kIncompleteModelCode,
                           "nonlinear assembly: region %d of triangle %d has no material",
                           t->domain->id, t->id);
    return *material;
}

struct CurvePoint {
    double y = 0.0;  // curve value at the field magnitude
    double dy = 0.0; // its slope
};

// How the curve's slope enters a Newton term.
enum class Slope {
    kAsIs,        // any slope
    kWhileRising, // the vector form: 0 where the differential reluctivity
                  // d(nu b)/db = nu + b nu' is not positive (a spline that
                  // bends H(B) down), so that J stays positive definite
};

const Fem_Spline& bh_curve(const fem2d_Triangle* t)
{
    const Fem_Spline* spline = material_of(t).BH_spline(0);
    if (!spline)
        throw yException2D(planix_detail::kIncompleteModelType, planix_detail::kIncompleteModelCode,
                           "nonlinear region %d of triangle %d has no B-H curve", t->domain->id,
                           t->id);
    return *spline;
}

CurvePoint curve_at(const fem2d_Triangle* t, double x, Slope rule)
{
    CurvePoint c;
    bh_curve(t).interpolation(x, &c.y, &c.dy);
    if (rule == Slope::kWhileRising && !(c.y + x * c.dy > 0.0))
        c.dy = 0.0;
    return c;
}

// Jacobian coefficient nu' / (nu^2 x) / s^3; 0 for a field-free triangle.
double newton_coefficient(const CurvePoint& c, double x, double s)
{
    return x == 0.0 ? 0.0 : c.dy / (c.y * c.y) / x / (s * s * s);
}

// |H| of the scalar potential at the centroid-independent P1 gradient.
double field_strength(const fem2d_matrix_equation& eq, const fem2d_Triangle* t)
{
    double h[2];
    t->one_form_field(h, 0.0, 0.0, eq.nodal_solution, eq.edge_solution, eq.edge_source);
    return std::hypot(h[0], h[1]) / eq.length_unit;
}

// |B| of the vector potential; axisymmetric problems divide by -r when asked.
double flux_density(const fem2d_matrix_equation& eq, const fem2d_Triangle* t, bool axis_correction)
{
    double b[2];
    t->curl_field(b, 0.0, 0.0, eq.nodal_solution, eq.edge_solution);
    if (axis_correction && eq.sys->axisymmetric) {
        const double r = t->calc_distance_to_z_axis();
        if (r > kAxisRadius) {
            b[0] = -b[0] / r;
            b[1] = -b[1] / r;
        }
    }
    const double s = eq.length_unit;
    return std::hypot(b[0], b[1]) / (s * s);
}

LocalDofs gather(const fem2d_Triangle* t, const fem2d_elementary_matrix& elm, int side,
                 const double* known)
{
    GatherOptions options;
    options.side = side;
    options.n_edge = elm.num_edge_dofs;
    options.nodal = known;
    LocalDofs local;
    planix_detail::gather_local_dofs(t, options, local);
    return local;
}

// g_p = sum_q K[p][q] v_q s_q * s_p s_q with v the nodal solution (edge
// unknowns 0): the element residual with the periodic factors.
void element_residual(const fem2d_matrix_equation& eq, const fem2d_Triangle* t,
                      const LocalDofs& local, double* const* K, double* g)
{
    double v[planix_detail::kMaxLocalDofs] = {};
    for (int q = 0; q < 3; ++q)
        v[q] = eq.nodal_solution[t->points[q]->id];
    for (int p = 0; p < local.count; ++p) {
        double sum = 0.0;
        for (int q = 0; q < local.count; ++q)
            sum += K[p][q] * v[q] * local.factor[q] * local.factor[p] * local.factor[q];
        g[p] = sum;
    }
}

// Right-hand-side terms of a row set: rhs[number] += value for rows >= 0.
void add_to_rhs(Fem_Matrix& m, const LocalDofs& local, const double* values)
{
    for (int p = 0; p < local.count; ++p)
        if (local.number[p] >= 0 && local.number[p] < m.dim)
            m.rhs[local.number[p]] += values[p];
}

double omega_of(const Fem2d_Sys& sys)
{
    return 2.0 * std::numbers::pi * sys.frequency;
}

// Current densities of the fixed-point scheme: a s J into rhs, and for eddy
// currents s Im(J) (not scaled) into rhs2. The value is the one last stored
// in the source; the problem's time only enters its phase.
void add_fixed_point_currents(fem2d_matrix_equation& eq, fem2d_Triangle* t,
                              fem2d_elementary_matrix& elm, const LocalDofs& local, double a)
{
    Fem_Matrix& m = *eq.matrix;
    const bool imaginary = eq.sys->problem_type == 3 && m.rhs2 != nullptr;
    const double direction = t->domain->source_dir();
    for (fem_Source* source : t->domain->sources) {
        const double scale =
            source ? planix_detail::current_density_scale(*source, *t->domain, *eq.mesh->domains)
                   : 0.0;
        if (scale == 0.0)
            continue;
        elm.source_vector();
        // Argument order (t, omega): a negative time gives the phasor.
        double value[2] = {0.0, 0.0};
        source->local_evaluation(eq.sys->current_time, omega_of(*eq.sys), value);
        value[0] *= scale;
        value[1] *= scale;
        for (int p = 0; p < local.count; ++p) {
            const int r = local.number[p];
            if (r < 0 || r >= m.dim)
                continue;
            const double s = eq.elm_mtx[p][0] * local.factor[p];
            m.rhs[r] += s * value[0] * direction * a;
            if (imaginary)
                m.rhs2[r] += s * value[1] * direction;
        }
    }
}

// Magnetisation sources: a (G m) into rhs, G the integrated shape gradients.
void add_fixed_point_magnetisation(fem2d_matrix_equation& eq, const fem2d_Triangle* t,
                                   fem2d_elementary_matrix& elm, const LocalDofs& local, double a)
{
    for (fem_Source* source : t->domain->sources) {
        if (!source || source->type() != kPermanentMagnet)
            continue;
        const planix::detail::MagnetisationPair m = planix::detail::magnetisation_pair(*source, *t);
        elm.gradient_matrix(1);
        double terms[planix_detail::kMaxLocalDofs];
        for (int p = 0; p < local.count; ++p)
            terms[p] = (eq.elm_mtx[p][0] * m.m0 + eq.elm_mtx[p][1] * m.m1) * local.factor[p] * a;
        add_to_rhs(*eq.matrix, local, terms);
    }
}

// Nulls the kernel's known-value arrays for one scope, then restores them.
class KnownValuesHidden {
public:
    KnownValuesHidden(double*& nodal, double*& edge)
        : nodal_(nodal), edge_(edge), saved_nodal_(nodal), saved_edge_(edge)
    {
        nodal_ = nullptr;
        edge_ = nullptr;
    }
    ~KnownValuesHidden()
    {
        nodal_ = saved_nodal_;
        edge_ = saved_edge_;
    }
    KnownValuesHidden(const KnownValuesHidden&) = delete;
    KnownValuesHidden& operator=(const KnownValuesHidden&) = delete;

private:
    double*& nodal_;
    double*& edge_;
    double* const saved_nodal_;
    double* const saved_edge_;
};

} // namespace

planix_detail::VectorNewtonPoint planix_detail::vector_newton_point(const fem2d_matrix_equation& eq,
                                                                    fem2d_Triangle* t, int sample)
{
    VectorNewtonPoint point;
    if (!nonlinear(t))
        return point;
    const double b = flux_density(eq, t, true);
    const CurvePoint c = curve_at(t, b, Slope::kWhileRising);
    if (sample >= 0) {
        if (t->nu_table)
            t->nu_table->y_set_value(sample, c.y);
        else if (t->loss_table)
            t->loss_table->y_set_value(int(eq.sys->parameters.size()) - 1, sample, c.y);
    }
    point.coefficient = 1.0 / c.y;
    point.xn = newton_coefficient(c, b, eq.length_unit);
    return point;
}

planix_detail::VectorNewtonPoint planix_detail::scalar_newton_point(const fem2d_matrix_equation& eq,
                                                                    const fem2d_Triangle* t)
{
    VectorNewtonPoint point;
    if (!nonlinear(t))
        return point;
    const double h = field_strength(eq, t);
    const Permeability mu = permeability_at(bh_curve(t), h);
    point.coefficient = mu.mu;
    point.xn = newton_coefficient(CurvePoint{mu.mu, mu.dmu_dh}, h, eq.length_unit);
    return point;
}

double planix_detail::saturating_secant(const fem2d_matrix_equation& eq, const fem2d_Triangle* t)
{
    if (!nonlinear(t))
        return 0.0;
    const double b = flux_density(eq, t, false);
    return 1.0 / (b > kSaturationLimit ? kSaturatedReluctivity : curve_at(t, b, Slope::kAsIs).y);
}

double planix_detail::frozen_permeability(const fem2d_Triangle* t, int sample)
{
    return t->nu_frozen && nonlinear(t) && t->nu_table ? 1.0 / t->nu_table->y_value(short(sample))
                                                       : 0.0;
}

// ---------------------------------------------------------------- Newton steps

void fem2d_matrix_equation::nodal_element_non_linear_matrix_assembly()
{
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        if (t->excluded)
            continue;
        if (nl_step < 2) {
            fem2d_elementary_matrix elm(property, t, basis, 0.0, length_unit, kScalarForm, elm_mtx);
            if (axisymmetric)
                elm.set_axisymmetric_about_axis(true, symmetry_axis, t);
            nodal_element_add_to_equation(t, elm);
            continue;
        }
        const planix_detail::VectorNewtonPoint point = planix_detail::scalar_newton_point(*this, t);
        const double xn = point.xn;
        fem2d_elementary_matrix elm(property, t, basis, point.coefficient, length_unit, kScalarForm,
                                    elm_mtx);
        // The radius weighs the stiffness and the loads as the linear
        // assembly's; the Newton term divides it out of g g^T once.
        if (axisymmetric)
            elm.set_axisymmetric_about_axis(true, symmetry_axis, t);
        {
            // Increments again: the fixed values' share is in the residual.
            const KnownValuesHidden hidden(nodal_solution, edge_solution);
            nodal_element_add_to_equation(t, elm);
        }
        nodal_element_newton_term(t, elm, xn);
    }
}

void fem2d_matrix_equation::nodal_element_newton_term(fem2d_Triangle* triangle,
                                                      fem2d_elementary_matrix& elm, double x)
{
    elm.stiffness_matrix();
    const LocalDofs local = gather(triangle, elm, 0, nullptr);
    double g[planix_detail::kMaxLocalDofs];
    element_residual(*this, triangle, local, elm_mtx, g);
    // g carries the radius r of an axisymmetric problem: r mu' / |H| (G h)(G h)^T is
    // xn g g^T / (area r).
    const double scale = x / (triangle->area() * elm.radius);
    for (int p = 0; p < local.count; ++p)
        for (int q = 0; q < local.count; ++q)
            elm_mtx[p][q] = scale * g[p] * g[q];
    LocalDofs plain = local; // the outer product already carries the factors
    for (int p = 0; p < local.count; ++p) {
        plain.factor[p] = 1.0;
        plain.known[p] = 0.0;
        g[p] = -g[p];
    }
    scatter_square(plain, elm_mtx, 1);
    add_to_rhs(*matrix, local, g);
}

void fem2d_matrix_equation::vector_potential_non_linear_matrix_assembly(double time, int sample,
                                                                        fem2d_DomainGroup* group)
{
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        if (!included(t, group))
            continue;
        if (nl_step < 2) {
            const double coefficient = planix_detail::frozen_permeability(t, sample);
            fem2d_elementary_matrix elm(property, t, basis, coefficient, length_unit,
                                        kReluctivityForm, elm_mtx);
            vector_potential_add_to_equation(t, elm, time);
            continue;
        }
        const planix_detail::VectorNewtonPoint point =
            planix_detail::vector_newton_point(*this, t, sample);
        const double xn = point.xn;
        fem2d_elementary_matrix elm(property, t, basis, point.coefficient, length_unit,
                                    kReluctivityForm, elm_mtx);
        if (axisymmetric && !elm.axisymmetric_set())
            elm.set_axisymmetric_inverse(axisymmetric, t);
        {
            // The unknowns of a Newton step are increments: fixed values
            // stay put (increment 0). Their share of K u is in the residual
            // of the Newton term; lifting them here as well would count the
            // Dirichlet values twice.
            const KnownValuesHidden hidden(nodal_solution, edge_solution);
            vector_potential_add_to_equation(t, elm, time);
        }
        vector_potential_newton_term(t, elm, xn);
    }
}

void fem2d_matrix_equation::vector_potential_newton_term(fem2d_Triangle* triangle,
                                                         fem2d_elementary_matrix& elm, double x)
{
    elm.stiffness_matrix_inverse();
    const LocalDofs local = gather(triangle, elm, dof_side, nullptr);
    double g[planix_detail::kMaxLocalDofs];
    element_residual(*this, triangle, local, elm_mtx, g);
    const double scale = x / triangle->area();
    const double point_scale = axisymmetric ? scale / triangle->calc_distance_to_z_axis() : scale;
    for (int p = 0; p < local.count; ++p)
        for (int q = 0; q < local.count; ++q)
            elm_mtx[p][q] = (p < 3 && q < 3 ? point_scale : scale) * g[p] * g[q];
    LocalDofs plain = local;
    for (int p = 0; p < local.count; ++p) {
        plain.factor[p] = 1.0;
        plain.known[p] = 0.0;
        g[p] = -g[p];
    }
    scatter_square(plain, elm_mtx, 1);
    add_to_rhs(*matrix, local, g);
}

// ------------------------------------------------------------ fixed point

void fem2d_matrix_equation::vector_potential_fixed_point_assembly()
{
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        if (t->excluded)
            continue;
        const double a = 1.0 / (material_of(t).get_material(property) * kNu0);
        if (nonlinear(t)) {
            const double b = flux_density(*this, t, false);
            double nu = 0.0, dnu = 0.0;
            fixed_point_reluctivity(b, nu, dnu);
            const double coeff = -nu / kNu0;
            std::printf(kFixedPointTrace, b, coeff);
            fem2d_elementary_matrix elm(property, t, basis, 1.0 / nu, length_unit, kReluctivityForm,
                                        elm_mtx);
            fixed_point_add_to_equation(t, elm, a);
            fixed_point_rhs_term(t, elm, coeff);
        } else {
            fem2d_elementary_matrix elm(property, t, basis, 0.0, length_unit, kReluctivityForm,
                                        elm_mtx);
            fixed_point_add_to_equation(t, elm, a);
            fixed_point_rhs_term(t, elm, -a);
        }
    }
}

// nu(b) = 1e5 (1.762 b^4 - 11.15 b^3 + 26.54 b^2 - 28.04 b + 11.08) above
// the threshold, the constant below it (the branches do not meet).
void fem2d_matrix_equation::fixed_point_reluctivity(double b, double& nu, double& dnu)
{
    if (b > kFixedPointThreshold) {
        nu = 1e5 * ((((1.762 * b - 11.15) * b + 26.54) * b - 28.04) * b + 11.08);
        dnu = 1e5 * (((7.048 * b - 33.45) * b + 53.08) * b - 28.04);
    } else {
        nu = kFixedPointReluctivity;
        dnu = 0.0;
    }
}

void fem2d_matrix_equation::fixed_point_add_to_equation(fem2d_Triangle* triangle,
                                                        fem2d_elementary_matrix& elm, double a)
{
    const LocalDofs free_columns = gather(triangle, elm, 0, nullptr);
    elm.stiffness_matrix_inverse();
    scatter_square(free_columns, elm_mtx, 1);
    if (sys->problem_type == 0 || sys->problem_type == 1) {
        GatherOptions options;
        options.n_edge = elm.num_edge_dofs;
        options.nodal = nodal_solution;
        options.edge = edge_solution;
        LocalDofs known_columns;
        planix_detail::gather_local_dofs(triangle, options, known_columns);
        add_cut_links(triangle, elm, known_columns);
    }
    if (sys->problem_type == 4)
        return;
    add_fixed_point_currents(*this, triangle, elm, free_columns, a);
    add_fixed_point_magnetisation(*this, triangle, elm, free_columns, a);
}

void fem2d_matrix_equation::fixed_point_rhs_term(fem2d_Triangle* triangle,
                                                 fem2d_elementary_matrix& elm, double x)
{
    elm.stiffness_matrix_inverse();
    const LocalDofs local = gather(triangle, elm, 0, nullptr);
    double g[planix_detail::kMaxLocalDofs];
    element_residual(*this, triangle, local, elm_mtx, g);
    for (int p = 0; p < local.count; ++p)
        g[p] *= x;
    add_to_rhs(*matrix, local, g);
}

// ------------------------------------------------- inductance and circuits

void fem2d_matrix_equation::inductance_non_linear_matrix_assembly()
{
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        if (t->excluded)
            continue;
        const double coefficient =
            nonlinear(t) ? 1.0 / curve_at(t, flux_density(*this, t, false), Slope::kAsIs).y : 0.0;
        fem2d_elementary_matrix elm(property, t, basis, coefficient, length_unit, kReluctivityForm,
                                    elm_mtx);
        inductance_residual_add_to_rhs(t, elm);
    }
}

void fem2d_matrix_equation::inductance_residual_add_to_rhs(fem2d_Triangle* triangle,
                                                           fem2d_elementary_matrix& elm)
{
    const LocalDofs local = gather(triangle, elm, dof_side, nullptr);
    double terms[planix_detail::kMaxLocalDofs];
    for (fem_Source* source : triangle->domain->sources) {
        const double scale =
            source
                ? planix_detail::current_density_scale(*source, *triangle->domain, *mesh->domains)
                : 0.0;
        if (scale == 0.0)
            continue;
        elm.source_vector();
        const double value = source->value() * scale;
        for (int p = 0; p < local.count; ++p)
            terms[p] = elm_mtx[p][0] * value * local.factor[p];
        add_to_rhs(*matrix, local, terms);
    }
    elm.stiffness_matrix_inverse();
    element_residual(*this, triangle, local, elm_mtx, terms);
    for (int p = 0; p < local.count; ++p)
        terms[p] = -terms[p];
    add_to_rhs(*matrix, local, terms);
}

void fem2d_matrix_equation::update_nl_matrix_m()
{
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        if (t->excluded)
            continue;
        const bool secant = nl_step >= 2 && nonlinear(t);
        const double coefficient =
            secant ? 1.0 / curve_at(t, flux_density(*this, t, false), Slope::kAsIs).y : 0.0;
        fem2d_elementary_matrix elm(property, t, basis, coefficient, length_unit, kReluctivityForm,
                                    elm_mtx);
        vector_potential_add_to_equation(t, elm, -1.0);
    }
}

void fem2d_matrix_equation::vector_potential_nl_fc_matrix_assembly(int iteration)
{
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        if (t->excluded)
            continue;
        const double coefficient = iteration > 0 ? planix_detail::saturating_secant(*this, t) : 0.0;
        fem2d_elementary_matrix elm(property, t, basis, coefficient, length_unit, kReluctivityForm,
                                    elm_mtx);
        if (axisymmetric && !elm.axisymmetric_set())
            elm.set_axisymmetric_inverse(axisymmetric, t);
        vector_potential_add_to_equation(t, elm, -1.0);
    }
}
