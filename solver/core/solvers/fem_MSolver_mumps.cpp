// fem_MSolver: one-shot MUMPS solves (analysis, factorisation and solve in
// one call) in double, single-complex and double-complex arithmetic, and
// the MUMPS self-test. Rank 0 holds the matrix and receives the solution;
// the other ranks only join the collective calls.
#include "fem_MSolver.h"

#include "Fem_Matrix.h"
#include "detail/direct_input.h"
#include "detail/fill_order.h"
#include "detail/mumps_requests.h"
#include "detail/mumps_support.h"
#include "fem_MpiTeam.h"
#include "fem_SolverOutput.h"
#include "yExceptionLib.h"

#include <malloc.h>
#include <mpi.h>

#include <complex>
#include <cstdio>
#include <type_traits>
#include <vector>

using namespace corvex_detail;

namespace {

constexpr const char* kInitialising = "Initializing MUMPS instance.";
constexpr const char* kInitialisingPrinted = "Initializing MUMPS instance";
constexpr const char* kSolving = "Solving the linear system.";
constexpr const char* kTerminating = "Terminating the MUMPS instance.";
constexpr const char* kTimeLine = "Time (mumps solver): %f sec\n";
constexpr const char* kTraceWhere = "fem_MSolver::Mumpsolver";
constexpr const char* kSelfTestLine = "sol: %f, %f, %f\n";

struct RealArithmetic {
    using Struc = DMUMPS_STRUC_C;
    using Value = double;
    using Out = double;
    static void call(Struc& s) { dmumps_c(&s); }
};
struct SingleComplexArithmetic {
    using Struc = CMUMPS_STRUC_C;
    using Value = mumps_complex;
    using Out = std::complex<double>;
    static void call(Struc& s) { cmumps_c(&s); }
};
struct DoubleComplexArithmetic {
    using Struc = ZMUMPS_STRUC_C;
    using Value = mumps_double_complex;
    using Out = std::complex<double>;
    static void call(Struc& s) { zmumps_c(&s); }
};

// One MUMPS instance: initialised on construction (JOB = -1), ended by end()
// or, when an exception leaves early, by the destructor (JOB = -2).
template <class Arithmetic> class MumpsInstance {
public:
    MumpsInstance(int sym, int comm)
    {
        s_.sym = sym;
        s_.par = kMumpsHostWorks;
        s_.comm_fortran = comm;
        s_.job = kJobInit;
        Arithmetic::call(s_);
    }
    ~MumpsInstance()
    {
        if (!ended_)
            end();
    }
    MumpsInstance(const MumpsInstance&) = delete;
    MumpsInstance& operator=(const MumpsInstance&) = delete;

    typename Arithmetic::Struc& s() { return s_; }
    void end()
    {
        ended_ = true;
        s_.job = kJobEnd;
        Arithmetic::call(s_);
    }

private:
    typename Arithmetic::Struc s_{}; // zero-initialised: no stray pointers reach MUMPS
    bool ended_ = false;
};

// Where the three one-shot solves differ.
struct OneShotForm {
    const char* operation;
    bool announce_on_every_rank;
    bool statistics_follow_verbose; // else MUMPS always prints its statistics
    bool ordering_controls;         // ICNTL(5), (7), (14)
    bool amf_ordering;              // ICNTL(7) = 2
    bool nested_dissection;         // METIS order (ICNTL(7) = 1) where it pays
    bool barriers_and_time;
    bool check_end;
    bool trace_lines;
};

constexpr OneShotForm kRealForm{
    "fem_MSolver::Mumpsolver", false, true, false, true, true, true, true, true};
constexpr OneShotForm kSingleComplexForm{
    "fem_MSolver::Mumpsolver_Complex", true, false, false, false, false, false, false, false};
constexpr OneShotForm kDoubleComplexForm{
    "fem_MSolver::Mumpsolver_Complex_Double", false, true, true, true, true, false, false, false};

template <class Struc> void set_controls(const OneShotForm& form, bool verbose, Struc& s)
{
    icntl(s, 1) = -1; // no error stream
    icntl(s, 2) = -1; // no warning or diagnostic stream
    const bool statistics =
        (form.statistics_follow_verbose ? verbose : true) && fem_solver_diagnostics();
    icntl(s, 3) = statistics ? 6 : -1; // global information to standard output, or none
    icntl(s, 4) = statistics ? 2 : 0;  // errors, warnings and main statistics, or nothing
    // This machine's MUMPS has neither METIS nor SCOTCH: its automatic
    // choice falls back to PORD, whose analysis costs more than AMF's whole
    // solve on large 2-D meshes (and an outside METIS order costs more than
    // the fill it saves there). Large 3-D systems get a METIS order from
    // the host instead (one_shot_steps).
    if (form.amf_ordering)
        icntl(s, 7) = 2;
    if (form.ordering_controls) {
        icntl(s, 5) = 0;   // assembled input
        icntl(s, 7) = 6;   // approximate minimum degree with quasi-dense row detection
        icntl(s, 14) = 30; // 30 % extra working space
    }
}

// MUMPS's coordinate input and right-hand side, made on the rank that
// holds the matrix before any rank is asked to join.
template <class Value> struct HostInput {
    int n = 0;
    int nz = 0;
    std::vector<MUMPS_INT> irn, jcn;
    std::vector<Value> a, rhs;
    std::vector<MUMPS_INT> order; // PERM_IN, when a nested-dissection order pays
};

template <class Value> HostInput<Value> host_input(const Fem_Matrix& matrix, bool nested_dissection)
{
    HostInput<Value> in;
    in.n = matrix.dim;
    in.nz = mumps_entry_count(matrix);
    in.irn.resize(in.nz);
    in.jcn.resize(in.nz);
    in.a.resize(in.nz);
    in.rhs.resize(in.n);
    fill_coordinates(matrix, in.irn.data(), in.jcn.data());
    fill_values(matrix, in.a.data());
    fill_rhs(matrix, in.rhs.data());
    if (nested_dissection &&
        prefers_nested_dissection(in.n, in.nz, mumps_sym(matrix) != kMumpsUnsymmetric))
        in.order = nested_dissection_order(in.n, in.irn.data(), in.jcn.data(), in.nz);
    return in;
}

// The one-shot solve of one process as its three steps, each ending a
// phase line; a failed step ends the steps, as it ends one call of all
// three.
template <class Arithmetic, class Struc> void phased_steps(Struc& s)
{
    s.job = kJobAnalyse;
    Arithmetic::call(s);
    fem_phase_done("analysis");
    if (infog(s, 1) >= 0) {
        s.job = kJobFactorise;
        factorise_with_room(s, true, [](auto& t) { Arithmetic::call(t); });
        fem_phase_done("factorisation");
    }
    if (infog(s, 1) >= 0) {
        s.job = kJobSolve;
        Arithmetic::call(s);
        fem_phase_done("solve");
    }
    s.job = kJobAnalyseFactoriseSolve;
}

// The collective steps of the one-shot solve, the same on every rank. The
// rank that holds the matrix (host) hands over input, where MUMPS leaves
// the solution in rhs; another rank passes only the sizes it knows (none
// when it joins a request), as MUMPS's workers read no input.
template <class Arithmetic>
int one_shot_steps(const OneShotForm& form, int sym, bool verbose, bool shared, bool host,
                   HostInput<typename Arithmetic::Value>& input, int rank,
                   ISolverProgress* progress)
{
    const bool speaks = host || form.announce_on_every_rank;
    const MPI_Comm comm = shared ? MPI_COMM_WORLD : MPI_COMM_SELF;
    if (speaks)
        announce(progress, kInitialising, kInitialisingPrinted);
    MumpsInstance<Arithmetic> mumps(sym, mumps_comm(shared));
    auto& s = mumps.s();
    if (report_mumps_failure(rank, infog(s, 1), infog(s, 2)))
        return 1;
    s.n = input.n;
    s.nz = input.nz;
    s.nnz = input.nz;
    set_controls(form, verbose, s);
    if (host) {
        s.irn = input.irn.data();
        s.jcn = input.jcn.data();
        s.a = input.a.data();
        s.rhs = input.rhs.data();
        if (!input.order.empty()) {
            icntl(s, 7) = 1; // the order given in PERM_IN
            s.perm_in = input.order.data();
        }
    }

    s.job = kJobAnalyseFactoriseSolve;
    if (speaks)
        announce(progress, kSolving, kSolving);
    double start = 0.0;
    if (form.barriers_and_time) {
        MPI_Barrier(comm); // MPI's default error handler aborts on failure
        if (host)
            start = MPI_Wtime();
    }
    // MUMPS's steps are split only where this process takes them alone.
    const bool alone = !shared || fem_MpiTeam::world_size() == 1;
    if (host && alone && fem_phases_on()) {
        phased_steps<Arithmetic>(s);
    } else {
        factorise_with_room(s, host, [](auto& t) { Arithmetic::call(t); });
        // The ranks of a shared solve take its steps in one call.
        fem_phase_done("analysis, factorisation and solve");
    }
    if (form.barriers_and_time) {
        if (host)
            std::printf(kTimeLine, MPI_Wtime() - start);
        MPI_Barrier(comm);
    }
    int status = report_mumps_failure(rank, infog(s, 1), infog(s, 2)) ? 1 : 0;

    if (speaks)
        announce(progress, kTerminating, kTerminating);
    mumps.end();
    if (form.check_end && report_mumps_end_failure(rank, infog(s, 1), infog(s, 2)))
        status = 1;
    return status;
}

// The one-shot solve called with a matrix. Rank 0 of a run of several
// processes announces it first, and a caller on another rank joins rank
// 0's solve instead (MUMPS reads nothing of its matrix). In a run of one
// process a caller passing rank != 0 joins the instance without input, as
// MUMPS's workers do.
template <class Arithmetic>
int solve_once(const OneShotForm& form, RequestKind kind, Fem_Matrix* matrix,
               typename Arithmetic::Out* out, int rank, bool verbose, bool release,
               ISolverProgress* progress)
{
    using Value = typename Arithmetic::Value;
    if (joins_requests())
        return join_next_request(form.operation);
    const bool host = rank == 0 || announces_requests();
    const bool complex = !std::is_same_v<Value, double>;
    require_direct_input(form.operation, {matrix, complex, true, out, true}, host);
    HostInput<Value> input;
    if (host) {
        input = host_input<Value>(*matrix, form.nested_dissection);
        if (release) {
            matrix->matrix_clear();
            matrix->matrix2_clear();
            matrix->matrix3_clear();
            // The arrays sit inside the heap: only a trim returns their pages.
            ::malloc_trim(0);
        }
    } else {
        input.n = matrix->dim;
        input.nz = mumps_entry_count(*matrix);
    }
    const int sym = mumps_sym(*matrix);
    const bool shared = shares_operation(matrix->dim);
    announce_operation({kind, sym, verbose ? 1 : 0}, shared);
    const int status = one_shot_steps<Arithmetic>(form, sym, verbose, shared, host, input,
                                                  host ? 0 : rank, progress);
    if (form.trace_lines)
        trace(kTraceWhere, 1360);
    if (host)
        for (int i = 0; i < matrix->dim; ++i)
            widen(input.rhs[i], out[i]);
    if (form.trace_lines)
        trace(kTraceWhere, 1367);
    return status;
}

// The self-test's instance; rank 0 hands over the fixed system
// [3 1 0; 1 5 1; 1 0 7] x = (1, 2, 3), whose solution is (24, 27, 39) / 99.
int self_test_steps(int rank)
{
    MUMPS_INT irn[] = {1, 1, 2, 2, 2, 3, 3};
    MUMPS_INT jcn[] = {1, 2, 1, 2, 3, 1, 3};
    double a[] = {3, 1, 1, 5, 1, 1, 7};
    double rhs[] = {1, 2, 3};

    MumpsInstance<RealArithmetic> mumps(kMumpsUnsymmetric, kMumpsCommWorld);
    auto& s = mumps.s();
    if (report_mumps_failure(rank, infog(s, 1), infog(s, 2)))
        return 1;
    if (rank == 0) {
        s.n = 3;
        s.nz = 7;
        s.nnz = 7;
        s.irn = irn;
        s.jcn = jcn;
        s.a = a;
        s.rhs = rhs;
    }
    icntl(s, 1) = -1; // no error stream
    icntl(s, 2) = -1; // no warning or diagnostic stream
    icntl(s, 3) = -1; // no global information
    icntl(s, 4) = 0;  // print nothing
    s.job = kJobAnalyseFactoriseSolve;
    RealArithmetic::call(s);
    const bool failed = report_mumps_failure(rank, infog(s, 1), infog(s, 2));
    mumps.end();
    if (failed)
        return 1;
    if (rank == 0)
        std::printf(kSelfTestLine, rhs[0], rhs[1], rhs[2]);
    return 0;
}

template <class Arithmetic> int join_steps(const OneShotForm& form, const Request& r)
{
    HostInput<typename Arithmetic::Value> sizes_only;
    const int status = one_shot_steps<Arithmetic>(form, r.sym, r.verbose != 0, true, false,
                                                  sizes_only, world_rank(), nullptr);
    if (form.trace_lines) {
        trace(kTraceWhere, 1360);
        trace(kTraceWhere, 1367);
    }
    return status;
}

} // namespace

int fem_MSolver::Mumpsolver(Fem_Matrix* matrix, double* x, int rank, ISolverProgress* progress)
{
    return solve_once<RealArithmetic>(kRealForm, RequestKind::solve_real, matrix, x, rank, verbose,
                                      release_matrix, progress);
}

int fem_MSolver::Mumpsolver_Complex(Fem_Matrix* matrix, std::complex<double>* z, int rank,
                                    ISolverProgress* progress)
{
    return solve_once<SingleComplexArithmetic>(kSingleComplexForm,
                                               RequestKind::solve_single_complex, matrix, z, rank,
                                               verbose, release_matrix, progress);
}

int fem_MSolver::Mumpsolver_Complex_Double(Fem_Matrix* matrix, std::complex<double>* z, int rank,
                                           ISolverProgress* progress)
{
    return solve_once<DoubleComplexArithmetic>(kDoubleComplexForm,
                                               RequestKind::solve_double_complex, matrix, z, rank,
                                               verbose, release_matrix, progress);
}

int fem_MSolver::Mumpsolver_testparallel(Fem_Matrix*, double*, int, ISolverProgress*)
{
    if (joins_requests())
        return join_next_request("fem_MSolver::Mumpsolver_testparallel");
    if (announces_requests())
        send_request({RequestKind::self_test});
    return self_test_steps(world_rank());
}

namespace corvex_detail {

int join_one_shot(const Request& r)
{
    switch (r.kind) {
    case RequestKind::solve_real:
        return join_steps<RealArithmetic>(kRealForm, r);
    case RequestKind::solve_single_complex:
        return join_steps<SingleComplexArithmetic>(kSingleComplexForm, r);
    case RequestKind::solve_double_complex:
        return join_steps<DoubleComplexArithmetic>(kDoubleComplexForm, r);
    case RequestKind::self_test:
        return self_test_steps(world_rank());
    default:
        throw yExceptionLib(kRequestErrorType, kRequestErrorCode,
                            "one-shot MUMPS solve: request %d is not one",
                            static_cast<int>(r.kind));
    }
}

} // namespace corvex_detail
