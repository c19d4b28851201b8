// GoogleTest entry point that brackets the run with MPI_Init/MPI_Finalize,
// since the solver libraries never initialise MPI themselves. The leak
// check runs after the tests, before MPI_Finalize (detail/mpi_leak_check.h).
#include "detail/mpi_leak_check.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>

namespace {

// A test that captures standard output (CaptureStdout) and meets an
// exception it does not catch leaves the capture on: GoogleTest's report of
// the failure, and every line after it, go into the capture file, and the
// program ends with status 1 and no word. While standard output is not the
// one the program started with, failures are written to standard error too.
class CapturedFailureEcho : public testing::EmptyTestEventListener {
public:
    CapturedFailureEcho() { fstat(1, &start_); }

    void OnTestPartResult(const testing::TestPartResult& result) override
    {
        if (result.failed() && redirected())
            std::fprintf(stderr, "%s:%d: Failure while standard output is captured\n%s\n",
                         result.file_name() ? result.file_name() : "(unknown file)",
                         result.line_number(), result.message());
    }

    void OnTestEnd(const testing::TestInfo& test) override
    {
        if (test.result()->Failed() && redirected())
            std::fprintf(
                stderr,
                "[  FAILED  ] %s.%s (its standard output stays captured: later output is lost)\n",
                test.test_suite_name(), test.name());
    }

private:
    bool redirected() const
    {
        struct stat now {};
        return fstat(1, &now) != 0 || now.st_dev != start_.st_dev || now.st_ino != start_.st_ino;
    }

    struct stat start_ {};
};

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new CapturedFailureEcho);
    ombrelix::mpi_init_unchecked(&argc, &argv);
    const int result = RUN_ALL_TESTS();
    ombrelix::mpi_finalize_after_leak_check();
    return result;
}
