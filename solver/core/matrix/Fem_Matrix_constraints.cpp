// Fem_Matrix: elimination of linear constraint equations and conversion of
// symmetric storage into the profile (skyline) form. Eliminating dof s moves
// each coupling a_ks onto the other dofs of its equation,
// a_k,dof[m] -= coeff[m] a_ks and b_k -= a_ks rhs, then leaves x_s = 0.
#include "Fem_Matrix.h"

#include "Fem_LinEqn.h"
#include "detail/matrix_checks.h"
#include "yExceptionLib.h"

#include <algorithm>
#include <cstdio>

using corvex_detail::require_index;

namespace {

constexpr const char* kConstraintPrinted = " Adding constraint equation failed.\n";
constexpr const char* kConstraintMessage = "Adding constraint equation failed.";
constexpr int kConstraintType = 21;
constexpr int kConstraintCode = 1052005;

[[noreturn]] void throw_constraint_failed()
{
    throw yExceptionLib(kConstraintType, kConstraintCode, "%s", kConstraintMessage);
}

// Moves the coupling d of row k with the eliminated dof onto the equation's
// other dofs. False when a target position is not in the pattern.
bool move_coupling(Fem_Matrix& m, const Fem_LinEqn& eq, int k, double d)
{
    for (int t = 1; t < eq.ndof; ++t)
        if (m.add_term(k, eq.dof[t], -eq.coeff[t] * d) == 0)
            return false;
    return true;
}

// Step 1: the couplings stored in the rows above s, column s.
void eliminate_column(Fem_Matrix& m, const Fem_LinEqn& eq, int s)
{
    for (int k = 0; k < s; ++k) {
        const int* first = m.col_index + m.row_start[k];
        const int* last = m.col_index + m.row_start[k + 1];
        const int* hit = std::find(first, last, s);
        if (hit == last)
            continue;
        double& entry = m.terms[hit - m.col_index];
        const double d = entry;
        entry = 0.0;
        if (d == 0.0) // a NaN coupling is moved like any non-zero one
            continue;
        if (!move_coupling(m, eq, k, d)) {
            std::printf("%s", kConstraintPrinted);
            m.matrix_equation_print(k);
            throw_constraint_failed();
        }
        m.rhs[k] -= d * eq.rhs;
    }
}

// Step 2: the couplings stored in row s itself, moved even when zero.
void eliminate_row(Fem_Matrix& m, const Fem_LinEqn& eq, int s)
{
    const int end = m.row_start[s + 1];
    for (int p = m.row_start[s]; p < end; ++p) {
        const int e = m.col_index[p];
        require_index("Fem_Matrix::add_constraint", "column", e, m.dim);
        const double d = m.terms[p];
        m.terms[p] = 0.0;
        if (!move_coupling(m, eq, e, d)) {
            std::printf("%s", kConstraintPrinted);
            throw_constraint_failed();
        }
        m.rhs[e] -= d * eq.rhs;
    }
}

} // namespace

void Fem_Matrix::add_constraint(std::vector<Fem_LinEqn*> eqs)
{
    constexpr const char* op = "Fem_Matrix::add_constraint";
    if (coo || !symmetric)
        corvex_detail::throw_storage_error(op, "symmetric");
    for (const Fem_LinEqn* eq : eqs) {
        if (eq == nullptr || eq->ndof < 1)
            continue;
        const int s = eq->dof[0];
        require_index(op, "eliminated dof", s, dim);
        eliminate_column(*this, *eq, s);
        eliminate_row(*this, *eq, s);
        diagonal[s] = 1.0;
        rhs[s] = 0.0;
    }
}

// Column j of the profile holds rows j - reach_j .. j, the diagonal last;
// the reach is the largest c - i over the stored entries (i, c) with c = j.
void Fem_Matrix::matrix_to_profile(Fem_Matrix* profile)
{
    constexpr const char* op = "Fem_Matrix::matrix_to_profile";
    if (coo)
        corvex_detail::throw_storage_error(op, "symmetric");
    const int n = dim;
    for (int i = 0; i < n; ++i)
        for (int k = row_start[i]; k < row_start[i + 1]; ++k)
            if (col_index[k] <= i || col_index[k] >= n)
                corvex_detail::throw_index_error(op, "upper column", col_index[k], n);

    int* starts = new int[n + 1]();
    for (int i = 0; i < n; ++i)
        for (int k = row_start[i]; k < row_start[i + 1]; ++k)
            starts[col_index[k] + 1] = std::max(starts[col_index[k] + 1], col_index[k] - i);
    for (int i = 0; i < n; ++i)
        starts[i + 1] += starts[i] + 1;
    const int length = starts[n];

    double* values = new double[length]();
    for (int j = 0; j < n; ++j) {
        values[starts[j + 1] - 1] = diagonal[j];
        for (int k = row_start[j]; k < row_start[j + 1]; ++k) {
            const int c = col_index[k];
            values[starts[c + 1] - 1 - (c - j)] = terms[k];
        }
    }
    double* profile_rhs = new double[n]();
    std::copy(rhs, rhs + n, profile_rhs);

    profile->row_start = starts;
    profile->terms = values;
    profile->rhs = profile_rhs;
    profile->size = length;
    profile->dim = n;
}
