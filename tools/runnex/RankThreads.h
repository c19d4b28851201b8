// The threads of one rank of an mpirun job. OpenMP and OpenBLAS each start
// a pool of one thread a core unless told otherwise, so n ranks on a node
// ran n pools of every core and crawled (4 ranks: 4.9 times slower than one
// rank). runnex's program sets the rank's share of the node in the
// environment before it loads the libraries, which read it when they start
// their pools, unless the user chose a count.
#pragma once

#include <optional>

namespace runnex {

// The environment variables that choose the counts; one set by the user
// leaves both as they are.
inline constexpr const char* kOpenMpThreads = "OMP_NUM_THREADS";
inline constexpr const char* kOpenBlasThreads = "OPENBLAS_NUM_THREADS";

struct RankThreads {
    int rank = 0;          // in the job
    int ranks_on_node = 1; // the job's ranks on this node
    int cores = 1;         // the node's cores
    int threads = 1;       // this rank's share
};

// A rank's share: the node's cores over its ranks, no more than the CPUs
// the rank may run on (one when mpirun bound it to a core), at least 1.
int rank_thread_share(int cores, int ranks_on_node, int usable_cpus);

// Under mpirun (its rank variables in the environment) and unless the user
// set OMP_NUM_THREADS or OPENBLAS_NUM_THREADS: sets both to the rank's
// share and returns it; otherwise nothing. Runs before the libraries load.
std::optional<RankThreads> limit_rank_threads();

// Rank 0's one line about the limit, with the counts the loaded libraries
// report (found through host, the handle of the library that loaded them).
void report_rank_threads(const RankThreads& limit, void* host);

} // namespace runnex
