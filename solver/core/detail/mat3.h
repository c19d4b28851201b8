// Small fixed-size 3 x 3 kernels shared by the solid Jacobian's files. No
// argument may alias the output.
#pragma once

namespace corvex::detail {

// c = a b
inline void mat3_product(const double a[3][3], const double b[3][3], double c[3][3])
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            c[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
}

// c = a^T b
inline void mat3_product_tn(const double a[3][3], const double b[3][3], double c[3][3])
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            c[i][j] = a[0][i] * b[0][j] + a[1][i] * b[1][j] + a[2][i] * b[2][j];
}

// out = k^T m k
inline void mat3_congruence(const double k[3][3], const double m[3][3], double out[3][3])
{
    double mk[3][3];
    mat3_product(m, k, mk);
    mat3_product_tn(k, mk, out);
}

// out = factor (t + t^T)
inline void mat3_symmetrize(const double t[3][3], double factor, double out[3][3])
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out[i][j] = factor * (t[i][j] + t[j][i]);
}

inline void mat3_copy(const double a[3][3], double out[3][3])
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out[i][j] = a[i][j];
}

inline void mat3_zero(double a[3][3])
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            a[i][j] = 0.0;
}

} // namespace corvex::detail
