// The secant evaluation of a saturable element's permeability from its
// field strength: H from the nodal potential, the edge-borne values and the
// edge values at a local point of its tetrahedron; h = |H| / L; (B, dB/dH)
// from the material's first B-H curve (continued at the vacuum slope beyond
// its table, detail/saturation_curve.h); mu = B / h, mu' = (dB/dH - mu) / h
// and the tangent factor x = mu' / mu^2 / h / L^3. Zero field takes the
// curve's slope at H = 0 (the limit of B / h) and no tangent.
#pragma once

class Fem_Spline;
class fem3d_Element;

namespace voluna::detail {

struct FieldSecant {
    double h = 0.0;   // |H| in A/m
    double mu = 0.0;  // B / h
    double x = 0.0;   // the tangent factor
    double dmu = 0.0; // mu'
};

// The first B-H curve of the element's material; a material without it
// throws yException3D naming the domain and material.
const Fem_Spline& first_bh_curve(const fem3d_Element* el);
// The element must be a tetrahedron (its tetra record is read). A curve
// giving a permeability that is not positive and finite throws.
FieldSecant field_secant(const fem3d_Element* el, const double* nodal, const double* edge_nodal,
                         const double* edge, double L, double xi, double eta, double zeta);

} // namespace voluna::detail
