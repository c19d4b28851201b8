// GoogleTest entry point that brackets the run with MPI_Init/MPI_Finalize,
// since the solver libraries never initialise MPI themselves.
#include <gtest/gtest.h>
#include <mpi.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    MPI_Init(&argc, &argv);
    const int result = RUN_ALL_TESTS();
    MPI_Finalize();
    return result;
}
