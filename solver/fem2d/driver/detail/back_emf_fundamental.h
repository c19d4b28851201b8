// The fundamental amplitude of a motor's back-EMF series.
#pragma once

#include <vector>

namespace planix_detail {

// |X_1| / (m / 2) (integer division) of the m values, X_1 the second
// coefficient of their unnormalised real DFT (FFTW): the amplitude of a
// sine that spans the series once when m is even. Fewer than 2 values
// give 0 with a "Warning:" line; a failed transform throws yException2D.
double fundamental_amplitude(const std::vector<double>& series);

} // namespace planix_detail
