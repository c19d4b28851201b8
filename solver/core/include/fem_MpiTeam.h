// The processes of one run and the MUMPS solves they share. Rank 0 of
// MPI_COMM_WORLD reads and solves the problem; before the collective calls
// of each MUMPS operation it sends the other ranks a small request naming
// it, and they join it without a matrix (MUMPS's host/worker split: rank 0
// holds the matrix and receives the solution). Between requests a serving
// rank waits without spinning (OpenMPI's blocking calls poll a core): a
// non-blocking receive tested with sleeps of at most two milliseconds.
// A serving rank that fails inside an operation ends the whole run with
// MPI_Abort, since rank 0 would otherwise wait in MUMPS for ever.
#pragma once

class fem_MpiTeam {
public:
    // Systems of fewer unknowns rank 0 factorises alone: below this order
    // (measured on the 2-D coax case) spreading a factorisation over
    // several processes costs more than it saves.
    static constexpr int kSharedMinimum = 40000;

    // How a serve() call ended: rank 0 ended the phase or the whole run,
    // with a status (0 success; for the run, the host's exit status).
    struct Outcome {
        bool run_ended;
        int status;
    };

    // Rank 0 while it runs a formulation for ranks that serve: the
    // destructor tells them that the phase ended, failed when an exception
    // is leaving it. Does nothing in a run of one process or on other ranks.
    class Phase {
    public:
        Phase();
        ~Phase();
        Phase(const Phase&) = delete;
        Phase& operator=(const Phase&) = delete;

    private:
        int exceptions_at_start_;
        bool open_;
    };

    // Rank and size of MPI_COMM_WORLD; 0 and 1 before MPI_Init.
    static int world_rank();
    static int world_size();
    // True on rank 0 inside a Phase: the other ranks serve its MUMPS
    // operations rather than run the formulation beside it.
    static bool others_serve();
    // Ranks != 0: joins rank 0's MUMPS operations until rank 0 ends the
    // current phase (until_run_end false) or the run. Once the run has
    // ended, returns its outcome at once. A run of one process has nothing
    // to serve: {false, 0}.
    static Outcome serve(bool until_run_end);
    // True, with rank 0's exit status, once rank 0 ended the run.
    static bool run_ended(int& status);
    // Rank 0: tells every other rank that the run ended with status.
    static void end_run(int status);
    // Rank 0 inside a Phase of several processes: prints once per text and
    // outermost phase (a run's) that what ("the iterative solvers") runs on
    // rank 0 alone.
    static void note_single_rank(const char* what);
};
