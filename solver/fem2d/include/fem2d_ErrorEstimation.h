// Element error estimator of a solved 2-D problem. Built on the stack with
// the case base path (kept as a pointer, not copied) and a file kind; the
// caller stores the system and the mesh afterwards. It owns its file name
// (new[]) and a 12 x 12 element-matrix buffer; the file itself is closed
// by close_error_file, never by the destructor.
#pragma once

#include <cstdio>

class Fem2d_Mesh;
class Fem2d_Sys;

class fem2d_ErrorEstimation {
public:
    Fem2d_Sys* sys = nullptr;    // not owned
    Fem2d_Mesh* mesh = nullptr;  // not owned
    int kind = 0;       // 1, 5, 7 one-form; 2, 6, 8 two-form
    int num_steps = 1;  // written after "TimeSteps" in the header
    const char* base_name = nullptr;  // not owned
    char* file_name = nullptr;        // owned (new[])
    std::FILE* file = nullptr;        // not closed by the destructor
    int part = 1;                     // 1 real part, 2 imaginary part
    bool cmplx = false;
    double** elm_mtx = nullptr;  // owned

    fem2d_ErrorEstimation(const char* base_name_, int kind_);
    fem2d_ErrorEstimation(const char* base_name_, int kind_, int num_steps_);
    fem2d_ErrorEstimation(const fem2d_ErrorEstimation&) = delete;
    // Member by member, the file shared; the target gets its own copies of
    // the file name and the buffer (shared ones would be freed twice).
    fem2d_ErrorEstimation& operator=(const fem2d_ErrorEstimation& other);
    // Frees the file name and the buffer.
    ~fem2d_ErrorEstimation();

    // A new 12 x 12 buffer, values not cleared (a previous one is freed).
    void elm_mtx_allocation();
    // Frees the buffer when set; harmless when called twice.
    void elm_mtx_delete();
};
