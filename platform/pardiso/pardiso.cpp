// PARDISO over UMFPACK. Each pt handle owns one Factorisation: the 0-based
// compressed pattern that UMFPACK factors and its Symbolic and Numeric
// objects. Compressed rows read as compressed columns describe the transpose,
// so an unsymmetric matrix is factored as given (values not copied) and
// solved with UMFPACK_At. A symmetric upper triangle (mtype -2) is expanded
// to the full matrix, whose rows equal its columns.
#include "mkl_pardiso.h"

#include <umfpack.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr int kUnsymmetric = 11;
constexpr int kSymmetricIndefinite = -2;

constexpr int kPhaseAnalysis = 11;
constexpr int kPhaseFactorisation = 22;
constexpr int kPhaseSolve = 33;
constexpr int kPhaseRelease = -1;

// PARDISO's error codes, as documented in mkl_pardiso.h.
constexpr int kOk = 0;
constexpr int kInconsistentInput = -1;
constexpr int kOutOfMemory = -2;
constexpr int kStructurallySingular = -3;
constexpr int kZeroPivot = -4;
constexpr int kInternalError = -5;

// iparm entries read or written here (0-based, as in the C interface).
constexpr int kIparmTranspose = 11;
constexpr int kIparmFactorNonzeros = 17;
constexpr int kIparmFactorMflops = 18;

class Factorisation {
public:
    Factorisation(int mtype_, int n_) : mtype(mtype_), n(n_), col_start(n_ + 1)
    {
        umfpack_di_defaults(control);
    }
    ~Factorisation()
    {
        release_numeric();
        if (symbolic != nullptr)
            umfpack_di_free_symbolic(&symbolic);
    }
    Factorisation(const Factorisation&) = delete;
    Factorisation& operator=(const Factorisation&) = delete;

    void release_numeric()
    {
        if (numeric != nullptr)
            umfpack_di_free_numeric(&numeric);
    }

    const int mtype;
    const int n;
    std::vector<int> col_start; // n + 1 column starts of the factored matrix
    std::vector<int> row_of;    // row of each entry
    std::vector<int> source;    // mtype -2: position in the caller's a of each entry
    std::vector<double> values; // mtype -2: the expanded matrix's values
    void* symbolic = nullptr;
    void* numeric = nullptr;
    bool report_nonzeros = false; // iparm[17] asked for at phase 11
    double control[UMFPACK_CONTROL];
    double info[UMFPACK_INFO];
};

int status_to_error(int status)
{
    switch (status) {
    case UMFPACK_OK:
        return kOk;
    case UMFPACK_ERROR_out_of_memory:
        return kOutOfMemory;
    case UMFPACK_ERROR_invalid_matrix:
    case UMFPACK_ERROR_argument_missing:
    case UMFPACK_ERROR_n_nonpositive:
        return kInconsistentInput;
    default:
        return kInternalError;
    }
}

// Checks n sorted, 1-based rows without repeats; mtype -2 holds only the
// upper triangle.
bool pattern_is_valid(int mtype, int n, const int* ia, const int* ja)
{
    if (ia[0] != 1)
        return false;
    for (int i = 0; i < n; ++i) {
        if (ia[i + 1] < ia[i])
            return false;
        const int lowest = mtype == kSymmetricIndefinite ? i + 1 : 1;
        for (int k = ia[i] - 1; k < ia[i + 1] - 1; ++k) {
            if (ja[k] < lowest || ja[k] > n)
                return false;
            if (k > ia[i] - 1 && ja[k] <= ja[k - 1])
                return false;
        }
    }
    return true;
}

// Unsymmetric: the rows shifted to base 0 are the transpose's columns.
void build_unsymmetric(const int* ia, const int* ja, Factorisation& f)
{
    for (int i = 0; i <= f.n; ++i)
        f.col_start[i] = ia[i] - 1;
    const int nnz = ia[f.n] - 1;
    f.row_of.resize(nnz);
    for (int k = 0; k < nnz; ++k)
        f.row_of[k] = ja[k] - 1;
}

// Symmetric: entry (i, j), j > i, also stands for (j, i). Rows are walked in
// ascending order, so the mirrored entries of row i (columns < i) are all in
// place before row i appends its own (columns >= i): every row ends sorted.
void build_symmetric(const int* ia, const int* ja, Factorisation& f)
{
    const int n = f.n;
    std::vector<int> next(n, 0);
    for (int i = 0; i < n; ++i)
        for (int k = ia[i] - 1; k < ia[i + 1] - 1; ++k) {
            const int j = ja[k] - 1;
            ++next[i];
            if (j != i)
                ++next[j];
        }
    f.col_start[0] = 0;
    for (int i = 0; i < n; ++i) {
        f.col_start[i + 1] = f.col_start[i] + next[i];
        next[i] = f.col_start[i];
    }
    const int full_nnz = f.col_start[n];
    f.row_of.resize(full_nnz);
    f.source.resize(full_nnz);
    f.values.resize(full_nnz);
    for (int i = 0; i < n; ++i)
        for (int k = ia[i] - 1; k < ia[i + 1] - 1; ++k) {
            const int j = ja[k] - 1;
            const int p = next[i]++;
            f.row_of[p] = j;
            f.source[p] = k;
            if (j != i) {
                const int q = next[j]++;
                f.row_of[q] = i;
                f.source[q] = k;
            }
        }
}

// A row or column without entries makes the matrix singular whatever the
// values. Columns of the factored matrix are the rows of the caller's.
bool structurally_singular(const Factorisation& f)
{
    std::vector<int> row_count(f.n, 0);
    for (int j = 0; j < f.n; ++j) {
        if (f.col_start[j + 1] == f.col_start[j])
            return true;
        for (int p = f.col_start[j]; p < f.col_start[j + 1]; ++p)
            ++row_count[f.row_of[p]];
    }
    for (int count : row_count)
        if (count == 0)
            return true;
    return false;
}

int clamp_to_int(double value)
{
    const double largest = std::numeric_limits<int>::max();
    return value >= largest ? std::numeric_limits<int>::max()
                            : static_cast<int>(std::lround(value));
}

int analyse(int mtype, int n, const int* ia, const int* ja, MKL_INT* iparm, int msglvl,
            std::unique_ptr<Factorisation>& out)
{
    if (ia == nullptr || ja == nullptr || !pattern_is_valid(mtype, n, ia, ja))
        return kInconsistentInput;
    auto f = std::make_unique<Factorisation>(mtype, n);
    if (mtype == kUnsymmetric)
        build_unsymmetric(ia, ja, *f);
    else
        build_symmetric(ia, ja, *f);
    if (structurally_singular(*f))
        return kStructurallySingular;
    const int status = umfpack_di_symbolic(n, n, f->col_start.data(), f->row_of.data(), nullptr,
                                           &f->symbolic, f->control, f->info);
    if (status != UMFPACK_OK)
        return status_to_error(status);

    // L and U both count the diagonal, the factor holds it once.
    const double factor_nonzeros =
        f->info[UMFPACK_LNZ_ESTIMATE] + f->info[UMFPACK_UNZ_ESTIMATE] - n;
    const double mflops = f->info[UMFPACK_FLOPS_ESTIMATE] * 1e-6;
    f->report_nonzeros = iparm[kIparmFactorNonzeros] < 0;
    if (f->report_nonzeros)
        iparm[kIparmFactorNonzeros] = clamp_to_int(factor_nonzeros);
    if (iparm[kIparmFactorMflops] < 0)
        iparm[kIparmFactorMflops] = clamp_to_int(mflops);
    if (msglvl == 1)
        std::printf("pardiso: order %d, %d stored entries, about %.0f factor non-zeros and "
                    "%.0f MFLOPS to factorise\n",
                    n, ia[n] - 1, factor_nonzeros, mflops);
    out = std::move(f);
    return kOk;
}

int factorise(Factorisation& f, const double* a, MKL_INT* iparm, int msglvl)
{
    f.release_numeric();
    if (f.mtype == kSymmetricIndefinite)
        for (std::size_t p = 0; p < f.values.size(); ++p)
            f.values[p] = a[f.source[p]];
    const double* ax = f.mtype == kSymmetricIndefinite ? f.values.data() : a;
    const int status = umfpack_di_numeric(f.col_start.data(), f.row_of.data(), ax, f.symbolic,
                                          &f.numeric, f.control, f.info);
    if (status == UMFPACK_WARNING_singular_matrix) {
        f.release_numeric();
        return kZeroPivot;
    }
    if (status < 0) {
        f.release_numeric();
        return status_to_error(status);
    }
    int lnz = 0, unz = 0, n_row = 0, n_col = 0, nz_udiag = 0;
    if (umfpack_di_get_lunz(&lnz, &unz, &n_row, &n_col, &nz_udiag, f.numeric) != UMFPACK_OK)
        return kInternalError;
    const double factor_nonzeros = static_cast<double>(lnz) + unz - f.n;
    if (f.report_nonzeros)
        iparm[kIparmFactorNonzeros] = clamp_to_int(factor_nonzeros);
    if (msglvl == 1)
        std::printf("pardiso: %.0f factor non-zeros, reciprocal condition estimate %g\n",
                    factor_nonzeros, f.info[UMFPACK_RCOND]);
    return kOk;
}

bool all_finite(const double* v, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

int solve(Factorisation& f, const double* a, const MKL_INT* iparm, const double* b, double* x)
{
    if (f.numeric == nullptr || b == nullptr || x == nullptr || iparm[kIparmTranspose] != 0)
        return kInconsistentInput;
    if (f.mtype == kUnsymmetric && a == nullptr)
        return kInconsistentInput;
    if (!all_finite(b, f.n))
        return kInconsistentInput;
    // UMFPACK reads b while writing x: a shared array needs a copy of b.
    std::vector<double> b_copy;
    if (b == x) {
        b_copy.assign(b, b + f.n);
        b = b_copy.data();
    }
    const int sys = f.mtype == kUnsymmetric ? UMFPACK_At : UMFPACK_A;
    const double* ax = f.mtype == kSymmetricIndefinite ? f.values.data() : a;
    const int status = umfpack_di_solve(sys, f.col_start.data(), f.row_of.data(), ax, x, b,
                                        f.numeric, f.control, f.info);
    if (status < 0)
        return status_to_error(status);
    return all_finite(x, f.n) ? kOk : kZeroPivot;
}

int run_phase(void** handle, int maxfct, int mnum, int mtype, int phase, const MKL_INT* n,
              const void* a, const MKL_INT* ia, const MKL_INT* ja, const MKL_INT* nrhs,
              MKL_INT* iparm, const MKL_INT* msglvl, void* b, void* x)
{
    auto* state = static_cast<Factorisation*>(handle[0]);
    if (phase == kPhaseRelease) {
        delete state;
        handle[0] = nullptr;
        return kOk;
    }
    if (maxfct != 1 || mnum != 1 || n == nullptr || *n <= 0 || iparm == nullptr)
        return kInconsistentInput;
    if (mtype != kUnsymmetric && mtype != kSymmetricIndefinite)
        return kInconsistentInput;
    const int level = msglvl != nullptr ? *msglvl : 0;
    if (phase == kPhaseAnalysis) {
        std::unique_ptr<Factorisation> fresh;
        const int error = analyse(mtype, *n, ia, ja, iparm, level, fresh);
        delete state;
        handle[0] = fresh.release();
        return error;
    }
    if (state == nullptr || state->mtype != mtype || state->n != *n)
        return kInconsistentInput;
    if (phase == kPhaseFactorisation)
        return a != nullptr ? factorise(*state, static_cast<const double*>(a), iparm, level)
                            : kInconsistentInput;
    if (phase == kPhaseSolve) {
        if (nrhs == nullptr || *nrhs != 1)
            return kInconsistentInput;
        return solve(*state, static_cast<const double*>(a), iparm, static_cast<const double*>(b),
                     static_cast<double*>(x));
    }
    return kInconsistentInput;
}

} // namespace

extern "C" void pardiso(void* pt, const MKL_INT* maxfct, const MKL_INT* mnum, const MKL_INT* mtype,
                        const MKL_INT* phase, const MKL_INT* n, const void* a, const MKL_INT* ia,
                        const MKL_INT* ja, MKL_INT* /*perm*/, const MKL_INT* nrhs, MKL_INT* iparm,
                        const MKL_INT* msglvl, void* b, void* x, MKL_INT* error)
{
    if (error == nullptr)
        return;
    if (pt == nullptr || maxfct == nullptr || mnum == nullptr || mtype == nullptr ||
        phase == nullptr) {
        *error = kInconsistentInput;
        return;
    }
    try {
        *error = run_phase(static_cast<void**>(pt), *maxfct, *mnum, *mtype, *phase, n, a, ia, ja,
                           nrhs, iparm, msglvl, b, x);
    } catch (const std::bad_alloc&) {
        *error = kOutOfMemory;
    } catch (...) {
        *error = kInternalError;
    }
}
