// Leak checking around MPI for the programs that initialise it (the test
// main, the self-check, runnex). Under AddressSanitizer what MPI_Init
// allocates is left out of the leak check, and the check runs before
// MPI_Finalize: what the MPI library drops as it unloads its components is
// not ours to judge. Without the sanitizer both are plain calls.
// A process that no launcher started (a singleton) runs isolated: Open
// MPI then starts no daemon of its own beside it, whose start-up and
// shutdown handshakes stalled whole test runs on a saturated machine.
#pragma once

#include "detail/address_sanitizer.h"

#include <mpi.h>

#include <cstdlib>

#if defined(OMBRELIX_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>
#endif

namespace ombrelix {

// True when mpirun (or another PMIx launcher) started this process.
inline bool started_by_launcher()
{
    return std::getenv("OMPI_COMM_WORLD_SIZE") || std::getenv("PMIX_RANK") || std::getenv("PMI_RANK");
}

inline void mpi_init_unchecked(int* argc, char*** argv)
{
    // An explicit setting of the variable stays as it is.
    if (!started_by_launcher())
        setenv("OMPI_MCA_ess_singleton_isolated", "1", 0);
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
