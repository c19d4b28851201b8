// Element error indicators of a solved 3-D field by the dual-energy
// (constitutive-relation) comparison: the energy of the element's field
// against the energy of a field rebuilt from the averages of the field
// across its four facets (the normal flux for the one-form estimator, the
// tangential intensity for the two-form one). Each indicator, relative to
// the total energy, goes to an error file; the domain totals hold the
// energy (fem_Domain::energy) and the difference (fem_Domain::aux_value)
// of the last estimate. Energies in J (losses in W for the conductivity).
//
// The estimator borrows the system and mesh (set after construction) and
// owns its file name, file and 20 x 20 element matrix. It works on
// tetrahedra; other element kinds are refused as a later build's.
#pragma once

#include <cstdio>
#include <string>

class Fem3d_Mesh;
class Fem3d_Sys;
class fem3d_Element;

class fem3d_ErrorEstimation {
public:
    Fem3d_Sys* sys = nullptr;   // not owned
    Fem3d_Mesh* mesh = nullptr; // not owned
    int type = 0;               // result kind: file suffix and header
    int time_steps = 1;
    const char* base_name = nullptr; // not owned: the case name
    std::string file_name;
    FILE* file = nullptr;
    int step = 1;               // 2: the imaginary arrays of a time-harmonic solution
    double** elm_mtx = nullptr; // owned: 20 rows of 20

    fem3d_ErrorEstimation(const char* base_name_, int type_);
    fem3d_ErrorEstimation(const char* base_name_, int type_, int time_steps_);
    fem3d_ErrorEstimation(const fem3d_ErrorEstimation&) = delete;
    fem3d_ErrorEstimation& operator=(const fem3d_ErrorEstimation&) = delete;
    ~fem3d_ErrorEstimation();

    void elm_mtx_allocation();
    void elm_mtx_delete();

    // <base><suffix of type>.sol; prints " type = <suffix>".
    void error_file_name();
    // Names, creates (mode "w+") and heads the file; a file that cannot be
    // made throws yException3D (10, 4) naming it.
    void open_error_file();
    void write_header();
    // Closes the file; a failed write throws yException3D (10, 5).
    void close_error_file();
    // Names the file and reports whether it opens for reading (closed again).
    bool open_error_file_to_read();

    // k: 0 permittivity, 1 conductivity (conductors of eddy-current domains
    // only), 2 permeability, above 2 the coefficient 1. One line per
    // estimated element to the open file, the domain lines and the total
    // printed. The step forms first write "<step> <value>".
    void one_form_element_error_estimation(short k);
    void one_form_element_error_estimation(short k, int step_, double value);
    void two_form_element_error_estimation(short k);
    void two_form_element_error_estimation(short k, int step_, double value);

private:
    void estimate(short k, bool two_form);
};
