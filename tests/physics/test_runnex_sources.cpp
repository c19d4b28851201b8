// runnex on lumped sources of domains: a "Current" on an eddy-current
// conductor is its total current, so that the skin effect redistributes it.
// A copper bar of radius a = 10 mm carries 1 kA (peak) at 50 Hz inside an
// air ring to 20 mm with A = 0 on the rim; its loss per metre is
// |I|^2 Re Z' / 2 with the internal impedance of a round wire
// Z' = k J0(ka) / (2 pi a sigma J1(ka)), k^2 = -j omega mu0 sigma.
#include <gtest/gtest.h>

#include "ms_problem_files.h"
#include "runnex_runs.h"

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

namespace {

using runnex_test::read_file;
using runnex_test::run_runnex;
using runnex_test::RunFolder;
using cplx = std::complex<double>;

constexpr double kMu0 = 4e-7 * std::numbers::pi; // H/m
constexpr double kSigmaCopper = 5.8e7;           // S/m

// J_n(z) by its power series; |z| < 3 here, so 40 terms are exact to rounding.
cplx bessel_j(int n, cplx z)
{
    cplx term = std::pow(z / 2.0, n);
    for (int k = 1; k <= n; ++k)
        term /= static_cast<double>(k);
    cplx sum = term;
    for (int m = 1; m < 40; ++m) {
        term *= -(z * z / 4.0) / static_cast<double>(m * (m + n));
        sum += term;
    }
    return sum;
}

// Loss per metre (W/m) of a round wire of radius a (m) carrying the peak current I (A).
double round_wire_loss(double a, double sigma, double frequency, double I)
{
    const double omega = 2.0 * std::numbers::pi * frequency;
    const cplx k = std::sqrt(cplx(0.0, -omega * kMu0 * sigma));
    const cplx z =
        k * bessel_j(0, k * a) / (2.0 * std::numbers::pi * a * sigma * bessel_j(1, k * a));
    return 0.5 * I * I * z.real();
}

// The bar in its air ring (A = 0 on the rim) as the problem "code":
// "Frequency" or other keys in head, the code's "Problem Description" and
// the Current item's value with its "v_type".
std::string bar_document(const char* head, const char* code, const char* description,
                         const std::string& current)
{
    char text[2048];
    std::snprintf(text, sizeof text, R"js({"title": "copper bar", "version": "v1.1", "Unit": "mm",%s
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "bar", "materialID": 1, "is_force": false, "is_eddycurrent": true},
    {"id": 2, "name": "air", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [
    {"name": "copper", "id": 1, "mu_r": 1.0, "sigma": %.17g},
    {"name": "air", "id": 2, "mu_r": 1.0}]},
  "ProblemType": "%s",
  "%s": {"Problem Description": %s,
    "Source": {"num": 1, "items": [
      {"Current": {"name": "I", %s, "geo_type": "d", "geo_id": 1}}]},
    "Boundary Condition": {"num": 1, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "rim", "v_type": "scalar const", "value": 0.0}}]}}})js",
                  head, kSigmaCopper, code, code, description, current.c_str());
    return text;
}

std::string bar_json(double current)
{
    char value[64];
    std::snprintf(value, sizeof value, R"("value": %.17g, "v_type": "scalar const")", current);
    return bar_document(R"( "Frequency": 50.0,)", "qms",
                        R"({"Solver": {"type": "direct", "direct": {"type": "mumps"}}})", value);
}

} // namespace

TEST(RunnexSources, CurrentOfACopperBarLosesWhatTheBesselSolutionGives)
{
    RunFolder run;
    const double a = 10.0, h = 0.5; // mm
    ms_files::write_prbmsh((run.path() / "output/Kor.prbmsh").string(), ms_files::coax(20, 40, h));
    ms_files::write_text((run.path() / "output/Kor.json").string(), bar_json(1000.0));
    ms_files::write_text(
        (run.path() / "output/postprocessing.json").string(),
        R"({"postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "Total_OhmLoss"}}})");
    const runnex_test::Outcome o = run_runnex(run.path(), {"2d", "output/Kor", "qms"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    EXPECT_EQ(o.out.find("Warning: source"), std::string::npos) << o.out;
    const std::string table = read_file(run.path() / "output/table_Total_OhmLoss_POST1.txt");
    const std::size_t value = table.rfind('\n', table.size() - 2);
    ASSERT_NE(value, std::string::npos) << table;
    // Global quantities are for a depth of one unit (thickness 1 in "mm").
    const double loss = 1e3 * std::strtod(table.c_str() + value + 1, nullptr);
    const double exact = round_wire_loss(a * 1e-3, kSigmaCopper, 50.0, 1000.0);
    const double dc = 0.5 * 1000.0 * 1000.0 / (kSigmaCopper * std::numbers::pi * 1e-4);
    // a / delta = 1.07: the skin effect adds 2.7 % to the DC loss, so 1 %
    // tells a redistributed current from a uniform one.
    EXPECT_GT(exact, 1.02 * dc);
    EXPECT_NEAR(loss, exact, 1e-2 * exact) << table;
}

namespace {

// A step current I into the bar at t = 0+ (the transient "qmst"): its
// voltage per length is u(t) = R I [1 + sum_n exp(-j1n^2 t / tau)] with
// R = 1 / (sigma pi a^2), tau = mu0 sigma a^2 and j1n the zeros of J1.
constexpr double kJ1Zeros[] = {3.8317059702,  7.0155866698,  10.1734681351, 13.3236919363,
                               16.4706300509, 19.6158585105, 22.7600843806, 25.9036720876,
                               29.0468285349, 32.1896799110};

double step_voltage(double a, double sigma, double I, double t)
{
    const double tau = kMu0 * sigma * a * a;
    double sum = 1.0;
    for (double j : kJ1Zeros)
        sum += std::exp(-j * j * t / tau);
    return I * sum / (sigma * std::numbers::pi * a * a);
}

std::string stepped_bar_json(double dt, int steps)
{
    char description[256];
    std::snprintf(description, sizeof description, R"({"Formulation": {"type": "primal"},
      "Solver": {"type": "direct", "direct": {"type": "mumps"}, "time": {"apply": true, "dt": %.17g, "steps": %d}}})",
                  dt, steps);
    return bar_document("", "qmst", description,
                        R"js("value": "1000*(t>0)", "v_type": "expression")js");
}

// The voltage lines of a run, in order.
std::vector<std::string> voltage_lines(const std::string& out)
{
    std::vector<std::string> lines;
    const std::string start = " voltage of conductor I (domain 1) = ";
    for (std::size_t at = out.find(start); at != std::string::npos; at = out.find(start, at + 1))
        lines.push_back(out.substr(at, out.find('\n', at) - at));
    return lines;
}

void write_stepped_bar(const RunFolder& run, double dt, int steps)
{
    ms_files::write_prbmsh((run.path() / "output/Kor.prbmsh").string(),
                           ms_files::coax(8, 16, 1.25));
    ms_files::write_text((run.path() / "output/Kor.json").string(), stepped_bar_json(dt, steps));
    ms_files::write_text(
        (run.path() / "output/postprocessing.json").string(),
        R"({"postprocessing_1": {"type": "Table", "Table": {"name": "Total_OhmLoss", "row_parameter": 1,
                               "num_col": 1, "columns": [{"name": "Total_OhmLoss"}]}}})");
}

// The (time, value) rows of a table.
std::vector<std::pair<double, double>> table_rows(const std::string& table)
{
    std::vector<std::pair<double, double>> rows;
    std::size_t start = 0;
    for (std::size_t end; (end = table.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = table.substr(start, end - start);
        double x = 0.0, v = 0.0;
        char rest = 0;
        if (line.find('.') != std::string::npos &&
            std::sscanf(line.c_str(), "%lf %lf %c", &x, &v, &rest) == 2)
            rows.emplace_back(x, v);
    }
    return rows;
}

} // namespace

TEST(RunnexSources, StepCurrentIntoACopperBarOnOneAndTwoRanks)
{
    const double a = 0.01;
    const double tau = kMu0 * kSigmaCopper * a * a;
    const double dt = tau / 400.0;
    const int steps = 200; // to tau / 2
    RunFolder one, two;
    write_stepped_bar(one, dt, steps);
    write_stepped_bar(two, dt, steps);
    const runnex_test::Outcome alone =
        run_runnex(one.path(), {"--quiet", "2d", "output/Kor", "qmst"});
    ASSERT_EQ(alone.exit_code, 0) << alone.out << alone.err;
    const std::vector<std::string> lines = voltage_lines(alone.out);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(steps)) << alone.out;
    for (int n : {40, 100, 200}) { // t = tau / 10, tau / 4, tau / 2
        const std::string& line = lines[static_cast<std::size_t>(n) - 1];
        const double u = std::strtod(line.c_str() + line.find('=') + 1, nullptr);
        const double exact = step_voltage(a, kSigmaCopper, 1000.0, n * dt);
        EXPECT_NEAR(u, exact, 2e-2 * exact) << line;
    }
    // The loss per metre of each level: P(t) = R I^2 [1 + sum_n exp(-2 j1n^2 t / tau)]
    // (J(r, t) = I / (pi a^2) [1 + sum_n J0(j1n r / a) / J0(j1n) exp(-j1n^2 t / tau)],
    // the J0(j1n r / a) orthogonal), in W/m.
    const std::string table = read_file(one.path() / "output/table_time_Total_OhmLoss.txt");
    const auto rows = table_rows(table);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(steps) + 1) << table;
    EXPECT_EQ(rows[0].second, 0.0);
    for (int n : {40, 100, 200}) {
        double sum = 1.0;
        for (double j : kJ1Zeros)
            sum += std::exp(-2.0 * j * j * n * dt / tau);
        const double loss = 1000.0 * 1000.0 * sum / (kSigmaCopper * std::numbers::pi * a * a);
        EXPECT_NEAR(rows[static_cast<std::size_t>(n)].second, loss, 1e-2 * loss) << "step " << n;
    }
    const runnex_test::Outcome o =
        runnex_test::run_runnex_ranks(two.path(), 2, {"--quiet", "2d", "output/Kor", "qmst"}, 300);
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    EXPECT_EQ(voltage_lines(o.out), lines);
    const std::string levels = read_file(one.path() / "output/Kor0.korres");
    EXPECT_FALSE(levels.empty());
    EXPECT_EQ(read_file(two.path() / "output/Kor0.korres"), levels);
    EXPECT_EQ(read_file(two.path() / "output/table_time_Total_OhmLoss.txt"), table);
}

namespace {

// The document of the bar with its "Unit" and head keys put in place of "mm".
std::string in_unit(std::string text, const char* unit_and_head)
{
    const std::string mm = R"("Unit": "mm",)";
    text.replace(text.find(mm), mm.size(), unit_and_head);
    return text;
}

// The value of a "GlobalQuantity" file without a parameter.
double global_value(const std::string& table)
{
    const std::size_t value = table.rfind('\n', table.size() - 2);
    return value == std::string::npos ? 0.0 : std::strtod(table.c_str() + value + 1, nullptr);
}

} // namespace

// A time-harmonic loss is a time average, the same at every "phase": the
// bar's driving density (its current over its area) is seen at the
// requested instant as its induced field is. (The density stayed at omega
// t = 0 while the field turned: 152.2 W/m at 90 degrees, 5.5 W/m at -45,
// for the 28.19 W/m at 0.)
// Under mpirun -n 2 the same losses; the tables' 7 digits bound them.
TEST(RunnexSources, LossOfTheBarIsTheSameAtEveryPhaseOnOneAndTwoRanks)
{
    const double exact = round_wire_loss(0.01, kSigmaCopper, 50.0, 1000.0);
    RunFolder one, two;
    for (const RunFolder* run : {&one, &two}) {
        ms_files::write_prbmsh((run->path() / "output/Kor.prbmsh").string(),
                               ms_files::coax(20, 40, 0.5));
        ms_files::write_text((run->path() / "output/Kor.json").string(), bar_json(1000.0));
        ms_files::write_text((run->path() / "output/postprocessing.json").string(), R"({
  "postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "Total_OhmLoss"}},
  "postprocessing_2": {"type": "GlobalQuantity", "phase": 90, "GlobalQuantity": {"name": "Total_OhmLoss"}},
  "postprocessing_3": {"type": "GlobalQuantity", "phase": -45, "GlobalQuantity": {"name": "Total_OhmLoss"}}})");
    }
    const runnex_test::Outcome alone = run_runnex(one.path(), {"2d", "output/Kor", "qms"});
    ASSERT_EQ(alone.exit_code, 0) << alone.out << alone.err;
    const runnex_test::Outcome shared =
        runnex_test::run_runnex_ranks(two.path(), 2, {"2d", "output/Kor", "qms"}, 300);
    ASSERT_EQ(shared.exit_code, 0) << shared.out << shared.err;
    for (const RunFolder* run : {&one, &two}) {
        SCOPED_TRACE(run == &one ? "alone" : "two ranks");
        // W per mm of depth.
        const double at_0 =
            1e3 * global_value(read_file(run->path() / "output/table_Total_OhmLoss_POST1.txt"));
        EXPECT_NEAR(at_0, exact, 1e-2 * exact);
        for (const char* entry : {"2", "3"}) {
            SCOPED_TRACE(entry);
            const double loss =
                1e3 * global_value(read_file(run->path() / ("output/table_Total_OhmLoss_POST" +
                                                            std::string(entry) + ".txt")));
            EXPECT_NEAR(loss, at_0, 1e-6 * at_0);
        }
    }
}

// A "GlobalQuantity" is for the model's depth: "nr_sym" x "thickness" model
// units (1 m in "m", 1 mm in "mm" by default); a "Table" holds the value per
// metre of depth of the modelled part, whatever the unit. The bar's loss in
// W/m is the same in a metre and a millimetre document on both roads.
TEST(RunnexSources, LossOfTheBarIsPerModelDepthInGlobalsAndPerMetreInTables)
{
    const char* global =
        R"({"postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "Total_OhmLoss"}}})";
    struct Case {
        const char* unit_and_head;
        double depth; // metres of depth the global value is for
    };
    // The mesh file is in millimetres under every "Unit".
    const Case cases[] = {{R"("Unit": "m",)", 1.0},
                          {R"("Unit": "mm",)", 1e-3},
                          {R"("Unit": "mm", "thickness": 1000, "nr_sym": 2,)", 2.0}};
    const double exact = round_wire_loss(0.01, kSigmaCopper, 50.0, 1000.0);
    for (const Case& c : cases) {
        RunFolder run;
        ms_files::write_prbmsh((run.path() / "output/Kor.prbmsh").string(),
                               ms_files::coax(20, 40, 0.5));
        ms_files::write_text((run.path() / "output/Kor.json").string(),
                             in_unit(bar_json(1000.0), c.unit_and_head));
        ms_files::write_text((run.path() / "output/postprocessing.json").string(), global);
        const runnex_test::Outcome o =
            run_runnex(run.path(), {"--quiet", "2d", "output/Kor", "qms"});
        ASSERT_EQ(o.exit_code, 0) << c.unit_and_head << o.out << o.err;
        const std::string table = read_file(run.path() / "output/table_Total_OhmLoss_POST1.txt");
        EXPECT_NEAR(global_value(table) / c.depth, exact, 1e-2 * exact) << c.unit_and_head << table;
    }

    // The transient bar: a "Table" over the levels and a "GlobalQuantity"
    // sequence over the same levels, in "mm" and in "m".
    const double a = 0.01;
    const double dt = kMu0 * kSigmaCopper * a * a / 400.0;
    const int steps = 8;
    const char* requests =
        R"({"postprocessing_1": {"type": "Table", "Table": {"name": "Total_OhmLoss",
        "row_parameter": 1, "num_col": 1, "columns": [{"name": "Total_OhmLoss"}]}},
      "postprocessing_2": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "Total_OhmLoss"}, "sequence": true,
        "Parameters": {"num": 1, "items": [{"id": 1, "sample_id": [1, 9]}]}}})";
    std::vector<std::pair<double, double>> per_metre;
    for (const Case& c : {cases[0], cases[1]}) {
        RunFolder run;
        ms_files::write_prbmsh((run.path() / "output/Kor.prbmsh").string(),
                               ms_files::coax(8, 16, 1.25));
        ms_files::write_text((run.path() / "output/Kor.json").string(),
                             in_unit(stepped_bar_json(dt, steps), c.unit_and_head));
        ms_files::write_text((run.path() / "output/postprocessing.json").string(), requests);
        const runnex_test::Outcome o =
            run_runnex(run.path(), {"--quiet", "2d", "output/Kor", "qmst"});
        ASSERT_EQ(o.exit_code, 0) << c.unit_and_head << o.out << o.err;
        const std::string table = read_file(run.path() / "output/table_time_Total_OhmLoss.txt");
        const auto rows = table_rows(table);
        const std::string series = read_file(run.path() / "output/table_Total_OhmLoss_POST2.txt");
        const auto globals = table_rows(series);
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(steps) + 1) << table;
        ASSERT_EQ(globals.size(), rows.size()) << series;
        for (std::size_t n = 1; n < rows.size(); ++n) {
            EXPECT_NEAR(globals[n].second / c.depth, rows[n].second, 1e-5 * rows[n].second)
                << c.unit_and_head << " level " << n << "\n"
                << table << series;
            if (per_metre.size() == rows.size()) {
                EXPECT_NEAR(rows[n].second, per_metre[n].second, 1e-5 * rows[n].second)
                    << "level " << n;
            }
        }
        per_metre = rows;
    }
}
