// Products and conjugate-gradient solves on a borrowed compressed-row matrix.
#include "fem2d_SparseMatrix.h"

#include "fem2d_MatrixUtil.h"

#include <cmath>
#include <vector>

// x and y must not overlap, because y[i] is stored while later rows still read x. A row without
// entries gives 0.
void fem2d_SparseMatrix::multiply(const double* x, double* y) const
{
    for (int i = 0; i < n; ++i) {
        double sum = 0.0;
        for (int p = row_start[i]; p < row_start[i + 1]; ++p)
            sum += value[p] * x[column[p]];
        y[i] = sum;
    }
}

// Needs a symmetric positive definite matrix. x is the starting guess on entry and the solution on
// return. The result is the number of updates made, and the tolerance is an absolute bound on the
// residual norm, not relative to b.
int fem2d_SparseMatrix::cg_solve(double* x, const double* b, int max_iterations,
                                 double tolerance) const
{
    std::vector<double> r(n), p(n, 0.0), q(n);
    multiply(x, r.data());
    vector_axpby(1.0, b, -1.0, r.data(), n); // r = b - A x
    double previous = 0.0;
    int i = 0;
    for (;; ++i) {
        const double d = vector_dot(r.data(), r.data(), n);
        // Testing before the update lets a good starting guess return 0 with x untouched. With a
        // positive tolerance it also leaves before a zero residual could reach the divisions
        // below.
        if (std::sqrt(d) < tolerance || i == max_iterations)
            break;
        // The first pass has no previous residual, so the factor 0 makes p equal to r.
        vector_axpby(1.0, r.data(), i > 0 ? d / previous : 0.0, p.data(), n);
        multiply(p.data(), q.data());
        const double alpha = d / vector_dot(p.data(), q.data(), n);
        vector_axpby(alpha, p.data(), 1.0, x, n);
        // Updates the residual from q, which saves a second matrix product per pass.
        vector_axpby(-alpha, q.data(), 1.0, r.data(), n);
        previous = d;
    }
    return i;
}

// Multiplies by A twice where the normal equations need the transpose, so it relies on A being
// symmetric. The tolerance bounds the norm of A (b - A x), not that of b - A x.
int fem2d_SparseMatrix::cg_normal_solve(double* x, const double* b, int max_iterations,
                                        double tolerance) const
{
    std::vector<double> r(n), p(n, 0.0), q(n), w(n);
    multiply(x, w.data());
    vector_axpby(1.0, b, -1.0, w.data(), n); // w = b - A x
    multiply(w.data(), r.data());            // r = A (b - A x)
    double previous = 0.0;
    int i = 0;
    for (;; ++i) {
        const double d = vector_dot(r.data(), r.data(), n);
        if (std::sqrt(d) < tolerance || i == max_iterations)
            break;
        vector_axpby(1.0, r.data(), i > 0 ? d / previous : 0.0, p.data(), n);
        // w can be reused as scratch, since the starting residual it held is already folded into
        // r.
        multiply(p.data(), w.data());
        multiply(w.data(), q.data()); // q = A (A p)
        const double alpha = d / vector_dot(p.data(), q.data(), n);
        vector_axpby(alpha, p.data(), 1.0, x, n);
        vector_axpby(-alpha, q.data(), 1.0, r.data(), n);
        previous = d;
    }
    return i;
}
