// The first-order nodal potentials (electrostatic, steady current, steady
// and transient temperature) of meshes that hold prisms and hexahedra,
// assembled by every rank: one element kind per element, so that a block
// may mix them. Rank 0 packs each kept element's corner count, 1 for an
// anisotropic one (else 0) and its point unknowns (ints) and the reals:
// the corners x y z of the four that span its map (kMapCorner), its
// points' matching factors and fixed values, the coefficient times the
// length scale (an anisotropic one's the length scale), the volume load
// per volume in mesh units, the heat capacity's coefficient rho Cp L^3 (0
// outside the heat steps) and an anisotropic one's tensor diagonal; then
// the count of its facets that carry facet terms (ints) and per facet its
// first three points' local indices (ints) and the reals h A L^2 of a
// heat problem's convection on one of its first four facets (0 else), the
// ambient temperature and an impedance panel's A / z (0 without one). The
// kernel forms the element matrix's stiffness, load and capacity with its
// reference tables, and the facet terms as the nodal assembly forms them:
// a triangle's weights over the facet's first three points (the
// convection's A/4 on the diagonal, A/24 off it, and its ambient load A/3
// a point; the impedance's A/12 / z, twice where the two points share an
// unknown). Radiating facets are not formed (such elements stay on rank 0).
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

// Whether the kernel forms the element's facet terms: no radiating facet
// among a heat problem's first four, and every facet with terms has its
// first three points among the element's corners, none of them matched to
// another.
bool solid_facets_formed(const fem3d_Element* el, bool heat);

// Appends the element's block (any kind): values the points' fixed values
// by point id (null: 0), coefficient, density, capacity and an anisotropic
// element's tensor diagonal (three, or null) as the kernel reads them, and
// its facet terms (a heat problem's convection with heat; scale the length
// scale).
void pack_solid(const fem3d_Element* el, const double* values, double coefficient, double density, double capacity,
                fem_ElementBlock& b, double scale, bool heat, const double* diagonal = nullptr);

} // namespace voluna::detail
