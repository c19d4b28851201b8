// GoogleTest entry point that brackets the run with MPI_Init/MPI_Finalize,
// since the solver libraries never initialise MPI themselves. Under
// AddressSanitizer what MPI_Init allocates is left out of the leak check
// (the MPI library's own start-up), and the check runs after the tests and
// before MPI_Finalize, while MPI still holds its memory: what the library
// drops as it unloads its components is not ours to judge.
#include <gtest/gtest.h>
#include <mpi.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define OMBRELIX_LEAK_CHECK() __lsan_do_leak_check()
#define OMBRELIX_LEAKS_IGNORED(call) (__lsan_disable(), (call), __lsan_enable())
#else
#define OMBRELIX_LEAK_CHECK() ((void)0)
#define OMBRELIX_LEAKS_IGNORED(call) (call)
#endif

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    OMBRELIX_LEAKS_IGNORED(MPI_Init(&argc, &argv));
    const int result = RUN_ALL_TESTS();
    OMBRELIX_LEAK_CHECK();  // ends the process with an error report on a leak
    MPI_Finalize();
    return result;
}
