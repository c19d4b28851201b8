// The inverse of a 3 x 3 material tensor (a permeability, conductivity or
// permittivity, or a plane elasticity matrix; row by row) by its cofactors
// over the determinant. Header-only: Planix and Voluna both invert them,
// and each refuses a singular tensor through its own error path.
#pragma once

#include <cmath>

namespace corvex {

// r = t^-1 and true; false (r untouched) when the determinant is not
// finite or |det t| is not above tolerance * (max |t_ij|)^3, a test that
// the tensor's units do not decide. Tolerance 0 refuses det t = 0 alone.
inline bool invert3(const double t[3][3], double tolerance, double r[3][3])
{
    double cofactor[3][3]; // transposed: the adjugate
    double size = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            cofactor[j][i] = t[i1][j1] * t[i2][j2] - t[i1][j2] * t[i2][j1];
            size = std::fmax(size, std::fabs(t[i][j]));
        }
    const double det =
        t[0][0] * cofactor[0][0] + t[0][1] * cofactor[1][0] + t[0][2] * cofactor[2][0];
    const double bound = tolerance > 0.0 ? tolerance * size * size * size : 0.0;
    if (!std::isfinite(det) || !(std::fabs(det) > bound))
        return false;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = cofactor[i][j] / det;
    return true;
}

} // namespace corvex
