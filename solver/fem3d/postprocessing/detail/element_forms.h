// Small shared steps of the post-processing integrals: reading a value array
// that may be absent, bilinear forms over the leading block of an element
// matrix, the element volume, the B-H curve of a nonlinear element and the
// reference tables a workspace reads.
#pragma once

class Fem3d_Sys;
class Fem_Spline;
class fem3d_Element;
class fem3d_Tetra;
class fem3d_elementary_matrix;

namespace voluna::detail {

inline double at(const double* values, int i)
{
    return values ? values[i] : 0.0;
}

// x^T A y over the leading n x m block of the element matrix.
double form(double** a, const double* x, int n, const double* y, int m);
bool any_nonzero(const double* v, int n);
// The element volume in mesh units, stored on the element when unset:
// |det J| / 6 of the first four corners of a tetrahedron, the affine map's
// volume of a prism or hexahedron.
double element_volume(fem3d_Element& el);
// The constant field of a nonlinear element: at the corner (0, 0, 0) of a
// tetrahedron (whose first-order fields are constant), at the centre of a
// prism or hexahedron. Mesh units; absent arrays count as zeros.
void element_curl(fem3d_Element& el, const double* edge, double out[3]);
void element_one_form(fem3d_Element& el, const double* nodal, const double* nodal_edge, const double* edge,
                      double out[3]);
// B-H spline `index` of the element's material; a missing one throws
// yException3D (11, 1050016) naming the domain.
const Fem_Spline& bh_spline(const fem3d_Element& el, int index);
// The element's tetrahedron record; other kinds throw yException3D (11, 0)
// "<what> of a prism or hexahedron element <id>: not available in this build".
fem3d_Tetra& tetrahedron_of(const fem3d_Element& el, const char* what);
// Gives the workspace the system's reference table of the element's kind;
// a system without it throws yException3D (11, 1050016).
void attach_tables(fem3d_elementary_matrix& em, const fem3d_Element& el, Fem3d_Sys& sys);
// Throws yException3D (11, 1050016) unless the system holds the reference
// tables of the three element kinds.
void require_tables(const Fem3d_Sys& sys, const char* what);
inline const char* text_or_empty(const char* s)
{
    return s ? s : "";
}

} // namespace voluna::detail
