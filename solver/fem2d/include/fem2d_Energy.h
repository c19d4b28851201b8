// Field-energy evaluator of a solved 2-D problem. Built on the stack after a
// solve; it holds the system and the mesh without owning them and owns one
// 12 x 12 element-matrix buffer (elm_mtx, rows made with new[]). The
// integrations run by the six-argument constructor are not part of this
// build: kinds 0 and 1 throw yException2D (type 0, code 0) "... not
// available in this build" and allocate nothing.
#pragma once

class Fem2d_Mesh;
class Fem2d_Sys;
class fem2d_Solution;

class fem2d_Energy {
public:
    Fem2d_Sys* sys = nullptr;    // not owned
    Fem2d_Mesh* mesh = nullptr;  // not owned
    double** elm_mtx = nullptr;  // owned; null after an unknown kind
    bool cmplx = false;          // complex solution, evaluated at phase_angle
    double phase_angle = 0.0;    // radians
    double stored_value = 0.0;
    int stored_index = 0;
    int element_type = 0;  // 0 nodal elements, 1 edge elements

    // Buffer allocated, real solution, angle 0.
    fem2d_Energy(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_);
    // Buffer allocated, complex solution evaluated at angle (radians).
    fem2d_Energy(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_, double angle);
    // Stores the members and integrates the energies of solution (null: the
    // mesh's current one): kind 0 nodal elements, kind 1 edge elements. Any
    // other kind prints " Error:energy computation: flag error" and leaves
    // elm_mtx null.
    fem2d_Energy(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_, int kind, double angle, bool cmplx_,
                 fem2d_Solution* solution);
    fem2d_Energy(const fem2d_Energy&) = delete;
    // Member by member; the target gets a buffer of its own with the
    // source's values (a shared buffer would be freed twice).
    fem2d_Energy& operator=(const fem2d_Energy& other);
    ~fem2d_Energy();

    // A new 12 x 12 buffer, values not cleared (a previous one is freed).
    void elm_mtx_allocation();
    // Frees the buffer when set; harmless when called twice.
    void elm_mtx_delete();
    void set_cmplx() { cmplx = true; }
};
