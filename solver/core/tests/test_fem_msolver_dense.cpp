// Dense LU, profile LDL^T and the dense products of fem_MSolver on
// hand-computed systems, with the singular cases' codes and texts.
#include "Fem_Matrix.h"
#include "fem_MSolver.h"
#include "matrix_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace matrix_fixture;

// A dense matrix as the row (or column) arrays the kernels take.
struct DenseRows {
    std::vector<std::vector<double>> rows;
    std::vector<double*> pointers;
    explicit DenseRows(std::vector<std::vector<double>> values) : rows(std::move(values))
    {
        for (auto& r : rows)
            pointers.push_back(r.data());
    }
    double** get() { return pointers.data(); }
};

// Solutions of small integer systems: a few roundings of relative size
// 1e-16 each, so 1e-14 is ample.
constexpr double kTol = 1e-14;

TEST(FemMSolverLU, SolvesHandComputedSystems)
{
    struct Case {
        const char* name;
        std::vector<std::vector<double>> a;
        std::vector<double> b, x;
    };
    const Case cases[] = {
        {"1x1", {{4}}, {2}, {0.5}},
        {"exchange [[0,1],[1,0]]", {{0, 1}, {1, 0}}, {3, 5}, {5, 3}},
        {"2x2 no exchange", {{4, 3}, {6, 3}}, {10, 12}, {1, 2}},
        // Zero leading entry: the pivot search takes row 2.
        {"3x3 pivoting", {{0, 2, 1}, {1, 1, 0}, {2, 0, 3}}, {7, 3, 11}, {1, 2, 3}},
        {"4x4 symmetric fixture",
         {{4, -1, 0, 2}, {-1, 5, 3, 0}, {0, 3, 6, -2}, {2, 0, -2, 7}},
         {12, -9.5, -9, 22},
         {1, -2, 0.5, 3}},
    };
    fem_MSolver solver;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = static_cast<int>(c.b.size());
        DenseRows a(c.a);
        std::vector<double> b = c.b, x(n, -7.0);
        EXPECT_EQ(solver.LU(n, a.get(), b.data(), x.data()), 0);
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(x[i], c.x[i], kTol) << i;
    }
}

TEST(FemMSolverLU, SolutionMayOverwriteTheRightHandSide)
{
    DenseRows a({{0, 2, 1}, {1, 1, 0}, {2, 0, 3}});
    std::vector<double> b = {7, 3, 11};
    fem_MSolver().LU(3, a.get(), b.data(), b.data());
    EXPECT_NEAR(b[0], 1.0, kTol);
    EXPECT_NEAR(b[1], 2.0, kTol);
    EXPECT_NEAR(b[2], 3.0, kTol);
}

// [[1, 1], [-1, 1]]: |1| ties with |-1|, so row 0 stays the pivot and the
// factor keeps it: U row 0 = (1, 1), last pivot 1 - (-1)(1) = 2.
TEST(FemMSolverLU, TiedPivotsKeepTheUpperRow)
{
    DenseRows a({{1, 1}, {-1, 1}});
    std::vector<double> b = {2, 0}, x(2);
    fem_MSolver().LU(2, a.get(), b.data(), x.data());
    EXPECT_EQ(a.rows[0][0], 1.0);
    EXPECT_EQ(a.rows[1][0], -1.0);
    EXPECT_EQ(a.rows[1][1], 2.0);
    EXPECT_NEAR(x[0], 1.0, kTol);
    EXPECT_NEAR(x[1], 1.0, kTol);
}

TEST(FemMSolverLU, SingularCasesReportTheirPivot)
{
    struct Case {
        const char* name;
        std::vector<std::vector<double>> a;
        const char* printed;
        const char* message;
    };
    const Case cases[] = {
        {"1x1 zero", {{0}}, "Error: matrix is singular!\n", "Matrix is singular 1, failed in LU!"},
        {"zero first column",
         {{0, 1}, {0, 2}},
         "Error: matrix is singular!\n",
         "Matrix is singular 1, failed in LU!"},
        {"[[1,2],[2,4]]", {{1, 2}, {2, 4}}, "3 matrix is singular\n", "Matrix is singular 3."},
        // After the exchange with row 2, column 1 vanishes below row 0.
        {"3x3 column 1",
         {{1, 2, 3}, {2, 4, 5}, {3, 6, 7}},
         "2 matrix is singular. k=1\n",
         "Matrix is singular 2,. k=1\n"},
        {"4x4 column 2",
         {{1, 0, 1, 0}, {0, 1, 1, 0}, {1, 1, 2, 0}, {0, 0, 0, 1}},
         "2 matrix is singular. k=2\n",
         "Matrix is singular 2,. k=2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = static_cast<int>(c.a.size());
        DenseRows a(c.a);
        std::vector<double> b(n, 1.0), x(n, 42.0);
        std::string printed;
        const yExceptionLib e =
            thrown_by([&] { fem_MSolver().LU(n, a.get(), b.data(), x.data()); }, &printed);
        EXPECT_EQ(e.type, 21);
        EXPECT_EQ(e.code, 1052006);
        EXPECT_EQ(e.message, c.message);
        EXPECT_EQ(printed, c.printed);
        for (double v : x)
            EXPECT_EQ(v, 42.0); // x untouched
    }
}

// Profile matrix of order n from columns given top row first.
void make_profile(Fem_Matrix& p, const std::vector<std::vector<double>>& columns,
                  const std::vector<double>& rhs)
{
    const int n = static_cast<int>(columns.size());
    p.dim = n;
    p.row_start = new int[n + 1]();
    for (int j = 0; j < n; ++j)
        p.row_start[j + 1] = p.row_start[j] + static_cast<int>(columns[j].size());
    p.size = p.row_start[n];
    p.terms = new double[p.size];
    for (int j = 0; j < n; ++j)
        std::copy(columns[j].begin(), columns[j].end(), p.terms + p.row_start[j]);
    p.rhs = new double[n];
    std::copy(rhs.begin(), rhs.end(), p.rhs);
}

TEST(FemMSolverLDLt, DiagonalProfileDividesAndKeepsTheDiagonal)
{
    Fem_Matrix p;
    MatrixGuard guard{p};
    make_profile(p, {{2}, {-4}, {0.5}}, {1, 2, 3});
    double x[3];
    EXPECT_EQ(fem_MSolver().LDLt(&p, x), 0);
    EXPECT_EQ(x[0], 0.5);
    EXPECT_EQ(x[1], -0.5);
    EXPECT_EQ(x[2], 6.0);
    EXPECT_EQ(p.terms[1], -4.0);
    EXPECT_EQ(p.rhs[2], 6.0); // rhs holds the solution too
}

// [[a, c], [c, e]] with a = 4, c = 2, e = 5, b = (8, 13): Cramer gives
// x = (b0 e - c b1, a b1 - c b0) / (a e - c^2) = (14, 36) / 16; the second
// pivot e - c^2/a = 4 is left in the profile.
TEST(FemMSolverLDLt, TwoByTwoMatchesCramer)
{
    Fem_Matrix p;
    MatrixGuard guard{p};
    make_profile(p, {{4}, {2, 5}}, {8, 13});
    double x[2];
    fem_MSolver().LDLt(&p, x);
    EXPECT_NEAR(x[0], 14.0 / 16.0, kTol);
    EXPECT_NEAR(x[1], 36.0 / 16.0, kTol);
    EXPECT_EQ(p.terms[2], 4.0);
}

// The symmetric fixture through matrix_to_profile: column 3 reaches row 0
// across a zero at (1, 3) that fills in; (0, 2) lies outside column 2.
TEST(FemMSolverLDLt, SolvesTheFixtureThroughProfileConversion)
{
    Fem_Matrix m;
    MatrixGuard guard{m};
    make_symmetric(m);
    const Vec b = {12, -9.5, -9, 22}; // kSym * kX
    std::copy(b.begin(), b.end(), m.rhs);
    Fem_Matrix p;
    MatrixGuard guard_p{p};
    m.matrix_to_profile(&p);
    double x[kN];
    fem_MSolver().LDLt(&p, x);
    for (int i = 0; i < kN; ++i)
        EXPECT_NEAR(x[i], kX[i], kTol) << i;
}

// Tridiagonal system of a clamped cubic spline on unit steps:
// [2 1; 1 4 1; 1 4 1; 1 2] x = b with x = (1, -1, 2, 0.5).
TEST(FemMSolverLDLt, SolvesATridiagonalSplineSystem)
{
    Fem_Matrix p;
    MatrixGuard guard{p};
    make_profile(p, {{2}, {1, 4}, {1, 4}, {1, 2}}, {1, -1, 7.5, 3});
    double x[4];
    fem_MSolver().LDLt(&p, x);
    const double expected[4] = {1, -1, 2, 0.5};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(x[i], expected[i], kTol) << i;
}

TEST(FemMSolverLDLt, ColumnsReachingAboveRowZeroAreRefused)
{
    Fem_Matrix p;
    MatrixGuard guard{p};
    make_profile(p, {{1, 2}, {3}}, {1, 1}); // column 0 claims two rows
    double x[2];
    EXPECT_EQ(thrown_by([&] { fem_MSolver().LDLt(&p, x); }).code, 1050031);
}

TEST(FemMSolverDense, ProductsOfColumnArrays)
{
    // A: 3 rows (k), 2 columns (m); B: 3 rows, 2 columns (n).
    DenseRows a({{1, 2, 3}, {4, 5, 6}});
    DenseRows b({{1, 0, -1}, {2, 1, 0}});
    DenseRows c({{0, 0}, {0, 0}});
    fem_MSolver solver;
    solver.dense_mat_AT_dot_B(a.get(), b.get(), c.get(), 2, 2, 3);
    // C[i][t] = column t of A . column i of B.
    EXPECT_EQ(c.rows[0][0], -2.0);
    EXPECT_EQ(c.rows[0][1], -2.0);
    EXPECT_EQ(c.rows[1][0], 4.0);
    EXPECT_EQ(c.rows[1][1], 13.0);

    solver.dense_mat_AT_dot_B(a.get(), a.get(), c.get(), 2, 2, 3); // A^T A is symmetric
    EXPECT_EQ(c.rows[0][1], c.rows[1][0]);
    EXPECT_EQ(c.rows[0][0], 14.0);
    EXPECT_EQ(c.rows[1][1], 77.0);

    const double x[3] = {1, -1, 2};
    double y[2] = {9, 9};
    solver.dense_mat_transpose_dot_vector(a.get(), x, y, 3, 2);
    EXPECT_EQ(y[0], 5.0);
    EXPECT_EQ(y[1], 11.0);
}

} // namespace
