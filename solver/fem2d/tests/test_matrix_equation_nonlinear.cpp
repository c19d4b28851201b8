// Nonlinear and fixed-point kernels: the Newton matrix against central
// differences of the assembled residual, the residual against an independent
// sum over the triangles, the recorded and frozen reluctivities, the
// fixed-point scheme and the saturation cap against hand-computed values on
// the reference triangle.
#include "support/element_fixtures.h"

#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "Fem_Spline.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem2d_matrix_equation.h"
#include "fem_Source.h"
#include "fem_Table.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace element_fixtures;
using Family = AssemblyProblem::Family;

namespace {

constexpr double kNu0 = 795774.7154594767;
constexpr double kFixedPointNu = 662.7810158201498;

// Reluctivity curves over |B| in 0..2.5; the spline continues linearly
// outside. The second falls below 1.5, as real reluctivities do at low
// fields, while H = nu b keeps rising. The scalar form reads the same curve
// as a permeability over |H|: mu = B/H on H = nu(B) B.
struct CurveTable {
    const char* name;
    double y[6];
};
const CurveTable kRising{"rising", {200.0, 210.0, 260.0, 600.0, 3000.0, 12000.0}};
const CurveTable kFallingFirst{"falling, then rising", {400.0, 380.0, 330.0, 300.0, 600.0, 3000.0}};

void give_curve(fem_Material& m, const CurveTable& table = kRising)
{
    const double x[] = {0.0, 0.5, 1.0, 1.5, 2.0, 2.5};
    auto* spline = new Fem_Spline; // owned by the material
    spline->set_function(6, x, table.y, 0);
    spline->compute_coefficient();
    spline->index = int(m.bh_splines.size());
    m.bh_splines.push_back(spline);
    m.set_bhnonlinear();
}

double curve(const fem_Material& m, double x)
{
    double y, dy;
    m.BH_spline(0)->interpolation(x, &y, &dy);
    return y;
}

// mu = B/H where nu(B) B = h, by bisection (the curves here keep nu b rising).
double permeability(const Fem_Spline& s, double h)
{
    auto h_of = [&s](double b) {
        double y, dy;
        s.interpolation(b, &y, &dy);
        return y * b;
    };
    double lo = 0.0, hi = 1.0;
    while (h_of(hi) < h)
        hi *= 2.0;
    for (int k = 0; k < 200 && hi - lo > 1e-16 * hi; ++k)
        (h_of(0.5 * (lo + hi)) < h ? lo : hi) = 0.5 * (lo + hi);
    const double b = 0.5 * (lo + hi);
    double y, dy;
    s.interpolation(b, &y, &dy);
    return 1.0 / y;
}

// The P1 gradients of one triangle and its area.
struct P1 {
    double grad[3][2], area;
    explicit P1(const fem2d_Triangle* t)
    {
        const fem2d_Point* const* p = t->points;
        const double twice =
            (p[1]->x - p[0]->x) * (p[2]->y - p[0]->y) - (p[2]->x - p[0]->x) * (p[1]->y - p[0]->y);
        area = std::fabs(twice) / 2.0;
        for (int i = 0; i < 3; ++i) {
            const int j = (i + 1) % 3, k = (i + 2) % 3;
            grad[i][0] = (p[j]->y - p[k]->y) / twice;
            grad[i][1] = (p[k]->x - p[j]->x) / twice;
        }
    }
};

// grad u of the P1 field on one triangle.
std::array<double, 2> gradient(const AssemblyProblem& pb, const fem2d_Triangle* t)
{
    const P1 e(t);
    std::array<double, 2> g = {0.0, 0.0};
    for (int i = 0; i < 3; ++i)
        for (int m = 0; m < 2; ++m)
            g[m] += pb.nodal[t->points[i]->id] * e.grad[i][m];
    return g;
}

double field_magnitude(const AssemblyProblem& pb, const fem2d_Triangle* t)
{
    const std::array<double, 2> g = gradient(pb, t);
    return std::hypot(g[0], g[1]);
}

// R(u) = sum over triangles of f(|grad u|) K_e u, f the reluctivity of the
// vector form or the permeability of the scalar one (|curl A| = |grad A| in
// the plane).
std::vector<double> independent_residual(const AssemblyProblem& pb, bool scalar)
{
    std::vector<double> r(pb.dofs->num_dofs(), 0.0);
    for (const fem2d_Triangle* t = pb.region.mesh->triangles->head; t; t = t->next) {
        const P1 e(t);
        const std::array<double, 2> g = gradient(pb, t);
        const double field = std::hypot(g[0], g[1]);
        const double coefficient =
            scalar ? permeability(*pb.material.BH_spline(0), field) : curve(pb.material, field);
        for (int i = 0; i < 3; ++i)
            r[pb.number(t->points[i]->id)] +=
                coefficient * e.area * (e.grad[i][0] * g[0] + e.grad[i][1] * g[1]);
    }
    return r;
}

struct NewtonForm {
    const char* name;
    Family family;
    std::function<void(fem2d_matrix_equation&)> assemble;
    double field_scale; // of the test field; the scalar form keeps B below 1.5, where H(B) rises
};

const NewtonForm kForms[] = {
    {"vector potential", Family::kVectorPotential,
     [](fem2d_matrix_equation& eq) {
         eq.vector_potential_non_linear_matrix_assembly(-1.0, -1, nullptr);
     },
     1.0},
    {"scalar potential", Family::kNodal,
     [](fem2d_matrix_equation& eq) { eq.nodal_element_non_linear_matrix_assembly(); }, 100.0},
};

// The residual -rhs after a fresh assembly (all unknowns free, no sources).
std::vector<double> assembled_residual(AssemblyProblem& pb, const NewtonForm& form)
{
    pb.matrix->matrix_reevaluation(true);
    form.assemble(*pb.equation);
    std::vector<double> r(pb.matrix->rhs, pb.matrix->rhs + pb.matrix->dim);
    for (double& v : r)
        v = -v;
    return r;
}

} // namespace

// Magnetostatics on a 2 x 2 square of eight triangles with a smooth,
// non-uniform potential: |grad u| spreads over the curve's range.
TEST(NewtonAssembly, MatrixIsTheCentralDifferenceOfTheResidual)
{
    for (const CurveTable* table : {&kRising, &kFallingFirst})
        for (const NewtonForm& form : kForms) {
            SCOPED_TRACE(testing::Message() << form.name << ", " << table->name);
            AssemblyProblem pb(mesh_fixtures::make_rectangle(2, 2), 2, true);
            give_curve(pb.material, *table);
            pb.region.domain->set_nonlinear();
            pb.build(form.family);
            ASSERT_EQ(pb.dofs->num_dofs(), 9);
            for (const fem2d_Point* p = pb.region.mesh->points->head; p; p = p->next)
                pb.nodal[p->id] = form.field_scale *
                                  (0.8 * p->x + 0.5 * p->y + 0.9 * p->x * p->y + 0.4 * p->y * p->y);
            pb.equation->set_nl_step(2);
            const bool scalar = form.family == Family::kNodal;
            int falling = 0; // triangles working on a falling part of the curve
            for (const fem2d_Triangle* t = pb.region.mesh->triangles->head; t; t = t->next) {
                const double field = field_magnitude(pb, t);
                const double b =
                    scalar ? permeability(*pb.material.BH_spline(0), field) * field : field;
                double y, dy;
                pb.material.BH_spline(0)->interpolation(b, &y, &dy);
                ASSERT_GT(y + b * dy, 0.0) << "H = y b must rise where the triangles work";
                falling += dy < 0.0;
            }
            EXPECT_EQ(falling > 0, table == &kFallingFirst);

            const std::vector<double> r0 = assembled_residual(pb, form);
            const std::vector<double> expected = independent_residual(pb, scalar);
            const int n = pb.matrix->dim;
            std::vector<double> jacobian(static_cast<std::size_t>(n) * n);
            double scale = 0.0;
            double largest = 0.0;
            for (const double v : expected)
                largest = std::max(largest, std::fabs(v));
            for (int i = 0; i < n; ++i) {
                EXPECT_NEAR(r0[i], expected[i], 1e-12 * largest) << "residual " << i; // rounding
                for (int j = 0; j < n; ++j) {
                    jacobian[i * n + j] = pb.entry(i, j);
                    scale = std::max(scale, std::fabs(jacobian[i * n + j]));
                }
            }

            // Central difference: truncation ~h^2, rounding ~1e-16 * |R| / h.
            const double h = 1e-6 * form.field_scale;
            for (const fem2d_Point* p = pb.region.mesh->points->head; p; p = p->next) {
                const double u = pb.nodal[p->id];
                pb.nodal[p->id] = u + h;
                const std::vector<double> plus = assembled_residual(pb, form);
                pb.nodal[p->id] = u - h;
                const std::vector<double> minus = assembled_residual(pb, form);
                pb.nodal[p->id] = u;
                const int j = pb.number(p->id);
                for (int i = 0; i < n; ++i)
                    EXPECT_NEAR(jacobian[i * n + j], (plus[i] - minus[i]) / (2.0 * h), 1e-8 * scale)
                        << "entry (" << i << ", " << j << ")";
            }
        }
}

// A field-free mesh gets the curve's coefficient at 0 and no correction;
// steps 0 and 1 use the material's own value and add no Newton term.
TEST(NewtonAssembly, ZeroFieldAndLinearStartSteps)
{
    AssemblyProblem pb({{0, 0}, {1, 0}, {0, 1}}, {{0, 1, 2}}, 2, true);
    give_curve(pb.material);
    pb.region.domain->set_nonlinear();
    pb.build(Family::kVectorPotential);
    const int a = pb.number(0), b = pb.number(1);

    pb.equation->set_nl_step(2);
    pb.equation->vector_potential_non_linear_matrix_assembly(-1.0, -1, nullptr);
    EXPECT_NEAR(pb.entry(a, a), curve(pb.material, 0.0),
                1e-12); // K-hat_00 = 1 on the reference triangle
    EXPECT_NEAR(pb.entry(a, b), -0.5 * curve(pb.material, 0.0), 1e-12);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(pb.matrix->rhs[i], 0.0);

    pb.matrix->matrix_reevaluation(true);
    pb.nodal = {0.0, 0.0, 0.7};
    pb.equation->set_nl_step(1);
    pb.equation->vector_potential_non_linear_matrix_assembly(-1.0, -1, nullptr);
    const double nu = 1.0 / pb.material.mu; // the material's own coefficient, no curve
    EXPECT_NEAR(pb.entry(a, a) / nu, 1.0, 1e-12);
    EXPECT_NEAR(pb.matrix->rhs[a], 0.0, 1e-300);
}

// With a sample index the curve's reluctivity is recorded in the triangle's
// table; once frozen, the start steps use the recorded value.
TEST(NewtonAssembly, ReluctivitySamplesAreRecordedAndFrozen)
{
    AssemblyProblem pb({{0, 0}, {1, 0}, {0, 1}}, {{0, 1, 2}}, 2, true);
    give_curve(pb.material);
    pb.region.domain->set_nonlinear();
    pb.build(Family::kVectorPotential);
    fem2d_Triangle* t = pb.triangle(0);
    t->nu_table = new fem_Table; // owned by the triangle
    t->nu_table->ftable_allocate(3);
    pb.nodal = {0.0, 0.0, 1.2}; // A = 1.2 eta: |B| = 1.2
    pb.equation->set_nl_step(2);

    pb.equation->vector_potential_non_linear_matrix_assembly(-1.0, -1, nullptr);
    EXPECT_EQ(t->nu_table->y_value(1), 0.0) << "sample -1 records nothing";
    pb.equation->vector_potential_non_linear_matrix_assembly(-1.0, 1, nullptr);
    EXPECT_NEAR(t->nu_table->y_value(1), curve(pb.material, 1.2), 1e-12);

    t->nu_table->y_set_value(1, 1234.0);
    t->nu_frozen = true;
    pb.matrix->matrix_reevaluation(true);
    pb.equation->set_nl_step(1);
    pb.equation->vector_potential_non_linear_matrix_assembly(-1.0, 1, nullptr);
    EXPECT_NEAR(pb.entry(pb.number(0), pb.number(0)), 1234.0, 1e-9);
}

TEST(FixedPoint, ReluctivityBranches)
{
    AssemblyProblem pb({{0, 0}, {1, 0}, {0, 1}}, {{0, 1, 2}}, 2, true);
    pb.build(Family::kVectorPotential);
    const auto polynomial = [](double b) {
        return 1e5 * (1.762 * std::pow(b, 4) - 11.15 * std::pow(b, 3) + 26.54 * b * b - 28.04 * b +
                      11.08);
    };
    const auto slope = [](double b) {
        return 1e5 * (7.048 * std::pow(b, 3) - 33.45 * b * b + 53.08 * b - 28.04);
    };
    const struct {
        double b, nu, dnu;
    } cases[] = {{0.0, kFixedPointNu, 0.0},
                 {20.0, kFixedPointNu, 0.0},
                 {20.0 + 1e-9, polynomial(20.0 + 1e-9), slope(20.0 + 1e-9)},
                 {25.0, polynomial(25.0), slope(25.0)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "b = " << c.b);
        double nu = 0.0, dnu = 0.0;
        pb.equation->fixed_point_reluctivity(c.b, nu, dnu);
        EXPECT_NEAR(nu, c.nu, 1e-15 * std::fabs(c.nu)); // Horner against powers: a few ulps
        EXPECT_NEAR(dnu, c.dnu, 1e-14 * std::fabs(c.dnu) + 1e-300);
    }
}

// The reference triangle with A = 0.5 eta (|B| = 0.5, below the fixed-point
// threshold) and a current density J: K-hat = [[1, -1/2, -1/2], [-1/2, 1/2,
// 0], [-1/2, 0, 1/2]], K-hat u = (-1/4, 0, 1/4), int N_i = 1/6.
TEST(FixedPoint, HandComputedTriangle)
{
    for (const bool nonlinear_region : {true, false}) {
        SCOPED_TRACE(nonlinear_region ? "nonlinear region" : "linear region");
        AssemblyProblem pb({{0, 0}, {1, 0}, {0, 1}}, {{0, 1, 2}}, 2, true);
        pb.material.mu = 2.0 / kNu0; // relative permeability 2 in the a = 1 / (mu nu0) scaling
        if (nonlinear_region)
            pb.region.domain->set_nonlinear();
        fem_Source source;
        source.set_type(4);
        source.set_value(3.0);
        pb.region.domain->set_source(&source);
        pb.build(Family::kVectorPotential);
        pb.nodal = {0.0, 0.0, 0.5};

        testing::internal::CaptureStdout();
        pb.equation->vector_potential_fixed_point_assembly();
        const std::string out = testing::internal::GetCapturedStdout();

        const double a = 1.0 / (pb.material.mu * kNu0);
        const double nu = nonlinear_region ? kFixedPointNu : 1.0 / pb.material.mu;
        const double x = nonlinear_region ? -kFixedPointNu / kNu0 : -a;
        const double k_hat[3][3] = {{1, -0.5, -0.5}, {-0.5, 0.5, 0}, {-0.5, 0, 0.5}};
        const double k_hat_u[3] = {-0.25, 0.0, 0.25};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(pb.entry(pb.number(i), pb.number(j)), nu * k_hat[i][j], 1e-9 * nu)
                    << "(" << i << ", " << j << ")";
            EXPECT_NEAR(pb.matrix->rhs[pb.number(i)], 3.0 / 6.0 * a + x * nu * k_hat_u[i],
                        1e-9 * nu)
                << "rhs " << i;
        }
        char line[96];
        std::snprintf(line, sizeof line, "b=%e , coeff= %e , \n", 0.5, -kFixedPointNu / kNu0);
        EXPECT_EQ(out, nonlinear_region ? std::string(line) : std::string());
    }
}

// Transient magnetics takes no sources in the fixed-point kernel; an
// undefined magnetisation coordinate system is refused where it is read.
TEST(FixedPoint, SourcesByProblemTypeAndMagnetisationSystems)
{
    AssemblyProblem pb({{0, 0}, {1, 0}, {0, 1}}, {{0, 1, 2}}, 4, true);
    pb.material.mu = 1.0 / kNu0;
    fem_Source current;
    current.set_type(4);
    current.set_value(3.0);
    pb.region.domain->set_source(&current);
    pb.build(Family::kVectorPotential);
    pb.equation->vector_potential_fixed_point_assembly();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(pb.matrix->rhs[i], 0.0);

    pb.sys->problem_type = 2;
    fem_Source magnet;
    magnet.set_type(6);
    magnet.set_value(0, 1.0);
    magnet.coord_system = 2;
    pb.region.domain->set_source(&magnet);
    try {
        pb.equation->vector_potential_fixed_point_assembly();
        FAIL() << "coordinate system 2 accepted";
    } catch (const yException2D& x) {
        EXPECT_EQ(x.type, 11);
        EXPECT_EQ(x.code, 21);
    }
}

// The field-circuit assembly caps |B| above 12 with nu = 3.1e9; the
// inductance residual is f - K(u) u with nothing stored in the matrix.
TEST(SaturationAndResidual, CapAboveTwelveAndInductanceResidual)
{
    const struct {
        double potential; // A = potential * eta: |B| = potential
        int iteration;
        bool curve_value;
        double nu;
    } cases[] = {{12.0, 1, true, 0.0}, {12.0 + 1e-6, 1, false, 3.1e9}, {13.0, 0, false, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "|B| = " << c.potential << ", iteration " << c.iteration);
        AssemblyProblem pb({{0, 0}, {1, 0}, {0, 1}}, {{0, 1, 2}}, 2, true);
        give_curve(pb.material);
        pb.region.domain->set_nonlinear();
        pb.build(Family::kVectorPotential);
        pb.nodal = {0.0, 0.0, c.potential};
        pb.equation->vector_potential_nl_fc_matrix_assembly(c.iteration);
        const double nu = c.iteration <= 0 ? 1.0 / pb.material.mu
                                           : (c.curve_value ? curve(pb.material, 12.0) : c.nu);
        EXPECT_NEAR(pb.entry(pb.number(0), pb.number(0)) / nu, 1.0, 1e-12);
    }

    AssemblyProblem pb({{0, 0}, {1, 0}, {0, 1}}, {{0, 1, 2}}, 2, true);
    give_curve(pb.material);
    pb.region.domain->set_nonlinear();
    fem_Source source;
    source.set_type(4);
    source.set_value(6.0);
    pb.region.domain->set_source(&source);
    pb.build(Family::kVectorPotential);
    pb.nodal = {0.0, 0.0, 0.5};
    pb.equation->inductance_non_linear_matrix_assembly();
    const double nu = curve(pb.material, 0.5);
    const double k_hat_u[3] = {-0.25, 0.0, 0.25};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(pb.matrix->rhs[pb.number(i)], 1.0 - nu * k_hat_u[i], 1e-10) << "rhs " << i;
        EXPECT_EQ(pb.matrix->diagonal[pb.number(i)], 0.0);
    }
}

// A falling reluctivity is the low-field part of real B-H curves: while
// H = nu b still rises (nu + b nu' > 0) the vector-potential Newton term
// keeps the slope; only where the spline bends H(B) down does the vector
// term drop it (J stays the positive secant matrix). The scalar term takes
// mu = B/H of the same curve at |H| and its slope by finite differences.
// The secant matrix of the field-circuit update uses the curve value alone.
// Reference triangle, u = 0.5 eta: |grad u| = 0.5, K-hat u = (-1/4, 0, 1/4);
// the scalar form's u is scaled to reach B = 0.5 on the curve.
TEST(NewtonAssembly, FallingCurveSlopeAndSecantMatrix)
{
    struct Case {
        const char* name;
        double y[3];  // nu at |B| = 0, 0.5, 1
        bool h_rises; // nu + 0.5 nu' > 0 at the triangle's 0.5
    };
    const Case cases[] = {{"nu falls, H rises", {400.0, 350.0, 300.0}, true},
                          {"spline bends H down", {1000.0, 100.0, 100.0}, false}};
    const double k_hat[3][3] = {{1, -0.5, -0.5}, {-0.5, 0.5, 0}, {-0.5, 0, 0.5}};
    const double k_hat_u[3] = {-0.25, 0.0, 0.25};
    for (const Case& c : cases) {
        for (const Family family : {Family::kVectorPotential, Family::kNodal}) {
            const bool vector = family == Family::kVectorPotential;
            SCOPED_TRACE(testing::Message()
                         << c.name << ", " << (vector ? "vector potential" : "scalar potential"));
            AssemblyProblem pb({{0, 0}, {1, 0}, {0, 1}}, {{0, 1, 2}}, 2, true);
            const double x[] = {0.0, 0.5, 1.0};
            auto* spline = new Fem_Spline; // owned by the material
            spline->set_function(3, x, c.y, 0);
            spline->compute_coefficient();
            pb.material.bh_splines.push_back(spline);
            pb.region.domain->set_nonlinear();
            pb.build(family);
            double y, dy;
            spline->interpolation(0.5, &y, &dy);
            ASSERT_LT(dy, 0.0);
            ASSERT_EQ(y + 0.5 * dy > 0.0, c.h_rises);
            if (!vector && !c.h_rises)
                continue;                                // H(B) not invertible near B = 0.5
            const double field = vector ? 0.5 : 0.5 * y; // |grad u|
            pb.nodal = {0.0, 0.0, field};
            pb.equation->set_nl_step(2);
            if (vector)
                pb.equation->vector_potential_non_linear_matrix_assembly(-1.0, -1, nullptr);
            else
                pb.equation->nodal_element_non_linear_matrix_assembly();
            // Coefficient k and its slope dk over the field magnitude.
            double k = y, dk = vector && !c.h_rises ? 0.0 : dy;
            if (!vector) {
                k = permeability(*spline, field);
                const double d = 1e-6 * field;
                dk =
                    (permeability(*spline, field + d) - permeability(*spline, field - d)) / (2 * d);
            }
            const double xn = dk / (k * k) / field;
            const double s = field / 0.5; // K-hat u scales with the field
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) {
                    const double expected =
                        k * k_hat[i][j] + xn * (k * s * k_hat_u[i]) * (k * s * k_hat_u[j]) / 0.5;
                    EXPECT_NEAR(pb.entry(pb.number(i), pb.number(j)), expected,
                                1e-8 * y * std::fabs(k))
                        << "(" << i << ", " << j << ")";
                }
            if (!vector)
                continue;
            pb.matrix->matrix_reevaluation(true);
            pb.equation->update_nl_matrix_m();
            EXPECT_NEAR(pb.entry(pb.number(0), pb.number(0)), y, 1e-10) << "secant matrix";
        }
    }
}
