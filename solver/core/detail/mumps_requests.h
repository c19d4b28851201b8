// The requests by which rank 0 tells the other ranks of MPI_COMM_WORLD
// which MUMPS operation to join next, and the joining halves of those
// operations (defined beside their rank-0 halves). A request is a few ints
// sent point to point under a tag of its own, so it never meets MUMPS's or
// anyone's collective calls; a rank waiting for one sleeps between tests.
#pragma once

namespace corvex_detail {

enum class RequestKind : int {
    solve_real = 1, // one-shot solves, by arithmetic
    solve_single_complex,
    solve_double_complex,
    self_test,
    factorise_real, // factor once, solve many
    solve_factorised_real,
    end_factorised_real,
    refactorise_real, // new values on the kept analysis (fem_MumpsSequence)
    factorise_single_complex,
    solve_factorised_single_complex,
    end_factorised_single_complex,
    alone,             // rank 0 runs this operation by itself: nothing to join
    end_phase,         // rank 0's formulation ended (status 0: success)
    end_run,           // rank 0's host ended the run with exit status
    distributed_begin, // a system every rank assembles (fem_DistributedSystem)
    distributed_solve,
    distributed_end,
    distributed_vectors,       // the right-hand side and product of one (assemble_vectors)
    distributed_blocks,        // new blocks for one, its MUMPS instance kept (replace_blocks)
    distributed_substitute,    // a solve in the kept factors of one (substitute)
    distributed_begin_complex, // a complex one (fem_ComplexDistributedSystem)
    distributed_begin_single_complex, // one in single-precision complex MUMPS
};

// A request that cannot be joined is refused as inconsistent solver input.
constexpr int kRequestErrorType = 21;
constexpr int kRequestErrorCode = 1052003;

struct Request {
    RequestKind kind;
    int sym = 0;      // MUMPS's SYM of the instance to make
    int verbose = 0;  // the solver's print switch on rank 0
    int instance = 0; // rank 0's MUMPS instance number (factor once)
    int status = 0;   // end_phase, end_run
    int kernel = 0;   // the element kernel of a distributed system
};

// True on rank 0 of a run of several processes: every MUMPS operation is
// announced to the other ranks before its collective calls.
bool announces_requests();
// True when MUMPS operations on this process join rank 0's (a run of
// several processes, this process not rank 0).
bool joins_requests();

// Whether rank 0 shares a MUMPS operation of order n with the other ranks.
// Small systems factorise faster on one process than spread over several,
// and give bit for bit the answer of a run of one process; in a run of one
// process every operation is "shared" with the whole (one-process) world.
bool shares_operation(int n);
// MUMPS's communicator code: all processes for a shared operation, else
// this process alone.
int mumps_comm(bool shared);

// Rank 0: sends r to every other rank (eager: returns without waiting).
void send_request(const Request& r);
// Rank 0 of a run of several processes: sends r when the operation is
// shared, else a request that it runs alone. Nothing in a one-process run.
// A shared operation on a matrix rank 0 assembled (a one-shot solve, a
// factorisation or refactorisation) prints note_central_matrix's line.
void announce_operation(const Request& r, bool shared);
// Rank 0, while the other ranks serve: says once per run that rank 0
// assembled the whole matrix and only MUMPS's work is shared
// (fem_MpiTeam.cpp).
void note_central_matrix();
// Ranks != 0: waits for rank 0's next request without spinning.
Request receive_request();

// Joining halves, run on a rank != 0 for a request of their kind. The
// one-shot and factor-once halves return the MUMPS status (0 or 1) and
// throw only when the request cannot be joined (an unknown instance).
int join_one_shot(const Request& r);
void join_factor_once(const Request& r);
void join_distributed(const Request& r);
bool is_distributed(RequestKind kind);

// A joining MUMPS call made directly on a rank != 0 (the caller passed its
// own rank): joins rank 0's next request. A request that ends a phase or
// the run instead is recorded and reported; the result is then 1.
int join_next_request(const char* operation);

// Records rank 0's end of the run, and reads the record back: true, with
// the status, once the run ended.
void record_run_end(int status);
bool recorded_run_end(int& status);

} // namespace corvex_detail
