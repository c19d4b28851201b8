// Parameter sampling (linear, logarithmic, table), resampling, names and the
// error paths of fem_Param.
#include "fem_Param.h"

#include "yExceptionLib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Reads through sample(), so a count larger than the sampled array throws here instead of
// returning a short list. A count of zero gives an empty vector.
std::vector<double> samples_of(const fem_Param& p)
{
    std::vector<double> values;
    for (int i = 0; i < p.num_samples(); ++i)
        values.push_back(p.sample(i));
    return values;
}

// Sets only the limits and the count; no samples exist until the caller runs sampling().
fem_Param ranged(double lo, double hi, int n)
{
    fem_Param p;
    p.set_min(lo);
    p.set_max(hi);
    p.set_num_samples(n);
    return p;
}

struct SamplingCase {
    const char* type;
    double lo, hi;
    int n;
    std::vector<double> expected;
    const char* printed;
};

// Every expected sample is a power of ten or a multiple of 2.5 reached in
// few operations; 1e-12 covers the rounding of log10/pow and i * step.
TEST(FemParam, SamplingKindsGiveTheKnownSamples)
{
    // The last case keeps a pointer into this string, so it has to live as long as the table does.
    const std::string warning =
        "Warning: The type uniform is not defined, set as uniform by default!\n";
    // Five samples over 0 to 10 have the step 10 / 4 = 2.5. One sample gives just the lower limit,
    // where dividing by n - 1 would fail. The logarithmic rows start at 0 for a lower limit of 1
    // as well as 0, and the later samples are powers of ten.
    const SamplingCase cases[] = {
        {"equal-spaced", 0, 10, 5, {0, 2.5, 5, 7.5, 10}, ""},
        {"equal-spaced", 0, 10, 1, {0}, ""},
        {"equal-spaced", 3, 10, 0, {}, ""},
        {"equal-spaced (log)", 1, 1000, 4, {0, 10, 100, 1000}, ""},
        {"equal-spaced (log)", 0, 100, 3, {0, 10, 100}, ""},
        {"uniform", 0, 10, 5, {0, 2.5, 5, 7.5, 10}, warning.c_str()},
    };
    for (const SamplingCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.lo << ".." << c.hi << " n=" << c.n);
        fem_Param p = ranged(c.lo, c.hi, c.n);
        testing::internal::CaptureStdout();
        p.sampling(c.type, nullptr, 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        const std::vector<double> got = samples_of(p);
        ASSERT_EQ(got.size(), c.expected.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.expected[i], 1e-12 * (1 + c.expected[i])) << "sample " << i;
    }
}

TEST(FemParam, TableSamplingTakesTheValuesOrReportsMissingOnes)
{
    fem_Param p;
    const double times[] = {0, 0.1, 0.25};
    p.sampling("table", times, 3);
    EXPECT_EQ(samples_of(p), std::vector<double>(times, times + 3));

    testing::internal::CaptureStdout();
    // A null table or a negative count is reported on standard output without an exception, and
    // the samples and count of the previous call stay in place.
    p.sampling("table", nullptr, 7);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "The input is problematic!\n");
    EXPECT_EQ(samples_of(p), std::vector<double>(times, times + 3));

    testing::internal::CaptureStdout();
    p.sampling("table", times, -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "The input is problematic!\n");
    EXPECT_EQ(p.num_samples(), 3);
}

// 10 samples from 0 to 10: step 10/9, endpoints exact up to one rounding.
TEST(FemParam, ResamplingRefillsEqualSpacedSamples)
{
    fem_Param p = ranged(0, 10, 5);
    p.sampling("equal-spaced", nullptr, 0);
    // The argument is a factor on the present count, 5 * 2 = 10.
    p.resampling(2);
    ASSERT_EQ(p.num_samples(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR(p.sample(i), i * 10.0 / 9.0, 1e-13) << i;

    // Here the argument is the new count itself. Three samples give the step 5, and 0, 5, 10 are
    // exact in doubles.
    p.resampling_with_different_nr_samples(3);
    EXPECT_EQ(samples_of(p), (std::vector<double>{0, 5, 10}));
}

TEST(FemParam, SampleOutsideTheArrayThrowsTheRangeError)
{
    fem_Param p = ranged(0, 1, 2);
    EXPECT_THROW(p.sample(0), yExceptionLib); // counted but never sampled
    p.sampling("equal-spaced", nullptr, 0);
    // The range check goes by the array and not by the count: index 2 is below 50 but past the two
    // samples held, so it throws. Index 1 remains readable at the end.
    p.set_num_samples(50); // counted beyond the array
    testing::internal::CaptureStdout();
    try {
        p.sample(2);
        ADD_FAILURE() << "no exception";
    } catch (const yExceptionLib& e) {
        EXPECT_EQ(e.type, 3);
        EXPECT_EQ(e.code, 1050031);
    }
    EXPECT_THROW(p.sample(-1), yExceptionLib);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(p.sample(1), 1.0);
}

TEST(FemParam, NameIsAZeroFilledCopyOfAnyLength)
{
    fem_Param p;
    const std::string long_name(1000, 'n');
    p.set_name(long_name.c_str());
    p.set_name("angle");
    EXPECT_STREQ(p.name(), "angle");
    // The long name set first would leave letters behind the short one if its buffer were reused
    // without clearing.
    for (int k = 5; k < 9; ++k)
        EXPECT_EQ(p.name()[k], '\0') << k;
}

TEST(FemParam, ParamReadsTheDrivenValue)
{
    fem_Param p;
    testing::internal::CaptureStdout();
    EXPECT_THROW(p.param(), yExceptionLib);
    testing::internal::GetCapturedStdout();
    double angle = 0.25;
    // param() reads through this pointer, so the variable must outlive its use. While the pointer
    // is unset, the call throws.
    p.value_ptr = &angle;
    EXPECT_EQ(p.param(), 0.25);
}

TEST(FemParam, CopiesOwnTheirNameAndSamples)
{
    fem_Param p = ranged(0, 1, 3);
    p.set_name("time");
    p.sampling("equal-spaced", nullptr, 0);
    fem_Param q(p);
    fem_Param r;
    r = p;
    // Changing the original after both copies were made exposes shared storage: the copies would
    // then read "angle" and the two samples 0 and 1.
    p.set_name("angle");
    p.resampling_with_different_nr_samples(2);
    EXPECT_STREQ(q.name(), "time");
    EXPECT_STREQ(r.name(), "time");
    EXPECT_EQ(samples_of(q), (std::vector<double>{0, 0.5, 1}));
    EXPECT_EQ(samples_of(r), (std::vector<double>{0, 0.5, 1}));
}

} // namespace
