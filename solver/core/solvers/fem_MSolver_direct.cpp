// fem_MSolver: dispatch of direct solves by solver kind, the matrix and
// right-hand-side dumps, and set_zero.
#include "fem_MSolver.h"

#include "Fem_Matrix.h"
#include "ISolverProgress.h"
#include "yExceptionLib.h"

#include <cstdio>
#include <memory>

namespace {

constexpr const char* kStarting = "Starting Direct solver...";
constexpr const char* kMumpsCalled = "The Mumps Solver is called.";
constexpr const char* kMumpsFloatCalled = "The Mumps Solver (float) is called.";
constexpr const char* kPardisoCalled = "The Pardiso solver is called.";
constexpr const char* kPardisoNoComplex =
    "The Pardiso solver is not supported yet for complex case, please choose mumps.";
constexpr const char* kInvalidSolverPrinted = "Error: invalid solver!\n";
constexpr const char* kInvalidSolver = "Invalid solver!\n";
constexpr int kInvalidSolverType = 21;
constexpr int kInvalidSolverCode = 1052009;

// These are the values callers pass as kind. The real dispatch accepts 0 and 1, the complex one
// also 2.
constexpr int kMumps = 0;
constexpr int kPardiso = 1;
constexpr int kMumpsSingle = 2;

void tell(ISolverProgress* progress, const char* text)
{
    if (progress != nullptr)
        progress->setMessage(text);
}

// Being noreturn, it lets the default branches below end without a return value.
[[noreturn]] void invalid_solver()
{
    std::printf("%s", kInvalidSolverPrinted);
    throw yExceptionLib(kInvalidSolverType, kInvalidSolverCode, "%s", kInvalidSolver);
}

// unique_ptr does not call its deleter on a null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

} // namespace

// The unnamed tolerance and step limit have no effect on a direct solve; they only fill the
// signature.
int fem_MSolver::direct_solver(Fem_Matrix* matrix, double* x, double, int, int kind,
                               ISolverProgress* progress, int rank)
{
    tell(progress, kStarting);
    switch (kind) {
    case kMumps:
        tell(progress, kMumpsCalled);
        return Mumpsolver(matrix, x, rank, progress);
    case kPardiso:
        tell(progress, kPardisoCalled);
        // The null test guards the read of symmetric; a null matrix is passed on to the general
        // routine.
        if (matrix != nullptr && matrix->symmetric)
            return Pardisosolver_symmetric(matrix, x, rank, progress);
        return Pardisosolver(matrix, x, rank, progress);
    // Single precision (2) exists only for complex systems, so a real solve with that kind ends
    // here.
    default:
        invalid_solver();
    }
}

int fem_MSolver::direct_solver_complex(Fem_Matrix* matrix, std::complex<double>* z, double, int,
                                       int kind, ISolverProgress* progress, int rank)
{
    tell(progress, kStarting);
    switch (kind) {
    case kMumps:
        tell(progress, kMumpsCalled);
        return Mumpsolver_Complex_Double(matrix, z, rank, progress);
    case kPardiso:
        tell(progress, kPardisoNoComplex);
        return 0;
    case kMumpsSingle:
        tell(progress, kMumpsFloatCalled);
        return Mumpsolver_Complex(matrix, z, rank, progress);
    default:
        invalid_solver();
    }
}

// A released matrix (null arrays) gives an empty file.
void fem_MSolver::dump_mat(Fem_Matrix* matrix)
{
    // The file is opened before the matrix is checked, so an earlier dump in the working directory
    // is emptied even when nothing can be written.
    const File file(std::fopen("mat", "w"));
    if (!file || matrix == nullptr || matrix->row_start == nullptr || matrix->diagonal == nullptr ||
        matrix->col_index == nullptr || matrix->terms == nullptr)
        return;
    const Fem_Matrix& m = *matrix;
    for (int i = 0; i < m.dim; ++i) {
        // Each line holds the row, its diagonal, then column and value pairs. %g keeps six
        // significant digits, so 1.23456789 appears as 1.23457. After an iterative solve that
        // scales in place, these are the scaled values.
        std::fprintf(file.get(), " %d %g ", i, m.diagonal[i]);
        // The row range is clamped to 0 .. size, so inconsistent row starts cannot index outside
        // that range: with size 10, a row from 8 to 14 prints entries 8 and 9.
        const int end = m.row_start[i + 1] < m.size ? m.row_start[i + 1] : m.size;
        for (int k = m.row_start[i] < 0 ? 0 : m.row_start[i]; k < end; ++k)
            std::fprintf(file.get(), " %d %g ", m.col_index[k], m.terms[k]);
        std::fprintf(file.get(), "\n");
    }
}

void fem_MSolver::dump_rhs(Fem_Matrix* matrix)
{
    const File file(std::fopen("rhs", "w"));
    if (!file || matrix == nullptr || matrix->rhs == nullptr)
        return;
    // Only the real part in rhs is written, one index and value per line; a blank line closes the
    // file.
    for (int i = 0; i < matrix->dim; ++i)
        std::fprintf(file.get(), " %d %g \n", i, matrix->rhs[i]);
    std::fprintf(file.get(), "\n");
}

void fem_MSolver::set_zero(double* v, int n)
{
    // With n of 0 or less nothing is written, and v is not touched.
    for (int i = 0; i < n; ++i)
        v[i] = 0.0;
}
