// Force and torque on a body of a solved 2-D problem by virtual work: the
// derivative of the field energy (or co-energy) for a rigid virtual move of
// the body, summed over the layer of outside triangles that touch the body's
// points (fem2d_shape_derivative_matrix). Also the Lorentz force on the
// force domains, a levitation motion update and four text files over time.
// Built on the stack after a solve; holds the system, mesh and solution
// without owning them; owns the 12 x 12 buffer and, from
// nodal_force_allocation to nodal_force_delete, the per-point arrays. Files
// are closed by their close operations, never by the destructor. Forces are
// in N per metre of depth (N in axisymmetric problems), torques in N m / m.
// The member order is fixed.
#pragma once

#include <cstdio>

class Fem2d_Mesh;
class Fem2d_Sys;
class fem2d_Solution;

class fem2d_Force {
public:
    Fem2d_Sys* sys = nullptr;           // not owned
    Fem2d_Mesh* mesh = nullptr;         // not owned
    fem2d_Solution* solution = nullptr; // not owned; set by the caller before a method runs
    double force_x = 0.0;
    double force_y = 0.0;
    double torque = 0.0;
    double* nodal_force_x = nullptr; // by point id, owned
    double* nodal_force_y = nullptr;
    double* nodal_force_extra = nullptr;
    double** elm_mtx = nullptr; // owned
    double total_force_x = 0.0;
    double total_force_y = 0.0;
    double speed_previous = 0.0;
    double speed = 0.0;
    double displacement = 0.0;
    double spare = 0.0; // not used
    bool cmplx = false;
    double phase_angle = 0.0; // radians
    double axis[2] = {0.0, 0.0};
    bool torque_enabled = false;
    std::FILE* torque_file = nullptr;
    std::FILE* force_file = nullptr;
    std::FILE* speed_file = nullptr;
    std::FILE* position_file = nullptr;
    bool lorenz = false;

    fem2d_Force(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_);
    // Complex solution evaluated at angle (radians).
    fem2d_Force(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_, double angle);
    fem2d_Force(const fem2d_Force&) = delete;
    fem2d_Force& operator=(const fem2d_Force&) = delete;
    // Frees the buffer only.
    ~fem2d_Force();

    void elm_mtx_allocation();
    void elm_mtx_delete();
    // Three per-point arrays of n doubles (earlier ones are freed first).
    void nodal_force_allocation(int n);
    // Zeroes the first n entries (at most the allocated count).
    void nodal_force_initiation(int n);
    void nodal_force_delete();
    // 0: nodal_force_x, 1: nodal_force_y, otherwise null.
    double* nodal_force(int i);
    void set_axis(double* p);
    void set_torque() { torque_enabled = true; }
    void set_lorenz() { lorenz = true; }

    // Marks the force domains (by domain id or by listed triangle ids), the
    // body's points (label 1) and the layer of triangles around it (label
    // 1). Listed triangle ids outside the list throw yException2D (11, 7).
    void domain_identification(int n, int* domain_ids);
    void domain_identification(int n, long* triangle_ids);

    // Energy method: force, torque and nodal forces of the domains listed.
    // Without a solution these throw yException2D (11, 7).
    void derivative_of_energy(int n, int* domain_ids);
    void derivative_of_energy(short kind);
    void derivative_of_energy(short kind, int n, long* triangle_ids, double* out);
    // Co-energy method on the mesh lists' current values.
    void derivative_of_coenergy(int n, int* domain_ids);
    void derivative_of_coenergy(short kind);
    void derivative_of_coenergy(short kind, int n, long* triangle_ids, double* out);

    // Lorentz force on the domains whose force flag is set (n, ids unused).
    void calulate_lorenz_force(int n, int* ids);
    void calculate_force();
    void register_nodal_force();

    void calculate_speed(int step, double dt, double mass);
    void calculate_displacement(double* out, double dt, int step, double mass);
    void reversal_speed() { speed = -speed; }

    // Files in the system's project folder; one that cannot be created
    // throws yException2D (10, 5). Writes to a file that is not open throw
    // the same; closes are harmless when the file is not open.
    void open_force_file();
    void open_speed_file();
    void open_position_file();
    void open_torque_file();
    void write_force_overtime(double t);
    void write_speed_overtime(double t);
    void write_position_overtime(double t, double p);
    void write_torque_file();
    void write_torque_overtime(double t);
    void close_force_file();
    void close_speed_file();
    void close_position_file();
    void close_torque_file();

private:
    int nodal_count_ = 0; // length of the three per-point arrays

    // derivative_of_energy(kind); with mark_layer_first the layer mark of
    // each triangle (the last step of the domain identification) first.
    void energy_derivative(short kind, bool mark_layer_first);
};
