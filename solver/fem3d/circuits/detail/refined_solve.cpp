#include "circuits/detail/refined_solve.h"

#include "Fem_Matrix.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace voluna::detail {

namespace {

using cplx = std::complex<double>;

// The corrections shrink by the factors' error times the condition of the
// system each step, down to the rounding of the double-precision residual
// (the condition times 1e-16). A correction of 1e-12 of the iterate ends
// the refinement; one that no longer halves the one before is at that
// floor, where z agrees with a double-precision solve to its size: within
// 1e-8 the refinement has converged, above it the factors are too coarse.
constexpr double kSettled = 1e-12;
constexpr double kAgreement = 1e-8;
constexpr double kContraction = 0.5;
constexpr int kMaxCorrections = 30;

double max_norm(int n, const cplx* v)
{
    double m = 0.0;
    for (int i = 0; i < n; ++i)
        m = std::max(m, std::abs(v[i]));
    return m;
}

} // namespace

Refinement refine_solution(int n, const cplx* b, cplx* z, const ComplexSolve& solve,
                           const ComplexProduct& product)
{
    if (solve(b, z) != 0)
        return Refinement::Failed;
    std::vector<cplx> r(static_cast<std::size_t>(n)), d(static_cast<std::size_t>(n));
    double previous = 0.0;
    for (int k = 0; k < kMaxCorrections; ++k) {
        product(z, r.data());
        for (int i = 0; i < n; ++i)
            r[static_cast<std::size_t>(i)] = b[i] - r[static_cast<std::size_t>(i)];
        if (solve(r.data(), d.data()) != 0)
            return Refinement::Failed;
        for (int i = 0; i < n; ++i)
            z[i] += d[static_cast<std::size_t>(i)];
        const double step = max_norm(n, d.data());
        const double size = max_norm(n, z);
        if (step <= kSettled * size)
            return Refinement::Converged;
        if (k > 0 && step > kContraction * previous)
            return step <= kAgreement * size ? Refinement::Converged : Refinement::Stalled;
        previous = step;
    }
    return Refinement::Stalled;
}

void complex_product(const Fem_Matrix& m, const cplx* x, cplx* y)
{
    std::fill(y, y + m.dim, cplx(0.0));
    const auto add = [&](int row, int column, cplx a) {
        y[row] += a * x[column];
        if (m.symmetric && row != column)
            y[column] += a * x[row];
    };
    if (m.coo) {
        for (int k = 0; k < m.size; ++k)
            add(m.row_index[k], m.col_index[k], cplx(m.terms[k], m.terms2[k]));
        return;
    }
    for (int i = 0; i < m.dim; ++i)
        for (int k = m.row_start[i]; k < m.row_start[i + 1]; ++k)
            add(i, m.col_index[k], cplx(m.terms[k], m.terms2[k]));
    if (m.symmetric)
        for (int i = 0; i < m.dim; ++i)
            y[i] += cplx(m.diagonal[i], m.diagonal2[i]) * x[i];
}

} // namespace voluna::detail
