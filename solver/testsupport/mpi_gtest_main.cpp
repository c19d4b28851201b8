// GoogleTest entry point that brackets the run with MPI_Init/MPI_Finalize,
// since the solver libraries never initialise MPI themselves. The leak
// check runs after the tests, before MPI_Finalize (detail/mpi_leak_check.h).
#include "detail/mpi_leak_check.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    ombrelix::mpi_init_unchecked(&argc, &argv);
    const int result = RUN_ALL_TESTS();
    ombrelix::mpi_finalize_after_leak_check();
    return result;
}
