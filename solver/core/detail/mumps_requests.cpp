// Requests from rank 0 to the other ranks: sending, the sleeping wait for
// the next one, a direct joining call, and the record of the run's end.
#include "detail/mumps_requests.h"

#include "detail/mumps_support.h"
#include "fem_MpiTeam.h"
#include "yExceptionLib.h"

#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace corvex_detail {

namespace {

// Sender and receiver must agree on this tag, as the receive matches no other.
constexpr int kRequestTag = 7301; // no other message of a run uses it
constexpr int kRequestWords = 6;
// Sleeps between tests of a pending receive grow from 50 us to 2 ms: a
// request is noticed within 2 ms, and a waiting rank wakes at most about
// 500 times a second however long rank 0 works alone.
constexpr std::chrono::microseconds kFirstPause{50};
// The pause doubles from 50 through 1600 microseconds and is then held at 2000.
constexpr std::chrono::microseconds kLongestPause{2000};

constexpr const char* kEndedBeforeSolve =
    "Error: %s: rank 0 ended its %s (status %d) before this solve.\n";

// State of this process alone: each rank knows of the end only after its own record_run_end call.
struct RunEnd {
    bool ended = false;
    int status = 0;
};
RunEnd run_end;

// The word order is the message format and must mirror decode. A new Request field needs a word in
// both functions and a larger kRequestWords, otherwise it arrives with its default value.
void encode(const Request& r, int (&words)[kRequestWords])
{
    words[0] = static_cast<int>(r.kind);
    words[1] = r.sym;
    words[2] = r.verbose;
    words[3] = r.instance;
    words[4] = r.status;
    words[5] = r.kernel;
}

Request decode(const int (&words)[kRequestWords])
{
    Request r;
    r.kind = static_cast<RequestKind>(words[0]);
    r.sym = words[1];
    r.verbose = words[2];
    r.instance = words[3];
    r.status = words[4];
    r.kernel = words[5];
    return r;
}

bool is_one_shot(RequestKind kind)
{
    return kind == RequestKind::solve_real || kind == RequestKind::solve_single_complex ||
           kind == RequestKind::solve_double_complex || kind == RequestKind::self_test;
}

// This is a range test on enumerator order. A kind inserted between these two in RequestKind
// counts as factor-once and goes to join_factor_once, whereas one added elsewhere must be listed
// in a test of its own.
bool is_factor_once(RequestKind kind)
{
    return kind >= RequestKind::factorise_real &&
           kind <= RequestKind::end_factorised_single_complex;
}

} // namespace

bool is_distributed(RequestKind kind)
{
    return kind == RequestKind::distributed_begin || kind == RequestKind::distributed_solve ||
           kind == RequestKind::distributed_end || kind == RequestKind::distributed_vectors ||
           kind == RequestKind::distributed_blocks || kind == RequestKind::distributed_substitute ||
           kind == RequestKind::distributed_begin_complex ||
           kind == RequestKind::distributed_begin_single_complex;
}

bool announces_requests()
{
    return fem_MpiTeam::world_size() > 1 && fem_MpiTeam::world_rank() == 0;
}

bool joins_requests()
{
    return fem_MpiTeam::world_size() > 1 && fem_MpiTeam::world_rank() != 0;
}

// With one process the answer is true for every n, so mumps_comm then picks the world code. With
// several, n must reach kSharedMinimum.
bool shares_operation(int n)
{
    return fem_MpiTeam::world_size() == 1 || n >= fem_MpiTeam::kSharedMinimum;
}

// MUMPS takes a Fortran communicator handle, hence the conversion of MPI_COMM_SELF.
int mumps_comm(bool shared)
{
    return shared ? kMumpsCommWorld : static_cast<int>(MPI_Comm_c2f(MPI_COMM_SELF));
}

void announce_operation(const Request& r, bool shared)
{
    if (!announces_requests())
        return;
    // A rank that entered the same operation is blocked in receive_request, so it needs a message
    // even when there is nothing to join. Without it, that rank would wait on and take the request
    // of a later operation as the answer to this one.
    if (!shared) {
        send_request(Request{RequestKind::alone});
        return;
    }
    send_request(r);
    // Solves in kept factors, their ends and the distributed kinds bring no newly assembled
    // central matrix, so they print no note.
    switch (r.kind) {
    case RequestKind::solve_real:
    case RequestKind::solve_single_complex:
    case RequestKind::solve_double_complex:
    case RequestKind::factorise_real:
    case RequestKind::refactorise_real:
    case RequestKind::factorise_single_complex:
        note_central_matrix();
        break;
    default:
        break;
    }
}

void send_request(const Request& r)
{
    int words[kRequestWords];
    encode(r, words);
    const int size = fem_MpiTeam::world_size();
    // MPI's default error handler aborts on failure, so the calls return only on success.
    for (int rank = 1; rank < size; ++rank)
        MPI_Send(words, kRequestWords, MPI_INT, rank, kRequestTag, MPI_COMM_WORLD);
}

// Posts one nonblocking receive and polls it, sleeping between tests, so that the wait leaves the
// processor free. The buffer belongs to MPI until the test reports arrival, which is why the loop
// has no other way out.
Request receive_request()
{
    int words[kRequestWords] = {};
    MPI_Request pending;
    MPI_Irecv(words, kRequestWords, MPI_INT, 0, kRequestTag, MPI_COMM_WORLD, &pending);
    std::chrono::microseconds pause = kFirstPause;
    for (;;) {
        int arrived = 0;
        MPI_Test(&pending, &arrived, MPI_STATUS_IGNORE);
        if (arrived)
            return decode(words);
        std::this_thread::sleep_for(pause);
        pause = std::min(2 * pause, kLongestPause);
    }
}

// Takes exactly one request and runs the matching joining half. Only a one-shot solve passes its
// own status back; the factor-once and distributed halves return nothing, so 0 there means joined,
// not solved. An end request gives 1, because the solve the caller wanted will not take place.
int join_next_request(const char* operation)
{
    const Request r = receive_request();
    if (r.kind == RequestKind::alone)
        return 0;
    if (is_one_shot(r.kind))
        return join_one_shot(r);
    if (is_factor_once(r.kind)) {
        join_factor_once(r);
        return 0;
    }
    if (is_distributed(r.kind)) {
        join_distributed(r);
        return 0;
    }
    if (r.kind == RequestKind::end_phase) {
        std::printf(kEndedBeforeSolve, operation, "phase", r.status);
        return 1;
    }
    if (r.kind == RequestKind::end_run) {
        record_run_end(r.status);
        std::printf(kEndedBeforeSolve, operation, "run", r.status);
        return 1;
    }
    // decode casts the first word without a check, so a value outside the enumeration gets through
    // every test above and ends here.
    throw yExceptionLib(kRequestErrorType, kRequestErrorCode, "%s: unknown request %d from rank 0",
                        operation, static_cast<int>(r.kind));
}

void record_run_end(int status)
{
    run_end = {true, status};
}

// status is written only when an end was recorded; otherwise the caller's value stays as it was.
bool recorded_run_end(int& status)
{
    if (run_end.ended)
        status = run_end.status;
    return run_end.ended;
}

} // namespace corvex_detail
