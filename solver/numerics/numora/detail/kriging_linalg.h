// The dense and sparse linear algebra of the Kriging model, behind a small
// interface so that Eigen is compiled in one translation unit only.
#pragma once

#include "Kriging.h"

#include <ostream>
#include <vector>

namespace numora_detail {

// Prints values[offset .. offset+count) as a column in Eigen's default
// layout (right-aligned to a common width, one value per line, no final
// line end).
void print_column(std::ostream& out, const std::vector<double>& values, std::size_t offset,
                  int count);

// Outcome of one objective evaluation.
enum class FitStatus { ok, not_positive_definite, ill_conditioned_F, ill_conditioned_G };

// Factors the n x n correlation matrix with unit-plus-mu diagonal and the
// given pair correlations (only those > 0 are entered), then forms the
// generalised least-squares fit of the n x p regression matrix F (row after
// row) to the responses Y. On success fills `fit` and the determinant term
// det(R)^(1/n).
FitStatus fit_correlation_model(int n, int p, const std::vector<int>& pairs,
                                const std::vector<double>& correlations,
                                const std::vector<double>& F, const std::vector<double>& Y,
                                Kriging::Fit& fit, double& det_term);

// Prints the QR demonstration of Kriging::QRsolver.
void print_qr_demo(std::ostream& out);

} // namespace numora_detail
