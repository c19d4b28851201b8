// MUMPS through fem_MSolver: one-shot solves in the three arithmetics on
// every storage form, the printed and announced texts, the failure line the
// backend matches, factor once / solve many, the self-test and the input
// checks.
#include "detail/fill_order.h"
#include "detail/mumps_support.h"
#include "direct_solver_fixtures.h"
#include "fem_MSolver.h"
#include "fem_MumpsSequence.h"
#include "ySolveFailure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <string>
#include <vector>

using namespace direct_test;

namespace {

// The backend's rule for a failed MUMPS solve (case-insensitive).
const std::regex kBackendFailureRule(R"(INFOG *\(1\) *= *-[1-9][0-9]*)", std::regex::icase);

// Double precision: the 3 x 3 systems have condition numbers below 10, so
// the direct solve is exact to a few ulps.
constexpr double kDoubleTolerance = 1e-12;
// Single precision: float's unit roundoff 6e-8 times a condition below 10
// and the O(1) solution, with margin.
constexpr double kSingleTolerance = 1e-5;

enum class Arithmetic { Real, ComplexDouble, ComplexSingle };

struct SolveCase {
    const char* name;
    Arithmetic arithmetic;
    Storage storage;
    Dense (*matrix)();
};

const SolveCase kSolveCases[] = {
    {"real, symmetric storage", Arithmetic::Real, Storage::Symmetric, symmetric_3x3},
    {"real, coordinate", Arithmetic::Real, Storage::Coordinate, unsymmetric_3x3},
    {"real, full rows", Arithmetic::Real, Storage::FullRows, unsymmetric_3x3},
    {"double complex, symmetric storage", Arithmetic::ComplexDouble, Storage::Symmetric,
     complex_symmetric_3x3},
    {"double complex, coordinate", Arithmetic::ComplexDouble, Storage::Coordinate,
     complex_unsymmetric_3x3},
    {"single complex, symmetric storage", Arithmetic::ComplexSingle, Storage::Symmetric,
     complex_symmetric_3x3},
    {"single complex, coordinate", Arithmetic::ComplexSingle, Storage::Coordinate,
     complex_unsymmetric_3x3},
};

// The one-shot solve of the arithmetic: into x (real) or z.
int one_shot(fem_MSolver& solver, Arithmetic arithmetic, TestMatrix& t, std::vector<double>& x,
             std::vector<Complex>& z)
{
    if (arithmetic == Arithmetic::Real)
        return solver.Mumpsolver(&t.m, x.data(), 0, nullptr);
    if (arithmetic == Arithmetic::ComplexDouble)
        return solver.Mumpsolver_Complex_Double(&t.m, z.data(), 0, nullptr);
    return solver.Mumpsolver_Complex(&t.m, z.data(), 0, nullptr);
}

// Each case also with release_matrix: the same solution from MUMPS's own
// copy, the matrix left without pattern or values but with its order.
TEST(MumpsOneShot, SolvesKnownSystemsInEveryArithmeticAndStorage)
{
    using namespace std::complex_literals;
    for (const SolveCase& c : kSolveCases)
        for (const bool release : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (release ? ", releasing the matrix" : ""));
            const bool real = c.arithmetic == Arithmetic::Real;
            const std::vector<Complex> exact =
                real ? real_vector({1, -2, 3}) : std::vector<Complex>{1.0 + 1.0i, 2.0, -1.0i};
            TestMatrix t;
            store(c.matrix(), c.storage, !real, exact, t);
            fem_MSolver solver;
            solver.release_matrix = release;
            testing::internal::CaptureStdout();
            std::vector<double> x(3, 0.0);
            std::vector<Complex> z(3, 0.0);
            const int status = one_shot(solver, c.arithmetic, t, x, z);
            testing::internal::GetCapturedStdout();
            ASSERT_EQ(status, 0);
            const double tolerance =
                c.arithmetic == Arithmetic::ComplexSingle ? kSingleTolerance : kDoubleTolerance;
            for (int i = 0; i < 3; ++i) {
                const Complex got = real ? Complex(x[i]) : z[i];
                EXPECT_NEAR(std::abs(got - exact[i]), 0.0, tolerance) << "entry " << i;
            }
            EXPECT_EQ(t.m.dim, 3);
            const bool held = t.m.terms != nullptr || t.m.col_index != nullptr ||
                              t.m.row_start != nullptr || t.m.row_index != nullptr ||
                              t.m.diagonal != nullptr || t.m.rhs != nullptr ||
                              t.m.terms2 != nullptr || t.m.rhs2 != nullptr;
            EXPECT_EQ(held, !release);
        }
}

TEST(MumpsOneShot, QuietSolveWithProgressPrintsOnlyTimeAndTraceLines)
{
    TestMatrix t;
    store(symmetric_3x3(), Storage::Symmetric, false, real_vector({1, 1, 1}), t);
    fem_MSolver solver; // verbose is off after construction
    RecordingProgress progress;
    std::vector<double> x(3);
    testing::internal::CaptureStdout();
    ASSERT_EQ(solver.Mumpsolver(&t.m, x.data(), 0, &progress), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::regex_match(out, std::regex("Time \\(mumps solver\\): [0-9]+\\.[0-9]{6} sec\n"
                                                 "fem_MSolver::Mumpsolver1360\n"
                                                 "fem_MSolver::Mumpsolver1367\n")))
        << out;
    EXPECT_EQ(progress.messages, (std::vector<std::string>{"Initializing MUMPS instance.",
                                                           "Solving the linear system.",
                                                           "Terminating the MUMPS instance."}));
}

TEST(MumpsOneShot, AnnouncementsArePrintedWithoutAProgressObject)
{
    TestMatrix t;
    store(unsymmetric_3x3(), Storage::Coordinate, false, real_vector({1, 1, 1}), t);
    fem_MSolver solver;
    std::vector<double> x(3);
    testing::internal::CaptureStdout();
    ASSERT_EQ(solver.Mumpsolver(&t.m, x.data(), 0, nullptr), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("Initializing MUMPS instance\nSolving the linear system.\nTime", 0), 0u)
        << out;
    EXPECT_NE(out.find("Terminating the MUMPS instance.\nfem_MSolver::Mumpsolver1360\n"),
              std::string::npos)
        << out;
}

// [[1 2] [0 0]] has a zero row whatever the scaling: MUMPS stops with
// INFOG(1) = -10 (numerically singular).
TEST(MumpsOneShot, SingularMatrixPrintsTheFailureLineAndReturnsOne)
{
    const Dense singular = real_dense({{1, 2}, {0, 0}});
    struct Case {
        const char* name;
        Arithmetic arithmetic;
    };
    for (const Case& c :
         {Case{"real", Arithmetic::Real}, Case{"double complex", Arithmetic::ComplexDouble},
          Case{"single complex", Arithmetic::ComplexSingle}}) {
        SCOPED_TRACE(c.name);
        TestMatrix t;
        store(singular, Storage::Coordinate, c.arithmetic != Arithmetic::Real, real_vector({1, 1}),
              t);
        fem_MSolver solver;
        std::vector<double> x(2);
        std::vector<Complex> z(2);
        testing::internal::CaptureStdout();
        const int status = one_shot(solver, c.arithmetic, t, x, z);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 1);
        EXPECT_NE(out.find("(Proc 0) ERROR RETURN:\t INFOG(1)=-10\n\t\t\t\tINFOG(2)="),
                  std::string::npos)
            << out;
        EXPECT_TRUE(std::regex_search(out, kBackendFailureRule)) << out;
    }
}

// Both factorisations of a symmetric positive definite matrix: with
// pivoting (SYM = 2) and, asked for, without (SYM = 1).
TEST(MumpsFactorOnce, SolvesTwoRightHandSidesInPlace)
{
    for (const bool positive_definite : {false, true}) {
        SCOPED_TRACE(positive_definite);
        TestMatrix t;
        store(symmetric_3x3(), Storage::Symmetric, false, real_vector({1, -2, 3}), t);
        fem_MSolver solver;
        DMUMPS_STRUC_C s;
        testing::internal::CaptureStdout();
        solver.set_mumps_struc(&t.m, s, positive_definite);
        EXPECT_EQ(s.infog[0], 0);
        EXPECT_EQ(s.sym, positive_definite ? 1 : 2);
        EXPECT_EQ(s.job, 3);
        EXPECT_EQ(s.rhs, t.m.rhs);
        EXPECT_EQ(s.irn, nullptr); // the coordinate input is released after factorisation
        solver.mumps_compute(s);
        const std::vector<double> first(t.m.rhs, t.m.rhs + 3);
        // A (0, 1, 1) = (1, 4, 3)
        t.m.rhs[0] = 1;
        t.m.rhs[1] = 4;
        t.m.rhs[2] = 3;
        solver.mumps_compute(s);
        solver.mumps_end(s);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        const std::vector<double> second(t.m.rhs, t.m.rhs + 3);
        const std::vector<double> exact_first{1, -2, 3}, exact_second{0, 1, 1};
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(first[i], exact_first[i], kDoubleTolerance);
            EXPECT_NEAR(second[i], exact_second[i], kDoubleTolerance);
        }
    }
}

// The failed factorisation prints MUMPS's line; the solve with the factors
// it lacks prints its own and ends with ySolveFailure.
TEST(MumpsFactorOnce, FailedFactorisationPrintsTheFailureLineAndTheSolveFails)
{
    TestMatrix t;
    store(real_dense({{1, 2}, {2, 4}}), Storage::FullRows, false, real_vector({1, 1}), t);
    fem_MSolver solver;
    DMUMPS_STRUC_C s;
    testing::internal::CaptureStdout();
    solver.set_mumps_struc(&t.m, s);
    const std::string factorised = testing::internal::GetCapturedStdout();
    EXPECT_EQ(s.infog[0], -10);
    EXPECT_TRUE(std::regex_search(factorised, kBackendFailureRule)) << factorised;
    testing::internal::CaptureStdout();
    EXPECT_THROW(solver.mumps_compute(s), ySolveFailure); // MUMPS refuses to solve without factors
    const std::string solved = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::regex_search(solved, kBackendFailureRule)) << solved;
    testing::internal::CaptureStdout();
    solver.mumps_end(s);
    testing::internal::GetCapturedStdout();
}

TEST(MumpsFactorOnce, SingleComplexSolvesTwoRightHandSides)
{
    using namespace std::complex_literals;
    const std::vector<Complex> first{1.0 + 1.0i, 2.0, -1.0i}, second{-1.0, 0.5i, 2.0 + 2.0i};
    TestMatrix t;
    store(complex_unsymmetric_3x3(), Storage::Coordinate, true, first, t);
    fem_MSolver solver;
    CMUMPS_STRUC_C s;
    testing::internal::CaptureStdout();
    solver.set_mumps_struc_complex(&t.m, s);
    EXPECT_EQ(s.infog[0], 0);
    for (const auto* exact : {&first, &second}) {
        TestMatrix rhs_source; // the same matrix with rhs = A * exact
        store(complex_unsymmetric_3x3(), Storage::Coordinate, true, *exact, rhs_source);
        std::copy(rhs_source.m.rhs, rhs_source.m.rhs + 3, t.m.rhs);
        std::copy(rhs_source.m.rhs2, rhs_source.m.rhs2 + 3, t.m.rhs2);
        solver.mumps_compute_complex(&t.m, s);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(std::abs(Complex(s.rhs[i].r, s.rhs[i].i) - (*exact)[i]), 0.0,
                        kSingleTolerance);
    }
    solver.mumps_end_complex(s);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(MumpsFactorOnce, ComplexSolveRefusesAMatrixOfAnotherOrder)
{
    TestMatrix t, bigger;
    store(complex_unsymmetric_3x3(), Storage::Coordinate, true, real_vector({1, 1, 1}), t);
    store(real_dense({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}), Storage::Coordinate,
          true, real_vector({1, 1, 1, 1}), bigger);
    fem_MSolver solver;
    CMUMPS_STRUC_C s;
    testing::internal::CaptureStdout();
    solver.set_mumps_struc_complex(&t.m, s);
    const yExceptionLib e = thrown_by([&] { solver.mumps_compute_complex(&bigger.m, s); });
    solver.mumps_end_complex(s);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(e.type, 21);
    EXPECT_EQ(e.code, 1052003);
    EXPECT_NE(e.message.find("matrix order 4 differs from the factorised 3"), std::string::npos)
        << e.message;
}

TEST(MumpsSelfTest, PrintsTheKnownSolution)
{
    fem_MSolver solver;
    testing::internal::CaptureStdout();
    EXPECT_EQ(solver.Mumpsolver_testparallel(nullptr, nullptr, 0, nullptr), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "sol: 0.242424, 0.272727, 0.393939\n");
}

TEST(MumpsInputChecks, InconsistentInputIsRefusedBeforeMumpsRuns)
{
    struct Case {
        const char* name;
        void (*spoil)(Fem_Matrix&);
        bool null_solution;
        const char* detail;
    };
    const Case cases[] = {
        {"no solution array", [](Fem_Matrix&) {}, true, "no solution array"},
        {"row starts beyond size", [](Fem_Matrix& m) { m.row_start[2] = 99; }, false, "row 1 ends"},
        {"rows hold fewer than size", [](Fem_Matrix& m) { m.row_start[3] = 1; }, false,
         "row 2 ends"},
        {"no right-hand side", [](Fem_Matrix& m) { std::swap(m.rhs, m.rhs3); }, false,
         "right-hand side"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestMatrix t;
        store(symmetric_3x3(), Storage::Symmetric, false, real_vector({1, 1, 1}), t);
        c.spoil(t.m);
        std::vector<double> x(3);
        fem_MSolver solver;
        testing::internal::CaptureStdout();
        const yExceptionLib e = thrown_by(
            [&] { solver.Mumpsolver(&t.m, c.null_solution ? nullptr : x.data(), 0, nullptr); });
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(e.type, 21);
        EXPECT_EQ(e.code, 1052003);
        EXPECT_NE(e.message.find(c.detail), std::string::npos) << e.message;
        EXPECT_EQ(out.find("Initializing"), std::string::npos) << out;
    }
}

} // namespace

namespace {

// Stores diagonal on the diagonal and -1 for every neighbour (lists in
// both directions): the upper rows in symmetric storage, or every entry in
// coordinate form; rhs = A z.
void store_stencil(const std::vector<std::vector<int>>& neighbours, double diagonal,
                   bool coordinate, const std::vector<double>& z, TestMatrix& t)
{
    const int n = static_cast<int>(neighbours.size());
    int nnz = coordinate ? n : 0;
    for (int i = 0; i < n; ++i)
        for (int j : neighbours[i])
            nnz += coordinate || j > i;
    Fem_Matrix& m = t.m;
    if (coordinate)
        m.initiation_COO(n, nnz);
    else
        m.initiation(n, nnz);
    m.symmetric = !coordinate;
    int k = 0;
    for (int i = 0; i < n; ++i) {
        m.row_start[i] = k;
        m.diagonal[i] = diagonal;
        double b = diagonal * z[i];
        if (coordinate) {
            m.row_index[k] = i;
            m.col_index[k] = i;
            m.terms[k++] = diagonal;
        }
        for (int j : neighbours[i]) {
            b -= z[j]; // every neighbour contributes to the product, stored or not
            if (!coordinate && j < i)
                continue;
            if (coordinate)
                m.row_index[k] = i;
            m.col_index[k] = j;
            m.terms[k++] = -1.0;
        }
        m.rhs[i] = b;
    }
    m.row_start[n] = k;
}

// The five-point Laplacian of a side x side grid plus the identity (so it
// is positive definite without boundary rows), right-hand side A z for
// z_i = sin(i).
void grid_laplacian(int side, bool coordinate, TestMatrix& t, std::vector<double>& z)
{
    const int n = side * side;
    z.resize(n);
    for (int i = 0; i < n; ++i)
        z[i] = std::sin(static_cast<double>(i));
    std::vector<std::vector<int>> neighbours(n);
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c) {
            const int i = r * side + c;
            for (int j : {c > 0 ? i - 1 : -1, c + 1 < side ? i + 1 : -1, r > 0 ? i - side : -1,
                          r + 1 < side ? i + side : -1})
                if (j >= 0)
                    neighbours[i].push_back(j);
        }
    store_stencil(neighbours, 5.0, coordinate, z, t);
}

} // namespace

TEST(MumpsOneShot, LargeSystemsAreOrderedByAmf)
{
    // 90 x 90 = 8100 unknowns, where MUMPS's automatic choice would not be
    // AMF; a diagonally dominant matrix (condition below 3), so the solve
    // is exact to a few ulps of the O(1) solution.
    for (const bool coordinate : {false, true}) {
        SCOPED_TRACE(coordinate ? "coordinate" : "symmetric");
        TestMatrix t;
        std::vector<double> z;
        grid_laplacian(90, coordinate, t, z);
        std::vector<double> x(z.size(), 0.0);
        fem_MSolver solver;
        testing::internal::CaptureStdout();
        solver.verbose = true;
        const int status = solver.Mumpsolver(&t.m, x.data(), 0, nullptr);
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(status, 0);
        EXPECT_NE(out.find("Ordering based on AMF"), std::string::npos);
        double worst = 0.0;
        for (std::size_t i = 0; i < z.size(); ++i)
            worst = std::max(worst, std::fabs(x[i] - z[i]));
        EXPECT_LT(worst, 1e-12);
    }
}

namespace {

// The 27-point stencil of a 100 x 10 x 10 grid: 27 on the diagonal, -1 to
// every neighbour in the surrounding 3 x 3 x 3 block (strictly diagonally
// dominant, condition below 30), right-hand side A z for z_i = cos(i);
// symmetric storage or every entry in coordinate form. Its 10 000 rows
// hold about 23 entries on average, as the rows of a tetrahedral mesh do;
// the thin grid keeps the factorisation cheap.
void block_stencil(bool coordinate, TestMatrix& t, std::vector<double>& z)
{
    constexpr int size[3] = {100, 10, 10};
    const int n = size[0] * size[1] * size[2];
    z.resize(n);
    for (int i = 0; i < n; ++i)
        z[i] = std::cos(static_cast<double>(i));
    const auto index = [&](int x, int y, int w) { return (x * size[1] + y) * size[2] + w; };
    std::vector<std::vector<int>> neighbours(n);
    for (int x = 0; x < size[0]; ++x)
        for (int y = 0; y < size[1]; ++y)
            for (int w = 0; w < size[2]; ++w)
                for (int dx = -1; dx <= 1; ++dx)
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dw = -1; dw <= 1; ++dw) {
                            const int a = x + dx, b = y + dy, c = w + dw;
                            if ((dx || dy || dw) && a >= 0 && a < size[0] && b >= 0 &&
                                b < size[1] && c >= 0 && c < size[2])
                                neighbours[index(x, y, w)].push_back(index(a, b, c));
                        }
    store_stencil(neighbours, 27.0, coordinate, z, t);
}

const std::regex kOrderingUsed(R"(Ordering option effectively used *= *(\d+))");

} // namespace

TEST(MumpsOneShot, LargeDenseRowSystemsAreOrderedByNestedDissection)
{
    // 10 000 unknowns of a 3-D stencil, real and double complex (i added on
    // the diagonal: (A + i I) z = A z + i z for the real z): the order comes
    // from METIS (ICNTL(7) = 1) and the solve stays exact to a few ulps.
    for (const bool complex : {false, true})
        for (const bool coordinate : {false, true}) {
            SCOPED_TRACE(std::string(complex ? "double complex, " : "real, ") +
                         (coordinate ? "coordinate" : "symmetric"));
            TestMatrix t;
            std::vector<double> z;
            block_stencil(coordinate, t, z);
            if (complex) {
                t.m.initiation2(t.m.dim, t.m.size);
                for (int i = 0; i < t.m.dim; ++i) {
                    t.m.diagonal2[i] = 1.0;
                    t.m.rhs2[i] = z[i];
                }
                if (coordinate) // the diagonal is among the terms
                    for (int k = 0; k < t.m.size; ++k)
                        if (t.m.row_index[k] == t.m.col_index[k])
                            t.m.terms2[k] = 1.0;
            }
            std::vector<double> x(z.size(), 0.0);
            std::vector<Complex> cx(z.size(), 0.0);
            fem_MSolver solver;
            solver.verbose = true;
            testing::internal::CaptureStdout();
            const int status = complex
                                   ? solver.Mumpsolver_Complex_Double(&t.m, cx.data(), 0, nullptr)
                                   : solver.Mumpsolver(&t.m, x.data(), 0, nullptr);
            const std::string out = testing::internal::GetCapturedStdout();
            ASSERT_EQ(status, 0);
            std::smatch used;
            ASSERT_TRUE(std::regex_search(out, used, kOrderingUsed)) << out;
            EXPECT_EQ(used[1].str(), "1");
            double worst = 0.0;
            for (std::size_t i = 0; i < z.size(); ++i)
                worst = std::max(worst, complex ? std::abs(cx[i] - Complex(z[i]))
                                                : std::fabs(x[i] - z[i]));
            EXPECT_LT(worst, 1e-12);
        }
}

TEST(MumpsFactorOnce, LargeDenseRowSystemIsOrderedByNestedDissection)
{
    TestMatrix t;
    std::vector<double> z;
    block_stencil(false, t, z);
    const std::vector<double> b(t.m.rhs, t.m.rhs + t.m.dim);
    fem_MSolver solver;
    DMUMPS_STRUC_C s{};
    solver.set_mumps_struc(&t.m, s);
    ASSERT_GE(s.infog[0], 0);
    EXPECT_EQ(s.infog[6], 1); // INFOG(7): the order used
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        std::copy(b.begin(), b.end(), t.m.rhs);
        solver.mumps_compute(s);
        double worst = 0.0;
        for (int i = 0; i < t.m.dim; ++i)
            worst = std::max(worst, std::fabs(t.m.rhs[i] - z[i]));
        EXPECT_LT(worst, 1e-12);
    }
    solver.mumps_end(s);
}

TEST(FillOrder, NestedDissectionIsChosenForLargeSystemsWithDenseRows)
{
    struct Case {
        const char* name;
        int n;
        long long entries;
        bool one_triangle;
        bool expected;
    };
    const Case cases[] = {
        // The gmsh spherical capacitor: 155 639 unknowns, 1 249 374 entries.
        {"tetrahedra, one triangle", 155639, 1249374, true, true},
        {"tetrahedra, both triangles", 155639, 2343109, false, true},
        {"triangles, one triangle", 146000, 584000, true, false},
        {"triangles, both triangles", 146000, 1022000, false, false},
        {"small system", 9999, 150000, false, false},
        {"exactly ten per row", 10000, 100000, false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(corvex_detail::prefers_nested_dissection(c.n, c.entries, c.one_triangle),
                  c.expected)
            << c.name;
}

TEST(FillOrder, OrderIsAPermutationOrEmptyOnBadCoordinates)
{
    // A path 1-2-3-4-5 given once per pair, with a duplicate and the diagonal.
    const std::vector<MUMPS_INT> irn{1, 2, 3, 4, 2, 3};
    const std::vector<MUMPS_INT> jcn{2, 3, 4, 5, 3, 3};
    const auto order = corvex_detail::nested_dissection_order(5, irn.data(), jcn.data(), 6);
    ASSERT_EQ(order.size(), 5u);
    std::vector<MUMPS_INT> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<MUMPS_INT>{1, 2, 3, 4, 5}));

    const std::vector<MUMPS_INT> outside{1, 6};
    const std::vector<MUMPS_INT> column{2, 1};
    EXPECT_TRUE(
        corvex_detail::nested_dissection_order(5, outside.data(), column.data(), 2).empty());
    const std::vector<MUMPS_INT> zero{0};
    EXPECT_TRUE(corvex_detail::nested_dissection_order(5, zero.data(), zero.data(), 1).empty());
    // No off-diagonal entry at all: still a permutation.
    const std::vector<MUMPS_INT> diagonal{1, 2, 3};
    EXPECT_EQ(corvex_detail::nested_dissection_order(3, diagonal.data(), diagonal.data(), 3).size(),
              3u);
}

// The dissection split between two processes, on a 10 x 10 x 10 grid of
// 7-point couplings: the separator cuts every path between the halves, each
// half's graph is the grid's own restricted to it, and the joined order is a
// permutation that puts the separator last.
TEST(FillOrder, SplitHalvesAreTheGraphsPartsAndJoinToAPermutation)
{
    const int m = 10, n = m * m * m;
    std::vector<MUMPS_INT> irn, jcn;
    const auto id = [](int x, int y, int z) { return (x * m + y) * m + z + 1; };
    for (int x = 0; x < m; ++x)
        for (int y = 0; y < m; ++y)
            for (int z = 0; z < m; ++z) {
                irn.push_back(id(x, y, z));
                jcn.push_back(id(x, y, z));
                const int next[3][3] = {{x + 1, y, z}, {x, y + 1, z}, {x, y, z + 1}};
                for (const auto& p : next)
                    if (p[0] < m && p[1] < m && p[2] < m) {
                        irn.push_back(id(p[0], p[1], p[2]));
                        jcn.push_back(id(x, y, z));
                    }
            }
    std::vector<int> xadj, adjncy;
    ASSERT_TRUE(corvex_detail::pattern_graph(n, irn.data(), jcn.data(),
                                             static_cast<long long>(irn.size()), xadj, adjncy));
    ASSERT_EQ(adjncy.size(), 2u * 3u * m * m * (m - 1));
    const std::vector<int> whole_xadj = xadj, whole_adjncy = adjncy;

    std::vector<int> side, half_xadj[2], half_adjncy[2];
    ASSERT_TRUE(corvex_detail::split_graph(xadj, adjncy, side, half_xadj, half_adjncy));
    ASSERT_EQ(side.size(), static_cast<std::size_t>(n));
    std::vector<int> local(n, -1), count(3, 0), global[2];
    for (int i = 0; i < n; ++i) {
        ASSERT_TRUE(side[i] >= 0 && side[i] <= 2) << i;
        if (side[i] < 2) {
            local[i] = count[side[i]]++;
            global[side[i]].push_back(i);
        }
    }
    EXPECT_GT(count[0], n / 4);
    EXPECT_GT(count[1], n / 4);
    for (int h = 0; h < 2; ++h) {
        ASSERT_EQ(half_xadj[h].size(), static_cast<std::size_t>(count[h]) + 1);
        for (int k = 0; k < count[h]; ++k) {
            const int i = global[h][k];
            std::vector<int> kept;
            for (int e = whole_xadj[i]; e < whole_xadj[i + 1]; ++e) {
                const int j = whole_adjncy[e];
                EXPECT_NE(side[j], 1 - h) << "an edge joins the halves at " << i;
                if (side[j] == h)
                    kept.push_back(local[j]);
            }
            const std::vector<int> row(half_adjncy[h].begin() + half_xadj[h][k],
                                       half_adjncy[h].begin() + half_xadj[h][k + 1]);
            EXPECT_EQ(row, kept) << "half " << h << ", vertex " << i;
        }
    }

    const auto first = corvex_detail::graph_order(half_xadj[0], half_adjncy[0]);
    const auto second = corvex_detail::graph_order(half_xadj[1], half_adjncy[1]);
    const auto order = corvex_detail::joined_order(side, first, second);
    ASSERT_EQ(order.size(), static_cast<std::size_t>(n));
    std::vector<MUMPS_INT> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(sorted[i], i + 1);
    for (int i = 0; i < n; ++i) {
        if (side[i] == 0)
            EXPECT_LE(order[i], count[0]);
        else if (side[i] == 1)
            EXPECT_TRUE(order[i] > count[0] && order[i] <= count[0] + count[1]);
        else
            EXPECT_GT(order[i], count[0] + count[1]);
    }
    // A half's order of the wrong length joins to nothing.
    EXPECT_TRUE(corvex_detail::joined_order(side, first, {}).empty());
    EXPECT_TRUE(
        corvex_detail::joined_order(side, std::vector<MUMPS_INT>(first.size() + 1, 1), second)
            .empty());
}

// A sequence keeps its analysis while the pattern stays: each system of the
// table is solved from rhs = A x for its own x, and the analyses counted.
TEST(MumpsSequence, AnalysesOnlyWhenThePatternChanges)
{
    struct Step {
        const char* name;
        Dense matrix;
        Storage storage;
        std::vector<double> x;
        int analyses; // after the step
    };
    const Dense doubled = real_dense({{8, 2, 0}, {2, 6, 2}, {0, 2, 4}});
    const Dense wider = real_dense({{4, 1, 1}, {1, 3, 1}, {1, 1, 2}});
    const Step steps[] = {
        {"first system", symmetric_3x3(), Storage::Symmetric, {1, -2, 3}, 1},
        {"new values, same pattern", doubled, Storage::Symmetric, {0.5, 4, -1}, 1},
        {"an entry more", wider, Storage::Symmetric, {2, 0, -3}, 2},
        {"the same again", wider, Storage::Symmetric, {-1, 1, 1}, 2},
        {"another storage", unsymmetric_3x3(), Storage::FullRows, {1, 1, 1}, 3},
    };
    // The symmetric matrices are positive definite, so both factorisations apply.
    for (const bool positive_definite : {false, true}) {
        fem_MumpsSequence sequence(positive_definite);
        for (const Step& step : steps) {
            SCOPED_TRACE(testing::Message()
                         << step.name << (positive_definite ? ", without pivoting" : ""));
            TestMatrix t;
            store(step.matrix, step.storage, false, real_vector(step.x), t);
            std::vector<double> x(3, 0.0);
            testing::internal::CaptureStdout();
            EXPECT_EQ(sequence.solve(&t.m, x.data()), 0);
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
            EXPECT_EQ(sequence.analyses(), step.analyses);
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(x[i], step.x[i], kDoubleTolerance);
        }
    }
}

// A substitution solves in the factors of the last solve, whatever values
// the matrix it is handed holds (only its right-hand side is read): after
// A was solved, B's matrix with the right-hand side A y gives y, with no
// new analysis. Without factors, or of another dimension, it answers 1.
TEST(MumpsSequence, SubstitutionSolvesInTheLastFactors)
{
    fem_MumpsSequence sequence;
    const Dense a = real_dense({{1, 2}, {2, 5}}), b = real_dense({{4, 1}, {1, 3}});
    const Dense three = real_dense({{2, 0, 0}, {0, 3, 0}, {0, 0, 4}});
    TestMatrix ta, tb, t3;
    store(a, Storage::FullRows, false, real_vector({3, -1}), ta);
    store(b, Storage::FullRows, false, real_vector({0, 0}), tb);
    store(three, Storage::FullRows, false, real_vector({1, 1, 1}), t3);
    std::vector<double> x(3, 0.0);
    EXPECT_EQ(sequence.substitute(&ta.m, x.data()), 1);
    testing::internal::CaptureStdout();
    ASSERT_EQ(sequence.solve(&ta.m, x.data()), 0);
    testing::internal::GetCapturedStdout();
    tb.m.rhs[0] = 5.0; // A (1, 2)
    tb.m.rhs[1] = 12.0;
    ASSERT_EQ(sequence.substitute(&tb.m, x.data()), 0);
    EXPECT_NEAR(x[0], 1.0, kDoubleTolerance);
    EXPECT_NEAR(x[1], 2.0, kDoubleTolerance);
    EXPECT_EQ(sequence.analyses(), 1);
    EXPECT_EQ(sequence.substitute(&t3.m, x.data()), 1);
}

TEST(MumpsSequence, AFailedFactorisationAnalysesAgainNextTime)
{
    fem_MumpsSequence sequence;
    const Dense regular = real_dense({{1, 2}, {2, 5}}), singular = real_dense({{1, 2}, {2, 4}});
    const std::vector<double> x_exact{3, -1};
    std::vector<double> x(2, 0.0);
    for (const Dense* m : {&regular, &singular, &regular}) {
        TestMatrix t;
        store(*m, Storage::FullRows, false, real_vector(x_exact), t);
        testing::internal::CaptureStdout();
        const int status = sequence.solve(&t.m, x.data());
        const std::string out = testing::internal::GetCapturedStdout();
        if (m == &singular) {
            EXPECT_EQ(status, 1);
            EXPECT_TRUE(std::regex_search(out, kBackendFailureRule)) << out;
        } else {
            ASSERT_EQ(status, 0) << out;
            EXPECT_NEAR(x[0], 3.0, kDoubleTolerance);
            EXPECT_NEAR(x[1], -1.0, kDoubleTolerance);
        }
    }
    EXPECT_EQ(sequence.analyses(), 2)
        << "the singular system refactorised the kept analysis, then a new one ran";
}

// The factorisation tried again with more working space: a stand-in for a
// MUMPS instance answers each call with the next INFOG(1) of its case.
struct ScriptedInstance {
    MUMPS_INT icntl[60]{};
    MUMPS_INT infog[80]{};
    MUMPS_INT job = 0;
};

TEST(MumpsWorkingSpace, ShortSpaceFactorisesAgainWithMoreRoom)
{
    struct Case {
        const char* name;
        int job;
        std::vector<int> answers;
        std::vector<int> jobs_called;
        int relaxation; // ICNTL(14) after the calls
        int outcome;    // INFOG(1) after the calls
    };
    const Case cases[] = {
        {"a factorisation that fits", 2, {0}, {2}, 20, 0},
        {"the real work array short once", 2, {-9, 0}, {2, 2}, 40, 0},
        {"a solving job refactorises and solves", 6, {-8, -9, 0}, {6, 5, 5}, 80, 0},
        {"still short after three more tries", 2, {-9, -9, -9, -9}, {2, 2, 2, 2}, 160, -9},
        {"a singular matrix is not tried again", 6, {-10}, {6}, 20, -10},
    };
    const std::regex line(R"(Note: MUMPS ran short of working space \(INFOG\(1\) = -[89]\); )"
                          R"(factorising again with [0-9]+ % more \(ICNTL\(14\)\)\.\n)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedInstance s;
        corvex_detail::icntl(s, 14) = 20;
        s.job = c.job;
        std::vector<int> jobs;
        std::size_t next = 0;
        testing::internal::CaptureStdout();
        corvex_detail::factorise_with_room(s, true, [&](ScriptedInstance& t) {
            jobs.push_back(t.job);
            t.infog[0] = c.answers.at(next++);
        });
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(jobs, c.jobs_called);
        EXPECT_EQ(next, c.answers.size());
        EXPECT_EQ(corvex_detail::icntl(s, 14), c.relaxation);
        EXPECT_EQ(corvex_detail::infog(s, 1), c.outcome);
        EXPECT_EQ(s.job, c.job);
        // One line per new try, each naming the failure and the new room.
        std::size_t lines = 0;
        for (auto it = std::sregex_iterator(out.begin(), out.end(), line);
             it != std::sregex_iterator(); ++it)
            ++lines;
        EXPECT_EQ(lines, c.jobs_called.size() - 1) << out;
    }
}

TEST(MumpsWorkingSpace, OnlyTheRankThatSpeaksPrintsTheNewTry)
{
    ScriptedInstance s;
    corvex_detail::icntl(s, 14) = 20;
    s.job = 2;
    int calls = 0;
    testing::internal::CaptureStdout();
    corvex_detail::factorise_with_room(
        s, false, [&](ScriptedInstance& t) { t.infog[0] = calls++ == 0 ? -9 : 0; });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(calls, 2);
}
