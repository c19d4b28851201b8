// The problem dispatch of the run entries: the whole problem code chooses a
// formulation object, which lives for the call and runs on the system and
// mesh. The three entries differ in a few rows (see RunEntry).
#pragma once

class CFem2dRunWrapper;
class Fem2d_Mesh;
class Fem2d_Sys;
class fem2d_Coupling;

namespace planix_detail {

enum class RunEntry {
    free_function, // runFem2d: no parameter sweeps but the eddy-current one; "rmmd" refused
    wrapper,       // CFem2dRunWrapper::runFem2d
    wrapper_user,  // CFem2dRunWrapper::runFem2d_user: no "mp-qmst-hct"
};

constexpr int kStatusRan = 0;
constexpr int kStatusNoProblem = 1040001;    // a code without a row
constexpr int kStatusNotRun = 1040002;       // a known code that the entry does not run
constexpr int kStatusBadFormula = 1040004;   // the settings' "formula" is unusable
constexpr int kStatusCoupledSc = 1040005;    // "mp-sc-hct"
constexpr int kStatusCodeMismatch = 1040006; // the code differs from the document's "ProblemType"
constexpr int kStatusDeformationCancelled = 1040008; // the host cancelled the mesh deformation

// Whether a run of code reads its mesh with only the boundary, interface
// and referenced edges (Fem2d_Mesh::edge_list_partial): "ms", whose plain
// nodal vector-potential solve builds the rest after its solve.
bool defers_edge_list(const char* code);
// Whether the problem read for code runs on such a mesh up to its solve: the
// static nodal vector-potential road without motion, sweeps, motor rules,
// circuits, ports, mortar or matching sides, sensitivities, coupling or an
// axis. Every other run builds the whole list first.
bool runs_on_kept_edges(const char* code, const Fem2d_Sys& system, const fem2d_Coupling* coupling);

// Runs the formulation of code on system and mesh and returns kStatusRan,
// or returns the status of a row that runs nothing (after the warning line
// for an unknown code). The "mp-" codes run on coupling (the parser's, may
// be null); the motor rule of "mp-ms-hcs" reads and sets the results of
// wrapper (null for the free entry). Formulations of later builds throw
// yException2D (11, 0); a formulation entry that returns a status other
// than 0 solved nothing, or not all it was asked, and throws yException2D
// (2, 1040007) after the entry's own "Error:" line, as does "qest" in a
// formulation other than 0, which its entry does not step. The wrapper's
// entry first deforms the mesh when the problem's motion asks for it
// (kStatusDeformationCancelled when the host cancelled that). On rank 0 the
// formulation runs as in a run of one process while the other ranks serve
// its MUMPS solves (the deformation's among them); a rank other than 0
// serves until rank 0's formulation ends and throws yException2D (11, 40)
// when it failed.
int dispatch_problem(RunEntry entry, const char* code, Fem2d_Sys* system, Fem2d_Mesh* mesh,
                     fem2d_Coupling* coupling, CFem2dRunWrapper* wrapper, int rank);

} // namespace planix_detail
