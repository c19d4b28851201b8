// Plane-elastic stiffness of the P1 triangle: constant strain, so
// K = B^T E B * area with the 3 x 6 strain-displacement matrix B built from
// the physical gradients of N0..N2.
#include "fem2d_elementary_matrix_mech.h"

#include "fem2d_Basis.h"
#include "fem_Material.h"

namespace {

constexpr double kRefGradientMatrixMech[3][2] = {{-1, -1}, {1, 0}, {0, 1}};

}  // namespace

fem2d_elementary_matrix_mech::fem2d_elementary_matrix_mech(short property_, fem2d_Triangle* triangle,
                                                           const fem2d_Basis& basis_, double length_unit_,
                                                           int mode, double** elm_mtx_)
    : fem2d_elementary_matrix(property_, triangle, basis_, 1.0, length_unit_, mode, elm_mtx_)
{
    const double u2 = length_unit * length_unit;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            elasticity[i][j] = material->get_material(property, i, j) * u2;
    if (mode == 1) {
        jacobian.inv_product_inv();
        factor *= u2;
    }
}

void fem2d_elementary_matrix_mech::stiffness_matrix()
{
    set_shape(size, size);
    for (int i = 0; i < 3; ++i)
        for (int m = 0; m < 2; ++m)
            gradient[i][m] += jacobian.jinv[m][0] * kRefGradientMatrixMech[i][0] + jacobian.jinv[m][1] * kRefGradientMatrixMech[i][1];
    for (int i = 0; i < 3; ++i) {
        const double gx = gradient[i][0], gy = gradient[i][1];
        strain[0][2 * i] = gx;
        strain[0][2 * i + 1] = 0.0;
        strain[1][2 * i] = 0.0;
        strain[1][2 * i + 1] = gy;
        strain[2][2 * i] = gy;
        strain[2][2 * i + 1] = gx;
    }
    double stress[3][6];  // E B
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 6; ++j)
            stress[k][j] = elasticity[k][0] * strain[0][j] + elasticity[k][1] * strain[1][j] +
                           elasticity[k][2] * strain[2][j];
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
            elm_mtx[i][j] = (strain[0][i] * stress[0][j] + strain[1][i] * stress[1][j] + strain[2][i] * stress[2][j]) *
                            det / 2.0;
}
