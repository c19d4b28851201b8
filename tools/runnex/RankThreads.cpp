// The rank's place comes from the launcher's variables (Open MPI's, then
// MPICH's); the counts are set in the environment, which OpenMP and
// OpenBLAS read once, when they are loaded with the solver host.
#include "RankThreads.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <sched.h>
#include <unistd.h>

namespace runnex {

namespace {

struct LauncherVariables {
    const char* rank;
    const char* ranks_on_node;
};
// Tried in this order; the first launcher with both variables usable decides.
constexpr LauncherVariables kLaunchers[] = {
    {"OMPI_COMM_WORLD_RANK", "OMPI_COMM_WORLD_LOCAL_SIZE"},
    {"PMI_RANK", "MPI_LOCALNRANKS"},
};

// The four numbers are filled by position, so their order must match the arguments in
// report_rank_threads.
constexpr const char* kLimitLine =
    "runnex: %d ranks on this node of %d cores: each runs %d OpenMP and %d OpenBLAS threads "
    "(set OMP_NUM_THREADS or OPENBLAS_NUM_THREADS to choose)\n";

// The positive integer value of the variable, or nothing.
std::optional<int> positive_variable(const char* name)
{
    const char* text = std::getenv(name);
    int value = 0;
    if (text == nullptr)
        return std::nullopt;
    const char* end = text + std::strlen(text);
    const auto [stop, error] = std::from_chars(text, end, value);
    // The whole text must be a number: "4x" stops before the end, while an empty or overflowing
    // value sets the error. Zero passes, as rank 0 needs; limit_rank_threads checks the rank count
    // itself.
    if (error != std::errc() || stop != end || value < 0)
        return std::nullopt;
    return value;
}

bool is_set(const char* name)
{
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0';
}

int usable_cpus(int cores)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // When the CPU mask cannot be read, returning all cores means that it puts no bound on the
    // share.
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return cores;
    return CPU_COUNT(&set);
}

// The count a library reports through its function name, or fallback.
int reported_count(void* host, const char* function, int fallback)
{
    using Count = int (*)();
    // Looked up by name at run time, so a host without the library still gets a line, with the
    // fallback as the count.
    const auto count = host ? reinterpret_cast<Count>(::dlsym(host, function)) : nullptr;
    return count ? count() : fallback;
}

} // namespace

int rank_thread_share(int cores, int ranks_on_node, int usable)
{
    // Whole division rounds down: 16 cores for 3 ranks give 5 each. With 4 ranks the share is 4,
    // but a rank bound to one CPU gets 1; 8 ranks on 4 cores give 0, raised to 1.
    const int share = cores / (ranks_on_node > 0 ? ranks_on_node : 1);
    const int bounded = share < usable ? share : usable;
    return bounded > 1 ? bounded : 1;
}

std::optional<RankThreads> limit_rank_threads()
{
    // An empty variable counts as unset, and the setenv calls below overwrite it.
    if (is_set(kOpenMpThreads) || is_set(kOpenBlasThreads))
        return std::nullopt;
    for (const LauncherVariables& launcher : kLaunchers) {
        const std::optional<int> rank = positive_variable(launcher.rank);
        const std::optional<int> ranks = positive_variable(launcher.ranks_on_node);
        // Half a pair is not enough: without both numbers the next launcher is tried, and if none
        // fits the environment stays untouched.
        if (!rank || !ranks || *ranks < 1)
            continue;
        const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
        RankThreads limit;
        limit.rank = *rank;
        limit.ranks_on_node = *ranks;
        limit.cores = online > 0 ? static_cast<int>(online) : 1;
        limit.threads = rank_thread_share(limit.cores, *ranks, usable_cpus(limit.cores));
        const std::string count = std::to_string(limit.threads);
        ::setenv(kOpenMpThreads, count.c_str(), 1);
        ::setenv(kOpenBlasThreads, count.c_str(), 1);
        return limit;
    }
    return std::nullopt;
}

void report_rank_threads(const RankThreads& limit, void* host)
{
    // The rank is the one in the whole job, so a job on several nodes prints a single line, about
    // rank 0's node.
    if (limit.rank != 0)
        return;
    std::printf(kLimitLine, limit.ranks_on_node, limit.cores,
                reported_count(host, "omp_get_max_threads", limit.threads),
                reported_count(host, "openblas_get_num_threads", limit.threads));
    std::fflush(stdout);
}

} // namespace runnex
