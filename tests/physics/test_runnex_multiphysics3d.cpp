// runnex 3d on the coupled codes against closed forms. A copper bar
// (40 x 10 x 10 mm) between 1 mV and 0 V dissipates P = V^2 sigma A / L,
// uniformly: insulated, the electro-thermal chain ("mp-sc-hct") warms it by
// P t / (m c) exactly (a uniform source, backward Euler exact for a linear
// rise); cooled by a film h on its six faces it settles at
// T_amb + P / (h S) (Biot number 1e-4: the bar is isothermal within 1e-4).
// Under mpirun -n 2 the chain writes the one-rank files. The eddy-current
// sphere heated by its eddy currents ("mp-qms-hct"): with one heat capacity
// everywhere and a conductivity that makes the box isothermal, the
// temperature of the insulated box rises by P dt / (rho c V) per step, P the
// time-averaged eddy loss.
#include "box_mesh.h"
#include "eddy_sphere.h"
#include "ring_mesh.h"
#include "runnex_runs.h"
#include "transient_slab.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

using namespace runnex_test;

namespace {

constexpr double kLength = 0.04, kSide = 0.01; // m
constexpr double kSigma = 5.8e7;               // S/m
constexpr double kVoltage = 1e-3;              // V
constexpr double kDensity = 8960.0, kHeatCapacity = 385.0, kConductivity = 400.0;
constexpr double kInitial = 300.0;                                            // K, also the ambient
const double kPower = kVoltage * kVoltage * kSigma * kSide * kSide / kLength; // W
const double kMass = kDensity * kLength * kSide * kSide;                      // kg

std::string mixed(int side, double h)
{
    std::ostringstream s;
    s.precision(17);
    s << R"({"Mixed": {"geo_type": "p", "geo_id": )" << side << R"(, "name": "film)" << side
      << R"(", "v_type": "scalar const", "Mix:Neumann": )" << h << R"(, "Mix:Dirichlet": )"
      << kInitial << "}}";
    return s.str();
}

// The coupled "sc" + "hct" problem; film > 0 cools all six faces.
std::string electrothermal_json(double dt, int steps, double film)
{
    std::ostringstream s;
    s.precision(17);
    s << R"({"title": "bar", "Unit": "mm", "ProblemType": "mp-sc-hct",
  "Domain": {"num": 1, "items": [{"id": 1, "name": "bar", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "copper", "id": 1, "sigma": )"
      << kSigma << R"(, "k": )" << kConductivity << R"(, "rho": )" << kDensity << R"(, "Cp": )"
      << kHeatCapacity << R"(}]},
  "coupling": true, "coupling_info": {"type": "weak", "analysis": ["sc", "hct"]},
  "sc": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct", "direct": {"type": "mumps"}}},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "ground", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 2, "name": "drive", "v_type": "scalar const", "value": )"
      << kVoltage << R"(}}]}},
  "hct": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct", "direct": {"type": "mumps"},
      "time": {"apply": true, "dt": )"
      << dt << R"(, "steps": )" << steps << R"(, "initial value": )" << kInitial << R"(}}},
    "Boundary Condition": {"num": )"
      << (film > 0.0 ? 6 : 0) << R"(, "items": [)";
    if (film > 0.0)
        for (int side = 1; side <= 6; ++side)
            s << (side > 1 ? ", " : "") << mixed(side, film);
    s << "]}}}\n";
    return s.str();
}

void write_case(const RunFolder& run, const std::string& json)
{
    voluna_test::write_bar_prbmsh((run.path() / "output/Kor.prbmsh").string(), 8, 2, 2,
                                  1e3 * kLength, 1e3 * kSide, 1e3 * kSide);
    write_file(run.path() / "output/Kor.json", json);
}

// Every record's temperatures of the heat analysis's result file.
std::vector<std::vector<double>> heat_records(const RunFolder& run)
{
    const std::string korres = read_file(run.path() / "output/Korhct.korres");
    std::vector<std::vector<double>> records;
    for (int b = 0;; ++b) {
        std::vector<double> values = korres_nodal_values(korres, b);
        if (values.empty())
            break;
        records.push_back(std::move(values));
    }
    return records;
}

// The sphere's qms problem as the field analysis of an "mp-qms-hct"
// problem whose heat analysis has no conditions (insulated).
std::string induction_json(double dt, int steps)
{
    std::string doc = voluna_test::conducting_sphere_json();
    const auto replace = [&](const std::string& from, const std::string& to) {
        const std::size_t at = doc.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        doc.replace(at, from.size(), to);
    };
    replace(R"("ProblemType": "qms")", R"("ProblemType": "mp-qms-hct")");
    replace(R"("mu_r": 1.0, "sigma": 0.0})",
            R"("mu_r": 1.0, "sigma": 0.0, "k": 1e6, "rho": 1000, "Cp": 1000})");
    replace(R"("name": "aluminium", "id": 2,)",
            R"("name": "aluminium", "id": 2, "k": 1e6, "rho": 1000, "Cp": 1000,)");
    replace(
        R"("qms": {)",
        R"("coupling": true, "coupling_info": {"type": "weak", "analysis": ["qms", "hct"]}, "qms": {)");
    std::ostringstream heat;
    heat.precision(17);
    heat
        << R"(, "hct": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct",
        "time": {"apply": true, "dt": )"
        << dt << R"(, "steps": )" << steps
        << R"(, "initial value": 300}}}, "Boundary Condition": {"num": 0, "items": []}}})";
    doc.replace(doc.size() - 1, 1, heat.str());
    return doc;
}

// The values of the last two "<what>: losses = <value> W" lines of out.
std::vector<double> last_losses(const std::string& out, const std::string& what)
{
    std::vector<double> all;
    const std::string key = what + ": losses = ";
    for (std::size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + 1))
        all.push_back(std::stod(out.substr(at + key.size())));
    if (all.size() < 2)
        return {};
    return {all[all.size() - 2], all.back()};
}

// The values of every "<what>: losses = <value> W" line of out.
std::vector<double> all_losses(const std::string& out, const std::string& what)
{
    std::vector<double> all;
    const std::string key = what + ": losses = ";
    for (std::size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + 1))
        all.push_back(std::stod(out.substr(at + key.size())));
    return all;
}

} // namespace

// The heat the box gains per second is the sphere's time-averaged loss
// (the mean of the chain's integrations at phases 0 and pi / 2) within 1 %.
TEST(RunnexMultiphysics3d, InductionHeatingRateIsTheEddyLoss)
{
    RunFolder run;
    std::filesystem::copy_file(std::filesystem::path(VOLUNA_TEST_DATA) / "conducting_sphere.prbmsh",
                               run.path() / "output/Kor.prbmsh");
    const double dt = 1000.0;
    write_file(run.path() / "output/Kor.json", induction_json(dt, 2));
    const Outcome o = run_runnex(run.path(), {"3d", "output/Kor", "mp-qms-hct"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    const std::vector<double> phases = last_losses(o.out, "sphere aluminium");
    ASSERT_EQ(phases.size(), 2u) << o.out;
    const double loss = 0.5 * (phases[0] + phases[1]);
    ASSERT_GT(loss, 0.0);
    const std::vector<std::vector<double>> records = heat_records(run);
    ASSERT_EQ(records.size(), 3u);
    const double box = 0.1 * 0.1 * 0.1, capacity = 1000.0 * 1000.0; // m^3, J/(m^3 K)
    for (std::size_t k = 1; k < records.size(); ++k)
        for (std::size_t id = 0; id < records[k].size(); ++id) {
            const double rate = (records[k][id] - records[k - 1][id]) * capacity * box / dt;
            ASSERT_NEAR(rate, loss, 0.01 * loss) << "step " << k << ", point " << id;
        }
}

// Insulated: step k holds T0 + P k dt / (m c) at every point. The chain's
// unit solves (1 V across the bar, superposed to the drive) print the loss
// 1 V^2 / R and its field step the power P it passes on (V^2 / R exact in
// P1; the 7 printed digits). The field's own result file holds the bar's
// linear potential.
TEST(RunnexMultiphysics3d, InsulatedBarWarmsByItsJouleHeat)
{
    RunFolder run;
    const double dt = 100.0;
    const int steps = 5;
    write_case(run, electrothermal_json(dt, steps, 0.0));
    const Outcome o = run_runnex(run.path(), {"--quiet", "3d", "output/Kor", "mp-sc-hct"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    const std::vector<double> losses = all_losses(o.out, "bar copper");
    ASSERT_GE(losses.size(), 2u) << o.out;
    const double unit = kPower / (kVoltage * kVoltage);
    EXPECT_NEAR(losses.front(), unit, 1e-6 * unit);
    EXPECT_NEAR(losses.back(), kPower, 1e-6 * kPower);
    const std::vector<std::vector<double>> records = heat_records(run);
    ASSERT_EQ(records.size(), static_cast<std::size_t>(steps + 1));
    for (int k = 0; k <= steps; ++k) {
        SCOPED_TRACE(k);
        const double expected = kInitial + kPower * k * dt / (kMass * kHeatCapacity);
        for (double t : records[static_cast<std::size_t>(k)])
            EXPECT_NEAR(t, expected, 0.01 * (expected - kInitial) + 1e-9); // the issue's 1 %
    }
    const std::vector<double> potential =
        korres_nodal_values(read_file(run.path() / "output/Korsc.korres"), 0);
    ASSERT_FALSE(potential.empty());
    double largest = 0.0;
    for (double v : potential)
        largest = std::max(largest, v);
    EXPECT_NEAR(largest, kVoltage, 1e-9 * kVoltage);
}

// A film of 10 W/(m^2 K): time constant m c / (h S) = 766 s; six steps of
// 10^4 s leave (766 / 10766)^6 = 1e-7 of the transient.
TEST(RunnexMultiphysics3d, CooledBarSettlesAtItsSteadyTemperature)
{
    RunFolder run;
    const double film = 10.0;
    write_case(run, electrothermal_json(1e4, 6, film));
    const Outcome o = run_runnex(run.path(), {"--quiet", "3d", "output/Kor", "mp-sc-hct"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    const std::vector<std::vector<double>> records = heat_records(run);
    ASSERT_FALSE(records.empty());
    const double surface = 4.0 * kLength * kSide + 2.0 * kSide * kSide;
    const double rise = kPower / (film * surface);
    for (double t : records.back())
        EXPECT_NEAR(t - kInitial, rise, 0.01 * rise);
}

// The dual steady current of the chain: a ring (1 <= r <= 2 m, 1 m high, 24
// sectors, sigma 1 S/m, in millimetres) driven by 1 A through the cut of
// its cross-section. Its printed loss is I^2 R within 2 % (R = 2 pi /
// (sigma h ln(b/a)); the edge solve bounds it from above), and the
// insulated ring, made isothermal by its conductivity, warms in one step by
// that loss times dt over rho c V (V the faceted ring's; backward Euler
// keeps the heat exactly). The dual loop's densities in W per mesh unit
// cubed warmed it 10^9 times too little.
TEST(RunnexMultiphysics3d, DualSteadyCurrentHeatsTheRingByItsLoss)
{
    RunFolder run;
    voluna_test::write_ring_prbmsh((run.path() / "output/Kor.prbmsh").string(), 1000.0, 2000.0,
                                   1000.0, 2, 24, 2);
    write_file(run.path() / "output/Kor.json",
               R"({"title": "ring", "Unit": "mm", "ProblemType": "mp-sc-hct",
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "a", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "b", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "carbon", "id": 1, "sigma": 1.0, "k": 1e6, "rho": 1, "Cp": 1}]},
  "coupling": true, "coupling_info": {"type": "weak", "analysis": ["sc", "hct"]},
  "sc": {"Problem Description": {"Formulation": "dual", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 0, "items": []},
    "Source": {"num": 1, "items": [{"Current": {"name": "ring", "value": 1.0, "v_type": "scalar const",
      "geo_type": "p", "geo_id": 5, "dom_id": 1, "num_turns": 1}}]}},
  "hct": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct",
      "time": {"apply": true, "dt": 1, "steps": 1, "initial value": 300}}},
    "Boundary Condition": {"num": 0, "items": []}}})");
    const Outcome o = run_runnex(run.path(), {"--quiet", "3d", "output/Kor", "mp-sc-hct"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    const std::vector<double> halves = last_losses(o.out, "carbon");
    ASSERT_EQ(halves.size(), 2u) << o.out;
    const double loss = halves[0] + halves[1];
    const double R = 2.0 * std::numbers::pi / std::log(2.0);
    EXPECT_GE(loss, R);
    EXPECT_NEAR(loss, R, 0.02 * R);
    const double volume = 12.0 * std::sin(2.0 * std::numbers::pi / 24.0) * (4.0 - 1.0);
    const double rise = loss * 1.0 / (1.0 * 1.0 * volume); // K, dt = 1 s
    const std::vector<std::vector<double>> records = heat_records(run);
    ASSERT_EQ(records.size(), 2u);
    // The printed loss's 7 digits.
    for (double t : records[1])
        EXPECT_NEAR(t - 300.0, rise, 1e-6 * rise);
}

// mpirun -n 2: the chain runs on rank 0 (the other joins MUMPS) and writes
// the one-rank result files.
TEST(RunnexMultiphysics3d, ElectroThermalOnTwoRanksWritesTheOneRankFiles)
{
    RunFolder one, two;
    const std::string json = electrothermal_json(100.0, 3, 10.0);
    write_case(one, json);
    const Outcome first = run_runnex(one.path(), {"--quiet", "3d", "output/Kor", "mp-sc-hct"});
    ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
    write_case(two, json);
    const Outcome o =
        run_runnex_ranks(two.path(), 2, {"--quiet", "3d", "output/Kor", "mp-sc-hct"}, 300);
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    for (const char* name : {"output/Korsc.korres", "output/Korhct.korres"}) {
        SCOPED_TRACE(name);
        const std::string korres = read_file(one.path() / name);
        ASSERT_FALSE(korres.empty());
        EXPECT_EQ(read_file(two.path() / name), korres);
    }
}

namespace {

// A steel bar 400 x 20 x 20 mm, y and z held on both end faces and x on
// x = 0, pulled by sigma on x = L: the elastic analysis of "mp-elst-ma"
// gives the prestress of the modal one, whose end faces are held whole
// (clamped). A coupled mechanical analysis takes the force domains only:
// the beam is one.
std::string tensioned_beam_json(double sigma)
{
    const auto hold = [](int side, const char* component) {
        return R"({"Dirichlet": {"geo_type": "p", "geo_id": )" + std::to_string(side) +
               R"(, "name": "pin)" + std::to_string(side) + component +
               R"(", "v_type": "scalar const", ")" + component + R"(": 0.0}})";
    };
    const std::string pins =
        hold(1, "y") + ", " + hold(1, "z") + ", " + hold(2, "y") + ", " + hold(2, "z");
    std::ostringstream s;
    s.precision(17);
    s << R"({"title": "beam", "Unit": "mm", "ProblemType": "mp-elst-ma",
  "Domain": {"num": 1, "items": [{"id": 1, "name": "beam", "materialID": 1, "is_force": true, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "steel", "id": 1, "YoungsModulus": 2e11, "PoissonsRatio": 0.3, "rho": 7800}]},
  "coupling": true, "coupling_info": {"type": "weak", "analysis": ["elst", "ma"]},
  "elst": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct", "direct": {"type": "mumps"}}},
    "Boundary Condition": {"num": 5, "items": [)"
      << hold(1, "x") << ", " << pins << R"(]},
    "Source": {"num": 1, "items": [{"SurfaceTraction": {"name": "pull", "value": [)"
      << sigma << R"(, 0, 0], "v_type": "vector const", "geo_type": "p", "geo_id": 2}}]}},
  "ma": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct", "direct": {"type": "mumps"},
      "num_modal": 4}},
    "Boundary Condition": {"num": 6, "items": [)"
      << hold(1, "x") << ", " << hold(2, "x") << ", " << pins << "]}}}\n";
    return s.str();
}

// The four lowest frequencies of the modal analysis of "mp-elst-ma".
std::vector<double> beam_frequencies(const RunFolder& run, double sigma)
{
    voluna_test::write_bar_prbmsh((run.path() / "output/Kor.prbmsh").string(), 80, 4, 4, 400.0,
                                  20.0, 20.0);
    write_file(run.path() / "output/Kor.json", tensioned_beam_json(sigma));
    const Outcome o = run_runnex(run.path(), {"--quiet", "3d", "output/Kor", "mp-elst-ma"});
    EXPECT_EQ(o.exit_code, 0) << o.out << o.err;
    std::istringstream in(read_file(run.path() / "ma_frequency.txt"));
    std::vector<double> f;
    int number = 0;
    double value = 0.0;
    while (f.size() < 4 && in >> number >> value)
        f.push_back(value);
    return f;
}

} // namespace

// L^2 int phi'^2 / int phi^2 of the first clamped-clamped Euler-Bernoulli
// mode phi = cosh bx - cos bx - k (sinh bx - sin bx), bL = 4.730040745, by
// Simpson's rule on x / L (pi^2 for a pinned beam's sine).
double clamped_slope_ratio()
{
    const double b = 4.730040745;
    const double k = (std::cosh(b) - std::cos(b)) / (std::sinh(b) - std::sin(b));
    const int n = 2000;
    double slope = 0.0, value = 0.0;
    for (int i = 0; i <= n; ++i) {
        const double x = static_cast<double>(i) / n, w = i == 0 || i == n ? 1.0 : i % 2 ? 4.0 : 2.0;
        const double phi =
            std::cosh(b * x) - std::cos(b * x) - k * (std::sinh(b * x) - std::sin(b * x));
        const double dphi =
            b * (std::sinh(b * x) + std::sin(b * x) - k * (std::cosh(b * x) - std::cos(b * x)));
        slope += w * dphi * dphi;
        value += w * phi * phi;
    }
    return slope / value;
}

// The modal analysis clamps both ends (a free axial motion would leave K
// singular without the shift a prestressed analysis does not take). A
// tension T raises omega^2 by T int phi'^2 / (rho A int phi^2) at first
// order, whatever the bending stiffness (which linear tetrahedra
// overestimate): f_T^2 - f_0^2 = sigma c / (4 pi^2 rho L^2), c the slope
// ratio above, within 3 %.
TEST(RunnexMultiphysics3d, TensionRaisesTheBeamFrequencyAsTheTensionedBeam)
{
    constexpr double sigma = 2e7, L = 0.4, rho = 7800.0; // Pa, m, kg/m^3
    RunFolder slack, taut;
    const std::vector<double> f0 = beam_frequencies(slack, 0.0);
    const std::vector<double> f1 = beam_frequencies(taut, sigma);
    ASSERT_FALSE(f0.empty());
    ASSERT_FALSE(f1.empty());
    const double exact =
        sigma * clamped_slope_ratio() / (4.0 * std::numbers::pi * std::numbers::pi * rho * L * L);
    EXPECT_NEAR(f1[0] * f1[0] - f0[0] * f0[0], exact, 0.03 * exact) << f0[0] << " " << f1[0];
}

// "mp-ms-hcs": a 10 mm cube magnetised along z (M = 8e5 A/m, mu_r 1) with
// A = 0 on its four sides and the natural condition on the other two
// carries B = mu0 M uniformly; its B-P curve (P = B W/kg) gives the core
// loss q = rho P(B), and a film h on the six faces holds the cube at
// T_amb + q V / (h S) (Biot number 2e-6). The chain's second pass finds no
// change (no temperature-dependent material) and stops.
TEST(RunnexMultiphysics3d, CoreLossOfTheMagnetHeatsItToItsSteadyTemperature)
{
    constexpr double M = 8e5, rho = 7800.0, film = 10.0, ambient = 300.0;
    constexpr double mu0 = 1.2566370614359e-6;
    RunFolder run;
    voluna_test::write_box_prbmsh((run.path() / "output/Kor.prbmsh").string(), 3, 10.0);
    std::ostringstream s;
    s.precision(17);
    s << R"({"title": "cube", "Unit": "mm", "ProblemType": "mp-ms-hcs",
  "Domain": {"num": 1, "items": [{"id": 1, "name": "core", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "steel", "id": 1, "mu_r": 1.0, "rho": )"
      << rho << R"(, "k": 50, "Cp": 450,
      "Curve_BP": {"bp_curve": {"num": 3, "B": [0, 1, 2], "P": [0, 1, 2]}}}]},
  "coupling": true, "coupling_info": {"type": "weak", "analysis": ["ms", "hcs"]},
  "ms": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 4, "items": [)";
    for (int side = 1; side <= 4; ++side)
        s << (side > 1 ? ", " : "") << R"({"Dirichlet": {"geo_type": "p", "geo_id": )" << side
          << R"(, "name": "w)" << side << R"(", "v_type": "scalar const", "value": 0.0}})";
    s << R"(]},
    "Source": {"num": 1, "items": [{"PermanentMagnet": {"name": "m", "value": [0, 0, )"
      << M << R"(], "v_type": "vector const", "geo_type": "d", "geo_id": 1}}]}},
  "hcs": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 6, "items": [)";
    for (int side = 1; side <= 6; ++side)
        s << (side > 1 ? ", " : "") << mixed(side, film);
    s << "]}}}\n";
    write_file(run.path() / "output/Kor.json", s.str());
    const Outcome o = run_runnex(run.path(), {"3d", "output/Kor", "mp-ms-hcs"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    EXPECT_NE(o.out.find("magnetostatic-thermal pass 1: relative change 0.000000e+00"),
              std::string::npos)
        << o.out;
    const double q = rho * mu0 * M; // W/m^3: P(B) = B
    const double rise = q * 1e-6 / (film * 6e-4);
    const std::vector<double> t =
        korres_nodal_values(read_file(run.path() / "output/Korhcs.korres"), 0);
    ASSERT_FALSE(t.empty());
    for (double value : t)
        EXPECT_NEAR(value - ambient, rise, 0.01 * rise);
}

namespace {

// The slab of transient_slab.h under a ramp of surface field H' t as the
// field analysis of "mp-qmst-hct" (voluna_test::magneto_thermal_slab_json).
constexpr double kRamp = 1e6; // A/(m s)

voluna_test::TransientSlab ramped_slab(int steps)
{
    voluna_test::TransientSlab c;
    c.layers = 20;
    c.dt = voluna_test::slab_time_constant() / 2.0;
    c.steps = steps;
    std::ostringstream field;
    field.precision(17);
    field << kRamp << "*t";
    c.field = field.str();
    return c;
}

void write_ramped_slab(const RunFolder& run, const voluna_test::TransientSlab& c, double heat_dt,
                       int heat_steps)
{
    voluna_test::write_transient_slab_prbmsh((run.path() / "output/Kor.prbmsh").string(), c);
    write_file(run.path() / "output/Kor.json",
               voluna_test::magneto_thermal_slab_json(c, heat_dt, heat_steps));
}

// The mean temperature of every heat record.
std::vector<double> mean_temperatures(const RunFolder& run)
{
    std::vector<double> means;
    for (const std::vector<double>& record : heat_records(run)) {
        double sum = 0.0;
        for (double t : record)
            sum += t;
        means.push_back(record.empty() ? 0.0 : sum / static_cast<double>(record.size()));
    }
    return means;
}

} // namespace

// Under a ramp H' t the slab's field settles (time constant tau, BE steps
// of tau / 2 damp the start by 1.5^-k) into H = H' (t - mu0 sigma z (d -
// z) / 2), whose current density is linear across the slab and whose loss
// per unit area is H'^2 mu0^2 sigma d^3 / 12, exactly represented by the
// backward-Euler steps of an affine-in-time field. Once settled, every heat
// step of e seconds raises the insulated slab by P e / (rho c V) within
// 1 %: in lock-step (e = dt) and averaging the field steps of each heat step
// (e = 4 dt, a period of one field step for sources without time
// dependence of their own). Over the whole run the heat gained equals the
// loss the field steps delivered.
TEST(RunnexMultiphysics3d, TransientEddyLossHeatsTheRampedSlab)
{
    constexpr double mu0 = 1.2566370614359e-6;
    const double d = voluna_test::kSlabThickness, sigma = voluna_test::kSlabSigma;
    const double per_area = kRamp * kRamp * mu0 * mu0 * sigma * d * d * d / 12.0; // W/m^2
    for (const int ratio : {1, 4}) {
        SCOPED_TRACE(ratio == 1 ? "lock-step" : "averaging");
        const voluna_test::TransientSlab c = ramped_slab(ratio == 1 ? 24 : 40);
        const int heat_steps = ratio == 1 ? 24 : 10;
        RunFolder run;
        write_ramped_slab(run, c, ratio * c.dt, heat_steps);
        const Outcome o = run_runnex(run.path(), {"3d", "output/Kor", "mp-qmst-hct"});
        ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
        EXPECT_NE(o.out.find(ratio == 1 ? "lock-step mode" : "averaging mode"), std::string::npos);
        const double side = 2.0 * d / c.layers; // the column's 2 x 2 bricks
        const double area = side * side, volume = area * d;
        const double rise = per_area * area * ratio * c.dt / volume; // K per heat step, rho c = 1
        const std::vector<double> means = mean_temperatures(run);
        ASSERT_EQ(means.size(), static_cast<std::size_t>(heat_steps + 1));
        EXPECT_EQ(means[0], 0.0);
        for (std::size_t l = means.size() - 4; l < means.size(); ++l)
            EXPECT_NEAR(means[l] - means[l - 1], rise, 0.01 * rise) << "heat step " << l;
        // Energy balance over the whole run, the start included: the heat the
        // slab gained equals the loss each field step delivered (printed per
        // step, 7 digits) times its dt, every field step taken by a heat step.
        const std::vector<double> losses = all_losses(o.out, "copper copper");
        ASSERT_EQ(losses.size(), static_cast<std::size_t>(c.steps)) << o.out;
        double delivered = 0.0;
        for (double p : losses)
            delivered += p * c.dt;
        const double gained = (means.back() - means.front()) * volume; // rho c = 1
        EXPECT_NEAR(gained, delivered, 1e-5 * delivered);
        // The field's own records: one per time point it stepped to.
        const std::string korres = read_file(run.path() / "output/Korqmst.korres");
        EXPECT_EQ(count_of(korres, "\nLABEL "), static_cast<std::size_t>(c.steps + 1)) << o.out;
    }
}

// mpirun -n 2: the transient magneto-thermal chain runs on rank 0 (the
// other joins MUMPS) and writes the one-rank result files of both analyses.
TEST(RunnexMultiphysics3d, TransientMagnetoThermalOnTwoRanksWritesTheOneRankFiles)
{
    const voluna_test::TransientSlab c = ramped_slab(6);
    RunFolder one, two;
    write_ramped_slab(one, c, 2.0 * c.dt, 3);
    write_ramped_slab(two, c, 2.0 * c.dt, 3);
    const Outcome first = run_runnex(one.path(), {"--quiet", "3d", "output/Kor", "mp-qmst-hct"});
    ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
    const Outcome o =
        run_runnex_ranks(two.path(), 2, {"--quiet", "3d", "output/Kor", "mp-qmst-hct"}, 300);
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    for (const char* name : {"output/Korqmst.korres", "output/Korhct.korres"}) {
        SCOPED_TRACE(name);
        const std::string korres = read_file(one.path() / name);
        ASSERT_FALSE(korres.empty());
        EXPECT_EQ(read_file(two.path() / name), korres);
    }
}

namespace {

// The magnet and conducting plate of the magneto-mechanical chain's unit
// test as "mp-qmst-elst": a 40 mm box of 4 x 4 x 4 cubes, the magnet in the
// middle of the bottom layer, the plate (the force domain, clamped at
// x = 0 and x = 40 mm) in the top layer, A = 0 on the six sides.
std::string transient_magnet_plate_json(const std::string& plate_mu)
{
    std::string walls;
    for (int side = 1; side <= 6; ++side)
        walls += std::string(side > 1 ? ", " : "") +
                 R"({"Dirichlet": {"geo_type": "p", "geo_id": )" + std::to_string(side) +
                 R"(, "name": "w)" + std::to_string(side) +
                 R"(", "v_type": "scalar const", "value": 0.0}})";
    return R"({"title": "plate", "Unit": "mm", "ProblemType": "mp-qmst-elst",
  "Domain": {"num": 3, "items": [
    {"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "magnet", "materialID": 2, "is_force": false, "is_eddycurrent": false},
    {"id": 3, "name": "plate", "materialID": 3, "is_force": true, "is_eddycurrent": true}]},
  "Material": {"num": 3, "items": [
    {"name": "air", "id": 1, "mu_r": 1.0, "YoungsModulus": 1e9, "PoissonsRatio": 0.3, "rho": 1},
    {"name": "magnet", "id": 2, "mu_r": 1.0, "YoungsModulus": 1.5e11, "PoissonsRatio": 0.3, "rho": 7500},
    {"name": "iron", "id": 3, "mu_r": )" +
           plate_mu + R"(, "sigma": 1e6, "YoungsModulus": 2e11, "PoissonsRatio": 0.3,
     "rho": 7800}]},
  "coupling": true, "coupling_info": {"type": "weak", "analysis": ["qmst", "elst"]},
  "qmst": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct", "direct": {"type": "mumps"},
      "time": {"apply": true, "dt": 1e-3, "steps": 2, "initial value": 0}}},
    "Boundary Condition": {"num": 6, "items": [)" +
           walls + R"(]},
    "Source": {"num": 1, "items": [{"PermanentMagnet": {"name": "m", "value": [0, 0, 8e5],
      "v_type": "vector const", "geo_type": "d", "geo_id": 2}}]}},
  "elst": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct", "direct": {"type": "mumps"}}},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "left", "v_type": "scalar const", "x": 0.0, "y": 0.0,
                     "z": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 2, "name": "right", "v_type": "scalar const", "x": 0.0, "y": 0.0,
                     "z": 0.0}}]}}})";
}

void write_transient_magnet_plate(const RunFolder& run, const std::string& plate_mu)
{
    voluna_test::write_box_domains_prbmsh(
        (run.path() / "output/Kor.prbmsh").string(), 4, 40.0, [](int i, int j, int k) {
            const bool centre = (i == 1 || i == 2) && (j == 1 || j == 2);
            return k == 3 ? 3 : k == 0 && centre ? 2 : 1;
        });
    write_file(run.path() / "output/Kor.json", transient_magnet_plate_json(plate_mu));
}

} // namespace

// mpirun -n 2: the transient magneto-mechanical chain, linear and with the
// plate's B-H curve (the Newton steps), runs on rank 0 (the other joins
// MUMPS) and writes the one-rank files: a magnetic record and an elastic
// record per time point.
TEST(RunnexMultiphysics3d, TransientMagnetoMechanicalOnTwoRanksWritesTheOneRankFiles)
{
    const std::string saturable =
        R"({"bh_curve": {"num": 4, "H": [0, 100, 1000, 1e5], "B": [0, 0.5, 1.2, 1.5]}})";
    for (const std::string& mu : {std::string("1000.0"), saturable}) {
        SCOPED_TRACE(mu);
        RunFolder one, two;
        write_transient_magnet_plate(one, mu);
        write_transient_magnet_plate(two, mu);
        const Outcome first =
            run_runnex(one.path(), {"--quiet", "3d", "output/Kor", "mp-qmst-elst"});
        ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
        const Outcome o =
            run_runnex_ranks(two.path(), 2, {"--quiet", "3d", "output/Kor", "mp-qmst-elst"}, 300);
        ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
        for (const char* name : {"output/Korqmst.korres", "output/Korelst.korres"}) {
            SCOPED_TRACE(name);
            const std::string korres = read_file(one.path() / name);
            EXPECT_EQ(count_of(korres, "\nLABEL "), 3u);
            EXPECT_EQ(read_file(two.path() / name), korres);
        }
    }
}

// The plate clamped on the bottom side, which it does not touch: the
// elastic analysis (the plate alone) is not held, and the run ends at its
// first elastic pass with the library's error naming the plate, on one
// rank and on two (the other rank ends with it).
TEST(RunnexMultiphysics3d, UnheldPlateIsRefusedOnOneAndTwoRanks)
{
    std::string doc = transient_magnet_plate_json("1000.0");
    for (const char* side : {R"("geo_id": 1, "name": "left")", R"("geo_id": 2, "name": "right")"}) {
        const std::size_t at = doc.find(side);
        ASSERT_NE(at, std::string::npos) << side;
        doc.replace(at + std::string(R"("geo_id": )").size(), 1, "5");
    }
    for (const int ranks : {1, 2}) {
        SCOPED_TRACE(ranks);
        RunFolder run;
        write_transient_magnet_plate(run, "1000.0");
        write_file(run.path() / "output/Kor.json", doc);
        const std::vector<std::string> args = {"--quiet", "3d", "output/Kor", "mp-qmst-elst"};
        const Outcome o = ranks == 1 ? run_runnex(run.path(), args)
                                     : run_runnex_ranks(run.path(), ranks, args, 300);
        EXPECT_EQ(o.exit_code, 3) << o.out << o.err;
        EXPECT_NE(
            o.err.find("runnex: library exception type 10 code 2: Elastostatic solver: the solid "
                       "of domain 3 is "
                       "not held: its fixed displacements leave 6 of its 6 rigid motions free"),
            std::string::npos)
            << o.err;
        EXPECT_FALSE(std::filesystem::exists(run.path() / "output/Korelst.korres"));
    }
}

namespace {

// The magnet and plate of "mp-qmst-elst" above as the magnetostatic chain
// of a swept problem: three samples of the frequency (which the field does
// not read).
std::string parametric_magnet_plate_json()
{
    std::string doc = transient_magnet_plate_json("1000.0");
    const auto replace = [&](const std::string& from, const std::string& to) {
        const std::size_t at = doc.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            doc.replace(at, from.size(), to);
    };
    replace(R"("ProblemType": "mp-qmst-elst",)",
            R"("ProblemType": "mp-ms-elst", "Frequency": {"param": 1},
  "Parametric": {"num": 1, "items": [{"id": 1, "name": "f", "range": [10, 30], "num_samples": 3,
                                      "sampling_type": "equal-spaced"}]},)");
    replace(R"(["qmst", "elst"])", R"(["ms", "elst"])");
    replace(R"("qmst": {)", R"("ms": {)");
    replace(R"(,
      "time": {"apply": true, "dt": 1e-3, "steps": 2, "initial value": 0})",
            "");
    return doc;
}

} // namespace

// The parametric magneto-mechanical chain: a magnetic and an elastic record
// per sample in each file, and mpirun -n 2 (rank 0 solves, the other joins
// MUMPS) writes the one-rank files.
TEST(RunnexMultiphysics3d, ParametricMagnetoMechanicalOnTwoRanksWritesTheOneRankFiles)
{
    RunFolder one, two;
    for (const RunFolder* run : {&one, &two}) {
        voluna_test::write_box_domains_prbmsh(
            (run->path() / "output/Kor.prbmsh").string(), 4, 40.0, [](int i, int j, int k) {
                const bool centre = (i == 1 || i == 2) && (j == 1 || j == 2);
                return k == 3 ? 3 : k == 0 && centre ? 2 : 1;
            });
        write_file(run->path() / "output/Kor.json", parametric_magnet_plate_json());
    }
    const Outcome first = run_runnex(one.path(), {"--quiet", "3d", "output/Kor", "mp-ms-elst"});
    ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
    const Outcome o =
        run_runnex_ranks(two.path(), 2, {"--quiet", "3d", "output/Kor", "mp-ms-elst"}, 300);
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    for (const char* name : {"output/Korms.korres", "output/Korelst.korres"}) {
        SCOPED_TRACE(name);
        const std::string korres = read_file(one.path() / name);
        EXPECT_EQ(count_of(korres, "\nLABEL "), 3u);
        EXPECT_EQ(read_file(two.path() / name), korres);
    }
}
