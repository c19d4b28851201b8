// The h-oriented (t-omega) time-harmonic eddy currents under mpirun,
// assembled by every rank for its own elements (Corvex's
// fem_ComplexDistributedSystem): rank 0 numbers the unknowns (the scalar
// potential on the points, the edge field in the eddy-current domains, the
// cuts' unknowns) and packs once per element what the h-oriented
// assembly reads; every rank forms its block's resistivity curl-curl and
// j omega times the permeability's edge mass, point-edge coupling and point
// stiffness, with the fixed values' columns and the impressed edge field on
// the right-hand side, and holds the cut rows that carry a "Current"
// source's current at zero. Problems it does not serve (elements other
// than first-order tetrahedra, prisms and hexahedra, expression
// coefficients, boundary elements, circuits,
// coupled runs, iterative or PARDISO solves) assemble on rank 0. Real
// kernels on the same element walk and packing serve the transient steps,
// linear and with B-H domains (distributed_h_oriented_steps.*).
#pragma once

#include <complex>
#include <vector>

class Fem3d_Mesh;
class Fem3d_Sys;
class fem3d_DofList;
class fem3d_Element;
struct fem_ElementBlock;

namespace voluna::detail {

// The kernel's number among the complex kernels.
inline constexpr int kHOrientedKernel = 3009;
// The real kernel of the steps (alpha K + beta (M + C + S)); pass values
// [alpha, beta, elements, held rows ascending].
inline constexpr int kHOrientedStepKernel = 3010;
// Its twin for the steps of B-H domains, every element's permeability
// coefficient (mu times the length scale) a pass value: [alpha, beta,
// elements, the coefficients by element, held rows ascending].
inline constexpr int kHOrientedSecantKernel = 3011;

// Whether the h-oriented solve of the problem type is assembled by every
// rank, on the conditions below; the transient steps (type 4) also with
// voltage sources and the reader's circuits, which their b(t) alone takes.
bool distributes_h_oriented(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh, const fem3d_DofList& dofs,
                            int problem_type);
// Appends the kernels' packing of the element el to b: its unknowns,
// links, corners, signs, fixed values and coefficients, and the edges'
// impressed field when impressed (otherwise zeros).
void pack_h_oriented(const fem3d_Element* el, const Fem3d_Mesh& mesh, bool impressed,
                     fem_ElementBlock& b);
// The spread note's name of the kept elements: "tetrahedra" when they are
// all tetrahedra, else "elements".
const char* h_oriented_noun(const std::vector<fem3d_Element*>& elements);

// Whether the h-oriented eddy-current solve of sys on mesh (numbered in
// dofs) is assembled by every rank: a direct MUMPS solve, no coupling,
// circuit, voltage drive or boundary elements, and first-order
// tetrahedra, prisms and hexahedra with plain permeabilities and, in the
// eddy-current domains, plain conductivities (a number or a tensor, no
// expression, not 0).
bool distributes_h_oriented_eddy_current(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh,
                                         const fem3d_DofList& dofs);

// Solves (K + j omega (M + C + S)) z = b as rank 0's h-oriented assembly
// forms it (K the resistivity curl-curl of the eddy-current domains; M, C,
// S the permeability's edge mass, point-edge coupling and point stiffness;
// b the fixed values' columns and the impressed edge field's load), the
// rows held (cut rows, ascending or not, each inside the system) reduced
// to a unit diagonal with zero row, column and right-hand side. The fixed
// values must be in the points' and edges' solution arrays, the impressed
// field in the edges' source. omega in rad/s; z: dofs.num_dofs values. 0,
// or non-zero after the front end's "Error: " line; a rank's failed
// assembly throws as fem_ComplexDistributedSystem::solve does.
int solve_h_oriented_eddy_current_distributed(Fem3d_Mesh* mesh, const fem3d_DofList& dofs,
                                              double omega, std::vector<int> held,
                                              std::complex<double>* z);

} // namespace voluna::detail
