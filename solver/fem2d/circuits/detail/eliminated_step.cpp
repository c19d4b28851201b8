/*
 * Turns one backward-Euler step into a dense system in the currents alone, so that repeated steps
 * reuse stored arrays and never touch the field matrix again. The public constructors obtain y
 * first, from their own factorisation or from the caller, and then call reduce, which gets Z
 * column by column and factors the m x m circuit matrix. After that, solve finds the currents by
 * substitution and passes them to field, which rebuilds the field values. The stored arrays hold
 * for one K, G, s, d and dt; a change in one of them needs a new object.
 */
#include "circuits/detail/eliminated_step.h"

#include "Fem_Matrix.h"
#include "fem_MSolver.h"
#include "yException2D.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace planix_circuits {

namespace {

constexpr int kSingularType = 11;
constexpr int kSingularCode = 34;
// The MUMPS instance of a matrix factorised once; ended on every way out.
class Factorised {
public:
    explicit Factorised(Fem_Matrix* a) : a_(a) { fem_MSolver().set_mumps_struc(a, s_); }
    ~Factorised() { fem_MSolver().mumps_end(s_); }
    Factorised(const Factorised&) = delete;
    Factorised& operator=(const Factorised&) = delete;
    // out = A^-1 in (n values), through the matrix's right-hand side.
    void solve(const double* in, double* out)
    {
        // The matrix's right-hand side is both input and output of the MUMPS solve, so each call
        // overwrites it; whoever needs the old values must copy them first.
        std::copy_n(in, a_->dim, a_->rhs);
        fem_MSolver().mumps_compute(s_);
        std::copy_n(a_->rhs, a_->dim, out);
    }

private:
    Fem_Matrix* a_;
    DMUMPS_STRUC_C s_{};
};

double dot(const double* u, const double* v, int n)
{
    double sum = 0.0;
    for (int q = 0; q < n; ++q)
        sum += u[q] * v[q];
    return sum;
}

// In-place LU with partial pivoting of the m x m row-major a; false when a
// pivot is zero or not finite.
bool factor_lu(std::vector<double>& a, std::vector<int>& pivot, int m)
{
    // Multipliers replace the eliminated entries below the diagonal and U stays on and above it.
    // For rows (2, 1) and (4, 6), column 0 picks row 1, so pivot[0] = 1 and the rows become (4, 6)
    // and (2, 1); the multiplier 2 / 4 = 0.5 is stored and the last entry becomes 1 - 0.5 * 6 =
    // -2.
    for (int c = 0; c < m; ++c) {
        int p = c;
        for (int r = c + 1; r < m; ++r)
            if (std::abs(a[r * m + c]) > std::abs(a[p * m + c]))
                p = r;
        pivot[c] = p;
        // The swap covers the whole row, multipliers of earlier columns included, which lets solve
        // apply all interchanges before it eliminates.
        if (p != c)
            for (int j = 0; j < m; ++j)
                std::swap(a[c * m + j], a[p * m + j]);
        const double d = a[c * m + c];
        if (d == 0.0 || !std::isfinite(d))
            return false;
        for (int r = c + 1; r < m; ++r) {
            const double f = a[r * m + c] / d;
            a[r * m + c] = f;
            for (int j = c + 1; j < m; ++j)
                a[r * m + j] -= f * a[c * m + j];
        }
    }
    return true;
}

} // namespace

// The other constructors delegate here for the array sizes. The cast precedes each product, so n *
// m is formed in size_t and not in int.
EliminatedStep::EliminatedStep(const CoupledSystem& cs)
    : n_(cs.n), m_(cs.m), y_(static_cast<std::size_t>(cs.n)),
      Z_(static_cast<std::size_t>(cs.n) * cs.m), Gy_(static_cast<std::size_t>(cs.m)),
      lu_(static_cast<std::size_t>(cs.m) * cs.m), pivot_(static_cast<std::size_t>(cs.m))
{
}

EliminatedStep::EliminatedStep(CoupledSystem& cs, RowArray& R, RowArray& L, double s, double d,
                               double dt)
    : EliminatedStep(cs)
{
    // Without field unknowns there is nothing to factorise, and reduce calls solve_field only for
    // n > 0, so the empty function is not invoked.
    if (n_ <= 0) {
        reduce(cs, R, L, s, d, dt, nullptr);
        return;
    }
    Fem_Matrix* K = cs.K.get();
    // Every solve below goes through K->rhs, so b is kept here and copied back once the MUMPS
    // instance has ended.
    const std::vector<double> b(K->rhs, K->rhs + n_);
    {
        Factorised factor(K);
        const auto solve_field = [&](const double* in, double* out) { factor.solve(in, out); };
        // y must be ready before reduce, which forms d G y / dt from it.
        solve_field(b.data(), y_.data());
        reduce(cs, R, L, s, d, dt, solve_field);
    }
    std::copy(b.begin(), b.end(), K->rhs);
}

EliminatedStep::EliminatedStep(CoupledSystem& cs, RowArray& R, RowArray& L, double s, double d,
                               double dt, std::vector<double> y,
                               const std::function<void(const double*, double*)>& solve_field)
    : EliminatedStep(cs)
{
    // The length is checked before the move, since reduce and field read n values from y.
    if (y.size() != y_.size())
        throw yException2D(kSingularType, kSingularCode,
                           "Field-circuit solver: %d field values for %d unknowns",
                           static_cast<int>(y.size()), n_);
    y_ = std::move(y);
    reduce(cs, R, L, s, d, dt, solve_field);
}

void EliminatedStep::reduce(CoupledSystem& cs, RowArray& R, RowArray& L, double s, double d,
                            double dt,
                            const std::function<void(const double*, double*)>& solve_field)
{
    const int n = n_, m = m_;
    if (n > 0) {
        std::vector<double> sg(static_cast<std::size_t>(n));
        // Scaling row k of G by s before the solve makes the result column k of Z directly; this
        // loop costs m field solves.
        for (int k = 0; k < m; ++k) {
            for (int q = 0; q < n; ++q)
                sg[static_cast<std::size_t>(q)] = s * cs.G[k][q];
            solve_field(sg.data(), Z_.data() + static_cast<std::size_t>(k) * n);
        }
    }
    for (int j = 0; j < m; ++j) {
        Gy_[static_cast<std::size_t>(j)] = d * dot(cs.G[j], y_.data(), n) / dt;
        for (int k = 0; k < m; ++k)
            lu_[static_cast<std::size_t>(j) * m + k] =
                d * dot(cs.G[j], Z_.data() + static_cast<std::size_t>(k) * n, n) / dt;
        // The diagonal term is added after the inner loop, which assigns and would wipe it out.
        // With L = 0.02, dt = 0.01 and R = 1 the circuit adds 2 + 1 = 3 to its own entry.
        lu_[static_cast<std::size_t>(j) * m + j] += L[j][j] / dt + R[j][j];
    }
    if (!factor_lu(lu_, pivot_, m))
        throw yException2D(kSingularType, kSingularCode,
                           "Field-circuit solver: the circuit equations of the step are singular");
}

void EliminatedStep::solve(const double* r, double* x) const
{
    const int n = n_, m = m_;
    // The currents are worked out in place in the tail of x, so x needs room for n + m values.
    double* i = x + n;
    for (int k = 0; k < m; ++k)
        i[k] = r[k] - Gy_[static_cast<std::size_t>(k)];
    // The interchanges run in the order in which the factorisation made them. In the example of
    // factor_lu, (4, 16) becomes (16, 4), elimination gives 4 - 0.5 * 16 = -4, and back
    // substitution yields -4 / -2 = 2 and (16 - 6 * 2) / 4 = 1.
    for (int c = 0; c < m; ++c)
        std::swap(i[c], i[pivot_[static_cast<std::size_t>(c)]]);
    for (int c = 0; c < m; ++c)
        for (int r2 = c + 1; r2 < m; ++r2)
            i[r2] -= lu_[static_cast<std::size_t>(r2) * m + c] * i[c];
    for (int c = m - 1; c >= 0; --c) {
        for (int j = c + 1; j < m; ++j)
            i[c] -= lu_[static_cast<std::size_t>(c) * m + j] * i[j];
        i[c] /= lu_[static_cast<std::size_t>(c) * m + c];
    }
    field(i, x);
}

// Only the first n values of x are written, and they are overwritten before i is read; i may
// therefore follow them in the same array, as in solve, but must not overlap them.
void EliminatedStep::field(const double* i, double* x) const
{
    const int n = n_;
    std::copy(y_.begin(), y_.end(), x);
    for (int k = 0; k < m_; ++k) {
        const double* z = Z_.data() + static_cast<std::size_t>(k) * n;
        for (int q = 0; q < n; ++q)
            x[q] += z[q] * i[k];
    }
}

} // namespace planix_circuits
