// Plane-elastic stiffness of the P1 triangle: constant strain, so
// K = B^T E B * area with the 3 x 6 strain-displacement matrix B built from
// the physical gradients of N0..N2.
#include "fem2d_elementary_matrix_mech.h"

#include "detail/p1_stiffness.h"
#include "fem2d_Basis.h"
#include "fem_Material.h"

fem2d_elementary_matrix_mech::fem2d_elementary_matrix_mech(short property_,
                                                           fem2d_Triangle* triangle,
                                                           const fem2d_Basis& basis_,
                                                           double length_unit_, int mode,
                                                           double** elm_mtx_)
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
    planix_detail::p1_elastic_stiffness(jacobian.jinv, det, elasticity, gradient, strain, elm_mtx);
}
