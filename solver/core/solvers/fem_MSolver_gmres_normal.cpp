// fem_MSolver: a plain restarted GMRES (gmres_m_solver) that neither scales
// nor modifies the system, tests the absolute residual norm and solves its
// small least-squares problem through the normal equations, with the dense
// LU it uses. Dense matrices are arrays of row pointers.
#include "fem_MSolver.h"

#include "Fem_Matrix.h"
#include "detail/iterative_support.h"
#include "yExceptionLib.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

using namespace corvex_detail;

// Solves A x = b in cycles: the current residual is normalised into the first basis vector,
// Arnoldi_iteration grows an orthonormal basis from it, min_residual_solver finds the best
// combination, and that is added to x. The small system goes through lu_solver, which pivots and
// leaves the triangular solves to lu_decomposition_solver. The residual is recomputed from x after
// each cycle and decides whether another starts. The work arrays live for one call and are reused
// by its cycles.
constexpr const char* kRestartLine = "restart_time: %d, res_norm: %e\n";
// An Arnoldi vector shorter than this ends the Krylov space.
constexpr double kBreakdown = 1e-8;
constexpr const char* kSingularLine = "Error: matrix is singular in lu_solver! k=%d\n";
constexpr const char* kSingularFormat = "Matrix is singular, failed in lu_solver! k=%d";
constexpr int kNormalErrorType = 21;
constexpr int kNormalSingularCode = 1052006;

// rows x cols doubles, zeroed, with a row-pointer table over them.
class DenseRows {
public:
    DenseRows(int rows, int cols)
        : values_(static_cast<std::size_t>(rows) * std::max(cols, 0)), rows_(std::max(rows, 0))
    {
        for (int i = 0; i < rows; ++i)
            rows_[i] = values_.data() + static_cast<std::size_t>(i) * cols;
    }
    double** rows() { return rows_.data(); }

private:
    std::vector<double> values_;
    std::vector<double*> rows_;
};

double residual_norm(fem_MSolver& solver, Fem_Matrix* matrix, const double* x, double* r)
{
    const int n = matrix->dim;
    solver.mat_vec(n, matrix, x, r);
    for (int i = 0; i < n; ++i)
        r[i] = matrix->rhs[i] - r[i];
    return solver.vector_norm(r, n);
}

} // namespace

void fem_MSolver::gmres_m_solver(Fem_Matrix* matrix, double* x, int restart, double tolerance,
                                 int max_cycles)
{
    require_iterative_system("fem_MSolver::gmres_m_solver", matrix, x, false, false);
    const int n = matrix->dim;
    const int m = std::max(restart, 1);
    std::vector<double> r(n), g(m + 1), y(m);
    DenseRows V(m + 1, n);
    // Row i holds the coefficients of Arnoldi step i, so this is the Hessenberg matrix transposed.
    // Entries past i + 1 are not written by any step and must keep their initial zero, as they
    // count as part of the matrix.
    DenseRows H(m, m + 1);

    double rho = residual_norm(*this, matrix, x, r.data());
    int cycle = 0;
    // With a tolerance of zero or more, an exact start (rho = 0) skips the loop and so never
    // reaches 1 / rho.
    for (; rho > tolerance && cycle < max_cycles; ++cycle) {
        std::printf(kRestartLine, cycle, rho);
        vector_scale2(1.0 / rho, r.data(), V.rows()[0], n);
        int k = 0;
        Arnoldi_iteration(matrix, V.rows(), H.rows(), m, &k);
        std::fill(g.begin(), g.end(), 0.0);
        g[0] = rho;
        min_residual_solver(H.rows(), y.data(), g.data(), k + 1, k);
        // x changes only here, so a singular small system throws with x as the last full cycle
        // left it. The factor on x is applied once per basis vector and must stay 1.
        vectors_aHxpby(1.0, y.data(), V.rows(), 1.0, x, n, k);
        rho = residual_norm(*this, matrix, x, r.data());
    }
    std::printf(kRestartLine, cycle, rho);
}

// A step whose new vector falls below the breakdown length still counts:
// its column holds the solution of the invariant Krylov space.
void fem_MSolver::Arnoldi_iteration(Fem_Matrix* matrix, double** V, double** H, int m, int* k)
{
    const int n = matrix->dim;
    *k = m;
    for (int i = 0; i < m; ++i) {
        double* w = V[i + 1];
        mat_vec(n, matrix, V[i], w);
        for (int j = 0; j <= i; ++j) {
            // Each coefficient is taken from the already reduced w, not from the original product
            // (modified Gram-Schmidt), which keeps the basis closer to orthogonal under rounding.
            H[i][j] = dot_product(w, V[j], n);
            scal_vect_prod(n, -H[i][j], V[j], w);
        }
        H[i][i + 1] = vector_norm(w, n);
        // Returning here avoids dividing by a near-zero length. A stop at i = 2 gives k = 3: V[0]
        // to V[2] form the update, and V[3] stays unscaled and unused.
        if (H[i][i + 1] < kBreakdown) {
            *k = i + 1;
            return;
        }
        vector_scale(1.0 / H[i][i + 1], w, n);
    }
}

// There is one more row than unknowns, so an exact solution need not exist. Multiplying by the
// transpose gives a square system for lu_solver, at the price of a squared condition number.
void fem_MSolver::min_residual_solver(double** H, double* y, const double* g, int rows, int cols)
{
    if (cols <= 0)
        return;
    DenseRows normal(cols, cols);
    std::vector<double> f(cols);
    dense_mat_AT_dot_B(H, H, normal.rows(), cols, cols, rows);
    dense_mat_transpose_dot_vector(H, g, f.data(), rows, cols);
    lu_solver(normal.rows(), y, f.data(), cols);
}

// Doolittle elimination with partial pivoting on a copy of A (P A = L U),
// then the two triangular solves on P b.
void fem_MSolver::lu_solver(double** A, double* x, const double* b, int n)
{
    if (n <= 0)
        return;
    DenseRows L(n, n), U(n, n);
    double** l = L.rows();
    double** u = U.rows();
    std::vector<double> pb(b, b + n), z(n);
    for (int i = 0; i < n; ++i)
        std::copy(A[i], A[i] + n, u[i]);

    for (int k = 0; k < n; ++k) {
        int pivot = k;
        for (int i = k + 1; i < n; ++i) {
            if (std::fabs(u[i][k]) > std::fabs(u[pivot][k]))
                pivot = i;
        }
        if (u[pivot][k] == 0.0) {
            std::printf(kSingularLine, k);
            throw yExceptionLib(kNormalErrorType, kNormalSingularCode, kSingularFormat, k);
        }
        if (pivot != k) {
            // Only row pointers trade places, so the multipliers in l follow their rows, and pb
            // must move with them. Example: A = ((2, 1), (4, 4)), b = (3, 8) becomes rows (4, 4),
            // (2, 1) with pb = (8, 3); factor 0.5 gives u[1][1] = -1 and x = (1, 1).
            std::swap(u[k], u[pivot]);
            std::swap(l[k], l[pivot]);
            std::swap(pb[k], pb[pivot]);
        }
        l[k][k] = 1.0;
        for (int i = k + 1; i < n; ++i) {
            const double factor = u[i][k] / u[k][k];
            l[i][k] = factor;
            u[i][k] = 0.0;
            for (int j = k + 1; j < n; ++j)
                u[i][j] -= factor * u[k][j];
        }
    }
    lu_decomposition_solver(n, l, u, pb.data(), x, z.data());
}

// Works row by row without pivoting: row j of L needs the finished rows of U above it, then row j
// of U needs that row of L. Each U[k][k] used as a divisor must be nonzero. The opposite triangles
// are not written.
void fem_MSolver::get_lu_decomposition(int n, double** A, double** L, double** U)
{
    for (int i = 0; i < n; ++i)
        L[i][i] = 1.0;
    for (int j = 0; j < n; ++j) {
        for (int k = 0; k < j; ++k) {
            double sum = A[j][k];
            for (int t = 0; t < k; ++t)
                sum -= L[j][t] * U[t][k];
            L[j][k] = sum / U[k][k];
        }
        for (int k = j; k < n; ++k) {
            double sum = A[j][k];
            for (int t = 0; t < j; ++t)
                sum -= L[j][t] * U[t][k];
            U[j][k] = sum;
        }
    }
}

// b must already be in the row order of the factors, as lu_solver's pb is. L's diagonal is divided
// by, so it need not be 1. A given z needs n entries and receives the forward solution.
void fem_MSolver::lu_decomposition_solver(int n, double** L, double** U, const double* b, double* x,
                                          double* z)
{
    if (n <= 0)
        return;
    std::vector<double> own;
    if (z == nullptr) {
        own.assign(n, 0.0);
        z = own.data();
    }
    for (int i = 0; i < n; ++i) {
        double sum = b[i];
        for (int j = 0; j < i; ++j)
            sum -= L[i][j] * z[j];
        z[i] = sum / L[i][i];
    }
    for (int i = n - 1; i >= 0; --i) {
        double sum = z[i];
        for (int j = i + 1; j < n; ++j)
            sum -= U[i][j] * x[j];
        x[i] = sum / U[i][i];
    }
}
