// Steps of the magnetostatic roads: the progress rule of the vector-
// potential solves and the result file of the static road.
#pragma once

class Fem2d_Mesh;
class Fem2d_Sys;
class fem2d_Solution;

namespace planix::magnetic {

// Errors of the magnetostatic roads: a record, list or file that the
// solve needs and lacks, a mesh without domains or triangles.
inline constexpr int kMissingInputType = 10;
inline constexpr int kMissingInputCode = 4;
inline constexpr int kEmptyMeshType = 1;
inline constexpr int kEmptyMeshCode = 1;
inline constexpr const char* kEmptyMesh =
    "Magnetostatic solver: the mesh has no domains or triangles";
inline constexpr const char* kNoRecord = "Magnetostatic solver: the system has no solution record";
inline constexpr const char* kNoRecordToSolveInto =
    "Magnetostatic solver: no solution record to solve into";

// The edge-element (in-plane field) switch of the magnetostatic entry: the
// problem's "inplaneE", which the reader leaves set only when the problem
// asks for it (and then with formulation 1, the h road).
bool edge_element(const Fem2d_Sys* sys);

// Progress of the magnetostatic solves. With a host context and progress
// object, and (when with_messages) the system's verbose flag: the message
// (when not null), the position (when >= 0 and no moving band runs), then
// the cancel query; true when the host cancelled. Otherwise false.
bool report(const Fem2d_Sys* sys, const char* message, int position, bool with_messages = true);
// The stage message alone, with a context and progress object.
void stage_message(const Fem2d_Sys* sys, const char* message);

// The case's VTK file: mesh, the nodal potential A and the cell flux
// density B.
void write_result_vtk(Fem2d_Sys* sys, Fem2d_Mesh* mesh);

// The torque (per unit length) of the force domains about the origin by
// the derivative of the energy, on the mesh as it stands; 0 without force
// domains.
double force_domain_torque(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_Solution* solution);

} // namespace planix::magnetic
