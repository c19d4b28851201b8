// The electro-quasistatic formulations through their entries on a two-layer
// lossy capacitor: layer 1 (0 <= y <= d1) and layer 2 (d1 <= y <= d1 + d2)
// between an electrode at V (y = 0) and one at 0 V (top). Per unit width
// the layers are the admittances G_i + j omega C_i with G_i = sigma_i / d_i
// and C_i = epsilon_i / d_i; the potential is linear in each layer, which
// linear triangles represent exactly, so the interface nodes carry the
// lumped answer up to the solver's tolerance.
#include "support/mesh_fixtures.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "ISolverContext.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_ElectroDynamic.h"
#include "fem2d_MasterRef.h"
#include "fem2d_MtchBndr.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Material.h"
#include "null_progress.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include "both_roads.h"
#include "fem_MpiTeam.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

using namespace mesh_fixtures;

namespace {

constexpr double kD1 = 1.0, kD2 = 2.0, kVolt = 10.0;

struct Capacitor {
    Capacitor(int problem_type, double sigma1, double eps_r1, double sigma2, double eps_r2)
        : sys(0, "case"), mesh(make_rectangle(2, 6, 0.0, 0.0, 1.0, kD1 + kD2))
    {
        sys.problem_type = problem_type;
        sys.bndcd_list = new fem2d_BndcdList();
        sys.solution_list = new fem2d_SolutionList();
        m1.set_conduc(sigma1);
        m1.set_permit(eps_r1);
        m2.set_conduc(sigma2);
        m2.set_permit(eps_r2);
        for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
            const double yc = (t->points[0]->y + t->points[1]->y + t->points[2]->y) / 3.0;
            t->domain_index = yc < kD1 ? 1 : 2;
        }
        add_domains(*mesh, {DomainSpec(1, &m1), DomainSpec(2, &m2)});
        bind_domains(*mesh);
        for (fem2d_Domain* d = mesh->domains->head; d; d = d->next)
            d->conductor_identification();
        bottom = new fem2d_Dirichlet();
        bottom->id = kBottom;
        bottom->set_value(kVolt);
        sys.bndcd_list->add_dirichlet(bottom);
        auto* top = new fem2d_Dirichlet();
        top->id = kTop;
        top->set_value(0.0);
        sys.bndcd_list->add_dirichlet(top);
    }

    // Potentials of the points on y = kD1, from an array by point id.
    std::vector<double> interface_values(const double* values) const
    {
        std::vector<double> out;
        for (const fem2d_Point* p = mesh->points->head; p; p = p->next)
            if (std::fabs(p->y - kD1) < 1e-12)
                out.push_back(values[p->id]);
        return out;
    }

    Fem2d_Sys sys;
    std::unique_ptr<Fem2d_Mesh> mesh;
    fem_Material m1{1}, m2{2};
    fem2d_Dirichlet* bottom = nullptr;
};

double eps_of(double eps_r)
{
    fem_Material m(9);
    m.set_permit(eps_r);
    return m.get_material(short{0});
}

// Counts progress calls and cancels at the given position.
class CancelAt : public ombrelix_test::NullProgress {
public:
    explicit CancelAt(int position) : cancel_position(position) {}
    bool isCanceled() override { return last_position == cancel_position; }
    void setPosition(int position) override { last_position = position; }
    int cancel_position;
    int last_position = -1;
};

int solution_count(const Fem2d_Sys& sys)
{
    int n = 0;
    for (const fem2d_Solution* s = sys.solution_list->first; s; s = s->next)
        ++n;
    return n;
}

} // namespace

TEST(ElectroDynamic, TwoLayerCapacitorInterfaceIsTheAdmittanceDivider)
{
    // sigma and omega epsilon of the same order, so both parts matter.
    const double s1 = 1e-2, s2 = 3e-3, er1 = 2.0, er2 = 5.0, f = 1e8;
    Capacitor c(5, s1, er1, s2, er2);
    c.sys.frequency = f;
    c.sys.formulation = 2;
    c.sys.tolerance = 1e-14;
    testing::internal::CaptureStdout();
    fem2d_ElectroDynamic ed;
    EXPECT_EQ(ed.fem2d_electrodynamic(&c.sys, c.mesh.get()), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" Frequency: 1.000000e+08\n"), std::string::npos);
    EXPECT_NE(out.find(" fem2d_sys->forumlation=0\n"),
              std::string::npos); // formulation forced to 0
    EXPECT_EQ(c.sys.formulation, 0);
    EXPECT_TRUE(c.sys.complex_valued);

    const double omega = 2.0 * std::numbers::pi * f;
    const std::complex<double> y1(s1 / kD1, omega * eps_of(er1) / kD1);
    const std::complex<double> y2(s2 / kD2, omega * eps_of(er2) / kD2);
    const std::complex<double> expected = kVolt * y1 / (y1 + y2);
    const fem2d_Solution* s = c.sys.solution_list->first;
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->nodal_values_imag, nullptr);
    const auto re = c.interface_values(s->nodal_values);
    const auto im = c.interface_values(s->nodal_values_imag);
    ASSERT_EQ(re.size(), 3u);
    for (std::size_t i = 0; i < re.size(); ++i) {
        // Exact in the discretisation; the iterative solve stops near 1e-14.
        EXPECT_NEAR(re[i], expected.real(), 1e-8 * kVolt);
        EXPECT_NEAR(im[i], expected.imag(), 1e-8 * kVolt);
    }
    EXPECT_GT(std::fabs(expected.imag()), 0.05 * kVolt); // the case really is lossy and capacitive
}

TEST(ElectroDynamic, WrongProblemTypesAreRefusedWithTheirMessages)
{
    struct Case {
        const char* name;
        int problem_type;
        bool transient;
        int type, code;
        const char* text;
    };
    const Case cases[] = {
        {"frequency", 0, false, 11, 7, "ElectroDynamic solver: problem definition incompatible"},
        {"transient", 5, true, 4, 4,
         "Electro Dynamic Transient solver: problem definition incompatible"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Capacitor c(k.problem_type, 1.0, 1.0, 1.0, 1.0);
        testing::internal::CaptureStdout();
        try {
            if (k.transient) {
                fem2d_ElectroDynamicTransient edt;
                edt.fem2d_electrodynamic_transient(&c.sys, c.mesh.get());
            } else {
                fem2d_ElectroDynamic ed;
                ed.fem2d_electrodynamic(&c.sys, c.mesh.get());
            }
            ADD_FAILURE() << "no exception";
        } catch (const yException2D& e) {
            EXPECT_EQ(e.type, k.type);
            EXPECT_EQ(e.code, k.code);
            EXPECT_EQ(e.message, k.text);
        }
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(std::string(k.text) + "\n"), std::string::npos);
        EXPECT_EQ(c.sys.solution_list->first, nullptr); // nothing allocated
    }
}

// Neither electro-quasistatic solver numbers a periodic slave: a pair is
// refused by the entry, naming the problem code, before anything is allocated.
TEST(ElectroDynamic, PeriodicPairIsRefusedNamingTheCode)
{
    struct Case {
        int problem_type;
        bool transient;
        const char* text;
    };
    const Case cases[] = {
        {5, false,
         "ElectroDynamic solver: a \"qes\" problem takes no periodic or anti-periodic pair "
         "(\"matching_boundary\")"},
        {6, true,
         "Electro Dynamic Transient solver: a \"qest\" problem takes no periodic or "
         "anti-periodic pair (\"matching_boundary\")"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.problem_type);
        Capacitor c(k.problem_type, 1.0, 1.0, 1.0, 1.0);
        auto* pair = new fem2d_MtchBndr();
        pair->set_name("sides");
        pair->set_master(new fem2d_MasterRef);
        pair->master->id = kLeft;
        pair->set_slave(new fem2d_SlaveRef);
        pair->slave->id = kRight;
        c.sys.bndcd_list->add_matching(pair);
        testing::internal::CaptureStdout();
        try {
            if (k.transient) {
                fem2d_ElectroDynamicTransient edt;
                edt.fem2d_electrodynamic_transient(&c.sys, c.mesh.get());
            } else {
                fem2d_ElectroDynamic ed;
                ed.fem2d_electrodynamic(&c.sys, c.mesh.get());
            }
            ADD_FAILURE() << "no exception";
        } catch (const yException2D& e) {
            EXPECT_EQ(e.type, 11);
            EXPECT_EQ(e.code, 0);
            EXPECT_EQ(e.message, k.text);
        }
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(c.sys.solution_list->first, nullptr);
    }
}

namespace {

struct TransientRun {
    double s1 = 2.0, s2 = 1.0, er1 = 3.0, er2 = 1.0;
    double dt = 0.0;
    double c1 = 0.0, c2 = 0.0, g1 = 0.0, g2 = 0.0;
    std::vector<std::vector<double>> interface; // per time level

    void run(int steps, bool symmetric, double dt_factor)
    {
        Capacitor c(6, s1, er1, s2, er2);
        c1 = eps_of(er1) / kD1;
        c2 = eps_of(er2) / kD2;
        g1 = s1 / kD1;
        g2 = s2 / kD2;
        dt = dt_factor * (c1 + c2) / (g1 + g2); // in units of the relaxation time
        c.sys.time_step = dt;
        c.sys.num_time_steps = steps;
        c.sys.sys_option = symmetric ? 1 : 0;
        c.sys.use_direct_solver = true; // MUMPS for the steps: exact to rounding
        testing::internal::CaptureStdout();
        fem2d_ElectroDynamicTransient edt;
        EXPECT_EQ(edt.fem2d_electrodynamic_transient(&c.sys, c.mesh.get()), 0);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(edt.x, nullptr); // the solver frees its unknowns
        int level = 0;
        for (const fem2d_Solution* s = c.sys.solution_list->first; s; s = s->next, ++level) {
            EXPECT_EQ(s->sample, level);
            interface.push_back(c.interface_values(s->nodal_values));
        }
        EXPECT_EQ(c.sys.solution_list->last->sample, steps);
    }
};

} // namespace

TEST(ElectroDynamicTransient, CapacitiveFirstStepBackwardEulerDecayAndConductiveLimit)
{
    for (bool symmetric : {true, false}) {
        SCOPED_TRACE(symmetric ? "symmetric storage" : "coordinate storage");
        TransientRun r;
        const int steps = 40;
        r.run(steps, symmetric, 0.5);
        ASSERT_EQ(r.interface.size(), static_cast<std::size_t>(steps + 1));
        // A constant electrode voltage counts as switched on at t0: the start
        // record is the capacitive divider. Symmetric storage solves it by
        // SSOR-CG to a relative residual of 1e-6; the error is that times the
        // condition number (about 10^2 here), hence 5e-5.
        const double first = kVolt * r.c1 / (r.c1 + r.c2);
        const double tol_first = symmetric ? 5e-4 * kVolt : 1e-9 * kVolt;
        for (double v : r.interface[0])
            EXPECT_NEAR(v, first, tol_first);
        // Backward Euler of (C1 + C2) v' = G1 (V - v) - G2 v, from the
        // computed start value.
        const double C = r.c1 + r.c2, G = r.g1 + r.g2;
        double v = r.interface[0][0];
        for (int l = 1; l <= steps; ++l) {
            v = (C * v / r.dt + r.g1 * kVolt) / (C / r.dt + G);
            for (double u : r.interface[static_cast<std::size_t>(l)])
                // Direct solves; the start's own error (see above) only decays.
                EXPECT_NEAR(u, v, tol_first) << "step " << l;
        }
        // After 20 relaxation times the conductive divider remains
        // (factor (1/1.5)^40 ~ 1e-7 of the initial difference left).
        const double limit = kVolt * r.g1 / (r.g1 + r.g2);
        for (double u : r.interface.back())
            EXPECT_NEAR(u, limit, 1e-6 * kVolt);
    }
}

TEST(ElectroDynamicTransient, ZeroStartValuesSolveNoFirstStep)
{
    Capacitor c(6, 1.0, 1.0, 1.0, 1.0);
    c.bottom->set_value(0.0);
    c.sys.time_step = 1e-12;
    c.sys.num_time_steps = 2;
    testing::internal::CaptureStdout();
    fem2d_ElectroDynamicTransient edt;
    edt.fem2d_electrodynamic_transient(&c.sys, c.mesh.get());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(solution_count(c.sys), 3);
    for (const fem2d_Solution* s = c.sys.solution_list->first; s; s = s->next)
        for (int i = 0; i < s->num_points; ++i)
            EXPECT_EQ(s->nodal_values[i], 0.0);
}

TEST(ElectroDynamicTransient, CancelledStepKeepsTheRecordsSoFarAndFreesTheRest)
{
    // Three steps report positions 5, 36 and 68; cancelling at 36 leaves the
    // start record, step 1 and the record made for step 2. The leak check
    // of the sanitizer build proves matrices and vectors are freed.
    Capacitor c(6, 1.0, 2.0, 1.0, 1.0);
    c.sys.time_step = 1e-12;
    c.sys.num_time_steps = 3;
    CancelAt progress(36);
    struct Context : ISolverContext {
    } context;
    c.sys.context = &context;
    c.sys.progress = &progress;
    testing::internal::CaptureStdout();
    fem2d_ElectroDynamicTransient edt;
    EXPECT_EQ(edt.fem2d_electrodynamic_transient(&c.sys, c.mesh.get()), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(edt.x, nullptr);
    EXPECT_EQ(solution_count(c.sys), 3);
    EXPECT_EQ(c.sys.solution_list->last->sample, 2);
    c.sys.context = nullptr;
    c.sys.progress = nullptr;
}

TEST(ElectroDynamicTransient, TimePointsSetTheStepsAndProgressPositions)
{
    // Time points 0, 1, 3 (in relaxation units): two steps of 1 and 2; the
    // progress positions are 0 * 95 / 2 + 5 and 1 * 95 / 2 + 5.
    Capacitor c(6, 2.0, 3.0, 1.0, 1.0);
    const double tau = (eps_of(3.0) / kD1 + eps_of(1.0) / kD2) / (2.0 / kD1 + 1.0 / kD2);
    c.sys.time_points = new double[3]{0.0, tau, 3.0 * tau}; // owned by the system
    c.sys.num_time_steps = 2;
    c.sys.sys_option = 0; // coordinate storage: MUMPS for the first step too
    struct Positions : CancelAt {
        Positions() : CancelAt(-100) {}
        void setPosition(int position) override { seen.push_back(position); }
        std::vector<int> seen;
    } progress;
    struct Context : ISolverContext {
    } context;
    c.sys.context = &context;
    c.sys.progress = &progress;
    testing::internal::CaptureStdout();
    fem2d_ElectroDynamicTransient edt;
    edt.fem2d_electrodynamic_transient(&c.sys, c.mesh.get());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(progress.seen, (std::vector<int>{5, 52}));
    EXPECT_DOUBLE_EQ(c.sys.current_time, 3.0 * tau);
    EXPECT_DOUBLE_EQ(edt.time_step, 2.0 * tau);
    // Backward Euler with the two step lengths from the computed start.
    const double C = eps_of(3.0) / kD1 + eps_of(1.0) / kD2, G1 = 2.0 / kD1, G = G1 + 1.0 / kD2;
    std::vector<double> v;
    for (const fem2d_Solution* s = c.sys.solution_list->first; s; s = s->next)
        v.push_back(c.interface_values(s->nodal_values)[0]);
    ASSERT_EQ(v.size(), 3u);
    const double steps[] = {tau, 2.0 * tau};
    double expected = v[0];
    for (std::size_t l = 0; l < 2; ++l) {
        expected = (C * expected / steps[l] + G1 * kVolt) / (C / steps[l] + G);
        EXPECT_NEAR(v[l + 1], expected, 1e-9 * kVolt); // direct solves: rounding only
    }
    c.sys.context = nullptr;
    c.sys.progress = nullptr;
}

namespace {

struct StepRecords {
    int status = -1;
    std::vector<double> values;              // every record's nodal values, by point id
    std::vector<std::vector<double>> levels; // the interface's per record
    std::string out;
};

// The capacitor's steps in symmetric storage with MUMPS (the first step of
// a jump by rank 0's SSOR-CG): under a constant electrode, one switched on
// after t = 0, or at time points of two step lengths.
StepRecords capacitor_steps(const std::string& electrode, bool time_points)
{
    Capacitor c(6, 2.0, 3.0, 1.0, 1.0);
    const double tau = (eps_of(3.0) / kD1 + eps_of(1.0) / kD2) / (2.0 / kD1 + 1.0 / kD2);
    if (!electrode.empty())
        c.bottom->set_expression(electrode.c_str());
    c.sys.sys_option = 1;
    c.sys.use_direct_solver = true;
    c.sys.num_time_steps = 6;
    if (time_points) {
        c.sys.time_points =
            new double[7]{0.0, tau, 2.0 * tau, 4.0 * tau, 6.0 * tau, 7.0 * tau, 8.0 * tau};
    } else {
        c.sys.time_step = tau / 2.0;
    }
    StepRecords r;
    testing::internal::CaptureStdout();
    fem2d_ElectroDynamicTransient edt;
    r.status = edt.fem2d_electrodynamic_transient(&c.sys, c.mesh.get());
    r.out = testing::internal::GetCapturedStdout();
    for (const fem2d_Solution* s = c.sys.solution_list->first; s; s = s->next) {
        r.values.insert(r.values.end(), s->nodal_values, s->nodal_values + s->num_points);
        r.levels.push_back(c.interface_values(s->nodal_values));
    }
    return r;
}

} // namespace

// The capacitor's backward-Euler steps under mpirun: every rank forms w K +
// E / dt of its triangles (E the permittivities' stiffness), factorised
// once per step length, and E u_prev; rank 0 lifts the fixed values and
// their increments. Every record agrees with rank 0 assembling alone to
// 1e-10, and follows the lumped recurrence (C1 + C2) v' = G1 (V - v) - G2 v
// from its start: a constant electrode (its capacitive start solved on
// rank 0), one switched on just after t = 0 (E lifts the increment, which
// charges layer 1 by C1 V in the first step), and time points of two step
// lengths.
TEST(DistributedPasses, ElectroQuasistaticStepsGiveRankZerosAnswer)
{
    const struct {
        const char* name;
        std::string electrode;
        bool time_points;
    } cases[] = {
        {"a constant electrode", "", false},
        {"an electrode switched on after t = 0", "10*(t>0)", false},
        {"time points of two step lengths", "", true},
    };
    const double C1 = eps_of(3.0) / kD1, C = C1 + eps_of(1.0) / kD2, G1 = 2.0 / kD1,
                 G = G1 + 1.0 / kD2;
    const double tau = C / G;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StepRecords spread, alone;
        if (!test_support::both_roads(
                1, [&] { return capacitor_steps(c.electrode, c.time_points); }, spread, alone))
            continue;
        ASSERT_EQ(spread.status, 0) << spread.out;
        ASSERT_EQ(alone.status, 0) << alone.out;
        test_support::expect_spread_note(spread.out, alone.out);
        ASSERT_EQ(spread.levels.size(), 7u);
        ASSERT_EQ(spread.values.size(), alone.values.size());
        EXPECT_LT(test_support::relative_difference(spread.values, alone.values), 1e-10);
        const double lengths[] = {tau, tau, 2.0 * tau, 2.0 * tau, tau, tau};
        double v = spread.levels[0][0];
        for (std::size_t l = 1; l < spread.levels.size(); ++l) {
            const double dt = c.time_points ? lengths[l - 1] : tau / 2.0;
            // Switched on in the first step, the electrode's increment
            // charges layer 1: C1 dV / dt.
            const double increment = !c.electrode.empty() && l == 1 ? C1 * kVolt / dt : 0.0;
            v = (C * v / dt + increment + G1 * kVolt) / (C / dt + G);
            // A capacitive start by SSOR-CG carries its error (5e-4 V at
            // most, as above) into the steps, where it decays; a start at
            // rest is exact.
            const double tolerance = c.electrode.empty() ? 5e-4 * kVolt : 1e-9 * kVolt;
            for (const double u : spread.levels[l])
                EXPECT_NEAR(u, v, tolerance) << "record " << l;
        }
    }
}
