// fem_DistributedSystem: rank 0's half (constructor, solve, destructor) and
// the joining half of the other ranks, which keep their side of each system
// by rank 0's system number until rank 0 ends it. Both halves run the same
// steps (the State members below), so every collective call meets its
// partner: the pass broadcast, the agreement on a failed assembly, the sum
// of the right-hand-side terms onto rank 0, the agreement on a changed
// pattern, and MUMPS's analysis, factorisation and solve (or, for
// assemble_vectors, the sum of the terms and products without MUMPS). MUMPS reads the
// local pattern (IRN_loc, JCN_loc) at the analysis and again with the
// values (A_loc) at each factorisation, so the pattern of the last analysis
// stays in the state; a substitution is MUMPS's solve alone, in the factors
// of the last solve. One template (DistributedState) serves both
// arithmetics: double with DMUMPS, std::complex<double> with ZMUMPS, whose
// complex entries sit in the layout of two doubles and are summed as such.
#include "fem_DistributedSystem.h"

#include "detail/fill_order.h"
#include "detail/mumps_requests.h"
#include "detail/mumps_support.h"
#include "fem_MpiTeam.h"
#include "fem_SolverOutput.h"
#include "yExceptionBase.h"
#include "yExceptionLib.h"

#include <mpi.h>

#include <algorithm>
#include <complex>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace corvex_detail;

namespace {

constexpr const char* kWhere = "fem_DistributedSystem";
constexpr int kAssemblyFailedCode = 1052013;
constexpr const char* kAssemblyFailed = "%s: rank %d failed in its assembly: %s";
constexpr int kBlockTag = 7302;      // no other message of a run uses it
constexpr int kOrderTag = 7303;      // a part of the order's graph and its order
constexpr int kMessageLength = 200;  // a failed rank's message, cut to fit
constexpr int kStatisticsStream = 6; // ICNTL(3): MUMPS's unit for standard output
// The phases outside MUMPS, printed on rank 0 with MUMPS's statistics.
constexpr const char* kBlocksSentLine = "Distributed system: %d blocks sent in %.3f s\n";
constexpr const char* kPassLine =
    "Distributed system: pass values %.3f s, assembly %.3f s, right-hand side to rank 0 %.3f s\n";
constexpr const char* kOrderLine = "Distributed system: nested-dissection order %.3f s, %s\n";

template <class Value> std::map<int, const fem_BasicBlockKernel<Value>*>& kernels()
{
    static std::map<int, const fem_BasicBlockKernel<Value>*> registered;
    return registered;
}

template <class Value> const fem_BasicBlockKernel<Value>* kernel_of(int id)
{
    const auto found = kernels<Value>().find(id);
    if (found == kernels<Value>().end())
        throw yExceptionLib(kRequestErrorType, kRequestErrorCode,
                            "%s: no element kernel %d in this process", kWhere, id);
    return found->second;
}

template <class Value> void register_kernel_of(int id, const fem_BasicBlockKernel<Value>* kernel)
{
    if (!kernel || !kernels<Value>().emplace(id, kernel).second)
        throw yExceptionLib(kRequestErrorType, kRequestErrorCode,
                            "%s: element kernel %d registered twice or null", kWhere, id);
}

int mumps_sym_of(bool symmetric, bool positive_definite)
{
    if (!symmetric)
        return kMumpsUnsymmetric;
    return positive_definite ? kMumpsPositiveDefinite : kMumpsGeneralSymmetric;
}

// A block on its way to one rank by non-blocking sends, held until they
// complete, so that rank 0 packs the next block while this one is copied.
class SentBlock {
public:
    SentBlock() = default;
    SentBlock(const SentBlock&) = delete;
    SentBlock& operator=(const SentBlock&) = delete;
    ~SentBlock() { wait(); }

    void send(fem_ElementBlock b, int rank)
    {
        wait();
        block_ = std::move(b);
        sizes_[0] = static_cast<int>(block_.ints.size());
        sizes_[1] = static_cast<int>(block_.reals.size());
        // MPI's default error handler aborts on failure, so the calls return only on success.
        MPI_Isend(sizes_, 2, MPI_INT, rank, kBlockTag, MPI_COMM_WORLD, &requests_[0]);
        MPI_Isend(block_.ints.data(), sizes_[0], MPI_INT, rank, kBlockTag, MPI_COMM_WORLD,
                  &requests_[1]);
        MPI_Isend(block_.reals.data(), sizes_[1], MPI_DOUBLE, rank, kBlockTag, MPI_COMM_WORLD,
                  &requests_[2]);
    }

    // Completes the sends and frees the block.
    void wait()
    {
        MPI_Waitall(3, requests_, MPI_STATUSES_IGNORE);
        block_ = fem_ElementBlock{};
    }

private:
    fem_ElementBlock block_;
    int sizes_[2] = {0, 0};
    MPI_Request requests_[3] = {MPI_REQUEST_NULL, MPI_REQUEST_NULL, MPI_REQUEST_NULL};
};

// Tells rank that rank 0 could not pack its block.
void send_no_block(int rank)
{
    const int sizes[2] = {-1, -1};
    MPI_Send(sizes, 2, MPI_INT, rank, kBlockTag, MPI_COMM_WORLD);
}

// Rank 0's word on whether every block was packed (collective).
bool agree_on_blocks(bool packed)
{
    int all = packed ? 1 : 0;
    MPI_Bcast(&all, 1, MPI_INT, 0, MPI_COMM_WORLD);
    return all != 0;
}

// This rank's block; false when rank 0 sent none.
bool receive_block(fem_ElementBlock& block)
{
    int sizes[2] = {0, 0};
    MPI_Recv(sizes, 2, MPI_INT, 0, kBlockTag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    if (sizes[0] < 0)
        return false;
    block.ints.resize(static_cast<std::size_t>(sizes[0]));
    block.reals.resize(static_cast<std::size_t>(sizes[1]));
    MPI_Recv(block.ints.data(), sizes[0], MPI_INT, 0, kBlockTag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    MPI_Recv(block.reals.data(), sizes[1], MPI_DOUBLE, 0, kBlockTag, MPI_COMM_WORLD,
             MPI_STATUS_IGNORE);
    return true;
}

// Rank 0's values reach every rank; the others' vectors are resized.
void broadcast_pass(std::vector<double>& pass)
{
    long long count = static_cast<long long>(pass.size());
    MPI_Bcast(&count, 1, MPI_LONG_LONG, 0, MPI_COMM_WORLD);
    pass.resize(static_cast<std::size_t>(count));
    MPI_Bcast(pass.data(), static_cast<int>(count), MPI_DOUBLE, 0, MPI_COMM_WORLD);
}

// Rank 0: every other rank's block, then rank 0's own into own; what
// block_of threw is rethrown after every rank learned that the blocks are
// incomplete (collective).
void spread_blocks(const std::function<fem_ElementBlock(int rank)>& block_of, fem_ElementBlock& own)
{
    // A block that cannot be packed: the ranks still waiting get no block,
    // and all learn the outcome from one broadcast. Each block is packed
    // while the one before it is copied out (rank 0's own last).
    std::exception_ptr failure;
    const int size = fem_MpiTeam::world_size();
    SentBlock sent[2];
    for (int r = 1; r < size; ++r) {
        if (!failure) {
            try {
                sent[r % 2].wait();
                sent[r % 2].send(block_of(r), r);
                continue;
            } catch (...) {
                failure = std::current_exception();
            }
        }
        send_no_block(r);
    }
    if (!failure) {
        try {
            own = block_of(0);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    sent[0].wait();
    sent[1].wait();
    if (!agree_on_blocks(!failure))
        std::rethrow_exception(failure);
}

void copy_message(const char* text, char (&message)[kMessageLength])
{
    std::snprintf(message, kMessageLength, "%s", text);
}

} // namespace

namespace corvex_detail {

// MUMPS's structure and entry type of an arithmetic.
template <class Value> struct MumpsArithmetic;

template <> struct MumpsArithmetic<double> {
    using Struc = DMUMPS_STRUC_C;
    using Entry = double;
    static void call(Struc& s) { dmumps_c(&s); }
};

template <> struct MumpsArithmetic<std::complex<double>> {
    using Struc = ZMUMPS_STRUC_C;
    using Entry = mumps_double_complex; // the layout of std::complex<double>
    static void call(Struc& s) { zmumps_c(&s); }
};

// Single-precision complex MUMPS on double-complex entries: each rank sums
// its entries in double precision and MUMPS takes them rounded.
struct SingleComplexMumps {
    using Struc = CMUMPS_STRUC_C;
    using Entry = mumps_complex;
    static void call(Struc& s) { cmumps_c(&s); }
};

// What the other ranks keep of a system between rank 0's requests.
struct JoinedSystem {
    virtual ~JoinedSystem() = default;
    // Joins rank 0's request r (a solve, vectors, substitution, new blocks
    // or the end) on this rank's side.
    virtual void join(const Request& r) = 0;
};

template <class Value, class Arithmetic = MumpsArithmetic<Value>>
struct DistributedState : JoinedSystem {
    using Scalar = Value;
    using Mumps = Arithmetic;
    using Entry = typename Mumps::Entry;
    // MUMPS's entries are Value's own layout, or rounded copies.
    static constexpr bool kRounded = sizeof(Entry) != sizeof(Value);
    using Sink = fem_BasicTripletSink<Value>;
    using Kernel = fem_BasicBlockKernel<Value>;
    // Doubles per value: the sums and broadcasts go as doubles.
    static constexpr int kWords = static_cast<int>(sizeof(Value) / sizeof(double));

    const Kernel* kernel;
    fem_ElementBlock block;
    int n;
    bool symmetric;
    Sink sink;
    typename Mumps::Struc s{};
    bool statistics = false; // MUMPS's statistics and the phase lines
    bool started = false;    // JOB = -1 succeeded
    bool analysed = false;   // the kept pattern is the analysed one
    bool factorised = false; // MUMPS holds the factors of the last solve
    int analyses = 0;
    // The kept pattern: this rank's distinct entries (1-based, by row, the
    // columns of a row ascending), each row's first entry (n + 1 starts),
    // and the entries' sums of the last assembly (MUMPS's A_loc).
    std::vector<MUMPS_INT> irn, jcn;
    std::vector<int> row_start;
    std::vector<Value> values;
    bool kept = false;            // irn, jcn and row_start hold the last recorded pattern
    bool record_next = true;      // the next assembly records its triplets (new blocks)
    bool released = false;        // a solve once dropped the block: no assembly until new blocks
    std::vector<MUMPS_INT> order; // rank 0: PERM_IN of that analysis
    std::vector<Value> rhs;       // rank 0: MUMPS's right-hand side and solution
    std::vector<Entry> rounded, rounded_rhs; // MUMPS's copies of values and rhs (kRounded)

    DistributedState(const Kernel* k, fem_ElementBlock b, int order_n, bool sym)
        : kernel(k), block(std::move(b)), n(order_n), symmetric(sym), sink(order_n, sym)
    {
    }

    static bool host() { return world_rank() == 0; }
    // MUMPS's view of v: v itself, or its rounded copy in copy.
    static Entry* entries(std::vector<Value>& v, std::vector<Entry>& copy)
    {
        if constexpr (!kRounded) {
            return reinterpret_cast<Entry*>(v.data());
        } else {
            copy.resize(v.size());
            for (std::size_t k = 0; k < v.size(); ++k)
                copy[k] = {static_cast<float>(v[k].real()), static_cast<float>(v[k].imag())};
            return copy.data();
        }
    }
    static double* words(Value* v) { return reinterpret_cast<double*>(v); }

    // True when the call succeeded; rank 0 prints MUMPS's failure line.
    bool call()
    {
        Mumps::call(s);
        return checked();
    }

    // True when the last call succeeded; rank 0 prints MUMPS's failure line.
    bool checked()
    {
        if (infog(s, 1) >= 0)
            return true;
        if (host())
            report_mumps_failure(0, infog(s, 1), infog(s, 2));
        return false;
    }

    void start(int sym, bool verbose)
    {
        s.sym = sym;
        s.par = kMumpsHostWorks;
        s.comm_fortran = kMumpsCommWorld;
        s.job = kJobInit;
        started = call();
        if (!started)
            return;
        statistics = verbose && fem_solver_diagnostics();
        icntl(s, 1) = -1;                                  // no error stream
        icntl(s, 2) = -1;                                  // no warning or diagnostic stream
        icntl(s, 3) = statistics ? kStatisticsStream : -1; // global information on the host
        icntl(s, 4) = statistics ? 2 : 0;                  // errors, warnings and main statistics
        icntl(s, 5) = 0;                                   // assembled input
        icntl(s, 18) = 2; // the whole pattern on the host at analysis, distributed entries after
        icntl(s, 20) = 0; // dense right-hand side, centralised on the host
        icntl(s, 21) = 0; // solution centralised on the host, in RHS
        s.n = n;
        if (host())
            rhs.assign(static_cast<std::size_t>(n), Value{});
    }

    // New elements, and a new order n: the instance stays; a new order
    // analyses anew, a new pattern is found at the next solve.
    void replace(int order_n, fem_ElementBlock b)
    {
        block = std::move(b);
        record_next = true;
        if (released) { // release_block dropped the kept pattern and the terms' array
            released = false;
            sink = Sink(order_n, symmetric);
        }
        if (order_n == n)
            return;
        n = order_n;
        sink = Sink(n, symmetric);
        s.n = n;
        kept = false;
        analysed = false;
        factorised = false;
        if (host())
            rhs.assign(static_cast<std::size_t>(n), Value{});
    }

    void end()
    {
        if (!started)
            return;
        started = false;
        s.job = kJobEnd;
        Mumps::call(s);
        if (host())
            report_mumps_end_failure(0, infog(s, 1), infog(s, 2));
    }

    void restart_sink()
    {
        sink.irn_.clear();
        sink.jcn_.clear();
        sink.a_.clear();
        std::fill(sink.rhs_.begin(), sink.rhs_.end(), Value{});
        sink.row_start_ = nullptr;
        sink.columns_ = nullptr;
        sink.sums_ = nullptr;
        sink.strayed_ = false;
        sink.outside_ = 0;
    }

    // The kernel on this rank's block into values: summed straight into the
    // kept pattern, or recorded as triplets (the first pass, new blocks, or
    // a pass whose triplets strayed from the kept pattern) and then kept.
    void form(const std::vector<double>& pass)
    {
        if (kept && !record_next) {
            restart_sink();
            std::fill(values.begin(), values.end(), Value{});
            sink.row_start_ = row_start.data();
            sink.columns_ = jcn.data();
            sink.sums_ = values.data();
            kernel->assemble(block, pass, sink);
            sink.sums_ = nullptr;
            check_inside();
            if (!sink.strayed_)
                return;
        }
        restart_sink();
        kernel->assemble(block, pass, sink);
        check_inside();
        keep_recorded();
        record_next = false;
    }

    void check_inside() const
    {
        if (sink.outside_ == 0)
            return;
        char text[kMessageLength];
        std::snprintf(text, sizeof text, "%lld entries lie outside the system of order %d",
                      sink.outside_, n);
        throw std::runtime_error(text);
    }

    // The recorded triplets summed into this rank's distinct entries, whose
    // pattern is kept (a pattern other than the analysed one drops the
    // analysis); the triplets' memory is released. Each entry sums its
    // triplets in the kernel's order, as a pass into the kept pattern does.
    void keep_recorded()
    {
        const std::size_t count = sink.a_.size();
        std::vector<int> starts(static_cast<std::size_t>(n) + 1, 0);
        for (std::size_t k = 0; k < count; ++k)
            ++starts[static_cast<std::size_t>(sink.irn_[k])];
        for (int r = 0; r < n; ++r)
            starts[r + 1] += starts[r];
        // The columns and values by row (a stable counting sort).
        std::vector<int> by_row_columns(count);
        std::vector<Value> by_row_values(count);
        {
            std::vector<int> next(starts.begin(), starts.end() - 1);
            for (std::size_t k = 0; k < count; ++k) {
                const auto at = static_cast<std::size_t>(next[sink.irn_[k] - 1]++);
                by_row_columns[at] = sink.jcn_[k];
                by_row_values[at] = sink.a_[k];
            }
        }
        std::vector<int>().swap(sink.irn_);
        std::vector<int>().swap(sink.jcn_);
        std::vector<Value>().swap(sink.a_);
        // Per row: the distinct columns met (where: a column's place among
        // them, -1 elsewhere), then put in ascending order.
        std::vector<MUMPS_INT> rows, columns;
        std::vector<Value> sums;
        std::vector<int> where(static_cast<std::size_t>(n) + 1, -1);
        std::vector<std::pair<int, Value>> row_entries;
        for (int r = 0; r < n; ++r) {
            const int first = starts[r], last = starts[r + 1];
            starts[r] = static_cast<int>(columns.size());
            row_entries.clear();
            for (int k = first; k < last; ++k) {
                int& place = where[static_cast<std::size_t>(by_row_columns[k])];
                if (place < 0) {
                    place = static_cast<int>(row_entries.size());
                    row_entries.emplace_back(by_row_columns[k], by_row_values[k]);
                } else {
                    row_entries[static_cast<std::size_t>(place)].second += by_row_values[k];
                }
            }
            std::sort(row_entries.begin(), row_entries.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
            for (const auto& [column, value] : row_entries) {
                where[static_cast<std::size_t>(column)] = -1;
                rows.push_back(r + 1);
                columns.push_back(column);
                sums.push_back(value);
            }
        }
        starts[n] = static_cast<int>(columns.size());
        if (!kept || rows != irn || columns != jcn) {
            analysed = false;
            factorised = false;
        }
        irn.swap(rows);
        jcn.swap(columns);
        row_start.swap(starts);
        values.swap(sums);
        kept = true;
    }

    // The kernel on this rank's block; the first failing rank (and its
    // message), or -1 when every rank assembled.
    int assemble(const std::vector<double>& pass, char (&message)[kMessageLength])
    {
        restart_sink();
        message[0] = '\0';
        bool failed = true;
        try {
            form(pass);
            failed = false;
        } catch (const yExceptionBase& e) {
            copy_message(e.message.c_str(), message);
        } catch (const std::exception& e) {
            copy_message(e.what(), message);
        } catch (...) {
            copy_message("unknown exception", message);
        }
        const int size = fem_MpiTeam::world_size();
        int first_failing = failed ? world_rank() : size;
        MPI_Allreduce(MPI_IN_PLACE, &first_failing, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
        if (first_failing == size)
            return -1;
        MPI_Bcast(message, kMessageLength, MPI_CHAR, first_failing, MPI_COMM_WORLD);
        kept = false; // a later solve starts from a fresh pattern
        record_next = true;
        analysed = false;
        factorised = false;
        return first_failing;
    }

    // The kernel on every rank; false on the ranks other than 0 when one
    // failed, which throws on rank 0 with the failing rank's message.
    bool assemble_everywhere(const std::vector<double>& pass)
    {
        char message[kMessageLength];
        const int failing = assemble(pass, message);
        if (failing < 0)
            return true;
        if (host())
            throw yExceptionLib(kRequestErrorType, kAssemblyFailedCode, kAssemblyFailed, kWhere,
                                failing, message);
        return false;
    }

    // Adds this rank's entries times x to y (the upper triangle of a
    // symmetric system mirrored: A^T = A, no conjugate).
    void add_product(const std::vector<Value>& x, std::vector<Value>& y) const
    {
        for (std::size_t k = 0; k < values.size(); ++k) {
            const int i = irn[k] - 1, j = jcn[k] - 1;
            y[i] += values[k] * x[j];
            if (symmetric && i != j)
                y[j] += values[k] * x[i];
        }
    }

    // One assembly on every rank without MUMPS: the summed right-hand side
    // into rhs_out and, with x, the summed product into product_out (rank 0).
    void vectors(std::vector<double>& pass, const Value* x, Value* rhs_out, Value* product_out)
    {
        broadcast_pass(pass);
        int with_x = host() && x ? 1 : 0;
        MPI_Bcast(&with_x, 1, MPI_INT, 0, MPI_COMM_WORLD);
        std::vector<Value> point;
        if (with_x) {
            point.assign(static_cast<std::size_t>(n), Value{});
            if (host())
                std::copy(x, x + n, point.begin());
            MPI_Bcast(words(point.data()), kWords * n, MPI_DOUBLE, 0, MPI_COMM_WORLD);
        }
        if (!assemble_everywhere(pass))
            return;
        // The right-hand-side terms, then the product: one sum onto rank 0.
        std::vector<Value> terms(sink.rhs_);
        if (with_x) {
            terms.resize(2 * static_cast<std::size_t>(n), Value{});
            std::vector<Value> y(static_cast<std::size_t>(n), Value{});
            add_product(point, y);
            std::copy(y.begin(), y.end(), terms.begin() + n);
        }
        const int count = kWords * static_cast<int>(terms.size());
        if (!host()) {
            MPI_Reduce(words(terms.data()), nullptr, count, MPI_DOUBLE, MPI_SUM, 0, MPI_COMM_WORLD);
            return;
        }
        std::vector<Value> sum(terms.size());
        MPI_Reduce(words(terms.data()), words(sum.data()), count, MPI_DOUBLE, MPI_SUM, 0,
                   MPI_COMM_WORLD);
        if (rhs_out)
            std::copy(sum.begin(), sum.begin() + n, rhs_out);
        if (product_out && with_x)
            std::copy(sum.begin() + n, sum.end(), product_out);
    }

    // Sums every rank's right-hand-side terms into rank 0's rhs.
    void gather_rhs(const Value* rhs_extra)
    {
        double* terms = words(sink.rhs_.data());
        if (!host()) {
            MPI_Reduce(terms, nullptr, kWords * n, MPI_DOUBLE, MPI_SUM, 0, MPI_COMM_WORLD);
            return;
        }
        MPI_Reduce(terms, words(rhs.data()), kWords * n, MPI_DOUBLE, MPI_SUM, 0, MPI_COMM_WORLD);
        if (rhs_extra)
            for (int i = 0; i < n; ++i)
                rhs[i] += rhs_extra[i];
    }

    // Whether any rank's pattern differs from its last analysed one.
    bool pattern_changed()
    {
        int changed = !analysed;
        MPI_Allreduce(MPI_IN_PLACE, &changed, 1, MPI_INT, MPI_LOR, MPI_COMM_WORLD);
        return changed != 0;
    }

    // Every rank's distinct entries' coordinates on rank 0 (their count on
    // every rank; the coordinates empty elsewhere). Each rank sends its
    // distinct entries (those that two ranks' blocks share count twice).
    struct Pattern {
        std::vector<MUMPS_INT> irn, jcn;
        long long count = 0;
    };
    Pattern gathered_pattern() const
    {
        Pattern whole;
        const int count = static_cast<int>(irn.size());
        const long long distinct = count;
        MPI_Allreduce(&distinct, &whole.count, 1, MPI_LONG_LONG, MPI_SUM, MPI_COMM_WORLD);
        const int size = fem_MpiTeam::world_size();
        std::vector<int> counts(host() ? size : 0), starts(host() ? size : 0);
        MPI_Gather(&count, 1, MPI_INT, counts.data(), 1, MPI_INT, 0, MPI_COMM_WORLD);
        if (host()) {
            for (int r = 1; r < size; ++r)
                starts[r] = starts[r - 1] + counts[r - 1];
            whole.irn.resize(static_cast<std::size_t>(whole.count));
            whole.jcn.resize(static_cast<std::size_t>(whole.count));
        }
        MPI_Gatherv(irn.data(), count, MPI_INT, whole.irn.data(), counts.data(), starts.data(),
                    MPI_INT, 0, MPI_COMM_WORLD);
        MPI_Gatherv(jcn.data(), count, MPI_INT, whole.jcn.data(), counts.data(), starts.data(),
                    MPI_INT, 0, MPI_COMM_WORLD);
        return whole;
    }

    // The orders of the analysis: a METIS nested-dissection order for large
    // 3-D patterns, made from the whole pattern on rank 0 (split_order
    // shares its parts out among the ranks), else approximate minimum fill.
    void choose_order(const Pattern& whole)
    {
        order.clear();
        if (prefers_nested_dissection(n, whole.count, symmetric)) {
            const double start = MPI_Wtime();
            std::vector<int> xadj, adjncy;
            if (host() &&
                !pattern_graph(n, whole.irn.data(), whole.jcn.data(), whole.count, xadj, adjncy))
                xadj.clear();
            bool split = false;
            order = split_order(xadj, adjncy, split);
            if (statistics && host())
                std::printf(kOrderLine, MPI_Wtime() - start,
                            split ? "split among the ranks" : "on rank 0");
        }
        icntl(s, 7) = order.empty() ? 2 : 1; // 2: approximate minimum fill; 1: PERM_IN
        s.perm_in = order.empty() ? nullptr : order.data();
    }

    // The nested-dissection order of rank 0's graph (empty elsewhere, or when
    // the graph could not be made), made by the ranks as a tree (tree_order).
    std::vector<MUMPS_INT> split_order(std::vector<int>& xadj, std::vector<int>& adjncy,
                                       bool& split_used)
    {
        int graph = host() && !xadj.empty() ? 1 : 0;
        MPI_Bcast(&graph, 1, MPI_INT, 0, MPI_COMM_WORLD);
        if (!graph)
            return {};
        const int size = fem_MpiTeam::world_size();
        if (host())
            return tree_order(xadj, adjncy, 0, size, split_used);
        // The rank that sends this rank its graph, and the ranks it serves.
        const int rank = fem_MpiTeam::world_rank();
        int lo = 0, hi = size, parent = 0;
        while (lo != rank) {
            const int mid = lo + (hi - lo) / 2;
            if (rank < mid) {
                hi = mid;
            } else {
                parent = lo;
                lo = mid;
            }
        }
        int sizes[2] = {0, 0};
        MPI_Recv(sizes, 2, MPI_INT, parent, kOrderTag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        if (sizes[0] < 0) {
            pass_on_no_graph(rank, hi);
            return {};
        }
        std::vector<int> sub_xadj(static_cast<std::size_t>(sizes[0]));
        std::vector<int> sub_adjncy(static_cast<std::size_t>(sizes[1]));
        MPI_Recv(sub_xadj.data(), sizes[0], MPI_INT, parent, kOrderTag, MPI_COMM_WORLD,
                 MPI_STATUS_IGNORE);
        MPI_Recv(sub_adjncy.data(), sizes[1], MPI_INT, parent, kOrderTag, MPI_COMM_WORLD,
                 MPI_STATUS_IGNORE);
        bool split = false;
        const std::vector<MUMPS_INT> part = tree_order(sub_xadj, sub_adjncy, rank, hi, split);
        MPI_Send(part.data(), static_cast<int>(part.size()), MPI_INT, parent, kOrderTag,
                 MPI_COMM_WORLD);
        return {};
    }

    // The order of a graph held by rank lo for the ranks lo..hi-1: rank lo
    // splits it by METIS's vertex separator, sends the second half to the
    // rank half way (mid), which orders it with mid..hi-1, and orders the
    // first half with lo..mid-1; the separator comes last, as in METIS's own
    // dissection. A failed split or join orders the whole graph on rank lo
    // (an empty order when a half's rank failed: the join refuses it); the
    // ranks it would have served are told there is no graph.
    std::vector<MUMPS_INT> tree_order(std::vector<int>& xadj, std::vector<int>& adjncy, int lo,
                                      int hi, bool& split_used)
    {
        if (hi - lo < 2)
            return graph_order(xadj, adjncy);
        const int mid = lo + (hi - lo) / 2;
        std::vector<int> side, half_xadj[2], half_adjncy[2];
        if (!split_graph(xadj, adjncy, side, half_xadj, half_adjncy)) {
            pass_on_no_graph(lo, hi);
            return graph_order(xadj, adjncy);
        }
        const int sizes[2] = {static_cast<int>(half_xadj[1].size()),
                              static_cast<int>(half_adjncy[1].size())};
        MPI_Send(sizes, 2, MPI_INT, mid, kOrderTag, MPI_COMM_WORLD);
        MPI_Send(half_xadj[1].data(), sizes[0], MPI_INT, mid, kOrderTag, MPI_COMM_WORLD);
        MPI_Send(half_adjncy[1].data(), sizes[1], MPI_INT, mid, kOrderTag, MPI_COMM_WORLD);
        std::vector<int>().swap(half_adjncy[1]);
        bool split = false;
        const std::vector<MUMPS_INT> first =
            tree_order(half_xadj[0], half_adjncy[0], lo, mid, split);
        std::vector<MUMPS_INT> second(static_cast<std::size_t>(sizes[0] - 1));
        MPI_Status status;
        MPI_Recv(second.data(), sizes[0] - 1, MPI_INT, mid, kOrderTag, MPI_COMM_WORLD, &status);
        int received = 0;
        MPI_Get_count(&status, MPI_INT, &received);
        second.resize(static_cast<std::size_t>(received));
        std::vector<MUMPS_INT> joined;
        if (!first.empty())
            joined = joined_order(side, first, second);
        split_used = !joined.empty();
        return split_used ? joined : graph_order(xadj, adjncy);
    }

    // Tells the ranks that rank lo would serve among lo..hi-1 that no graph
    // comes; each passes it on to its own.
    static void pass_on_no_graph(int lo, int hi)
    {
        const int none[2] = {-1, 0};
        while (hi - lo >= 2) {
            const int mid = lo + (hi - lo) / 2;
            MPI_Send(none, 2, MPI_INT, mid, kOrderTag, MPI_COMM_WORLD);
            hi = mid;
        }
    }

    void set_local_entries()
    {
        s.nz_loc = static_cast<MUMPS_INT>(irn.size());
        s.nnz_loc = static_cast<MUMPS_INT8>(irn.size());
        s.irn_loc = irn.data();
        s.jcn_loc = jcn.data();
        s.a_loc = entries(values, rounded);
    }

    // The analysis of the whole pattern on rank 0: MUMPS then builds no
    // graph from the ranks' coordinates, which costs more than the gather.
    bool analyse()
    {
        Pattern whole = gathered_pattern();
        choose_order(whole);
        set_local_entries();
        s.nz = static_cast<MUMPS_INT>(whole.count);
        s.nnz = static_cast<MUMPS_INT8>(whole.count);
        s.irn = host() ? whole.irn.data() : nullptr;
        s.jcn = host() ? whole.jcn.data() : nullptr;
        s.job = kJobAnalyse;
        analysed = call();
        s.perm_in = nullptr;
        s.irn = nullptr;
        s.jcn = nullptr;
        if (analysed)
            ++analyses;
        return analysed;
    }

    // What only assemblies read: the block, the rows' starts and the
    // right-hand-side terms (after a solve once has summed them).
    void release_block()
    {
        released = true;
        kept = false;
        block = fem_ElementBlock{};
        std::vector<int>().swap(row_start);
        std::vector<Value>().swap(sink.rhs_);
    }

    // The entries, once MUMPS has factorised them (after a solve once).
    void release_entries()
    {
        analysed = false;
        std::vector<MUMPS_INT>().swap(irn);
        std::vector<MUMPS_INT>().swap(jcn);
        std::vector<Value>().swap(values);
        std::vector<Entry>().swap(rounded);
        std::vector<MUMPS_INT>().swap(order);
    }

    // One pass on every rank; 0, or 1 after a MUMPS failure. A failed
    // assembly throws on rank 0 and returns 1 elsewhere. once: the last
    // assembly of these blocks (release_block, release_entries).
    int solve(std::vector<double>& pass, const Value* rhs_extra, Value* x, Value* assembled_rhs,
              bool once = false)
    {
        const double t0 = MPI_Wtime();
        broadcast_pass(pass);
        const double t1 = MPI_Wtime();
        factorised = false;
        if (!assemble_everywhere(pass))
            return 1;
        const double t2 = MPI_Wtime();
        gather_rhs(rhs_extra);
        if (host() && assembled_rhs)
            std::copy(rhs.begin(), rhs.end(), assembled_rhs);
        if (statistics && host())
            std::printf(kPassLine, t1 - t0, t2 - t1, MPI_Wtime() - t2);
        fem_phase_done("assembly");
        if (once)
            release_block();
        if (!started)
            return 1;
        if (pattern_changed()) {
            if (!analyse())
                return 1;
            fem_phase_done("analysis");
        }
        set_local_entries();
        s.job = kJobFactorise;
        factorise_with_room(s, host(), [](auto& st) { Mumps::call(st); });
        fem_phase_done("factorisation");
        const bool succeeded = checked();
        if (once)
            release_entries();
        if (!succeeded) {
            analysed = false;
            return 1;
        }
        factorised = true;
        const int solved = solve_factorised(x);
        fem_phase_done("solve");
        return solved;
    }

    // MUMPS's solve in the kept factors of rank 0's rhs; 0, or 1 after a
    // MUMPS failure, which drops the factors and the analysis.
    int solve_factorised(Value* x)
    {
        s.rhs = host() ? entries(rhs, rounded_rhs) : nullptr;
        s.job = kJobSolve;
        if (!call()) {
            analysed = false;
            factorised = false;
            return 1;
        }
        if constexpr (kRounded)
            if (host())
                for (int i = 0; i < n; ++i)
                    rhs[i] = {rounded_rhs[i].r, rounded_rhs[i].i};
        if (host() && x)
            std::copy(rhs.begin(), rhs.end(), x);
        return 0;
    }

    // A solve of rank 0's right-hand side rhs_in (n entries) in the kept
    // factors on every rank; 1 without factors.
    int substitute(const Value* rhs_in, Value* x)
    {
        if (!started || !factorised)
            return 1;
        if (host() && rhs_in)
            std::copy(rhs_in, rhs_in + n, rhs.begin());
        return solve_factorised(x);
    }

    void join(const Request& r) override
    {
        std::vector<double> pass;
        switch (r.kind) {
        case RequestKind::distributed_solve:
            solve(pass, nullptr, nullptr, nullptr, r.status != 0);
            return;
        case RequestKind::distributed_vectors:
            vectors(pass, nullptr, nullptr, nullptr);
            return;
        case RequestKind::distributed_substitute:
            substitute(nullptr, nullptr);
            return;
        case RequestKind::distributed_blocks: {
            fem_ElementBlock b;
            const bool received = receive_block(b);
            if (agree_on_blocks(received))
                replace(r.status, std::move(b));
            return;
        }
        case RequestKind::distributed_end:
            end();
            return;
        default:
            throw yExceptionLib(kRequestErrorType, kRequestErrorCode, "%s: request %d is not one",
                                kWhere, static_cast<int>(r.kind));
        }
    }
};

} // namespace corvex_detail

struct fem_DistributedSystem::State : DistributedState<double> {
    using DistributedState::DistributedState;
};

// One of the two precisions of MUMPS on the same complex entries.
struct fem_ComplexDistributedSystem::State {
    std::unique_ptr<DistributedState<std::complex<double>>> full;
    std::unique_ptr<DistributedState<std::complex<double>, SingleComplexMumps>> single;

    template <class F> decltype(auto) visit(F&& f) { return full ? f(*full) : f(*single); }
};

namespace {

std::map<int, std::unique_ptr<JoinedSystem>>& joined_systems()
{
    static std::map<int, std::unique_ptr<JoinedSystem>> systems;
    return systems;
}

JoinedSystem& joined_system(int instance)
{
    const auto found = joined_systems().find(instance);
    if (found == joined_systems().end())
        throw yExceptionLib(kRequestErrorType, kRequestErrorCode,
                            "%s: system %d of rank 0 is unknown here", kWhere, instance);
    return *found->second;
}

int next_instance = 0;
bool enabled = true;
int minimum_unknowns = fem_MpiTeam::kSharedMinimum;

// Rank 0's half of a new system of either arithmetic: announced by
// begin_kind, the blocks spread, MUMPS started; its number into instance.
template <class State>
std::unique_ptr<State>
begin_system(RequestKind begin_kind, int kernel, int n, int sym, bool symmetric, bool verbose,
             const std::function<fem_ElementBlock(int rank)>& block_of, int& instance)
{
    if (joins_requests())
        throw yExceptionLib(kRequestErrorType, kRequestErrorCode,
                            "%s runs on rank 0; the other ranks serve it", kWhere);
    if (n < 1)
        throw yExceptionLib(kRequestErrorType, kRequestErrorCode, "%s: a system of order %d",
                            kWhere, n);
    if (fem_MpiTeam::world_size() > 1 && !fem_MpiTeam::others_serve())
        throw yExceptionLib(kRequestErrorType, kRequestErrorCode,
                            "%s: the other ranks serve rank 0 only inside a phase", kWhere);
    const auto* k = kernel_of<typename State::Scalar>(kernel);
    instance = ++next_instance;
    Request begin{begin_kind, sym, verbose ? 1 : 0, instance};
    begin.status = n;
    begin.kernel = kernel;
    if (announces_requests())
        send_request(begin);
    // A block that cannot be packed ends the system on every rank before
    // its first collective call.
    const double start = MPI_Wtime();
    fem_ElementBlock own;
    spread_blocks(block_of, own);
    auto state = std::make_unique<State>(k, std::move(own), n, symmetric);
    state->start(sym, verbose);
    if (state->statistics)
        std::printf(kBlocksSentLine, fem_MpiTeam::world_size(), MPI_Wtime() - start);
    fem_phase_done("blocks");
    return state;
}

// Rank 0: announces request kind for instance to the other ranks.
void announce(RequestKind kind, int instance, int status = 0)
{
    if (!announces_requests())
        return;
    Request r{kind};
    r.instance = instance;
    r.status = status;
    send_request(r);
}

// Rank 0: refuses an assembly of blocks that a solve once dropped (every
// rank holds the same flag: no rank is asked).
template <class State> void check_blocks_held(const State& state)
{
    if (state.released)
        throw yExceptionLib(kRequestErrorType, kRequestErrorCode,
                            "%s: the blocks were dropped after the system's last solve", kWhere);
}

// Rank 0's half of a solve of either arithmetic.
template <class State, class Value>
int solve_system(State& state, int instance, const std::vector<double>& pass,
                 const Value* rhs_extra, Value* x, Value* assembled_rhs, bool once)
{
    if (!x)
        throw yExceptionLib(kRequestErrorType, kRequestErrorCode, "%s: no solution array", kWhere);
    check_blocks_held(state);
    announce(RequestKind::distributed_solve, instance, once ? 1 : 0);
    std::vector<double> values = pass;
    return state.solve(values, rhs_extra, x, assembled_rhs, once);
}

// Rank 0's half of an assembly of the vectors of either arithmetic.
template <class State, class Value>
void assemble_system_vectors(State& state, int instance, const std::vector<double>& pass,
                             const Value* x, Value* rhs, Value* product)
{
    if (product && !x)
        throw yExceptionLib(kRequestErrorType, kRequestErrorCode,
                            "%s: a product without its vector", kWhere);
    check_blocks_held(state);
    announce(RequestKind::distributed_vectors, instance);
    std::vector<double> values = pass;
    state.vectors(values, x, rhs, product);
}

// Rank 0's half of a substitution of either arithmetic: 1, and no rank
// asked, without factors (every rank holds the same flags).
template <class State, class Value>
int substitute_system(State& state, int instance, const Value* rhs, Value* x)
{
    if (!x || !rhs)
        throw yExceptionLib(kRequestErrorType, kRequestErrorCode,
                            "%s: no right-hand side or solution array", kWhere);
    if (!state.started || !state.factorised)
        return 1;
    announce(RequestKind::distributed_substitute, instance);
    return state.substitute(rhs, x);
}

template <class State> void end_system(State& state, int instance)
{
    announce(RequestKind::distributed_end, instance);
    state.end();
}

// The joining half of a new system of arithmetic Value.
template <class Value, class Arithmetic = MumpsArithmetic<Value>> void join_begin(const Request& r)
{
    const auto* k = kernel_of<Value>(r.kernel);
    fem_ElementBlock block;
    const bool received = receive_block(block);
    if (!agree_on_blocks(received))
        return; // rank 0 could not pack every block: no system
    auto state = std::make_unique<DistributedState<Value, Arithmetic>>(
        k, std::move(block), r.status, r.sym != kMumpsUnsymmetric);
    state->start(r.sym, r.verbose != 0);
    joined_systems()[r.instance] = std::move(state);
}

} // namespace

void fem_DistributedSystem::register_kernel(int id, const fem_BlockKernel* kernel)
{
    register_kernel_of(id, kernel);
}

void fem_DistributedSystem::set_enabled(bool on)
{
    enabled = on;
}

void fem_DistributedSystem::set_minimum_unknowns(int n)
{
    minimum_unknowns = n;
}

bool fem_DistributedSystem::distributes(int n_unknowns, int n_elements)
{
    const int size = fem_MpiTeam::world_size();
    return enabled && size > 1 && fem_MpiTeam::others_serve() && n_unknowns >= minimum_unknowns &&
           n_elements >= size;
}

fem_DistributedSystem::fem_DistributedSystem(
    int kernel, int n, bool symmetric, bool positive_definite, bool verbose,
    const std::function<fem_ElementBlock(int rank)>& block_of)
{
    // In the body: instance_ is initialised after state_.
    state_ = begin_system<State>(RequestKind::distributed_begin, kernel, n,
                                 mumps_sym_of(symmetric, positive_definite), symmetric, verbose,
                                 block_of, instance_);
}

void fem_DistributedSystem::replace_blocks(
    int n, const std::function<fem_ElementBlock(int rank)>& block_of)
{
    if (n < 1)
        throw yExceptionLib(kRequestErrorType, kRequestErrorCode, "%s: a system of order %d",
                            kWhere, n);
    if (announces_requests()) {
        Request blocks{RequestKind::distributed_blocks};
        blocks.instance = instance_;
        blocks.status = n;
        send_request(blocks);
    }
    const double start = MPI_Wtime();
    fem_ElementBlock own;
    spread_blocks(block_of, own);
    state_->replace(n, std::move(own));
    if (state_->statistics)
        std::printf(kBlocksSentLine, fem_MpiTeam::world_size(), MPI_Wtime() - start);
    fem_phase_done("blocks");
}

fem_DistributedSystem::~fem_DistributedSystem()
{
    end_system(*state_, instance_);
}

int fem_DistributedSystem::solve(const std::vector<double>& pass, const double* rhs_extra,
                                 double* x, double* assembled_rhs)
{
    return solve_system(*state_, instance_, pass, rhs_extra, x, assembled_rhs, false);
}

int fem_DistributedSystem::solve_once(const std::vector<double>& pass, const double* rhs_extra,
                                      double* x, double* assembled_rhs)
{
    return solve_system(*state_, instance_, pass, rhs_extra, x, assembled_rhs, true);
}

int fem_DistributedSystem::substitute(const double* rhs, double* x)
{
    return substitute_system(*state_, instance_, rhs, x);
}

void fem_DistributedSystem::assemble_vectors(const std::vector<double>& pass, const double* x,
                                             double* rhs, double* product)
{
    assemble_system_vectors(*state_, instance_, pass, x, rhs, product);
}

int fem_DistributedSystem::analyses() const
{
    return state_->analyses;
}

void fem_ComplexDistributedSystem::register_kernel(int id, const fem_ComplexBlockKernel* kernel)
{
    register_kernel_of(id, kernel);
}

fem_ComplexDistributedSystem::fem_ComplexDistributedSystem(
    int kernel, int n, bool symmetric, bool verbose,
    const std::function<fem_ElementBlock(int rank)>& block_of, bool single_precision)
    : state_(std::make_unique<State>())
{
    const int sym = mumps_sym_of(symmetric, false);
    if (single_precision)
        state_->single = begin_system<DistributedState<std::complex<double>, SingleComplexMumps>>(
            RequestKind::distributed_begin_single_complex, kernel, n, sym, symmetric, verbose,
            block_of, instance_);
    else
        state_->full = begin_system<DistributedState<std::complex<double>>>(
            RequestKind::distributed_begin_complex, kernel, n, sym, symmetric, verbose, block_of,
            instance_);
}

fem_ComplexDistributedSystem::~fem_ComplexDistributedSystem()
{
    state_->visit([this](auto& state) { end_system(state, instance_); });
}

int fem_ComplexDistributedSystem::solve(const std::vector<double>& pass,
                                        const std::complex<double>* rhs_extra,
                                        std::complex<double>* x,
                                        std::complex<double>* assembled_rhs)
{
    return state_->visit([&](auto& state) {
        return solve_system(state, instance_, pass, rhs_extra, x, assembled_rhs, false);
    });
}

int fem_ComplexDistributedSystem::solve_once(const std::vector<double>& pass,
                                             const std::complex<double>* rhs_extra,
                                             std::complex<double>* x,
                                             std::complex<double>* assembled_rhs)
{
    return state_->visit([&](auto& state) {
        return solve_system(state, instance_, pass, rhs_extra, x, assembled_rhs, true);
    });
}

int fem_ComplexDistributedSystem::substitute(const std::complex<double>* rhs,
                                             std::complex<double>* x)
{
    return state_->visit([&](auto& state) { return substitute_system(state, instance_, rhs, x); });
}

void fem_ComplexDistributedSystem::assemble_vectors(const std::vector<double>& pass,
                                                    const std::complex<double>* x,
                                                    std::complex<double>* rhs,
                                                    std::complex<double>* product)
{
    state_->visit(
        [&](auto& state) { assemble_system_vectors(state, instance_, pass, x, rhs, product); });
}

int fem_ComplexDistributedSystem::analyses() const
{
    return state_->visit([](auto& state) { return state.analyses; });
}

namespace corvex_detail {

void join_distributed(const Request& r)
{
    switch (r.kind) {
    case RequestKind::distributed_begin:
        join_begin<double>(r);
        return;
    case RequestKind::distributed_begin_complex:
        join_begin<std::complex<double>>(r);
        return;
    case RequestKind::distributed_begin_single_complex:
        join_begin<std::complex<double>, SingleComplexMumps>(r);
        return;
    case RequestKind::distributed_end:
        joined_system(r.instance).join(r);
        joined_systems().erase(r.instance);
        return;
    default:
        joined_system(r.instance).join(r);
        return;
    }
}

} // namespace corvex_detail
