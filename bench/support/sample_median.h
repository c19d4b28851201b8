// The median of a benchmark's samples (the upper one of an even count; 0
// for none): what the machine's stalls of a few samples leave alone.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace ombrelix_bench {

inline double median(std::vector<double> samples)
{
    if (samples.empty())
        return 0.0;
    const auto middle = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2);
    std::nth_element(samples.begin(), middle, samples.end());
    return *middle;
}

} // namespace ombrelix_bench
