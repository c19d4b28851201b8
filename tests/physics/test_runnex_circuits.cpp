// runnex on a field-circuit problem: the coax's inner conductor (radius
// 1 mm, return at 5 mm) in series with R, driven by a step voltage V. The
// circuit is an R-L branch with L' = mu0/(8 pi) + mu0/(2 pi) ln 5 per metre
// (1 m deep): backward Euler gives i+ = (L i / dt + V) / (R + L / dt). The
// problem's time axis is a swept "time" parameter, which must not run the
// coupled transient once per sample.
#include <gtest/gtest.h>

#include "ms_problem_files.h"
#include "runnex_runs.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

using runnex_test::count_of;
using runnex_test::run_runnex;
using runnex_test::RunFolder;

constexpr double kMu0 = 4e-7 * std::numbers::pi; // H/m
const double kCoaxL = kMu0 / (8 * std::numbers::pi) + kMu0 / (2 * std::numbers::pi) * std::log(5.0);

std::vector<std::vector<double>> table_rows(const std::string& path, int& rows, int& cols)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    in >> rows >> cols;
    std::getline(in, line);
    std::vector<std::vector<double>> values;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::vector<double> v;
        for (double x; row >> x;)
            v.push_back(x);
        if (!v.empty())
            values.push_back(v);
    }
    return values;
}

} // namespace

TEST(RunnexCircuits, StepVoltageChargesTheCoaxInductanceOnce)
{
    RunFolder run;
    const int rings = 4;
    const double R = 1e-3, V = 1e-3;
    const double tau = kCoaxL / R, dt = tau / 20;
    const int steps = 100;
    ms_files::write_prbmsh((run.path() / "output" / "Kor.prbmsh").string(),
                           ms_files::coax(rings, 5 * rings, 1.0 / rings));
    ms_files::write_text(
        (run.path() / "output" / "Kor.json").string(),
        ms_files::coax_circuit_json({{"inner", R, 0.0, V, 90.0, 0.0, 0.0, {1}, {}}}, dt, steps));
    const runnex_test::Outcome o = run_runnex(run.path(), {"2d", "output/Kor", "ms"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    EXPECT_EQ(count_of(o.out, "Start time iteration"), 1u);

    int rows = 0, cols = 0;
    const auto values =
        table_rows((run.path() / "output" / "table_Circuit_Current.txt").string(), rows, cols);
    EXPECT_EQ(rows, steps + 1);
    EXPECT_EQ(cols, 2);
    ASSERT_EQ(values.size(), static_cast<std::size_t>(steps + 1));
    double i = 0.0;
    for (int k = 0; k <= steps; ++k) {
        SCOPED_TRACE(testing::Message() << "row " << k);
        // 4 rings per mm put L' within 0.5 % of the closed form; the
        // current of a step follows L within that.
        EXPECT_NEAR(values[static_cast<std::size_t>(k)][1], i, 5e-3 * V / R);
        i = (kCoaxL * i / dt + V) / (R + kCoaxL / dt);
    }
}

// The same coax with a saturating core takes the Newton road of the
// field-circuit steps. Its initial state (no current, no source) has no
// field, so the first pass's increment and field are both zero: every
// pass prints a number, never "nan", and the run ends well.
namespace {

// The coax of the test above with a core saturating at 1.2 T, driven by V.
runnex_test::Outcome run_saturating_coax(const RunFolder& run, double V)
{
    const int rings = 2;
    std::vector<std::array<double, 2>> bh{{0.0, 0.0}};
    for (int k = 0; k <= 40; ++k) {
        const double H = 10.0 * std::pow(10.0, k / 8.0); // 10 A/m to 1e6 A/m
        bh.push_back({H, kMu0 * H + 1.2 * std::tanh(800.0 * kMu0 * H / 1.2)});
    }
    ms_files::write_prbmsh((run.path() / "output" / "Kor.prbmsh").string(),
                           ms_files::coax(rings, 5 * rings, 1.0 / rings));
    ms_files::write_text((run.path() / "output" / "Kor.json").string(),
                         ms_files::coax_circuit_json(
                             {{"inner", 1e-3, 2e-7, V, 90.0, 0.0, 0.0, {1}, {}}}, 1e-4, 3, bh));
    return run_runnex(run.path(), {"2d", "output/Kor", "ms"});
}

} // namespace

TEST(RunnexCircuits, NewtonStepsPrintAnErrorOnEveryPass)
{
    RunFolder run;
    const runnex_test::Outcome o = run_saturating_coax(run, 1e-3);
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    EXPECT_NE(o.out.find("total iteration num="), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("Solve initial value"), std::string::npos) << o.out;
    std::istringstream lines(o.out);
    int passes = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("iteration ", 0) != 0 || line.find("error = ") == std::string::npos)
            continue;
        ++passes;
        EXPECT_EQ(line.find("nan"), std::string::npos) << line;
        EXPECT_TRUE(std::isfinite(std::strtod(line.c_str() + line.find("error = ") + 8, nullptr)))
            << line;
    }
    EXPECT_GT(passes, 3) << o.out;
}

// A drive so large that the squared increments overflow makes the error
// of a pass inf / inf, not a number: the run fails as a failed solve and
// names the pass, instead of ending the iteration and writing the step.
TEST(RunnexCircuits, NewtonPassWhoseErrorIsNotANumberFailsTheRun)
{
    RunFolder run;
    const runnex_test::Outcome o = run_saturating_coax(run, 1e300);
    EXPECT_EQ(o.exit_code, 2) << o.out << o.err;
    EXPECT_NE(
        o.err.find("the Newton iteration of the field-circuit steps failed: the error of pass"),
        std::string::npos)
        << o.err;
}
