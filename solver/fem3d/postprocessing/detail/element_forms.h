// Small shared steps of the post-processing integrals: reading a value array
// that may be absent, bilinear forms over the leading block of an element
// matrix, the element volume, the B-H curve of a nonlinear element and the
// reference tables a workspace reads.
#pragma once

class Fem3d_Mesh;
class Fem3d_Sys;
class Fem_Spline;
class fem3d_Element;
class fem3d_Solution;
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
void element_one_form(fem3d_Element& el, const double* nodal, const double* nodal_edge,
                      const double* edge, double out[3]);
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
// Real and imaginary value arrays of one integral; `pair` and `pair_imag`
// hold the first and second facet-pair values (null: none).
struct PhaseArrays {
    const double *nodal, *nodal_imag, *nodal_edge, *nodal_edge_imag, *edge, *edge_imag, *source,
        *source_imag, *facet, *facet_imag;
    const double* const* pair;
    const double* const* pair_imag;
};

// The arrays of a solution record, or of the mesh lists when s is null.
PhaseArrays phase_arrays(const fem3d_Solution* s, const Fem3d_Mesh& mesh);
// The imaginary arrays in the real places (no imaginary part left).
PhaseArrays imaginary_part(const PhaseArrays& a);
inline double at_phase(const double* re, const double* im, int i, double c, double s)
{
    return c * at(re, i) + (im ? s * im[i] : 0.0);
}
// Nodal block at phase c = cos, s = sin: the vertices, then the domain's
// mid-edge values. Returns the block's size.
int gather_nodal(const fem3d_Element& el, const PhaseArrays& a, double c, double s, double* x);
// Edge block at phase, plus the source-edge values when with_source.
void gather_edges(const fem3d_Element& el, const PhaseArrays& a, double c, double s,
                  bool with_source, double* y);
// The facet-pair values of a tetrahedron at phase after its edge values:
// facet 0 first, facet 0 second, facet 1 first, ... Returns their count.
int gather_facet_pairs(const fem3d_Element& el, const PhaseArrays& a, double c, double s,
                       double* y);
// x^T K x + 2 x^T C y + y^T M y of the workspace (nodal side; the last two
// only when some y is non-zero).
double one_form_quadratic(fem3d_elementary_matrix& em, double** m, const double* x, int nb,
                          const double* y, int ne);

inline const char* text_or_empty(const char* s)
{
    return s ? s : "";
}

} // namespace voluna::detail
