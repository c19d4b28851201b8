// Steps the steady-current and quasi-electrostatic scalar-potential solves
// share: voltage sources as Dirichlet entries, the point and edge
// references (Dirichlet without a domain list, floating potentials, and
// with matching the master/slave points), the nodal numbering on a local
// copy of the Dirichlet (and matching) entries; and the reads of the
// primal and dual solution files into a solution record.
#pragma once

class Fem3d_Mesh;
class Fem3d_Sys;
class fem3d_DofList;
class fem3d_Solution;

namespace voluna::detail {

void number_scalar_potential(Fem3d_Sys* sys, Fem3d_Mesh* mesh, fem3d_DofList& dofs, bool matching);

// The nodal blocks of the primal file (the edge values cleared first) and
// the edge blocks of the dual file; a file that cannot be opened raises
// yException3D (3, 1050017) naming it.
void load_primal_file(Fem3d_Sys* sys, Fem3d_Mesh* mesh, fem3d_Solution* solution);
void load_dual_file(Fem3d_Sys* sys, Fem3d_Mesh* mesh, fem3d_Solution* solution);

} // namespace voluna::detail
