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
// corner count n (3 or 4), its corners' local indices in cyclic order and
// their places among a radiating pass's temperatures (-1: none; each
// padded to four; ints) and the reals h A L^2 of a heat problem's
// convection (0 else), the ambient temperature, an impedance panel's A / z
// (0 without one) and the radiation's share eps A L^2 / n of each corner
// (a heat problem's; 0 else). The kernel forms the element matrix's
// stiffness, load and capacity with its reference tables, and the facet
// terms as the nodal assembly forms them (assembly/detail/facet_weights.h).
#pragma once

#include "fem_DistributedSystem.h"

#include <vector>

class fem3d_Element;

namespace voluna::detail {

// Pass values: none (a static solve: K, the loads and the fixed corners'
// lift), or {a, r, g}: a K + r C into the matrix (C on the unknown corners
// alone, as the assembly stores it), g times the loads and the lift; a
// radiating pass goes on with the ambient temperature and the radiating
// points' temperatures by place, and adds the Newton step of the lumped
// sigma s (T^4 - T_amb^4) about them unweighted.
inline constexpr int kSolidNodalKernel = 3026;

// The same kernel for the magnetic scalar potential's passes: blocks
// closed by their first element's index, pass values {later, count, c_0
// ... c_count-1}, element e's coefficient c_e in place of its packed one,
// a later pass (1) without the fixed values' lift and loads.
inline constexpr int kSolidScalarPassKernel = 3041;

// This process's copy of the kernel, for rank 0's partial assemblies.
const fem_BlockKernel& solid_nodal_kernel();

// A first-order prism (6 corners) or hexahedron (8) without edge or facet
// unknowns.
bool nodal_solid(const fem3d_Element* el);

// Whether the kernel forms the element's facet terms: every facet with
// terms has its corners among the element's, none of them matched to
// another.
bool solid_facets_formed(const fem3d_Element* el, bool heat);

// Appends the element's block (any kind): values the points' fixed values
// by point id (null: 0), coefficient, density, capacity and an anisotropic
// element's tensor diagonal (three, or null; with full its whole tensor,
// nine row by row) as the kernel reads them, and its facet terms (a heat
// problem's convection with heat; scale the length scale); with
// radiating_place (each unknown's place among the radiating temperatures,
// -1: none) also a heat problem's radiation.
void pack_solid(const fem3d_Element* el, const double* values, double coefficient, double density,
                double capacity, fem_ElementBlock& b, double scale, bool heat,
                const double* diagonal = nullptr, const std::vector<int>* radiating_place = nullptr,
                bool full = false);

// The linear edge vector potential of meshes that hold prisms and
// hexahedra: per element its corner count n (4, 6 or 8; -n for an
// anisotropic element) and its e (6, 9 or 12) edge unknowns (ints), and
// the reals: the four corners that span its map, the edges' factors
// (matching sign times local sign), their fixed values and the
// permeability coefficient (mu times the length scale, mu as the element
// matrix takes it: an expression in T at the element's temperature; an
// anisotropic element's the length scale, followed by its reluctivity
// tensor row by row).
// The kernel forms f_r K_rc f_c of the curl-curl (a tetrahedron's P1
// formula, a prism's or brick's reference curl_curl tables over J^T J, or
// J^T R J of the weights R, over |det J| mu L) with the fixed edges' lift;
// the loads come from rank 0.
// The Newton passes of B-H tetrahedra among them (read_newton_pass's pass
// values) take pack_solid_newton's blocks, closed by their first element's
// index: each element's coefficient from the pass, the fixed edges' lift
// at the pass's edge values and, in a Newton pass, the residual -f_r (K
// a)_r and a tetrahedron's Newton term, as the nonlinear edge assembly
// forms them.
inline constexpr int kSolidVectorKernel = 3028;

// A first-order element of an isotropic permeability (a number or an
// expression in T, not 0) or a linear anisotropic one (solid_tensor)
// without links, circuit unknown or a source the kernel would have to load
// (a coil's "Current" and "Voltage" load from rank 0); with magnets a
// tetrahedron's magnet too (its load from rank 0).
bool solid_vector_element(const fem3d_Element* el, bool magnets = false);

// An element of a linear anisotropic material of numbers (no expression,
// no B-H curve): the solid kernels weigh its metrics by its tensors, its
// coefficients (and its pass coefficient) the length scale.
bool solid_tensor(const fem3d_Element* el);

// The time-harmonic e-oriented eddy currents of such meshes (complex): per
// element (a tetrahedron among them too) its corner count n (-n:
// anisotropic), its e edge unknowns and its n scalar-potential unknowns
// (-1 outside the conductors; ints), and the reals: the four corners that
// span its map, the edges' factors, the permeability and conductivity
// coefficients (times the length scale, the latter 0 outside the
// conductors; an anisotropic element's the length scale) and 1 for an
// eddy-current domain's edge mass (else 0), then an anisotropic element's
// reluctivity weights and conductivity diagonal (pack_tensor_weights),
// which weigh J^T J and J^-1 J^-T as the element matrices do. The pass
// value omega asks for K + j omega M, M the conductor's edge mass,
// edge-node coupling both ways and nodal stiffness (the reference tables
// over the metric), the fixed columns at 0; the loads come from rank 0.
// The pass values {omega, count, c_0 ... c_count-1} of blocks closed by
// their first element's index (the fixed-point passes of B-H domains) give
// element e the permeability coefficient c_e in place of its packed one.
inline constexpr int kSolidEddyKernel = 3029;

// An element of the vector kernel's conditions (a tetrahedron among
// prisms and hexahedra too) whose domain is linear (or, when saturable, a
// tetrahedron of a B-H domain) and, as a conductor, of an isotropic
// conductivity (a number or an expression in T) or a solid_tensor; its
// sources a coil's "Current", impressed fields and a conductor's current
// density; with magnets a tetrahedron's magnet too (its load from rank 0).
bool solid_eddy_element(const fem3d_Element* el, bool saturable = false, bool magnets = false);

// An element of the transient steps on such meshes: solid_eddy_element's,
// a tetrahedron also with a magnet (its load from rank 0); with windings
// also a tetrahedron of a voltage-driven winding's domain (its circuit
// row, its "Voltage" source).
bool solid_step_element(const fem3d_Element* el, bool saturable, bool windings);

// Appends the element's block, scale the length scale; with steps in the
// step kernel's layout, no fixed values and no static diagonals (the
// eddy-current ladder's K and M).
void pack_solid_eddy(const fem3d_Element* el, double scale, fem_ElementBlock& b,
                     bool steps = false);

// The linear e-oriented steps of the transient magnetics on such meshes:
// per element (a tetrahedron among them too) its corner count n (-n:
// anisotropic), e edge unknowns, n scalar-potential unknowns (-1 outside
// the conductors) and the mask of the points whose static diagonal it
// carries (ints), and the reals: the four corners that span its map, the
// edges' factors and fixed values, the element matrix's permeability and
// conductivity coefficients (the latter 0 outside the conductors) and 1
// for an eddy-current domain's edge mass, then an anisotropic element's
// tensor weights as the eddy kernel's.
// The pass values (alpha, beta, gamma, delta) ask for alpha K + beta M, the
// fixed edges' columns of K times gamma to the right-hand side and delta
// on the masked diagonals; the loads come from rank 0. The Newton steps of
// B-H tetrahedra among them (read_step_newton_pass's pass values) take
// pack_solid_newton_step's blocks, closed by their first element's index:
// alpha times the tangent of the nonlinear edge assembly (each element's
// coefficient from the pass, a tetrahedron's Newton term) plus beta M and
// delta on the masked diagonals; the fixed edges' lift at the pass's edge
// values, in a Newton pass the residual -f_r (K a)_r, and -beta M x.
// A voltage-driven winding's tetrahedron, its head marked, ends its ints
// with its circuit row and its reals with the winding's thirteen entries,
// which both layouts add as the tetrahedral step kernels do
// (add_step_winding, add_newton_step_winding).
inline constexpr int kSolidStepKernel = 3030;

// Appends the element's block: values the edges' fixed values by edge id
// (null: 0), mu and sigma its coefficients, mask its static diagonals;
// winding (or null) a winding tetrahedron's thirteen entries
// (fem3d_matrix_equation::voltage_coil_entries), its row its domain's.
void pack_solid_step(const fem3d_Element* el, const double* values, double mu, double sigma,
                     int mask, fem_ElementBlock& b, const double* winding = nullptr);

// Appends the element's block of the step kernel's Newton layout: the
// step layout's, the edges' ids after the mask and their local signs in
// place of the fixed values; mu and sigma its coefficients, winding as
// pack_solid_step's.
void pack_solid_newton_step(const fem3d_Element* el, double mu, double sigma, int mask,
                            fem_ElementBlock& b, const double* winding = nullptr);

// Appends the element's block of the vector kernel's Newton layout: its
// corner count (-n: anisotropic), e edge unknowns and e edge ids (ints),
// its map's corners, the edges' factors and their local signs, then an
// anisotropic element's reluctivity weights (reals).
void pack_solid_newton(const fem3d_Element* el, fem_ElementBlock& b);

// Appends the element's block: values the edges' fixed values by edge id
// (null: 0), scale the length scale.
void pack_solid_vector(const fem3d_Element* el, const double* values, double scale,
                       fem_ElementBlock& b);

} // namespace voluna::detail
