// runnex's program: restarts itself once with huge-page malloc where that
// cannot stall a page fault (HugePageRestart.h), then loads the solver host, librunnex_host.so
// (main.cpp and the solver libraries), and runs it. The host is loaded only after the restart, so
// the restart execs this small program instead of loading the solver libraries (about 140 shared
// objects) twice, and after a rank's thread counts are set (RankThreads.h), which the libraries
// read as they load.
#include "HugePageRestart.h"
#include "MessageLayer.h"
#include "RankThreads.h"

#include <dlfcn.h>

#include <cstdio>
#include <optional>

namespace {

// Found through this program's run path, as the solver libraries were.
constexpr const char* kHostLibrary = "librunnex_host.so";
constexpr const char* kHostEntry = "runnex_host_main";
constexpr const char* kLoadFailure = "runnex: cannot load the solver host: %s\n";
constexpr int kOtherFailure = 4;

using HostMain = int (*)(int, char**);

} // namespace

int main(int argc, char** argv)
{
    runnex::restart_with_huge_page_malloc(argv);
    // After the restart: the restarted program must not take these counts
    // for the user's.
    const std::optional<runnex::RankThreads> threads = runnex::limit_rank_threads();
    runnex::choose_message_layer();
    // Global: Open MPI's components, which it loads itself, take its symbols.
    void* host = ::dlopen(kHostLibrary, RTLD_LAZY | RTLD_GLOBAL);
    const auto entry = host ? reinterpret_cast<HostMain>(::dlsym(host, kHostEntry)) : nullptr;
    if (!entry) {
        const char* reason = ::dlerror();
        std::fprintf(stderr, kLoadFailure, reason ? reason : kHostEntry);
        return kOtherFailure;
    }
    if (threads)
        runnex::report_rank_threads(*threads, host);
    return entry(argc, argv);
}
