// Global quantities and core loss of the run wrapper against values by
// hand: the energy of a uniform field, the ohmic loss of uniform harmonic
// and transient potentials, the phase currents and copper loss, the
// force record layouts, and the three-term, Steinmetz and B-P core losses
// of a uniform flux density with their error codes.
#include "CFem2dRunWrapper.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "FieldQuantityValue.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Force.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Material.h"
#include "fem_Motion.h"
#include "fem_Source.h"
#include "fem_SourceList.h"
#include "support/mesh_fixtures.h"
#include "support/post_fixtures.h"
#include "support/wrapper_fixtures.h"
#include "yException2D.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

using post_fixtures::kMu0;
using wrapper_fixtures::BorrowingWrapper;

namespace {

constexpr double kPi = std::numbers::pi;
// Sums of a few dozen products of O(1) numbers: a few ulps relative.
constexpr double kRounding = 1e-12;

// A w x h rectangle problem with a present solution and, on request, the
// previous step's (linked) and one more solution that only raises the peaks.
struct GlobalCase {
    std::unique_ptr<post_fixtures::Problem> pr;
    fem2d_Solution solution, previous, peak;
    std::unique_ptr<BorrowingWrapper> wrapper;
    KOR::FieldQuantityValue record;
    double area;

    GlobalCase(double w, double h, int problem_type, int nx = 2, int ny = 2)
        : pr(post_fixtures::rectangle_problem(nx, ny, w, h, problem_type)), area(w * h)
    {
        pr->sys.inplane_e = false;
        for (fem2d_Solution* s : {&previous, &peak, &solution}) // the present one attached last
            s->solution_vector_allocation(pr->mesh.get(), problem_type, nullptr);
        wrapper = std::make_unique<BorrowingWrapper>(&pr->sys, pr->mesh.get());
    }
    void set(double* values, const std::function<double(double, double)>& f)
    {
        for (const fem2d_Point* p = pr->mesh->points->head; p; p = p->next)
            values[p->id] = f(p->x, p->y);
    }
    // A uniform flux density (bx, 0) from A = bx y.
    void uniform_b(fem2d_Solution& s, double bx)
    {
        set(s.nodal_values, [bx](double, double y) { return bx * y; });
    }
    int points() const { return pr->mesh->points->count; }
};

TEST(WrapperEnergy, UniformFieldStoresBSquaredOverTwoMu)
{
    constexpr double B0 = 0.8, w = 0.3, h = 0.2;
    GlobalCase c(w, h, 2);
    c.uniform_b(c.solution, B0);
    const double expected = B0 * B0 / (2 * kMu0) * w * h; // J per metre of depth
    // Method 1 (edge elements) is the magnetic problems' energy flag.
    c.pr->domain->unset_energy();
    c.wrapper->evaluate_energy(&c.solution, &c.record, 1, false);
    ASSERT_EQ(c.record.m, 1);
    EXPECT_EQ(c.record.values[0], 0.0) << "no domain has energy computation on";
    c.pr->domain->set_energy();
    c.wrapper->evaluate_energy(&c.solution, &c.record, 1, false);
    EXPECT_NEAR(c.record.values[0], expected, kRounding * expected);
    c.wrapper->evaluate_energy(&c.solution, &c.record, 1, true);
    EXPECT_NEAR(c.record.values[0], expected / 2, kRounding * expected);
}

TEST(WrapperOhmLoss, UniformPotentialsGiveTheLossByHand)
{
    // Uniform A in a conductor: per triangle sum_k (re^2 + im^2) / 3 = re^2 + im^2.
    // The same conductor drawn in metres and in millimetres (unit s: the
    // numbers are the metres over s, the stored potentials s A) loses the same
    // watts per metre.
    constexpr double w = 0.5, h = 0.4, f = 60.0, re = 3e-3, im = -2e-3, dt = 1e-3; // m, Hz, Wb/m, s
    for (const double unit : {1.0, 1e-3}) {
        SCOPED_TRACE(unit);
        GlobalCase c(w / unit, h / unit, 3);
        c.pr->mesh->unit = unit;
        c.pr->domain->set_conductor(true);
        c.pr->sys.frequency = f;
        const double sigma = c.pr->material.sigma;
        c.set(c.solution.nodal_values, [&](double, double) { return re * unit; });
        c.set(c.solution.nodal_values_imag, [&](double, double) { return im * unit; });
        const double omega = 2 * kPi * f;
        const double harmonic = 0.5 * omega * omega * sigma * (re * re + im * im) * w * h;
        c.wrapper->evaluate_ohm_loss(&c.solution, &c.record, 0);
        EXPECT_NEAR(c.record.values[0], harmonic, kRounding * harmonic);

        // Transient: sigma ((a - a_prev) / dt)^2 x area, and 0 on the first step.
        c.pr->sys.problem_type = 4;
        c.pr->sys.time_step = dt;
        c.wrapper->evaluate_ohm_loss(&c.solution, &c.record, 0);
        EXPECT_EQ(c.record.values[0], 0.0) << "first step: no previous solution";
        c.set(c.previous.nodal_values, [&](double, double) { return (re - 1e-4) * unit; });
        c.solution.linked = &c.previous;
        const double transient = sigma * (1e-4 / dt) * (1e-4 / dt) * w * h;
        c.wrapper->evaluate_ohm_loss(&c.solution, &c.record, 0);
        EXPECT_NEAR(c.record.values[0], transient, kRounding * transient);
        c.solution.linked = nullptr;

        c.wrapper->evaluate_ohm_loss(&c.solution, &c.record, 1);
        EXPECT_EQ(c.record.m, c.points()) << "per point: zeros of the point count";
    }
}

TEST(WrapperCurrent, PhaseCurrentsAndCopperLoss)
{
    GlobalCase c(1.0, 1.0, 4);
    c.pr->sys.winding_resistance = 0.5;
    c.pr->sys.sector_number = 4;
    double i[3] = {-7.0, -7.0, -7.0};
    double loss = -1.0;
    c.wrapper->evaluate_current(2.0, 0.0, 0.0, i, loss);
    EXPECT_EQ(loss, -1.0) << "no source list: nothing written";

    // "A1" and "A2" both count for phase A (the first sets the current); "B1"
    // counts for B; a voltage source named "C" counts for nothing.
    static char a1[] = "A1", a2[] = "A2", b1[] = "B1", cv[] = "C";
    struct Spec {
        char* name;
        int type;
        double value;
        double sign;
    };
    c.pr->sys.source_list = new fem_SourceList;
    for (const Spec& s : {Spec{a1, 1, 10.0, 1.0}, Spec{a2, 4, 99.0, 1.0}, Spec{b1, 4, 3.0, -1.0},
                          Spec{cv, 2, 5.0, 1.0}}) {
        auto* source = new fem_Source;
        source->set_name(s.name);
        source->set_type(s.type);
        source->set_value(s.value);
        source->set_direction(s.sign);
        c.pr->sys.source_list->sources.push_back(source);
    }
    c.wrapper->evaluate_current(2.0, 123.0, 0.25, i, loss);
    EXPECT_EQ(i[0], 20.0);
    EXPECT_EQ(i[1], -6.0);
    EXPECT_EQ(i[2], -7.0) << "no current source of phase C: the entry value stays";
    EXPECT_DOUBLE_EQ(loss, (2 * 20.0 * 20.0 + 6.0 * 6.0) * 0.5 * 4);
}

TEST(WrapperPhaseFlux, EachPhaseLinksItsOwnConductors)
{
    // Three conductors side by side on [0, 3] x [0, 1] with A = x: the flux
    // linkage of conductor k (integral of A over its area / its area) is
    // k + 1/2. Sources "A", "B1" and "C": "B1" starts with B but is not "B",
    // so phase B links nothing.
    GlobalCase c(3.0, 1.0, 2, 3, 1);
    mesh_fixtures::add_domains(*c.pr->mesh,
                               {{1, &c.pr->material}, {2, &c.pr->material}, {3, &c.pr->material}});
    for (fem2d_Triangle* t = c.pr->mesh->triangles->head; t; t = t->next)
        t->domain_index =
            1 + static_cast<int>((t->points[0]->x + t->points[1]->x + t->points[2]->x) / 3);
    mesh_fixtures::bind_domains(*c.pr->mesh);
    static char a[] = "A", b1[] = "B1", cc[] = "C";
    fem_Source sources[3];
    char* names[3] = {a, b1, cc};
    int k = 0;
    for (fem2d_Domain* d = c.pr->mesh->domains->head; d; d = d->next, ++k) {
        d->set_conductor(true);
        d->set_num_element_dofs(3);
        sources[k].set_type(2);
        sources[k].set_name(names[k]);
        d->set_source(&sources[k]);
    }
    c.set(c.solution.nodal_values, [](double x, double) { return x; });
    double out[3] = {-1.0, -1.0, -1.0};
    testing::internal::CaptureStdout();
    c.wrapper->evaluate_phase_flux(&c.solution, "ignored", &c.record, out);
    testing::internal::GetCapturedStdout();
    EXPECT_NEAR(out[0], 0.5, kRounding);
    EXPECT_EQ(out[1], 0.0);
    EXPECT_NEAR(out[2], 2.5, kRounding);
    EXPECT_TRUE(c.wrapper->motion_fixed);
    EXPECT_EQ(c.record.values, nullptr) << "the record is left cleared";
    k = 0;
    for (const fem2d_Domain* d = c.pr->mesh->domains->head; d; d = d->next, ++k)
        EXPECT_EQ(d->flux_computation(), k == 2) << "flux stays on for phase C only, domain " << k;
}

TEST(WrapperPhaseFlux, GoAndReturnConductorsLinkTurnsTimesTheirDifference)
{
    // Phase A as a coil of N = 10 turns: its go conductor on [0, 1]
    // ("direction" 1) and its return on [1, 2] ("direction" -1), with A = x:
    // the linkage is N (1/2 - 3/2) = -10 per unit length.
    GlobalCase c(3.0, 1.0, 2, 3, 1);
    mesh_fixtures::add_domains(*c.pr->mesh,
                               {{1, &c.pr->material}, {2, &c.pr->material}, {3, &c.pr->material}});
    for (fem2d_Triangle* t = c.pr->mesh->triangles->head; t; t = t->next)
        t->domain_index =
            1 + static_cast<int>((t->points[0]->x + t->points[1]->x + t->points[2]->x) / 3);
    mesh_fixtures::bind_domains(*c.pr->mesh);
    fem_Source sources[2] = {fem_Source(2), fem_Source(2)};
    int direction = 1;
    fem2d_Domain* d = c.pr->mesh->domains->head;
    for (fem_Source& s : sources) {
        s.set_string_type("CurrentDensity");
        ASSERT_EQ(s.parsefromJsonSolver(nlohmann::json{{"name", "A"},
                                                       {"value", 1.0},
                                                       {"direction", direction},
                                                       {"num_turns", 10}},
                                        1.0),
                  0)
            << s.error_message();
        d->set_conductor(true);
        d->set_num_element_dofs(3);
        d->set_source(&s);
        d = d->next;
        direction = -direction;
    }
    c.set(c.solution.nodal_values, [](double x, double) { return x; });
    double out[3] = {-1.0, -1.0, -1.0};
    testing::internal::CaptureStdout();
    c.wrapper->evaluate_phase_flux(&c.solution, "ignored", &c.record, out);
    testing::internal::GetCapturedStdout();
    EXPECT_NEAR(out[0], -10.0, 10.0 * kRounding);
    EXPECT_EQ(out[1], 0.0);
    EXPECT_EQ(out[2], 0.0);
}

TEST(WrapperTorque, RecordLayoutsFollowTheMode)
{
    // A field that is not uniform over an iron half gives non-zero forces.
    GlobalCase c(1.0, 1.0, 2);
    fem_Material iron{2};
    iron.mu = 100 * kMu0;
    mesh_fixtures::add_domains(*c.pr->mesh, {{1, &c.pr->material, "air"}, {2, &iron, "iron"}});
    for (fem2d_Triangle* t = c.pr->mesh->triangles->head; t; t = t->next)
        t->domain_index = t->points[0]->x + t->points[1]->x + t->points[2]->x < 1.5 ? 1 : 2;
    mesh_fixtures::bind_domains(*c.pr->mesh);
    for (fem2d_Domain* d = c.pr->mesh->domains->head; d; d = d->next)
        d->set_num_element_dofs(3);
    c.set(c.solution.nodal_values, [](double x, double y) { return 0.3 * y + x * x * y; });

    c.wrapper->evaluate_torque(&c.solution, &c.record, 2, false);
    ASSERT_EQ(c.record.n, 2);
    EXPECT_EQ(c.record.values[0], 0.0) << "no force domain: zeros";
    EXPECT_EQ(c.record.values[1], 0.0);

    c.pr->mesh->domains->head->next->set_force();
    fem2d_Force reference(&c.pr->sys, c.pr->mesh.get());
    reference.solution = &c.solution;
    int iron_id = 2;
    reference.nodal_force_allocation(c.points());
    reference.derivative_of_energy(1, &iron_id);
    ASSERT_NE(reference.force_x, 0.0);

    c.wrapper->evaluate_torque(&c.solution, &c.record, 2, false);
    ASSERT_EQ(c.record.m * c.record.n, 2);
    EXPECT_DOUBLE_EQ(c.record.values[0], reference.force_x);
    EXPECT_DOUBLE_EQ(c.record.values[1], reference.force_y);
    c.wrapper->evaluate_torque(&c.solution, &c.record, 1, false);
    ASSERT_EQ(c.record.m, c.points());
    ASSERT_EQ(c.record.n, 2);
    for (int p = 0; p < c.points(); ++p) {
        EXPECT_DOUBLE_EQ(c.record.values[p], reference.nodal_force(0)[p]);
        EXPECT_DOUBLE_EQ(c.record.values[c.points() + p], reference.nodal_force(1)[p]);
    }
    c.pr->sys.axisymmetric = true;
    reference.derivative_of_energy(1, &iron_id);
    c.wrapper->evaluate_torque(&c.solution, &c.record, 2, false);
    ASSERT_EQ(c.record.m * c.record.n, 1) << "axisymmetric: the axial component only";
    EXPECT_DOUBLE_EQ(c.record.values[0], reference.force_y);
    reference.nodal_force_delete();
}

// ---- core loss ----

struct CoreLossCase : GlobalCase {
    explicit CoreLossCase(int problem_type = 2) : GlobalCase(0.5, 0.25, problem_type)
    {
        pr->domain->set_coreloss();
    }
    void raise_peaks(fem2d_Solution& s) { pr->mesh->triangles->Calc_maxB_test(&s, pr->mesh->unit); }
};

TEST(WrapperCoreLoss, ThreeTermFrequencyDomainOfAUniformField)
{
    // p = kh f B^2 + kc f^2 B^2 + ke f^1.5 B^1.5 in every triangle.
    constexpr double B = 1.2, f = 400.0;
    double k[3] = {0.02, 4e-5, 8e-4};
    CoreLossCase c;
    c.pr->sys.frequency = f;
    c.uniform_b(c.solution, B);
    c.uniform_b(c.previous, B);
    c.raise_peaks(c.solution);

    c.wrapper->evaluate_core_loss(&c.solution, &c.record, k, 0, false, 0);
    EXPECT_EQ(c.record.values[0], 0.0) << "no previous step: no loss";

    c.solution.linked = &c.previous;
    const double p =
        k[0] * f * B * B + k[1] * f * f * B * B + k[2] * std::pow(f, 1.5) * std::pow(B, 1.5);
    c.wrapper->evaluate_core_loss(&c.solution, &c.record, k, 0, false, 0);
    EXPECT_NEAR(c.record.values[0], p * c.area, kRounding * p * c.area);
    for (const fem2d_Triangle* t = c.pr->mesh->triangles->head; t; t = t->next)
        EXPECT_NEAR(t->element_loss, p, kRounding * p);
    c.record.clear();
    c.wrapper->evaluate_core_loss(&c.solution, &c.record, k, 1, false, 0);
    ASSERT_EQ(c.record.m, c.points());
    for (int i = 0; i < c.record.m; ++i)
        EXPECT_NEAR(c.record.values[i], p, kRounding * p)
            << "the mean of equal densities, point " << i;

    // A triangle without a peak is skipped: it adds nothing to the total and
    // takes no part in its points' means; the corner (w, 0) has no other.
    fem2d_Triangle* corner = nullptr;
    for (fem2d_Triangle* t = c.pr->mesh->triangles->head; t; t = t->next)
        for (const fem2d_Point* q : t->points)
            if (q->x == 0.5 && q->y == 0.0)
                corner = t;
    ASSERT_NE(corner, nullptr);
    corner->max_b = 0.0;
    c.record.clear();
    c.wrapper->evaluate_core_loss(&c.solution, &c.record, k, 1, false, 0);
    for (const fem2d_Point* q : corner->points)
        EXPECT_NEAR(c.record.values[q->id], (q->x == 0.5 && q->y == 0.0) ? 0.0 : p, kRounding * p)
            << q->id;
    c.record.clear();
    corner->set_area();
    const double rest = c.area - corner->area();
    c.wrapper->evaluate_core_loss(&c.solution, &c.record, k, 0, false, 0);
    EXPECT_NEAR(c.record.values[0], p * rest, kRounding * p * c.area);
}

TEST(WrapperCoreLoss, ThreeTermTimeDomainOfAUniformField)
{
    // B = (B, 0) now, (B_prev, 0) a step dt before, peak |Bx| = B_peak.
    // ph = |kh B_peak cos(asin(B / B_peak)) / pi x (B - B_prev) / dt|,
    // pc = kc rate^2 / (2 pi^2), pe = ke rate^1.5 / 8.763363, rate = |B - B_prev| / dt.
    constexpr double B = 0.6, B_prev = 0.5, B_peak = 1.5, dt = 1e-4;
    double k[3] = {0.02, 4e-5, 8e-4};
    CoreLossCase c(4);
    c.pr->sys.sys_flags[0] = true; // time domain
    c.pr->sys.time_step = dt;
    c.uniform_b(c.solution, B);
    c.uniform_b(c.previous, B_prev);
    c.uniform_b(c.peak, B_peak);
    for (fem2d_Solution* s : {&c.previous, &c.solution, &c.peak})
        c.raise_peaks(*s);
    c.solution.linked = &c.previous;
    const double rate = (B - B_prev) / dt;
    const double ph = k[0] * B_peak * std::cos(std::asin(B / B_peak)) / kPi * rate;
    const double p =
        ph + k[1] * rate * rate / (2 * kPi * kPi) + k[2] * std::pow(rate, 1.5) / 8.763363;
    c.wrapper->evaluate_core_loss(&c.solution, &c.record, k, 0, false, 0);
    EXPECT_NEAR(c.record.values[0], p * c.area,
                1e-10 * p * c.area); // asin/cos near 1: a few more ulps
    EXPECT_EQ(c.pr->sys.frequency, 50.0) << "a zero frequency becomes 50 Hz in the system";
}

TEST(WrapperCoreLoss, SteinmetzInBothDomains)
{
    constexpr double B = 0.9, B_prev = 0.7, B_peak = 1.1, dt = 2e-4;
    constexpr double k = 3.0, alpha = 1.4, beta = 2.0;
    double coefficients[3] = {k, alpha, beta};
    CoreLossCase c(4);
    c.uniform_b(c.solution, B);
    c.uniform_b(c.previous, B_prev);
    c.uniform_b(c.peak, B_peak);

    // Frequency domain, frequency 0 taken as 50 Hz: k f^alpha B^beta.
    const double p_freq = k * std::pow(50.0, alpha) * std::pow(B, beta);
    c.wrapper->evaluate_core_loss_steinmetz(&c.solution, &c.record, coefficients, 0, false, 0);
    EXPECT_NEAR(c.record.values[0], p_freq * c.area, kRounding * p_freq * c.area);
    EXPECT_EQ(c.pr->sys.frequency, 50.0);

    // Time domain: for beta = 2 the midpoint rule integrates cos^2 exactly
    // (cos 2 theta is odd about pi/4), so I = (pi / 4) 2 (2 pi)^alpha / pi;
    // p = k / I (B_peak cos phi)^(beta - alpha) rate^alpha with sin phi = B / B_peak.
    c.pr->sys.sys_flags[0] = true;
    c.pr->sys.time_step = dt;
    for (fem2d_Solution* s : {&c.previous, &c.solution, &c.peak})
        c.raise_peaks(*s);
    c.solution.linked = &c.previous;
    const double integral = std::pow(2 * kPi, alpha) / 2;
    const double amplitude = B_peak * std::cos(std::asin(B / B_peak));
    const double rate = (B - B_prev) / dt;
    const double p_time = k / integral * std::pow(amplitude, beta - alpha) * std::pow(rate, alpha);
    c.wrapper->evaluate_core_loss_steinmetz(&c.solution, &c.record, coefficients, 0, false, 0);
    EXPECT_NEAR(c.record.values[0], p_time * c.area,
                1e-10 * p_time * c.area); // 100-term sum and pow
}

TEST(WrapperCoreLoss, FlipNegatesOnlyMovingDomains)
{
    // With flip, B of a moving domain changes sign before the rate is formed:
    // (B - B_prev) becomes (-B - B_prev), so the eddy term grows.
    constexpr double B = 0.6, B_prev = 0.5, dt = 1e-4;
    double k[3] = {0.0, 1e-4, 0.0};
    CoreLossCase c(4);
    c.pr->sys.sys_flags[0] = true;
    c.pr->sys.time_step = dt;
    c.uniform_b(c.solution, B);
    c.uniform_b(c.previous, B_prev);
    c.raise_peaks(c.solution);
    c.solution.linked = &c.previous;
    const auto eddy = [&](double rate) { return k[1] * rate * rate / (2 * kPi * kPi) * c.area; };
    c.wrapper->evaluate_core_loss(&c.solution, &c.record, k, 0, true, 0);
    EXPECT_NEAR(c.record.values[0], eddy((B - B_prev) / dt), 1e-10 * eddy((B - B_prev) / dt))
        << "no motion";
    fem_Motion rotation;
    c.pr->domain->set_motion(&rotation);
    c.wrapper->evaluate_core_loss(&c.solution, &c.record, k, 0, true, 0);
    c.pr->domain->set_motion(nullptr);
    EXPECT_NEAR(c.record.values[0], eddy((B + B_prev) / dt), 1e-10 * eddy((B + B_prev) / dt));
}

TEST(WrapperCoreLoss, LossCurveAtThePeakFluxDensity)
{
    // p = rho x (the curve's loss at the peak B): with the peak on a knot of
    // the measured curve the spline gives the table value exactly.
    constexpr double rho = 7650.0;                // kg/m^3
    const double b[4] = {0.5, 1.0, 1.5, 2.0};     // T
    const double loss[4] = {1.0, 3.0, 6.0, 10.0}; // W/kg
    CoreLossCase c;
    c.pr->material.set_density(rho);
    c.pr->material.BP_table_allocate(4);
    for (int i = 0; i < 4; ++i) {
        c.pr->material.CoreLoss_P_set_value(i, loss[i]);
        c.pr->material.CoreLoss_B_set_value(i, b[i]);
    }
    c.pr->material.build_spline_BP_interpolation_function(1);
    c.uniform_b(c.solution, 1.0);
    c.raise_peaks(c.solution);
    c.wrapper->evaluate_core_loss_BP(&c.solution, &c.record, 0, 0);
    EXPECT_NEAR(c.record.values[0], rho * 3.0 * c.area, 1e-12 * rho * 3.0 * c.area);
}

TEST(WrapperCoreLoss, ErrorCodes)
{
    double k[3] = {1.0, 1.0, 1.0};
    CoreLossCase c(0);
    try {
        c.wrapper->evaluate_core_loss(&c.solution, &c.record, k, 0, false, 0);
        FAIL() << "an electrostatic problem has no core loss";
    } catch (const yException2D& e) {
        EXPECT_EQ(e.type, 31);
        EXPECT_EQ(e.code, 1053009);
        EXPECT_EQ(e.message, "Not supported postprocessing type!");
    }
    EXPECT_EQ(c.record.values, nullptr) << "thrown before the record is touched";

    c.pr->sys.problem_type = 2;
    EXPECT_THROW(c.wrapper->evaluate_core_loss(&c.solution, &c.record, nullptr, 0, false, 0),
                 yException2D)
        << "no coefficients: a clear error, not a null read";
    try {
        c.wrapper->evaluate_core_loss_BP(&c.solution, &c.record, 0, 0);
        FAIL() << "the material has no B-P curve and no density";
    } catch (const yException2D& e) {
        EXPECT_EQ(e.type, 31);
        EXPECT_EQ(e.code, 1053011);
        EXPECT_EQ(e.message, "The BP curve or density is not set for the material!");
    }
}

} // namespace
