// The problem-code dispatch of the 3-D run entries: the whole code, compared
// exactly, chooses a formulation that runs on the system and the mesh.
#pragma once

#include "detail/run_status.h"

class Fem3d_Mesh;
class Fem3d_Sys;
class fem3d_Coupling;

namespace voluna::detail {

// Whether the dispatch has a row for code; a code without one is refused
// before its problem is read (kStatusNoProblem, after refuse_unknown_code's
// message).
bool has_problem_row(const char* code);
// The run wrapper's rows: the free entry's and the wrapper's own codes.
bool has_wrapper_row(const char* code);
int refuse_unknown_code();
// Whether a run of code reads its mesh without the edge list and with only
// the referenced, boundary and interface facets: the nodal electrostatic,
// steady-current, heat and elastostatic solves, which build the lists when
// they find they need them (Fem3d_Mesh::require_edges, require_facets).
bool defers_edge_list(const char* code);

// Runs the formulation of code and returns its result, or the status of a
// row that runs nothing (after its message). "mp-" codes run the
// multiphysics chain of the coupling record (sys its main system): without
// one they throw yException3D (4, 1050009); "mp-sc-hct", "mp-qms-hct" and
// "mp-qmst-hct" whose coupling type is not sys's problem type throw
// yException3D (4, 1050028). Formulations of later builds throw
// yException3D (11, 0).
int dispatch_problem(const char* code, Fem3d_Sys* sys, Fem3d_Mesh* mesh, fem3d_Coupling* coupling);
// The run wrapper's dispatch: as dispatch_problem, except that an "es",
// "elst", "hcs" or "fvbr" problem with a parametric section runs its sweep
// and the wrapper's own codes ("pzes", "pzed", "pzef", "fvbr", "ma",
// "spm", "sa") are its own, and so are the coupled codes "mp-ms-hcs",
// "mp-elst-ma" and "mp-qmst-elst" (with the coupling-type comparison). A
// sweep that ends normally reports 0; one whose sample failed reports that
// status.
int dispatch_wrapper_problem(const char* code, Fem3d_Sys* sys, Fem3d_Mesh* mesh,
                             fem3d_Coupling* coupling);

} // namespace voluna::detail
