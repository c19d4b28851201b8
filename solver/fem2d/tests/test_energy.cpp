// Field energies against closed forms: a uniform flux density in air, the
// parallel-plate capacitor, an axisymmetric ring, the time average of a
// complex solution, magnet
// domains, link-edge values, the problem-type errors and the listed-triangle
// forms.
#include "fem2d_Energy.h"

#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Source.h"
#include "support/post_fixtures.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using post_fixtures::kEps0;
using post_fixtures::kMu0;
using post_fixtures::rectangle_problem;

namespace {

// Sums of a few hundred element energies: rounding stays below 1e-12 relative.
constexpr double kSumTolerance = 1e-12;

struct UnitCase {
    double unit; // one model unit in metres
    double side; // square side in model units (1 mm in every row)
};
const UnitCase kUnits[] = {{1.0, 1e-3}, {1e-3, 1.0}, {1e-2, 0.1}};

// A = s * A_SI with A_SI = B x (x in metres): |B| = 1 T everywhere.
TEST(Energy, UniformFluxDensityInAirMatchesBSquaredOverTwoMu0)
{
    const double exact = 1.0 / (2.0 * kMu0) * 1e-6; // 0.397887357729738 J/m
    EXPECT_NEAR(exact, 0.397887357729738, 1e-15);
    for (const UnitCase& c : kUnits) {
        SCOPED_TRACE(testing::Message() << "unit " << c.unit);
        auto pr = rectangle_problem(4, 3, c.side, c.side, 2, c.unit);
        const double s = c.unit;
        pr->set_nodal([s](double x, double) { return s * (x * s); });
        fem2d_Energy energy(&pr->sys, pr->mesh.get(), 1, 0.0, false, nullptr);
        EXPECT_NEAR(pr->domain->energy, exact, kSumTolerance * exact);
    }
}

// Link-edge values alone, the circulations of a uniform field b along each
// edge, are a Whitney field equal to b: the edge form's energy is
// |b|^2 / (2 mu0) times the area, and without them the same problem stores none.
TEST(Energy, LinkEdgeValuesOfAUniformFieldStoreItsEnergy)
{
    const double bx = 0.3, by = -0.4, w = 2e-3, h = 1e-3;
    auto pr = rectangle_problem(4, 3, w, h, 2);
    fem2d_Energy none(&pr->sys, pr->mesh.get(), 1, 0.0, false, nullptr);
    EXPECT_EQ(pr->domain->energy, 0.0);
    std::vector<double> link(static_cast<std::size_t>(pr->mesh->edges->count));
    for (const fem2d_Edge* e = pr->mesh->edges->head; e; e = e->next)
        link[static_cast<std::size_t>(e->id)] =
            bx * (e->p2->x - e->p1->x) + by * (e->p2->y - e->p1->y);
    pr->mesh->edges->link_values = link.data();
    fem2d_Energy energy(&pr->sys, pr->mesh.get(), 1, 0.0, false, nullptr);
    pr->mesh->edges->link_values = nullptr;
    const double exact = (bx * bx + by * by) / (2.0 * kMu0) * w * h;
    EXPECT_NEAR(pr->domain->energy, exact, kSumTolerance * exact);
}

// phi = V y / d between plates of width w: W = eps0 V^2 w / (2 d) per metre.
TEST(Energy, ParallelPlateCapacitorStoresHalfCVSquared)
{
    const double V = 10.0, w = 2.0, d = 0.5;
    for (const UnitCase& c : kUnits) {
        SCOPED_TRACE(testing::Message() << "unit " << c.unit);
        auto pr = rectangle_problem(6, 4, w, d, 0, c.unit);
        pr->set_nodal([&](double, double y) { return V * y / d; });
        fem2d_Energy energy(&pr->sys, pr->mesh.get(), 0, 0.0, false, nullptr);
        const double exact = 0.5 * kEps0 * V * V * w / d;
        EXPECT_NEAR(pr->domain->energy, exact, kSumTolerance * exact);
    }
}

// A complex solution x = u + j v stores the time average of its field,
// (W(u) + W(v)) / 2 of the real energies of both parts, whatever the angle
// it is seen at: turned to omega t = 30 or 90 degrees the instant differs,
// the average does not. (The integration halved the energy of the part
// the angle showed: W(u) / 2 at 0, W(v) / 2 at 90 degrees.)
TEST(Energy, ComplexSolutionStoresTheTimeAverageAtEveryAngle)
{
    auto pr = rectangle_problem(3, 3, 1.0, 1.0, 0);
    const auto u = [](double x, double y) { return 3.0 * x - y; };
    const auto v = [](double x, double y) { return 7.0 * x * y + 2.0; };
    fem2d_Energy real(&pr->sys, pr->mesh.get(), 0.0);
    real.cmplx = false;
    real.element_type = 0;
    pr->set_nodal(u);
    real.nodal_element_energy_integration(nullptr);
    const double w_u = pr->domain->energy;
    pr->set_nodal(v);
    real.nodal_element_energy_integration(nullptr);
    const double w_v = pr->domain->energy;
    ASSERT_GT(std::fabs(w_u - w_v), 0.1 * w_u);

    pr->set_nodal(u);
    pr->set_nodal_imag(v);
    for (const double angle : {0.0, std::numbers::pi / 6.0, std::numbers::pi / 2.0, -2.0}) {
        SCOPED_TRACE(testing::Message() << "angle " << angle);
        fem2d_Energy phased(&pr->sys, pr->mesh.get(), 0, angle, true, nullptr);
        EXPECT_NEAR(pr->domain->energy, (w_u + w_v) / 2.0, kSumTolerance * (w_u + w_v));
    }
}

TEST(Energy, MagnetDomainContributesNothingToTheNodalForm)
{
    auto pr = rectangle_problem(2, 2, 1.0, 1.0, 0);
    pr->set_nodal([](double x, double) { return x; });
    fem_Source magnet(2);
    magnet.set_type(6);
    pr->domain->sources.push_back(&magnet);
    fem2d_Energy energy(&pr->sys, pr->mesh.get(), 0, 0.0, false, nullptr);
    EXPECT_EQ(pr->domain->energy, 0.0);
    pr->domain->sources.clear();
}

// phi = V z / d over r1 <= r <= r2: W = eps0 (V/d)^2 / 2 * 2 pi (r2^2 - r1^2) / 2 * d.
// A linear field has a constant integrand, so the centroid radius is exact.
TEST(Energy, AxisymmetricNodalEnergyWeighsByTwoPiR)
{
    const double V = 4.0, d = 0.5, r1 = 1.0, r2 = 3.0;
    auto pr = rectangle_problem(5, 3, r2 - r1, d, 0);
    for (fem2d_Point* p = pr->mesh->points->head; p; p = p->next)
        p->x += r1;
    pr->sys.axisymmetric = true;
    pr->set_nodal([&](double, double y) { return V * y / d; });
    fem2d_Energy energy(&pr->sys, pr->mesh.get(), 0, 0.0, false, nullptr);
    const double exact =
        0.5 * kEps0 * (V / d) * (V / d) * std::numbers::pi * (r2 * r2 - r1 * r1) * d;
    EXPECT_NEAR(pr->domain->energy, exact, kSumTolerance * exact);
}

// The edge integration prints each domain whatever `verbose` says; the
// nodal one only when it is set.
TEST(Energy, PrintsTheDomainLinesAsTheFormAsks)
{
    auto pr = rectangle_problem(1, 1, 1.0, 1.0, 2);
    pr->set_nodal([](double, double) { return 0.0; });
    testing::internal::CaptureStdout();
    fem2d_Energy edge(&pr->sys, pr->mesh.get(), 1, 0.0, false, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " energy in air (id:1) = 0.000000e+00 J/m\n");
    testing::internal::CaptureStdout();
    fem2d_Energy quiet(&pr->sys, pr->mesh.get(), 0, 0.0, false, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    pr->sys.verbose = true;
    testing::internal::CaptureStdout();
    fem2d_Energy loud(&pr->sys, pr->mesh.get(), 0, 0.0, false, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " energy in air = 0.000000e+00 J/m\n");
}

// u = (a x, 0): exx = a everywhere, W = E / (1 - nu^2) a^2 / 2 times the
// area (plane stress), for the static (type 15) and the forced-vibration
// (16) kernel alike. A forced vibration of phasor u (1 + j) stores the time
// average, (W(u) + W(u)) / 2 = W: both the kernel and the integration
// halved it (W / 4 at phase 0).
TEST(Energy, UniformStrainStoresItsElasticEnergyAndItsTimeAverage)
{
    const double young = 2.0e11, nu = 0.3, a = 1e-3, w = 2.0, h = 1.5;
    const int saved_dofs = fem2d_Point::max_num_dof;
    fem2d_Point::max_num_dof = 2;
    for (int type : {15, 16}) {
        SCOPED_TRACE(testing::Message() << "problem type " << type);
        auto pr = rectangle_problem(3, 2, w, h, type);
        pr->material.set_youngs_modulus(young);
        pr->material.set_poissons_ratio(nu);
        pr->domain->set_num_element_dofs(6);
        std::vector<double> displacement(2 * pr->nodal.size(), 0.0);
        for (fem2d_Point* p = pr->mesh->points->head; p; p = p->next)
            displacement[2 * p->id] = a * p->x;
        pr->mesh->points->solution = displacement.data();
        const double exact = young / (1.0 - nu * nu) * a * a / 2.0 * w * h;
        {
            fem2d_Energy energy(&pr->sys, pr->mesh.get(), 0, 0.0, false, nullptr);
            EXPECT_NEAR(pr->domain->energy, exact, kSumTolerance * exact);
        }
        if (type == 16) {
            double* const kept = pr->mesh->points->solution_imag;
            pr->mesh->points->solution_imag = displacement.data();
            fem2d_Energy energy(&pr->sys, pr->mesh.get(), 0, 0.5, true, nullptr);
            EXPECT_NEAR(pr->domain->energy, exact, kSumTolerance * exact);
            pr->mesh->points->solution_imag = kept;
        }
        pr->mesh->points->solution = pr->nodal.data();
    }
    fem2d_Point::max_num_dof = saved_dofs;
}

struct TypeErrorCase {
    int element_type;
    int problem_type;
    int code;
};
const TypeErrorCase kTypeErrors[] = {{0, 7, 4}, {0, 8, 4}, {1, 5, 3}, {1, 6, 3}};

TEST(Energy, ProblemTypeWithoutElementKindThrowsItsCode)
{
    for (const TypeErrorCase& c : kTypeErrors) {
        SCOPED_TRACE(testing::Message()
                     << "element type " << c.element_type << ", problem " << c.problem_type);
        auto pr = rectangle_problem(1, 1, 1.0, 1.0, c.problem_type);
        pr->domain->energy = 42.0;
        testing::internal::CaptureStdout();
        try {
            fem2d_Energy e(&pr->sys, pr->mesh.get(), c.element_type, 0.0, false, nullptr);
            ADD_FAILURE() << "no exception";
        } catch (const yException2D& ex) {
            EXPECT_EQ(ex.type, 11);
            EXPECT_EQ(ex.code, c.code);
        }
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, " Invalide problem type: " + std::to_string(c.problem_type) + "\n");
        EXPECT_EQ(pr->domain->energy, 42.0); // nothing cleared before the check
    }
}

// Two-point B-H table B = 0, 0.5, 1 T at H = 0, 1000, 2000 A/m: the spline
// of the straight H = 2000 B is integrated exactly, 2000 x 1^2 / 2 = 1000
// J/m^3 up to 1 T (the upper-end sum of the table gave 1500).
TEST(Energy, NonlinearDomainBuildsOneSplineAndIntegratesTheCurve)
{
    auto pr = rectangle_problem(2, 2, 1e-3, 1e-3, 2);
    pr->material.BH_table_allocate(3);
    const double h[] = {0.0, 1000.0, 2000.0}, b[] = {0.0, 0.5, 1.0};
    for (int i = 0; i < 3; ++i) {
        pr->material.H_set_value(i, h[i]);
        pr->material.B_set_value(i, b[i]);
    }
    pr->material.set_bhnonlinear();
    pr->domain->set_nonlinear();
    pr->set_nodal([](double x, double) { return x; });
    fem2d_Energy energy(&pr->sys, pr->mesh.get());
    energy.element_type = 1;
    testing::internal::CaptureStdout();
    for (int run = 0; run < 5; ++run)
        energy.edge_element_energy_integration(nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(pr->material.bh_splines.size(), 1u);
    EXPECT_NEAR(pr->domain->energy, 1000.0 * 1e-6, 1e-12);
}

TEST(Energy, ListedTrianglesAddToTheTotalAndCheckTheirIds)
{
    auto pr = rectangle_problem(2, 1, 2.0, 1.0, 0);
    pr->set_nodal([](double x, double) { return x; }); // |E| = 1: element energy eps0 * area / 2
    fem2d_Energy energy(&pr->sys, pr->mesh.get());
    long ids[] = {0, 3};
    double total = 1.0;
    energy.nodal_element_energy_integration(0, 2, ids, &total);
    EXPECT_NEAR(total, 1.0 + 2 * 0.5 * kEps0 * 0.5, 1e-24);
    int marked = 0;
    for (fem2d_Triangle* t = pr->mesh->triangles->head; t; t = t->next)
        marked += t->label;
    EXPECT_EQ(marked, 2);

    fem2d_Energy no_model(nullptr, nullptr);
    EXPECT_THROW(no_model.nodal_element_energy_integration(nullptr), yException2D);
    EXPECT_THROW(fem2d_Energy(nullptr, nullptr, 1, 0.0, false, nullptr), yException2D);

    long bad[] = {1, 4};
    const double before = total;
    EXPECT_THROW(energy.nodal_element_energy_integration(0, 2, bad, &total), yException2D);
    long negative[] = {-1};
    EXPECT_THROW(energy.edge_element_energy_integration_z(0, 1, negative, &total), yException2D);
    EXPECT_THROW(energy.edge_element_energy_integration(0, 1, ids, nullptr, nullptr), yException2D);
    EXPECT_EQ(total, before);
}

} // namespace
