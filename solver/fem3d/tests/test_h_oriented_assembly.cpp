// The field-strength (h-oriented) assembly on a box against fields of
// known integral: H = grad phi + h0 (exact in the element spaces) gives
// x^T A2 x = mu |H|^2 V, H = J0 x r / 2 gives x^T A1 x = |J0|^2 V / sigma;
// an impressed field moves to the right-hand sides as -A x_s; an edge link
// equals the substitution H_e = x_e + c x_link; a domain without eddy
// currents keeps only its point potential.
#include "assembly_fixture.h"

#include "Fem_Matrix.h"
#include "fem3d_Basis.h"
#include "fem3d_Dof.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeLink.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_matrix_equation.h"
#include "fem_Material.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace {

using voluna_test::BoxProblem;
using Field = std::function<void(const double* r, double* v)>;

constexpr double kVolume = 0.02 * 0.02 * 0.02;  // m^3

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

// A box of 2 x 2 x 2 cubes, 1 cm per mesh unit, one domain of mu_r 3 and
// 5e6 S/m, time-harmonic h-oriented.
struct HBox {
    BoxProblem p{2, 2.0, 0.01, 3};
    fem3d_Domain& domain = p.add_domain(1);
    double mu = 0.0, sigma = 0.0;

    explicit HBox(bool eddy)
    {
        p.sys.formulation = 1;
        p.sys.use_direct_solver = false;  // no tree gauge: every edge an unknown
        fem_Material& m = p.material_of(domain);
        m.set_permeability(3.0);
        m.set_conduc(5.0e6);
        mu = m.get_material(short{2});
        sigma = m.get_material(short{1});
        if (eddy)
            domain.set_eddycurrent();
    }

    // Numbers, lays out and assembles into m.
    void assemble(Fem_Matrix& m)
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
        eq.h_oriented_matrix_assembly();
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

const double kH0[3] = {120.0, -300.0, 80.0};    // A/m
const double kGrad[3] = {40.0, 25.0, -90.0};    // A/m
const double kJ0[3] = {2.0e5, -1.0e5, 3.0e5};   // A/m^2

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
    const Field source = [](const double* r, double* v) {
        double a[3];
        rotating_h(r, a);
        for (int i = 0; i < 3; ++i)
            v[i] = a[i] + kH0[i];
    };
    const std::vector<double> s = b.circulations(source);
    b.p.edge_source = s;
    b.p.mesh->edges->source = b.p.edge_source.data();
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
    const double coupled = b.mu * (kGrad[0] * kH0[0] + kGrad[1] * kH0[1] + kGrad[2] * kH0[2]) * kVolume;
    EXPECT_NEAR(-dot(x, rhs2), coupled, 1e-10 * std::fabs(coupled));
}

} // namespace
