// The elimination of the cut constraints, shared by the steady-current and
// the electrodynamic edge formulations.
#include "formulations/circuit_equations/cut_equations.h"

#include "Fem_LinEqn.h"
#include "Fem_Matrix.h"
#include "yException3D.h"

#include <complex>
#include <cstdio>
#include <utility>
#include <vector>

namespace voluna::detail {

namespace {

constexpr int kEliminationErrorType = 11;
constexpr int kEliminationErrorCode = 22;
constexpr const char* kEliminationRefused =
    "Edge formulation: constraint equation %d (dof %d) needs the matrix entry (%d, %d), "
    "which is not in the pattern";

// The real elimination on the first value set; unit_row: row d becomes
// x_d = b, else it is left 0.
void eliminate_first_set(Fem_Matrix& m, const std::vector<Fem_LinEqn*>& equations, bool unit_row)
{
    // Counts from 1 and appears only in the refusal message, to name the equation.
    int number = 0;
    for (const Fem_LinEqn* e : equations) {
        ++number;
        const int d = e->dof[0];
        // Tested before the row is touched, because d indexes row_start, diagonal and rhs below.
        if (d < 0 || d >= m.dim)
            throw yException3D(kEliminationErrorType, kEliminationErrorCode, kEliminationRefused,
                               number, d, d, d);
        const double b = e->rhs;
        // Substitutes x_d in row k, where a is the coefficient of x_d. With b = 5, one further dof
        // of coefficient -1 and a = 2, entry (k, l) gains 2 and the right-hand side loses 10.
        const auto move = [&](int k, double a) {
            for (int l = 1; l < e->ndof; ++l)
                if (m.add_term(k, e->dof[l], -e->coeff[l] * a) == 0)
                    throw yException3D(kEliminationErrorType, kEliminationErrorCode,
                                       kEliminationRefused, number, d, k, e->dof[l]);
            m.add_rhs(k, -a * b);
        };
        // Column d is gathered in two parts: the rows above d are searched for it here, and row d
        // is then read as the rest of the column by symmetry. The diagonal lies outside both
        // loops.
        for (int j = 0; j < d; ++j)
            for (int k = m.row_start[j]; k < m.row_start[j + 1]; ++k) {
                if (m.col_index[k] != d)
                    continue;
                const double a = m.terms[k];
                m.terms[k] = 0.0;
                if (a != 0.0)
                    move(j, a);
            }
        for (int k = m.row_start[d]; k < m.row_start[d + 1]; ++k) {
            const double a = m.terms[k];
            m.terms[k] = 0.0;
            if (a != 0.0)
                move(m.col_index[k], a);
        }
        // Leaving row d empty in the second set means that the first set plus any multiple of the
        // second still reads x_d = b.
        m.diagonal[d] = unit_row ? 1.0 : 0.0;
        m.rhs[d] = unit_row ? b : 0.0;
    }
}

} // namespace

void eliminate_cut_equations(Fem_Matrix& m, const std::vector<Fem_LinEqn*>& equations,
                             bool second_set)
{
    if (!second_set) {
        eliminate_first_set(m, equations, true);
        return;
    }
    // The second set through the same steps: its arrays in the first
    // set's places, and back.
    const auto swap_sets = [&] {
        // Only the values trade places. row_start and col_index stay, so both sets must share one
        // pattern.
        std::swap(m.terms, m.terms2);
        std::swap(m.diagonal, m.diagonal2);
        std::swap(m.rhs, m.rhs2);
    };
    swap_sets();
    try {
        eliminate_first_set(m, equations, false);
    } catch (...) {
        // Without this a refusal would reach the caller with the two sets exchanged.
        swap_sets();
        throw;
    }
    swap_sets();
}

template <class T> void update_eliminated(const std::vector<Fem_LinEqn*>& equations, T* x)
{
    for (const Fem_LinEqn* e : equations) {
        // coeff[0] is not read, so the first dof's coefficient counts as 1. Values are written in
        // place and in list order.
        T value = e->rhs;
        for (int l = 1; l < e->ndof; ++l)
            value -= e->coeff[l] * x[e->dof[l]];
        x[e->dof[0]] = value;
    }
}

// The template's body is in this source file, so other callers can link only against the types
// instantiated here.
template void update_eliminated<double>(const std::vector<Fem_LinEqn*>&, double*);
template void update_eliminated<std::complex<double>>(const std::vector<Fem_LinEqn*>&,
                                                      std::complex<double>*);

} // namespace voluna::detail
