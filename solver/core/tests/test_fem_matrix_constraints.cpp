// Constraint elimination and profile conversion of Fem_Matrix on the shared
// fixture, against a dense reference of the same moves. Values are small
// integers and halves, so the results are exact.
#include "Fem_LinEqn.h"
#include "matrix_fixture.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace {

using namespace matrix_fixture;

// The constraint x[dofs[0]] + sum of coeffs[t] x[dofs[t]] = rhs for t >= 1, solved for the first
// dof: {{1, 3}, {1, 0.5}, 2} means x1 = 2 - 0.5 x3. Both vectors must have the same length, since
// make_equation indexes coeffs by the size of dofs.
struct Equation {
    std::vector<int> dofs;
    std::vector<double> coeffs; // coeffs[0] is never read
    double rhs;
};

// Held by unique_ptr because add_constraint takes raw pointers; the caller keeps the owner alive
// across that call.
std::unique_ptr<Fem_LinEqn> make_equation(const Equation& e)
{
    auto eq = std::make_unique<Fem_LinEqn>(static_cast<int>(e.dofs.size()));
    for (std::size_t t = 0; t < e.dofs.size(); ++t) {
        eq->dof[t] = e.dofs[t];
        eq->coeff[t] = e.coeffs[t];
    }
    eq->rhs = e.rhs;
    return eq;
}

// Dense form of the elimination: every coupling a_ks of the eliminated dof
// moves onto the symmetric entries (k, dof[m]) with factor -coeff[m], the
// right-hand side loses a_ks rhs, and x_s is left decoupled with x_s = 0.
void dense_eliminate(Dense& a, Vec& b, const Equation& e)
{
    const int s = e.dofs[0];
    for (int k = 0; k < kN; ++k) {
        // For x1 + 0.5 x3 = 2 and k = 0, d is -1: entry (0,3) goes from 2 to 2.5 and b[0] from 1
        // to 3. The dofs after the first must differ from s, so that no move writes into column s
        // and each later k still reads its own untouched coupling.
        const double d = k == s ? 0.0 : a[k][s];
        // d is saved first because this line clears the coupling in both triangles; for k == s it
        // writes the diagonal back unchanged.
        a[k][s] = a[s][k] = (k == s ? a[s][s] : 0.0);
        if (d == 0.0)
            continue;
        for (std::size_t t = 1; t < e.dofs.size(); ++t) {
            const int q = e.dofs[t];
            a[k][q] -= e.coeffs[t] * d;
            // For q == k the row and column entries are the same diagonal element, so it is
            // changed once.
            if (q != k)
                a[q][k] -= e.coeffs[t] * d;
        }
        b[k] -= d * e.rhs;
    }
    // Set after the loop, together with a zero right-hand side, so the dropped row reads 1 * x_s =
    // 0 and no longer touches the other unknowns.
    a[s][s] = 1.0;
    b[s] = 0.0;
}

TEST(FemMatrixConstraints, EliminationMatchesDenseReference)
{
    struct Case {
        const char* name;
        std::vector<Equation> equations;
    };
    // In the two-equation case the second elimination works on what the first left: (1,2) is
    // already cleared and (2,3) has lost 0.5 * 3 = 1.5. A one-term equation has no target to move
    // onto, so with rhs 2 it only shifts the right-hand sides of coupled rows, b[0] from 1 to 1 -
    // 2 * 2 = -3.
    const Case cases[] = {
        {"x1 + 0.5 x3 = 2", {{{1, 3}, {1, 0.5}, 2}}},
        {"x2 - 2 x0 = 1", {{{2, 0}, {1, -2}, 1}}},
        {"two equations in order", {{{1, 3}, {1, 0.5}, 2}, {{2, 0}, {1, -2}, 1}}},
        {"one-term equation only decouples", {{{3}, {1}, 0}}},
        {"one-term equation with a value", {{{3}, {1}, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fem_Matrix m;
        MatrixGuard guard{m};
        make_symmetric(m);
        std::vector<std::unique_ptr<Fem_LinEqn>> owned;
        std::vector<Fem_LinEqn*> eqs;
        Dense a = kSym;
        Vec b = kSymRhs;
        for (const Equation& e : c.equations) {
            // The reference takes the equations one at a time in list order, while the matrix gets
            // the whole list in one call below; both must apply them in the same order to agree.
            owned.push_back(make_equation(e));
            eqs.push_back(owned.back().get());
            dense_eliminate(a, b, e);
        }
        m.add_constraint(eqs);
        for (int i = 0; i < kN; ++i) {
            EXPECT_EQ(m.diagonal[i], a[i][i]) << "diagonal " << i;
            EXPECT_EQ(m.rhs[i], b[i]) << "rhs " << i;
            // The upper triangle is compared in full, so an entry that is not stored, such as
            // (0,2), has to read as the zero of the dense form.
            for (int j = i + 1; j < kN; ++j)
                EXPECT_EQ(m.get_mat_value(i, j), a[i][j]) << "(" << i << ", " << j << ")";
        }
    }
}

// Runs the test body in an empty folder, since the elimination writes its
// diagnostic row file into the current folder.
class InTempFolder : public testing::Test {
protected:
    // A file that cannot be opened gives an empty string, so absence has to be tested with
    // exists().
    static std::string read(const std::filesystem::path& path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Declared before working_, which is built from its path; members are destroyed in reverse, so
    // the folder object outlives the working-folder object.
    ombrelix_test::TempFolder folder_;
    ombrelix_test::WorkingFolder working_{folder_.path()};
};

using FemMatrixConstraintFailures = InTempFolder;

TEST_F(FemMatrixConstraintFailures, MissingTargetAboveTheRowWritesTheRowFile)
{
    Fem_Matrix m;
    MatrixGuard guard{m};
    make_symmetric(m);
    // Eliminating x3 onto x2 moves (0,3) onto (0,2), which is not stored.
    const auto eq = make_equation({{3, 2}, {1, 1}, 0});
    std::string printed;
    const yExceptionLib e = thrown_by([&] { m.add_constraint({eq.get()}); }, &printed);
    EXPECT_EQ(e.type, 21);
    EXPECT_EQ(e.code, 1052005);
    EXPECT_EQ(e.message, "Adding constraint equation failed.");
    // The printed line holds the target row, its column and the amount to be added: -coeff * a03 =
    // -1 * 2.
    EXPECT_EQ(printed, " 0 2 -2.000000\n Adding constraint equation failed.\n");
    // The term at column 3 is already 0 because the coupling is cleared before the failing move;
    // the diagonal and right-hand side keep their fixture values.
    EXPECT_EQ(read("matrix_equation"), " dim = 4\n"
                                       " row=0, dig=4.000000e+00\n"
                                       "   col=1, term=-1.000000e+00\n"
                                       "   col=3, term=0.000000e+00\n"
                                       "           rhs=1.000000e+00\n");
}

// Here the lost target comes from a coupling stored in row 1 itself, not in a row above it. The
// row above, row 0, is handled first and succeeds, so a failed call leaves the matrix partly
// changed.
TEST_F(FemMatrixConstraintFailures, MissingTargetInTheRowThrowsWithoutRowFile)
{
    Fem_Matrix m;
    MatrixGuard guard{m};
    make_symmetric(m);
    // Eliminating x1 onto x0 moves (1,2) onto (2,0), which is not stored.
    const auto eq = make_equation({{1, 0}, {1, 1}, 0});
    std::string printed;
    const yExceptionLib e = thrown_by([&] { m.add_constraint({eq.get()}); }, &printed);
    EXPECT_EQ(e.code, 1052005);
    EXPECT_EQ(printed, " 2 0 -3.000000\n Adding constraint equation failed.\n");
    EXPECT_FALSE(std::filesystem::exists("matrix_equation"));
    EXPECT_EQ(m.get_mat_value(0, 1), 0.0); // the row-0 move before the failure stays
    // Coupling (0,1) is -1 and lands on the diagonal: 4 - 1 * (-1) = 5.
    EXPECT_EQ(m.diagonal[0], kSym[0][0] + 1.0);
}

TEST(FemMatrixConstraints, BadDofOrStorageIsRefused)
{
    Fem_Matrix m;
    MatrixGuard guard{m};
    make_symmetric(m);
    // Valid dofs run from 0 to kN - 1, so kN is the first one out of range.
    const auto outside = make_equation({{kN, 0}, {1, 1}, 0});
    EXPECT_EQ(thrown_by([&] { m.add_constraint({outside.get()}); }).code, 1050031);

    Fem_Matrix coo;
    MatrixGuard guard_coo{coo};
    make_coordinate(coo);
    // The equation itself is valid, so the refusal can only come from the coordinate storage,
    // which has its own code.
    const auto eq = make_equation({{1}, {1}, 0});
    const yExceptionLib e = thrown_by([&] { coo.add_constraint({eq.get()}); });
    EXPECT_EQ(e.type, 21);
    EXPECT_EQ(e.code, 1052003);
}

// In the profile, row_start indexes columns: column j runs from its topmost stored row down to the
// diagonal, without gaps. The heights 1, 2, 2, 4 add up to the starts 0, 1, 3, 5, 9.
TEST(FemMatrixProfile, SymmetricFixtureBecomesSkylineColumns)
{
    Fem_Matrix m;
    MatrixGuard guard{m};
    make_symmetric(m);
    Fem_Matrix profile;
    MatrixGuard guard_profile{profile};
    m.matrix_to_profile(&profile);

    // Column reaches 0, 1, 1, 3: (0,2) is not stored, (0,3) is.
    const int expected_starts[kN + 1] = {0, 1, 3, 5, 9};
    for (int j = 0; j <= kN; ++j)
        EXPECT_EQ(profile.row_start[j], expected_starts[j]) << j;
    EXPECT_EQ(profile.size, 9);
    EXPECT_EQ(profile.dim, kN);
    // No index array is needed, since the position within a column gives the row.
    EXPECT_EQ(profile.col_index, nullptr);
    for (int j = 0; j < kN; ++j) {
        const int height = profile.row_start[j + 1] - profile.row_start[j];
        // The diagonal is the last entry of its column and row i lies j - i places before it:
        // (0,3) is at 9 - 1 - 3 = 5. Comparing every row within the reach also covers entries the
        // source matrix does not store, which the profile must hold as zeros.
        for (int i = j - height + 1; i <= j; ++i)
            EXPECT_EQ(profile.terms[profile.row_start[j + 1] - 1 - (j - i)], kSym[i][j])
                << "(" << i << ", " << j << ")";
        EXPECT_EQ(profile.rhs[j], kSymRhs[j]);
    }
    EXPECT_NE(profile.rhs, m.rhs); // a copy
}

TEST(FemMatrixProfile, DiagonalMatrixGivesUnitColumns)
{
    Fem_Matrix m;
    MatrixGuard guard{m};
    // No off-diagonal terms, so each column shrinks to its diagonal and the starts count 0, 1, 2,
    // 3.
    m.initiation(3, 0);
    const double d[3] = {2, -1, 5};
    std::copy(d, d + 3, m.diagonal);
    Fem_Matrix profile;
    MatrixGuard guard_profile{profile};
    m.matrix_to_profile(&profile);
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(profile.row_start[j + 1], j + 1);
        EXPECT_EQ(profile.terms[j], d[j]);
    }
}

TEST(FemMatrixProfile, CorruptPatternIsRefusedBeforeWriting)
{
    Fem_Matrix m;
    MatrixGuard guard{m};
    make_symmetric(m);
    m.col_index[1] = kN; // beyond the last column
    Fem_Matrix profile;
    EXPECT_EQ(thrown_by([&] { m.matrix_to_profile(&profile); }).code, 1050031);
    // Still null, so the column index was checked before the target got its arrays.
    EXPECT_EQ(profile.row_start, nullptr);
}

} // namespace
