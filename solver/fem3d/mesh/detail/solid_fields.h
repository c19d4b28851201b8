// Fields of prisms and hexahedra at a point of their reference element:
// the gradient of the nodal values, the edge (one-form) field and its curl,
// with the edge and nodal functions of the reference tables (prism: unit
// triangle times -1/2 <= zeta <= 1/2; hexahedron: [-1, 1]^3). Both maps are
// affine (a prism extruded along z, an axis-aligned brick), so the
// transforms use one Jacobian J: grad = J^-T grad_ref, edge field = J^-T w,
// curl = J curl_ref / det J. Results are in mesh units, like the
// tetrahedron evaluators.
#pragma once

#include "fem3d_Element.h"

namespace voluna::detail {

// +1 when the element's local edge k runs along its global edge, -1 when
// against it: the local coefficient of the edge function is this sign times
// the global edge value.
double edge_orientation(const fem3d_Element& el, int k);
// The sign the assembly applies to local edge k: the orientation of a
// prism's edge; +1 for tetrahedra and hexahedra, whose local edges follow
// their global edges by construction.
inline double local_edge_sign(const fem3d_Element& el, int k)
{
    return el.kind == 1 ? edge_orientation(el, k) : 1.0;
}

// Local coordinates of the element's centre (kind 0, 1 or 2).
const double* reference_centre(int kind);

// Gradient of the nodal values (by point id; null: none) plus the edge field
// of the edge values (by edge index; null: none) of a prism or hexahedron.
// Throws yException3D (type 1, code 1) for another kind or a flat element.
void solid_one_form_field(const fem3d_Element& el, const double ref[3], const double* nodal,
                          const double* edge, double out[3]);
// Curl of the edge field of a prism or hexahedron.
void solid_curl_field(const fem3d_Element& el, const double ref[3], const double* edge,
                      double out[3]);
// Volume (mesh units) of a prism or hexahedron: |det J| times the
// reference volume.
double solid_volume(const fem3d_Element& el);
// Area vector (mesh units) of local facet k of a prism along the flux of
// its face function: (p1 - p0) x (p2 - p0) / 2 of the triangles (0, 1, 2)
// and (3, 4, 5); on a side (a, b, a', b') of the table (a' - b) x (b' - a)
// / 2, which points along (a' - a) x (b - a). The side's facet record
// may hold its points in another order, and its normal the other way.
void prism_facet_area_vector(const fem3d_Element& el, int k, double out[3]);
// Solid angles (in the tetrahedron's unit: steradians times 180 / pi) of
// the corners of a prism or hexahedron, where three edges meet.
void solid_corner_angles(const fem3d_Element& el, double* angles);

// Fields at the centre of an element of any kind, in mesh units: the edge
// field plus the gradient of the nodal values (mid_edge: the second-order
// nodal values of a tetrahedron; each array may be null), and the curl of
// the edge field plus the facet field of the facet values (tetrahedra) and
// of the facets' link values. A prism or hexahedron whose facets carry
// links throws yException3D (11, 0) "not available in this build".
void centre_one_form(fem3d_Element& el, const double* nodal, const double* mid_edge,
                     const double* edge, double out[3]);
void centre_two_form(fem3d_Element& el, const double* edge, const double* facet, double out[3]);
// The corner weights of nodal means (solid angles, as above), n_vertices of them.
void corner_angles(fem3d_Element& el, double* angles);

} // namespace voluna::detail
