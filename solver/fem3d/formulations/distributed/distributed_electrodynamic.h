// The quasi-electrostatic (time-harmonic) scalar potential under mpirun,
// assembled by every rank for its own tetrahedra on a complex system
// (fem_ComplexDistributedSystem): rank 0 packs once per tetrahedron its
// point unknowns, corners, the fixed values' real and imaginary parts and
// the conductivity and permittivity times the length scale; every rank
// forms (sigma + j omega epsilon) K of its block and the fixed corners'
// lift with their complex values, as the electrodynamic assembly does.
#pragma once

#include <complex>
#include <vector>

class Fem3d_Mesh;
class Fem3d_Sys;
class fem3d_DofList;

namespace voluna::detail {

// The kernel: per tetrahedron four point unknowns (-1: fixed) and the
// reals above (12 + 4 + 4 + 2); pass values {omega}.
inline constexpr int kElectrodynamicKernel = 3021;

// Whether the quasi-electrostatic potential of sys on mesh (numbered in
// dofs) is assembled by every rank: a direct MUMPS solve and first-order
// tetrahedra without mid-edge potentials.
bool distributes_quasi_electrostatics(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh,
                                      const fem3d_DofList& dofs);

// Rank 0 alone: the permittivity block's diagonal entries of the rows 0,
// every, 2 every, ... (the assembly's second value set before omega
// scales it), summed in the assembly's element order.
std::vector<double> permittivity_diagonal(Fem3d_Mesh* mesh, const fem3d_DofList& dofs, int every);

// Assembles and solves the system at omega into z (dofs.num_dofs values).
// The fixed values must be in the points' solution arrays (real and
// imaginary). Returns 0, or non-zero after the front end's "Error: " line.
int solve_quasi_electrostatic_distributed(Fem3d_Sys* sys, Fem3d_Mesh* mesh,
                                          const fem3d_DofList& dofs, double omega,
                                          std::complex<double>* z);

} // namespace voluna::detail
