// runnex on the "mp-" chains: a round bar of radius a carrying a 50 Hz
// current of uniform density J (the skin depth, 60 mm, is six radii, so
// the loss density q = |J|^2 / (2 sigma) is uniform within 1e-4). The heat
// stage sees q as its source: with a convective surface the steady centre
// temperature is T_amb + q a / (2 h) + q a^2 / (4 k); an insulated bar
// warms by q / (rho c) per second.
#include "runnex_runs.h"

#include <gtest/gtest.h>

#include "ms_problem_files.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

using namespace runnex_test;

namespace {

constexpr double kRadius = 0.01;        // m
constexpr double kCurrent = 1000.0;     // A, peak
constexpr double kSigma = 1.4e6;        // S/m, stainless steel
constexpr double kFrequency = 50.0;     // Hz
constexpr double kConductivity = 16.0;  // W/(m K)
constexpr double kFilm = 1000.0;        // W/(m^2 K)
constexpr double kAmbient = 293.15;     // K
constexpr double kDensity = 7900.0;     // kg/m^3
constexpr double kHeatCapacity = 500.0; // J/(kg K)
constexpr int kRings = 16;              // outer ring of 101 sides: area/perimeter 5e-4 below a/2
const double kJ = kCurrent / (std::numbers::pi * kRadius * kRadius);
const double kLoss = kJ * kJ / (2.0 * kSigma); // W/m^3

constexpr const char* kEddyLine = "------------- calculate eddycurrent field -------------";
constexpr const char* kSteadyLine =
    "------------- calculate heat conduction steady field -------------";
constexpr const char* kTransientLine =
    "------------- calculate heat conduction transient field -------------";
constexpr const char* kVibrationLine =
    "------------- calculate forced vibration field -------------";
constexpr const char* kStaticLine = "------------- calculate MAGNETOSTATIC field -------------";
constexpr const char* kStaticMechLine = "------------- calculate MAGNETOSTATIC -------------";

std::string direct_solver(const std::string& time = "")
{
    return R"({"type": "direct", "direct": {"type": "mumps"})" + time + "}";
}

// The eddy-current sub-problem: A = 0 on the rim, the bar's current density.
std::string eddy_body()
{
    std::ostringstream s;
    s.precision(17);
    s << R"({"Problem Description": {"Solver": )" << direct_solver() << R"(},
  "Boundary Condition": {"num": 1, "items": [{"Dirichlet": {"geo_type": "p", "geo_id": 1,
      "name": "rim", "v_type": "scalar const", "value": 0.0}}]},
  "Source": {"num": 1, "items": [{"CurrentDensity": {"name": "J", "value": )"
      << kJ << R"(, "v_type": "scalar const", "geo_type": "d", "geo_id": 1}}]}})";
    return s.str();
}

std::string steady_heat_body()
{
    std::ostringstream s;
    s.precision(17);
    s << R"({"Problem Description": {"Solver": )" << direct_solver() << R"(},
  "Boundary Condition": {"num": 1, "items": [{"Mixed": {"geo_type": "p", "geo_id": 1, "name": "surface",
      "v_type": "scalar const", "Mix:Neumann": )"
      << kFilm << R"(, "Mix:Dirichlet": )" << kAmbient << "}}]}}";
    return s.str();
}

// No boundary condition: an insulated bar, from the ambient temperature.
std::string transient_heat_body(double dt, int steps)
{
    std::ostringstream s;
    s.precision(17);
    s << R"({"Problem Description": {"Solver": )"
      << direct_solver(R"(, "time": {"apply": true, "dt": )" + std::to_string(dt) +
                       R"(, "steps": )" + std::to_string(steps) + "}")
      << R"(},
  "InitialValueList": {"num": 1, "items": [{"InitialValue": {"value": )"
      << kAmbient << "}}]}}";
    return s.str();
}

// A coupled problem on the bar: analysis lists the two codes, bodies their
// sections in that order.
void write_bar(const RunFolder& run, const std::vector<std::string>& analysis,
               const std::vector<std::string>& bodies)
{
    std::ostringstream s;
    s.precision(17);
    s << R"({"title": "bar", "version": "v1.1", "Unit": "m", "Frequency": )" << kFrequency << R"(,
  "Domain": {"num": 1, "items": [{"id": 1, "name": "bar", "materialID": 1, "is_force": false,
      "is_eddycurrent": true}]},
  "Material": {"num": 1, "items": [{"name": "steel", "id": 1, "mu_r": 1.0, "sigma": )"
      << kSigma << R"(, "k": )" << kConductivity << R"(, "rho": )" << kDensity << R"(, "Cp": )"
      << kHeatCapacity << R"(, "eps_r": 1.0, "YoungsModulus": 2.0e11, "PoissonsRatio": 0.3}]},
  "coupling": true, "coupling_info": {"type": "weak", "analysis": [)";
    for (std::size_t i = 0; i < analysis.size(); ++i)
        s << (i ? ", " : "") << '"' << analysis[i] << '"';
    s << "]}";
    for (std::size_t i = 0; i < analysis.size(); ++i)
        s << ",\n  \"" << analysis[i] << "\": " << bodies[i];
    s << "}\n";
    // Coordinates in mm, read under "m".
    ms_files::write_prbmsh((run.path() / "output" / "Kor.prbmsh").string(),
                           ms_files::coax(kRings, kRings, 1000.0 * kRadius / kRings));
    write_file(run.path() / "output" / "Kor.json", s.str());
}

// A clamped rim for the elastic sub-problems.
std::string elastic_body()
{
    return std::string(R"({"Problem Description": {"Solver": )") + direct_solver() + R"(},
  "Boundary Condition": {"num": 1, "items": [{"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "clamp",
      "v_type": "scalar const", "x": 0.0, "y": 0.0}}]}})";
}

// Nodal temperatures of step block of the heat sub-problem's result file.
std::vector<double> temperatures(const RunFolder& run, const char* file, int block)
{
    return korres_nodal_values(read_file(run.path() / "output" / file), block);
}

} // namespace

TEST(RunnexMultiphysics, EddyLossHeatsABarToTheClosedForm)
{
    RunFolder run;
    write_bar(run, {"qms", "hcs"}, {eddy_body(), steady_heat_body()});
    const Outcome o = run_runnex(run.path(), {"2d", "output/Kor", "mp-qms-hcs"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    const std::vector<double> t = temperatures(run, "Korhcs.korres", 0);
    ASSERT_FALSE(t.empty());
    const double surface = kLoss * kRadius / (2.0 * kFilm);
    const double conduction = kLoss * kRadius * kRadius / (4.0 * kConductivity);
    // Node 0 is the centre. The 101-gon's area over perimeter lies 5e-4
    // below a / 2 and the loss density varies by 2e-4 over the bar: the
    // rise is met to 1e-3.
    EXPECT_NEAR(t[0] - kAmbient, surface + conduction, 1e-3 * (surface + conduction));
    // The rim (the last ring's nodes) sits at the film's rise.
    EXPECT_NEAR(t.back() - kAmbient, surface, 1e-3 * surface);
}

// The magnetostatic stage of "mp-ms-hcs" carries the same density as a
// direct current: its loss J^2 / sigma, twice the eddy stage's time
// average, heats the bar to T_amb + q a / (2 h) + q a^2 / (4 k) (the
// heat stage took no loss from it and stayed at the ambient). The density
// is uniform: the 101-gon's rim alone is met to 1e-3. Under mpirun -n 2
// rank 0 runs the chain and writes the same file.
TEST(RunnexMultiphysics, DirectCurrentOfTheMagnetostaticStageHeatsTheBarOnOneAndTwoRanks)
{
    RunFolder one, two;
    write_bar(one, {"ms", "hcs"}, {eddy_body(), steady_heat_body()});
    write_bar(two, {"ms", "hcs"}, {eddy_body(), steady_heat_body()});
    const Outcome o = run_runnex(one.path(), {"2d", "output/Kor", "mp-ms-hcs"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    const std::vector<double> t = temperatures(one, "Korhcs.korres", 0);
    ASSERT_FALSE(t.empty());
    const double q = kJ * kJ / kSigma;
    const double surface = q * kRadius / (2.0 * kFilm);
    const double conduction = q * kRadius * kRadius / (4.0 * kConductivity);
    EXPECT_NEAR(t[0] - kAmbient, surface + conduction, 1e-3 * (surface + conduction));
    EXPECT_NEAR(t.back() - kAmbient, surface, 1e-3 * surface);

    const Outcome shared = run_runnex_ranks(two.path(), 2, {"2d", "output/Kor", "mp-ms-hcs"}, 300);
    ASSERT_EQ(shared.exit_code, 0) << shared.out << shared.err;
    EXPECT_EQ(read_file(two.path() / "output" / "Korhcs.korres"),
              read_file(one.path() / "output" / "Korhcs.korres"));
}

namespace {

constexpr double kSleeveRadius = 0.02;       // m
constexpr double kSleeveConductivity = 20.0; // W/(m K)
constexpr double kSleeveAmbient = 300.0;     // K

// A conductor (domain 1) in an insulating sleeve (domain 2, no
// conductivity), its field sub-problem code with its body, the steady heat
// stage with its "Problem Description" and the film on panel film.
std::string sleeved_document(const std::string& head, const char* code, const std::string& body,
                             const std::string& heat_description, int film)
{
    std::ostringstream s;
    s.precision(17);
    s << R"({"title": "sleeved bar", "version": "v1.1", "Unit": "m",)" << head << R"(
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "bar", "materialID": 1, "is_force": false, "is_eddycurrent": true},
    {"id": 2, "name": "sleeve", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [
    {"name": "steel", "id": 1, "mu_r": 1.0, "sigma": )"
      << kSigma << R"(, "k": )" << kConductivity << R"(},
    {"name": "insulation", "id": 2, "mu_r": 1.0, "sigma": 0.0, "k": )"
      << kSleeveConductivity << R"(}]},
  "coupling": true, "coupling_info": {"type": "weak", "analysis": [")"
      << code << R"(", "hcs"]},
  ")" << code
      << R"(": )" << body << R"(,
  "hcs": {"Problem Description": )"
      << heat_description << R"(,
    "Boundary Condition": {"num": 1, "items": [{"Mixed": {"geo_type": "p", "geo_id": )"
      << film << R"(, "name": "surface",
      "v_type": "scalar const", "Mix:Neumann": )"
      << kFilm << R"(, "Mix:Dirichlet": )" << kSleeveAmbient << "}}]}}}\n";
    return s.str();
}

// The bar in the sleeve to kSleeveRadius, cooled by the film on the
// sleeve's surface; the chain also reports the eddy-current stage's
// "Total_OhmLoss" (W/m).
ms_files::Mesh write_sleeved_bar(const RunFolder& run)
{
    const std::string frequency = R"( "Frequency": )" + std::to_string(kFrequency) + ",";
    const std::string json = sleeved_document(frequency, "qms", eddy_body(),
                                              R"({"Solver": )" + direct_solver() + "}", 1);
    // Rings of 0.625 mm: the bar's 16, the sleeve's 16 more.
    const ms_files::Mesh mesh = ms_files::coax(kRings, 2 * kRings, 1000.0 * kRadius / kRings);
    ms_files::write_prbmsh((run.path() / "output" / "Kor.prbmsh").string(), mesh);
    write_file(run.path() / "output" / "Kor.json", json);
    write_file(run.path() / "output" / "postprocessing.json",
               R"({"postprocessing_1": {"type": "GlobalQuantity",
                   "GlobalQuantity": {"name": "Total_OhmLoss"}, "physics": "qms"}})");
    return mesh;
}

// h times the integral of T - T_amb over the rim (W/m): the P1 trapezoid
// over its edges, as the film's terms integrate it.
double convected(const ms_files::Mesh& mesh, const std::vector<double>& t)
{
    double sum = 0.0;
    for (const ms_files::Triangle& tri : mesh.triangles) {
        if (tri.ref[2] != ms_files::kOuterRim)
            continue;
        const auto& p = mesh.nodes[static_cast<std::size_t>(tri.b)];
        const auto& q = mesh.nodes[static_cast<std::size_t>(tri.c)];
        const double length = 1e-3 * std::hypot(q[0] - p[0], q[1] - p[1]);
        sum += kFilm * length *
               (0.5 * (t[static_cast<std::size_t>(tri.b)] + t[static_cast<std::size_t>(tri.c)]) -
                kSleeveAmbient);
    }
    return sum;
}

} // namespace

// The bar of radius a inside a sleeve of conductivity k2 to radius b with
// the film h outside: its centre is at T_amb + Q / (2 pi b h) + Q ln(b/a) /
// (2 pi k2) + Q / (4 pi k1) for the bar's loss Q per metre, and in the
// steady state the film carries Q away. The heat stage took the points'
// loss over the sleeve's first ring too (the mean over the bar's
// triangles on the interface): 6 % more heat than the eddy-current stage
// reported, the centre 4.7 % of its rise too hot. Now the film carries the
// reported loss within the table's 7 digits and the centre is within 0.5 %
// of the rise (0.03 % on this mesh; the polygons' rims). Under mpirun -n 2
// rank 0 runs the chain and writes the same file.
TEST(RunnexMultiphysics, SleevedBarGivesOffTheEddyLossOnOneAndTwoRanks)
{
    RunFolder one, two;
    const ms_files::Mesh mesh = write_sleeved_bar(one);
    write_sleeved_bar(two);
    const Outcome o = run_runnex(one.path(), {"2d", "output/Kor", "mp-qms-hcs"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    const double Q = last_number(read_file(one.path() / "output/table_Total_OhmLoss_POST1.txt"));
    ASSERT_GT(Q, 0.0);
    const std::vector<double> t = temperatures(one, "Korhcs.korres", 0);
    ASSERT_EQ(t.size(), mesh.nodes.size());
    EXPECT_NEAR(convected(mesh, t), Q, 1e-6 * Q);
    const double rise =
        Q / (2.0 * std::numbers::pi * kSleeveRadius * kFilm) +
        Q * std::log(kSleeveRadius / kRadius) / (2.0 * std::numbers::pi * kSleeveConductivity) +
        Q / (4.0 * std::numbers::pi * kConductivity);
    EXPECT_NEAR(t[0] - kSleeveAmbient, rise, 5e-3 * rise);

    const Outcome shared = run_runnex_ranks(two.path(), 2, {"2d", "output/Kor", "mp-qms-hcs"}, 300);
    ASSERT_EQ(shared.exit_code, 0) << shared.out << shared.err;
    EXPECT_EQ(read_file(two.path() / "output" / "Korhcs.korres"),
              read_file(one.path() / "output" / "Korhcs.korres"));
}

namespace {

constexpr int kAxisColumns = 32; // 0.625 mm each: the cylinder's 16, the sleeve's 16
constexpr int kAxisRows = 2;
constexpr double kSlabHeight = 2e-3; // m along the axis, its ends insulated

// The cylinder of radius kRadius (domain 1, carrying kJ around the axis)
// in the sleeve to kSleeveRadius (domain 2), a slab of kSlabHeight in an
// axisymmetric "mp-ms-hcs": A = 0 and the film on the sleeve's surface
// (panel 2), the axis (panel 4) and the slab's faces free. The
// magnetostatic stage reports its "Total_OhmLoss" (W).
void write_axisymmetric_cylinder(const RunFolder& run)
{
    const std::string axisymmetric =
        R"({"Formulation": {"type": "primal", "axisymmetric": true}, "Solver": )" +
        direct_solver() + "}";
    std::ostringstream body;
    body.precision(17);
    body << R"({"Problem Description": )" << axisymmetric << R"(,
    "Boundary Condition": {"num": 1, "items": [{"Dirichlet": {"geo_type": "p", "geo_id": 2,
      "name": "rim", "v_type": "scalar const", "value": 0.0}}]},
    "Source": {"num": 1, "items": [{"CurrentDensity": {"name": "J", "value": )"
         << kJ << R"(, "v_type": "scalar const", "geo_type": "d", "geo_id": 1}}]}})";
    const std::string json = sleeved_document("", "ms", body.str(), axisymmetric, 2);
    // Coordinates in mm, read under "m": x the radius, y along the axis.
    ms_files::write_prbmsh(
        (run.path() / "output" / "Kor.prbmsh").string(),
        ms_files::rectangle(kAxisColumns, kAxisRows, 1e3 * kSleeveRadius, 1e3 * kSlabHeight,
                            [](double x, double) { return x < 1e3 * kRadius ? 1 : 2; }));
    write_file(run.path() / "output" / "Kor.json", json);
    write_file(run.path() / "output" / "postprocessing.json",
               R"({"postprocessing_1": {"type": "GlobalQuantity",
                   "GlobalQuantity": {"name": "Total_OhmLoss"}, "physics": "ms"}})");
}

} // namespace

// The Joule-heated cylinder about its axis: q = J^2 / sigma in it, its loss
// Q = q pi a^2 H over the slab's height H, its centre at T_amb + Q' / (2 pi
// b h) + Q' ln(b / a) / (2 pi k2) + Q' / (4 pi k1) with Q' = Q / H, and in
// the steady state the film carries Q away: 2 pi b h times the integral
// of T - T_amb over the sleeve's surface. The reported loss was the plain
// integral of q over the section (144.7 W/m for 4.547 W), and the heat
// source at the interface the plain-area mean: the film carried 0.16 %
// more heat than the loss. Now the loss is the closed form's and the film
// carries it within the table's 7 digits, the centre within 0.5 % of its
// rise (0.25 %: P1 on rings of 0.625 mm). Under mpirun -n 2 rank 0 runs
// the chain and writes the same file.
TEST(RunnexMultiphysics, AxisymmetricJouleHeatedCylinderGivesOffItsLossOnOneAndTwoRanks)
{
    RunFolder one, two;
    write_axisymmetric_cylinder(one);
    write_axisymmetric_cylinder(two);
    const Outcome o = run_runnex(one.path(), {"2d", "output/Kor", "mp-ms-hcs"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    const double q = kJ * kJ / kSigma;
    const double exact = q * std::numbers::pi * kRadius * kRadius * kSlabHeight;
    const double Q = last_number(read_file(one.path() / "output/table_Total_OhmLoss_POST1.txt"));
    EXPECT_NEAR(Q, exact, 1e-6 * exact);
    const std::vector<double> t = temperatures(one, "Korhcs.korres", 0);
    ASSERT_EQ(t.size(), static_cast<std::size_t>((kAxisColumns + 1) * (kAxisRows + 1)));
    double rim = 0.0; // the trapezoid of T - T_amb along the surface, as the film's terms take it
    for (int j = 0; j < kAxisRows; ++j) {
        const auto at = [&](int row) {
            return t[static_cast<std::size_t>(row * (kAxisColumns + 1) + kAxisColumns)];
        };
        rim += 0.5 * (at(j) + at(j + 1)) - kSleeveAmbient;
    }
    rim *= kSlabHeight / kAxisRows;
    EXPECT_NEAR(2.0 * std::numbers::pi * kSleeveRadius * kFilm * rim, Q, 1e-6 * Q);
    const double per_metre = exact / kSlabHeight;
    const double rise = per_metre / (2.0 * std::numbers::pi * kSleeveRadius * kFilm) +
                        per_metre * std::log(kSleeveRadius / kRadius) /
                            (2.0 * std::numbers::pi * kSleeveConductivity) +
                        per_metre / (4.0 * std::numbers::pi * kConductivity);
    EXPECT_NEAR(t[0] - kSleeveAmbient, rise, 5e-3 * rise);

    const Outcome shared = run_runnex_ranks(two.path(), 2, {"2d", "output/Kor", "mp-ms-hcs"}, 300);
    ASSERT_EQ(shared.exit_code, 0) << shared.out << shared.err;
    EXPECT_EQ(read_file(two.path() / "output" / "Korhcs.korres"),
              read_file(one.path() / "output" / "Korhcs.korres"));
}

TEST(RunnexMultiphysics, InsulatedBarWarmsAtLossOverHeatCapacity)
{
    RunFolder run;
    constexpr double dt = 10.0; // s
    constexpr int steps = 5;
    write_bar(run, {"qms", "hct"}, {eddy_body(), transient_heat_body(dt, steps)});
    const Outcome o = run_runnex(run.path(), {"2d", "output/Kor", "mp-qms-hct"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    const double rate = kLoss / (kDensity * kHeatCapacity); // K/s
    for (int step : {0, 1, steps}) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        const std::vector<double> t = temperatures(run, "Korhct.korres", step);
        ASSERT_FALSE(t.empty());
        // Without losses through the surface the mean rises exactly; the
        // 2e-4 spread of the loss density moves the centre by less.
        for (std::size_t node : {std::size_t{0}, t.size() - 1})
            EXPECT_NEAR(t[node] - kAmbient, rate * dt * step, 1e-3 * rate * dt * steps)
                << "node " << node;
    }
}

TEST(RunnexMultiphysics, EachChainPrintsItsStageLines)
{
    struct Case {
        const char* code;
        std::vector<std::string> analysis, bodies;
        std::vector<const char*> lines; // in order
        std::vector<const char*> absent;
        std::vector<const char*> files = {}; // result files each sub-problem keeps apart
    };
    const Case cases[] = {
        {"mp-qms-hcs",
         {"qms", "hcs"},
         {eddy_body(), steady_heat_body()},
         {kEddyLine, kSteadyLine},
         {kTransientLine, kVibrationLine},
         {"Korqms.korres", "Korhcs.korres"}},
        {"mp-qms-hct",
         {"qms", "hct"},
         {eddy_body(), transient_heat_body(1.0, 1)},
         {kEddyLine, kTransientLine},
         {kSteadyLine},
         {"Korqms.korres", "Korhct.korres"}},
        {"mp-qms-fvbr",
         {"qms", "fvbr"},
         {eddy_body(), elastic_body()},
         {kEddyLine, kVibrationLine},
         {kSteadyLine, kStaticMechLine}},
        // Magnetostatics then stationary elasticity, which has no line.
        {"mp-ms-elst",
         {"ms", "elst"},
         {eddy_body(), elastic_body()},
         {kStaticMechLine},
         {kEddyLine, kVibrationLine}},
        // Transient heat first, then the magnetostatic solve of sub-problem 0.
        {"mp-qmst-hct",
         {"ms", "hct"},
         {eddy_body(), transient_heat_body(1.0, 1)},
         {kStaticLine, kTransientLine},
         {kEddyLine, kSteadyLine},
         {"Korms.korres", "Korhct.korres"}},
        // A steady-current and heat coupling is of kind 3: nothing runs.
        {"mp-qms-hcs",
         {"sc", "hcs"},
         {steady_heat_body(), steady_heat_body()},
         {},
         {kEddyLine, kSteadyLine, kStaticMechLine}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.code << " on " << c.analysis[0] << " + " << c.analysis[1]);
        RunFolder run;
        write_bar(run, c.analysis, c.bodies);
        const Outcome o = run_runnex(run.path(), {"2d", "output/Kor", c.code});
        ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
        std::size_t at = 0;
        for (const char* line : c.lines) {
            EXPECT_EQ(count_of(o.out, line), 1u) << line;
            const std::size_t found = o.out.find(line, at);
            EXPECT_NE(found, std::string::npos) << line << " out of order";
            at = found == std::string::npos ? at : found;
        }
        for (const char* line : c.absent)
            EXPECT_EQ(count_of(o.out, line), 0u) << line;
        EXPECT_EQ(count_of(o.out, kSolvedLine), 1u);
        for (const char* file : c.files)
            EXPECT_TRUE(fs::exists(run.path() / "output" / file)) << file;
    }
}

// The chains whose stages share only the mesh: each stage's own closed form.
// Magnetostatics of the bar: A(r) = mu0 J (a^2 - r^2) / 4 with A = 0 on the
// rim, so A at the centre (node 0) is mu0 J a^2 / 4.
TEST(RunnexMultiphysics, ChainsWithoutATransferSolveEachStageOnItsOwn)
{
    const double centre = 4e-7 * std::numbers::pi * kJ * kRadius * kRadius / 4.0;
    struct Case {
        const char* code;
        std::vector<std::string> analysis, bodies;
        const char* second; // the second stage's result file
        int block;          // its last step
    };
    const Case cases[] = {
        // Transient heat first on an insulated bar without sources: it keeps
        // its initial temperature; then the magnetostatic step.
        {"mp-qmst-hct",
         {"ms", "hct"},
         {eddy_body(), transient_heat_body(10.0, 2)},
         "Korhct.korres",
         2},
        // Magnetostatics, then a clamped bar without loads: no displacement.
        {"mp-ms-elst", {"ms", "elst"}, {eddy_body(), elastic_body()}, "Korelst.korres", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        RunFolder run;
        write_bar(run, c.analysis, c.bodies);
        const Outcome o = run_runnex(run.path(), {"2d", "output/Kor", c.code});
        ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
        const std::vector<double> a = temperatures(run, "Korms.korres", 0);
        ASSERT_FALSE(a.empty());
        // P1 on the 101-gon: the nodal potential is met to 1e-3.
        EXPECT_NEAR(a[0], centre, 1e-3 * centre);
        EXPECT_NEAR(a.back(), 0.0, 1e-12 * centre) << "the rim";
        const std::vector<double> second = temperatures(run, c.second, c.block);
        ASSERT_FALSE(second.empty());
        const double expected = std::string(c.code) == "mp-qmst-hct" ? kAmbient : 0.0;
        for (double v : second)
            EXPECT_NEAR(v, expected, 1e-9 * kAmbient);
    }
}

// A stage whose entry does not solve its formulation (here "dual": no
// in-plane field for the magnetic stages, none at all for forced
// vibration) ends the chain: its "Error:" line, no later stage, no success
// marker, the library's exception.
TEST(RunnexMultiphysics, AStageWhoseFormulationIsNotSolvedEndsTheChain)
{
    const auto dual = [](std::string body) {
        const std::string head = R"("Problem Description": {)";
        return body.insert(body.find(head) + head.size(), R"("Formulation": {"type": "dual"}, )");
    };
    constexpr const char* kHLine =
        "Error: the h formulation solver with edge element is not implemented!";
    struct Case {
        const char* code;
        std::vector<std::string> analysis, bodies;
        const char* error; // the stage entry's line
        const char* stage; // the exception's subject
        const char* later; // the line of the stage that must not run
    };
    const Case cases[] = {
        {"mp-qms-hcs",
         {"qms", "hcs"},
         {dual(eddy_body()), steady_heat_body()},
         kHLine,
         "Multiphysics eddy-current stage",
         kSteadyLine},
        {"mp-ms-elst",
         {"ms", "elst"},
         {dual(eddy_body()), elastic_body()},
         kHLine,
         "Multiphysics magnetostatic stage",
         nullptr},
        {"mp-qms-fvbr",
         {"qms", "fvbr"},
         {eddy_body(), dual(elastic_body())},
         "Error: forced vibration solver: formulation 1 is not solved",
         "Multiphysics forced-vibration stage",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        RunFolder run;
        write_bar(run, c.analysis, c.bodies);
        const Outcome o = run_runnex(run.path(), {"2d", "output/Kor", c.code});
        EXPECT_EQ(o.exit_code, 3) << o.out << o.err;
        EXPECT_EQ(count_of(o.out, c.error), 1u) << o.out;
        EXPECT_NE(o.err.find(std::string("library exception type 2 code 1040007: ") + c.stage +
                             ": formulation 1 was not solved"),
                  std::string::npos)
            << o.err;
        if (c.later) {
            EXPECT_EQ(count_of(o.out, c.later), 0u);
        }
        EXPECT_EQ(count_of(o.out, kSolvedLine), 0u);
    }
}
