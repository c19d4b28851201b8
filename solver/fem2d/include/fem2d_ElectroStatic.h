// The 2-D electrostatic formulation object. Made per run on the caller's
// stack; it points at the problem container, the mesh, the two files and
// the solution record without owning any of them, and the unknowns x
// belong to the solve that allocates them. Copies therefore share every
// pointer, and no special member frees anything.
#pragma once

#include <cstdio>

class Fem2d_Mesh;
class Fem2d_Sys;
class fem2d_Solution;

class fem2d_ElectroStatic {
public:
    Fem2d_Sys* sys = nullptr;      // not owned
    Fem2d_Mesh* mesh = nullptr;    // not owned
    std::FILE* output_file = nullptr;  // copy of the system's output file
    std::FILE* result_file = nullptr;  // stream of the last solution-file load
    bool aux_flag = false;             // not read by the formulation
    int num_dofs = 0;
    double* x = nullptr;                 // unknowns of the current solve
    fem2d_Solution* solution = nullptr;  // not owned

    fem2d_ElectroStatic();
    // Every member, pointers shared (shallow).
    fem2d_ElectroStatic(const fem2d_ElectroStatic& other);
    fem2d_ElectroStatic& operator=(const fem2d_ElectroStatic& other);
    // Frees nothing.
    ~fem2d_ElectroStatic();
};
