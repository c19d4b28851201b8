// Leak checking around MPI for the programs that initialise it (the test
// main, the self-check, runnex). Under AddressSanitizer what MPI_Init
// allocates is left out of the leak check, and the check runs before
// MPI_Finalize: what the MPI library drops as it unloads its components is
// not ours to judge. Without the sanitizer both are plain calls.
// A process that no launcher started (a singleton) runs isolated, with a
// session folder of its own that MPI_Finalize empties and the finalize
// call removes: Open MPI then starts no daemon beside it, whose start-up
// and shutdown handshakes stalled whole test runs on a saturated machine,
// and concurrent singletons (all of job family 0) share no folder. A
// session folder chosen outside keeps the daemon.
#pragma once

#include "detail/address_sanitizer.h"

#include <mpi.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

#if defined(OMBRELIX_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>
#endif

namespace ombrelix {

// True when mpirun (or another PMIx launcher) started this process.
inline bool started_by_launcher()
{
    return std::getenv("OMPI_COMM_WORLD_SIZE") || std::getenv("PMIX_RANK") ||
           std::getenv("PMI_RANK");
}

// The session folder this process made for itself, or empty.
inline std::string& own_session_folder()
{
    static std::string folder;
    return folder;
}

inline void isolate_singleton()
{
    constexpr const char* kBase = "OMPI_MCA_orte_tmpdir_base";
    constexpr const char* kOwner = "OMBRELIX_MPI_SESSION_OWNER";
    const char* owner = std::getenv(kOwner);
    const std::string pid = std::to_string(::getpid());
    // A folder named outside (not by an ancestor of ours) stays, and so does the daemon.
    if (std::getenv(kBase) && !owner)
        return;
    if (owner && pid == owner)
        return;
    const char* temp = std::getenv("TMPDIR");
    std::string folder = std::string(temp && *temp ? temp : "/tmp") + "/ombrelix-mpi.XXXXXX";
    if (!::mkdtemp(folder.data()))
        return;
    own_session_folder() = folder;
    ::setenv(kBase, folder.c_str(), 1);
    ::setenv(kOwner, pid.c_str(), 1);
    ::setenv("OMPI_MCA_ess_singleton_isolated", "1", 1);
}

inline void mpi_init_unchecked(int* argc, char*** argv)
{
    if (!started_by_launcher())
        isolate_singleton();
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
    if (!own_session_folder().empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(own_session_folder(), ignored);
    }
}

} // namespace ombrelix
