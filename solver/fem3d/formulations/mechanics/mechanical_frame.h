// Steps the mechanical formulations share: the unknowns per entity, the
// displacement numbering, the stiffness set-up of a stationary solve, the
// real nodal map with its primal solution file, the solution arrays of a
// record and the VTK field file of a solve.
#pragma once

#include <functional>

class Fem3d_Mesh;
class Fem3d_Sys;
class Fem_Matrix;
class fem3d_DofList;
class fem3d_Solution;

namespace voluna::detail {

// Every domain takes 4 x per_point element unknowns; every point, edge and
// facet per_point unknowns.
void set_mechanical_dofs(Fem3d_Mesh* mesh, int per_point);
// Every point back to one unknown (the end of a mechanical run).
void reset_point_dofs(Fem3d_Mesh* mesh);

// Point references of the Dirichlet entries (no domain list), then the
// displacement numbering and pattern on a copy of those entries; with
// reset_edges, the edges' unknowns are reset first (the transient form);
// with piezo, four unknowns per point (the potential after the three).
void number_displacements(Fem3d_Sys* sys, Fem3d_Mesh* mesh, fem3d_DofList& dofs, bool reset_edges,
                          bool piezo = false);

// Three value sets on the pattern of dofs, the prescribed displacements
// into the nodal array, the stiffness and loads into the first set (and
// the load amplitude into the third), with mass the mass matrix into the
// second, the coupled forces added.
void set_up_stiffness(Fem3d_Sys* sys, Fem3d_Mesh* mesh, Fem_Matrix* matrix, fem3d_DofList& dofs,
                      bool mass = false);
// The harmonic set-up (forced vibration, spectrum analysis): two value
// sets on the pattern of dofs, K and the in-phase loads (quadrature loads
// in the second right-hand side) into the first, M into the second, the
// prescribed displacements into the nodal array, the coupled forces added.
void set_up_dynamic_stiffness(Fem3d_Sys* sys, Fem3d_Mesh* mesh, Fem_Matrix* matrix,
                              fem3d_DofList& dofs, double frequency);

// First set += -omega^2 second set, the second set cleared: the real
// dynamic stiffness K - omega^2 M with a zero imaginary part.
void fold_dynamic_stiffness(Fem_Matrix& m, double omega);

// A system of another problem type than `type` is refused: the line
// " <solver> solver: problem definition incompatible" printed and logged,
// then yException3D (4, 1050009) with it.
void refuse_other_problem_type(const Fem3d_Sys* sys, int type, const char* solver);

// The opening of the eigen-analyses' runs: three unknowns per entity, the
// labels of the system's parameters (not in a sweep, which made them), the
// record of this solve (sol, or the list's first) with index 0 and its
// arrays; returns that record.
fem3d_Solution* begin_modal_run(Fem3d_Sys* sys, Fem3d_Mesh* mesh, fem3d_Solution* sol,
                                bool in_sweep = false);
// The closing of an eigen-analysis run outside a sweep: every record of
// the list takes its position as index and the one label row, and the
// list's count becomes the number of records (the .korres header counts
// them).
void label_modal_records(Fem3d_Sys* sys);

// The solve of a stationary or stepping mechanical system: the stage
// message, the real solve of matrix into x; false, with status (the
// failed-solve status) or cancelled set, when the run must end.
bool solve_mechanical(const Fem3d_Sys* sys, Fem_Matrix* matrix, double* x, int& status,
                      bool& cancelled);
// The same with solve(x) for the real solve (0, or non-zero after its
// "Error: " line).
bool solve_mechanical(const Fem3d_Sys* sys, double* x, int& status, bool& cancelled,
                      const std::function<int(double*)>& solve);

// Refuses a nonlinear domain in a mechanical problem, naming it.
void refuse_nonlinear_domains(const Fem3d_Mesh* mesh, const char* analysis);

// Creates (or empties) the primal solution file, then the displacements of
// x into the points' nodal array (metres).
void map_displacements(Fem3d_Sys* sys, Fem3d_Mesh* mesh, const double* x);

// Record r's nodal, second nodal and edge arrays made anew, zeroed, with
// the class-wide component counts per entity, and the mesh lists pointing
// at them (record_counts: r takes the entity counts).
// With imaginary, r's imaginary nodal array too (the forced vibration).
void allocate_mechanical_arrays(fem3d_Solution* r, Fem3d_Mesh* mesh, bool record_counts,
                                bool imaginary = false);
// The edge part of the above: the second nodal and edge arrays (for an
// edge list built after the rest).
void allocate_mechanical_edge_arrays(fem3d_Solution* r, Fem3d_Mesh* mesh, bool record_counts);

// The VTK field file of a mechanical solve: <case>[_index].vtk with the
// mesh, the element labels and the elastic point fields.
void write_mechanical_vtk(Fem3d_Sys* sys, Fem3d_Mesh* mesh, int index);

} // namespace voluna::detail
