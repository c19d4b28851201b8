// The 3-D transient magnetics ("qmst") run by the built runnex: the slab of
// transient_slab.h under a step of surface field, of copper and of
// saturable iron (the Newton steps), saves every time point and its step
// table, and under mpirun -n 2 writes the same table and .korres as alone.
#include "runnex_runs.h"
#include "transient_slab.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>

using namespace runnex_test;

namespace {

voluna_test::TransientSlab small_slab()
{
    voluna_test::TransientSlab c;
    c.layers = 8;
    c.steps = 5;
    c.dt = voluna_test::slab_time_constant() / 10.0;
    return c;
}

void write_slab(const RunFolder& run, const voluna_test::TransientSlab& c)
{
    voluna_test::write_transient_slab_prbmsh((run.path() / "output/Kor.prbmsh").string(), c);
    write_file(run.path() / "output/Kor.json", voluna_test::transient_slab_json(c));
}

// B = mu0 H + 1.5 T (2 / pi) atan(H / 150 A/m) as a B-H table.
std::string iron_curve()
{
    const double h[] = {0, 50, 100, 200, 400, 800, 1500, 3000, 6000, 12000, 50000, 2e5, 1e6, 4e6};
    std::string hs, bs;
    char v[64];
    for (std::size_t i = 0; i < std::size(h); ++i) {
        std::snprintf(v, sizeof v, "%s%.17g", i ? ", " : "", h[i]);
        hs += v;
        std::snprintf(v, sizeof v, "%s%.17g", i ? ", " : "",
                      1.2566370614359e-6 * h[i] +
                          3.0 / 3.141592653589793 * std::atan(h[i] / 150.0));
        bs += v;
    }
    return R"({"bh_curve": {"num": 14, "H": [)" + hs + R"(], "B": [)" + bs + "]}}";
}

// A block per time point in the .korres; the rank table and file are the
// one-rank ones.
TEST(RunnexTransient3d, SlabStepsAloneAndOnTwoRanks)
{
    for (const bool saturable : {false, true}) {
        SCOPED_TRACE(saturable ? "saturable iron" : "copper");
        voluna_test::TransientSlab c = small_slab();
        if (saturable) {
            c.mu_r = iron_curve();
            c.field = "2e4*(t>1e-12)";
        }
        RunFolder one, two;
        write_slab(one, c);
        write_slab(two, c);
        const Outcome alone = run_runnex(one.path(), {"--quiet", "3d", "output/Kor", "qmst"});
        ASSERT_EQ(alone.exit_code, 0) << alone.out << alone.err;
        const std::string korres = read_file(one.path() / "output/Kor1.korres");
        ASSERT_FALSE(korres.empty());
        EXPECT_EQ(count_of(korres, "\nLABEL "), 6u);
        const std::string table = read_file(one.path() / "output/table_Circuit_Current.txt");
        EXPECT_EQ(table.substr(0, 4), "6 0\n");
        EXPECT_EQ(count_of(table, "\n"), 6u);
        const Outcome ranks =
            run_runnex_ranks(two.path(), 2, {"--quiet", "3d", "output/Kor", "qmst"}, 300);
        ASSERT_EQ(ranks.exit_code, 0) << ranks.out << ranks.err;
        EXPECT_EQ(read_file(two.path() / "output/Kor1.korres"), korres);
        EXPECT_EQ(read_file(two.path() / "output/table_Circuit_Current.txt"), table);
    }
}

} // namespace
