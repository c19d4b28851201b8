// The mixed-precision solve of the eddy-current extraction: the product of
// the matrix as MUMPS reads it, against dense products of hand-made 3 x 3
// complex matrices in symmetric rows and in coordinate storage (symmetric
// and not), and the refinement with a solve that inverts a perturbed copy
// of a diagonal matrix, whose corrections shrink by the perturbation each
// step: it reaches the exact solution when they shrink fast enough and
// reports a stall when they do not.
#include "circuits/detail/refined_solve.h"

#include "Fem_Matrix.h"

#include <gtest/gtest.h>

#include <array>
#include <complex>
#include <vector>

namespace {

namespace vd = voluna::detail;
using cplx = std::complex<double>;
using Dense = std::array<std::array<cplx, 3>, 3>;

// A complex symmetric matrix with a zero at (0, 2).
const Dense kSymmetric = {{{cplx(4, 1), cplx(-1, 0.5), 0.0},
                           {cplx(-1, 0.5), cplx(5, -2), cplx(3, 1)},
                           {0.0, cplx(3, 1), cplx(6, 0.25)}}};
const Dense kUnsymmetric = {{{cplx(1, -1), cplx(2, 0.5), 0.0},
                             {0.0, cplx(3, 2), cplx(4, 0)},
                             {cplx(5, 1), 0.0, cplx(6, -3)}}};
const std::array<cplx, 3> kX = {cplx(1, 2), cplx(-2, 0.5), cplx(0.5, -1)};

std::array<cplx, 3> dense_product(const Dense& a)
{
    std::array<cplx, 3> y{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            y[i] += a[i][j] * kX[j];
    return y;
}

// The arrays a Fem_Matrix points into (it frees nothing).
struct Storage {
    std::vector<int> starts, rows, columns;
    std::vector<double> re, im, diagonal, diagonal2;
    Fem_Matrix m;

    void point()
    {
        m.dim = 3;
        m.size = static_cast<int>(re.size());
        m.row_start = starts.empty() ? nullptr : starts.data();
        m.row_index = rows.empty() ? nullptr : rows.data();
        m.col_index = columns.data();
        m.terms = re.data();
        m.terms2 = im.data();
        m.diagonal = diagonal.empty() ? nullptr : diagonal.data();
        m.diagonal2 = diagonal2.empty() ? nullptr : diagonal2.data();
    }
    void add(int i, int j, cplx a)
    {
        rows.push_back(i);
        columns.push_back(j);
        re.push_back(a.real());
        im.push_back(a.imag());
    }
};

// Symmetric rows: the diagonal apart, the strict upper triangle in the rows.
void symmetric_rows(const Dense& a, Storage& s)
{
    s.starts = {0};
    for (int i = 0; i < 3; ++i) {
        s.diagonal.push_back(a[i][i].real());
        s.diagonal2.push_back(a[i][i].imag());
        for (int j = i + 1; j < 3; ++j)
            if (a[i][j] != 0.0)
                s.add(i, j, a[i][j]);
        s.starts.push_back(static_cast<int>(s.re.size()));
    }
    s.rows.clear();
    s.m.coo = false;
    s.m.symmetric = true;
    s.point();
}

// Coordinate storage: every entry, or the upper triangle of a symmetric one.
void coordinates(const Dense& a, bool symmetric, Storage& s)
{
    for (int i = 0; i < 3; ++i)
        for (int j = symmetric ? i : 0; j < 3; ++j)
            if (a[i][j] != 0.0)
                s.add(i, j, a[i][j]);
    s.m.coo = true;
    s.m.symmetric = symmetric;
    s.point();
}

TEST(RefinedSolve, ProductIsTheMatrixAsMumpsReadsIt)
{
    struct Case {
        const char* name;
        void (*fill)(Storage&);
        const Dense& dense;
    };
    const Case cases[] = {
        {"symmetric rows", [](Storage& s) { symmetric_rows(kSymmetric, s); }, kSymmetric},
        {"symmetric coordinates", [](Storage& s) { coordinates(kSymmetric, true, s); }, kSymmetric},
        {"unsymmetric coordinates", [](Storage& s) { coordinates(kUnsymmetric, false, s); },
         kUnsymmetric}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Storage storage;
        c.fill(storage);
        std::array<cplx, 3> y{};
        vd::complex_product(storage.m, kX.data(), y.data());
        const std::array<cplx, 3> expected = dense_product(c.dense);
        for (int i = 0; i < 3; ++i)
            EXPECT_LT(std::abs(y[i] - expected[i]), 1e-14) << i;
    }
}

// A = diag(d); the solve inverts (1 + delta) A, so each correction is
// delta / (1 + delta) of the one before.
vd::Refinement refine_with(double delta, std::array<cplx, 3>& z)
{
    const std::array<cplx, 3> d = {cplx(2, 1), cplx(-1, 3), cplx(0.5, 0)};
    const std::array<cplx, 3> b = {cplx(1, 0), cplx(0, 1), cplx(2, -1)};
    const auto solve = [&](const cplx* rhs, cplx* out) {
        for (int i = 0; i < 3; ++i)
            out[i] = rhs[i] / ((1.0 + delta) * d[i]);
        return 0;
    };
    const auto product = [&](const cplx* x, cplx* y) {
        for (int i = 0; i < 3; ++i)
            y[i] = d[i] * x[i];
    };
    const vd::Refinement r = vd::refine_solution(3, b.data(), z.data(), solve, product);
    for (int i = 0; i < 3; ++i)
        z[i] -= b[i] / d[i]; // the error left
    return r;
}

TEST(RefinedSolve, CorrectionsReachTheExactSolutionOrReportAStall)
{
    std::array<cplx, 3> error{};
    // A single-precision-like rounding: converged to the double solution.
    EXPECT_EQ(refine_with(1e-6, error), vd::Refinement::Converged);
    for (const cplx& e : error)
        EXPECT_LT(std::abs(e), 1e-14);
    // Corrections that shrink to 0.6 of the one before each step: a stall
    // long before they could settle.
    EXPECT_EQ(refine_with(1.5, error), vd::Refinement::Stalled);
    const auto failing = [](const cplx*, cplx*) { return 1; };
    const auto none = [](const cplx*, cplx*) {};
    std::array<cplx, 3> z{};
    EXPECT_EQ(vd::refine_solution(3, z.data(), z.data(), failing, none), vd::Refinement::Failed);
}

} // namespace
