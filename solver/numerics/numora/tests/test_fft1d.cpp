// Amplitude spectrum of signals with known harmonics.
#include "fft1d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

// FFTs of length <= 16 with values of order 1: rounding stays near 1e-15.
constexpr double kTol = 1e-13;

std::vector<double> spectrum(const std::vector<double>& signal)
{
    std::vector<double> out(signal.size() / 2 + 1, -1.0);
    double* out_ptr = out.data();
    EXPECT_EQ(KOR::fft1d(signal.data(), out_ptr, static_cast<int>(signal.size())), 0);
    EXPECT_EQ(out_ptr, out.data());
    return out;
}

void expect_bins(const std::vector<double>& out, const std::vector<double>& expected)
{
    ASSERT_EQ(out.size(), expected.size());
    for (std::size_t k = 0; k < out.size(); ++k)
        EXPECT_NEAR(out[k], expected[k], kTol) << "bin " << k;
}

TEST(AmplitudeSpectrum, ConstantSignalHasOnlyTheMean)
{
    expect_bins(spectrum(std::vector<double>(8, 3.0)), {3, 0, 0, 0, 0});
    expect_bins(spectrum(std::vector<double>(8, -3.0)), {3, 0, 0, 0, 0});
}

TEST(AmplitudeSpectrum, CosineGivesItsAmplitudeAtItsHarmonic)
{
    const int n = 16;
    std::vector<double> signal(n);
    for (int i = 0; i < n; ++i)
        signal[i] = 0.5 + 2.0 * std::cos(2.0 * std::numbers::pi * 3 * i / n);
    const std::vector<double> input_copy = signal;
    expect_bins(spectrum(signal), {0.5, 0, 0, 2, 0, 0, 0, 0, 0});
    EXPECT_EQ(signal, input_copy);
}

TEST(AmplitudeSpectrum, LastBinIsDoubledForEvenAndOddLengths)
{
    // Alternating samples sit in the half-sampling-rate bin.
    expect_bins(spectrum({1, -1, 1, -1}), {0, 0, 2});
    // n = 5: bins 0 to 2; a cosine at harmonic 2 of amplitude 1.5.
    std::vector<double> odd(5);
    for (int i = 0; i < 5; ++i)
        odd[i] = 1.5 * std::cos(2.0 * std::numbers::pi * 2 * i / 5);
    expect_bins(spectrum(odd), {0, 0, 1.5});
    expect_bins(spectrum({-4.0}), {4.0});
}

TEST(AmplitudeSpectrum, RefusesMissingArraysAndEmptySignals)
{
    double sample = 1.0;
    double out = -1.0;
    double* out_ptr = &out;
    double* no_output = nullptr;
    testing::internal::CaptureStdout();
    EXPECT_EQ(KOR::fft1d(&sample, out_ptr, 0), 1);
    EXPECT_EQ(KOR::fft1d(nullptr, out_ptr, 1), 1);
    EXPECT_EQ(KOR::fft1d(&sample, no_output, 1), 1);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.rfind("Error: fft1d: 0 samples", 0), 0u);
    EXPECT_EQ(out, -1.0);
}

} // namespace
