// Two circuits on one core: the windings of a transformer leg (primary
// driven by a source, secondary shorted through its resistance) stepped by
// the field-circuit solver. With the field static and linear, backward
// Euler on the coupled system is the two-port recurrence
//   (L / dt + R) i+ = L i / dt + v(t+),  L = L_mesh + L_ext,
// where L_mesh is the inductance matrix of the windings on this mesh (the
// port extraction's static solves give it to rounding). The runs are
// checked against that recurrence, against the sinusoidal steady state of
// the continuous two-port, and for the balance of energy.
#include "support/circuit_fixtures.h"
#include "support/read_problem.h"

#include "Fem2d_Sys.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace {

using Matrix2 = std::array<std::array<double, 2>, 2>;
using Vector2 = std::array<double, 2>;

constexpr double kMu0 = 4e-7 * std::numbers::pi; // H/m

// A port drives 1 A through its go side (J = 1 / S_go, returning through
// the other side); a circuit spreads its current over all its conductor
// area (J = i / (S_go + S_return)). Each winding's sides are 2 m^2 apiece,
// so a circuit ampere is half a port ampere and links half the port's flux.
constexpr double kCircuitPerPortAmpere = 0.5;

// The windings' inductance matrix as the circuits see it (H, 1 m deep).
Matrix2 winding_inductances()
{
    ms_files::ReadProblem pb(ms_files::transformer_mesh(), ms_files::transformer_json({}));
    const std::vector<std::vector<double>> L =
        ms_files::extracted_inductances(pb, ms_files::transformer_windings());
    const double s = kCircuitPerPortAmpere * kCircuitPerPortAmpere;
    return {{{s * L.at(0).at(0), s * L.at(0).at(1)}, {s * L.at(1).at(0), s * L.at(1).at(1)}}};
}

// The primary (domains 1, 2) driven by v, the secondary (3, 4) shorted.
struct TransformerCircuits {
    double R1, R2, L1_ext, L2_ext;
    double volts, phase_deg, frequency;
    std::vector<ms_files::CircuitSpec> specs() const
    {
        using ms_files::kPrimaryGo, ms_files::kPrimaryReturn, ms_files::kSecondaryGo,
            ms_files::kSecondaryReturn;
        return {{"primary",
                 R1,
                 L1_ext,
                 volts,
                 phase_deg,
                 frequency,
                 0.0,
                 {kPrimaryGo},
                 {kPrimaryReturn}},
                {"secondary", R2, L2_ext, 0.0, 0.0, 0.0, 0.0, {kSecondaryGo}, {kSecondaryReturn}}};
    }
    double source(double t) const
    {
        return volts * std::sin(2 * std::numbers::pi * frequency * t +
                                phase_deg * std::numbers::pi / 180.0);
    }
};

// A coupled run through the magnetostatic entry.
struct TransformerRun {
    TransformerRun(const TransformerCircuits& c, double dt, int steps)
        : pb(ms_files::transformer_mesh(), ms_files::transformer_json(c.specs(), dt, steps))
    {
        EXPECT_EQ(ms_files::run_magnetostatic(pb), 0);
        for (const fem2d_Solution* s = pb.sys->solution_list->first; s; s = s->next)
            records.push_back(s);
    }
    Vector2 currents(std::size_t k) const
    {
        return {records[k]->circuit_values[0], records[k]->circuit_values[1]};
    }
    ms_files::ReadProblem pb;
    std::vector<const fem2d_Solution*> records;
};

// One backward-Euler step of the two-port: (L / dt + R) i+ = L i / dt + v.
Vector2 two_port_step(const Matrix2& L, const Vector2& R, double dt, const Vector2& i,
                      const Vector2& v)
{
    const double a = L[0][0] / dt + R[0], b = L[0][1] / dt, c = L[1][0] / dt,
                 d = L[1][1] / dt + R[1];
    const double r0 = (L[0][0] * i[0] + L[0][1] * i[1]) / dt + v[0];
    const double r1 = (L[1][0] * i[0] + L[1][1] * i[1]) / dt + v[1];
    const double det = a * d - b * c;
    return {(d * r0 - b * r1) / det, (a * r1 - c * r0) / det};
}

Matrix2 plus_external(Matrix2 L, const TransformerCircuits& c)
{
    L[0][0] += c.L1_ext;
    L[1][1] += c.L2_ext;
    return L;
}

// Magnetic energy of a record's field: thickness * integral of |grad A|^2
// / (2 mu) over the mesh, A linear on each triangle (1 m deep).
double field_energy(const ms_files::Mesh& mesh, const fem2d_Solution& s)
{
    double energy = 0.0;
    for (const ms_files::Triangle& t : mesh.triangles) {
        const int p[3] = {t.a, t.b, t.c};
        double x[3], y[3], a[3];
        for (int k = 0; k < 3; ++k) {
            x[k] = mesh.nodes[static_cast<std::size_t>(p[k])][0];
            y[k] = mesh.nodes[static_cast<std::size_t>(p[k])][1];
            a[k] = s.nodal_values[p[k]];
        }
        const double b[3] = {y[1] - y[2], y[2] - y[0], y[0] - y[1]};
        const double c[3] = {x[2] - x[1], x[0] - x[2], x[1] - x[0]};
        const double area = 0.5 * (b[0] * c[1] - b[1] * c[0]);
        const double ax = (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (2 * area);
        const double ay = (a[0] * c[0] + a[1] * c[1] + a[2] * c[2]) / (2 * area);
        const double mu = kMu0 * (t.domain == 5 ? 200.0 : 1.0);
        energy += area * (ax * ax + ay * ay) / (2 * mu);
    }
    return energy;
}

} // namespace

TEST(FieldCircuitTransformer, WindingInductancesFormASymmetricCoupledPair)
{
    const Matrix2 L = winding_inductances();
    EXPECT_GT(L[0][0], 0.0);
    EXPECT_GT(L[1][1], 0.0);
    // Reciprocity of the static solves: M12 = M21 to rounding.
    EXPECT_NEAR(L[0][1], L[1][0], 1e-9 * L[0][0]);
    // The windings share the core leg: a coupling between none and full.
    // Both windings go in at the core's left and return at its right: their
    // fluxes add, 0 < k < 1 for a pair with leakage.
    const double k = L[0][1] / std::sqrt(L[0][0] * L[1][1]);
    EXPECT_GT(k, 0.0);
    EXPECT_LT(k, 1.0);
    // The windings in series as one port (its ampere half in each, as a
    // circuit's): L11 + 2 M + L22 by linearity, from a solve of its own.
    // A mutual of the wrong sign or size misses it by 2 |M| or more.
    ms_files::ReadProblem pb(ms_files::transformer_mesh(), ms_files::transformer_json({}));
    using ms_files::kPrimaryGo, ms_files::kPrimaryReturn, ms_files::kSecondaryGo,
        ms_files::kSecondaryReturn;
    const auto series = ms_files::extracted_inductances(
        pb,
        {{"series", {kPrimaryGo, kPrimaryReturn, kSecondaryGo, kSecondaryReturn}, {1, -1, 1, -1}}});
    const double sum = L[0][0] + 2.0 * L[0][1] + L[1][1];
    EXPECT_NEAR(series.at(0).at(0), sum, 1e-9 * sum);
    // The layout is symmetric about y = 3: both windings see the same self.
    EXPECT_NEAR(L[0][0], L[1][1], 1e-9 * L[0][0]);
}

TEST(FieldCircuitTransformer, CurrentsFollowTheTwoPortRecurrenceAndSettleAsTheContinuousTwoPort)
{
    const Matrix2 L_mesh = winding_inductances();
    const double omega = 2 * std::numbers::pi * 50.0;
    // R1 = omega L11: the primary alone would lag by 45 degrees.
    const double R1 = omega * L_mesh[0][0], R2 = 0.5 * omega * L_mesh[1][1];
    const double L1_ext = 0.1 * L_mesh[0][0], L2_ext = 0.05 * L_mesh[1][1];
    const int per_period = 200;
    const double dt = 1.0 / (50.0 * per_period);
    struct Case {
        const char* name;
        TransformerCircuits circuits;
    };
    const Case cases[] = {{"step voltage", {R1, R2, L1_ext, L2_ext, 2.0, 90.0, 0.0}},
                          {"50 Hz source", {R1, R2, L1_ext, L2_ext, 2.0, 0.0, 50.0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int steps = 6 * per_period; // some 20 of the slowest time constant
        TransformerRun run(c.circuits, dt, steps);
        ASSERT_EQ(run.records.size(), static_cast<std::size_t>(steps + 1));
        const Matrix2 L = plus_external(L_mesh, c.circuits);
        const Vector2 R = {R1, R2};
        Vector2 i = {0.0, 0.0};
        for (int k = 0; k <= steps; ++k) {
            SCOPED_TRACE(testing::Message() << "step " << k);
            const Vector2 got = run.currents(static_cast<std::size_t>(k));
            // Two direct solves of the same discrete system: rounding.
            const double scale = 1e-8 * (std::fabs(i[0]) + std::fabs(i[1])) + 1e-14;
            ASSERT_NEAR(got[0], i[0], scale);
            ASSERT_NEAR(got[1], i[1], scale);
            i = two_port_step(L, R, dt, i, {c.circuits.source((k + 1) * dt), 0.0});
        }
        if (c.circuits.frequency == 0.0) {
            // A settled primary carries V / R1; the shorted secondary has
            // decayed to nothing (the slowest mode is down to about 1e-7).
            const Vector2 last = run.currents(static_cast<std::size_t>(steps));
            EXPECT_NEAR(last[0], c.circuits.volts / R1, 1e-6 * c.circuits.volts / R1);
            EXPECT_NEAR(last[1], 0.0, 1e-6 * c.circuits.volts / R1);
            continue;
        }
        // The phasors of the continuous two-port, (R + j omega L) I = (V, 0),
        // against i = Re(I) sin(omega t) + Im(I) cos(omega t) fitted by least
        // squares over the last period.
        using cplx = std::complex<double>;
        const cplx z00(R1, omega * L[0][0]), z01(0.0, omega * L[0][1]), z10(0.0, omega * L[1][0]),
            z11(R2, omega * L[1][1]);
        const cplx det = z00 * z11 - z01 * z10;
        const cplx I[2] = {z11 * c.circuits.volts / det, -z10 * c.circuits.volts / det};
        for (int w = 0; w < 2; ++w) {
            SCOPED_TRACE(w == 0 ? "primary" : "secondary");
            double ss = 0, sc = 0, cc = 0, is = 0, ic = 0;
            for (int k = steps - per_period; k <= steps; ++k) {
                const double t = k * dt, value = run.currents(static_cast<std::size_t>(k))[w];
                const double sn = std::sin(omega * t), cs = std::cos(omega * t);
                ss += sn * sn;
                sc += sn * cs;
                cc += cs * cs;
                is += value * sn;
                ic += value * cs;
            }
            const double d = ss * cc - sc * sc;
            const cplx fitted((is * cc - ic * sc) / d, (ic * ss - is * sc) / d);
            // Backward Euler is first order: a phasor error of O(omega dt)
            // (3 % here) of the larger current.
            EXPECT_LT(std::abs(fitted - I[w]), 2 * omega * dt * std::abs(I[0]))
                << "fitted " << fitted << ", two-port " << I[w];
        }
    }
}

TEST(FieldCircuitTransformer, SourceEnergyIsJoulePlusStoredEnergyPlusTheSchemesFirstOrderLoss)
{
    // Backward Euler gives v.i+ dt = R i+.i+ dt + W(i+) - W(i) + D with
    // W(i) = i.L i / 2 and D = (i+ - i).L (i+ - i) / 2 >= 0: summed over
    // the run, the source's energy is the Joule heat, the change of stored
    // energy (field and external inductances) and a loss D of O(dt),
    // which halves with the step.
    const Matrix2 L_mesh = winding_inductances();
    const double omega = 2 * std::numbers::pi * 50.0;
    const TransformerCircuits c{omega * L_mesh[0][0],
                                0.5 * omega * L_mesh[1][1],
                                0.1 * L_mesh[0][0],
                                0.05 * L_mesh[1][1],
                                2.0,
                                0.0,
                                50.0};
    const ms_files::Mesh mesh = ms_files::transformer_mesh();
    const Vector2 R = {c.R1, c.R2};
    double loss[2] = {};
    for (int refinement = 0; refinement < 2; ++refinement) {
        const int steps = 100 << refinement; // one period
        const double dt = 0.02 / steps;
        TransformerRun run(c, dt, steps);
        double source = 0.0, joule = 0.0, D = 0.0, stored_end = 0.0;
        for (int k = 1; k <= steps; ++k) {
            const Vector2 i = run.currents(static_cast<std::size_t>(k)),
                          before = run.currents(static_cast<std::size_t>(k - 1));
            source += c.source(k * dt) * i[0] * dt;
            joule += (R[0] * i[0] * i[0] + R[1] * i[1] * i[1]) * dt;
            const Vector2 di = {i[0] - before[0], i[1] - before[1]};
            const Matrix2 L = plus_external(L_mesh, c);
            D += 0.5 * (di[0] * (L[0][0] * di[0] + L[0][1] * di[1]) +
                        di[1] * (L[1][0] * di[0] + L[1][1] * di[1]));
            // The stored energy from the field itself, not from L.
            const double field = field_energy(mesh, *run.records[static_cast<std::size_t>(k)]);
            const double mesh_form = 0.5 * (i[0] * (L_mesh[0][0] * i[0] + L_mesh[0][1] * i[1]) +
                                            i[1] * (L_mesh[1][0] * i[0] + L_mesh[1][1] * i[1]));
            ASSERT_NEAR(field, mesh_form, 1e-8 * mesh_form + 1e-18) << "step " << k;
            stored_end = field + 0.5 * (c.L1_ext * i[0] * i[0] + c.L2_ext * i[1] * i[1]);
        }
        SCOPED_TRACE(testing::Message() << steps << " steps");
        // The run starts from rest: the stored energy at the start is 0.
        EXPECT_NEAR(source, joule + stored_end + D, 1e-8 * source);
        EXPECT_GT(D, 0.0);
        loss[refinement] = D / source;
    }
    // O(dt): half the step, half the loss (to 10 %: the transient's share
    // shifts a little with the step).
    EXPECT_NEAR(loss[0] / loss[1], 2.0, 0.2);
    EXPECT_LT(loss[0], 0.1);
}
