/*
 * Takes one amplitude from the spectrum that KOR::fft1d computes, turning away series too short to
 * have a second coefficient.
 */
#include "back_emf_fundamental.h"

#include "fft1d.h"
#include "yException2D.h"

#include <cstdio>

namespace planix_detail {

namespace {

constexpr int kTransformType = 31;
constexpr int kTransformCode = 1053012;

} // namespace

double fundamental_amplitude(const std::vector<double>& series)
{
    const int m = static_cast<int>(series.size());
    if (m < 2) {
        std::printf("Warning: %d back-EMF value(s): no fundamental, reported as 0\n", m);
        return 0.0;
    }
    std::vector<double> amplitudes(static_cast<std::size_t>(m / 2 + 1), 0.0);
    double* out = amplitudes.data();
    if (KOR::fft1d(series.data(), out, m) != 0)
        throw yException2D(kTransformType, kTransformCode,
                           "Motor-application results: the transform of %d back-EMF values failed",
                           m);
    const double x1 = amplitudes[1] * m / 2.0; // the spectrum holds 2 |X_1| / m
    // The integer division matters for odd lengths: m = 4 returns amplitudes[1] unchanged, while m
    // = 5 returns 2.5 / 2 = 1.25 times it.
    return x1 / (m / 2);
}

} // namespace planix_detail
