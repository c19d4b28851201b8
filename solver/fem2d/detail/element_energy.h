// The quadratic energy form of a linear element with edge sources, shared
// by the energy integration and the error estimate.
#pragma once

class fem2d_elementary_matrix;

namespace planix_detail {

// (x^T K x + 2 x^T C src + src^T M src) / 2 with the stiffness K, coupling C
// and Whitney mass M that m writes into buffer: the plain matrices (one-form)
// or their reluctivity forms (inverse, two-form). x holds the nt element
// unknowns, src the three edge values.
double element_source_energy(fem2d_elementary_matrix& m, bool inverse, double** buffer,
                             const double* x, int nt, const double* src);

} // namespace planix_detail
