// Forces and torques on the force domains of a solved 3-D field by virtual
// work: the co-energy of the one-element layer around the force domains is
// differentiated with respect to the coordinates of the domains' corner
// points, the nodal potentials held fixed. Also the Lorentz force and the
// nodal-force file. Forces in N, torques in N m.
//
// The object borrows system, mesh and solution; it owns its element matrix,
// the nodal-force arrays, the force-domain ids, the layer marks and its
// file. It is not copied.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

class Fem3d_Mesh;
class Fem3d_Sys;
class fem3d_Element;
class fem3d_Solution;

class fem3d_Force {
public:
    Fem3d_Sys* sys = nullptr;
    Fem3d_Mesh* mesh = nullptr;
    fem3d_Solution* solution = nullptr; // not owned; null: the mesh lists' arrays
    double force[3] = {0.0, 0.0, 0.0};
    double total_force[3] = {0.0, 0.0, 0.0};
    bool torque_on = false;
    double torque = 0.0;
    double axis_point[3] = {0.0, 0.0, 0.0};
    double** elm_mtx = nullptr;
    double* nodal_forces[3] = {nullptr, nullptr, nullptr}; // per point id
    std::string file_name;
    FILE* file = nullptr;
    int time_steps = 1;
    int step = 1;
    double angle = 0.0;
    int nr_force_domains = 0;
    int* force_domain_ids = nullptr;
    bool use_lorenz = false;
    int formu = 1; // 1 energy derivative, 0 co-energy derivative

    fem3d_Force(Fem3d_Sys* sys_, Fem3d_Mesh* mesh_);
    fem3d_Force(const fem3d_Force&) = delete;
    fem3d_Force& operator=(const fem3d_Force&) = delete;
    ~fem3d_Force();

    void set_axis(const double* p);
    void set_torque() { torque_on = true; }
    void set_formu(int f) { formu = f; }
    void set_lorenz(bool on) { use_lorenz = on; }
    bool lorenz() const { return use_lorenz; }
    double** nodal_force() { return nodal_forces; }
    void nodal_force_allocation(int n);
    void nodal_force_initiation(int n);
    void nodal_force_delete();
    void elm_mtx_allocation();
    void elm_mtx_delete();

    // The domains whose force flag is set become the force domains.
    void determine_force_domain();
    // Sets the force flag of exactly the force domains.
    void set_domain_force();
    // Sets the flags, prints the materials and marks the layer.
    void domain_identification();
    // Marks the corner points of the force domains and the elements outside
    // them that touch one; prints " np=%d, nt=%d".
    void element_point_identification();

    // Co-energy derivative of a nodal-potential solution over the marked
    // layer: force, torque, nodal forces (N). A prism or hexahedron in the
    // layer throws yException3D (11, 0) before any force is reported; a
    // problem type other than 0 .. 3 throws (4, 1050012).
    void derivative_of_coenergy();
    // One pass per force domain at phase theta.
    void derivative_of_coenergy(double theta, int step_);
    // Energy derivative of vector-potential (dual) solutions: 1/2 x^T dF x
    // of the layer's facet fluxes x (circulations of the edge values plus
    // facet values) with the facet mass derivative; force, the torque about +z through
    // the axis point (signed, as the co-energy's), nodal forces (N). Problem types
    // outside 0 to 4 and 7 throw (4, 1050012), a prism or hexahedron in the
    // layer (11, 0) before any force is reported.
    void derivative_of_energy();
    // One pass over all force domains; a primal (nodal) solution takes the
    // co-energy derivative.
    void derivative_of_energy_md(double theta, int step_, double unused, bool use_formulation);
    // True: the energy derivative applies.
    bool get_force_formulation(bool use_formulation) const;
    // Integral of J x B over the force domains (J, B curls of the source-edge
    // and edge fields).
    void calculate_force_lorenz();

    void force_file_name();
    void open_force_file();
    void write_header();
    void register_nodal_force();
    void close_force_file();

private:
    struct Values;
    void zero_layer_forces();
    void refuse_shapes_in_layer(bool outside_force_domains_only) const;
    // Divides force and nodal forces by the length scale; prints the lines.
    void finish_force(double s);
    // 1 / H(B) of a nonlinear element's spline 0 (0: the material value).
    double reluctivity(const fem3d_Element& el, const double* edge) const;
    std::vector<char> point_layer_;   // by point id
    std::vector<char> element_layer_; // by element id
    int n_nodal_ = 0;                 // length of the nodal-force arrays
};
