// Direct dispatch by solver kind (real and complex), the matrix and
// right-hand-side dumps, and set_zero.
#include "direct_solver_fixtures.h"
#include "fem_MSolver.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using namespace direct_test;

namespace {

// Double precision on 3 x 3 systems of condition below 10.
constexpr double kTolerance = 1e-12;

// One row of the dispatch table. A call can return normally without solving: complex kind 1 has
// code 0 but solves false, because it only announces that it is unsupported and leaves the
// solution array alone.
struct RouteCase {
    bool complex;
    int kind;
    // Compared as prefixes, so a text such as the nonzero count may go on with a number that the
    // table leaves open. An empty list means that nothing follows the starting message.
    std::vector<std::string> messages; // slot 0, after "Starting Direct solver..."
    int code;                          // exception code, 0 when the call returns
    bool solves;
};

TEST(DirectDispatch, RoutesEveryKindOfTheRealAndComplexPaths)
{
    // The same kind can mean different things on the two paths: 2 is refused for a real system but
    // runs MUMPS in single precision for a complex one.
    const RouteCase cases[] = {
        {false,
         0,
         {"The Mumps Solver is called.", "Initializing MUMPS instance.",
          "Solving the linear system.", "Terminating the MUMPS instance."},
         0,
         true},
        {false,
         1,
         {"The Pardiso solver is called.", "\nReordering completed ...",
          "\nNumber of nonzeros in factors = ", "\nNumber of factorization MFLOPS = ",
          "\nFactorization completed ...", "\nRelative residual = "},
         0,
         true},
        {false, 2, {}, 1052009, false},
        {false, 3, {}, 1052009, false},
        {false, -1, {}, 1052009, false},
        {true,
         0,
         {"The Mumps Solver is called.", "Initializing MUMPS instance.",
          "Solving the linear system.", "Terminating the MUMPS instance."},
         0,
         true},
        {true,
         1,
         {"The Pardiso solver is not supported yet for complex case, please choose mumps."},
         0,
         false},
        {true,
         2,
         {"The Mumps Solver (float) is called.", "Initializing MUMPS instance.",
          "Solving the linear system.", "Terminating the MUMPS instance."},
         0,
         true},
        {true, 3, {}, 1052009, false},
    };
    using namespace std::complex_literals;
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.complex ? "complex" : "real") << " kind " << c.kind);
        const std::vector<Complex> exact =
            c.complex ? std::vector<Complex>{1.0 + 1.0i, 2.0, -1.0i} : real_vector({1, -2, 3});
        TestMatrix t;
        store(c.complex ? complex_unsymmetric_3x3() : unsymmetric_3x3(), Storage::Coordinate,
              c.complex, exact, t);
        fem_MSolver solver;
        RecordingProgress progress;
        // The starting values 0 and 7 occur in neither exact solution, so an array the solver left
        // untouched can be told from a solved one.
        std::vector<double> x(3, 0.0);
        std::vector<Complex> z(3, 7.0);
        testing::internal::CaptureStdout();
        // When the call throws, the status check inside the lambda is skipped; the exception's
        // fields are then checked below.
        const yExceptionLib e = thrown_by([&] {
            const int status =
                c.complex ? solver.direct_solver_complex(&t.m, z.data(), 0, 0, c.kind, &progress, 0)
                          : solver.direct_solver(&t.m, x.data(), 0, 0, c.kind, &progress, 0);
            EXPECT_EQ(status, 0);
        });
        const std::string printed = testing::internal::GetCapturedStdout();
        // A code of -1 stands for a call that threw nothing, so the table's 0 is mapped to it.
        EXPECT_EQ(e.code, c.code == 0 ? -1 : c.code);
        if (c.code != 0) {
            EXPECT_EQ(e.type, 21);
            EXPECT_EQ(e.message, "Invalid solver!\n");
            EXPECT_EQ(printed, "Error: invalid solver!\n");
        }
        // The starting message is expected for refused kinds too: it is announced before the kind
        // is rejected.
        ASSERT_GE(progress.messages.size(), 1u);
        EXPECT_EQ(progress.messages[0], "Starting Direct solver...");
        // Must stay an ASSERT, since the loop below indexes messages[i + 1] for every expected
        // text.
        ASSERT_EQ(progress.messages.size(), c.messages.size() + 1);
        for (std::size_t i = 0; i < c.messages.size(); ++i)
            EXPECT_EQ(progress.messages[i + 1].rfind(c.messages[i], 0), 0u)
                << progress.messages[i + 1];
        // Cases that do not solve must still hold their starting values.
        for (int i = 0; i < 3; ++i) {
            const Complex got = c.complex ? z[i] : Complex(x[i]);
            const Complex expected =
                c.solves ? exact[i] : (c.complex ? Complex(7.0) : Complex(0.0));
            // Single precision (kind 2): float's roundoff times a condition below 10.
            EXPECT_NEAR(std::abs(got - expected), 0.0, c.kind == 2 ? 1e-5 : kTolerance);
        }
    }
}

TEST(DirectDispatch, PardisoKindChoosesTheFormByStorage)
{
    TestMatrix t;
    store(symmetric_3x3(), Storage::Symmetric, false, real_vector({1, -2, 3}), t);
    fem_MSolver solver;
    std::vector<double> x(3);
    testing::internal::CaptureStdout();
    ASSERT_EQ(solver.direct_solver(&t.m, x.data(), 0, 0, 1, nullptr, 0), 0);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("\nSolve completed ... \n"), std::string::npos) << printed;
    EXPECT_NEAR(x[1], -2.0, kTolerance);
}

// Runs each test in a fresh folder, since the dumps write to the current one.
class Dumps : public testing::Test {
protected:
    // A file that cannot be opened also reads as an empty string.
    static std::string read(const char* name)
    {
        std::ifstream in(name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    // Must be declared before working_, which is initialised from its path; destruction runs in
    // reverse, so working_ goes first.
    ombrelix_test::TempFolder folder_;
    ombrelix_test::WorkingFolder working_{folder_.path()};
};

TEST_F(Dumps, WriteRowsAndRightHandSide)
{
    TestMatrix t;
    store(symmetric_3x3(), Storage::Symmetric, false, real_vector({1, 1, 1}), t);
    // With a solution of ones the right-hand side is the row sums 5, 5, 3; replacing the 3 puts a
    // fraction in the dump.
    t.m.rhs[2] = 0.25;
    fem_MSolver solver;
    solver.dump_mat(&t.m);
    solver.dump_rhs(&t.m);
    // Each line is a matrix row of column and value pairs, upper triangle only: row 0 holds 4 in
    // column 0 and 1 in column 1, and row 1 starts at its diagonal.
    EXPECT_EQ(read("mat"), " 0 4  1 1 \n 1 3  2 1 \n 2 2 \n");
    EXPECT_EQ(read("rhs"), " 0 5 \n 1 5 \n 2 0.25 \n\n");
}

TEST_F(Dumps, ReleasedMatrixGivesEmptyFiles)
{
    TestMatrix t;
    store(symmetric_3x3(), Storage::Symmetric, false, real_vector({1, 1, 1}), t);
    t.m.matrix_clear(); // dim keeps its value, the arrays are gone
    fem_MSolver solver;
    // As dim is still 3, the empty output has to come from noticing the missing arrays, not from a
    // zero order.
    solver.dump_mat(&t.m);
    solver.dump_rhs(&t.m);
    EXPECT_EQ(read("mat"), "");
    EXPECT_EQ(read("rhs"), "");
}

TEST(SetZero, ClearsExactlyNEntries)
{
    std::vector<double> v{1, 2, 3, 4};
    fem_MSolver solver;
    solver.set_zero(v.data(), 3);
    EXPECT_EQ(v, (std::vector<double>{0, 0, 0, 4}));
    // A negative count must write nothing, so the last entry keeps its 4.
    solver.set_zero(v.data() + 3, -1);
    EXPECT_EQ(v[3], 4.0);
}

} // namespace
