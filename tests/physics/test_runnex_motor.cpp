// runnex on a motor-application problem: the surface-magnet machine of the
// Planix tests at a given current and angle (drive mode 2), one loss sweep
// over a period of 100 steps, alone and on two ranks.
#include <gtest/gtest.h>

#include "runnex_runs.h"
#include "spm_machine.h"

#include <sstream>
#include <string>
#include <vector>

namespace {

using runnex_test::run_runnex;
using runnex_test::RunFolder;

// Values of the second column of a two-column table; the first column is read only to step over
// it. A text of "h1", "h2", "0 5", "1 7" on four lines gives {5, 7}, and an empty text gives an
// empty vector.
std::vector<double> column(const std::string& text)
{
    std::istringstream in(text);
    std::string line;
    // The two title lines go first: a word left in front of the numbers would end the loop below
    // at once.
    std::getline(in, line);
    std::getline(in, line);
    std::vector<double> values;
    // Extraction ignores line ends, so rows must hold exactly two numbers; the first token that is
    // not a number ends the table.
    for (double x, y; in >> x >> y;)
        values.push_back(y);
    return values;
}

void write_machine(const RunFolder& run)
{
    const spm_machine::Machine m;
    const ms_files::Mesh mesh = spm_machine::mesh(m);
    spm_machine::Settings s;
    s.drive_mode = 2;
    s.target_current = 20.0;
    s.target_theta = 30.0;
    s.k_c = 1e-3;
    // Mesh and JSON share the stem "output/Kor", which the tests pass to runnex as the problem's
    // name.
    ms_files::write_prbmsh((run.path() / "output" / "Kor.prbmsh").string(), mesh);
    runnex_test::write_file(run.path() / "output" / "Kor.json",
                            spm_machine::json(m, mesh, s, true));
}

} // namespace

TEST(RunnexMotor, CurrentSourceDriveRunsOneLossSweepOnAnyNumberOfRanks)
{
    RunFolder one;
    write_machine(one);
    const runnex_test::Outcome o = run_runnex(one.path(), {"2d", "output/Kor", "ms"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    EXPECT_NE(o.out.find("Calling Solver 1 (Current source)"), std::string::npos);
    EXPECT_NE(o.out.find("Average coreLoss:"), std::string::npos);
    const std::vector<double> loss =
        column(runnex_test::read_file(one.path() / "output" / "Kor_table_coreloss.txt"));
    const std::vector<double> torque =
        column(runnex_test::read_file(one.path() / "output" / "Kor_table_torque.txt"));
    // One row more than the 100 steps. Stopping here on a mismatch also keeps back() off an empty
    // vector.
    ASSERT_EQ(loss.size(), 101u);
    ASSERT_EQ(torque.size(), 101u);
    EXPECT_GT(loss.back(), 0.0);
    // Only a nonzero torque is asked for, of either sign.
    EXPECT_NE(torque.back(), 0.0);

    // A folder of its own keeps the first run's tables from being read as this run's.
    RunFolder two;
    write_machine(two);
    const runnex_test::Outcome o2 =
        runnex_test::run_runnex_ranks(two.path(), 2, {"2d", "output/Kor", "ms"}, 600);
    ASSERT_EQ(o2.exit_code, 0) << o2.out << o2.err;
    const std::vector<double> loss2 =
        column(runnex_test::read_file(two.path() / "output" / "Kor_table_coreloss.txt"));
    const std::vector<double> torque2 =
        column(runnex_test::read_file(two.path() / "output" / "Kor_table_torque.txt"));
    ASSERT_EQ(loss2.size(), loss.size());
    for (std::size_t i = 0; i < loss.size(); ++i) {
        // The absolute term keeps the bound above zero where the value vanishes: a loss of 2
        // allows about 2e-6, a loss of 0 still 1e-12.
        EXPECT_NEAR(loss2[i], loss[i], 1e-6 * std::abs(loss[i]) + 1e-12) << "step " << i;
        EXPECT_NEAR(torque2[i], torque[i], 1e-6 * std::abs(torque[i]) + 1e-9) << "step " << i;
    }
}
