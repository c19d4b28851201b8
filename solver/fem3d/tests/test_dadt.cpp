// The dA/dt runs: the elliptic-integral tables against their telling rows
// and the library's integrals, the ladder impedance and time steps by
// hand, the dispatch by problem type, the zero-energy refusal, and a
// circular coil's vector potential against the Biot-Savart line integral.
#include "magnetic_ports.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "box_mesh.h"
#include "fem3d_Da_Dt.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Point.h"
#include "fem3d_SenstvPrmtList.h"
#include "yException3D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr double kMu0 = 1.2566370614359e-6;

struct TableRow {
    int i;
    double k, e; // 0: not a telling row of that table
};
const TableRow kTellingRows[] = {{0, 1.570796, 1.570796},  {1, 1.570797, 1.570796},
                                 {500, 1.68575, 1.467462}, {900, 2.280549, 1.171697},
                                 {990, 3.35029, 1.028493}, {999, 4.044565, 1.004773}};

TEST(DaDtTables, TellingRowsInterpolationAndTheLibraryIntegrals)
{
    fem3d_Da_Dt d;
    for (const TableRow& r : kTellingRows) {
        SCOPED_TRACE(testing::Message() << "i = " << r.i);
        EXPECT_NEAR(d.k_table[r.i], r.k, 5e-7);
        EXPECT_NEAR(d.e_table[r.i], r.e, 5e-7);
    }
    EXPECT_EQ(d.ellipke1(0.0), d.k_table[0]);
    EXPECT_NEAR(d.ellipke1(0.0005), 0.5 * (1.570796 + 1.570797), 1e-15);
    for (const double k : {0.9995, 1.0})
        EXPECT_EQ(d.ellipke1(k), 4.044565) << k;
    // Where the truncated series has converged, the six-decimal tables and
    // their interpolation agree with the library's integrals (1e-5: the
    // rounding and the interpolation between entries 0.001 apart).
    for (const double k : {0.1234, 0.5, 0.77, 0.9})
        EXPECT_NEAR(d.ellipke1(k), std::comp_ellint_1(k), 1e-5) << k;
    for (const double k : {0.1234, 0.5, 0.77, 0.95})
        EXPECT_NEAR(d.ellipke2(k), std::comp_ellint_2(k), 1e-5) << k;
    for (const double k : {-0.1, 1.01})
        EXPECT_THROW(d.ellipke1(k), yException3D) << k;
}

// Z = R0 + j omega L1 || (R1 + j omega L2 || (...)), built here with
// complex arithmetic, against the routine's continued fraction.
std::complex<double> ladder_impedance(int n, double omega, const std::vector<double>& rl)
{
    const std::complex<double> j(0.0, 1.0);
    std::complex<double> z = j * omega * rl[2 * n - 1];
    for (int i = n - 1; i >= 1; --i) {
        z += rl[2 * i];
        const std::complex<double> l = j * omega * rl[2 * i - 1];
        z = l * z / (l + z);
    }
    return z + rl[0];
}

TEST(DaDtLadder, ImpedanceOfOneTwoAndFiveStages)
{
    fem3d_Da_Dt d;
    const std::vector<double> rl = {0.3, 2e-6, 1.7, 5e-7, 0.9, 3e-6, 4.0, 1e-6, 2.5, 7e-7};
    for (const int n : {1, 2, 5})
        for (const double omega : {1e2, 1e5, 1e7}) {
            SCOPED_TRACE(testing::Message() << n << " stages at " << omega);
            double out[2];
            d.calculate_R_L_bzdon_omega(n, omega, const_cast<double*>(rl.data()), out);
            const std::complex<double> z = ladder_impedance(n, omega, rl);
            EXPECT_NEAR(out[0], z.real(), 1e-12 * std::abs(z));
            EXPECT_NEAR(out[1], z.imag() / omega, 1e-12 * std::abs(z) / omega);
        }
    // One stage is R0 + j omega L1 exactly.
    double out[2];
    d.calculate_R_L_bzdon_omega(1, 1e4, const_cast<double*>(rl.data()), out);
    EXPECT_EQ(out[0], rl[0]);
    EXPECT_DOUBLE_EQ(out[1], rl[1]);
}

// One loop (R, L) under the theta scheme (theta 1): x_s = (L x_(s-1) / dt +
// u(t_s)) / (R + L / dt) with dt = 1 / (20 f) at f = 500 kHz and u =
// 16.546783 cos(2 pi f t); step vector (R x, x). The system keeps f.
TEST(DaDtLadder, OneLoopStepsInTime)
{
    Fem3d_Sys sys(0);
    fem3d_Da_Dt d;
    d.fem3d_sys = &sys;
    double rl[2] = {3.0, 2e-5};
    std::vector<std::vector<double>> v(4, std::vector<double>(2));
    std::vector<double*> rows;
    for (auto& r : v)
        rows.push_back(r.data());
    testing::internal::CaptureStdout();
    d.solve_pure_circuit(1, rl, rows.data(), 4);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(sys.frequency, 500000.0);
    const double f = 500000.0, dt = 1.0 / f / 20.0;
    double x = 0.0;
    for (int s = 0; s < 4; ++s) {
        const double u = 16.546783 * std::cos(2.0 * std::numbers::pi * f * dt * (s + 1));
        x = (rl[1] * x / dt + u) / (rl[0] + rl[1] / dt);
        EXPECT_NEAR(v[s][0], rl[0] * x, 1e-12 * std::fabs(rl[0] * x) + 1e-15) << s;
        EXPECT_NEAR(v[s][1], x, 1e-12 * std::fabs(x) + 1e-15) << s;
    }
}

TEST(DaDtRuns, ProblemTypesWithoutAProcedureGiveStatusOne)
{
    voluna_test::MagneticPorts c(
        [](const std::string& path) {
            voluna_test::write_box_domains_prbmsh(path, 2, 2.0, [](int, int, int) { return 1; });
        },
        std::vector<double>{0.0}, std::vector<int>{1, 2, 3, 4, 5, 6});
    for (const int type : {0, 1, 4, 5}) {
        SCOPED_TRACE(testing::Message() << "problem type " << type);
        c.sys.problem_type = type;
        fem3d_Da_Dt d;
        testing::internal::CaptureStdout();
        EXPECT_EQ(d.fem3d_dadt(&c.sys, c.mesh.get()), 1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), " problem definition incompatible\n");
    }
    // A ladder without a source field has no loss in its first stage: the
    // resistance 1 / (2 S) is refused, naming the stage.
    c.sys.problem_type = 2;
    fem3d_Da_Dt d;
    testing::internal::CaptureStdout();
    try {
        d.fem3d_dadt(&c.sys, c.mesh.get());
        ADD_FAILURE() << "no exception";
    } catch (const yException3D& e) {
        EXPECT_EQ(e.type, 4);
        EXPECT_EQ(e.code, 1050009);
        EXPECT_NE(e.message.find("stage step1 gives R_L[0] from a zero loss"), std::string::npos)
            << e.message;
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(d.R_L, nullptr);
}

// The vector potential of a circular loop by the Biot-Savart line integral
// A(x) = mu0 I / (4 pi) loop integral dl / |x - x'| (here the loop runs
// clockwise about its normal, the sense the coil field takes), by 4000
// trapezoid points (periodic: converged far below 1e-6 away from the wire).
void biot_savart(const double c[3], double a, double current, const double x[3], double out[3])
{
    constexpr int kPoints = 4000;
    out[0] = out[1] = out[2] = 0.0;
    for (int m = 0; m < kPoints; ++m) {
        const double t = 2.0 * std::numbers::pi * m / kPoints;
        const double p[3] = {c[0] + a * std::cos(t), c[1] + a * std::sin(t), c[2]};
        const double dl[3] = {a * std::sin(t), -a * std::cos(t), 0.0};
        const double dist =
            std::sqrt((x[0] - p[0]) * (x[0] - p[0]) + (x[1] - p[1]) * (x[1] - p[1]) +
                      (x[2] - p[2]) * (x[2] - p[2]));
        for (int k = 0; k < 3; ++k)
            out[k] += kMu0 * current / (4.0 * std::numbers::pi) * dl[k] / dist *
                      (2.0 * std::numbers::pi / kPoints);
    }
}

// A "virtual coil" of radius 1.5 m and 100 A about z in a 6 m box of air:
// the edges of the coil's plane get A . (Q - P) as the mean of six points,
// A from the elliptic integrals. Against the line integral at the same
// points within 1e-3 where the table is good: 0.35 <= k <= 0.97 (below,
// (1 - k^2/2) K - E ~ pi k^4 / 32 loses the tables' six decimals; above,
// the truncated series falls short of K).
TEST(DaDtCoils, CircularCoilPotentialInItsPlaneMatchesBiotSavart)
{
    voluna_test::MagneticPorts c(
        [](const std::string& path) {
            voluna_test::write_box_domains_prbmsh(path, 6, 6.0, [](int, int, int) { return 1; });
        },
        std::vector<double>{0.0}, std::vector<int>{1, 2, 3, 4, 5, 6});
    c.sys.problem_type = 3;
    auto* coils = new fem3d_SenstvPrmtList;
    coils->coil_type = 2;
    auto* coil = new fem3d_SenstvPrmt;
    coil->outer_radius = 1.5;
    coil->inner_radius = 0.0;
    coil->excitation = 100.0;
    coil->normal[2] = 1;
    coil->centre[0] = coil->centre[1] = coil->centre[2] = 3.0;
    coils->add(coil);
    coils->count = 1;
    c.sys.coil_list = coils;
    c.sys.circle_coils = true;
    fem3d_Da_Dt d;
    testing::internal::CaptureStdout();
    const int status = d.fem3d_dadt(&c.sys, c.mesh.get());
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0) << printed;
    EXPECT_FALSE(c.sys.circle_coils);
    const double centre[3] = {3.0, 3.0, 3.0};
    const double a = 1.5;
    int compared = 0;
    for (const fem3d_Edge* e = c.mesh->edges->head; e; e = e->next) {
        const fem3d_Point* p = e->p[0];
        const fem3d_Point* q = e->p[1];
        if (p->z != 3.0 || q->z != 3.0)
            continue;
        bool usable = true;
        double expected = 0.0;
        for (int u = 5; u >= 0; --u) {
            const double x[3] = {(q->x * u + p->x * (5 - u)) / 5.0,
                                 (q->y * u + p->y * (5 - u)) / 5.0, 3.0};
            const double r = std::hypot(x[0] - 3.0, x[1] - 3.0);
            const double k = std::sqrt(4.0 * a * r) / (r + a);
            usable = usable && k >= 0.35 && k <= 0.97;
            double A[3];
            biot_savart(centre, a, 100.0, x, A);
            expected += (A[0] * (q->x - p->x) + A[1] * (q->y - p->y)) / 6.0;
        }
        if (!usable)
            continue;
        ++compared;
        // Radial edges carry no potential: a floor far below mu0 I a.
        EXPECT_NEAR(c.mesh->edges->source[e->id], expected, 1e-3 * std::fabs(expected) + 1e-12)
            << "edge (" << p->x << ", " << p->y << ") - (" << q->x << ", " << q->y << ")";
    }
    EXPECT_GT(compared, 20);
}

} // namespace
