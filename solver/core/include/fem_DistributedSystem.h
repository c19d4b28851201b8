// A real linear system that every rank of a run assembles for its own block
// of elements and MUMPS solves from distributed entries (ICNTL(18) = 2: the
// analysis of the ranks' pattern gathered on rank 0). Rank 0 has read and
// numbered the problem; it hands each rank, once, the packed inputs of that
// rank's elements (fem_ElementBlock), and each rank forms their element
// matrices with a kernel its library registered under a number. Per solve
// rank 0 broadcasts the pass values (such as the
// current solution of a Newton pass); every rank's triplets, summed into
// its distinct entries, go to MUMPS, its right-hand-side terms are summed
// onto rank 0 (MUMPS's centralised right-hand side), and the solution comes
// back to rank 0.
// The analysis runs for the first solve and again only when some rank's
// pattern changed; every solve refactorises, and a substitution solves a
// new right-hand side in the kept factors. Between solves every rank can
// assemble its block's right-hand side and matrix-vector product alone,
// summed onto rank 0, for the residuals of a Newton iteration; its blocks
// can be replaced with the instance kept (a remeshed step). Ranks other than 0 join from
// fem_MpiTeam::serve; in a run of one process rank 0 holds every block.
// fem_ComplexDistributedSystem is the complex counterpart of the solves;
// the sink and the kernel are templates over the entries' type.
#pragma once

#include <algorithm>
#include <complex>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

// What one rank receives of its elements: a kernel's own packing.
struct fem_ElementBlock {
    std::vector<int> ints;
    std::vector<double> reals;
};

namespace corvex_detail {
template <class Value, class Arithmetic> struct DistributedState;
}

// The entries a kernel forms for its block, with 0-based global indices.
// A symmetric system keeps only the upper triangle (row <= column): a
// kernel may add both triangles of its element matrices. Value: double
// (fem_TripletSink) or std::complex<double> (fem_ComplexTripletSink).
// The system's first assembly records the triplets; once their pattern is
// kept, later passes sum each triplet straight into its entry, and one
// outside the kept pattern marks the pass for recording anew.
template <class Value> class fem_BasicTripletSink {
public:
    fem_BasicTripletSink(int n, bool symmetric)
        : symmetric_(symmetric), rhs_(static_cast<std::size_t>(n > 0 ? n : 0), Value{})
    {
    }
    void add(int row, int column, Value value)
    {
        if (symmetric_ && row > column)
            return;
        if (!inside(row) || !inside(column)) {
            ++outside_;
            return;
        }
        if (sums_) {
            add_to_kept(row, column + 1, value);
            return;
        }
        irn_.push_back(row + 1);
        jcn_.push_back(column + 1);
        a_.push_back(value);
    }
    void add_rhs(int row, Value value) { rhs_[row] += value; }
    int order() const { return static_cast<int>(rhs_.size()); }
    // The right-hand-side terms added so far (a kernel run on one rank's
    // elements alone, outside a system).
    const std::vector<Value>& right_hand_side() const { return rhs_; }

private:
    template <class, class> friend struct corvex_detail::DistributedState;
    bool inside(int index) const
    {
        return index >= 0 && static_cast<std::size_t>(index) < rhs_.size();
    }
    // Row's entries of the kept pattern are columns_[row_start_[row] ..
    // row_start_[row + 1]), ascending (1-based).
    void add_to_kept(int row, int column, Value value)
    {
        const int* first = columns_ + row_start_[row];
        const int* last = columns_ + row_start_[row + 1];
        const int* at = std::lower_bound(first, last, column);
        if (at == last || *at != column) {
            strayed_ = true;
            return;
        }
        sums_[at - columns_] += value;
    }

    bool symmetric_;
    std::vector<int> irn_, jcn_; // recorded triplets, 1-based, as MUMPS reads them
    std::vector<Value> a_;
    std::vector<Value> rhs_; // this rank's terms, summed onto rank 0
    // While a kept pattern is summed into (sums_ set): its rows' starts,
    // columns and entries; strayed_ once a triplet fell outside it.
    const int* row_start_ = nullptr;
    const int* columns_ = nullptr;
    Value* sums_ = nullptr;
    bool strayed_ = false;
    long long outside_ = 0; // triplets whose row or column is not below n
};

using fem_TripletSink = fem_BasicTripletSink<double>;
using fem_ComplexTripletSink = fem_BasicTripletSink<std::complex<double>>;

// The element kernel of one formulation, held by every rank: adds the
// block's entries and right-hand-side terms for the pass values (real in
// either arithmetic). It reports bad input by throwing (any exception);
// rank 0 then fails the solve with the rank's message.
template <class Value> class fem_BasicBlockKernel {
public:
    virtual ~fem_BasicBlockKernel() = default;
    virtual void assemble(const fem_ElementBlock& block, const std::vector<double>& pass,
                          fem_BasicTripletSink<Value>& sink) const = 0;
};

using fem_BlockKernel = fem_BasicBlockKernel<double>;
using fem_ComplexBlockKernel = fem_BasicBlockKernel<std::complex<double>>;

class fem_DistributedSystem {
public:
    // Registers kernel under number id in this process (every rank does it,
    // at library load). The kernel must outlive every system using it; a
    // number registered twice throws yExceptionLib (21, 1052003).
    static void register_kernel(int id, const fem_BlockKernel* kernel);
    // Whether a problem of n unknowns on n_elements elements is worth
    // distributing: several processes, at least fem_MpiTeam::kSharedMinimum
    // unknowns (below it rank 0 factorises alone, as today; see
    // set_minimum_unknowns) and at least
    // one element per rank. Otherwise callers assemble on rank 0 as today.
    static bool distributes(int n_unknowns, int n_elements);
    // Process-wide switch, on by default: off, distributes() answers false
    // and rank 0 assembles as before (tests and benchmarks compare the two
    // roads in one run).
    static void set_enabled(bool on);
    // Process-wide: the unknowns from which distributes() answers true
    // (fem_MpiTeam::kSharedMinimum unless set; tests take small meshes
    // down the distributed road with a lower figure).
    static void set_minimum_unknowns(int n);

    // Rank 0: a system of order n for kernel id; block_of(r) packs rank r's
    // elements and is called once per rank, rank 0's own block last.
    // positive_definite: SYM = 1 (no pivoting) rather than 2 for a
    // symmetric system; verbose: MUMPS's statistics while the solvers'
    // diagnostics are on (fem_SolverOutput.h). Throws yExceptionLib (21, 1052003) on other ranks
    // of a run of several processes, for an unregistered kernel or n < 1.
    fem_DistributedSystem(int kernel, int n, bool symmetric, bool positive_definite, bool verbose,
                          const std::function<fem_ElementBlock(int rank)>& block_of);
    ~fem_DistributedSystem();
    fem_DistributedSystem(const fem_DistributedSystem&) = delete;
    fem_DistributedSystem& operator=(const fem_DistributedSystem&) = delete;

    // Rank 0: every rank assembles its block for pass; rhs_extra (n
    // entries, or null) is added on rank 0; the solution goes to x (n
    // entries). 0 on success; 1 when MUMPS reports an error (its failure
    // line printed), after which the next solve analyses anew. A rank's
    // failed assembly throws yExceptionLib (21, 1052013) on rank 0, naming
    // the rank and its message. assembled_rhs (n entries, or null) receives
    // the summed right-hand side that was solved.
    int solve(const std::vector<double>& pass, const double* rhs_extra, double* x,
              double* assembled_rhs = nullptr);
    // As solve, for the blocks' last assembly: every rank drops its block
    // and right-hand-side terms before MUMPS factorises, and its entries
    // after, so that neither weighs on the factorisation's peak.
    // Substitutions still solve in the kept factors; a later solve or
    // assemble_vectors throws yExceptionLib (21, 1052003) until
    // replace_blocks hands new blocks.
    int solve_once(const std::vector<double>& pass, const double* rhs_extra, double* x,
                   double* assembled_rhs = nullptr);
    // Rank 0: x = A^-1 rhs with the factors of the last solve, nothing
    // assembled or refactorised (the steps of a time road whose matrix
    // stays): rhs is rank 0's whole right-hand side (n entries). 0 on
    // success; 1 without factors (no solve yet, or the last solve or
    // assembly failed) or when MUMPS reports an error (its failure line
    // printed), after which the next solve analyses anew.
    int substitute(const double* rhs, double* x);
    // Rank 0: every rank assembles its block for pass and nothing is
    // factorised (the residuals of a Newton iteration). rhs (n entries, or
    // null) receives the summed right-hand side; product (n entries, or
    // null) the assembled matrix times x (n entries, needed with product).
    // A failed assembly throws as in solve.
    void assemble_vectors(const std::vector<double>& pass, const double* x, double* rhs,
                          double* product);
    // Rank 0: the system becomes one of order n on the blocks block_of
    // packs (called as by the constructor), such as a remeshed mesh's; the
    // MUMPS instance stays, and the next solve analyses anew only when
    // some rank's pattern or the order changed. A block that cannot be
    // packed throws here, every rank keeping the blocks it had; n < 1
    // throws yExceptionLib (21, 1052003).
    void replace_blocks(int n, const std::function<fem_ElementBlock(int rank)>& block_of);
    // Analyses run so far.
    int analyses() const;

    struct State; // one rank's side: block, kernel, MUMPS instance, entries

private:
    std::unique_ptr<State> state_;
    int instance_ = 0;
};

// The complex counterpart (double-complex MUMPS, or single-complex), for
// the time-harmonic solves: the same blocks, pass values and requests;
// complex entries and right-hand sides. A symmetric system is complex symmetric (SYM = 2, A =
// A^T). Whether to take it is fem_DistributedSystem::distributes, under
// the same switches; kernels are registered here, in their own numbers.
class fem_ComplexDistributedSystem {
public:
    // As fem_DistributedSystem::register_kernel.
    static void register_kernel(int id, const fem_ComplexBlockKernel* kernel);
    // As fem_DistributedSystem's constructor (no positive-definite form).
    // single_precision: single-precision complex MUMPS, whose factors hold
    // the entries (summed in double precision on each rank) rounded.
    fem_ComplexDistributedSystem(int kernel, int n, bool symmetric, bool verbose,
                                 const std::function<fem_ElementBlock(int rank)>& block_of,
                                 bool single_precision = false);
    ~fem_ComplexDistributedSystem();
    fem_ComplexDistributedSystem(const fem_ComplexDistributedSystem&) = delete;
    fem_ComplexDistributedSystem& operator=(const fem_ComplexDistributedSystem&) = delete;

    // As fem_DistributedSystem::solve, with complex right-hand sides and
    // solution (n entries each).
    int solve(const std::vector<double>& pass, const std::complex<double>* rhs_extra,
              std::complex<double>* x, std::complex<double>* assembled_rhs = nullptr);
    // As fem_DistributedSystem::solve_once.
    int solve_once(const std::vector<double>& pass, const std::complex<double>* rhs_extra,
                   std::complex<double>* x, std::complex<double>* assembled_rhs = nullptr);
    // As fem_DistributedSystem::substitute, complex (a port's field in the
    // factors of the first).
    int substitute(const std::complex<double>* rhs, std::complex<double>* x);
    // As fem_DistributedSystem::assemble_vectors, complex (the passes of a
    // fixed-point iteration and their residuals).
    void assemble_vectors(const std::vector<double>& pass, const std::complex<double>* x,
                          std::complex<double>* rhs, std::complex<double>* product);
    // Analyses run so far.
    int analyses() const;

    struct State; // one rank's side, as fem_DistributedSystem's

private:
    std::unique_ptr<State> state_;
    int instance_ = 0;
};
