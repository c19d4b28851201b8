// The per-triangle packing of the distributed roads whose matrices combine
// the P1 stiffness with the eddy-current mass (the transient steps and the
// time-harmonic solve). Rank 0 packs every included triangle once; each
// rank's block is a slice. Per triangle the ints are three equation
// numbers (< 0 fixed); the reals the corners x0 y0 x1 y1 x2 y2, the three
// periodic factors, the three fixed values, the stiffness scale s (K = s
// times the P1 point stiffness) and the mass coefficient c (M = c det int
// N_i N_j over the reference triangle, 0 outside the eddy-current regions).
// A block's ints end with its first triangle's index.
#pragma once

#include "fem_DistributedSystem.h"

#include <vector>

class Fem2d_Mesh;
class fem2d_Triangle;
class fem2d_matrix_equation;

namespace planix::magnetic {

inline constexpr int kConductorInts = 3;
inline constexpr int kConductorReals = 14;

struct ConductorTriangles {
    std::vector<int> ints;
    std::vector<double> reals;
    // Triangles [first, end) as one rank's block.
    fem_ElementBlock block(int first, int end) const;
};

// The mesh's triangles not excluded, in mesh order.
std::vector<fem2d_Triangle*> included_triangles(const Fem2d_Mesh& mesh);
// Every triangle packed, the fixed values and the mass coefficients taken
// as equation's assembly takes them (its nodal solution, basis and buffer).
ConductorTriangles pack_conductor_triangles(const std::vector<fem2d_Triangle*>& triangles,
                                            fem2d_matrix_equation& equation);
// The stiffness k and mass m of one packed triangle (its 14 reals).
void conductor_matrices(const double* reals, double k[3][3], double m[3][3]);

}  // namespace planix::magnetic
