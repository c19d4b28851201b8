// PARDISO layer: known solutions of small unsymmetric and symmetric
// systems, the factor statistics, the error code of each phase, and state
// kept per handle.
#include "mkl_pardiso.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// A 1-based compressed-row matrix with one right-hand side.
struct Csr {
    // Row r, counted from 0, occupies entries ia[r] to ia[r + 1] - 1 in 1-based positions, so ia
    // holds n + 1 values. In kUnsymmetric {1, 3, 6, 8} means rows of 2, 3 and 2 entries, and 8 - 1
    // = 7 stored values.
    int n;
    std::vector<int> ia, ja;
    std::vector<double> a;
};

// A = [[4 1 0] [2 5 1] [0 3 6]], x = (1, 2, 3) gives b = (6, 15, 24).
const Csr kUnsymmetric{3, {1, 3, 6, 8}, {1, 2, 1, 2, 3, 2, 3}, {4, 1, 2, 5, 1, 3, 6}};
const std::vector<double> kUnsymmetricRhs{6, 15, 24};

// Upper triangle of the indefinite A = [[2 1 0] [1 -3 2] [0 2 1]];
// x = (1, -1, 2) gives b = (1, 8, 0).
const Csr kSymmetric{3, {1, 3, 5, 6}, {1, 2, 2, 3, 3}, {2, 1, -3, 2, 1}};
const std::vector<double> kSymmetricRhs{1, 8, 0};

// Holds one solver handle together with its parameters, so what one phase leaves in pt and iparm
// is there for the next. The destructor releases the handle even when a failed ASSERT leaves the
// test early.
class Pardiso {
public:
    // A nonzero iparm[0] makes PARDISO take the other parameters as given instead of filling in
    // its defaults.
    explicit Pardiso(int mtype) : mtype_(mtype) { iparm[0] = 1; }
    ~Pardiso() { call(-1, nullptr, nullptr, nullptr); }

    // Runs a single phase and returns its error code. A null m passes order 0 and null arrays,
    // which is how the handle is released with phase -1; b and x may be null in phases that do not
    // solve.
    int call(int phase, const Csr* m, const double* b, double* x)
    {
        // The interface takes its scalars by address. The same one serves as the number of
        // factorisations, the one in use and the number of right-hand sides, while zero keeps the
        // message level silent.
        const int one = 1, zero = 0;
        const int n = m != nullptr ? m->n : 0;
        int error = 0;
        pardiso(pt, &one, &one, &mtype_, &phase, &n, m != nullptr ? m->a.data() : nullptr,
                m != nullptr ? m->ia.data() : nullptr, m != nullptr ? m->ja.data() : nullptr,
                nullptr, &one, iparm, &zero, const_cast<double*>(b), x, &error);
        return error;
    }
    // Phases 11, 22, 33 in turn; stops at the first error and returns it.
    int solve(const Csr& m, const std::vector<double>& b, std::vector<double>& x)
    {
        // Sizes x as well as clearing it, so a caller may pass an empty vector.
        x.assign(m.n, 0.0);
        for (int phase : {11, 22, 33})
            if (const int error = call(phase, &m, b.data(), x.data()); error != 0)
                return error;
        return 0;
    }

    // PARDISO expects an all-null handle before the first call, and changes it itself from then
    // on.
    void* pt[64] = {};
    int iparm[64] = {};

private:
    int mtype_;
};

// UMFPACK's residual on these well-conditioned 3 x 3 systems is a few ulps.
constexpr double kTight = 1e-13;

TEST(PardisoLayer, SolvesUnsymmetricAndSymmetricSystemsExactly)
{
    struct Case {
        const char* name;
        int mtype;
        const Csr* m;
        const std::vector<double>* b;
        std::vector<double> exact;
    };
    // Type 11 takes complete rows, type -2 the upper triangle alone. The second row of the
    // symmetric case therefore needs the mirrored entry: 1 * 1 + (-3) * (-1) + 2 * 2 = 8.
    const Case cases[] = {{"unsymmetric", 11, &kUnsymmetric, &kUnsymmetricRhs, {1, 2, 3}},
                          {"symmetric indefinite", -2, &kSymmetric, &kSymmetricRhs, {1, -1, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pardiso solver(c.mtype);
        std::vector<double> x;
        ASSERT_EQ(solver.solve(*c.m, *c.b, x), 0);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(x[i], c.exact[i], kTight);
    }
}

TEST(PardisoLayer, ReportsFactorNonzerosWhenAsked)
{
    Pardiso solver(11);
    // A negative value asks for a statistic, which overwrites the request: entry 17 the nonzeros
    // in the factors, entry 18 the operation count.
    solver.iparm[17] = -1;
    solver.iparm[18] = -1;
    ASSERT_EQ(solver.call(11, &kUnsymmetric, nullptr, nullptr), 0);
    // The 7 entries of A all survive into L + U; a 3 x 3 factor holds at most 9.
    EXPECT_GE(solver.iparm[17], 7);
    EXPECT_LE(solver.iparm[17], 9);
    // The count is in millions of operations, so 0 is a fair answer for a 3 x 3 matrix; a leftover
    // -1 would fail.
    EXPECT_GE(solver.iparm[18], 0);
    ASSERT_EQ(solver.call(22, &kUnsymmetric, nullptr, nullptr), 0);
    EXPECT_GE(solver.iparm[17], 7);
    EXPECT_LE(solver.iparm[17], 9);
}

TEST(PardisoLayer, EachPhaseReportsItsOwnError)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        int mtype;
        Csr m;
        std::vector<double> b;
        int failing_phase;
        int error;
    };
    // Structural faults show up in phase 11, from the index arrays alone. The two singular cases
    // both store [[1 2] [2 4]], whose pattern is full but whose determinant is 1 * 4 - 2 * 2 = 0,
    // so they pass the analysis and fail in phase 22.
    const Case cases[] = {
        {"unsorted row", 11, {2, {1, 3, 4}, {2, 1, 2}, {1, 1, 1}}, {1, 1}, 11, -1},
        {"column out of range", 11, {2, {1, 2, 3}, {1, 3}, {1, 1}}, {1, 1}, 11, -1},
        {"repeated column", 11, {2, {1, 3, 4}, {1, 1, 2}, {1, 1, 1}}, {1, 1}, 11, -1},
        {"row starts not at 1", 11, {2, {0, 1, 2}, {1, 2}, {1, 1}}, {1, 1}, 11, -1},
        {"lower entry in symmetric input",
         -2,
         {2, {1, 2, 4}, {1, 1, 2}, {1, 1, 1}},
         {1, 1},
         11,
         -1},
        {"empty row", 11, {2, {1, 3, 3}, {1, 2}, {1, 1}}, {1, 1}, 11, -3},
        {"empty column", 11, {2, {1, 2, 3}, {1, 1}, {1, 1}}, {1, 1}, 11, -3},
        {"singular unsymmetric", 11, {2, {1, 3, 5}, {1, 2, 1, 2}, {1, 2, 2, 4}}, {1, 1}, 22, -4},
        {"singular symmetric", -2, {2, {1, 3, 4}, {1, 2, 2}, {1, 2, 4}}, {1, 1}, 22, -4},
        {"non-finite right-hand side", 11, kUnsymmetric, {1, nan, 1}, 33, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pardiso solver(c.mtype);
        std::vector<double> x(c.m.n, 0.0);
        for (int phase : {11, 22, 33}) {
            const int error = solver.call(phase, &c.m, c.b.data(), x.data());
            // Phases before the failing one must succeed, or the code seen later could be the
            // out-of-order error instead of the phase's own. Nothing runs after the expected
            // failure.
            if (phase < c.failing_phase) {
                ASSERT_EQ(error, 0) << "phase " << phase;
            } else {
                EXPECT_EQ(error, c.error) << "phase " << phase;
                break;
            }
        }
    }
}

TEST(PardisoLayer, RefusesPhasesOutOfOrderAndUnsupportedTypes)
{
    std::vector<double> x(3, 0.0);
    Pardiso fresh(11);
    EXPECT_EQ(fresh.call(22, &kUnsymmetric, nullptr, nullptr), -1);
    EXPECT_EQ(fresh.call(33, &kUnsymmetric, kUnsymmetricRhs.data(), x.data()), -1);
    // Analysis alone is not enough to solve: phase 33 needs the factors of phase 22.
    Pardiso analysed(11);
    ASSERT_EQ(analysed.call(11, &kUnsymmetric, nullptr, nullptr), 0);
    EXPECT_EQ(analysed.call(33, &kUnsymmetric, kUnsymmetricRhs.data(), x.data()), -1);
    // Type 13 is complex unsymmetric, so the refusal comes from the type and not from the matrix,
    // which is valid for type 11.
    Pardiso complex_type(13);
    EXPECT_EQ(complex_type.call(11, &kUnsymmetric, nullptr, nullptr), -1);
}

TEST(PardisoLayer, KeepsOneFactorisationPerHandleUntilReleased)
{
    // The phases of two live handles are interleaved, and both are factorised before either
    // solves. State shared between handles would let the second factorisation replace the first.
    Pardiso unsymmetric(11), symmetric(-2);
    std::vector<double> x(3), y(3);
    for (int phase : {11, 22}) {
        ASSERT_EQ(unsymmetric.call(phase, &kUnsymmetric, nullptr, nullptr), 0);
        ASSERT_EQ(symmetric.call(phase, &kSymmetric, nullptr, nullptr), 0);
    }
    ASSERT_EQ(unsymmetric.call(33, &kUnsymmetric, kUnsymmetricRhs.data(), x.data()), 0);
    ASSERT_EQ(symmetric.call(33, &kSymmetric, kSymmetricRhs.data(), y.data()), 0);
    EXPECT_NEAR(x[2], 3.0, kTight);
    EXPECT_NEAR(y[2], 2.0, kTight);

    // Solving in place (b and x the same array) gives the same answer.
    std::vector<double> in_place = kUnsymmetricRhs;
    ASSERT_EQ(unsymmetric.call(33, &kUnsymmetric, in_place.data(), in_place.data()), 0);
    EXPECT_NEAR(in_place[1], 2.0, kTight);

    // Release clears the handle, so the next solve is refused as on one that was never factorised.
    // The destructor then releases it a second time.
    EXPECT_EQ(unsymmetric.call(-1, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(unsymmetric.pt[0], nullptr);
    EXPECT_EQ(unsymmetric.call(33, &kUnsymmetric, kUnsymmetricRhs.data(), x.data()), -1);
}

TEST(PardisoLayer, MessageLevelOnePrintsStatistics)
{
    Pardiso solver(-2);
    const int one = 1, mtype = -2, phase = 11, n = 3;
    int error = 0;
    testing::internal::CaptureStdout();
    // Calls pardiso directly because Pardiso::call fixes the message level at 0, while here it is
    // 1.
    pardiso(solver.pt, &one, &one, &mtype, &phase, &n, kSymmetric.a.data(), kSymmetric.ia.data(),
            kSymmetric.ja.data(), nullptr, &one, solver.iparm, &one, nullptr, nullptr, &error);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(error, 0);
    // With a start position of 0, rfind can match only at the beginning of the text. The 5 entries
    // are those of the stored upper triangle; the full matrix has 7.
    EXPECT_EQ(out.rfind("pardiso: order 3, 5 stored entries", 0), 0u) << out;
}

} // namespace
