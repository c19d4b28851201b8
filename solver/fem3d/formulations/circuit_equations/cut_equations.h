// The elimination of the cut constraints of the edge (dual) formulations
// (the coil-link equations of the source panels) from the matrix, and the
// eliminated unknowns' values after the solve.
#pragma once

#include <vector>

class Fem_LinEqn;
class Fem_Matrix;

namespace voluna::detail {

// Eliminates x_d = b - sum c_l x_l (d each equation's first dof) from the
// first value set: row d becomes x_d = b. With second_set the same from
// the second value set (an equation's values are real), row d left 0.
// An entry the pattern lacks throws yException3D (11, 22) naming the
// equation.
void eliminate_cut_equations(Fem_Matrix& m, const std::vector<Fem_LinEqn*>& equations,
                             bool second_set);

// x_d = b - sum c_l x_l for every equation, on the solved values.
template <class T> void update_eliminated(const std::vector<Fem_LinEqn*>& equations, T* x);

} // namespace voluna::detail
