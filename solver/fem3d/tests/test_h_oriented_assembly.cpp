// The field-strength (h-oriented) assembly on a box against fields of
// known integral: H = grad phi + h0 (exact in the element spaces) gives
// x^T A2 x = mu |H|^2 V, H = J0 x r / 2 gives x^T A1 x = |J0|^2 V / sigma;
// an impressed field moves to the right-hand sides as -A x_s; an edge link
// equals the substitution H_e = x_e + c x_link; a domain without eddy
// currents keeps only its point potential. The nonlinear walks take the
// secant permeability of the current field from a B-H curve.
#include "assembly_fixture.h"

#include "Fem_Matrix.h"
#include "Fem_Spline.h"
#include "fem3d_Basis.h"
#include "fem3d_Dof.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeLink.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_matrix_equation.h"
#include "fem_Material.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace {

using voluna_test::BoxProblem;
using Field = std::function<void(const double* r, double* v)>;

constexpr double kVolume = 0.02 * 0.02 * 0.02; // m^3

// A matrix that frees both value sets and its pattern when it goes.
struct OwnedMatrix : Fem_Matrix {
    OwnedMatrix() = default;
    OwnedMatrix(const OwnedMatrix&) = delete;
    OwnedMatrix& operator=(const OwnedMatrix&) = delete;
    ~OwnedMatrix()
    {
        matrix2_clear();
        matrix_clear();
    }
};

// A box of 2 x 2 x 2 cubes (of tetrahedra, prisms or bricks: kind 0, 1,
// 2), 1 cm per mesh unit, one domain of mu_r 3 and 5e6 S/m, time-harmonic
// h-oriented.
struct HBox {
    BoxProblem p;
    fem3d_Domain& domain = p.add_domain(1);
    double mu = 0.0, sigma = 0.0;

    explicit HBox(bool eddy, int kind = 0) : p(2, 2.0, 0.01, 3, kind)
    {
        p.sys.formulation = 1;
        p.sys.use_direct_solver = false; // no tree gauge: every edge an unknown
        fem_Material& m = p.material_of(domain);
        m.set_permeability(3.0);
        m.set_conduc(5.0e6);
        mu = m.get_material(short{2});
        sigma = m.get_material(short{1});
        if (eddy)
            domain.set_eddycurrent();
    }

    // Numbers, lays out and assembles into m (by default the linear walk).
    void assemble(Fem_Matrix& m, const std::function<void(fem3d_matrix_equation&)>& walk = {})
    {
        fem3d_DofList list(&p.sys, p.mesh.get());
        testing::internal::CaptureStdout();
        list.h_oriented_dof_initiation(&p.bc);
        list.build_h_oriented_dof();
        list.h_oriented_non_zero_entries();
        testing::internal::GetCapturedStdout();
        voluna_test::allocate_matrix(m, list, true);
        m.initiation2(list.num_dofs, list.non_zero_entries - list.num_dofs);
        fem3d_matrix_equation eq(&p.sys, p.mesh.get(), &m, list, 3);
        if (walk)
            walk(eq);
        else
            eq.h_oriented_matrix_assembly();
    }

    // The point solution array from phi (SI coordinates).
    void set_nodal_values(const std::function<double(const double*)>& phi)
    {
        const double s = p.mesh->scaling_factor;
        for (const fem3d_Point* q = p.mesh->points->head; q; q = q->next) {
            const double r[3] = {s * q->x, s * q->y, s * q->z};
            p.nodal[q->id] = phi(r);
        }
    }

    // Line integrals (SI) of a field along every edge, 3-point Gauss.
    std::vector<double> circulations(const Field& f) const
    {
        static const double t[3] = {0.1127016653792583, 0.5, 0.8872983346207417};
        static const double w[3] = {5.0 / 18.0, 8.0 / 18.0, 5.0 / 18.0};
        const double s = p.mesh->scaling_factor;
        std::vector<double> out(p.mesh->edges->count, 0.0);
        for (const fem3d_Edge* e = p.mesh->edges->head; e; e = e->next) {
            const double a[3] = {s * e->p[0]->x, s * e->p[0]->y, s * e->p[0]->z};
            const double d[3] = {s * (e->p[1]->x - e->p[0]->x), s * (e->p[1]->y - e->p[0]->y),
                                 s * (e->p[1]->z - e->p[0]->z)};
            for (int q = 0; q < 3; ++q) {
                const double r[3] = {a[0] + t[q] * d[0], a[1] + t[q] * d[1], a[2] + t[q] * d[2]};
                double v[3];
                f(r, v);
                out[e->id] += w[q] * (v[0] * d[0] + v[1] * d[1] + v[2] * d[2]);
            }
        }
        return out;
    }

    // The edges' circulations of f as their impressed field (edges' source).
    std::vector<double> impress(const Field& f)
    {
        p.edge_source = circulations(f);
        p.mesh->edges->source = p.edge_source.data();
        return p.edge_source;
    }

    // A vector by DOF: points phi(r) (SI coordinates), edges the values.
    std::vector<double> by_dof(int n, const std::function<double(const double*)>& phi,
                               const std::vector<double>& edges) const
    {
        std::vector<double> x(n, 0.0);
        const double s = p.mesh->scaling_factor;
        for (const fem3d_Point* q = p.mesh->points->head; q; q = q->next)
            if (q->dof_no[0] >= 0 && phi) {
                const double r[3] = {s * q->x, s * q->y, s * q->z};
                x[q->dof_no[0]] = phi(r);
            }
        for (const fem3d_Edge* e = p.mesh->edges->head; e; e = e->next)
            if (e->dof_no >= 0 && !edges.empty())
                x[e->dof_no] = edges[e->id];
        return x;
    }
};

double dot(const std::vector<double>& a, const std::vector<double>& b)
{
    double s = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        s += a[i] * b[i];
    return s;
}

std::vector<double> apply(Fem_Matrix& m, int set, const std::vector<double>& x)
{
    std::vector<double> y(x.size(), 0.0);
    std::vector<double> in = x;
    if (set == 1)
        m.mat_vec(m.dim, in.data(), y.data());
    else
        m.mat2_vec(m.dim, in.data(), y.data());
    return y;
}

const double kH0[3] = {120.0, -300.0, 80.0};  // A/m
const double kGrad[3] = {40.0, 25.0, -90.0};  // A/m
const double kJ0[3] = {2.0e5, -1.0e5, 3.0e5}; // A/m^2

void uniform_h(const double*, double* v)
{
    for (int i = 0; i < 3; ++i)
        v[i] = kH0[i];
}

// H = J0 x r / 2, whose curl is J0.
void rotating_h(const double* r, double* v)
{
    v[0] = 0.5 * (kJ0[1] * r[2] - kJ0[2] * r[1]);
    v[1] = 0.5 * (kJ0[2] * r[0] - kJ0[0] * r[2]);
    v[2] = 0.5 * (kJ0[0] * r[1] - kJ0[1] * r[0]);
}

// J0 x r / 2 + H0.
void rotating_plus_uniform(const double* r, double* v)
{
    rotating_h(r, v);
    for (int i = 0; i < 3; ++i)
        v[i] += kH0[i];
}

double linear_phi(const double* r)
{
    return kGrad[0] * r[0] + kGrad[1] * r[1] + kGrad[2] * r[2];
}

double square(const double* v)
{
    return v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
}

TEST(HOrientedAssembly, PermeabilityAndResistivityFormsOfExactFields)
{
    HBox b(true);
    OwnedMatrix m;
    b.assemble(m);
    // grad phi + h0 in the second set.
    const std::vector<double> x = b.by_dof(m.dim, linear_phi, b.circulations(uniform_h));
    const double h[3] = {kGrad[0] + kH0[0], kGrad[1] + kH0[1], kGrad[2] + kH0[2]};
    const double expected2 = b.mu * square(h) * kVolume;
    EXPECT_NEAR(dot(x, apply(m, 2, x)), expected2, 1e-10 * expected2);
    // A uniform field has no curl: nothing in the first set.
    EXPECT_NEAR(dot(x, apply(m, 1, x)), 0.0, 1e-10 * expected2 / b.mu / b.sigma);
    // J0 x r / 2 in the first set.
    const std::vector<double> y = b.by_dof(m.dim, nullptr, b.circulations(rotating_h));
    const double expected1 = square(kJ0) * kVolume / b.sigma;
    EXPECT_NEAR(dot(y, apply(m, 1, y)), expected1, 1e-10 * expected1);
    for (int i = 0; i < m.dim; ++i) {
        EXPECT_EQ(m.rhs[i], 0.0);
        EXPECT_EQ(m.rhs2[i], 0.0);
    }
}

// An impressed field s on the edges, all unknowns at zero: the right-hand
// sides are -A x_s in both sets.
TEST(HOrientedAssembly, ImpressedFieldMovesToTheRightHandSides)
{
    HBox b(true);
    const std::vector<double> s = b.impress(rotating_plus_uniform);
    OwnedMatrix m;
    b.assemble(m);
    const std::vector<double> xs = b.by_dof(m.dim, nullptr, s);
    for (int set : {1, 2}) {
        const std::vector<double> a = apply(m, set, xs);
        const double* rhs = set == 1 ? m.rhs : m.rhs2;
        double scale = 0.0;
        for (double v : a)
            scale = std::max(scale, std::fabs(v));
        ASSERT_GT(scale, 0.0);
        for (int i = 0; i < m.dim; ++i)
            EXPECT_NEAR(rhs[i], -a[i], 1e-12 * scale) << "set " << set << " row " << i;
    }
}

// The steps' load of the impressed field (edges' value3) is the one the
// assembly forms from the same field: -M x_s on the edge rows and -C x_s
// on the point rows, with each element's own tables (a prism's nine
// edges and six corners, a brick's twelve and eight).
TEST(HOrientedAssembly, StepsLoadOfTheImpressedFieldIsTheAssemblysOnEveryElementKind)
{
    for (const int kind : {0, 1, 2}) {
        SCOPED_TRACE(kind);
        HBox b(true, kind);
        const std::vector<double> s = b.impress(rotating_plus_uniform);
        OwnedMatrix assembled;
        b.assemble(assembled);
        std::fill(b.p.edge_source.begin(), b.p.edge_source.end(), 0.0);
        std::vector<double> impressed = s;
        b.p.mesh->edges->value3 = impressed.data();
        OwnedMatrix stepped;
        b.assemble(stepped, [](fem3d_matrix_equation& eq) {
            eq.h_oriented_matrix_assembly();
            eq.edge_element_rhs_update_h_oriented(0.0);
        });
        b.p.mesh->edges->value3 = nullptr;
        ASSERT_EQ(stepped.dim, assembled.dim);
        double scale = 0.0;
        for (int i = 0; i < assembled.dim; ++i)
            scale = std::max(scale, std::fabs(assembled.rhs2[i]));
        ASSERT_GT(scale, 0.0);
        for (int i = 0; i < assembled.dim; ++i)
            EXPECT_NEAR(stepped.rhs2[i], assembled.rhs2[i], 1e-12 * scale) << "row " << i;
    }
}

// An edge with a link record (coefficient -1 to a link unknown) assembles
// as the substitution H_e = x_e - x_link into the plain system.
TEST(HOrientedAssembly, EdgeLinkEqualsTheSubstitution)
{
    HBox plain(true);
    OwnedMatrix a;
    plain.assemble(a);

    HBox linked(true);
    fem3d_Edge* e = linked.p.mesh->edges->head->next->next;
    auto* link = new fem3d_EdgeLink;
    link->n = 1;
    link->ids = new int[1]{1};
    link->coeffs = new double[1]{-1.0};
    e->links = link;
    e->n_links = 1;
    linked.p.mesh->edges->n_link = 1;
    OwnedMatrix b;
    linked.assemble(b);
    ASSERT_EQ(b.dim, a.dim + 1);
    ASSERT_GE(e->dof_no, 0);

    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> x(b.dim);
    for (double& v : x)
        v = u(rng);
    std::vector<double> full(x.begin(), x.begin() + a.dim);
    full[e->dof_no] -= x[a.dim];
    for (int set : {1, 2}) {
        const double expected = dot(full, apply(a, set, full));
        EXPECT_NEAR(dot(x, apply(b, set, x)), expected, 1e-10 * std::fabs(expected)) << set;
    }
    e->links = nullptr;
    e->n_links = 0;
    delete link;
}

// Without eddy currents the edges carry no unknowns: the first set stays
// empty and the point potential sees mu |grad phi|^2 V, and an impressed
// field h0 couples into the point rows as -phi^T rhs2 = mu grad phi . h0 V.
TEST(HOrientedAssembly, DomainWithoutEddyCurrentsKeepsThePointPotential)
{
    HBox b(false);
    const std::vector<double> s = b.circulations(uniform_h);
    b.p.edge_source = s;
    b.p.mesh->edges->source = b.p.edge_source.data();
    OwnedMatrix m;
    b.assemble(m);
    for (const fem3d_Edge* e = b.p.mesh->edges->head; e; e = e->next)
        EXPECT_LT(e->dof_no, 0);
    const std::vector<double> x = b.by_dof(m.dim, linear_phi, {});
    const double expected = b.mu * square(kGrad) * kVolume;
    EXPECT_NEAR(dot(x, apply(m, 2, x)), expected, 1e-10 * expected);
    for (int i = 0; i < m.dim; ++i) {
        EXPECT_EQ(m.diagonal[i], 0.0);
        EXPECT_EQ(m.rhs[i], 0.0);
    }
    std::vector<double> rhs2(m.rhs2, m.rhs2 + m.dim);
    const double coupled =
        b.mu * (kGrad[0] * kH0[0] + kGrad[1] * kH0[1] + kGrad[2] * kH0[2]) * kVolume;
    EXPECT_NEAR(-dot(x, rhs2), coupled, 1e-10 * std::fabs(coupled));
}

// A B-H curve (B over H) of n points h_i = step i^2 on b(h).
void set_curve(fem_Material& m, const std::function<double(double)>& b, double step)
{
    const int n = 12;
    m.BH_table_allocate(n);
    for (int i = 0; i < n; ++i) {
        const double h = step * i * i;
        m.H_set_value(i, h);
        m.B_set_value(i, b(h));
    }
    m.set_bhnonlinear();
    m.build_spline_BH_interpolation_function(0);
}

double saturating_b(double h)
{
    return 1.6 * std::atan(h / 400.0) + 4e-7 * M_PI * h;
}

// The secant walk at step 2 on the field grad phi (the edge values of a
// nonlinear domain are tree-gauged, so the field stays on the points):
// every element takes mu = B(|H|) / |H| of its curve, so x^T A2 x = B |H|
// V, for a saturating and a straight curve; zero field takes the curve's
// slope at H = 0 (no throw, no tangent); the first pass on a stored field
// of 0 (curve value 0) takes the material's permeability. A field beyond
// the table's last point (H_n = 60.5 A/m on a table of step 0.5) takes B
// on the vacuum line through it, B_n + mu0 (|H| - H_n) (the spline's end
// slope went on at 3100 times mu0).
TEST(HOrientedNonlinearAssembly, SecantPermeabilityOfTheCurrentField)
{
    const double magnitude = std::sqrt(square(kGrad));
    for (const int curve : {0, 1, 2}) {
        const bool straight = curve == 1;
        HBox b(true);
        fem_Material& m = b.p.material_of(b.domain);
        if (straight)
            set_curve(
                m, [](double x) { return 4e-7 * M_PI * 1000.0 * x; }, 50.0);
        else
            set_curve(m, saturating_b, curve == 2 ? 0.5 : 50.0);
        b.domain.set_nonlinear();
        b.set_nodal_values(linear_phi);
        OwnedMatrix a;
        b.assemble(a, [](fem3d_matrix_equation& eq) {
            eq.set_nl_step(2);
            eq.h_oriented_non_linear_matrix_assembly();
        });
        for (const fem3d_Element* el = b.p.mesh->elements->head; el; el = el->next)
            EXPECT_NEAR(el->field_intensity, magnitude, 1e-9 * magnitude);
        const std::vector<double> x = b.by_dof(a.dim, linear_phi, {});
        double B = 0.0;
        m.BH_spline(0)->interpolation(magnitude, &B, nullptr);
        if (straight) {
            EXPECT_NEAR(B, 4e-7 * M_PI * 1000.0 * magnitude, 1e-9 * B);
        }
        if (curve == 2) {
            ASSERT_GT(magnitude, 60.5);
            B = saturating_b(60.5) + 1.25663706212e-6 * (magnitude - 60.5);
        }
        const double expected = B * magnitude * kVolume;
        EXPECT_NEAR(dot(x, apply(a, 2, x)), expected, 1e-9 * expected) << curve;
    }
}

TEST(HOrientedNonlinearAssembly, ZeroFieldTakesTheCurveSlope)
{
    HBox b(true);
    fem_Material& m = b.p.material_of(b.domain);
    set_curve(m, saturating_b, 50.0);
    b.domain.set_nonlinear();
    double B0 = 0.0, slope = 0.0;
    m.BH_spline(0)->interpolation(0.0, &B0, &slope);
    OwnedMatrix a;
    b.assemble(a, [](fem3d_matrix_equation& eq) {
        eq.set_nl_step(2);
        eq.h_oriented_non_linear_matrix_assembly();
    });
    for (const fem3d_Element* el = b.p.mesh->elements->head; el; el = el->next)
        EXPECT_EQ(el->field_intensity, 0.0);
    const std::vector<double> x = b.by_dof(a.dim, linear_phi, {});
    const double expected = slope * square(kGrad) * kVolume;
    EXPECT_NEAR(dot(x, apply(a, 2, x)), expected, 1e-9 * expected);
    OwnedMatrix first;
    b.assemble(first,
               [](fem3d_matrix_equation& eq) { eq.h_oriented_non_linear_matrix_assembly(); });
    const double material = b.mu * square(kGrad) * kVolume;
    EXPECT_NEAR(dot(x, apply(first, 2, x)), material, 1e-9 * material);
}

// A first pass on a stored field intensity takes the permeability B / H of
// the curve there, for the straight and the saturating curve (the curve's
// B itself is a flux density: it made the permeability H times too large).
TEST(HOrientedNonlinearAssembly, FirstPassTakesThePermeabilityAtTheStoredField)
{
    const double stored = 700.0; // A/m
    for (const bool straight : {false, true}) {
        HBox b(true);
        fem_Material& m = b.p.material_of(b.domain);
        if (straight)
            set_curve(
                m, [](double x) { return 4e-7 * M_PI * 1000.0 * x; }, 50.0);
        else
            set_curve(m, saturating_b, 50.0);
        b.domain.set_nonlinear();
        for (fem3d_Element* el = b.p.mesh->elements->head; el; el = el->next)
            el->field_intensity = stored;
        double B = 0.0;
        m.BH_spline(0)->interpolation(stored, &B, nullptr);
        for (const bool ms : {false, true}) {
            OwnedMatrix a;
            b.assemble(a, [ms](fem3d_matrix_equation& eq) {
                if (ms)
                    eq.h_oriented_non_linear_matrix_assembly_ms();
                else
                    eq.h_oriented_non_linear_matrix_assembly();
            });
            const std::vector<double> x = b.by_dof(a.dim, linear_phi, {});
            const double expected = B / stored * square(kGrad) * kVolume;
            EXPECT_NEAR(dot(x, apply(a, 2, x)), expected, 1e-9 * expected)
                << straight << ", " << ms;
        }
    }
}

// The steps' load of the impressed field (value3), formed after a secant
// pass on an equation of its own (as each of the steps' loads is), takes
// the pass's permeability: against the box at the material's own (no field
// stored, a first pass), the load and the matrix's permeability set scale
// by the same ratio, for the first pass at a stored 700 A/m and the later
// passes at |grad phi|, in the steps' and the static form. (The load kept
// the material's own permeability.)
TEST(HOrientedNonlinearAssembly, ImpressedFieldLoadTakesThePassPermeability)
{
    const auto pass = [](int step, bool ms) {
        return [step, ms](fem3d_matrix_equation& eq) {
            eq.set_nl_step(step);
            eq.set_nl_type(1);
            if (ms)
                eq.h_oriented_non_linear_matrix_assembly_ms();
            else
                eq.h_oriented_non_linear_matrix_assembly();
            std::fill(eq.matrix->rhs2, eq.matrix->rhs2 + eq.matrix->dim, 0.0);
            eq.set_nl_step(1);
            eq.edge_element_rhs_update_h_oriented(0.0);
        };
    };
    for (const int step : {1, 2}) {
        for (const bool ms : {false, true}) {
            SCOPED_TRACE(testing::Message() << "step " << step << ", static " << ms);
            HBox b(true);
            set_curve(b.p.material_of(b.domain), saturating_b, 50.0);
            b.domain.set_nonlinear();
            b.set_nodal_values(linear_phi);
            std::vector<double> impressed = b.circulations(uniform_h);
            b.p.mesh->edges->value3 = impressed.data();
            OwnedMatrix own, a;
            b.assemble(own, pass(1, ms));
            for (fem3d_Element* el = b.p.mesh->elements->head; el; el = el->next)
                el->field_intensity = 700.0;
            b.assemble(a, pass(step, ms));
            b.p.mesh->edges->value3 = nullptr;
            ASSERT_EQ(a.dim, own.dim);
            const double ratio = a.diagonal2[0] / own.diagonal2[0];
            EXPECT_GT(ratio, 10.0); // the curve is far steeper than mu_r 3
            double scale = 0.0;
            for (int i = 0; i < a.dim; ++i)
                scale = std::max(scale, std::fabs(own.rhs2[i]));
            ASSERT_GT(scale, 0.0);
            for (int i = 0; i < a.dim; ++i) {
                EXPECT_NEAR(a.diagonal2[i], ratio * own.diagonal2[i], 1e-12 * own.diagonal2[i]);
                EXPECT_NEAR(a.rhs2[i], ratio * own.rhs2[i], 1e-12 * ratio * scale) << "row " << i;
            }
        }
    }
}

// The J part of a linear domain (x = 0) adds no tangent entries and its
// residual is the permeability form of the current field: rhs1 = -A2 x.
TEST(HOrientedNonlinearAssembly, JPartResidualOfALinearDomain)
{
    HBox b(true);
    const std::vector<double> edges = b.circulations(rotating_h);
    b.p.edge = edges;
    b.p.mesh->edges->solution = b.p.edge.data();
    b.set_nodal_values(linear_phi);
    OwnedMatrix linear;
    b.assemble(linear, [](fem3d_matrix_equation& eq) { eq.h_oriented_matrix_assembly(); });
    OwnedMatrix j;
    std::vector<double> y(linear.dim, 0.0), z(b.p.mesh->edges->count, 0.0);
    b.assemble(j, [&](fem3d_matrix_equation& eq) {
        eq.set_nl_step(2);
        eq.h_oriented_non_linear_matrix_assembly_J_part(y.data(), z.data());
    });
    const std::vector<double> x = b.by_dof(linear.dim, linear_phi, edges);
    // The linear assembly moved the known values to its right-hand side:
    // take its matrix alone.
    const std::vector<double> ax = apply(linear, 2, x);
    double scale = 0.0;
    for (double v : ax)
        scale = std::max(scale, std::fabs(v));
    for (int i = 0; i < j.dim; ++i) {
        EXPECT_NEAR(j.rhs[i], -ax[i], 1e-10 * scale) << i;
        EXPECT_EQ(j.diagonal2[i], 0.0) << i;
    }
}

// The static walk's second pass, of iteration type nl_type, on b's field.
void assemble_static_pass(HBox& b, Fem_Matrix& m, int nl_type)
{
    b.assemble(m, [nl_type](fem3d_matrix_equation& eq) {
        eq.set_nl_step(2);
        eq.set_nl_type(nl_type);
        eq.h_oriented_non_linear_matrix_assembly_ms();
    });
}

// A saturable domain without edge unknowns, the potential 5 phi plus noise
// of 1 A per point (|H| about 500 +- 100 A/m, where mu' |H| / mu is about
// -0.4): the static walk's Newton pass puts r(phi) = -K(mu(phi)) phi into
// the first right-hand side and its Jacobian -dr/dphi (central
// differences) into the second value set, within 1e-4 of the largest entry
// (the spline's slope is not exactly the derivative of its values); the
// secant pass misses a tangent of a tenth of the diagonal, and the first
// value set stays empty.
TEST(HOrientedNonlinearAssembly, StaticNewtonPassIsTheResidualsJacobian)
{
    HBox b(false);
    set_curve(b.p.material_of(b.domain), saturating_b, 10.0);
    b.domain.set_nonlinear();
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    b.set_nodal_values([&](const double* r) { return 5.0 * linear_phi(r) + noise(gen); });
    OwnedMatrix J, secant;
    assemble_static_pass(b, J, 0);
    assemble_static_pass(b, secant, 1);
    const int n = J.dim;
    ASSERT_GT(n, 0);
    double largest = 0.0, tangent = 0.0;
    for (int i = 0; i < n; ++i) {
        largest = std::max(largest, std::fabs(J.diagonal2[i]));
        tangent = std::max(tangent, std::fabs(J.diagonal2[i] - secant.diagonal2[i]));
        EXPECT_EQ(J.diagonal[i], 0.0) << i;
    }
    EXPECT_GT(tangent, 0.1 * largest);
    for (int k = 0; k < J.size; ++k)
        ASSERT_EQ(J.terms[k], 0.0) << k;
    const double eps = 1e-3; // A, against potentials of about 10 A
    for (const fem3d_Point* q = b.p.mesh->points->head; q; q = q->next) {
        const int j = q->dof_no[0];
        ASSERT_GE(j, 0);
        const double saved = b.p.nodal[q->id];
        OwnedMatrix plus, minus;
        b.p.nodal[q->id] = saved + eps;
        assemble_static_pass(b, plus, 0);
        b.p.nodal[q->id] = saved - eps;
        assemble_static_pass(b, minus, 0);
        b.p.nodal[q->id] = saved;
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR((plus.rhs[i] - minus.rhs[i]) / (2.0 * eps),
                        -voluna_test::stored_entry(J, i, j, 2), 1e-4 * largest)
                << i << ", " << j;
    }
}

// The uniform field H = grad phi + h0 (phi linear, h0 the edges' values and
// their present impressed field value3) against a potential y of constant
// gradient a: the Newton pass adds y^T T y = (mu' / |H|) (a . H)^2 V to the
// secant pass's second set (the impressed field is part of G: without it
// the term is (mu' / |H|) (a . grad phi)^2 V), and y . r = -mu (a . grad
// phi) V (the residual is the potential's own stiffness); a linear domain
// adds that residual alone.
TEST(HOrientedNonlinearAssembly, StaticNewtonTermOfAUniformField)
{
    const double a[3] = {100.0, -150.0, 40.0}; // A/m, nearly along H
    const double H[3] = {kGrad[0] + kH0[0], kGrad[1] + kH0[1], kGrad[2] + kH0[2]};
    const double h = std::sqrt(square(H));
    const auto along = [&a](const double* v) { return a[0] * v[0] + a[1] * v[1] + a[2] * v[2]; };
    for (const bool saturable : {true, false}) {
        SCOPED_TRACE(saturable ? "saturable" : "linear");
        HBox b(false);
        fem_Material& m = b.p.material_of(b.domain);
        double mu = b.mu, dmu = 0.0;
        if (saturable) {
            set_curve(m, saturating_b, 10.0);
            b.domain.set_nonlinear();
            double B = 0.0, dB = 0.0;
            m.BH_spline(0)->interpolation(h, &B, &dB);
            mu = B / h;
            dmu = (dB - mu) / h;
        }
        b.set_nodal_values(linear_phi);
        b.p.edge = b.circulations(uniform_h);
        b.p.mesh->edges->solution = b.p.edge.data();
        std::vector<double> impressed = b.p.edge;
        b.p.mesh->edges->value3 = impressed.data();
        OwnedMatrix J, secant;
        assemble_static_pass(b, J, 0);
        assemble_static_pass(b, secant, 1);
        b.p.mesh->edges->value3 = nullptr;
        const std::vector<double> y = b.by_dof(J.dim, along, {});
        const double secant_form = dot(y, apply(secant, 2, y));
        const double tangent = dot(y, apply(J, 2, y)) - secant_form;
        const double expected = dmu / h * along(H) * along(H) * kVolume;
        EXPECT_NEAR(tangent, expected, 1e-9 * std::fabs(secant_form));
        if (saturable) {
            EXPECT_GT(std::fabs(expected), 0.1 * secant_form);
        }
        const double residual = -mu * along(kGrad) * kVolume;
        EXPECT_NEAR(dot(y, std::vector<double>(J.rhs, J.rhs + J.dim)), residual,
                    1e-9 * std::fabs(residual));
    }
}

} // namespace
