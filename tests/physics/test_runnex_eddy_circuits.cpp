// Time-harmonic eddy currents ("qms") driven through circuit rows, by the
// built runnex: a round copper wire driven by a voltage across its end
// faces, inside a coaxial return, against the closed form of a round
// conductor; two rings as the sub-groups of one source, in series and in
// parallel, against their resistances; the rings' circuit rows through
// the relaxed passes of a B-H medium. Alone and on two ranks.
//
// The wire (radius a = 1 m, 1e6 S/m) lies on the axis of a cylinder of air
// out to b = 2 m, whose outer surface is the coax's return (n x A = 0
// there, on the end planes and on the wire's end faces, its terminals).
// At 1 Hz (a / delta = 1.99) a metre of it has the impedance
//   Z' = (k / (2 pi sigma a)) J0(ka) / J1(ka) + j omega mu0 / (2 pi) ln(b / a),
// k^2 = -j omega mu0 sigma. The terminals take the current with its
// steady-current distribution, which settles to the skin effect's within a
// fraction of a radius; a 1 m and a 3 m wire have alike ends, so the
// difference of their V / I is two metres of uniform wire. The polygon of
// 32 sides is widened to the circle's area, so the steady resistance is
// the round wire's.
#include "runnex_runs.h"

#include "cylinder_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

using namespace runnex_test;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kMu0 = 4e-7 * kPi;            // H/m
constexpr double kRadius = 1.0, kReturn = 2.0; // m
constexpr double kSigma = 1e6;                 // S/m
constexpr double kFrequency = 1.0;             // Hz
constexpr double kVoltage = 1.0;               // V
constexpr int kSides = 32, kLayersPerMetre = 8;
constexpr int kFirstTerminal = 7, kSecondTerminal = 8;
// Radii of the rings (m): seven cells of the wire, finer towards its
// surface (the skin depth is 0.50 m), three of the air.
const std::vector<double> kRings = {0.0, 0.3, 0.5, 0.65, 0.78, 0.88, 0.95, 1.0, 1.2, 1.5, 2.0};

using Complex = std::complex<double>;

// J0(z) and J1(z) by their power series (|z| = 2.8 here: 40 terms leave
// nothing of the series' tail).
std::pair<Complex, Complex> bessel_j0_j1(Complex z)
{
    Complex j0 = 0.0, j1 = 0.0, t0 = 1.0, t1 = z / 2.0;
    const Complex q = -z * z / 4.0;
    for (int m = 0; m < 40; ++m) {
        j0 += t0;
        j1 += t1;
        t0 *= q / static_cast<double>((m + 1) * (m + 1));
        t1 *= q / static_cast<double>((m + 1) * (m + 2));
    }
    return {j0, j1};
}

// The closed form's impedance of a metre of wire (ohm / m).
Complex impedance_per_metre()
{
    const double omega = 2.0 * kPi * kFrequency;
    const Complex k = std::sqrt(Complex(0.0, -omega * kMu0 * kSigma));
    const auto [j0, j1] = bessel_j0_j1(k * kRadius);
    const Complex internal = k / (2.0 * kPi * kSigma * kRadius) * j0 / j1;
    return internal + Complex(0.0, omega * kMu0 / (2.0 * kPi) * std::log(kReturn / kRadius));
}

// The wire of the given length (m) in its coax, the problem in metres
// ("mode" 2), "Voltage" kVoltage on its first terminal and 0 on its second
// (swapped: 0 on the first, kVoltage on the second).
void write_wire(const RunFolder& run, double length, bool swapped = false)
{
    const double widen = std::sqrt(kPi / (0.5 * kSides * std::sin(2.0 * kPi / kSides)));
    std::vector<double> r, phi, z;
    int wire_cells = 0;
    for (std::size_t i = 0; i < kRings.size(); ++i) {
        r.push_back(kRings[i] * widen);
        if (i > 0 && kRings[i] <= kRadius)
            ++wire_cells;
    }
    for (int j = 0; j < kSides; ++j)
        phi.push_back(2.0 * kPi * j / kSides);
    const int layers = static_cast<int>(std::lround(kLayersPerMetre * length));
    for (int k = 0; k <= layers; ++k)
        z.push_back(length * k / layers);
    voluna_test::write_wire_prbmsh((run.path() / "output/Kor.prbmsh").string(), r, phi, z,
                                   wire_cells, kFirstTerminal, kSecondTerminal);
    std::ostringstream json;
    json.precision(17);
    json << R"({"title": "wire", "Unit": "m", "mode": 2, "ProblemType": "qms", "Frequency": )"
         << kFrequency << R"(,
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "wire", "materialID": 1, "is_force": false, "is_eddycurrent": true},
    {"id": 2, "name": "air", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "copper", "id": 1, "mu_r": 1.0, "sigma": )"
         << kSigma << R"(},
                                   {"name": "air", "id": 2, "mu_r": 1.0}]},
  "qms": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 5, "items": [)";
    for (int id : {1, 2, 3, kFirstTerminal, kSecondTerminal})
        json << (id > 1 ? "," : "") << R"({"Dirichlet": {"geo_type": "p", "geo_id": )" << id
             << R"(, "name": "walls", "v_type": "scalar const", "value": 0.0}})";
    json << R"(]},
    "Source": {"num": 2, "items": [
      {"Voltage": {"name": "in", "value": )"
         << (swapped ? 0.0 : kVoltage)
         << R"(, "v_type": "scalar const", "geo_type": "p", "geo_id": )" << kFirstTerminal
         << R"(, "dom_id": 1, "num_turns": 1}},
      {"Voltage": {"name": "out", "value": )"
         << (swapped ? kVoltage : 0.0) << R"(, "v_type": "scalar const", "geo_type": "p",
                   "geo_id": )"
         << kSecondTerminal << R"(, "dom_id": 1, "num_turns": 1}}]}}})";
    write_file(run.path() / "output/Kor.json", json.str());
}

// The wire's circuit current of a run's "table_Circuit_Current.txt": "0",
// then its real and imaginary parts.
Complex circuit_current(const RunFolder& run)
{
    std::istringstream in(read_file(run.path() / "output/table_Circuit_Current.txt"));
    double zero = -1.0, re = 0.0, im = 0.0;
    in >> zero >> re >> im;
    EXPECT_EQ(zero, 0.0);
    return {re, im};
}

} // namespace

// One metre of wire, half the difference of the 1 m and 3 m wires' V / I,
// against the closed form within 1 % in each part: measured +0.4 % in the
// resistance and -0.6 % in the reactance (the first-order elements across
// the skin depth, and the air's share of the coax's inductance, which the
// same grid gives 0.5 % low for a uniform current). Terminals held at one
// potential, as every one-sided panel of an eddy-current conductor is,
// gave 1.5 times the resistance and a fourteenth of the reactance; without
// the wire's eddy currents the resistance is 21 % low. The voltage on the
// other terminal turns the current round. The 3 m wire on two ranks (above
// the size whose factorisation they share): rank 0 assembles and says so,
// and the current is the lone run's.
TEST(RunnexEddyCircuits, VoltageDrivenWireHasTheRoundConductorsImpedance)
{
    constexpr double kShort = 1.0, kLong = 3.0; // m
    RunFolder short_wire, long_wire, swapped, shared;
    write_wire(short_wire, kShort);
    write_wire(long_wire, kLong);
    write_wire(swapped, kShort, true);
    write_wire(shared, kLong);
    const std::vector<std::string> args = {"--quiet", "3d", "output/Kor", "qms"};
    for (const RunFolder* run : {&short_wire, &long_wire, &swapped}) {
        const Outcome o = run_runnex(run->path(), args);
        ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    }
    const Complex i_short = circuit_current(short_wire);
    const Complex i_long = circuit_current(long_wire);
    const Complex metre = (kVoltage / i_long - kVoltage / i_short) / (kLong - kShort);
    const Complex expected = impedance_per_metre();
    EXPECT_NEAR(metre.real(), expected.real(), 0.01 * expected.real()) << metre;
    EXPECT_NEAR(metre.imag(), expected.imag(), 0.01 * expected.imag()) << metre;
    // The table's six digits.
    const Complex i_swapped = circuit_current(swapped);
    EXPECT_NEAR(i_swapped.real(), -i_short.real(), 1e-5 * std::abs(i_short));
    EXPECT_NEAR(i_swapped.imag(), -i_short.imag(), 1e-5 * std::abs(i_short));

    const Outcome two = run_runnex_ranks(shared.path(), 2, args, 300);
    ASSERT_EQ(two.exit_code, 0) << two.out << two.err;
    EXPECT_EQ(count_of(two.out, "Note: rank 0 assembles the whole matrix alone"), 1u) << two.out;
    const Complex i_two = circuit_current(shared);
    EXPECT_NEAR(i_two.real(), i_long.real(), 1e-5 * std::abs(i_long));
    EXPECT_NEAR(i_two.imag(), i_long.imag(), 1e-5 * std::abs(i_long));
}

namespace {

// Two windings (no eddy currents of their own, 1 S/m) of rectangular
// section on one axis, 1 <= r <= 2 m and 3 <= r <= 4 m, 1 m high, in a
// cylinder of air (r <= 5 m, 0 <= z <= 2 m, n x A = 0 on its surface),
// each a closed ring cut by its cross-section at phi = 0 (panel 5 of the
// first, 6 of the second; each ring is two domains, phi below and above
// pi, so that the panel lies between two). One "Voltage" source of 1 V
// drives both panels, its two sub-groups (one per ring, "dom_id" [1, 3])
// connected as the connection value says (0 series, 1 parallel); or a
// "Current" of kRingCurrent drives them in parallel, of phase degrees when
// not 0. The cells around the rings take the "mu_r" around (a number or a
// B-H curve).
constexpr int kRingSides = 32;
constexpr double kRingVoltage = 1.0; // V
constexpr double kRingCurrent = 2.0; // A
constexpr int kFirstCut = 5, kSecondCut = 6;

void write_two_rings(const RunFolder& run, int connection, bool current = false,
                     const std::string& around = "1.0", double phase = 0.0)
{
    const std::vector<double> r = {0.0, 0.5, 1.0,  1.25, 1.5,  1.75, 2.0,
                                   2.5, 3.0, 3.25, 3.5,  3.75, 4.0,  5.0};
    const std::vector<double> z = {0.0, 0.5, 1.0, 1.5, 2.0};
    std::vector<double> phi;
    for (int j = 0; j < kRingSides; ++j)
        phi.push_back(2.0 * kPi * j / kRingSides);
    // The ring of cell (i, k): 1 (cells 2, 3), 2 (cells 6, 7) or 0 (air).
    const auto ring_of = [](int i, int k) {
        if (k < 1 || k > 2)
            return 0;
        return i >= 2 && i <= 5 ? 1 : i >= 8 && i <= 11 ? 2 : 0;
    };
    voluna_test::write_cylinder_prbmsh(
        (run.path() / "output/Kor.prbmsh").string(), r, phi, z,
        [&](int i, int j, int k) {
            const int ring = ring_of(i, k);
            return ring == 0 ? 5 : 2 * ring - 1 + (j >= kRingSides / 2 ? 1 : 0);
        },
        [&](int i, int j, int k, int side) {
            const int ring = ring_of(i, k);
            return ring != 0 && j == 0 && side == 0 ? (ring == 1 ? kFirstCut : kSecondCut) : 0;
        });
    std::ostringstream json;
    json << R"({"title": "rings", "Unit": "m", "mode": 2, "ProblemType": "qms", "Frequency": 50,
  "Domain": {"num": 5, "items": [)";
    for (int d = 1; d <= 4; ++d)
        json << R"({"id": )" << d << R"(, "name": "ring", "materialID": 1, "is_force": false,
      "is_eddycurrent": false},)";
    json
        << R"({"id": 5, "name": "air", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "carbon", "id": 1, "mu_r": 1.0, "sigma": 1.0},
                                   {"name": "air", "id": 2, "mu_r": )"
        << around << R"(}]},
  "qms": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 3, "items": [)";
    for (int id = 1; id <= 3; ++id)
        json << (id > 1 ? "," : "") << R"({"Dirichlet": {"geo_type": "p", "geo_id": )" << id
             << R"(, "name": "walls", "v_type": "scalar const", "value": 0.0}})";
    json << R"(]},
    "Source": {"num": 1, "items": [
      {")"
         << (current ? "Current" : "Voltage") << R"(": {"name": "rings", "value": )"
         << (current ? kRingCurrent : kRingVoltage)
         << R"(, "v_type": "scalar const", "geo_type": "p", "geo_id": [)" << kFirstCut << ", "
         << kSecondCut << R"(], "dom_id": [1, 3], "num_turns": 1,
                   "connection_type": )"
         << connection;
    if (phase != 0.0)
        json << R"(, "phase": )" << phase;
    json << "}}]}}}";
    write_file(run.path() / "output/Kor.json", json.str());
}

// The circuit currents of a run's "table_Circuit_Current.txt", in the
// circuits' order.
std::vector<Complex> circuit_currents(const RunFolder& run)
{
    std::istringstream in(read_file(run.path() / "output/table_Circuit_Current.txt"));
    double zero = -1.0;
    in >> zero;
    EXPECT_EQ(zero, 0.0);
    std::vector<Complex> currents;
    for (double re = 0.0, im = 0.0; in >> re >> im;)
        currents.emplace_back(re, im);
    return currents;
}

// The steady resistance of a ring a <= r <= b, cut once: 2 pi / (sigma h
// ln(b / a)), here 1 m high of 1 S/m.
double ring_resistance(double a, double b)
{
    return 2.0 * kPi / std::log(b / a);
}

} // namespace

// In series both rings carry one current, V / (R1 + R2), in parallel each
// its own V / R, and a current in parallel splits as the conductances,
// against the closed forms within 1 % (measured within 0.5 %: the steady
// current's first-order elements over four cells of a section bound the
// resistance from above). A voltage's current lags by omega L / R = 6e-5;
// a current's two parts add up to it. A sub-group dropped from its source's row, or the series
// connection's row of the second ring missing, fails the equalities. Two
// ranks: rank 0 solves them, as the run's start says, and the currents are
// the lone run's.
TEST(RunnexEddyCircuits, SubGroupsCarryTheCurrentsOfTheirConnection)
{
    const double r1 = ring_resistance(1.0, 2.0), r2 = ring_resistance(3.0, 4.0);
    const std::vector<std::string> args = {"--quiet", "3d", "output/Kor", "qms"};
    struct Connection {
        const char* name;
        int value;
        bool current;
        double first, second; // A
    };
    const Connection cases[] = {
        {"voltage in series", 0, false, kRingVoltage / (r1 + r2), kRingVoltage / (r1 + r2)},
        {"voltage in parallel", 1, false, kRingVoltage / r1, kRingVoltage / r2},
        {"current in parallel", 1, true, kRingCurrent * r2 / (r1 + r2),
         kRingCurrent * r1 / (r1 + r2)}};
    for (const Connection& c : cases) {
        SCOPED_TRACE(c.name);
        RunFolder one, two;
        write_two_rings(one, c.value, c.current);
        write_two_rings(two, c.value, c.current);
        const Outcome alone = run_runnex(one.path(), args);
        ASSERT_EQ(alone.exit_code, 0) << alone.out << alone.err;
        const std::vector<Complex> i = circuit_currents(one);
        ASSERT_EQ(i.size(), 2u);
        EXPECT_NEAR(i[0].real(), c.first, 0.01 * c.first);
        EXPECT_NEAR(i[1].real(), c.second, 0.01 * c.second);
        if (c.value == 0) {
            EXPECT_EQ(i[0], i[1]);
        }
        if (c.current) {
            // The source's current, to the table's six digits.
            EXPECT_NEAR(std::abs(i[0] + i[1] - kRingCurrent), 0.0, 1e-5 * kRingCurrent);
        } else {
            for (const Complex& current : i) {
                EXPECT_LT(current.imag(), 0.0) << current;
                EXPECT_GT(current.imag(), -1e-3 * current.real()) << current;
            }
        }
        const Outcome shared = run_runnex_ranks(two.path(), 2, args, 300);
        ASSERT_EQ(shared.exit_code, 0) << shared.out << shared.err;
        EXPECT_EQ(count_of(shared.out, "rank 0 reads and solves the 3-D problem"), 1u)
            << shared.out;
        EXPECT_EQ(read_file(two.path() / "output/table_Circuit_Current.txt"),
                  read_file(one.path() / "output/table_Circuit_Current.txt"));
    }
}

// The rings in series in a medium of mu_r 1000, given as the number and as
// a straight B-H line: the relaxed passes of the line find the number's
// reluctivity and stop with its currents (the table's six digits). The
// passes after the first had dropped the circuit rows' source values (the
// currents 165 times too small) and, with them kept, would add the
// windings' resistance once more at each pass (0.47 times the currents).
TEST(RunnexEddyCircuits, RelaxedPassesKeepTheCircuitRows)
{
    const std::string line = R"({"bh_curve": {"num": 3, "H": [0, 1e2, 1e4],)"
                             R"( "B": [0, 1.2566370614359e-1, 1.2566370614359e1]}})";
    RunFolder number, curve;
    write_two_rings(number, 0, false, "1000.0");
    write_two_rings(curve, 0, false, line);
    const std::vector<std::string> args = {"--quiet", "3d", "output/Kor", "qms"};
    for (const RunFolder* run : {&number, &curve}) {
        const Outcome o = run_runnex(run->path(), args);
        ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    }
    const std::vector<Complex> linear = circuit_currents(number);
    const std::vector<Complex> relaxed = circuit_currents(curve);
    ASSERT_EQ(linear.size(), 2u);
    ASSERT_EQ(relaxed.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_NEAR(relaxed[k].real(), linear[k].real(), 1e-5 * std::abs(linear[k])) << k;
        EXPECT_NEAR(relaxed[k].imag(), linear[k].imag(), 1e-5 * std::abs(linear[k])) << k;
    }
}

namespace {

constexpr const char* kLossRequest =
    R"({"postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "Total_OhmLoss"}}})";

// The run's "Total_OhmLoss" table value (W), after a solve that exits 0.
double solved_loss(const RunFolder& run, const Outcome& o)
{
    EXPECT_EQ(o.exit_code, 0) << o.out << o.err;
    return last_number(read_file(run.path() / "output/table_Total_OhmLoss_POST1.txt"));
}

} // namespace

// The loss of a circuit's conductors is the time average of the solved
// field's, the circuit current's part included (amplitudes: (1/2) |I|^2 R).
// The voltage-driven wire (a / delta = 2, eddy currents of its own) loses
// the power its source delivers, Re(V I*) / 2, to the current table's six
// digits, and so do the rings in series; the rings of a parallel "Current"
// (no eddy currents, 50 Hz) lose the sum of |I_k|^2 R_k / 2 over the
// closed-form resistances within 1 %. The loss had left the circuit
// current out: the wire's was 0.14 of Re(V I*) / 2, the rings' that of 1 A.
// The series rings on two ranks give the lone run's table; read back
// without their currents, their loss is refused.
TEST(RunnexEddyCircuits, CircuitConductorsLoseThePowerOfTheirCurrents)
{
    const std::vector<std::string> args = {"--quiet", "3d", "output/Kor", "qms"};
    RunFolder wire, series, parallel, shared;
    write_wire(wire, 1.0);
    write_two_rings(series, 0);
    write_two_rings(shared, 0);
    write_two_rings(parallel, 1, true);
    for (const RunFolder* run : {&wire, &series, &parallel, &shared})
        write_file(run->path() / "output/postprocessing.json", kLossRequest);

    const double wire_loss = solved_loss(wire, run_runnex(wire.path(), args));
    const Complex i_wire = circuit_current(wire);
    EXPECT_NEAR(wire_loss, 0.5 * kVoltage * i_wire.real(), 1e-5 * wire_loss);

    const double series_loss = solved_loss(series, run_runnex(series.path(), args));
    const std::vector<Complex> i_series = circuit_currents(series);
    ASSERT_EQ(i_series.size(), 2u);
    EXPECT_NEAR(series_loss, 0.5 * kRingVoltage * i_series[0].real(), 1e-5 * series_loss);
    const Outcome two = run_runnex_ranks(shared.path(), 2, args, 300);
    EXPECT_NEAR(solved_loss(shared, two), series_loss, 1e-6 * series_loss);
    // Read back ("--free") the results hold no circuit currents: refused.
    const Outcome reread = run_runnex(series.path(), {"--free", "3d", "output/Kor", "qms"});
    EXPECT_NE(reread.exit_code, 0);
    EXPECT_NE(reread.out.find("driven by a circuit, without its solved currents"),
              std::string::npos)
        << reread.out;

    const double parallel_loss = solved_loss(parallel, run_runnex(parallel.path(), args));
    const std::vector<Complex> i = circuit_currents(parallel);
    ASSERT_EQ(i.size(), 2u);
    const double expected = 0.5 * (std::norm(i[0]) * ring_resistance(1.0, 2.0) +
                                   std::norm(i[1]) * ring_resistance(3.0, 4.0));
    EXPECT_NEAR(parallel_loss, expected, 0.01 * expected);

    // A phase p turns the parallel rings' currents by e^(jp) and keeps their
    // loss. It had turned their unit field too, which the circuit rows read
    // as t cos p: the currents split 3 % off at 30 degrees.
    constexpr double kPhase = 30.0; // degrees
    RunFolder turned;
    write_two_rings(turned, 1, true, "1.0", kPhase);
    write_file(turned.path() / "output/postprocessing.json", kLossRequest);
    EXPECT_NEAR(solved_loss(turned, run_runnex(turned.path(), args)), parallel_loss,
                1e-5 * parallel_loss);
    const std::vector<Complex> i_turned = circuit_currents(turned);
    ASSERT_EQ(i_turned.size(), 2u);
    const Complex turn = std::polar(1.0, kPhase * kPi / 180.0);
    for (std::size_t k = 0; k < 2; ++k)
        EXPECT_LT(std::abs(i_turned[k] - i[k] * turn), 1e-5 * kRingCurrent) << k;
}
