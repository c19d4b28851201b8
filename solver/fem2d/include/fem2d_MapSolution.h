// Copies a solved unknowns vector back to where the library reads it: the
// nodal arrays of the mesh or of a solution set (sign factor of matching
// boundaries applied), the floating conductors' potentials (the first
// unknowns), the link totals of the dual formulations and the circuit
// values; four maps also write a solution dump and close its file. A map
// lives for one call and owns nothing. Member order is read by other code.
#pragma once

#include <complex>
#include <cstdio>

class Fem2d_Mesh;
class Fem2d_Sys;
class fem2d_Solution;

class fem2d_MapSolution {
public:
    Fem2d_Sys* sys;
    Fem2d_Mesh* mesh;

    fem2d_MapSolution(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_) : sys(sys_), mesh(mesh_) {}

    void map_nodal_solution(const double* u);
    // Points without an unknown take their Dirichlet value (0 when none).
    void map_vector_potential(const double* u, fem2d_Solution* s);
    void map_nodal_solution_complex(const std::complex<double>* u);
    void map_scalar_potential_complex(const std::complex<double>* u);
    // s's nodal and edge arrays become the mesh's (borrowed: s never frees them).
    void map_to_solution_complex(fem2d_Solution* s, const std::complex<double>* u);
    void map_to_solution(fem2d_Solution* s, const double* u);
    void map_nodal_solution_dump(FILE* f, const double* u);
    void map_edge_solution_dump(FILE* f, const double* u);
    void map_nodal_solution_complex_dump(FILE* f, const std::complex<double>* u);
    void map_edge_solution_complex_dump(FILE* f, const std::complex<double>* u);
    void map_circuit_solution_complex(const std::complex<double>* u);
};
