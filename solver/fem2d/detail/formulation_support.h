// Pieces shared by the electro-quasistatic, eddy-current and wave solves:
// the head solution record of a run, the nodal and edge potential dof
// schemes with their local boundary lists, the frequency report and the dump of a complex
// edge solution. The matrix owner is detail/owned_matrix.h,
// the progress checkpoints are those of formulations/detail/formulation_steps.h.
#pragma once

#include <complex>
#include <cstdio>

class Fem2d_Mesh;
class Fem2d_Sys;
class fem2d_DofList;
class fem2d_Solution;

namespace planix_detail {

// The head of the system's solution list, made when the list is empty.
// Throws yException2D (11, 12) when the system has no solution list.
fem2d_Solution* head_solution(Fem2d_Sys* sys);

// Source terminals (when add_terminals), Dirichlet and floating point
// references, a local list with the Dirichlet and floating copies and the
// nodal dof marking and pattern of list; the local list is freed.
void nodal_potential_dofs(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list,
                          bool add_terminals);

// The out-of-plane edge scheme of the eddy-current and wave solves: outer
// edges marked -999, matching and Dirichlet point references, links and
// edge dofs reset, a local list with the Dirichlet and matching copies (freed
// after the marking) and the edge dof numbering and pattern of list. The
// matching references are assigned before the Dirichlet ones, so a corner
// of a Dirichlet side on a (anti-)periodic one keeps its fixed value
// instead of becoming a periodic unknown.
void edge_potential_dofs(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list);

// Prints the frequency and the penetration depth of every conductor domain
// with a material (sigma: material entry 1, mu: entry 2).
void report_penetration_depths(const Fem2d_Mesh* mesh, double frequency);

// Writes the complex edge solution x to the system's primal solution file
// through `file` (the map closes it; file is nulled after). Throws
// yException2D (11, 13) "<solver>: cannot create ..." when it cannot be made.
void dump_edge_solution(Fem2d_Sys* sys, Fem2d_Mesh* mesh, std::FILE*& file,
                        const std::complex<double>* x, const char* solver);

// Throws yException2D (11, 0) "<solver>: a \"Circuits\" section in a
// \"<code>\" problem is not available in this build" when the system holds
// circuits read from a "Circuits" section, for the problems that no road
// reads them for (the field-circuit solver of "ms" is their one user; the
// circuits the reader makes for current-driven conductors are not these).
void refuse_circuits_section(const Fem2d_Sys& sys, const char* solver, const char* code);

// Throws yException2D (11, 0) "<solver>: a \"<code>\" problem takes no
// periodic or anti-periodic pair (\"matching_boundary\")" when the system's
// boundary list holds one, for the formulations whose numbering has no
// slave step (the pair would leave a singular system).
void refuse_matching_pairs(const Fem2d_Sys& sys, const char* solver, const char* code);

// Reads the system's primal file into the record's complex edge solution,
// or (dual) zeroes the mesh edge solution and reads the dual file into the
// complex nodal solution. `file` holds the stream while it is open and is
// closed and nulled on every way out. Throws yException2D (11, 13)
// "<solver>: cannot open ..." when the file cannot be opened.
void load_complex_primal(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_Solution* solution,
                         std::FILE*& file, const char* solver);
void load_complex_dual(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_Solution* solution, std::FILE*& file,
                       const char* solver);

} // namespace planix_detail
