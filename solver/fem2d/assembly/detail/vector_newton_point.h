// The working point of one triangle in a Newton pass of the vector form:
// the stiffness coefficient handed to its element matrix (0: its
// material's own) and the coefficient xn of its Newton term, read from the
// region's B-H curve at the triangle's |B|. Shared by the assembly loop of
// rank 0 and the passes that every rank assembles.
#pragma once

class fem2d_matrix_equation;
class fem2d_Triangle;

namespace planix_detail {

struct VectorNewtonPoint {
    double coefficient = 0.0;
    double xn = 0.0;
};

// At the equation's nodal solution; a sample >= 0 stores the reluctivity
// in the triangle's table, as the assembly does. Throws yException2D for a
// nonlinear region without material or curve.
VectorNewtonPoint vector_newton_point(const fem2d_matrix_equation& eq, fem2d_Triangle* t,
                                      int sample);

// The same of the scalar form (the h road's Newton passes): mu of a
// nonlinear region's permeability curve at the triangle's |H| and its xn;
// both 0 (the material's own, no Newton term) for any other region.
VectorNewtonPoint scalar_newton_point(const fem2d_matrix_equation& eq, const fem2d_Triangle* t);

// The stiffness coefficient of the field-circuit's first pass: 1 / nu of a
// nonlinear region's curve at the triangle's |B| (the saturated nu above
// the curve's limit), 0 (the material's own) for any other region.
double saturating_secant(const fem2d_matrix_equation& eq, const fem2d_Triangle* t);

// The stiffness coefficient of a linear pass on frozen permeabilities: 1 /
// the reluctivity at sample of a frozen triangle's table in a nonlinear
// region, 0 (the material's own) for any other triangle.
double frozen_permeability(const fem2d_Triangle* t, int sample);

} // namespace planix_detail
