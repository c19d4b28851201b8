// fem_MpiTeam: the phases of rank 0, the serving loop of the other ranks
// and the end of a run. The requests themselves and their sleeping wait
// are in detail/mumps_requests.cpp.
#include "fem_MpiTeam.h"

#include "detail/mumps_requests.h"
#include "yExceptionBase.h"

#include <mpi.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cstdio>
#include <exception>
#include <set>
#include <string>

using namespace corvex_detail;

namespace {

constexpr const char* kSingleRankNote =
    "Note: %s run on rank 0 alone; the other %d processes wait.\n";
constexpr const char* kCentralMatrixNote =
    "Note: rank 0 assembles the whole matrix alone and sends it to MUMPS; the %d ranks share only "
    "its factorisation and solves.\n";
constexpr const char* kServingFailed =
    "Error: rank %d cannot take part in rank 0's solve (%s); the run is aborted.\n";
constexpr int kAbortStatus = 4; // the host's "other failure"

bool phase_open = false;

// A serving rank holds little beside its share of MUMPS: what it frees goes
// back to the system. glibc otherwise raises its mmap threshold to the size
// of the first large block freed (the element block, the triplets) and keeps
// the later frees of that size in its heap: 20 to 60 MiB a rank at the
// factorisation's peak. Rank 0, which reads the problem, keeps glibc's
// default: fixed thresholds slow its many allocations.
constexpr int kServingMmapThreshold = 128 * 1024;
constexpr int kServingTrimThreshold = 128 * 1024;

void return_freed_memory()
{
#ifdef __GLIBC__
    static const bool set = [] {
        mallopt(M_MMAP_THRESHOLD, kServingMmapThreshold);
        mallopt(M_TRIM_THRESHOLD, kServingTrimThreshold);
        return true;
    }();
    (void)set;
#endif
}

// The notes printed in the outermost phase open (a run's): each once a run.
std::set<std::string> noted;
bool central_noted = false;

bool mpi_running()
{
    int initialised = 0, finalised = 0;
    MPI_Initialized(&initialised);
    MPI_Finalized(&finalised);
    return initialised && !finalised;
}

[[noreturn]] void abort_run(const char* why)
{
    std::printf(kServingFailed, fem_MpiTeam::world_rank(), why);
    std::fflush(stdout);
    MPI_Abort(MPI_COMM_WORLD, kAbortStatus);
    std::terminate(); // MPI_Abort does not return
}

// One MUMPS operation of rank 0; a request that cannot be joined throws.
void join(const Request& r)
{
    if (r.kind >= RequestKind::factorise_real &&
        r.kind <= RequestKind::end_factorised_single_complex)
        join_factor_once(r);
    else if (is_distributed(r.kind))
        join_distributed(r);
    else
        join_one_shot(r);
}

} // namespace

fem_MpiTeam::Phase::Phase()
    : exceptions_at_start_(std::uncaught_exceptions()), open_(announces_requests() && !phase_open)
{
    if (!open_)
        return;
    phase_open = true;
    noted.clear();
    central_noted = false;
}

fem_MpiTeam::Phase::~Phase()
{
    if (!open_)
        return;
    phase_open = false;
    Request end;
    end.kind = RequestKind::end_phase;
    end.status = std::uncaught_exceptions() > exceptions_at_start_ ? 1 : 0;
    send_request(end);
}

int fem_MpiTeam::world_rank()
{
    int rank = 0;
    if (mpi_running())
        MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    return rank;
}

int fem_MpiTeam::world_size()
{
    int size = 1;
    if (mpi_running())
        MPI_Comm_size(MPI_COMM_WORLD, &size);
    return size;
}

bool fem_MpiTeam::others_serve()
{
    return phase_open;
}

fem_MpiTeam::Outcome fem_MpiTeam::serve(bool until_run_end)
{
    int status = 0;
    if (recorded_run_end(status))
        return {true, status};
    if (!joins_requests())
        return {false, 0};
    return_freed_memory();
    try {
        for (;;) {
            const Request r = receive_request();
            if (r.kind == RequestKind::end_run) {
                record_run_end(r.status);
                return {true, r.status};
            }
            if (r.kind == RequestKind::end_phase) {
                if (!until_run_end)
                    return {false, r.status};
                continue;
            }
            if (r.kind != RequestKind::alone)
                join(r);
        }
    } catch (const yExceptionBase& e) {
        abort_run(e.message.c_str());
    } catch (const std::exception& e) {
        abort_run(e.what());
    } catch (...) {
        abort_run("unknown exception");
    }
}

bool fem_MpiTeam::run_ended(int& status)
{
    return recorded_run_end(status);
}

void fem_MpiTeam::end_run(int status)
{
    if (!announces_requests())
        return;
    Request end;
    end.kind = RequestKind::end_run;
    end.status = status;
    send_request(end);
}

void corvex_detail::note_central_matrix()
{
    if (!phase_open || central_noted)
        return;
    central_noted = true;
    std::printf(kCentralMatrixNote, fem_MpiTeam::world_size());
}

void fem_MpiTeam::note_single_rank(const char* what)
{
    if (!phase_open || !noted.insert(what).second)
        return;
    std::printf(kSingleRankNote, what, world_size() - 1);
}
