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
constexpr double kMinReciprocalCondition = 1e-10;  // of G, in the 1-norm
constexpr double kMaxConditionF = 1e15;            // of F, from its singular values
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
    return true;
}

bool factor_dense(int n, double diagonal, const std::vector<int>& pairs,
                  const std::vector<double>& corr, SparseLower& C)
{
    MatrixXd R = MatrixXd::Zero(n, n);
    R.diagonal().setConstant(diagonal);
    for (std::size_t q = 0; q < corr.size(); ++q)
        if (corr[q] > 0.0)
            R(pairs[2 * q + 1], pairs[2 * q]) = corr[q];
    Eigen::LLT<Eigen::Ref<MatrixXd>, Eigen::Lower> llt(R);
    if (llt.info() != Eigen::Success)
        return false;
    C = R.triangularView<Eigen::Lower>().toDenseMatrix().sparseView();
    return true;
}

// A NaN correlation slips through both factorisations' pivot tests.
bool positive_diagonal(const SparseLower& C)
{
    const VectorXd diag = C.diagonal();
    return diag.size() == C.rows() && (diag.array() > 0.0).all() && diag.allFinite();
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

void store(SparseLower& A, Kriging::SparseMatrix& out)
{
    A.makeCompressed();
    out.rows = static_cast<int>(A.rows());
    out.cols = static_cast<int>(A.cols());
    out.col_starts.assign(A.outerIndexPtr(), A.outerIndexPtr() + A.outerSize() + 1);
    out.row_indices.assign(A.innerIndexPtr(), A.innerIndexPtr() + A.nonZeros());
    out.values.assign(A.valuePtr(), A.valuePtr() + A.nonZeros());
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

}  // namespace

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
    SparseLower C;
    const bool dense = positive >= kDenseShare * static_cast<double>(correlations.size());
    const bool factored = dense ? factor_dense(n, diagonal, pairs, correlations, C)
                                : factor_sparse(n, diagonal, pairs, correlations, C);
    if (!factored || !positive_diagonal(C))
        return FitStatus::not_positive_definite;

    using RowMajor = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    const MatrixXd Fm = Eigen::Map<const RowMajor>(F.data(), n, p);
    const MatrixXd Ft = C.triangularView<Eigen::Lower>().solve(Fm);
    const Eigen::HouseholderQR<MatrixXd> qr(Ft);
    const MatrixXd G = qr.matrixQR().topLeftCorner(p, p).triangularView<Eigen::Upper>();
    const double rc = 1.0 / (norm1(G) * norm1(G.inverse()));
    if (!(rc >= kMinReciprocalCondition))
        return ill_conditioned(Fm);

    const VectorXd Yt = C.triangularView<Eigen::Lower>().solve(Eigen::Map<const VectorXd>(Y.data(), n));
    const VectorXd QtYt = (qr.householderQ().adjoint() * Yt).head(p);
    const VectorXd beta = G.triangularView<Eigen::Upper>().solve(QtYt);
    const VectorXd rho = Yt - Ft * beta;
    const VectorXd gamma = C.transpose().triangularView<Eigen::Upper>().solve(rho);

    det_term = 1.0;
    const VectorXd diag = C.diagonal();
    for (int i = 0; i < n; ++i)
        det_term *= std::pow(diag(i), 2.0 / n);

    fit.sigma2 = rho.squaredNorm() / n;
    fit.beta.assign(beta.data(), beta.data() + p);
    store(MatrixXd(gamma.transpose()), fit.gamma);
    store(C, fit.C);
    store(Ft, fit.Ft);
    store(G, fit.G);
    return FitStatus::ok;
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

}  // namespace numora_detail
