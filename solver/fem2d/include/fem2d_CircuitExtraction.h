// Lumped circuit parameters between the ports of a 2-D problem. Made per
// call on the caller's stack; the caller stores the problem container and
// the mesh into the first two members. It owns nothing but its embedded
// magnetostatic object: the matrices are freed by the routines that make
// them, the ports stay with the problem container.
#pragma once

#include "fem2d_MagnetoStatic.h"

#include <cstdio>

class Fem2d_Mesh;
class Fem2d_Sys;
class Fem_Matrix;

class fem2d_CircuitExtraction {
public:
    Fem2d_Sys* fem2d_sys = nullptr;    // not owned
    Fem2d_Mesh* fem2d_mesh = nullptr;  // not owned
    std::FILE* log_file = nullptr;     // copy of the problem's log
    fem2d_MagnetoStatic magnetostatic;
    Fem_Matrix* stiffness_matrix = nullptr;  // not owned
    Fem_Matrix* stiffness_backup = nullptr;  // not owned
    bool nonlinear_flag = false;

    fem2d_CircuitExtraction();
    fem2d_CircuitExtraction(const fem2d_CircuitExtraction&) = delete;
    // Member by member, pointers shared; the embedded magnetostatic object
    // copies its own link matrix.
    fem2d_CircuitExtraction& operator=(const fem2d_CircuitExtraction& other);
    // Destroys the magnetostatic object; frees nothing else.
    ~fem2d_CircuitExtraction();
};
