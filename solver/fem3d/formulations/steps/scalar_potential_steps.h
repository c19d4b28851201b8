// Steps the steady-current and quasi-electrostatic scalar-potential solves
// share: voltage sources as Dirichlet entries, the point and edge
// references (Dirichlet without a domain list, floating potentials, and
// with matching the master/slave points), the nodal numbering on a local
// copy of the Dirichlet (and matching) entries; and the reads of the
// primal and dual solution files into a solution record.
#pragma once

class Fem3d_Mesh;
class Fem3d_Sys;
class fem3d_DofList;
class fem3d_Solution;

namespace voluna::detail {

void number_scalar_potential(Fem3d_Sys* sys, Fem3d_Mesh* mesh, fem3d_DofList& dofs, bool matching);

// Whether the nodal solve of sys uses no edge of mesh: a finite-element
// solve outside a coupling (no boundary elements or ports) of first-order
// nodal domains (no mid-edge or facet unknowns) in the primal formulation.
// A mesh read without its edge list keeps it unbuilt through such a solve.
bool nodal_solve_without_edges(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh);
// After such a solve: the edge list built (Fem3d_Mesh::require_edges) with
// what the record's allocation and number_scalar_potential give edges: the
// record's edge arrays and, when dofs numbered the solve, the references and
// the numbering's marks. Nothing when the list is there.
void build_deferred_edges(Fem3d_Sys* sys, Fem3d_Mesh* mesh, fem3d_DofList* dofs,
                          fem3d_Solution* record, bool matching);
// The same at the end of a solve numbered by dofs; after one that succeeded
// for a host that completes the kept mesh itself (complete_edges_after_solve
// cleared), the step is kept in sys->edge_completion instead.
void finish_deferred_edges(Fem3d_Sys* sys, Fem3d_Mesh* mesh, fem3d_DofList& dofs,
                           fem3d_Solution* record, bool matching, bool solved);

// Once the matrix is assembled: the numbering's records released (its
// num_dofs becomes 0; the marks build_deferred_edges sets need none) and,
// when no other numbering holds records, their pooled pages handed back, so
// the factorisation does not hold them.
void release_numbering(fem3d_DofList& dofs);

// The nodal blocks of the primal file (the edge values cleared first) and
// the edge blocks of the dual file; a file that cannot be opened raises
// yException3D (3, 1050017) naming it.
void load_primal_file(Fem3d_Sys* sys, Fem3d_Mesh* mesh, fem3d_Solution* solution);
void load_dual_file(Fem3d_Sys* sys, Fem3d_Mesh* mesh, fem3d_Solution* solution);

} // namespace voluna::detail
