// The largest difference of two value lists over the largest magnitude of the
// second (the absolute difference when the second is all zero); lists of
// different lengths are compared over the shorter.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace test_support {

// Value: double or std::complex<double>.
template <class Value>
double relative_difference(const std::vector<Value>& a, const std::vector<Value>& b)
{
    double d = 0.0, s = 0.0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        d = std::max(d, std::abs(a[i] - b[i]));
        s = std::max(s, std::abs(b[i]));
    }
    return s > 0.0 ? d / s : d;
}

} // namespace test_support
