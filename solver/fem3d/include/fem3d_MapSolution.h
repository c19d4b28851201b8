// Copies a solved vector (indexed by unknown row) into the mesh's entity
// arrays: nodal values on the point list, oriented and linked edge values
// on the edge list, circuit currents on the circuit list. The dump forms
// also write what they mapped as the text blocks that fem3d_Solution's
// readers load back. A formulation sets sys and mesh and calls one member;
// the record owns nothing and checks nothing: the vector must cover every
// row of the mesh's unknowns and the arrays must be allocated.
#pragma once

#include <complex>
#include <cstdio>
#include <ostream>

class Fem3d_Mesh;
class Fem3d_Sys;

class fem3d_MapSolution {
public:
    Fem3d_Sys* sys;      // borrowed
    Fem3d_Mesh* mesh;    // borrowed
    char case_name[256]; // write_scalar_potential_complex only
    FILE* file;          // write_scalar_potential_complex only

    // Nodal values from x (one per point, or the mechanical components
    // times the mesh's length scale); prints the floating potentials.
    void map_nodal_solution(const double* x);
    // The same for one value per point, then "NodalSolution1 (nodal dof)"
    // and "EdgeSource (edge dof)" to out.
    void map_nodal_solution_dump(std::ostream& out, const double* x);
    void map_nodal_solution_complex(const std::complex<double>* z);
    // Several components per point, no length scale.
    void map_nodal_solution_complex_vector(const std::complex<double>* z);
    // Complex nodal map, the "<case>_scalar_potential_[_dc].sol" file and
    // the nodal and edge-source blocks to out. A file that cannot be opened
    // throws yException3D (3, 1050026) naming it.
    void write_scalar_potential_complex(std::ostream& out, const std::complex<double>* z);
    // Edge values from zero: orientation sign times the entry, replaced by
    // the link total on linked edges; facet link totals.
    void map_edge_solution_oriented(const double* x);
    // Edge values (prescribed edges keep theirs, link totals added) and the
    // "EdgeSolution1", "LinkEdgeSolution", "LinkFacetSolution" and
    // "EdgeSource" blocks.
    void map_edge_solution_dump(std::ostream& out, const double* x);
    void map_edge_solution_complex(const std::complex<double>* z, bool add_sources);
    // with_links: an edge with its own unknown and link records also takes
    // its links' sum (the h-oriented edges of a cut).
    void map_edge_solution_complex_dump(std::ostream& out, const std::complex<double>* z,
                                        bool add_sources, bool with_links = false);
    // Auxiliary edge values (0 on edges without an unknown); the array is
    // allocated in the system's first solution when the edge list has none.
    void map_edge_auxiliary_solution(const double* x);
    void map_circuit_solution_complex(const std::complex<double>* z);
    void map_circuit_solution_dump(std::ostream& out, const double* x);
    void map_circuit_solution_complex_dump(std::ostream& out, const std::complex<double>* z);
};
