// Column views of the solid Jacobian: the edge columns e_j and the cofactor
// vectors c_j (c0 = e1 x e2, c1 = e2 x e0, c2 = e0 x e1), whose components
// `cross` keeps in the row order x, z, y.
#pragma once

#include "fem_Jacobian3.h"

namespace corvex::detail {

inline constexpr int kCrossRow[3] = {0, 2, 1};

// Component i (0 x, 1 y, 2 z) of c_j; rows 1 and 2 need inverse().
inline double cofactor(const fem_Jacobian3& jac, int j, int i)
{
    return jac.cross[kCrossRow[i]][j];
}

// Component m of e_j.
inline double edge(const fem_Jacobian3& jac, int j, int m)
{
    return jac.jacobian[m][j];
}

} // namespace corvex::detail
