// Steps the three piezoelectric formulations share: four unknowns per
// point (three displacements, then the potential), their numbering from
// the Dirichlet entries' points and facets, the set-up of stiffness,
// coupling and dielectric blocks (with the mass for the dynamic forms), the
// map of a solved vector (displacements in metres, potentials in volts) and
// the piezoelectric VTK field file.
#pragma once

#include <functional>

class Fem3d_Mesh;
class Fem3d_Sys;
class Fem_Matrix;
class fem3d_DofList;
class fem3d_Solution;

namespace voluna::detail {

class OwnedMatrix;

constexpr int kPiezoUnknowns = 4;

// The run's opening: another problem type than `type` refused with
// (4, 1050009), a nonlinear domain refused naming it, the domains' element
// unknowns and the entities' unknowns set to four.
void begin_piezo_run(Fem3d_Sys* sys, Fem3d_Mesh* mesh, int type, const char* solver);

// The list's first record (or sol when given) with its arrays anew at
// four components per point.
fem3d_Solution* first_piezo_record(Fem3d_Sys* sys, Fem3d_Mesh* mesh, fem3d_Solution* sol);

void number_piezo_unknowns(Fem3d_Sys* sys, Fem3d_Mesh* mesh, fem3d_DofList& dofs);

// The prescribed components into the nodal array, then the blocks and
// loads into the first value set (mass: three sets, the mass of the
// displacement rows into the second).
void set_up_piezo(Fem3d_Sys* sys, Fem3d_Mesh* mesh, Fem_Matrix* matrix, fem3d_DofList& dofs,
                  bool mass);

struct PiezoSolve {
    int status = 0;         // 0 or the failed-solve status
    bool cancelled = false; // the host cancelled at the solve's stage
};
// The stage message, the solve of the matrix's first set into x (n
// values), the printed entries ("%d %e \n" each) and the map of x; the
// matrix is released after the solve.
PiezoSolve solve_piezo_system(Fem3d_Sys* sys, Fem3d_Mesh* mesh, OwnedMatrix& matrix, double* x,
                              int n);
// The same with solve(x) for the real solve (the one every rank
// assembles: 0, or non-zero after its "Error: " line).
PiezoSolve solve_piezo_system(Fem3d_Sys* sys, Fem3d_Mesh* mesh,
                              const std::function<int(double*)>& solve, double* x, int n);

// The static (harmonic false) or harmonic piezoelectricity, K - omega^2 M
// at omega (rad/s), solved into x: dofs.num_dofs values bound for the
// solve and freed after it. Under mpirun every rank assembles its own
// tetrahedra where they serve, else rank 0 assembles the matrix; a static
// solid its supports do not hold is refused.
PiezoSolve solve_piezo(Fem3d_Sys* sys, Fem3d_Mesh* mesh, fem3d_DofList& dofs, bool harmonic,
                       double omega, double*& x);

// Creates (or empties) the primal solution file, then x into the points'
// nodal array: displacements times the length scale, potentials as they
// stand.
void map_piezo_solution(Fem3d_Sys* sys, Fem3d_Mesh* mesh, const double* x);

// <case>[_index].vtk with the mesh, the element labels and the
// piezoelectric point fields.
void write_piezo_vtk(Fem3d_Sys* sys, Fem3d_Mesh* mesh, int index);

} // namespace voluna::detail
