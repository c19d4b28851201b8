// The flux-function (dual) scheme shared by the electrostatic and heat
// formulations: a nodal flux function psi, fixed at 0 on every Neumann and
// outer edge (zero normal flux), plus one link unknown per terminal pair,
// the flux that the link's path of edges carries from the first terminal
// to the other; the terminals' potentials enter through the link rows.
#pragma once

#include <cstdio>

class Fem2d_Mesh;
class Fem2d_Sys;
class Fem_Matrix;
class fem2d_DofList;
class fem2d_Solution;

namespace planix::formulations {

// Source terminals, point references (periodic, terminals, outer and
// Neumann edges), the link paths between the terminals, the "out_boundary"
// Neumann entry (added once per system) and the numbering of psi and the
// links from a local list holding the Neumann entries as zero Dirichlet.
// Throws yException2D from the link builder when a terminal is missing or
// cannot be reached.
void dual_flux_dofs(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list);

// Sizes matrix for list and assembles the inverse-coefficient stiffness
// with the link rows; property >= 0 replaces the material property that
// the matrix equation picks for the system's problem type and formulation.
void dual_flux_setup(Fem2d_Sys* sys, Fem2d_Mesh* mesh, Fem_Matrix* matrix, fem2d_DofList& list,
                     int property);

// Maps x (nodal psi and the link totals) into the mesh and writes it to the
// system's dual solution file; when that cannot be created a line says so
// and the map still runs.
void dump_dual_solution(Fem2d_Sys* sys, Fem2d_Mesh* mesh, const double* x);

// The system's dual solution file opened for writing (the caller closes
// it); when it cannot be created a line says so and a scratch stream
// stands in. Throws yException2D when not even that can be made.
std::FILE* open_dual_solution_file(const Fem2d_Sys* sys);

// The energy derivative of the dual field (fem2d_Force::derivative_of_energy
// on the domain list {0, 12, 13} with a count of 1) for solution; the
// nodal forces are freed on every way out.
void dual_energy_derivative(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_Solution* solution);

// After the dual energy of the heat classes: the energy derivative of
// domains 0, 12 and 13, the scalar-potential and two-form field files and
// the two-form error estimate.
void dual_flux_post_processing(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_Solution* solution);

} // namespace planix::formulations
