// Mixed-precision solves of the eddy-current extraction: the factors of the
// complex matrix rounded to single precision give each correction, the
// residual b - A z is formed in double precision with the matrix itself,
// and the iterate is refined until a correction no longer changes it in
// the digits a double-precision solve would give. The factors' rounding
// (about 1e-7 of the entries, magnified by the condition of the system)
// otherwise stays in the solution: 0.4 % of an inductance at 1 mHz, and a
// different error on every number of ranks.
#pragma once

#include <complex>
#include <functional>

class Fem_Matrix;

namespace voluna::detail {

using ComplexSolve = std::function<int(const std::complex<double>* rhs, std::complex<double>* z)>;
using ComplexProduct = std::function<void(const std::complex<double>* x, std::complex<double>* y)>;

enum class Refinement { Converged, Stalled, Failed };

// z (n values) solves A z = b: z = solve(b), then z += solve(b - A z) with
// A z from product, until a correction is at most 1e-12 of z (max norms),
// or no longer halves the one before while at most 1e-8 of it (the
// rounding of the residual: z then agrees with a double-precision solve to
// that size). Stalled when a correction of more than 1e-8 stops halving or
// 30 corrections do not settle (single-precision factors too far from A);
// Failed when solve fails.
Refinement refine_solution(int n, const std::complex<double>* b, std::complex<double>* z,
                           const ComplexSolve& solve, const ComplexProduct& product);

// y = (A1 + i A2) x of the matrix as MUMPS reads it: coordinate entries
// (mirrored when the matrix is symmetric), or symmetric rows with their
// diagonal.
void complex_product(const Fem_Matrix& m, const std::complex<double>* x, std::complex<double>* y);

} // namespace voluna::detail
