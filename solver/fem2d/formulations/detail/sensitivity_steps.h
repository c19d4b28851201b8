// The sensitivity and difference runs every formulation with a nodal
// set-up shares: a solve followed by a derivative solve on the same matrix
// (K du = -(dK/dp) u, right-hand side from fem2d_Sensitivity), and a finite
// difference run on a mesh whose lower points are shifted. The formulation
// gives its own assembly and map; the unknowns are bound to its x for the
// call and freed (x nulled) on every way out.
#pragma once

#include "formulations/detail/formulation_steps.h"

#include <vector>

class Fem2d_Mesh;
class Fem2d_Sys;
class Fem_Matrix;
class fem2d_DofList;

namespace planix::formulations {

// Solve and map; the co-energy right-hand side of the sensitivity domains;
// solve on the same matrix, clear the nodal field and map again: the mapped
// field is then the derivative.
void solve_primal_sensitivity(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list,
                              const SolveSteps& steps, double*& x, int& n);
// The same for plane elasticity (two components per point): the
// right-hand side is -(dK/dp) u of the elastic element stiffness.
void solve_elastic_sensitivity(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list,
                               const SolveSteps& steps, double*& x, int& n);
// Solve and map; the energy right-hand side of the vector-potential
// kernels; solve on the same matrix and map again.
void solve_dual_sensitivity(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list,
                            const SolveSteps& steps, double*& x, int& n);
// Solves on the mesh as it is and with every point below y = 3.71 (model
// units) moved down by 0.01, puts the points back (also when a solve
// throws) and maps the first solution.
void solve_shifted_difference(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list,
                              const SolveSteps& steps, double*& x, int& n);

// Puts a stored nodal solution (fem2d_Sensitivity's reference_solution,
// by point id) back into the mesh; ids beyond the stored values and a mesh
// without a nodal solution are left as they are.
void restore_nodal_solution(Fem2d_Mesh* mesh, const std::vector<double>& values);

} // namespace planix::formulations
