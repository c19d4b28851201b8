// The linear 3-D solves under mpirun that every rank assembles for its own
// tetrahedra (Corvex's fem_DistributedSystem): the nodal scalar potential
// of electrostatics and the edge vector potential of magnetostatics. Rank 0
// keeps the records and numbers the unknowns as before; once per solve it
// packs each rank's contiguous block of elements (unknown numbers, matching
// factors, fixed values, corners, the material coefficient in SI and, on
// the edges, the current-density loads from the facet fluxes), and every
// rank forms the first-order stiffness of its block with the element
// matrix's formulas, the fixed values' columns moved to the right-hand side
// as the assembly does. Problems these do not serve run on rank 0 as
// before: iterative or PARDISO solves, elements other than first-order
// tetrahedra, anisotropic, expression or zero coefficients, and the loads
// and couplings the kernels do not form (charges, Neumann and impedance
// panels, impressed edge values, magnets and imposed fields, coils, cuts
// and links, circuit unknowns, boundary elements), nonlinear materials.
#pragma once

class Fem3d_Mesh;
class Fem3d_Sys;
class fem3d_DofList;

namespace voluna::detail {

// Whether the scalar-potential solve of sys on mesh (numbered in dofs) is
// assembled by every rank.
bool distributes_scalar_potential(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh, const fem3d_DofList& dofs);
// Whether the linear vector-potential solve is; constrained: the run has
// coil-link constraint equations.
bool distributes_vector_potential(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh, const fem3d_DofList& dofs,
                                  bool constrained);

// Assembles and solves the system every rank's block forms; the solution
// (dofs.num_dofs values) into x. The fixed values must be in the points'
// (edges') solution array. Returns 0, or non-zero after printing the solve
// front end's "Error: " line.
int solve_scalar_potential_distributed(Fem3d_Sys* sys, Fem3d_Mesh* mesh, const fem3d_DofList& dofs, double* x);
int solve_vector_potential_distributed(Fem3d_Sys* sys, Fem3d_Mesh* mesh, const fem3d_DofList& dofs, double* x);

} // namespace voluna::detail
