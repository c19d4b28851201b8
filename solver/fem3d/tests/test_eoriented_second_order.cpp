// The e-oriented eddy-current assembly with second-order potentials: a
// conductor whose domain carries mid-edge unknowns takes v = sum v_i N_i +
// sum m_e lambda_a lambda_b. On a box of 2 x 2 x 2 cubes a quadratic v and
// a uniform a (both exact in the element spaces) give the conductivity
// form x^T A2 x = sigma int |a + grad v|^2 dV to rounding, where the
// first-order potential (the same vertex values, no mid-edge ones) misses
// the quadratic part; an affine v has no mid-edge part and both orders
// agree. The warping of a square bar (a held, v solved) converges to its
// torsion constant an order faster. The numbering gives the mid-edge potentials rows after the
// vertices', none on an edge whose ends are held; the coax's extraction at
// 1 mHz, whose current is uniform, is the first-order one.
#include "assembly_fixture.h"
#include "box_mesh.h"
#include "magnetic_ports.h"
#include "port_chain.h"

#include "Fem_Matrix.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_matrix_equation.h"
#include "fem_Material.h"
#include "yException3D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace {

using voluna_test::BoxProblem;
using Potential = std::function<double(const double* r)>;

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

constexpr double kLength = 0.02; // m, the box side (2 mesh units of 1 cm)
constexpr double kSigma = 5.0e6;
const double kA0[3] = {3.0, -1.5, 2.0};   // uniform vector potential, V s/m
const double kG[3] = {40.0, 25.0, -90.0}; // V s/m^2
const double kH[3][3] = {{9e3, -4e3, 2.5e3}, {-4e3, -3e3, 6e3}, {2.5e3, 6e3, 1.2e4}}; // V s/m^3

double quadratic_v(const double* r)
{
    double v = 0.0;
    for (int i = 0; i < 3; ++i) {
        v += kG[i] * r[i];
        for (int j = 0; j < 3; ++j)
            v += 0.5 * kH[i][j] * r[i] * r[j];
    }
    return v;
}

double affine_v(const double* r)
{
    return kG[0] * r[0] + kG[1] * r[1] + kG[2] * r[2];
}

// sigma int |a0 + grad v|^2 over the box; grad v is affine, so the 2-point
// Gauss rule per axis is exact.
double exact_form(bool quadratic)
{
    const double t[2] = {0.5 - 0.5 / std::sqrt(3.0), 0.5 + 0.5 / std::sqrt(3.0)};
    double sum = 0.0;
    for (double x : t)
        for (double y : t)
            for (double z : t) {
                const double r[3] = {x * kLength, y * kLength, z * kLength};
                double e2 = 0.0;
                for (int i = 0; i < 3; ++i) {
                    double g = kA0[i] + kG[i];
                    for (int j = 0; j < 3 && quadratic; ++j)
                        g += kH[i][j] * r[j];
                    e2 += g * g;
                }
                sum += e2;
            }
    return kSigma * sum / 8.0 * kLength * kLength * kLength;
}

// A copper-like box, time-harmonic e-oriented, every edge an unknown (no
// tree gauge), its one domain with `mid_edges` mid-edge unknowns.
struct EBox {
    BoxProblem p;
    fem3d_Domain& domain = p.add_domain(1);
    std::vector<double> mid_edge;
    int num_scalar = 0;

    explicit EBox(int mid_edges, int cells = 2) : p(cells, 2.0, 0.01, 3)
    {
        p.sys.use_direct_solver = false;
        fem_Material& m = p.material_of(domain);
        m.set_permeability(1.0);
        m.set_conduc(kSigma);
        domain.conductor_identification();
        domain.set_eddycurrent();
        domain.n_mid_edge_dof = mid_edges;
        mid_edge.assign(static_cast<std::size_t>(p.mesh->edges->count), 0.0);
        p.mesh->edges->value0 = mid_edge.data();
    }
    ~EBox() { p.mesh->edges->value0 = nullptr; }
    EBox(const EBox&) = delete;
    EBox& operator=(const EBox&) = delete;

    void number(fem3d_DofList& list)
    {
        testing::internal::CaptureStdout();
        list.e_oriented_dof_initiation(&p.bc);
        list.build_e_oriented_dof();
        list.e_oriented_non_zero_entries();
        testing::internal::GetCapturedStdout();
        num_scalar = list.num_scalar;
    }

    void assemble(Fem_Matrix& m)
    {
        fem3d_DofList list(&p.sys, p.mesh.get());
        number(list);
        voluna_test::allocate_matrix(m, list, true);
        m.initiation2(list.num_dofs, list.non_zero_entries - list.num_dofs);
        fem3d_matrix_equation eq(&p.sys, p.mesh.get(), &m, list, 3);
        eq.e_oriented_matrix_assembly(nullptr);
        eq.elm_mtx_delete();
    }

    // By DOF: edges the circulation of a0, vertices v, mid-edges the
    // coefficient of lambda_a lambda_b, 4 v(mid) - 2 (v_a + v_b).
    std::vector<double> by_dof(int n, const Potential& v) const
    {
        std::vector<double> x(static_cast<std::size_t>(n), 0.0);
        const double s = p.mesh->scaling_factor;
        const auto at = [&](const fem3d_Point* q) {
            const double r[3] = {s * q->x, s * q->y, s * q->z};
            return v(r);
        };
        for (const fem3d_Point* q = p.mesh->points->head; q; q = q->next)
            if (q->dof_no[0] >= 0)
                x[static_cast<std::size_t>(q->dof_no[0])] = at(q);
        for (const fem3d_Edge* e = p.mesh->edges->head; e; e = e->next) {
            const fem3d_Point* a = e->p[0];
            const fem3d_Point* b = e->p[1];
            const double d[3] = {s * (b->x - a->x), s * (b->y - a->y), s * (b->z - a->z)};
            if (e->dof_no >= 0)
                x[static_cast<std::size_t>(e->dof_no)] =
                    e->sign * (kA0[0] * d[0] + kA0[1] * d[1] + kA0[2] * d[2]);
            if (e->dof2_no >= 0) {
                const double mid[3] = {0.5 * s * (a->x + b->x), 0.5 * s * (a->y + b->y),
                                       0.5 * s * (a->z + b->z)};
                x[static_cast<std::size_t>(e->dof2_no)] = 4.0 * v(mid) - 2.0 * (at(a) + at(b));
            }
        }
        return x;
    }
};

double form(Fem_Matrix& m, int set, const std::vector<double>& x)
{
    std::vector<double> in = x, y(x.size(), 0.0);
    if (set == 1)
        m.mat_vec(m.dim, in.data(), y.data());
    else
        m.mat2_vec(m.dim, in.data(), y.data());
    double s = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i)
        s += x[i] * y[i];
    return s;
}

} // namespace

TEST(EOrientedSecondOrder, ConductivityFormOfExactFields)
{
    struct Case {
        const char* name;
        Potential v;
        bool quadratic;
    };
    const Case cases[] = {{"quadratic v", quadratic_v, true}, {"affine v", affine_v, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double exact = exact_form(c.quadratic);
        double by_order[2] = {0.0, 0.0};
        for (const int mid_edges : {6, 0}) {
            EBox b(mid_edges);
            OwnedMatrix m;
            b.assemble(m);
            const std::vector<double> x = b.by_dof(m.dim, c.v);
            by_order[mid_edges == 6 ? 1 : 0] = form(m, 2, x);
            // A uniform a has no curl.
            EXPECT_NEAR(form(m, 1, x), 0.0, 1e-12 * exact);
        }
        EXPECT_NEAR(by_order[1], exact, 1e-11 * exact);
        if (c.quadratic)
            EXPECT_GT(std::fabs(by_order[0] / exact - 1.0), 1e-3); // measured 0.8 %
        else
            EXPECT_NEAR(by_order[0], exact, 1e-11 * exact);
    }
}

// The warping of a square bar: a = (-(y - c), x - c, 0) / 2 (c the box's
// centre line, exact on the edges) and the potential v that minimises
// sigma int |a + grad v|^2 over the box (its conductivity equations with a
// held): the minimum is sigma L J / 4 with J = k L^4 the square's torsion
// constant, k = (1 - 192 / pi^5 sum_odd tanh(n pi / 2) / n^5) / 3, on the
// boxes of 2 and 4 cells a side.
double torsion_factor()
{
    double sum = 0.0;
    for (int n = 1; n < 200; n += 2)
        sum += std::tanh(n * std::numbers::pi / 2.0) / std::pow(n, 5);
    return (1.0 - 192.0 / std::pow(std::numbers::pi, 5) * sum) / 3.0;
}

// The held a's conductivity form after solving for the potential rows.
double warping_energy(int mid_edges, int cells)
{
    EBox b(mid_edges, cells);
    OwnedMatrix m;
    b.assemble(m);
    const int n = m.dim;
    const double s = b.p.mesh->scaling_factor, c = 0.5 * kLength;
    std::vector<double> x(static_cast<std::size_t>(n), 0.0);
    for (const fem3d_Edge* e = b.p.mesh->edges->head; e; e = e->next) {
        if (e->dof_no < 0)
            continue;
        const fem3d_Point* p0 = e->p[0];
        const fem3d_Point* p1 = e->p[1];
        const double mx = 0.5 * s * (p0->x + p1->x) - c, my = 0.5 * s * (p0->y + p1->y) - c;
        const double dx = s * (p1->x - p0->x), dy = s * (p1->y - p0->y);
        x[static_cast<std::size_t>(e->dof_no)] = e->sign * 0.5 * (-my * dx + mx * dy);
    }
    // The potential rows but the first vertex's (v is fixed up to a constant).
    std::vector<int> rows;
    for (const fem3d_Point* q = b.p.mesh->points->head; q; q = q->next)
        if (q->dof_no[0] >= 0 && q != b.p.mesh->points->head)
            rows.push_back(q->dof_no[0]);
    for (const fem3d_Edge* e = b.p.mesh->edges->head; e; e = e->next)
        if (e->dof2_no >= 0)
            rows.push_back(e->dof2_no);
    const std::size_t k = rows.size();
    std::vector<double> K(k * k, 0.0), rhs(k, 0.0), unit(static_cast<std::size_t>(n), 0.0),
        y(static_cast<std::size_t>(n));
    {
        std::vector<double> in = x;
        m.mat2_vec(n, in.data(), y.data());
        for (std::size_t i = 0; i < k; ++i)
            rhs[i] = -y[static_cast<std::size_t>(rows[i])];
    }
    for (std::size_t j = 0; j < k; ++j) {
        std::fill(unit.begin(), unit.end(), 0.0);
        unit[static_cast<std::size_t>(rows[j])] = 1.0;
        m.mat2_vec(n, unit.data(), y.data());
        for (std::size_t i = 0; i < k; ++i)
            K[i * k + j] = y[static_cast<std::size_t>(rows[i])];
    }
    // Cholesky of the symmetric positive definite K.
    for (std::size_t j = 0; j < k; ++j) {
        double d = K[j * k + j];
        for (std::size_t l = 0; l < j; ++l)
            d -= K[j * k + l] * K[j * k + l];
        d = std::sqrt(d);
        K[j * k + j] = d;
        for (std::size_t i = j + 1; i < k; ++i) {
            double v = K[i * k + j];
            for (std::size_t l = 0; l < j; ++l)
                v -= K[i * k + l] * K[j * k + l];
            K[i * k + j] = v / d;
        }
    }
    for (std::size_t i = 0; i < k; ++i) {
        for (std::size_t l = 0; l < i; ++l)
            rhs[i] -= K[i * k + l] * rhs[l];
        rhs[i] /= K[i * k + i];
    }
    for (std::size_t i = k; i-- > 0;) {
        for (std::size_t l = i + 1; l < k; ++l)
            rhs[i] -= K[l * k + i] * rhs[l];
        rhs[i] /= K[i * k + i];
    }
    for (std::size_t i = 0; i < k; ++i)
        x[static_cast<std::size_t>(rows[i])] = rhs[i];
    return form(m, 2, x);
}

TEST(EOrientedSecondOrder, WarpingOfASquareBarConvergesAtTheOrdersOfItsPotential)
{
    const double exact = kSigma * kLength * torsion_factor() * std::pow(kLength, 4) / 4.0;
    double excess[2][2] = {};
    for (int order = 0; order < 2; ++order)
        for (int level = 0; level < 2; ++level) {
            const double w = warping_energy(order == 0 ? 0 : 6, level == 0 ? 2 : 4);
            excess[order][level] = w / exact - 1.0;
            EXPECT_GT(excess[order][level], -1e-12)
                << order << ", " << level; // a minimum over a subspace
        }
    // Measured: first order 17.2 % and 7.1 % (a ratio of 2.4), second order
    // 3.4 % and 0.35 % (9.6): on boxes this coarse the orders are not yet
    // their asymptotic 2 and 4, but the second-order potential is an order
    // of convergence ahead and, on the finer box, twenty times closer.
    EXPECT_GT(excess[0][0] / excess[0][1], 2.0);
    EXPECT_GT(excess[1][0] / excess[1][1], 8.0);
    EXPECT_LT(excess[1][1], 0.1 * excess[0][1]);
    EXPECT_LT(excess[1][1], 0.005);
}

// The 2 x 2 x 2 box (six tetrahedra per cube): every edge a mid-edge
// potential after the vertex potentials. A Dirichlet side (n x a = 0)
// leaves its points' potentials free and keeps the mid-edge potentials of
// its sixteen edges out, as it does their edge unknowns.
TEST(EOrientedSecondOrder, NumbersTheMidEdgePotentialsAfterTheVertices)
{
    const voluna_test::BoxCounts counts = voluna_test::box_counts(2);
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "held side" : "free");
        EBox b(6);
        if (held) {
            b.p.add_dirichlet(1, 0.0);
            b.p.assign_references();
        }
        fem3d_DofList list(&b.p.sys, b.p.mesh.get());
        b.number(list);
        int first_mid = list.num_dofs, vertices = 0, mids = 0, last_vertex = -1;
        for (const fem3d_Point* q = b.p.mesh->points->head; q; q = q->next)
            if (q->dof_no[0] >= 0) {
                ++vertices;
                last_vertex = std::max(last_vertex, q->dof_no[0]);
            }
        for (const fem3d_Edge* e = b.p.mesh->edges->head; e; e = e->next)
            if (e->dof2_no >= 0) {
                ++mids;
                first_mid = std::min(first_mid, e->dof2_no);
            }
        EXPECT_EQ(vertices, counts.points);
        EXPECT_EQ(mids, held ? counts.edges - 16 : counts.edges);
        EXPECT_EQ(b.num_scalar, vertices + mids);
        EXPECT_EQ(first_mid, last_vertex + 1);
    }
}

// What the assembly does not take is refused by name, before any entry.
TEST(EOrientedSecondOrder, RefusesTheCombinationsItDoesNotTake)
{
    struct Case {
        const char* name;
        std::function<void(EBox&)> change;
        int type;
        const char* text;
    };
    const Case cases[] = {
        {"facet unknowns", [](EBox& b) { b.domain.n_facet_dof = 2; }, 11,
         "facet unknowns of the e-oriented assembly"},
        {"transient magnetics", [](EBox& b) { b.p.sys.problem_type = 4; }, 11,
         "outside time-harmonic eddy currents"},
        {"the Lorenz gauge", [](EBox& b) { b.p.sys.lorenz_gauge = true; }, 11,
         "with the Lorenz gauge"},
        {"more than one per edge", [](EBox& b) { b.domain.n_mid_edge_dof = 7; }, 10,
         "7 mid-edge unknowns per element"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EBox b(6);
        c.change(b);
        OwnedMatrix m;
        try {
            b.assemble(m);
            ADD_FAILURE() << "no exception";
        } catch (const yException3D& e) {
            EXPECT_EQ(e.type, c.type);
            EXPECT_NE(e.message.find(c.text), std::string::npos) << e.message;
        }
    }
}

// The square coax of the extraction tests at 1 mHz (skin depth 16 m, 2 m
// conductors): its current is uniform and its potential affine, so the
// second-order conductors extract the first-order L and R: both orders
// within 1e-5 of each other and R within 1e-5 of l / (sigma A) (measured:
// 1.1e-6 and 2.3e-6 from it first order, 1.3e-6 and 2.2e-6 second; the
// single-precision factorisation leaves a few 1e-6).
TEST(EOrientedSecondOrder, CoaxExtractionIsTheFirstOrderOne)
{
    std::complex<double> z[2][2][2];
    for (const int mid_edges : {0, 6}) {
        SCOPED_TRACE(mid_edges);
        auto c = voluna_test::coax(1e6);
        c->add_port("shell", {voluna_test::kShellTop}, {voluna_test::kShellBottom});
        c->add_port("core", {voluna_test::kCoreBottom}, {voluna_test::kCoreTop});
        c->sys.problem_type = 3;
        c->sys.frequency = 1e-3;
        c->sys.bndcd_list->out_ref = voluna_test::kShellTop + 1;
        for (fem3d_Domain* d = c->mesh->domains->head; d; d = d->next)
            if (d->is_conductor()) {
                d->set_eddycurrent();
                d->n_mid_edge_dof = mid_edges;
            }
        std::string printed;
        ASSERT_EQ(voluna_test::run_extraction(*c, &printed), 0) << printed;
        if (mid_edges > 0) {
            const std::string key = " node elements node dof: ";
            const std::string key2 = " node elements node + edge dof: ";
            const std::size_t at = printed.find(key), at2 = printed.find(key2);
            ASSERT_NE(at, std::string::npos);
            ASSERT_NE(at2, std::string::npos);
            EXPECT_GT(std::stoi(printed.substr(at2 + key2.size())),
                      std::stoi(printed.substr(at + key.size())));
        }
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j)
                z[mid_edges > 0][i][j] = c->complex_entry(i, j);
    }
    const double kept_length = 4.0, area[2] = {20.0, 4.0};
    for (int i = 0; i < 2; ++i) {
        const double R = kept_length / (1e6 * area[i]);
        for (int order = 0; order < 2; ++order)
            EXPECT_NEAR(z[order][i][i].imag(), R, 1e-5 * R)
                << "port " << i << ", order " << order + 1;
        for (int j = 0; j < 2; ++j) {
            const double L = std::max(std::fabs(z[0][i][j].real()), z[0][i][i].real());
            EXPECT_NEAR(z[1][i][j].real(), z[0][i][j].real(), 1e-5 * L) << i << ", " << j;
            EXPECT_NEAR(z[1][i][j].imag(), z[0][i][j].imag(), 1e-5 * z[0][i][i].imag())
                << i << ", " << j;
        }
    }
}
