// fem_MSolver: PARDISO solves of real matrices. Each call builds a 1-based
// compressed-row copy with ascending columns (one small sort per row), runs
// analysis, factorisation and solve, and releases PARDISO's memory also
// when a phase fails. Repeated columns of a row are summed, as the full-row
// products count them, so PARDISO sees each column once.
#include "fem_MSolver.h"

#include "Fem_Matrix.h"
#include "ISolverProgress.h"
#include "detail/direct_input.h"
#include "fem_MpiTeam.h"
#include "yExceptionLib.h"

#include <mkl_pardiso.h>
#include <mkl_spblas.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <utility>
#include <vector>

using namespace corvex_detail;

namespace {

constexpr int kLibraryType = 21;
constexpr int kAnalysisCode = 1052010;
constexpr int kFactorisationCode = 1052011;
constexpr int kSolveCode = 1052012;
constexpr const char* kPardisoRunsAlone = "the PARDISO solves";
constexpr const char* kAnalysisError = "\nERROR during symbolic factorization: %d";
constexpr const char* kFactorisationError = "\nERROR during numerical factorization: %d";
constexpr const char* kSolveError = "\nERROR during solution: %d";
constexpr const char* kHandleError = "\nERROR in the residual product: sparse status %d";

constexpr const char* kReordered = "\nReordering completed ...";
constexpr const char* kReorderedPrinted = "\nReordering completed ... ";
constexpr const char* kFactorNonzeros = "\nNumber of nonzeros in factors = %d";
constexpr const char* kFactorMflops = "\nNumber of factorization MFLOPS = %d";
constexpr const char* kFactorised = "\nFactorization completed ...";
constexpr const char* kFactorisedPrinted = "\nFactorization completed ... ";
constexpr const char* kSolvingLine = "\n\nSolving system with iparm[11] = %d ...\n";
constexpr const char* kSolved = "\nSolve completed ... \n";
constexpr const char* kResidualLine = "\nRelative residual = %e";
constexpr const char* kResidualTooHigh = "Error: residual is too high!\n";
constexpr double kResidualLimit = 1e-10;
constexpr int kMessageBuffer = 256;

constexpr int kUnsymmetric = 11;
constexpr int kSymmetricIndefinite = -2;

// 1-based compressed rows with ascending, distinct columns.
struct PardisoCsr {
    std::vector<int> ia, ja;
    std::vector<double> a;
};

using RowEntries = std::vector<std::pair<int, double>>;

// An out-of-range column becomes 0, which PARDISO's analysis refuses.
int pardiso_column(int col, int n)
{
    return col >= 0 && col < n ? col + 1 : 0;
}

void append_sorted_row(RowEntries& row, PardisoCsr& csr)
{
    std::sort(row.begin(), row.end(),
              [](const auto& l, const auto& r) { return l.first < r.first; });
    const std::size_t row_begin = csr.ja.size();
    for (const auto& [col, value] : row) {
        if (csr.ja.size() > row_begin && csr.ja.back() == col) {
            csr.a.back() += value;
        } else {
            csr.ja.push_back(col);
            csr.a.push_back(value);
        }
    }
    csr.ia.push_back(static_cast<int>(csr.ja.size()) + 1);
}

// Full rows (coordinate storage or another full-row form), first set.
PardisoCsr full_rows(const Fem_Matrix& m)
{
    PardisoCsr csr;
    csr.ia.reserve(m.dim + 1);
    csr.ja.reserve(m.size);
    csr.a.reserve(m.size);
    csr.ia.push_back(1);
    RowEntries row;
    for (int i = 0; i < m.dim; ++i) {
        row.clear();
        for (int k = m.row_start[i]; k < m.row_start[i + 1]; ++k)
            row.emplace_back(pardiso_column(m.col_index[k], m.dim), m.terms[k]);
        append_sorted_row(row, csr);
    }
    return csr;
}

// Symmetric storage: each row gains its diagonal ahead of its upper entries.
PardisoCsr upper_triangle(const Fem_Matrix& m)
{
    PardisoCsr csr;
    csr.ia.reserve(m.dim + 1);
    csr.ja.reserve(static_cast<std::size_t>(m.size) + m.dim);
    csr.a.reserve(static_cast<std::size_t>(m.size) + m.dim);
    csr.ia.push_back(1);
    RowEntries row;
    for (int i = 0; i < m.dim; ++i) {
        row.clear();
        row.emplace_back(i + 1, m.diagonal[i]);
        for (int k = m.row_start[i]; k < m.row_start[i + 1]; ++k)
            row.emplace_back(pardiso_column(m.col_index[k], m.dim), m.terms[k]);
        append_sorted_row(row, csr);
    }
    return csr;
}

// One PARDISO factorisation; phase -1 runs when the object goes.
class PardisoRun {
public:
    PardisoRun(int mtype, int msglvl, PardisoCsr& csr) : mtype_(mtype), msglvl_(msglvl), csr_(csr)
    {
        iparm[0] = 1;  // no solver defaults: the entries below are given
        iparm[1] = 2;  // nested-dissection reordering
        iparm[7] = 2;  // at most two iterative refinement steps
        iparm[9] = 13; // pivot perturbation 1e-13
        iparm[10] = 1; // scaling
        iparm[12] = mtype == kUnsymmetric ? 2 : 0; // weighted matching (advanced) or none
        iparm[17] = -1;                            // report the non-zeros of the factors
        iparm[18] = -1;                            // report the factorisation MFLOPS
        iparm[26] = mtype == kUnsymmetric ? 1 : 0; // check the input matrix
    }
    ~PardisoRun() { run(-1, nullptr, nullptr); }
    PardisoRun(const PardisoRun&) = delete;
    PardisoRun& operator=(const PardisoRun&) = delete;

    // Returns PARDISO's error for the phase (0 on success).
    int run(int phase, double* b, double* x)
    {
        const int maxfct = 1, mnum = 1, nrhs = 1;
        const int n = static_cast<int>(csr_.ia.size()) - 1;
        int error = 0;
        pardiso(pt_, &maxfct, &mnum, &mtype_, &phase, &n, csr_.a.data(), csr_.ia.data(),
                csr_.ja.data(), nullptr, &nrhs, iparm, &msglvl_, b, x, &error);
        return error;
    }

    int iparm[64] = {};

private:
    void* pt_[64] = {};
    int mtype_;
    int msglvl_;
    PardisoCsr& csr_;
};

[[noreturn]] void fail_phase(const char* format, int code, int error)
{
    std::printf(format, error);
    throw yExceptionLib(kLibraryType, code, format, error);
}

[[gnu::format(printf, 2, 3)]] void send(ISolverProgress* progress, const char* format, ...)
{
    char text[kMessageBuffer];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    progress->setMessage(text);
}

void report_analysis(ISolverProgress* progress, const int* iparm)
{
    if (progress != nullptr) {
        progress->setMessage(kReordered);
        send(progress, kFactorNonzeros, iparm[17]);
        send(progress, kFactorMflops, iparm[18]);
    } else {
        std::printf("%s", kReorderedPrinted);
        std::printf(kFactorNonzeros, iparm[17]);
        std::printf(kFactorMflops, iparm[18]);
    }
}

class SparseHandle {
public:
    explicit SparseHandle(PardisoCsr& csr)
    {
        const int n = static_cast<int>(csr.ia.size()) - 1;
        status_ = mkl_sparse_d_create_csr(&handle_, SPARSE_INDEX_BASE_ONE, n, n, csr.ia.data(),
                                          csr.ia.data() + 1, csr.ja.data(), csr.a.data());
    }
    ~SparseHandle()
    {
        if (handle_ != nullptr)
            mkl_sparse_destroy(handle_);
    }
    SparseHandle(const SparseHandle&) = delete;
    SparseHandle& operator=(const SparseHandle&) = delete;

    // y = A x; returns the sparse status.
    sparse_status_t multiply(const double* x, double* y) const
    {
        if (status_ != SPARSE_STATUS_SUCCESS)
            return status_;
        const matrix_descr descr{SPARSE_MATRIX_TYPE_GENERAL, SPARSE_FILL_MODE_UPPER,
                                 SPARSE_DIAG_NON_UNIT};
        return mkl_sparse_d_mv(SPARSE_OPERATION_NON_TRANSPOSE, 1.0, handle_, descr, x, 0.0, y);
    }

private:
    sparse_matrix_t handle_ = nullptr;
    sparse_status_t status_;
};

// |A x - b| / |b|; the absolute residual when b is zero, so that the exact
// solution x = 0 of a zero right-hand side passes.
double relative_residual(PardisoCsr& csr, const double* x, const double* b)
{
    const int n = static_cast<int>(csr.ia.size()) - 1;
    std::vector<double> y(n);
    const sparse_status_t status = SparseHandle(csr).multiply(x, y.data());
    if (status != SPARSE_STATUS_SUCCESS)
        fail_phase(kHandleError, kSolveCode, status);
    double residual = 0.0, norm_b = 0.0;
    for (int i = 0; i < n; ++i) {
        residual += (y[i] - b[i]) * (y[i] - b[i]);
        norm_b += b[i] * b[i];
    }
    return norm_b > 0.0 ? std::sqrt(residual) / std::sqrt(norm_b) : std::sqrt(residual);
}

void check_residual(PardisoCsr& csr, const double* x, const double* b, ISolverProgress* progress)
{
    const double residual = relative_residual(csr, x, b);
    if (progress != nullptr)
        send(progress, kResidualLine, residual);
    else
        std::printf(kResidualLine, residual);
    if (!(residual <= kResidualLimit)) { // NaN counts as too high
        if (progress != nullptr)
            progress->setMessage(kResidualTooHigh);
        std::printf("%s", kResidualTooHigh);
        throw yExceptionLib(kLibraryType, kSolveCode, "%s", kResidualTooHigh);
    }
}

} // namespace

int fem_MSolver::Pardisosolver(Fem_Matrix* matrix, double* x, int, ISolverProgress* progress)
{
    fem_MpiTeam::note_single_rank(kPardisoRunsAlone);
    require_local_direct_input("fem_MSolver::Pardisosolver", {matrix, false, false, x, true});
    PardisoCsr csr = full_rows(*matrix);
    PardisoRun pardiso(kUnsymmetric, 0, csr);

    if (const int error = pardiso.run(11, nullptr, nullptr); error != 0)
        fail_phase(kAnalysisError, kAnalysisCode, error);
    report_analysis(progress, pardiso.iparm);

    if (const int error = pardiso.run(22, nullptr, nullptr); error != 0)
        fail_phase(kFactorisationError, kFactorisationCode, error);
    if (progress != nullptr)
        progress->setMessage(kFactorised);
    else
        std::printf("%s", kFactorisedPrinted);

    pardiso.iparm[11] = 0; // solve A x = b, not the transpose
    std::printf(kSolvingLine, pardiso.iparm[11]);
    if (const int error = pardiso.run(33, matrix->rhs, x); error != 0)
        fail_phase(kSolveError, kSolveCode, error);

    check_residual(csr, x, matrix->rhs, progress);
    return 0;
}

int fem_MSolver::Pardisosolver_symmetric(Fem_Matrix* matrix, double* x, int, ISolverProgress*)
{
    fem_MpiTeam::note_single_rank(kPardisoRunsAlone);
    require_local_direct_input("fem_MSolver::Pardisosolver_symmetric",
                               {matrix, false, false, x, true});
    PardisoCsr csr = upper_triangle(*matrix);
    PardisoRun pardiso(kSymmetricIndefinite, 1, csr);

    if (const int error = pardiso.run(11, nullptr, nullptr); error != 0)
        fail_phase(kAnalysisError, kAnalysisCode, error);
    report_analysis(nullptr, pardiso.iparm);

    if (const int error = pardiso.run(22, nullptr, nullptr); error != 0)
        fail_phase(kFactorisationError, kFactorisationCode, error);
    std::printf("%s", kFactorisedPrinted);

    pardiso.iparm[7] = 2; // at most two iterative refinement steps
    if (const int error = pardiso.run(33, matrix->rhs, x); error != 0)
        fail_phase(kSolveError, kSolveCode, error);
    std::printf("%s", kSolved);
    return 0;
}
