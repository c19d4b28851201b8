// The threads of runnex's ranks under mpirun: each rank takes its share of
// the node's cores for OpenMP and OpenBLAS (read back from the libraries by
// rank 0, which says so once), unless the user chose a count.
#include "RankThreads.h"
#include "runnex_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include <sched.h>
#include <unistd.h>

using namespace runnex_test;

namespace {

constexpr int kRanks = 4;
constexpr int kLimitSeconds = 300;
constexpr const char* kLimitLine = "runnex: 4 ranks on this node of ";

TEST(RankThreads, ShareIsTheNodesCoresOverItsRanksAtLeastOne)
{
    struct Case {
        const char* name;
        int cores, ranks, usable, share;
    };
    const Case cases[] = {
        {"4 ranks of 15 cores", 15, 4, 15, 3},
        {"4 ranks of 16 cores", 16, 4, 16, 4},
        {"one rank", 15, 1, 15, 15},
        {"more ranks than cores", 2, 4, 2, 1},
        {"a rank bound to one core", 15, 2, 1, 1},
        {"a rank on 5 of the cores", 15, 2, 5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runnex::rank_thread_share(c.cores, c.ranks, c.usable), c.share);
    }
}

// The OpenMP and OpenBLAS counts of rank 0's line ("each runs T OpenMP and
// B OpenBLAS threads"), or -1.
std::pair<int, int> reported_threads(const std::string& out)
{
    const std::size_t at = out.find("each runs ");
    if (at == std::string::npos)
        return {-1, -1};
    char* end = nullptr;
    const long omp = std::strtol(out.c_str() + at + 10, &end, 10);
    const std::size_t blas = out.find(" and ", at);
    return {static_cast<int>(omp),
            blas == std::string::npos ? -1 : static_cast<int>(std::atoi(out.c_str() + blas + 5))};
}

// The share the ranks of this test's mpirun take: they inherit its CPUs
// (mpirun binds none).
int expected_share()
{
    const int cores = static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN));
    cpu_set_t set;
    CPU_ZERO(&set);
    const int usable = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : cores;
    return std::max(1, std::min(usable, cores / kRanks));
}

} // namespace

// mpirun -n 4 without the thread variables: rank 0 says once that each rank
// runs its share of the cores, as both libraries report them; a count the
// user set for either library leaves both alone and no line is printed.
TEST(RankThreads, RanksUnderMpirunTakeTheirShareUnlessTheUserChose)
{
    struct Case {
        const char* name;
        ThreadVariables threads;
        bool limited;
    };
    const Case cases[] = {
        {"neither variable set", {std::nullopt, std::nullopt}, true},
        {"OMP_NUM_THREADS set", {"2", std::nullopt}, false},
        {"OPENBLAS_NUM_THREADS set", {std::nullopt, "2"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunFolder run;
        write_capacitor(run);
        const Outcome o = run_mpirun(run.path(),
                                     {"--bind-to", "none", "-n", std::to_string(kRanks),
                                      RUNNEX_PATH, "--quiet", "2d", "output/Kor", "es"},
                                     kLimitSeconds, c.threads);
        ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
        EXPECT_EQ(count_of(o.out, kLimitLine), c.limited ? 1u : 0u) << o.out;
        if (c.limited) {
            const int share = expected_share();
            EXPECT_EQ(reported_threads(o.out), std::make_pair(share, share)) << o.out;
        }
    }
}
