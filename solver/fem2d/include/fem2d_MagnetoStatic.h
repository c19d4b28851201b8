// The 2-D magnetostatic formulation object: made per run (usually on the
// caller's stack, or embedded in the circuit extraction), it points at the
// problem container, the mesh and the current solution record without
// owning them. It owns only the link matrix of the conductor cuts:
// n_cuts + 1 rows of n_cuts doubles, each row and the row array made with
// new[]. The unknowns x belong to the solve operations.
#pragma once

#include <cstdio>

class Fem2d_Mesh;
class Fem2d_Sys;
class fem2d_Solution;

class fem2d_MagnetoStatic {
public:
    Fem2d_Sys* fem2d_sys = nullptr;    // not owned
    Fem2d_Mesh* fem2d_mesh = nullptr;  // not owned
    std::FILE* log_file = nullptr;     // copy of the system's log
    std::FILE* solution_file = nullptr;
    int num_dofs = 0;
    double* x = nullptr;  // num_dofs unknowns of the current solve
    bool nonlinear_flag = false;
    int n_cuts = 0;
    double** link_matrix = nullptr;       // owned, n_cuts + 1 rows
    fem2d_Solution* solution = nullptr;   // in the system's solution list
    double time = -1.0;                   // s; time-dependent sources

    fem2d_MagnetoStatic() = default;
    fem2d_MagnetoStatic(const fem2d_MagnetoStatic&) = delete;
    // Every member; the target gets a link matrix of its own with the
    // source's values, so each object frees only its own.
    fem2d_MagnetoStatic& operator=(const fem2d_MagnetoStatic& other);
    // Frees the link matrix when set; nothing else.
    ~fem2d_MagnetoStatic();

private:
    void free_link_matrix();
};
