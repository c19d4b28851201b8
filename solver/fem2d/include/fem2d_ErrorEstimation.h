// Element error estimator of a solved 2-D problem. Built on the stack with
// the case base path (kept as a pointer, not copied) and a file kind; the
// caller stores the system and the mesh afterwards. It owns its file name
// (new[]) and a 12 x 12 element-matrix buffer; the file itself is closed
// by close_error_file, never by the destructor. The estimate of a linear
// triangle is its energy less the energy of the field rebuilt from the
// mean normal (one-form) or tangential (two-form) components across its
// edges; triangles of nonlinear domains are skipped with a warning.
#pragma once

#include <cstdio>

class Fem2d_Mesh;
class Fem2d_Sys;
class fem2d_Triangle;

class fem2d_ErrorEstimation {
public:
    Fem2d_Sys* sys = nullptr;        // not owned
    Fem2d_Mesh* mesh = nullptr;      // not owned
    int kind = 0;                    // 1, 5, 7 one-form; 2, 6, 8 two-form
    int num_steps = 1;               // written after "TimeSteps" in the header
    const char* base_name = nullptr; // not owned
    char* file_name = nullptr;       // owned (new[])
    std::FILE* file = nullptr;       // not closed by the destructor
    int part = 1;                    // 1 real part, 2 imaginary part
    bool cmplx = false;
    double** elm_mtx = nullptr; // owned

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

    // file_name := base_name + suffix + ".sol"; prints " type = <suffix>".
    void error_file_name();
    // Names the file; true when it opens for reading (closed again at once).
    bool open_error_file_to_read();
    // Names the file, creates it and writes the header.
    void open_error_file();
    // Creates file_name (mode "w+") and writes the header; a file that
    // cannot be created throws yException2D (10, 5).
    void write_header();
    // Closes the file when open; harmless when called twice.
    void close_error_file();
    // file_name := base_name + suffix + ".vtk" (step < 0) or + "_<step>.vtk".
    void error_file_name_vtk(int step);
    void open_error_file_vtk(int step);
    void write_header_vtk();
    void register_mesh_vtk();

    // Estimates with element kind k (0 permittivity, 1 conductivity, 2
    // permeability, others coefficient 1) from the mesh lists' arrays; one
    // line per taking-part triangle goes to the open file. Without an open
    // file they throw yException2D (10, 5) before anything is changed.
    void one_form_element_error_estimation(short k);
    void one_form_element_error_estimation(short k, bool cmplx_, int part_, double value);
    void two_form_element_error_estimation(short k);
    void two_form_element_error_estimation(short k, bool cmplx_, int part_, double value);

private:
    void estimate(short k, bool two_form);
};
