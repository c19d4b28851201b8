// The magnetostatic object's post-processing members: three-term core loss
// of a uniform field (frequency and time forms, against hand values), the
// air-gap flux-density file, the B-H curve loader and the solution loaders.
#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "FieldQuantityValue.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_MagnetoStatic.h"
#include "fem2d_Motion.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Material.h"
#include "yException2D.h"

#include "support/mesh_fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>

namespace {

using mesh_fixtures::make_rectangle;

// Checks members of the magnetostatic solver object against values worked out by hand on a
// two-triangle unit square. A test builds its own Square, so no state passes between tests; it
// writes a linear potential into a record, sets the system's frequency or time step, calls the
// member on `ms` and reads the result from `out`, the triangles, the materials or a text file. The
// loss tests need the records filled, and for the time form the peaks set and the previous record
// linked, before the call.
constexpr double kPi = std::numbers::pi;

// The unit square in two triangles (area 1/2 each), one core-loss domain,
// and two records that the tests fill with uniform fields.
struct Square {
    // Declared first, so it is destroyed last: the records and `ms`, which are set up with this
    // mesh, go before it.
    std::unique_ptr<Fem2d_Mesh> mesh = make_rectangle(1, 1);
    Fem2d_Sys sys{0, "square"};
    fem2d_Solution now, before;
    fem2d_MagnetoStatic ms;
    KOR::FieldQuantityValue out;

    Square()
    {
        mesh_fixtures::add_domains(*mesh, {{1}});
        // Both ends of the range count: two triangles give 0 to 1.
        mesh_fixtures::set_domain_range(*mesh, 0, mesh->triangles->count - 1, 1);
        mesh_fixtures::bind_domains(*mesh);
        mesh->domains->head->set_coreloss();
        sys.problem_type = 2;
        now.solution_vector_allocation(mesh.get(), 2, nullptr);
        before.solution_vector_allocation(mesh.get(), 2, nullptr);
        ms.fem2d_sys = &sys;
        ms.fem2d_mesh = mesh.get();
    }
    // The body runs before any member is destroyed, so the mesh and both records still exist when
    // the arrays are detached.
    ~Square() { mesh_fixtures::detach_solution_arrays(*mesh); }

    // A = bx y - by x: curl A = (bx, by).
    void uniform(fem2d_Solution& s, double bx, double by)
    {
        // A is linear in x and y, so linear triangles hold it exactly and both see the same B; the
        // loss checks can therefore use rounding-level tolerances.
        for (fem2d_Point* p = mesh->points->head; p; p = p->next)
            s.nodal_values[p->id] = bx * p->y - by * p->x;
    }
    void peaks(double bm)
    {
        // The time form reads this as Bm; the frequency-form tests do not set it.
        for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
            t->max_b = bm;
    }
};

TEST(MagnetostaticCoreLoss, FrequencyFormOfAUniformFieldByHand)
{
    Square s;
    // Coefficients in the order hysteresis, classical eddy, excess; the same order fills
    // out.values[1] to [3], with the total in [0].
    const double k[3] = {0.02, 4e-5, 8e-4};
    s.sys.frequency = 400.0;
    s.uniform(s.now, 0.72, -0.96); // |B| = 1.2 T
    s.ms.evaluate_core_loss_from_iimpsolver(&s.now, &s.out, k, 0, false);
    // p_h = 0.02 * 400 * 1.44 = 11.52; p_c = 4e-5 * 160000 * 1.44 = 9.216;
    // p_e = 8e-4 * 8000 * 1.2^1.5 = 6.4 * 1.3145341380... = 8.41301848...
    const double ph = 11.52, pc = 9.216, pe = 6.4 * std::pow(1.2, 1.5);
    ASSERT_EQ(s.out.m, 4);
    EXPECT_NEAR(s.out.values[1], ph, 1e-12); // area 1 m^2 in all
    EXPECT_NEAR(s.out.values[2], pc, 1e-12);
    EXPECT_NEAR(s.out.values[3], pe, 1e-12);
    EXPECT_NEAR(s.out.values[0], ph + pc + pe, 1e-12);
    // element_loss is a density, not an integral: each triangle of area 1/2 holds the full 29.149,
    // not half of it.
    for (const fem2d_Triangle* t = s.mesh->triangles->head; t; t = t->next)
        EXPECT_NEAR(t->element_loss, ph + pc + pe, 1e-12);

    // A second call on the same record starts again from 0.
    s.ms.evaluate_core_loss_from_iimpsolver(&s.now, &s.out, k, 0, false);
    EXPECT_NEAR(s.out.values[0], ph + pc + pe, 1e-12);

    // Mode 1: the mean density at each point.
    s.ms.evaluate_core_loss_from_iimpsolver(&s.now, &s.out, k, 1, false);
    // The output changes length with the mode, from four totals to one value per mesh point.
    ASSERT_EQ(s.out.m, s.mesh->points->count);
    for (int i = 0; i < s.out.m; ++i)
        EXPECT_NEAR(s.out.values[i], ph + pc + pe, 1e-12) << "point " << i;
}

TEST(MagnetostaticCoreLoss, ZeroFrequencyIsTakenAsFiftyHertzAndKept)
{
    Square s;
    // With k_h = 1 and |B| = 1 T the hysteresis loss equals the frequency, so the total shows
    // which frequency was used.
    const double k[3] = {1.0, 0.0, 0.0};
    s.uniform(s.now, 1.0, 0.0);
    s.ms.evaluate_core_loss_from_iimpsolver(&s.now, &s.out, k, 0, false);
    EXPECT_NEAR(s.out.values[0], 50.0, 1e-12);
    // The substitute is written back to the system, so later calls see 50 as well.
    EXPECT_EQ(s.sys.frequency, 50.0);
}

TEST(MagnetostaticCoreLoss, TimeFormOnTheStepChangeByHand)
{
    Square s;
    // This flag selects the time form, which uses time_step instead of the frequency.
    s.sys.sys_flags[0] = true;
    s.sys.time_step = 1e-3;
    const double k[3] = {0.02, 4e-5, 8e-4};
    s.peaks(1.2);
    s.uniform(s.before, 0.5, 0.0);
    s.uniform(s.now, 0.6, 0.0); // dB/dt = 100 T/s, |B| / Bm = 1/2: theta = pi/6
    s.now.linked = &s.before;
    s.ms.evaluate_core_loss_from_iimpsolver(&s.now, &s.out, k, 0, false);
    // Hysteresis is k_h Bm cos(theta) / pi times dB/dt, with sin(theta) = |B| / Bm = 0.6 / 1.2;
    // this gives about 0.6616.
    const double ph = 0.02 * 1.2 * std::cos(kPi / 6.0) / kPi * 100.0;
    const double pc = 4e-5 * 1e4 / (2.0 * kPi * kPi);
    // The 1000 is (dB/dt)^1.5 = 100^1.5.
    const double pe = 8e-4 * 1000.0 / 8.763363;
    EXPECT_NEAR(s.out.values[1], ph, 1e-12);
    EXPECT_NEAR(s.out.values[2], pc, 1e-12);
    EXPECT_NEAR(s.out.values[3], pe, 1e-12);
    EXPECT_NEAR(s.out.values[0], ph + pc + pe, 1e-12);

    // Above the peak: s = 1, no hysteresis term.
    s.peaks(0.3);
    s.ms.evaluate_core_loss_from_iimpsolver(&s.now, &s.out, k, 0, false);
    // The ratio 0.6 / 0.3 = 2 is limited to 1, so theta = pi/2; its cosine is zero only to
    // rounding, hence a tolerance instead of equality.
    EXPECT_NEAR(s.out.values[1], 0.0, 1e-15);
    EXPECT_NEAR(s.out.values[2], pc, 1e-12);

    // A zero peak: the triangle adds nothing.
    s.peaks(0.0);
    s.ms.evaluate_core_loss_from_iimpsolver(&s.now, &s.out, k, 0, false);
    // The classical term does not depend on Bm, so an exact 0 shows that the whole triangle is
    // skipped, not just its hysteresis part.
    EXPECT_EQ(s.out.values[0], 0.0);
}

TEST(MagnetostaticCoreLoss, TimeFormWithoutAPreviousRecordGivesNoLoss)
{
    Square s;
    s.sys.sys_flags[0] = true;
    s.sys.time_step = 1e-3;
    const double k[3] = {0.02, 4e-5, 8e-4};
    s.peaks(1.2);
    s.uniform(s.now, 0.6, 0.0);
    // Time step and peaks are valid here; only now.linked is left unset.
    s.ms.evaluate_core_loss_from_iimpsolver(&s.now, &s.out, k, 0, false);
    EXPECT_EQ(s.out.values[0], 0.0);
    for (const fem2d_Triangle* t = s.mesh->triangles->head; t; t = t->next)
        EXPECT_EQ(t->element_loss, 0.0);
}

TEST(MagnetostaticCoreLoss, CrossingNegatesTheFieldOfMovingTrianglesOnly)
{
    // The previous step is the present field seen across an anti-periodic
    // side: negated, it equals the present one, so a moving core loses
    // nothing while a stationary one sees dB = 1.2 T over the step.
    Square s;
    s.sys.sys_flags[0] = true;
    s.sys.time_step = 1e-2;
    // The factor cancels the 1 / (2 pi^2) of the classical term: 1.2 T over 0.01 s gives 120^2 =
    // 14400.
    const double k[3] = {0.0, 2.0 * kPi * kPi, 0.0}; // p = dB/dt^2
    // The peak must not be 0, or the triangles would be skipped and the moving case would pass for
    // the wrong reason.
    s.peaks(1.0);
    s.uniform(s.before, -0.6, 0.0);
    s.uniform(s.now, 0.6, 0.0);
    s.now.linked = &s.before;
    s.ms.evaluate_core_loss_from_iimpsolver(&s.now, &s.out, k, 0, true);
    EXPECT_NEAR(s.out.values[0], 120.0 * 120.0, 1e-8) << "stationary core";
    fem2d_Motion motion;
    // A motion on the domain is what makes its triangles moving; the previous -0.6 T is then read
    // as +0.6 T and dB is 0.
    s.mesh->domains->head->set_motion(&motion);
    s.ms.evaluate_core_loss_from_iimpsolver(&s.now, &s.out, k, 0, true);
    EXPECT_NEAR(s.out.values[0], 0.0, 1e-12) << "moving core";
    s.ms.evaluate_core_loss_from_iimpsolver(&s.now, &s.out, k, 0, false);
    EXPECT_NEAR(s.out.values[0], 120.0 * 120.0, 1e-8) << "no crossing";
    // `motion` is destroyed before `s`, so the domain must not keep its address.
    s.mesh->domains->head->set_motion(nullptr);
}

TEST(MagnetostaticCoreLoss, MissingInputsAreRefused)
{
    Square s;
    const double k[3] = {1.0, 0.0, 0.0};
    fem2d_Solution empty;
    // Each call lacks one input only: first the record's arrays, then the coefficients.
    EXPECT_THROW(s.ms.evaluate_core_loss_from_iimpsolver(&empty, &s.out, k, 0, false),
                 yException2D);
    EXPECT_THROW(s.ms.evaluate_core_loss_from_iimpsolver(&s.now, &s.out, nullptr, 0, false),
                 yException2D);
}

TEST(MagnetostaticAirGap, WritesTheMarkedPointsWithTheirMeanFluxDensity)
{
    result_fixtures::TempDir dir;
    Square s;
    // The constructor allocated `before` last, so `now` is allocated again, and only then filled.
    s.now.solution_vector_allocation(s.mesh.get(), 2, nullptr); // the mesh's current field
    s.uniform(s.now, 0.0, 0.5);
    fem_Material material(2);
    s.mesh->domains->head->set_material(&material);
    int top = mesh_fixtures::tag_edges(
        *s.mesh, [](double, double y) { return y == 1.0; }, 7, true);
    ASSERT_EQ(top, 1);
    const std::string path = dir.file("gap.txt");
    s.ms.register_AirGap_flux(path.c_str(), 99, 2.0); // an unknown property code reads 1
    const std::string text = result_fixtures::read_text(path);
    double angle, x, y, b;
    int lines = 0;
    for (const char* p = text.c_str(); std::sscanf(p, "%lf %lf %lf %lf", &angle, &x, &y, &b) == 4;
         ++lines) {
        EXPECT_EQ(y, 1.0);
        // The angle is in degrees from the x axis: a point at (1, 1) reads 45.
        EXPECT_NEAR(angle, std::atan2(y, x) * 180.0 / kPi, 1e-5);
        EXPECT_NEAR(b, 1.0, 1e-6) << "2 x 1 x 0.5 T";
        p = std::strchr(p, '\n');
        // Leaving here skips the ++lines of the loop header, so a line without a newline is not
        // counted; the expected 2 needs both lines ended.
        if (!p)
            break;
        ++p;
    }
    EXPECT_EQ(lines, 2);
    // Comparing the two conditions checks both ways: the top points carry the label and no other
    // point does.
    for (const fem2d_Point* p = s.mesh->points->head; p; p = p->next)
        EXPECT_EQ(p->label == 20, p->y == 1.0) << p->id;

    // An unopenable path writes nothing and does not throw.
    EXPECT_NO_THROW(s.ms.register_AirGap_flux(dir.file("no/such/folder/gap.txt").c_str(), 99, 1.0));
}

TEST(MagnetostaticLoading, CurveFromTheConfiguredPathGoesToNonlinearMaterialsOnly)
{
    result_fixtures::TempDir dir;
    Square s;
    fem_Material iron(2), air(2);
    mesh_fixtures::add_domains(*s.mesh, {{1, &iron}, {2, &air}});
    mesh_fixtures::bind_domains(*s.mesh);
    // The head is the iron's domain; the air's stays linear and must get no curve.
    s.mesh->domains->head->set_nonlinear();
    const std::string curve = dir.file("bh.txt");
    result_fixtures::write_text(curve, "NumberPoints 3\n1 0 0\n2 100 0.5\n3 1000 1.5\n");
    s.ms.bh_curve_path = curve;
    s.ms.read_BHcurve();
    // Rows are index, H, B; the file counts from 1 and the arrays from 0, so row 3 lands in [2].
    ASSERT_EQ(iron.bh_count, 3);
    EXPECT_EQ(iron.bh_h[2], 1000.0);
    EXPECT_EQ(iron.bh_b[1], 0.5);
    EXPECT_NE(iron.BH_spline(0), nullptr);
    EXPECT_EQ(air.bh_count, 0);

    s.ms.bh_curve_path = dir.file("missing.txt");
    EXPECT_ANY_THROW(s.ms.read_BHcurve());
}

TEST(MagnetostaticLoading, UnopenableSolutionFilesAreNamedInTheError)
{
    Square s;
    s.ms.solution = &s.now;
    std::snprintf(s.sys.primal_solution_name, sizeof s.sys.primal_solution_name, "/no/such/primal");
    std::snprintf(s.sys.dual_solution_name, sizeof s.sys.dual_solution_name, "/no/such/dual");
    try {
        s.ms.load_primal_solution();
        // Reached only if the load returns; FAIL leaves the test at once, so the dual check below
        // would not run.
        FAIL() << "no error";
    } catch (const yException2D& e) {
        EXPECT_NE(e.message.find("/no/such/primal"), std::string::npos);
    }
    EXPECT_THROW(s.ms.load_dual_solution(), yException2D);
}

} // namespace
