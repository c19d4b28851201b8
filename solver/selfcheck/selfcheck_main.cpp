// Loads each solver library this build produced (from ../lib beside this
// program) with every symbol resolved at load time, as the solver host does,
// runs Corvex's MUMPS self-test and reports the result. Exits 1 when one of
// those libraries is missing or fails to load, or a check fails.
#ifdef OMBRELIX_SELFCHECK_MUMPS
#include "mumps_check.h"
#endif

#include "detail/mpi_leak_check.h"
#include "selfcheck_libraries.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>

namespace {

std::filesystem::path library_dir()
{
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path("lib") : self.parent_path().parent_path() / "lib";
}

// Returns false when the library is missing or cannot be loaded.
bool load_library(const std::filesystem::path& dir, const char* file_name)
{
    const auto path = dir / file_name;
    if (!std::filesystem::exists(path)) {
        std::printf("%-14s FAILED: missing from %s\n", file_name, dir.c_str());
        return false;
    }
    if (dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL) == nullptr) {
        std::printf("%-14s FAILED to load: %s\n", file_name, dlerror());
        return false;
    }
    std::printf("%-14s loaded\n", file_name);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    ombrelix::mpi_init_unchecked(&argc, &argv);
    const auto dir = library_dir();
    bool ok = true;
    // Lower libraries first, so each finds what it imports already loaded.
    for (const char* const* name = kBuiltLibraries; *name != nullptr; ++name)
        ok = load_library(dir, *name) && ok;
#ifdef OMBRELIX_SELFCHECK_MUMPS
    ok = mumps_solves_known_system() && ok;
#endif
    std::printf("solver self-check: %s\n", ok ? "passed" : "FAILED");
    ombrelix::mpi_finalize_after_leak_check();
    return ok ? 0 : 1;
}
