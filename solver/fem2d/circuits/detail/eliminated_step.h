// Backward-Euler steps of the field-circuit system on a fixed mesh with the
// field block eliminated. The field rows K a - s G^T i = b give
// a = y + Z i with y = K^-1 b and Z = s K^-1 G^T (m + 1 substitutions of K,
// factorised once in symmetric form); the circuit rows
// (d G a + L i) / dt + R i = r, d the depth the circuits see, then reduce
// to the m x m system (L / dt + R + d G Z / dt) i = r - d G y / dt. A step
// costs O(n m) and no substitution; the result is that of the coupled
// matrix to rounding. A Newton pass is eliminated the same way, K its
// Jacobian and y its field residual's solve.
#pragma once

#include "circuits/detail/field_circuit_steps.h"

#include <functional>
#include <vector>

namespace planix_circuits {

class EliminatedStep {
public:
    // cs holds K with the field sources b as its right-hand side (restored
    // on return) and the coupling rows G; s is the mesh's length unit and d
    // the depth. A singular circuit system throws yException2D (11, 34).
    EliminatedStep(CoupledSystem& cs, RowArray& R, RowArray& L, double s, double d, double dt);
    // The same with K factorised by the caller: y = K^-1 b given, and
    // solve_field(in, out) giving out = K^-1 in (n values each).
    EliminatedStep(CoupledSystem& cs, RowArray& R, RowArray& L, double s, double d, double dt,
                   std::vector<double> y,
                   const std::function<void(const double*, double*)>& solve_field);

    // x = (a, i) for the circuit right-hand sides r (m values).
    void solve(const double* r, double* x) const;
    // The field a = y + Z i of the currents i (m values) into x (n values).
    void field(const double* i, double* x) const;

private:
    explicit EliminatedStep(const CoupledSystem& cs);
    // Z from solve_field, then the reduced circuit system and its LU.
    void reduce(CoupledSystem& cs, RowArray& R, RowArray& L, double s, double d, double dt,
                const std::function<void(const double*, double*)>& solve_field);

    int n_, m_;
    std::vector<double> y_;  // K^-1 b
    std::vector<double> Z_;  // column k of Z at k n
    std::vector<double> Gy_; // d G y / dt
    std::vector<double> lu_; // LU of the circuit system, row-major
    std::vector<int> pivot_;
};

} // namespace planix_circuits
