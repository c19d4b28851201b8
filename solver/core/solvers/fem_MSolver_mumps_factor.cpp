// fem_MSolver: factor once, solve many; and fem_MumpsSequence, which keeps
// one analysis for systems of one pattern. The caller owns the MUMPS structure
// from set_mumps_struc to mumps_end. The double form solves in place in the
// matrix's rhs and frees its coordinate input right after factorisation;
// the single-complex form keeps its arrays in the structure. Each MUMPS
// call is checked: a failure prints the same INFOG(1) line as the one-shot
// solves, and a failed analysis skips the factorisation. The other ranks of
// a run of several processes keep their side of each instance until rank 0
// ends it; every later request names rank 0's instance number.
#include "fem_MSolver.h"
#include "fem_MumpsSequence.h"

#include "Fem_Matrix.h"
#include "detail/direct_input.h"
#include "detail/fill_order.h"
#include "detail/mumps_requests.h"
#include "detail/mumps_support.h"
#include "yExceptionLib.h"
#include "ySolveFailure.h"

#include <mpi.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace corvex_detail;

namespace {

constexpr const char* kSetStruc = "fem_MSolver::set_mumps_struc";
constexpr const char* kSetStrucComplex = "fem_MSolver::set_mumps_struc_complex";
constexpr const char* kComputeComplex = "fem_MSolver::mumps_compute_complex";

void call(DMUMPS_STRUC_C& s)
{
    dmumps_c(&s);
}
void call(CMUMPS_STRUC_C& s)
{
    cmumps_c(&s);
}

// Calls MUMPS and prints the failure line; true when the call succeeded.
template <class Struc> bool call_checked(Struc& s)
{
    call(s);
    return !report_mumps_failure(world_rank(), infog(s, 1), infog(s, 2));
}

// The factorisation (JOB = 2), tried again with more working space where
// MUMPS asks for it; true when it succeeded, the failure line printed
// otherwise.
template <class Struc> bool factorise_checked(Struc& s)
{
    s.job = kJobFactorise;
    factorise_with_room(s, world_rank() == 0, [](Struc& t) { call(t); });
    return !report_mumps_failure(world_rank(), infog(s, 1), infog(s, 2));
}

// A solve with the kept factors that MUMPS refused ends the solve.
template <class Struc> void solve_checked(Struc& s)
{
    if (!call_checked(s))
        throw ySolveFailure("the linear solve", "MUMPS INFOG(1) = " + std::to_string(infog(s, 1)),
                            infog(s, 1));
}

template <class Struc> void start_instance(int sym, int comm, Struc& s)
{
    s = Struc{}; // no stray pointers from the caller's structure reach MUMPS
    s.sym = sym;
    s.par = kMumpsHostWorks;
    s.comm_fortran = comm;
    s.job = kJobInit;
}

// Rank 0: begins the instance for matrix, shared with the other ranks or
// alone, and tells them which.
template <class Struc>
void begin_instance(const Fem_Matrix& matrix, RequestKind kind, Struc& s, int sym)
{
    const bool shared = shares_operation(matrix.dim);
    start_instance(sym, mumps_comm(shared), s);
    announce_operation({kind, s.sym}, shared);
}

// Rank 0's request for a later step of instance s: the step, or nothing
// to join when rank 0 factorised alone.
template <class Struc> void announce_step(RequestKind kind, const Struc& s)
{
    Request r{kind};
    r.instance = s.instance_number;
    announce_operation(r, s.comm_fortran == kMumpsCommWorld);
}

template <class Struc> void set_silent(Struc& s)
{
    icntl(s, 1) = -1; // no error stream
    icntl(s, 2) = -1; // no warning or diagnostic stream
    icntl(s, 3) = -1; // no global information
    icntl(s, 4) = 0;  // print nothing
}

// Analysis, then factorisation when the analysis succeeded; JOB = 3 is left
// for the solves either way (a solve after a failure reports its own error).
template <class Struc> void analyse_and_factorise(Struc& s)
{
    s.job = kJobAnalyse;
    if (call_checked(s))
        factorise_checked(s);
    s.job = kJobSolve;
}

template <class Value> Value* new_array(int count)
{
    return new Value[count > 0 ? count : 1];
}

// Rank 0's instance number, shared right after the instance began (a
// collective call of every rank): the requests of later solves name it.
template <class Struc> int shared_instance(const Struc& s)
{
    int instance = s.instance_number;
    // MPI's default error handler aborts on failure, so the call returns only on success.
    MPI_Bcast(&instance, 1, MPI_INT, 0, MPI_COMM_WORLD);
    return instance;
}

// The instances that rank 0 factorised once, as joined on this rank, by
// rank 0's instance number. They live until rank 0 ends them.
template <class Struc> std::map<int, Struc>& joined_instances()
{
    static std::map<int, Struc> instances;
    return instances;
}

template <class Struc> Struc& joined_instance(int instance)
{
    auto& instances = joined_instances<Struc>();
    const auto found = instances.find(instance);
    if (found == instances.end())
        throw yExceptionLib(kRequestErrorType, kRequestErrorCode,
                            "factorised MUMPS instance %d of rank 0 is unknown here", instance);
    return found->second;
}

// A factorisation joined without input: the steps of the rank-0 half.
template <class Struc> void join_factorisation(int sym)
{
    Struc s;
    start_instance(sym, kMumpsCommWorld, s);
    if (!call_checked(s))
        return;
    const int instance = shared_instance(s);
    set_silent(s);
    analyse_and_factorise(s);
    joined_instances<Struc>()[instance] = s;
}

template <class Struc> void join_refactorisation(int instance)
{
    Struc& s = joined_instance<Struc>(instance);
    factorise_checked(s);
    s.job = kJobSolve;
}

template <class Struc> void join_end(int instance)
{
    Struc& s = joined_instance<Struc>(instance);
    s.job = kJobEnd;
    call(s);
    report_mumps_end_failure(world_rank(), infog(s, 1), infog(s, 2));
    joined_instances<Struc>().erase(instance);
}

} // namespace

void fem_MSolver::set_mumps_struc(Fem_Matrix* matrix, DMUMPS_STRUC_C& s, bool positive_definite)
{
    if (joins_requests()) {
        s = DMUMPS_STRUC_C{};
        join_next_request(kSetStruc);
        return;
    }
    require_direct_input(kSetStruc, {matrix, false, true, nullptr, false}, true);
    const int nz = mumps_entry_count(*matrix);
    std::vector<MUMPS_INT> irn(nz), jcn(nz);
    std::vector<double> a(nz);
    fill_coordinates(*matrix, irn.data(), jcn.data());
    fill_values(*matrix, a.data());
    const int sym =
        positive_definite && matrix->symmetric ? kMumpsPositiveDefinite : mumps_sym(*matrix);
    begin_instance(*matrix, RequestKind::factorise_real, s, sym);
    if (!call_checked(s))
        return;
    if (announces_requests() && s.comm_fortran == kMumpsCommWorld)
        shared_instance(s);
    set_mumps_size(*matrix, s);
    s.irn = irn.data();
    s.jcn = jcn.data();
    s.a = a.data();
    s.rhs = matrix->rhs;
    set_silent(s);
    // As the one-shot real solve: METIS nested dissection for large 3-D
    // systems, else approximate minimum fill (MUMPS's automatic choice on this
    // machine is PORD, whose analysis alone costs tens of seconds on a 2-D
    // mesh of 10^5 unknowns).
    std::vector<MUMPS_INT> order;
    if (prefers_nested_dissection(s.n, nz, sym != kMumpsUnsymmetric))
        order = nested_dissection_order(s.n, irn.data(), jcn.data(), nz);
    icntl(s, 7) = order.empty() ? 2 : 1;
    s.perm_in = order.empty() ? nullptr : order.data();
    analyse_and_factorise(s);
    // Only MUMPS's factors stay: the solve and end phases read no input arrays.
    s.irn = nullptr;
    s.jcn = nullptr;
    s.a = nullptr;
    s.perm_in = nullptr;
}

void fem_MSolver::mumps_compute(DMUMPS_STRUC_C s)
{
    if (joins_requests()) {
        join_next_request("fem_MSolver::mumps_compute");
        return;
    }
    announce_step(RequestKind::solve_factorised_real, s);
    solve_checked(s);
}

void fem_MSolver::mumps_end(DMUMPS_STRUC_C s)
{
    if (joins_requests()) {
        join_next_request("fem_MSolver::mumps_end");
        return;
    }
    announce_step(RequestKind::end_factorised_real, s);
    s.job = kJobEnd;
    dmumps_c(&s);
    report_mumps_end_failure(world_rank(), infog(s, 1), infog(s, 2));
}

void fem_MSolver::set_mumps_struc_complex(Fem_Matrix* matrix, CMUMPS_STRUC_C& s)
{
    if (joins_requests()) {
        s = CMUMPS_STRUC_C{};
        join_next_request(kSetStrucComplex);
        return;
    }
    require_direct_input(kSetStrucComplex, {matrix, true, true, nullptr, false}, true);
    const int nz = mumps_entry_count(*matrix);
    std::unique_ptr<MUMPS_INT[]> irn(new_array<MUMPS_INT>(nz)), jcn(new_array<MUMPS_INT>(nz));
    std::unique_ptr<mumps_complex[]> a(new_array<mumps_complex>(nz));
    std::unique_ptr<mumps_complex[]> rhs(new_array<mumps_complex>(matrix->dim));
    fill_coordinates(*matrix, irn.get(), jcn.get());
    fill_values(*matrix, a.get());
    begin_instance(*matrix, RequestKind::factorise_single_complex, s, mumps_sym(*matrix));
    if (!call_checked(s))
        return;
    if (announces_requests() && s.comm_fortran == kMumpsCommWorld)
        shared_instance(s);
    set_mumps_size(*matrix, s);
    s.irn = irn.release();
    s.jcn = jcn.release();
    s.a = a.release();
    s.rhs = rhs.release();
    set_silent(s);
    analyse_and_factorise(s);
}

// The structure's RHS has N entries from set_mumps_struc_complex; it is
// refilled in place, so a matrix of another order is refused.
void fem_MSolver::mumps_compute_complex(Fem_Matrix* matrix, CMUMPS_STRUC_C& s)
{
    if (joins_requests()) {
        join_next_request(kComputeComplex);
        return;
    }
    require_rhs_of_order(kComputeComplex, matrix, true, s.n, s.rhs != nullptr);
    fill_rhs(*matrix, s.rhs);
    announce_step(RequestKind::solve_factorised_single_complex, s);
    solve_checked(s);
}

void fem_MSolver::mumps_end_complex(CMUMPS_STRUC_C s)
{
    if (joins_requests()) {
        join_next_request("fem_MSolver::mumps_end_complex");
        return;
    }
    delete[] s.irn;
    delete[] s.jcn;
    delete[] s.a;
    delete[] s.rhs;
    s.irn = nullptr;
    s.jcn = nullptr;
    s.a = nullptr;
    s.rhs = nullptr;
    announce_step(RequestKind::end_factorised_single_complex, s);
    s.job = kJobEnd;
    cmumps_c(&s);
    report_mumps_end_failure(world_rank(), infog(s, 1), infog(s, 2));
}

// The instance and the input it reads at every factorisation: MUMPS reads
// IRN, JCN and A again at JOB = 2, so they live as long as the instance.
struct fem_MumpsSequence::Instance {
    DMUMPS_STRUC_C s{};
    std::vector<MUMPS_INT> irn, jcn, order;
    std::vector<double> a, rhs;
    bool factorised = false;

    bool same_pattern(const Fem_Matrix& m, int sym, std::vector<MUMPS_INT>& irn_now,
                      std::vector<MUMPS_INT>& jcn_now) const
    {
        const int nz = mumps_entry_count(m);
        if (m.dim != s.n || nz != static_cast<int>(irn.size()) || sym != s.sym)
            return false;
        irn_now.resize(nz);
        jcn_now.resize(nz);
        fill_coordinates(m, irn_now.data(), jcn_now.data());
        return irn_now == irn && jcn_now == jcn;
    }
};

fem_MumpsSequence::fem_MumpsSequence(bool positive_definite) : positive_definite_(positive_definite)
{
}

fem_MumpsSequence::~fem_MumpsSequence()
{
    end();
}

void fem_MumpsSequence::end()
{
    if (!instance_)
        return;
    DMUMPS_STRUC_C& s = instance_->s;
    announce_step(RequestKind::end_factorised_real, s);
    s.job = kJobEnd;
    dmumps_c(&s);
    report_mumps_end_failure(world_rank(), infog(s, 1), infog(s, 2));
    instance_.reset();
}

int fem_MumpsSequence::solve(Fem_Matrix* matrix, double* x)
{
    constexpr const char* op = "fem_MumpsSequence::solve";
    if (joins_requests())
        throw yExceptionLib(kRequestErrorType, kRequestErrorCode,
                            "%s runs on rank 0; the other ranks serve it", op);
    require_direct_input(op, {matrix, false, true, x, true}, true);
    // SYM = 1 (no pivoting) for a positive definite matrix in symmetric
    // storage: its factorisation runs in blocks, several times faster on
    // large dense fronts than the pivoting one of SYM = 2.
    const int sym =
        positive_definite_ && matrix->symmetric ? kMumpsPositiveDefinite : mumps_sym(*matrix);
    std::vector<MUMPS_INT> irn, jcn;
    if (instance_ && instance_->factorised && instance_->same_pattern(*matrix, sym, irn, jcn)) {
        Instance& in = *instance_;
        fill_values(*matrix, in.a.data());
        announce_step(RequestKind::refactorise_real, in.s);
        in.factorised = factorise_checked(in.s);
        in.s.job = kJobSolve;
    } else {
        end();
        instance_ = std::make_unique<Instance>();
        Instance& in = *instance_;
        const int nz = mumps_entry_count(*matrix);
        in.irn.resize(nz);
        in.jcn.resize(nz);
        in.a.resize(nz);
        fill_coordinates(*matrix, in.irn.data(), in.jcn.data());
        fill_values(*matrix, in.a.data());
        begin_instance(*matrix, RequestKind::factorise_real, in.s, sym);
        if (!call_checked(in.s)) {
            instance_.reset(); // no instance to end
            return 1;
        }
        if (announces_requests() && in.s.comm_fortran == kMumpsCommWorld)
            shared_instance(in.s);
        set_mumps_size(*matrix, in.s);
        in.rhs.resize(matrix->dim);
        in.s.irn = in.irn.data();
        in.s.jcn = in.jcn.data();
        in.s.a = in.a.data();
        in.s.rhs = in.rhs.data();
        set_silent(in.s);
        // The orders of the factor-once solve (see set_mumps_struc).
        if (prefers_nested_dissection(in.s.n, nz, sym != kMumpsUnsymmetric))
            in.order = nested_dissection_order(in.s.n, in.irn.data(), in.jcn.data(), nz);
        icntl(in.s, 7) = in.order.empty() ? 2 : 1;
        in.s.perm_in = in.order.empty() ? nullptr : in.order.data();
        ++analyses_;
        analyse_and_factorise(in.s);
        in.factorised = infog(in.s, 1) >= 0;
    }
    if (!instance_->factorised)
        return 1;
    return substitute(matrix, x);
}

bool fem_MumpsSequence::factorised(int dim) const
{
    return instance_ && instance_->factorised && instance_->s.n == dim;
}

int fem_MumpsSequence::substitute(const Fem_Matrix* matrix, double* x)
{
    if (joins_requests())
        throw yExceptionLib(
            kRequestErrorType, kRequestErrorCode,
            "fem_MumpsSequence::substitute runs on rank 0; the other ranks serve it");
    if (matrix == nullptr || matrix->rhs == nullptr || x == nullptr || !factorised(matrix->dim))
        return 1;
    Instance& in = *instance_;
    fill_rhs(*matrix, in.rhs.data());
    announce_step(RequestKind::solve_factorised_real, in.s);
    if (!call_checked(in.s)) {
        in.factorised = false;
        return 1;
    }
    std::copy(in.rhs.begin(), in.rhs.end(), x);
    return 0;
}

namespace corvex_detail {

void join_factor_once(const Request& r)
{
    switch (r.kind) {
    case RequestKind::factorise_real:
        return join_factorisation<DMUMPS_STRUC_C>(r.sym);
    case RequestKind::solve_factorised_real:
        call_checked(joined_instance<DMUMPS_STRUC_C>(r.instance));
        return;
    case RequestKind::end_factorised_real:
        return join_end<DMUMPS_STRUC_C>(r.instance);
    case RequestKind::refactorise_real:
        return join_refactorisation<DMUMPS_STRUC_C>(r.instance);
    case RequestKind::factorise_single_complex:
        return join_factorisation<CMUMPS_STRUC_C>(r.sym);
    case RequestKind::solve_factorised_single_complex:
        call_checked(joined_instance<CMUMPS_STRUC_C>(r.instance));
        return;
    case RequestKind::end_factorised_single_complex:
        return join_end<CMUMPS_STRUC_C>(r.instance);
    default:
        throw yExceptionLib(kRequestErrorType, kRequestErrorCode,
                            "factor-once MUMPS: request %d is not one", static_cast<int>(r.kind));
    }
}

} // namespace corvex_detail
