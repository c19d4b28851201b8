// Steps the inductance extractions by voltage boundary conditions share
// (magnetostatic and eddy-current): the ports' steady-current source solves
// into node-port source files, and the ground of a pass (terminal links to
// the Dirichlet boundary, a ground entry on the elements beside the
// terminals), undone when the pass ends. The eddy-current form also holds every
// terminal at 0 as a Dirichlet entry of its own.
#pragma once

#include <optional>
#include <vector>

#include "circuits/detail/extraction_common.h"

class Fem_Matrix;
class Fem3d_Mesh;
class fem3d_DofList;
class Fem3d_Sys;
class fem3d_BndcdList;
class fem3d_CircuitExtraction;
class fem3d_Dirichlet;
class fem_Circuit_Port;

namespace voluna::detail {

// What solve_port_sources and the port loops return on a cancel.
inline constexpr int kCancelled = -1;

// A point-list array a run needs: made zeroed when missing, freed at the
// end of the run only when the run made it.
class PointArray {
public:
    PointArray(double*& array, int n);
    ~PointArray();
    PointArray(const PointArray&) = delete;
    PointArray& operator=(const PointArray&) = delete;

private:
    double*& array_;
    bool made_ = false;
};

// The facet labels of the run's start, put back when the pass ends, and the
// entries the pass appends to the Dirichlet list (the ground entry and what
// follows it), removed again.
class GroundedPass {
public:
    GroundedPass(Fem3d_Mesh* mesh, fem3d_BndcdList* list);
    ~GroundedPass();
    GroundedPass(const GroundedPass&) = delete;
    GroundedPass& operator=(const GroundedPass&) = delete;

    // The ground entry: id and panel one above the largest facet label,
    // value 0, named like the first Dirichlet entry; the list's next free
    // id is raised above it. Returns its id.
    int add_ground();
    // A Dirichlet entry of value 0 on every terminal whose id no Dirichlet
    // entry has; returns how many were added.
    int add_terminal_entries();
    void restore();

    // By point id, the terminal faces of an eddy-current pass: -1 on the
    // faces next to the ports' first terminals, port index + 1 next to
    // their second terminals, 0 elsewhere (Fem3d DOF list's terminal_faces).
    std::vector<int> faces;

private:
    Fem3d_Mesh* mesh_;
    fem3d_BndcdList* list_;
    std::vector<int> labels_;
    fem3d_Dirichlet* ground_ = nullptr;
};

// Per port, 1 V across its terminals in steady current: the node-port
// source file of the potential per ampere ("-------Rdc-------" with 1 / I
// when print_rdc). 0, kCancelled, or the failed-solve status. The problem
// type and formulation are put back.
int solve_port_sources(fem3d_CircuitExtraction& x, bool print_rdc);

enum class TerminalGround {
    magnetostatic, // every facet of an element at a terminal takes the ground label
    eddy_current,  // only its unlabelled facets; the terminals held at 0 as well
};

// Links from every terminal to the Dirichlet boundary (built at problem type
// 0 when the facet list has none: a terminal they cannot join to it is
// refused), the reinitiation lines, the ground entry and the elements at the
// terminals excluded; the links are freed. The system's problem type is the
// pass's (2 or 3). Returns the ground entry's id.
int ground_terminal_links(Fem3d_Sys* sys, Fem3d_Mesh* mesh, GroundedPass& pass,
                          TerminalGround kind);

// The floating list anew (the eddy-current extractions): one entry per
// terminal panel of the ports on the outside of an eddy-current conductor,
// first sides before second sides; the next free id stays above them.
// Returns the entry count, which is the list's.
int rebuild_floating_list(fem3d_BndcdList* list, const Fem3d_Mesh* mesh,
                          const fem_Circuit_Port* ports);

// Port k's right-hand side in m: both right-hand sides and the point
// list's two source arrays zeroed, port k's node-port source read into the
// first and copied into the second, the scaling line, and the source
// current's terms assembled through the binding form of the equation (the
// matrix values stay) with the table layout `layout`.
void load_port_source(fem3d_CircuitExtraction& x, fem3d_DofList& dofs, Fem_Matrix& m, int k,
                      int layout);

// The frame of an extraction by voltage boundary conditions, alive for the
// run: the solution vectors, the point list's two source arrays, the
// ports' parameter records and terminal list, the ranks' phase, the pass
// announcement and (with source_solves) the ports' steady-current source
// solves. start returns 0, kCancelled or the failed-solve status.
class VoltagePortRun {
public:
    explicit VoltagePortRun(fem3d_CircuitExtraction& x) : x_(x) {}
    int start(bool source_solves, bool print_rdc);

private:
    fem3d_CircuitExtraction& x_;
    std::optional<PointArray> source_, second_;
    std::optional<ExtractionRankPhase> ranks_;
};

// Sum of the domains' integrated values (energies or losses).
double domain_sum(const Fem3d_Mesh* mesh);

} // namespace voluna::detail
