// Loads each solver library found beside this program (../lib) with every
// symbol resolved at load time, as the solver host does, runs Corvex's MUMPS
// self-test and reports the result. Exits 1 when a built library fails to
// load or a check fails.
#ifdef OMBRELIX_SELFCHECK_MUMPS
#include "mumps_check.h"
#endif

#include <dlfcn.h>
#include <mpi.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// Lower libraries first, so each finds what it imports already loaded.
const char* const kLibraries[] = {"corvex", "numora", "tessivo", "planix",
                                  "voluna", "gridova", "shapel"};

std::filesystem::path library_dir()
{
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path("lib") : self.parent_path().parent_path() / "lib";
}

// Returns false when the library exists but cannot be loaded.
bool load_library(const std::filesystem::path& dir, const char* name)
{
    const auto path = dir / ("lib" + std::string(name) + ".so");
    if (!std::filesystem::exists(path)) {
        std::printf("%-8s not built\n", name);
        return true;
    }
    if (dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL) == nullptr) {
        std::printf("%-8s FAILED to load: %s\n", name, dlerror());
        return false;
    }
    std::printf("%-8s loaded\n", name);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    MPI_Init(&argc, &argv);
    const auto dir = library_dir();
    bool ok = true;
    for (const char* name : kLibraries)
        ok = load_library(dir, name) && ok;
#ifdef OMBRELIX_SELFCHECK_MUMPS
    ok = mumps_solves_known_system() && ok;
#endif
    std::printf("solver self-check: %s\n", ok ? "passed" : "FAILED");
    MPI_Finalize();
    return ok ? 0 : 1;
}
