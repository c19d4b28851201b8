// The modified Bessel function I1 of a complex argument by its power
// series, for the closed forms of conductors in a first-harmonic field
// (lap h - h / r^2 = k^2 h inside, k^2 imaginary).
#pragma once

#include <complex>

namespace modified_bessel {

// I1(z), or I1'(z) with derivative set; 40 terms, exact to rounding for
// |z| up to about 10.
inline std::complex<double> i1(std::complex<double> z, bool derivative = false)
{
    std::complex<double> sum = 0.0, term = z / 2.0; // (z/2)^(2m+1) / (m! (m+1)!)
    for (int m = 0; m < 40; ++m) {
        sum += derivative ? term * (2.0 * m + 1.0) / z : term;
        term *= (z / 2.0) * (z / 2.0) / ((m + 1.0) * (m + 2.0));
    }
    return sum;
}

// z I1'(z) / I1(z): the rim's r h' / h of the field A I1(k r) at z = k a.
inline std::complex<double> rim_ratio(std::complex<double> z)
{
    return z * i1(z, true) / i1(z);
}

} // namespace modified_bessel
