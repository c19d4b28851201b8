// Stored energy and Joule losses of a solved 3-D field, element by element
// and per domain: quadratic forms of the element matrices (closed-form
// reference integrals) for linear materials, B-H curve integrals of the
// constant element field for nonlinear ones. Energies in J, losses in W;
// mesh lengths times the mesh's scaling_factor are metres.
//
// The integrator borrows system, mesh and solution; it owns its 20 x 20
// element matrix, its per-element arrays and its energy file. Values come
// from `solution` when set, else from the mesh lists' current arrays.
#pragma once

#include <cstdio>
#include <string>

class Fem3d_Mesh;
class Fem3d_Sys;
class fem3d_Element;
class fem3d_Solution;

class fem3d_Energy {
public:
    Fem3d_Sys* sys = nullptr;
    Fem3d_Mesh* mesh = nullptr;
    fem3d_Solution* solution = nullptr;  // not owned; null: the mesh lists' arrays
    FILE* log_file = nullptr;            // the system's; not used
    double** elm_mtx = nullptr;          // owned: 20 rows of 20
    int** element_ids = nullptr;         // four ints per element, during registration only
    double* element_energy = nullptr;    // per element id, during a loop only
    int type = 0;                        // result kind: tables, file name, registration
    std::string file_name;
    FILE* file = nullptr;
    int time_steps = 1;
    int step = 1;
    bool cmplx = false;

    fem3d_Energy(Fem3d_Sys* sys_, Fem3d_Mesh* mesh_, int type_);
    fem3d_Energy(const fem3d_Energy&) = delete;
    fem3d_Energy& operator=(const fem3d_Energy&) = delete;
    ~fem3d_Energy();

    void elm_mtx_allocation();
    void elm_mtx_delete();
    void allocate_element();
    void delete_element();
    void set_cmplx() { cmplx = true; }

    // Element values (J or W), stored at the element's id in element_energy
    // when that array exists. k: material coefficient code (0 permittivity,
    // 1 conductivity, 2 permeability, 5 thermal conductivity, 8 elasticity).
    double edge_element_energy(short k, fem3d_Element* el);
    double nodal_element_energy(short k, fem3d_Element* el, bool include_edges);
    double nodal_element_energy_mech(short k, fem3d_Element* el, bool unused);

    // Full loops: domain totals (fem_Domain::energy) with one printed line
    // per domain. A problem type outside a loop's table throws
    // yException3D (4, 1050012).
    void edge_element_energy_integration();
    void edge_element_loss_integration();
    void nodal_element_energy_integration(bool include_edges);
    void nodal_element_loss_integration(bool include_edges);
    // Subset sums over n element ids (0 .. count - 1; others throw
    // yException3D (3, 1050031)) into *total; nothing printed.
    void edge_element_energy_integration(int n, long* ids, double* total);
    void nodal_element_energy_integration(bool include_edges, int n, long* ids, double* total);

    // Energy file: <case><suffix of type>.sol with its header. A file that
    // cannot be made throws yException3D (10, 4) naming it.
    void energy_file_name();
    void open_energy_file();
    void write_header();
    void close_energy_file();
    // "Registering energy ..." and the element volumes into the shape records.
    void register_energy_density();
    void register_energy_density_0();

private:
    struct Arrays;
    Arrays arrays() const;
    // The loop body shared by the full loops: totals, loss densities, lines.
    template <class ElementValue>
    void integrate(ElementValue value, bool losses, double loss_factor);
    template <class ElementValue>
    void subset_sum(ElementValue value, int n, const long* ids, double* total);
    int element_span() const;

    int element_rows_ = 0;
};
