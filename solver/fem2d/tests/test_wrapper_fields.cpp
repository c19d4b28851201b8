// Field evaluations of the run wrapper against fields known in closed form:
// the flux density of a slab carrying a uniform current, the field of a
// plate capacitor, the strain and stress of a uniform stretch with shear,
// the current density of a conductor and of an eddy-current region, and
// the status of a type out of range.
#include "CFem2dRunWrapper.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "FieldQuantityValue.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Motion.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Material.h"
#include "fem_Source.h"
#include "support/mesh_fixtures.h"
#include "support/post_fixtures.h"
#include "support/wrapper_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

using post_fixtures::kEps0;
using post_fixtures::kMu0;
using wrapper_fixtures::BorrowingWrapper;

namespace {

constexpr int kOutOfRange = 1051000;
// Sums of a few products of O(1) numbers: a few ulps relative.
constexpr double kRounding = 1e-12;

// A rectangle problem with a solution of its own whose nodal values are f(x, y).
struct FieldCase {
    std::unique_ptr<post_fixtures::Problem> pr;
    fem2d_Solution solution;
    std::unique_ptr<BorrowingWrapper> wrapper;
    KOR::FieldQuantityValue record;

    FieldCase(int nx, int ny, double w, double h, int problem_type)
        : pr(post_fixtures::rectangle_problem(nx, ny, w, h, problem_type))
    {
        solution.solution_vector_allocation(pr->mesh.get(), problem_type, nullptr);
        wrapper = std::make_unique<BorrowingWrapper>(&pr->sys, pr->mesh.get());
    }
    void set_nodal(const std::function<double(double, double)>& f, double* values)
    {
        for (const fem2d_Point* p = pr->mesh->points->head; p; p = p->next)
            values[p->id] = f(p->x, p->y);
    }
    int points() const { return pr->mesh->points->count; }
    int triangles() const { return pr->mesh->triangles->count; }
};

double y_mid(const fem2d_Triangle* t)
{
    const auto [lo, hi] = std::minmax({t->points[0]->y, t->points[1]->y, t->points[2]->y});
    return 0.5 * (lo + hi);
}

TEST(WrapperFieldHB, SlabWithUniformCurrentGivesLinearFluxDensity)
{
    // A slab 0 <= y <= h with current density J: A = -mu0 J (y - h/2)^2 / 2 and
    // B_x = dA/dy = mu0 J (h/2 - y). The P1 interpolant's slope over a triangle's
    // y-span [y0, y1] is the secant, which is B_x at the span's middle.
    constexpr double J = 2.0e6, h = 0.4, w = 1.0;
    FieldCase c(4, 8, w, h, 2);
    c.pr->sys.inplane_e = false;
    c.set_nodal([&](double, double y) { return -kMu0 * J * (y - h / 2) * (y - h / 2) / 2; },
                c.solution.nodal_values);

    ASSERT_EQ(c.wrapper->evaluate_field_hb(&c.solution, &c.record, 1), 0); // "B_Field"
    EXPECT_EQ(c.record.kind, 2);
    ASSERT_EQ(c.record.m, c.triangles());
    ASSERT_EQ(c.record.n, 2);
    const double b_scale = kMu0 * J * h;
    for (const fem2d_Triangle* t = c.pr->mesh->triangles->head; t; t = t->next) {
        SCOPED_TRACE(t->id);
        EXPECT_NEAR(c.record.values[t->id], kMu0 * J * (h / 2 - y_mid(t)), kRounding * b_scale);
        EXPECT_NEAR(c.record.values[c.record.m + t->id], 0.0, kRounding * b_scale);
    }
    c.record.clear();

    // "Mag_B": a point of the bottom row only touches triangles of the span [0, dy].
    ASSERT_EQ(c.wrapper->evaluate_field_hb(&c.solution, &c.record, 3), 0);
    EXPECT_EQ(c.record.kind, 1);
    ASSERT_EQ(c.record.m, c.points());
    const double dy = h / 8;
    std::vector<double> mag_b(c.record.values, c.record.values + c.record.m);
    for (const fem2d_Point* p = c.pr->mesh->points->head; p; p = p->next)
        if (p->y == 0.0) {
            EXPECT_NEAR(mag_b[p->id], kMu0 * J * (h - dy) / 2, kRounding * b_scale) << p->id;
        }
    c.record.clear();

    // "Mag_H" = "Mag_B" / mu0 in a linear region.
    ASSERT_EQ(c.wrapper->evaluate_field_hb(&c.solution, &c.record, 2), 0);
    for (int i = 0; i < c.record.m; ++i)
        EXPECT_NEAR(c.record.values[i], mag_b[i] / kMu0, kRounding * b_scale / kMu0) << i;
}

TEST(WrapperFieldHB, FluxDensityScalesWithTheLengthUnit)
{
    // The members divide the potential's derivative by U^2 (the unit convention
    // of the solution arrays): a uniform B0 in a model drawn in centimetres.
    FieldCase c(2, 2, 1.0, 1.0, 2);
    c.pr->mesh->unit = 0.01;
    c.pr->sys.inplane_e = false;
    c.set_nodal([](double, double y) { return 3.0 * y; }, c.solution.nodal_values);
    ASSERT_EQ(c.wrapper->evaluate_field_hb(&c.solution, &c.record, 5),
              0); // "ComplexMag_B", no imaginary part
    for (int i = 0; i < c.record.m; ++i)
        EXPECT_NEAR(c.record.values[i], 3.0 / 1e-4, kRounding * 3e4) << i;
}

TEST(WrapperFieldHB, AxisymmetricFluxDensityDividesByTheRadiusAwayFromTheAxis)
{
    // A = c x: the curl is (0, -c); an axisymmetric triangle whose mean radius
    // r exceeds 1e-5 gives -curl / r = (0, c / r), one nearer the axis keeps
    // the curl. The cells [0, 1e-5] and [1e-5, 2e-5] put two triangles on
    // each side.
    constexpr double slope = 3.0;
    FieldCase c(2, 1, 2e-5, 1e-5, 2);
    c.pr->sys.inplane_e = false;
    c.pr->sys.axisymmetric = true;
    c.set_nodal([](double x, double) { return slope * x; }, c.solution.nodal_values);
    ASSERT_EQ(c.wrapper->evaluate_field_hb(&c.solution, &c.record, 1), 0);
    for (const fem2d_Triangle* t = c.pr->mesh->triangles->head; t; t = t->next) {
        const double r = t->calc_distance_to_z_axis();
        SCOPED_TRACE(testing::Message() << "triangle " << t->id << " at r = " << r);
        EXPECT_NEAR(c.record.values[t->id], 0.0, kRounding * slope / r);
        const double expected = r > 1e-5 ? slope / r : -slope;
        EXPECT_NEAR(c.record.values[c.record.m + t->id], expected,
                    1e-9 * std::abs(expected)); // 1e-5 cells: ulps of 1/h
    }
}

TEST(WrapperFieldEDJ, CapacitorFieldIsVoltageOverGap)
{
    // V = V0 y / d between plates at y = 0 and y = d: E = (0, -V0 / d), D = eps0 E.
    constexpr double V0 = 100.0, d = 0.002;
    FieldCase c(3, 5, 0.01, d, 0);
    c.set_nodal([&](double, double y) { return V0 * y / d; }, c.solution.nodal_values);
    const double e = V0 / d;

    ASSERT_EQ(c.wrapper->evaluate_field_edj(&c.solution, &c.record, 0, false), 0); // "E_Field"
    EXPECT_EQ(c.record.kind, 2);
    for (int t = 0; t < c.triangles(); ++t) {
        EXPECT_NEAR(c.record.values[t], 0.0, kRounding * e);
        EXPECT_NEAR(c.record.values[c.record.m + t], -e, kRounding * e);
    }
    c.record.clear();
    ASSERT_EQ(c.wrapper->evaluate_field_edj(&c.solution, &c.record, 1, false), 0); // "D_Field"
    for (int t = 0; t < c.triangles(); ++t)
        EXPECT_NEAR(c.record.values[c.record.m + t], -kEps0 * e, kRounding * kEps0 * e);
    c.record.clear();
    ASSERT_EQ(c.wrapper->evaluate_field_edj(&c.solution, &c.record, 2, false), 0); // "Mag_E"
    EXPECT_EQ(c.record.kind, 1);
    for (int i = 0; i < c.record.m; ++i)
        EXPECT_NEAR(c.record.values[i], e, kRounding * e) << i;
    // "Mag_E" asks for interface copies; a capacitor without conductors has none.
    EXPECT_TRUE(c.wrapper->split_points);
    EXPECT_EQ(c.wrapper->num_split_points, c.points());
}

TEST(WrapperFieldEDJ, OhmicLossOfASteadyFieldIsSigmaESquared)
{
    // V = V0 x / w across a conductor: E = V0 / w everywhere. A steady
    // current ("sc") and a stepped field ("qest") lose sigma E^2 at every
    // point; the real amplitude of a time-harmonic one ("qes") half of it.
    constexpr double V0 = 2.0, w = 0.01;
    const struct {
        const char* code;
        int problem_type;
        double factor;
    } cases[] = {{"sc", 1, 1.0}, {"qest", 6, 1.0}, {"qes", 5, 0.5}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.code);
        FieldCase c(3, 2, w, 0.004, k.problem_type);
        c.set_nodal([&](double x, double) { return V0 * x / w; }, c.solution.nodal_values);
        const double sigma = c.pr->material.sigma;
        ASSERT_GT(sigma, 0.0);
        const double expected = k.factor * sigma * (V0 / w) * (V0 / w);
        ASSERT_EQ(c.wrapper->evaluate_field_edj(&c.solution, &c.record, 9, false), 0);
        ASSERT_EQ(c.record.m, c.points());
        for (int i = 0; i < c.record.m; ++i)
            EXPECT_NEAR(c.record.values[i], expected, kRounding * expected) << i;
    }
}

TEST(WrapperFieldEDJ, ConductorCarriesItsSourceCurrentDensity)
{
    // Out-of-plane magnetostatics: region 1 (x < 1) is a conductor with a
    // CurrentDensity source J0 and direction -1, region 2 is air. Point means
    // count only the conductor's triangles.
    constexpr double J0 = 5.0e6, sigma = 4.0e7;
    FieldCase c(2, 2, 2.0, 1.0, 2);
    c.pr->sys.inplane_e = false;
    fem_Material copper{2};
    copper.sigma = sigma;
    copper.mu = kMu0;
    mesh_fixtures::add_domains(*c.pr->mesh, {{1, &copper, "copper"}, {2, &c.pr->material, "air"}});
    for (fem2d_Triangle* t = c.pr->mesh->triangles->head; t; t = t->next)
        t->domain_index = (t->points[0]->x + t->points[1]->x + t->points[2]->x) / 3 < 1.0 ? 1 : 2;
    mesh_fixtures::bind_domains(*c.pr->mesh);
    fem2d_Domain* conductor = c.pr->mesh->domains->head;
    conductor->set_conductor(true);
    conductor->set_source_dir(-1);
    fem_Source source;
    source.set_type(4);
    source.set_value(J0);
    conductor->set_source(&source);

    ASSERT_EQ(c.wrapper->evaluate_field_edj(&c.solution, &c.record, 6, false), 0); // "Jz"
    EXPECT_EQ(c.record.kind, 1);
    for (const fem2d_Point* p = c.pr->mesh->points->head; p; p = p->next)
        EXPECT_NEAR(c.record.values[p->id], p->x <= 1.0 ? -J0 : 0.0, kRounding * J0) << p->id;
    // The three points on x = 1 got interface copies, numbered after the points.
    EXPECT_TRUE(c.wrapper->split_points);
    EXPECT_EQ(c.wrapper->num_split_points, c.points() + 3);
    for (const fem2d_Point* p = c.pr->mesh->points->head; p; p = p->next)
        EXPECT_EQ(p->aux_index >= c.points(), p->x == 1.0) << p->id;
    c.record.clear();

    // A direct current: "Ohmic_Loss" J^2 / sigma (not the time-harmonic
    // J^2 / (2 sigma)) and "Total_OhmLoss" J^2 / sigma x area. The store
    // flag leaves the heat source on the points: inside the conductor its
    // density, in the air 0, and on the interface what the P1 integral over
    // every triangle needs to give the conductor's loss and no more.
    const double q = J0 * J0 / sigma;
    ASSERT_EQ(c.wrapper->evaluate_field_edj(&c.solution, &c.record, 9, true), 0);
    for (const fem2d_Point* p = c.pr->mesh->points->head; p; p = p->next) {
        const double expected = p->x <= 1.0 ? q : 0.0;
        EXPECT_NEAR(c.record.values[p->id], expected, kRounding * q) << p->id;
        if (p->x != 1.0) {
            EXPECT_NEAR(p->point_loss, expected, kRounding * q) << p->id;
        }
    }
    double heat = 0.0;
    for (fem2d_Triangle* t = c.pr->mesh->triangles->head; t; t = t->next) {
        t->set_area();
        for (const fem2d_Point* p : t->points)
            heat += t->area() / 3.0 * p->point_loss;
    }
    EXPECT_NEAR(heat, q * 1.0, kRounding * q) << "the conductor's 1 x 1 loss";
    c.record.clear();
    ASSERT_EQ(c.wrapper->evaluate_field_edj(&c.solution, &c.record, 10, false), 0);
    EXPECT_EQ(c.record.kind, 4);
    EXPECT_NEAR(c.record.values[0], J0 * J0 / sigma * 1.0, kRounding * J0 * J0 / sigma);
}

TEST(WrapperFieldEDJ, EddyRegionCurrentIsSigmaOmegaA)
{
    // Time-harmonic eddy currents: E = -j omega A, so a uniform imaginary part
    // A_im gives J = sigma omega A_im; every point is the mean of its triangles.
    constexpr double f = 50.0, a_im = 2.0e-3;
    FieldCase c(2, 2, 1.0, 1.0, 3);
    c.pr->sys.inplane_e = false;
    c.pr->sys.frequency = f;
    c.pr->domain->set_eddycurrent();
    c.set_nodal([](double, double) { return a_im; }, c.solution.nodal_values_imag);
    const double sigma = c.pr->material.sigma;
    const double expected = sigma * 2.0 * M_PI * f * a_im;
    ASSERT_EQ(c.wrapper->evaluate_field_edj(&c.solution, &c.record, 6, false), 0);
    for (int i = 0; i < c.record.m; ++i)
        EXPECT_NEAR(c.record.values[i], expected, kRounding * expected) << i;
}

TEST(WrapperFieldEDJ, DrivenEddyRegionLossAddsDrivingAndInducedCurrentsAsPhasors)
{
    // A current density J0 drives the eddy-current region, whose uniform
    // A_im adds sigma omega A_im in phase: J = J0 + sigma omega A_im, loss
    // J^2 / (2 sigma). Summing the two parts' losses instead would give
    // (J0^2 + (sigma omega A_im)^2) / (2 sigma).
    constexpr double f = 50.0, a_im = 2.0e-3, J0 = 3.0e6;
    FieldCase c(2, 2, 1.0, 1.0, 3);
    c.pr->sys.inplane_e = false;
    c.pr->sys.frequency = f;
    c.pr->domain->set_eddycurrent();
    c.pr->domain->set_conductor(true);
    fem_Source source;
    source.set_type(4);
    source.set_value(J0);
    c.pr->domain->set_source(&source);
    c.set_nodal([](double, double) { return a_im; }, c.solution.nodal_values_imag);
    const double sigma = c.pr->material.sigma;
    const double j = J0 + sigma * 2.0 * M_PI * f * a_im;
    ASSERT_EQ(c.wrapper->evaluate_field_edj(&c.solution, &c.record, 9, true), 0);
    for (const fem2d_Point* p = c.pr->mesh->points->head; p; p = p->next) {
        EXPECT_NEAR(c.record.values[p->id], j * j / (2.0 * sigma), kRounding * j * j / sigma)
            << p->id;
        EXPECT_EQ(p->point_loss, c.record.values[p->id]) << "stored with the store flag";
    }
    c.pr->domain->sources.clear();
}

TEST(WrapperFieldEDJ, TurningConductorCarriesSigmaVCrossBAtTheSolvedSpeed)
{
    // A conductor turning at w about the origin through B = (0, B0)
    // (A = -B0 x), steady (frequency 0): J = sigma (v x B)_z with
    // v = w (-y, x), so J = -sigma w B0 y at every point, from the speed the
    // velocity term solved with (the reader's rad/s in motion_vector[9]).
    constexpr double w = 100.0, B0 = 0.5;
    FieldCase c(2, 2, 1.0, 1.0, 3);
    c.pr->sys.inplane_e = false;
    c.pr->sys.frequency = 0.0;
    c.pr->domain->set_eddycurrent();
    fem2d_Motion motion;
    motion.set_rotation();
    motion.motion_vector[9] = w;
    c.pr->domain->set_lorenz();
    c.pr->domain->motion = &motion;
    c.set_nodal([](double x, double) { return -B0 * x; }, c.solution.nodal_values);
    const double sigma = c.pr->material.sigma;
    ASSERT_EQ(c.wrapper->evaluate_field_edj(&c.solution, &c.record, 6, false), 0);
    ASSERT_EQ(c.record.m, c.points());
    for (const fem2d_Point* p = c.pr->mesh->points->head; p; p = p->next) {
        const double expected = -sigma * w * B0 * p->y;
        EXPECT_NEAR(c.record.values[p->id], expected, kRounding * sigma * w * B0) << p->id;
    }
    c.pr->domain->motion = nullptr;
}

TEST(WrapperFieldElastic, UniformStretchWithShearGivesConstantStrainAndStress)
{
    // u = (a x + g y, g x + b y): exx = a, eyy = b, exy = g. Plane stress with
    // c = E / (1 - nu^2): sxx = c (a + nu b), syy = c (b + nu a), sxy = E g / (1 + nu),
    // ezz = -nu / (1 - nu) (a + b).
    constexpr double a = 1e-3, b = -4e-4, g = 2.5e-4, E = 2.1e11, nu = 0.3;
    const int saved_dofs = fem2d_Point::max_num_dof;
    fem2d_Point::max_num_dof = 2;
    {
        FieldCase c(3, 2, 1.0, 0.5, 15);
        c.pr->material.set_youngs_modulus(E);
        c.pr->material.set_poissons_ratio(nu);
        for (const fem2d_Point* p = c.pr->mesh->points->head; p; p = p->next) {
            c.solution.nodal_values[2 * p->id] = a * p->x + g * p->y;
            c.solution.nodal_values[2 * p->id + 1] = g * p->x + b * p->y;
        }
        const double cc = E / (1 - nu * nu);
        const double sxx = cc * (a + nu * b), syy = cc * (b + nu * a), sxy = E * g / (1 + nu);
        const double strain[6] = {a, b, -nu / (1 - nu) * (a + b), g, 0.0, 0.0};
        const double stress[6] = {sxx, syy, 0.0, sxy, 0.0, 0.0};
        const int n = c.points();

        ASSERT_EQ(c.wrapper->evaluate_field_elastic(&c.solution, &c.record, 0), 0);
        ASSERT_EQ(c.record.n, 2);
        for (const fem2d_Point* p = c.pr->mesh->points->head; p; p = p->next) {
            EXPECT_DOUBLE_EQ(c.record.values[p->id], a * p->x + g * p->y);
            EXPECT_DOUBLE_EQ(c.record.values[n + p->id], g * p->x + b * p->y);
        }
        c.record.clear();
        for (const auto& [type, expected, scale] :
             {std::tuple{1, strain, a}, std::tuple{2, stress, sxx}}) {
            SCOPED_TRACE(type == 1 ? "strain" : "stress");
            ASSERT_EQ(c.wrapper->evaluate_field_elastic(&c.solution, &c.record, type), 0);
            ASSERT_EQ(c.record.n, 6);
            for (int col = 0; col < 6; ++col)
                for (int i = 0; i < n; ++i)
                    ASSERT_NEAR(c.record.values[col * n + i], expected[col],
                                1e-10 * std::abs(scale))
                        << "column " << col << " point " << i;
            c.record.clear();
        }
        // von Mises, from the plane-stress formula written independently.
        const double mises = std::sqrt(sxx * sxx + syy * syy - sxx * syy + 3 * sxy * sxy);
        ASSERT_EQ(c.wrapper->evaluate_field_elastic(&c.solution, &c.record, 3), 0);
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(c.record.values[i], mises, 1e-10 * mises) << i;
    }
    fem2d_Point::max_num_dof = saved_dofs;
}

TEST(WrapperFieldStatus, TypeOutOfRangeGives1051000)
{
    FieldCase c(1, 1, 1.0, 1.0, 2);
    c.pr->sys.inplane_e = false;
    testing::internal::CaptureStdout();
    EXPECT_EQ(c.wrapper->evaluate_field_hb(&c.solution, &c.record, 6), kOutOfRange);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error:the range of type is 0-5.\n");
    EXPECT_EQ(c.record.m, c.points()) << "sized as a point scalar before the type is refused";
    c.record.clear();

    testing::internal::CaptureStdout();
    EXPECT_EQ(c.wrapper->evaluate_field_edj(&c.solution, &c.record, 2, false), kOutOfRange);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error:the output does not support type 2.\n");

    c.pr->sys.inplane_e = true;
    c.pr->sys.problem_type = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(c.wrapper->evaluate_field_edj(&c.solution, &c.record, 11, false), kOutOfRange);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error:the range of type is 0-5.\n");
    c.record.clear();

    EXPECT_EQ(c.wrapper->evaluate_field_elastic(&c.solution, &c.record, 4), kOutOfRange);
    EXPECT_EQ(c.record.values, nullptr);
}

} // namespace
