// The Darwin model's complex system under mpirun, assembled by every rank
// for its own tetrahedra (fem_ComplexDistributedSystem): rank 0 packs once
// per tetrahedron its edge unknowns and the unknowns of its corners' two
// point slots (the electric potential phi and the gauge multiplier psi),
// its corners, the fixed values of its edges and of phi, and the
// permeability, permittivity and (in an eddy-current domain) conductivity
// times the length scale; every rank forms the Darwin assembly's blocks
// (the curl-curl, the permittivity's coupling and phi stiffness, the
// conductivity's edge mass, coupling and phi stiffness) as set 1 + j omega
// set 2 and lifts the fixed columns as it does. Rank 0 forms the loads with
// the assembly's own element loads.
#pragma once

#include <complex>
#include <memory>
#include <vector>

class Fem3d_Mesh;
class Fem3d_Sys;
class fem3d_DofList;
class fem_ComplexDistributedSystem;

namespace voluna::detail {

// The kernel: per tetrahedron 14 unknown numbers (six edges, then the four
// corners' phi and psi; -1: fixed or none) and 25 reals (corners, the
// edges' and phi's fixed values, mu, epsilon and sigma times the length
// scale); pass values {omega}, omega > 0.
inline constexpr int kDarwinKernel = 3025;

// Whether the Darwin system of sys on mesh (numbered in dofs) is assembled
// by every rank: symmetric storage, first-order tetrahedra of isotropic
// materials that are no expressions, without facet unknowns, mid-edge
// potentials or links.
bool distributes_darwin(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh, const fem3d_DofList& dofs);

// Rank 0 alone: the diagonal entries of the rows 0, every, 2 every, ...,
// the first value set's, then the second's (before omega scales it), as
// the Darwin assembly sums them.
struct DarwinDiagonal {
    std::vector<double> first, second;
};
DarwinDiagonal darwin_diagonal(Fem3d_Mesh* mesh, const fem3d_DofList& dofs, double omega,
                               int every);

// The loads rank 0 adds (dofs.num_dofs values, real): the Darwin
// assembly's element loads.
std::vector<std::complex<double>> darwin_loads(Fem3d_Sys* sys, Fem3d_Mesh* mesh,
                                               const fem3d_DofList& dofs);

// Rank 0: the (complex symmetric) system every rank assembles for its own
// block (packed here; the fixed values in the edges' and points' solution
// arrays).
std::unique_ptr<fem_ComplexDistributedSystem> darwin_system(Fem3d_Mesh* mesh,
                                                            const fem3d_DofList& dofs);

// Assembles and solves the system at omega (rad/s) into z (dofs.num_dofs
// values). The fixed values must be in the edges' and points' solution
// arrays. Returns 0, or non-zero after the front end's "Error: " line.
int solve_darwin_distributed(Fem3d_Sys* sys, Fem3d_Mesh* mesh, const fem3d_DofList& dofs,
                             double omega, std::complex<double>* z);

} // namespace voluna::detail
