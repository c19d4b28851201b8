// PARDISO through fem_MSolver: known solutions on full rows and symmetric
// storage, the printed and announced texts, and the exception of each
// failing phase.
#include "direct_solver_fixtures.h"
#include "fem_MSolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>
#include <string>

using namespace direct_test;

namespace {

// UMFPACK with iterative refinement on 3 x 3 systems of condition below 10:
// exact to a few ulps.
constexpr double kTolerance = 1e-12;

// Returns the solution so that callers can check it against the values they expect. The status is
// checked with EXPECT rather than ASSERT because an ASSERT macro returns without a value and does
// not compile in a function that returns a vector.
std::vector<double> solve_quietly(fem_MSolver& solver, Fem_Matrix& m, bool symmetric)
{
    std::vector<double> x(m.dim, 0.0);
    testing::internal::CaptureStdout();
    const int status = symmetric ? solver.Pardisosolver_symmetric(&m, x.data(), 0, nullptr)
                                 : solver.Pardisosolver(&m, x.data(), 0, nullptr);
    // The text is dropped, but the call is still needed: GoogleTest allows one stdout capture at a
    // time, so the next CaptureStdout fails while this one is open.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    return x;
}

TEST(PardisoSolver, SolvesKnownSystemsOnFullRowsAndSymmetricStorage)
{
    const std::vector<double> exact{1, -2, 3};
    struct Case {
        const char* name;
        // A plain function pointer, so the dense matrix is built anew when the case runs.
        Dense (*matrix)();
        Storage storage;
    };
    const Case cases[] = {{"unsymmetric, coordinate", unsymmetric_3x3, Storage::Coordinate},
                          {"unsymmetric, full rows", unsymmetric_3x3, Storage::FullRows},
                          {"symmetric, full rows", symmetric_3x3, Storage::FullRows},
                          {"symmetric storage", symmetric_3x3, Storage::Symmetric}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestMatrix t;
        // The vector given to store is the solution expected back from the solver. Only the
        // unsymmetric matrix runs through both coordinate and full-row storage; the last case is
        // the one that takes the symmetric entry point.
        store(c.matrix(), c.storage, false, real_vector(exact), t);
        fem_MSolver solver;
        const auto x = solve_quietly(solver, t.m, c.storage == Storage::Symmetric);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(x[i], exact[i], kTolerance);
    }
}

TEST(PardisoSolver, IndefiniteSymmetricStorageSolves)
{
    // The diagonal 2, -3, 1 has both signs and the leading minors are 2, -7 and -15, so a
    // factorization that relies on positive pivots would break down here. The determinant of -15
    // keeps the system uniquely solvable.
    const std::vector<double> exact{1, -1, 2};
    TestMatrix t;
    store(real_dense({{2, 1, 0}, {1, -3, 2}, {0, 2, 1}}), Storage::Symmetric, false,
          real_vector(exact), t);
    fem_MSolver solver;
    const auto x = solve_quietly(solver, t.m, true);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(x[i], exact[i], kTolerance);
}

// A row listing a column twice stands for the sum of both values, as the
// full-row products read it.
TEST(PardisoSolver, RepeatedColumnsOfARowAreSummed)
{
    TestMatrix t;
    store(unsymmetric_3x3(), Storage::FullRows, false, real_vector({1, -2, 3}), t);
    // Row 1 is (2, 5, 1): split its 5 into 3 + 2 with column 1 listed twice.
    Fem_Matrix& m = t.m;
    // The edits below address entries by position, so these asserts stop the test if the storage
    // order changes. Row 0 holds entries 0 and 1, and row 1 holds entries 2 to 4 with its diagonal
    // at 3.
    ASSERT_EQ(m.row_start[1], 2);
    ASSERT_EQ(m.col_index[3], 1);
    m.terms[3] = 3;
    m.col_index[4] = 1; // was (1, 2) = 1: now a second (1, 1)
    m.terms[4] = 2;
    // The right-hand side must follow the changed row. The old row gave 2 - 10 + 3 = -5; without
    // the entry in column 2 it is 2 - 10 = -8. A solver that kept just one of the two column 1
    // values would use 3 or 2 in place of 5 and miss the expected solution.
    m.rhs[1] = 2 * 1 + 5 * -2; // row 1 is now (2, 5, 0)
    fem_MSolver solver;
    const auto x = solve_quietly(solver, m, false);
    const std::vector<double> exact{1, -2, 3};
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(x[i], exact[i], kTolerance);
}

// A residual taken relative to the norm of the right-hand side would be 0/0 here. The comparison
// is exact because solving for zeros brings in no rounding; a negative zero would also compare
// equal.
TEST(PardisoSolver, ZeroRightHandSideGivesZeroWithoutResidualFailure)
{
    TestMatrix t;
    store(unsymmetric_3x3(), Storage::Coordinate, false, real_vector({0, 0, 0}), t);
    fem_MSolver solver;
    const auto x = solve_quietly(solver, t.m, false);
    EXPECT_EQ(x, std::vector<double>(3, 0.0));
}

TEST(PardisoSolver, ReportsPhasesToProgressOrStandardOutput)
{
    TestMatrix t;
    store(unsymmetric_3x3(), Storage::Coordinate, false, real_vector({1, 1, 1}), t);
    std::vector<double> x(3);
    fem_MSolver solver;

    // First run, without a progress object: the whole report goes to standard output.
    testing::internal::CaptureStdout();
    ASSERT_EQ(solver.Pardisosolver(&t.m, x.data(), 0, nullptr), 0);
    const std::string printed = testing::internal::GetCapturedStdout();
    // regex_match has to cover the entire text, so an extra or missing line fails the test. The
    // figures are matched by pattern because they depend on the factorization. The brackets around
    // 11 are escaped since they would otherwise form a character class, while the unescaped dots
    // accept any character.
    EXPECT_TRUE(
        std::regex_match(printed, std::regex("\nReordering completed ... "
                                             "\nNumber of nonzeros in factors = [0-9]+"
                                             "\nNumber of factorization MFLOPS = [0-9]+"
                                             "\nFactorization completed ... "
                                             "\n\nSolving system with iparm\\[11\\] = 0 ...\n"
                                             "\nRelative residual = [0-9.e+-]+")))
        << printed;

    RecordingProgress progress;
    testing::internal::CaptureStdout();
    // Second run, with a progress object: the phase reports move there and only the line
    // announcing the solve stays on standard output. The messages also lack the trailing space
    // that the printed form has after the dots.
    ASSERT_EQ(solver.Pardisosolver(&t.m, x.data(), 0, &progress), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n\nSolving system with iparm[11] = 0 ...\n");
    ASSERT_EQ(progress.messages.size(), 5u);
    EXPECT_EQ(progress.messages[0], "\nReordering completed ...");
    // rfind with start position 0 can match only at the beginning, so this checks the prefix and
    // leaves the number after it open.
    EXPECT_EQ(progress.messages[1].rfind("\nNumber of nonzeros in factors = ", 0), 0u);
    EXPECT_EQ(progress.messages[2].rfind("\nNumber of factorization MFLOPS = ", 0), 0u);
    EXPECT_EQ(progress.messages[3], "\nFactorization completed ...");
    EXPECT_EQ(progress.messages[4].rfind("\nRelative residual = ", 0), 0u);
}

TEST(PardisoSolver, SymmetricFormPrintsItsStepsToStandardOutput)
{
    TestMatrix t;
    store(symmetric_3x3(), Storage::Symmetric, false, real_vector({1, 1, 1}), t);
    std::vector<double> x(3);
    fem_MSolver solver;
    RecordingProgress progress;
    testing::internal::CaptureStdout();
    ASSERT_EQ(solver.Pardisosolver_symmetric(&t.m, x.data(), 0, &progress), 0);
    const std::string printed = testing::internal::GetCapturedStdout();
    // The symmetric entry point leaves the progress object untouched even when it is given one.
    // The printed text is searched for pieces, so their order and whatever stands between them are
    // not checked.
    EXPECT_TRUE(progress.messages.empty());
    for (const char* piece : {"\nReordering completed ... \nNumber of nonzeros in factors = ",
                              "\nFactorization completed ... ", "\nSolve completed ... \n"})
        EXPECT_NE(printed.find(piece), std::string::npos) << piece << " in " << printed;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(PardisoSolver, EachFailingPhaseThrowsItsOwnCode)
{
    // One row per failure. The spoil function edits the matrix after store has built it, so the
    // fixture works on regular input and only the solver meets the defect. Cases that are singular
    // by their values need no edit and pass an empty function.
    struct Case {
        const char* name;
        Dense matrix;
        Storage storage;
        void (*spoil)(Fem_Matrix&);
        int code;
        const char* printed;
    };
    // The code tells the phase: 1052010 symbolic, 1052011 numerical, 1052012 solution. Column 3 is
    // outside 0 to 2. In the matrix (1, 2), (2, 4) the pattern is full, but elimination leaves the
    // pivot 4 - 2 * 2 = 0, so the failure appears only with the values. A NaN on the right leaves
    // the factorization intact and surfaces in the last phase.
    const Case cases[] = {
        {"column out of range", unsymmetric_3x3(), Storage::Coordinate,
         [](Fem_Matrix& m) { m.col_index[0] = 3; }, 1052010,
         "\nERROR during symbolic factorization: -1"},
        // The stored (1, 1) moves to column 0: no entry is left in column 1.
        {"structurally singular", real_dense({{1, 0}, {1, 0}}), Storage::FullRows,
         [](Fem_Matrix& m) { m.col_index[2] = 0; }, 1052010,
         "\nERROR during symbolic factorization: -3"},
        {"numerically singular", real_dense({{1, 2}, {2, 4}}), Storage::FullRows,
         [](Fem_Matrix&) {}, 1052011, "\nERROR during numerical factorization: -4"},
        {"numerically singular, symmetric storage", real_dense({{1, 2}, {2, 4}}),
         Storage::Symmetric, [](Fem_Matrix&) {}, 1052011,
         "\nERROR during numerical factorization: -4"},
        {"non-finite right-hand side", unsymmetric_3x3(), Storage::Coordinate,
         [](Fem_Matrix& m) { m.rhs[1] = kNaN; }, 1052012, "\nERROR during solution: -1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestMatrix t;
        store(c.matrix, c.storage, false, std::vector<Complex>(c.matrix.size(), 1.0), t);
        c.spoil(t.m);
        std::vector<double> x(t.m.dim);
        fem_MSolver solver;
        testing::internal::CaptureStdout();
        const yExceptionLib e = thrown_by([&] {
            if (c.storage == Storage::Symmetric)
                solver.Pardisosolver_symmetric(&t.m, x.data(), 0, nullptr);
            else
                solver.Pardisosolver(&t.m, x.data(), 0, nullptr);
        });
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(e.type, 21);
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.message, c.printed);
        // The exception text is compared in full, but the output only searched, because phases
        // that succeed before the failing one print as well.
        EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
    }
}

} // namespace
