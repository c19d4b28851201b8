// The environment CTest gives a discovered backend test, which the solver
// processes it starts inherit: every variable of the list, not the first
// alone (one BLAS and OpenMP thread).
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(BackendTestEnvironment, DiscoveredCasesGetEveryVariable)
{
    if (!std::getenv("OMBRELIX_TEST_DATA"))
        GTEST_SKIP() << "not started by CTest";
    for (const char* name : {"OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS"}) {
        SCOPED_TRACE(name);
        const char* value = std::getenv(name);
        ASSERT_NE(value, nullptr);
        EXPECT_STREQ(value, "1");
    }
}

} // namespace
