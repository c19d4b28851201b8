// The two products of the kind-2 coupled blocks (a finite-element region
// with a single-layer exterior on its boundary facets) that the Schur
// solves on the facet unknowns share.
#pragma once

class bem_Mesh;
class fem3d_DofList;
class fem_bem_Bmatrix;

namespace voluna::detail {

// The boundary points' rows' couplings with the facets applied to q: out
// (boundary point order, block_size[1] values) = the sum of scale times
// matrix (transposed where so laid out) times q over the entries before
// the facet rows'.
void boundary_rows_product(const fem_bem_Bmatrix& b, const double* q, double* out);

// The facet rows' load of the region's potentials `values` (indexed by
// finite-element dof): minus the rows' scale times their coupling with the
// boundary points' values.
void facet_rows_load(const fem_bem_Bmatrix& b, const double* values, double* out);

// The facet unknowns of mesh numbered in bem_dofs (with the boundary
// points', set_bem_nodal_facet_dof) and placed after the region's: each
// facet's bem_dof_no is first + its bem_id. Returns the facet count.
int number_facet_unknowns(fem3d_DofList& bem_dofs, bem_Mesh* mesh, int first);

} // namespace voluna::detail
