// Leak checking around MPI for the programs that initialise it (the test
// main, the self-check, runnex). Under AddressSanitizer what MPI_Init
// allocates is left out of the leak check, and the check runs before
// MPI_Finalize: what the MPI library drops as it unloads its components is
// not ours to judge. Without the sanitizer both are plain calls.
#pragma once

#include "detail/address_sanitizer.h"

#include <mpi.h>

#if defined(OMBRELIX_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>
#endif

namespace ombrelix {

inline void mpi_init_unchecked(int* argc, char*** argv)
{
#if defined(OMBRELIX_ADDRESS_SANITIZER)
    __lsan_disable();
    MPI_Init(argc, argv);
    __lsan_enable();
#else
    MPI_Init(argc, argv);
#endif
}

// Ends the process with a report when something leaked.
inline void mpi_finalize_after_leak_check()
{
#if defined(OMBRELIX_ADDRESS_SANITIZER)
    __lsan_do_leak_check();
#endif
    MPI_Finalize();
}

}  // namespace ombrelix
