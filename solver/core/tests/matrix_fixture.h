// The small fixture shared by the Fem_Matrix tests: one 4 x 4 symmetric
// matrix in symmetric storage (with an optional second set for the complex
// case) and one unsymmetric 4 x 4 matrix in coordinate storage, each with
// its dense reference.
#pragma once

#include "Fem_Matrix.h"
#include "yExceptionLib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

namespace matrix_fixture {

constexpr int kN = 4;
using Dense = std::array<std::array<double, kN>, kN>;
using Vec = std::array<double, kN>;

// Symmetric A: the upper pattern holds (0,1), (0,3), (1,2), (2,3); (0,2) is
// a zero outside the pattern.
inline const Dense kSym = {{{4, -1, 0, 2}, {-1, 5, 3, 0}, {0, 3, 6, -2}, {2, 0, -2, 7}}};
// Imaginary part (or second real matrix) on the same pattern.
inline const Dense kSym2 = {{{1, 0.5, 0, 0}, {0.5, 0, -1.5, 0}, {0, -1.5, -1, 1}, {0, 0, 1, 2}}};
inline const Vec kSymRhs = {1, -2, 3, 0.5};

// Unsymmetric B, full rows in coordinate storage (9 stored entries).
inline const Dense kUns = {{{1, 2, 0, 0}, {0, 3, 4, 0}, {5, 0, 6, 7}, {0, 8, 0, 9}}};
inline const Dense kUns2 = {{{-1, 0.25, 0, 0}, {0, 2, 0, 0}, {1, 0, 0, -3}, {0, 0, 0, 4}}};

inline const Vec kX = {1, -2, 0.5, 3};

// Releases every set of a test matrix (the destructor releases nothing).
struct MatrixGuard {
    Fem_Matrix& m;
    explicit MatrixGuard(Fem_Matrix& matrix) : m(matrix) {}
    MatrixGuard(const MatrixGuard&) = delete;
    ~MatrixGuard()
    {
        m.matrix3_clear();
        m.matrix2_clear();
        m.matrix_clear();
    }
};

// Pattern of the upper triangle of a dense symmetric matrix (nonzeros of
// kSym above the diagonal).
inline void set_symmetric_pattern(Fem_Matrix& m)
{
    const int starts[kN + 1] = {0, 2, 3, 4, 4};
    const int cols[4] = {1, 3, 2, 3};
    std::copy(starts, starts + kN + 1, m.row_start);
    std::copy(cols, cols + 4, m.col_index);
}

// kSym assembled through mat_store over every (i, j) of the dense matrix:
// stores below the diagonal and outside the pattern must be dropped.
inline void make_symmetric(Fem_Matrix& m, bool with_second = false)
{
    m.initiation(kN, 4);
    set_symmetric_pattern(m);
    if (with_second)
        m.initiation2(kN, 4);
    for (int i = 0; i < kN; ++i) {
        m.rhs[i] = kSymRhs[i];
        for (int j = 0; j < kN; ++j) {
            m.mat_store(i, j, kSym[i][j], 0.0);
            if (with_second)
                m.mat2_store(i, j, kSym2[i][j], 0.0);
        }
    }
}

// kUns (and kUns2) in coordinate storage, assembled through the stores.
inline void make_coordinate(Fem_Matrix& m, bool with_second = false)
{
    m.initiation_COO(kN, 9);
    const int starts[kN + 1] = {0, 2, 4, 7, 9};
    const int cols[9] = {0, 1, 1, 2, 0, 2, 3, 1, 3};
    std::copy(starts, starts + kN + 1, m.row_start);
    std::copy(cols, cols + 9, m.col_index);
    if (with_second)
        m.initiation2_COO(kN, 9);
    for (int i = 0; i < kN; ++i)
        for (int j = 0; j < kN; ++j) {
            if (kUns[i][j] != 0.0)
                m.mat_store(i, j, kUns[i][j], 0.0);
            if (with_second && kUns2[i][j] != 0.0)
                m.mat2_store(i, j, kUns2[i][j], 0.0);
        }
}

// Runs f and returns the yExceptionLib it throws (type and code -1 if none),
// with what f printed to standard output.
template <class F> yExceptionLib thrown_by(F f, std::string* printed = nullptr)
{
    testing::internal::CaptureStdout();
    yExceptionLib result(-1, -1, "nothing thrown");
    try {
        f();
    } catch (const yExceptionLib& e) {
        result = e;
    }
    const std::string out = testing::internal::GetCapturedStdout();
    if (printed != nullptr)
        *printed = out;
    return result;
}

} // namespace matrix_fixture
