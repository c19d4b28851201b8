// The lowest modes of the elastic analyses by Spectra on Eigen.
#include "formulations/detail/modal_basis.h"

#include "Fem_Matrix.h"
#include "yException3D.h"

#include "detail/error_codes.h"

#include <Eigen/Sparse>
#include <Spectra/MatOp/SparseCholesky.h>
#include <Spectra/MatOp/SparseSymMatProd.h>
#include <Spectra/SymGEigsSolver.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>

namespace voluna::detail {

namespace {

constexpr int kMaxRestarts = 1000;
constexpr double kTolerance = 1e-10;
// The share of the largest stiffness diagonal that a shifted run adds to each diagonal entry: with
// a largest entry of 2e11 the addition is 2000.
constexpr double kShift = 1e-8;
constexpr double kTwoPi = 6.283185307179586;

using SparseMatrix = Eigen::SparseMatrix<double>;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The symmetric first (with stress the sum of the first and third) or
// second value set of m as a full sparse matrix, its diagonal shifted.
SparseMatrix expanded(const Fem_Matrix& m, int set, bool stress, double shift)
{
    const int n = m.dim;
    const double* diagonal = set == 1 ? m.diagonal : m.diagonal2;
    const double* terms = set == 1 ? m.terms : m.terms2;
    std::vector<Eigen::Triplet<double>> entries;
    // One entry for each diagonal plus a mirrored pair for each stored term; 3 unknowns with 2
    // stored terms reserve 3 + 4 = 7 triplets.
    entries.reserve(static_cast<std::size_t>(n) + 2 * static_cast<std::size_t>(m.row_start[n]));
    for (int i = 0; i < n; ++i) {
        double d = diagonal[i] + shift;
        if (stress && m.diagonal3)
            d += m.diagonal3[i];
        entries.emplace_back(i, i, d);
        for (int k = m.row_start[i]; k < m.row_start[i + 1]; ++k) {
            const int j = m.col_index[k];
            // The diagonal comes from its own array, so a diagonal entry among the row's terms is
            // skipped; taken along, it would be added twice more by the mirrored pair below.
            if (j == i)
                continue;
            double v = terms[k];
            if (stress && m.terms3)
                v += m.terms3[k];
            entries.emplace_back(i, j, v);
            entries.emplace_back(j, i, v);
        }
    }
    SparseMatrix a(n, n);
    // Triplets that share a position are summed, so a pair stored more than once adds up.
    a.setFromTriplets(entries.begin(), entries.end());
    return a;
}

[[noreturn]] void refuse(const char* analysis, const std::string& what)
{
    // The line goes to the output before the throw, so the reason is printed whatever the catcher
    // does with the exception.
    std::printf("Error: the %s %s\n", analysis, what.c_str());
    throw yException3D(kInputErrorType, kBadInputCode, "the %s %s", analysis, what.c_str());
}

} // namespace

double ModalBasis::frequency(int j) const
{
    // A lambda of 1.01321e-5 is an omega of about 314.16 rad/s, hence 50 Hz; the larger the
    // lambda, the lower the frequency.
    return std::sqrt(1.0 / lambda[static_cast<std::size_t>(j)]) / kTwoPi;
}

ModalBasis solve_modal_basis(const Fem_Matrix& m, const ModalSettings& s)
{
    const int n = m.dim;
    // Spectra rejects a subspace larger than the matrix with an exception of its own, so the size
    // is tested first and reported in the analysis's terms.
    if (n < s.subspace)
        refuse(s.analysis, "needs at least " + std::to_string(s.subspace) +
                               " free unknowns for its Krylov subspace; the model has " + std::to_string(n));
    double largest = 0.0;
    // Without a shift the loop does not run. The largest entry is that of the first value set
    // alone, even when stress terms join K.
    for (int i = 0; i < n && s.shift; ++i)
        largest = std::max(largest, m.diagonal[i]);
    const SparseMatrix K = expanded(m, 1, s.stress, s.shift ? kShift * largest : 0.0);
    const SparseMatrix M = expanded(m, 2, false, 0.0);
    ModalBasis basis;
    basis.n = n;
    auto start = Clock::now();
    // The mass takes the operator's place and the stiffness that of the factorised matrix, so the
    // lowest modes are the largest eigenvalues, which Lanczos finds first. The Cholesky
    // factorisation needs K positive definite; a free body's K is singular without the shift.
    Spectra::SparseSymMatProd<double> op(M);
    Spectra::SparseCholesky<double> Bop(K);
    basis.factorisation_seconds = seconds_since(start);
    if (Bop.info() != Spectra::CompInfo::Successful)
        refuse(s.analysis, "cannot factorise the stiffness matrix of " + std::to_string(n) + " unknowns");
    start = Clock::now();
    Spectra::SymGEigsSolver<Spectra::SparseSymMatProd<double>, Spectra::SparseCholesky<double>,
                            Spectra::GEigsMode::Cholesky>
        eigs(op, Bop, s.requested, s.subspace);
    eigs.init();
    eigs.compute(Spectra::SortRule::LargestAlge, kMaxRestarts, kTolerance, Spectra::SortRule::LargestAlge);
    const Eigen::VectorXd lambda = eigs.eigenvalues();
    const Eigen::MatrixXd vectors = eigs.eigenvectors();
    basis.iteration_seconds = seconds_since(start);
    // Fewer pairs than requested may have converged within the restarts; they are accepted, and
    // just an empty result is refused.
    basis.converged = static_cast<int>(lambda.size());
    if (basis.converged == 0)
        refuse(s.analysis, "converged on no mode of " + std::to_string(n) + " unknowns");
    basis.lambda.assign(lambda.data(), lambda.data() + basis.converged);
    basis.modes.resize(static_cast<std::size_t>(n) * basis.converged);
    // The K that was factorised normalises the modes (shifted: a rigid mode
    // keeps a finite size).
    for (int j = 0; j < basis.converged; ++j) {
        // The map writes straight into column j of the packed modes. With x^T K x = 4 the vector
        // is halved; a product that is not positive leaves it as the solver returned it.
        Eigen::Map<Eigen::VectorXd> x(basis.modes.data() + static_cast<std::size_t>(j) * n, n);
        x = vectors.col(j);
        const double kk = x.dot(K * x);
        if (kk > 0.0)
            x /= std::sqrt(kk);
    }
    return basis;
}

void print_mode_rows(const ModalBasis& basis, int columns)
{
    // Both extents are cut to what the basis holds, since a corner block larger than the matrix is
    // invalid in Eigen.
    const int c = std::min(columns, basis.converged);
    const int rows = std::min(10, basis.n);
    const Eigen::Map<const Eigen::MatrixXd> all(basis.modes.data(), basis.n, basis.converged);
    std::cout << all.topLeftCorner(rows, c) << "\n" << std::flush;
}

} // namespace voluna::detail
