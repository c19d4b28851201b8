// runnex on a field-circuit problem: the coax's inner conductor (radius
// 1 mm, return at 5 mm) in series with R, driven by a step voltage V. The
// circuit is an R-L branch with L' = mu0/(8 pi) + mu0/(2 pi) ln 5 per metre
// (1 m deep): backward Euler gives i+ = (L i / dt + V) / (R + L / dt). The
// problem's time axis is a swept "time" parameter, which must not run the
// coupled transient once per sample.
#include <gtest/gtest.h>

#include "ms_problem_files.h"
#include "runnex_runs.h"

#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

using runnex_test::RunFolder;
using runnex_test::count_of;
using runnex_test::run_runnex;

constexpr double kMu0 = 4e-7 * std::numbers::pi;  // H/m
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

}  // namespace

TEST(RunnexCircuits, StepVoltageChargesTheCoaxInductanceOnce)
{
    RunFolder run;
    const int rings = 4;
    const double R = 1e-3, V = 1e-3;
    const double tau = kCoaxL / R, dt = tau / 20;
    const int steps = 100;
    ms_files::write_prbmsh((run.path() / "output" / "Kor.prbmsh").string(),
                           ms_files::coax(rings, 5 * rings, 1.0 / rings));
    ms_files::write_text((run.path() / "output" / "Kor.json").string(),
                         ms_files::coax_circuit_json({{"inner", R, 0.0, V, 90.0, 0.0, 0.0, {1}, {}}}, dt, steps));
    const runnex_test::Outcome o = run_runnex(run.path(), {"2d", "output/Kor", "ms"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    EXPECT_EQ(count_of(o.out, "Start time iteration"), 1u);

    int rows = 0, cols = 0;
    const auto values = table_rows((run.path() / "output" / "table_Circuit_Current.txt").string(), rows, cols);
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
