// runnex 3d on the conducting sphere of the eddy-current tests: two ranks
// write the one-rank result file byte for byte.
#include "runnex_runs.h"

#include "eddy_sphere.h"

#include <gtest/gtest.h>

#include <string>

namespace fs = std::filesystem;
using namespace runnex_test;

TEST(RunnexEddy3d, ConductingSphereOnOneAndTwoRanks)
{
    RunFolder run;
    fs::copy_file(fs::path(VOLUNA_TEST_DATA) / "conducting_sphere.prbmsh",
                  run.path() / "output/Kor.prbmsh");
    write_file(run.path() / "output/Kor.json", voluna_test::conducting_sphere_json());
    const Outcome one = run_runnex(run.path(), {"3d", "output/Kor", "qms"});
    ASSERT_EQ(one.exit_code, 0) << one.out << one.err;
    const std::string korres = read_file(run.path() / "output/Kor0.korres");
    ASSERT_FALSE(korres.empty());
    fs::remove(run.path() / "output/Kor0.korres");
    const Outcome two = run_runnex_ranks(run.path(), 2, {"3d", "output/Kor", "qms"}, 300);
    ASSERT_EQ(two.exit_code, 0) << two.out << two.err;
    EXPECT_EQ(read_file(run.path() / "output/Kor0.korres"), korres);
}
