// Plane elasticity on a P1 triangle: two displacement dofs per point, local
// order (ux, uy) of point 0, then of point 1, then of point 2. The strain
// vector is (exx, eyy, gamma_xy) with the engineering shear strain, matching
// the material's 3 x 3 plane-stress matrix (scaled here by u^2).
#pragma once

#include "fem2d_elementary_matrix.h"

class fem2d_elementary_matrix_mech : public fem2d_elementary_matrix {
public:
    double elasticity[3][3] = {}; // plane elasticity matrix times u^2
    double strain[3][6] = {};     // strain-displacement matrix of the last stiffness_matrix
    double gradient[3][2] = {};   // physical gradients of N0..N2, accumulated

    // The base object with factor 1 (the material coefficient is not looked
    // up) and the elasticity matrix of `property` (8) of the domain's material.
    fem2d_elementary_matrix_mech(short property, fem2d_Triangle* triangle, const fem2d_Basis& basis,
                                 double length_unit, int mode, double** elm_mtx);
    ~fem2d_elementary_matrix_mech() override = default;

    // n x n (n = 6 for elastic domains): int B^T E B; neither r nor c enters.
    // Accumulates `gradient`, so it is run once per object.
    void stiffness_matrix();
};
