// The diagnostic printers of Fem_Matrix and Fem_LinEqn, byte for byte, on a
// 2 x 2 matrix: diagonal (2, 3), upper entry -1, rhs (1, 0); second set
// diagonal (0.5, 0), entry 0.25, rhs (0, -1).
#include "Fem_LinEqn.h"
#include "matrix_fixture.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace matrix_fixture;
namespace fs = std::filesystem;

// Row 0 owns the single term and row 1 is empty, hence both row ends are 1. The entries not
// assigned here, such as rhs[1], diagonal2[1] and rhs2[0], are expected as zeros in the printed
// texts, so the tests rely on the initiation calls to clear them. The second set has no pattern of
// its own: terms2[0] belongs to the same row and column as terms[0].
void make_small(Fem_Matrix& m)
{
    m.initiation(2, 1);
    m.row_start[1] = m.row_start[2] = 1;
    m.col_index[0] = 1;
    m.diagonal[0] = 2;
    m.diagonal[1] = 3;
    m.terms[0] = -1;
    m.rhs[0] = 1;
    m.initiation2(2, 1);
    m.diagonal2[0] = 0.5;
    m.terms2[0] = 0.25;
    m.rhs2[1] = -1;
}

// Each test gets a fresh fixture, so it may change m_ freely and starts with an empty folder. The
// printers take a folder as prefix and choose the file name themselves, which read() then looks
// up.
class FemMatrixPrinters : public testing::Test {
protected:
    void SetUp() override
    {
        folder_ = temp_.path();
        make_small(m_);
    }
    std::string read(const char* name) const
    {
        std::ifstream in(folder_ / name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string prefix() const { return folder_.string(); }

    ombrelix_test::TempFolder temp_; // one per test: tests run in parallel
    fs::path folder_;
    Fem_Matrix m_;
    // Must follow m_, to which it is bound, so that it is destroyed while the matrix still exists.
    MatrixGuard guard_{m_};
};

// Row 1 has no col line because nothing is stored to the right of its diagonal. The same text is
// expected from the file and from standard output.
const char* const kMatrixText = " dim = 2\n"
                                " row=0, dig=2.000000e+00\n"
                                "   col=1, term=-1.000000e+00\n"
                                "           rhs=1.000000e+00\n"
                                " row=1, dig=3.000000e+00\n"
                                "           rhs=0.000000e+00\n";

TEST_F(FemMatrixPrinters, MatrixFilesAndStandardOutput)
{
    m_.matrix_print(prefix().c_str());
    EXPECT_EQ(read("matrix"), kMatrixText);

    testing::internal::CaptureStdout();
    m_.matrix_print();
    // The single-row printer leaves out the dim header, so its output is just the tail of the full
    // text.
    m_.matrix_print_row(1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::string(kMatrixText) + " row=1, dig=3.000000e+00\n           rhs=0.000000e+00\n");

    m_.matrix2_print(prefix().c_str());
    // Both sets share a line, first value then second, under one column index.
    EXPECT_EQ(read("matrix2"), " dim = 2\n"
                               " row=0, dig=2.000000e+00 5.000000e-01\n"
                               "   col=1, term=-1.000000e+00 2.500000e-01\n"
                               "           rhs=1.000000e+00 0.000000e+00\n"
                               " row=1, dig=3.000000e+00 0.000000e+00\n"
                               "           rhs=0.000000e+00 -1.000000e+00\n");
}

TEST_F(FemMatrixPrinters, ComponentFiles)
{
    // The second number is the end of the row in the term list, row_start[i + 1]: 1 for row 0, and
    // 1 again for row 1, which adds no terms. The diagonal and right-hand side follow.
    const std::string rows = "  0  1   2.000000e+00   1.000000e+00\n"
                             "  1  1   3.000000e+00   0.000000e+00\n";
    testing::internal::CaptureStdout();
    m_.matrix_component_print(prefix().c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), rows); // echoed
    EXPECT_EQ(read("row"), rows);
    EXPECT_EQ(read("col"), "  1  -1.000000e+00\n");

    testing::internal::CaptureStdout();
    m_.matrix2_component_print(prefix().c_str());
    // Unlike the first-set printer, this one does not echo its rows.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(read("row2"), "  0  1   5.000000e-01   0.000000e+00\n"
                            "  1  1   0.000000e+00   -1.000000e+00\n");
    EXPECT_EQ(read("col2"), "  1  2.500000e-01\n");
}

TEST_F(FemMatrixPrinters, CoordinateFiles)
{
    Fem_Matrix coo;
    MatrixGuard guard{coo};
    make_coordinate(coo, true);
    coo.matrix_component_print_coo(prefix().c_str());
    coo.matrix2_component_print_coo(prefix().c_str());
    const std::string text = read("matrix_coo");
    // The first line is compared whole, which fixes the zero-based indices and the format; the
    // later searches only show that a line is present somewhere.
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), "0  0  1.000000e+00\n");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 9);
    EXPECT_NE(read("matrix_coo").find("3  3  9.000000e+00\n"), std::string::npos);
    EXPECT_NE(read("matrix2_coo").find("2  3  -3.000000e+00\n"), std::string::npos);
}

// A NaN right-hand side is non-zero for the printers.
TEST_F(FemMatrixPrinters, RightHandSidesListNonZeroRows)
{
    m_.rhs[0] = 0.0;
    // NaN compares unequal to everything, so a test for != 0 keeps the row, while one built from <
    // and > would drop it.
    m_.rhs[1] = std::nan("");
    testing::internal::CaptureStdout();
    m_.rhs_print(prefix().c_str());
    // Standard output gets the rows without the dim header that the file carries.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " row=1, rhs=nan\n");
    EXPECT_EQ(read("rhs"), " dim = 2\n row=1, rhs=nan\n");

    // Row 1 is now zero in both sets and is left out; row 0 is listed for its second value alone,
    // although its first is zero.
    m_.rhs[1] = 0.0;
    m_.rhs2[0] = 4.0;
    m_.rhs2[1] = 0.0;
    m_.rhs2_print(prefix().c_str());
    EXPECT_EQ(read("rhs2"), " dim = 2\n row=0, rhs=0.000000e+00 4.000000e+00\n");
}

TEST_F(FemMatrixPrinters, BackslashesInThePrefixSeparateFolders)
{
    // The folder is made beforehand, as the printer is not expected to create it. On POSIX a
    // backslash is an ordinary file name character, so only a converted prefix leads to
    // sub/matrix.
    fs::create_directories(folder_ / "sub");
    std::string prefix_text = prefix() + "\\sub";
    m_.matrix_print(prefix_text.c_str());
    std::ifstream in(folder_ / "sub" / "matrix");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), kMatrixText);
}

TEST_F(FemMatrixPrinters, UnwritablePathStillPrintsStandardOutput)
{
    // A 300-character component exceeds the 255-byte name limit of common file systems, so opening
    // fails even though the parent folder exists; the other path fails for lack of its folders.
    const std::string too_long = prefix() + "/" + std::string(300, 'p');
    const std::string missing = prefix() + "/no/such/folder";
    for (const std::string& bad : {too_long, missing}) {
        testing::internal::CaptureStdout();
        m_.rhs_print(bad.c_str());
        m_.matrix_print(bad.c_str());
        // The one line comes from rhs_print, which echoes its rows; matrix_print with a prefix
        // adds nothing to standard output.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), " row=0, rhs=1.000000e+00\n");
    }
    // Neither a stray file nor one of the missing folders may be left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 0);
}

TEST_F(FemMatrixPrinters, EquationPrintsToFileAndStandardOutput)
{
    Fem_LinEqn eq(2);
    eq.dof[0] = 4;
    eq.dof[1] = 7;
    eq.coeff[0] = 1.0;
    eq.coeff[1] = -0.5;
    eq.rhs = 2.0;
    const std::string line = " coeff: 1.000000e+00, dof: 4 coeff: -5.000000e-01, dof: 7"
                             " = rhs: 2.000000e+00\n";
    const fs::path path = folder_ / "equation";
    FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    testing::internal::CaptureStdout();
    // Given a file, the call also echoes to standard output, so the two calls leave the line there
    // twice and in the file once.
    eq.equation_print(file);
    eq.equation_print();
    // The printer leaves the file open for its caller; closing it flushes the text before read()
    // opens the same path.
    std::fclose(file);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), line + line);
    EXPECT_EQ(read("equation"), line);
}

TEST(FemLinEqn, ConstructionAndCopiesOwnTheirArrays)
{
    Fem_LinEqn eq(3);
    EXPECT_EQ(eq.num_dof(), 3);
    EXPECT_EQ(eq.rhs, 0.0);
    for (int t = 0; t < 3; ++t) {
        eq.dof[t] = t + 10;
        eq.coeff[t] = 0.5 * t;
    }
    Fem_LinEqn copy(eq);
    // Starts with one term, so the assignment has to replace its arrays with larger ones and take
    // over the count of 3.
    Fem_LinEqn assigned(1);
    assigned = eq;
    // Changed after both copies were made: they must still hold 1 + 10 = 11, which shared arrays
    // would not.
    eq.dof[1] = -1;
    for (const Fem_LinEqn* other : {&copy, &assigned}) {
        EXPECT_NE(other->dof, eq.dof);
        EXPECT_EQ(other->ndof, 3);
        EXPECT_EQ(other->dof[1], 11);
        EXPECT_EQ(other->coeff[2], 1.0);
    }
}

} // namespace
