// Steps shared by the dynamic elasticity formulations: the mesh set-up of
// their entries and their variable management.
#pragma once

class Fem2d_Mesh;
class Fem2d_Sys;
class fem2d_DofList;

namespace planix_detail {

// Domain identification for the system's problem type, 6 element unknowns
// per domain, left-out triangles hidden (in_shadow), 2 dofs per point and edge.
void prepare_elastic_mesh(Fem2d_Sys* sys, Fem2d_Mesh* mesh);
// References, the fixed displacements and the mechanical dof numbering.
void elastic_variable_management(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list);

} // namespace planix_detail
