// The first-order nodal potentials (electrostatic, steady current, steady
// and transient temperature) of meshes that hold prisms and hexahedra,
// assembled by every rank: one element kind per element, so that a block
// may mix them. Rank 0 packs each kept element's corner count, 1 for an
// anisotropic one (else 0) and its point unknowns (ints) and the reals:
// the corners x y z of the four that span its map (kMapCorner), its
// points' matching factors and fixed values, the coefficient times the
// length scale (an anisotropic one's the length scale), the volume load
// per volume in mesh units, the heat capacity's coefficient rho Cp L^3 (0
// outside the heat steps) and an anisotropic one's tensor diagonal. The kernel forms the element matrix's stiffness, load and
// capacity with its reference tables; panels' facet terms are not formed
// (such elements stay on rank 0).
#pragma once

#include "fem_DistributedSystem.h"

class fem3d_Element;

namespace voluna::detail {

// Pass values: none (a static solve: K, the loads and the fixed corners'
// lift), or {a, r, g}: a K + r C into the matrix (C on the unknown corners
// alone, as the assembly stores it), g times the loads and the lift.
inline constexpr int kSolidNodalKernel = 3026;

// This process's copy of the kernel, for rank 0's partial assemblies.
const fem_BlockKernel& solid_nodal_kernel();

// A first-order prism (6 corners) or hexahedron (8) without edge or facet
// unknowns.
bool nodal_solid(const fem3d_Element* el);

// Whether no facet of the element carries a panel's facet terms
// (convection, radiation or impedance).
bool without_facet_terms(const fem3d_Element* el);

// Appends the element's block (any kind): values the points' fixed values
// by point id (null: 0), coefficient, density, capacity and an anisotropic
// element's tensor diagonal (three, or null) as the kernel reads them.
void pack_solid(const fem3d_Element* el, const double* values, double coefficient, double density, double capacity,
                fem_ElementBlock& b, const double* diagonal = nullptr);

} // namespace voluna::detail
