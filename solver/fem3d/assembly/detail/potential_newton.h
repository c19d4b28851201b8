// The Newton term of a saturable scalar-potential element, shared by the
// nodal walk and the h-oriented static walk: with K the element's nodal
// stiffness at its secant permeability mu (the element matrix's
// coefficient), C its node-edge coupling and h the edges' impressed field,
// g = K phi and G = g + C h = mu int grad N . H, so that x G G^T / V (x =
// mu' / mu^2 / h / L^3, V in mesh units) is the tangent
// int (mu' / |H|) (grad N . H) (grad N . H) of the element's field, and -g
// the residual of the potential's own stiffness.
#pragma once

class Fem_Matrix;
class fem3d_Element;
class fem3d_elementary_matrix;

namespace voluna::detail {

// An element's local nodal unknowns (vertices, then edge-borne ones): DOF
// numbers (negative: none), matching factors and present values.
struct PotentialUnknowns {
    static constexpr int kMax = 20;
    int n = 0;
    int dof[kMax];
    double factor[kMax];
    double value[kMax];
};

// Stores x G G^T / V at the unknowns' rows and columns into the value set
// `tangent_set` (1 or 2, known value 0) and subtracts g from the first
// right-hand side. impressed is indexed by edge id (may be null: G = g);
// em's result rows are overwritten.
void add_potential_newton_term(const fem3d_Element& el, fem3d_elementary_matrix& em,
                               const PotentialUnknowns& u, const double* impressed, double x,
                               int tangent_set, Fem_Matrix& m);

} // namespace voluna::detail
