// The matrix work of one Kriging objective evaluation: Cholesky factor C of
// the correlation matrix R (natural site order), the generalised least
// squares fit through C^-1 F = Q G, and the Eigen printing of the model.
// Triangular solves stand in for the explicit inverse C^-1 (same products,
// O(n^2) per column instead of an O(n^3) inverse). R is factored as a sparse
// matrix unless most pair correlations are positive, where the dense
// factorisation is several times faster; both give the same factor.
#include "detail/kriging_linalg.h"

#include <Eigen/Cholesky>
#include <Eigen/Dense>
#include <Eigen/SVD>
#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>

#include <cmath>
#include <limits>

namespace numora_detail {

namespace {

using SparseLower = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;
using Eigen::MatrixXd;
using Eigen::VectorXd;

constexpr double kEps = std::numeric_limits<double>::epsilon();
constexpr double kMinReciprocalCondition = 1e-10; // of G, in the 1-norm
constexpr double kMaxConditionF = 1e15;           // of F, from its singular values
// Share of positive pair correlations from which R is factored densely.
constexpr double kDenseShare = 0.25;

// R = C C^T from the strict upper triangle given by the pairs whose
// correlation is positive, and the diagonal 1 + mu.
bool factor_sparse(int n, double diagonal, const std::vector<int>& pairs,
                   const std::vector<double>& corr, SparseLower& C)
{
    std::vector<Eigen::Triplet<double>> entries;
    entries.reserve(corr.size() + static_cast<std::size_t>(n));
    for (std::size_t q = 0; q < corr.size(); ++q)
        if (corr[q] > 0.0)
            entries.emplace_back(pairs[2 * q], pairs[2 * q + 1], corr[q]);
    for (int i = 0; i < n; ++i)
        entries.emplace_back(i, i, diagonal);
    SparseLower R(n, n);
    R.setFromTriplets(entries.begin(), entries.end());
    Eigen::SimplicialLLT<SparseLower, Eigen::Upper, Eigen::NaturalOrdering<int>> llt(R);
    if (llt.info() != Eigen::Success)
        return false;
    C = llt.matrixL();
    C.makeCompressed();
    return true;
}

// The same factor computed densely in place; only the lower triangle of L
// is meaningful afterwards.
bool factor_dense(int n, double diagonal, const std::vector<int>& pairs,
                  const std::vector<double>& corr, MatrixXd& L)
{
    L.resize(n, n);
    L.triangularView<Eigen::StrictlyLower>().setZero();
    L.diagonal().setConstant(diagonal);
    for (std::size_t q = 0; q < corr.size(); ++q)
        if (corr[q] > 0.0)
            L(pairs[2 * q + 1], pairs[2 * q]) = corr[q];
    Eigen::LLT<Eigen::Ref<MatrixXd>, Eigen::Lower> llt(L);
    return llt.info() == Eigen::Success;
}

// Triangular solves with C and C^T for either form of the factor.
MatrixXd solve_lower(const MatrixXd& L, const MatrixXd& B)
{
    return L.triangularView<Eigen::Lower>().solve(B);
}
MatrixXd solve_lower(const SparseLower& C, const MatrixXd& B)
{
    return C.triangularView<Eigen::Lower>().solve(B);
}
VectorXd solve_lower_transposed(const MatrixXd& L, const VectorXd& b)
{
    return L.triangularView<Eigen::Lower>().transpose().solve(b);
}
VectorXd solve_lower_transposed(const SparseLower& C, const VectorXd& b)
{
    return C.transpose().triangularView<Eigen::Upper>().solve(b);
}

void store_factor(const MatrixXd& L, Kriging::SparseMatrix& out)
{
    const int n = static_cast<int>(L.rows());
    out.rows = out.cols = n;
    out.col_starts.resize(static_cast<std::size_t>(n) + 1);
    out.row_indices.clear();
    out.values.clear();
    out.row_indices.reserve(static_cast<std::size_t>(n) * (n + 1) / 2);
    out.values.reserve(static_cast<std::size_t>(n) * (n + 1) / 2);
    for (int j = 0; j < n; ++j) {
        out.col_starts[j] = static_cast<int>(out.values.size());
        for (int i = j; i < n; ++i) {
            out.row_indices.push_back(i);
            out.values.push_back(L(i, j));
        }
    }
    out.col_starts[n] = static_cast<int>(out.values.size());
}

void store_factor(const SparseLower& C, Kriging::SparseMatrix& out)
{
    out.rows = static_cast<int>(C.rows());
    out.cols = static_cast<int>(C.cols());
    out.col_starts.assign(C.outerIndexPtr(), C.outerIndexPtr() + C.outerSize() + 1);
    out.row_indices.assign(C.innerIndexPtr(), C.innerIndexPtr() + C.nonZeros());
    out.values.assign(C.valuePtr(), C.valuePtr() + C.nonZeros());
}

// A NaN correlation slips through both factorisations' pivot tests.
bool positive_diagonal(const VectorXd& diag)
{
    return (diag.array() > 0.0).all() && diag.allFinite();
}

double norm1(const MatrixXd& A)
{
    return A.cwiseAbs().colwise().sum().maxCoeff();
}

void store(const MatrixXd& A, Kriging::DenseMatrix& out)
{
    out.rows = static_cast<int>(A.rows());
    out.cols = static_cast<int>(A.cols());
    out.values.assign(A.data(), A.data() + A.size());
}

// Condition classification of a regression with a nearly singular G: the
// regression matrix itself, or only its correlation-weighted form.
FitStatus ill_conditioned(const MatrixXd& F)
{
    const Eigen::JacobiSVD<MatrixXd> svd(F);
    const VectorXd& sv = svd.singularValues();
    const double condition = sv(0) / sv(sv.size() - 1);
    return condition > kMaxConditionF ? FitStatus::ill_conditioned_F : FitStatus::ill_conditioned_G;
}

// Generalised least squares through C: C^-1 F = Q G, beta = G^-1 Q^T C^-1 Y,
// rho = C^-1 Y - C^-1 F beta, gamma = rho^T C^-1.
template <class Factor>
FitStatus fit_with_factor(const Factor& C, const VectorXd& diag, int p,
                          const std::vector<double>& F, const std::vector<double>& Y,
                          Kriging::Fit& fit, double& det_term)
{
    const int n = static_cast<int>(diag.size());
    using RowMajor = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    const MatrixXd Fm = Eigen::Map<const RowMajor>(F.data(), n, p);
    const MatrixXd Ft = solve_lower(C, Fm);
    const Eigen::HouseholderQR<MatrixXd> qr(Ft);
    const MatrixXd G = qr.matrixQR().topLeftCorner(p, p).triangularView<Eigen::Upper>();
    const double rc = 1.0 / (norm1(G) * norm1(G.inverse()));
    if (!(rc >= kMinReciprocalCondition))
        return ill_conditioned(Fm);

    const VectorXd Yt = solve_lower(C, Eigen::Map<const VectorXd>(Y.data(), n));
    const VectorXd QtYt = (qr.householderQ().adjoint() * Yt).head(p);
    const VectorXd beta = G.triangularView<Eigen::Upper>().solve(QtYt);
    const VectorXd rho = Yt - Ft * beta;
    const VectorXd gamma = solve_lower_transposed(C, rho);

    det_term = 1.0; // det(R)^(1/n) = prod C_ii^(2/n)
    for (int i = 0; i < n; ++i)
        det_term *= std::pow(diag(i), 2.0 / n);
    fit.sigma2 = rho.squaredNorm() / n;
    fit.beta.assign(beta.data(), beta.data() + p);
    store(MatrixXd(gamma.transpose()), fit.gamma);
    store_factor(C, fit.C);
    store(Ft, fit.Ft);
    store(G, fit.G);
    return FitStatus::ok;
}

} // namespace

void print_column(std::ostream& out, const std::vector<double>& values, std::size_t offset,
                  int count)
{
    out << Eigen::Map<const VectorXd>(values.data() + offset, count);
}

FitStatus fit_correlation_model(int n, int p, const std::vector<int>& pairs,
                                const std::vector<double>& correlations,
                                const std::vector<double>& F, const std::vector<double>& Y,
                                Kriging::Fit& fit, double& det_term)
{
    const double diagonal = 1.0 + (n + 10) * kEps;
    std::size_t positive = 0;
    for (const double c : correlations)
        positive += c > 0.0 ? 1 : 0;
    if (positive >= kDenseShare * static_cast<double>(correlations.size())) {
        MatrixXd L;
        if (!factor_dense(n, diagonal, pairs, correlations, L) || !positive_diagonal(L.diagonal()))
            return FitStatus::not_positive_definite;
        return fit_with_factor(L, L.diagonal(), p, F, Y, fit, det_term);
    }
    SparseLower C;
    if (!factor_sparse(n, diagonal, pairs, correlations, C) || C.diagonal().size() != n ||
        !positive_diagonal(C.diagonal()))
        return FitStatus::not_positive_definite;
    return fit_with_factor(C, C.diagonal(), p, F, Y, fit, det_term);
}

void print_qr_demo(std::ostream& out)
{
    Eigen::Matrix3f A;
    A << 0, 1, 2, 3, 4, 5, 6, 7, 8;
    const Eigen::HouseholderQR<Eigen::Matrix3f> qr(A);
    const Eigen::Matrix3f Q = qr.householderQ();
    const Eigen::Matrix3f R = qr.matrixQR().triangularView<Eigen::Upper>();
    out << "A = " << std::endl << A << std::endl << std::endl;
    out << "Q = " << std::endl << Q << std::endl << std::endl;
    out << "R = " << std::endl << R << std::endl << std::endl;
}

} // namespace numora_detail
