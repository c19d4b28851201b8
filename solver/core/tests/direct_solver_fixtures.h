// Small systems for the direct-solver tests: a dense complex matrix is
// stored in one of the Fem_Matrix forms with rhs = A z for a chosen z, so
// every solve has a known answer. Also a progress object that records its
// slot-0 messages and a helper that returns the exception an action throws.
#pragma once

#include "Fem_Matrix.h"
#include "null_progress.h"
#include "yExceptionLib.h"

#include <complex>
#include <string>
#include <vector>

namespace direct_test {

using Complex = std::complex<double>;
using Dense = std::vector<std::vector<Complex>>;

enum class Storage {
    Symmetric,  // diagonal apart, strict upper triangle in the rows
    Coordinate, // full rows with row_index, the diagonal among the terms
    FullRows    // compressed full rows, symmetric flag off
};

// Owns a Fem_Matrix and releases its sets (the destructor of Fem_Matrix
// releases nothing).
struct TestMatrix {
    Fem_Matrix m;
    TestMatrix() = default;
    TestMatrix(const TestMatrix&) = delete;
    TestMatrix& operator=(const TestMatrix&) = delete;
    ~TestMatrix()
    {
        m.matrix3_clear();
        m.matrix2_clear();
        m.matrix_clear();
    }
};

inline bool kept(Storage storage, int i, int j, const Complex& a)
{
    if (storage == Storage::Symmetric)
        return j > i && a != Complex(0.0);
    return a != Complex(0.0) || i == j;
}

// Stores dense (only its upper triangle for Symmetric) and sets rhs (and
// rhs2 when complex) to dense * z.
inline void store(const Dense& dense, Storage storage, bool complex, const std::vector<Complex>& z,
                  TestMatrix& t)
{
    const int n = static_cast<int>(dense.size());
    int nnz = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            nnz += kept(storage, i, j, dense[i][j]);
    Fem_Matrix& m = t.m;
    if (storage == Storage::Coordinate)
        m.initiation_COO(n, nnz);
    else
        m.initiation(n, nnz);
    m.symmetric = storage == Storage::Symmetric;
    if (complex)
        m.initiation2(n, nnz);
    int k = 0;
    for (int i = 0; i < n; ++i) {
        m.row_start[i] = k;
        m.diagonal[i] = dense[i][i].real();
        if (complex)
            m.diagonal2[i] = dense[i][i].imag();
        for (int j = 0; j < n; ++j) {
            if (!kept(storage, i, j, dense[i][j]))
                continue;
            if (m.row_index != nullptr)
                m.row_index[k] = i;
            m.col_index[k] = j;
            m.terms[k] = dense[i][j].real();
            if (complex)
                m.terms2[k] = dense[i][j].imag();
            ++k;
        }
        Complex b = 0.0;
        for (int j = 0; j < n; ++j)
            b += dense[i][j] * z[j];
        m.rhs[i] = b.real();
        if (complex)
            m.rhs2[i] = b.imag();
    }
    m.row_start[n] = k;
}

inline Dense real_dense(const std::vector<std::vector<double>>& rows)
{
    Dense dense;
    for (const auto& row : rows)
        dense.emplace_back(row.begin(), row.end());
    return dense;
}

inline std::vector<Complex> real_vector(const std::vector<double>& v)
{
    return {v.begin(), v.end()};
}

// Symmetric positive definite: [[4 1 0] [1 3 1] [0 1 2]].
inline Dense symmetric_3x3()
{
    return real_dense({{4, 1, 0}, {1, 3, 1}, {0, 1, 2}});
}
// Unsymmetric: [[4 1 0] [2 5 1] [0 3 6]].
inline Dense unsymmetric_3x3()
{
    return real_dense({{4, 1, 0}, {2, 5, 1}, {0, 3, 6}});
}
// Complex symmetric, diagonally dominant.
inline Dense complex_symmetric_3x3()
{
    using namespace std::complex_literals;
    return {{4.0 + 1.0i, 1.0 - 0.5i, 0.0}, {1.0 - 0.5i, 3.0 + 2.0i, 0.5i}, {0.0, 0.5i, 2.0 - 1.0i}};
}
// Complex unsymmetric, diagonally dominant.
inline Dense complex_unsymmetric_3x3()
{
    using namespace std::complex_literals;
    return {{4.0 + 1.0i, 1.0, 0.0}, {2.0 - 1.0i, 5.0, 1.0i}, {0.0, 3.0, 6.0 - 2.0i}};
}

class RecordingProgress : public ombrelix_test::NullProgress {
public:
    void setMessage(const char* text) override { messages.emplace_back(text); }
    std::vector<std::string> messages;
};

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

} // namespace direct_test
