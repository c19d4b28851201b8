// Small systems with known solutions and a recording progress object for
// the iterative-solver tests.
#pragma once

#include "Fem_Matrix.h"
#include "null_progress.h"
#include "yExceptionLib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <memory>
#include <string>
#include <vector>

namespace iterative_test {

using cplx = std::complex<double>;
using Dense = std::vector<std::vector<double>>;

// A Fem_Matrix that releases its arrays (the class's destructor does not).
struct OwnedMatrix {
    Fem_Matrix m;
    OwnedMatrix() = default;
    OwnedMatrix(const OwnedMatrix&) = delete;
    OwnedMatrix& operator=(const OwnedMatrix&) = delete;
    ~OwnedMatrix()
    {
        m.matrix3_clear();
        m.matrix2_clear();
        m.matrix_clear();
    }
};

// Symmetric storage of the symmetric dense matrix a (and of a2 as the
// imaginary part when given): diagonal apart, strict upper triangle in the
// rows. The rhs is A x_exact.
inline std::unique_ptr<OwnedMatrix> symmetric_matrix(const Dense& a, const Dense& a2 = {})
{
    const int n = static_cast<int>(a.size());
    int nnz = 0;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            nnz += (a[i][j] != 0.0 || (!a2.empty() && a2[i][j] != 0.0)) ? 1 : 0;
    auto owned = std::make_unique<OwnedMatrix>();
    Fem_Matrix& m = owned->m;
    m.initiation(n, nnz);
    if (!a2.empty())
        m.initiation2(n, nnz);
    int k = 0;
    for (int i = 0; i < n; ++i) {
        m.row_start[i] = k;
        m.diagonal[i] = a[i][i];
        if (!a2.empty())
            m.diagonal2[i] = a2[i][i];
        for (int j = i + 1; j < n; ++j) {
            if (a[i][j] == 0.0 && (a2.empty() || a2[i][j] == 0.0))
                continue;
            m.col_index[k] = j;
            m.terms[k] = a[i][j];
            if (!a2.empty())
                m.terms2[k] = a2[i][j];
            ++k;
        }
    }
    m.row_start[n] = k;
    return owned;
}

// Coordinate storage (full rows, diagonal included) of the dense matrix a.
inline std::unique_ptr<OwnedMatrix> coordinate_matrix(const Dense& a)
{
    const int n = static_cast<int>(a.size());
    int nnz = 0;
    for (const auto& row : a)
        for (double v : row)
            nnz += v != 0.0 ? 1 : 0;
    auto owned = std::make_unique<OwnedMatrix>();
    Fem_Matrix& m = owned->m;
    m.initiation_COO(n, nnz);
    int k = 0;
    for (int i = 0; i < n; ++i) {
        m.row_start[i] = k;
        m.diagonal[i] = a[i][i];
        for (int j = 0; j < n; ++j) {
            if (a[i][j] == 0.0)
                continue;
            m.row_index[k] = i;
            m.col_index[k] = j;
            m.terms[k] = a[i][j];
            ++k;
        }
    }
    m.row_start[n] = k;
    return owned;
}

// The 1-D Laplacian tridiag(-1, 2, -1) of order n.
inline Dense laplacian_1d(int n)
{
    Dense a(n, std::vector<double>(n, 0.0));
    for (int i = 0; i < n; ++i) {
        a[i][i] = 2.0;
        if (i + 1 < n)
            a[i][i + 1] = a[i + 1][i] = -1.0;
    }
    return a;
}

// A diagonally dominant unsymmetric matrix with unequal diagonal entries.
inline Dense unsymmetric_4x4()
{
    return {
        {4.0, 1.0, 0.0, 0.5}, {-2.0, 5.0, 1.0, 0.0}, {0.0, 3.0, 6.0, -1.0}, {1.0, 0.0, -2.0, 3.0}};
}

// A complex symmetric (not Hermitian) system: the 1-D Laplacian plus
// i (1 + i/n) on the diagonal and i/4 on the first off-diagonal.
inline void complex_symmetric(int n, Dense& re, Dense& im)
{
    re = laplacian_1d(n);
    im.assign(n, std::vector<double>(n, 0.0));
    for (int i = 0; i < n; ++i) {
        im[i][i] = 1.0 + static_cast<double>(i) / n;
        if (i + 1 < n)
            im[i][i + 1] = im[i + 1][i] = 0.25;
    }
}

// A smooth, non-trivial solution to manufacture right-hand sides from.
inline std::vector<double> exact_real(int n)
{
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i)
        x[i] = 1.0 + 0.5 * i - 0.03 * i * i;
    return x;
}

inline std::vector<cplx> exact_complex(int n)
{
    std::vector<cplx> x(n);
    for (int i = 0; i < n; ++i)
        x[i] = cplx(1.0 + 0.1 * i, 0.5 - 0.2 * i);
    return x;
}

// rhs = A x for the dense real matrix.
inline void set_rhs(Fem_Matrix& m, const Dense& a, const std::vector<double>& x)
{
    for (std::size_t i = 0; i < a.size(); ++i) {
        double sum = 0.0;
        for (std::size_t j = 0; j < a.size(); ++j)
            sum += a[i][j] * x[j];
        m.rhs[i] = sum;
    }
}

// rhs + i rhs2 = (re + i im) x.
inline void set_rhs(Fem_Matrix& m, const Dense& re, const Dense& im, const std::vector<cplx>& x)
{
    for (std::size_t i = 0; i < re.size(); ++i) {
        cplx sum = 0.0;
        for (std::size_t j = 0; j < re.size(); ++j)
            sum += cplx(re[i][j], im[i][j]) * x[j];
        m.rhs[i] = sum.real();
        m.rhs2[i] = sum.imag();
    }
}

// Records what the solvers send; cancels from the cancel_at-th query on
// (1-based; 0 never).
class RecordingProgress : public ombrelix_test::NullProgress {
public:
    explicit RecordingProgress(int cancel_at = 0) : cancel_at_(cancel_at) {}

    std::vector<std::string> messages;
    std::vector<std::pair<int, double>> iterations;
    int cancel_queries = 0;

    void setMessage(const char* text) override { messages.emplace_back(text); }
    bool isCanceled() override
    {
        ++cancel_queries;
        return cancel_at_ > 0 && cancel_queries >= cancel_at_;
    }
    void iterationInfo(int iteration, double residual) override
    {
        iterations.emplace_back(iteration, residual);
    }

private:
    int cancel_at_;
};

// Runs f with standard output captured and returns what it printed.
template <class F> std::string printed_by(F f)
{
    testing::internal::CaptureStdout();
    try {
        f();
    } catch (...) {
        testing::internal::GetCapturedStdout();
        throw;
    }
    return testing::internal::GetCapturedStdout();
}

// Runs f and returns the yExceptionLib it throws (type and code -1 if none).
template <class F> yExceptionLib thrown_by(F f)
{
    try {
        f();
    } catch (const yExceptionLib& e) {
        return e;
    }
    return yExceptionLib(-1, -1, "nothing thrown");
}

// Largest |x_i - y_i| relative to the largest |y_i|.
template <class T> double relative_error(const T* x, const std::vector<T>& y)
{
    double diff = 0.0, scale = 0.0;
    for (std::size_t i = 0; i < y.size(); ++i) {
        diff = std::max(diff, std::abs(x[i] - y[i]));
        scale = std::max(scale, std::abs(y[i]));
    }
    return diff / scale;
}

} // namespace iterative_test
