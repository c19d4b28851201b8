// Stored energy and Joule losses of a solved 3-D field, element by element
// and per domain: quadratic forms of the element matrices (closed-form
// reference integrals) for linear materials, B-H curve integrals of the
// constant element field for nonlinear ones (the curve continued at the
// vacuum slope beyond its table, detail/saturation_curve.h); their losses
// are those of their conductivity. Energies in J, losses in W;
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
    fem3d_Solution* solution = nullptr; // not owned; null: the mesh lists' arrays
    FILE* log_file = nullptr;           // the system's; not used
    double** elm_mtx = nullptr;         // owned: 20 rows of 20
    int** element_ids = nullptr;        // four ints per element, during registration only
    double* element_energy = nullptr;   // per element id, during a loop only
    int type = 0;                       // result kind: tables, file name, registration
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
    // Phase theta (radians): values cos(theta) real + sin(theta) imaginary.
    // One-form (nodal and edge side, H or E): P = x^T K x + 2 x^T C y +
    // y^T M y, P for k = 1 (losses of conductors in eddy-current domains,
    // else 0), P / 2 otherwise; nonlinear domains (k = 2) take the co-energy of
    // B-H curve 1. The transient form takes the rates against the previous
    // solution record (0 without one), unhalved.
    double one_form_element_energy(short k, double theta, fem3d_Element* el);
    double one_form_element_energy_transient(short k, double unused, fem3d_Element* el);
    // Two-form (curl side, B or J): P = a^T K a + 2 a^T C f + f^T F f over
    // edge and facet values; nonlinear domains (k = 2) the energy of B-H
    // curve 0 (1 for problem type 3, from the r.m.s. |B|).
    double two_form_element_energy(short k, double theta, fem3d_Element* el);
    // y^T K y of the source-edge values (or of values by edge id), unhalved,
    // not stored.
    double two_form_element_energy_src(short k, double theta, fem3d_Element* el, double* values);

    // Full loops: domain totals (fem_Domain::energy) with one printed line
    // per domain; the loss loops and the edge loop of a steady current
    // total the dissipated power x^T K x (W), and on a coupled system add
    // its density (W/m^3) to each element's energy. A problem type outside
    // a loop's table throws yException3D (4, 1050012).
    void edge_element_energy_integration();
    void edge_element_loss_integration();
    void nodal_element_energy_integration(bool include_edges);
    void nodal_element_loss_integration(bool include_edges);
    // One- and two-form loops with their domain lines; k = 1 sums losses
    // (times omega^2 in eddy-current domains of time-harmonic problems).
    void one_form_element_energy_integration(short k, double theta, bool transient, double unused);
    void one_form_element_energy_integration(short k, double theta, int step_, double unused);
    void two_form_element_energy_integration(short k, double theta);
    void two_form_element_energy_integration(short k, double theta, int step_, double unused);
    // Subset sums over n element ids (0 .. count - 1; others throw
    // yException3D (3, 1050031)) into *total; nothing printed.
    void edge_element_energy_integration(int n, long* ids, double* total);
    void nodal_element_energy_integration(bool include_edges, int n, long* ids, double* total);
    void one_form_element_energy_integration(short k, double theta, int n, long* ids,
                                             double* total);
    void two_form_element_energy_integration(short k, double theta, int n, long* ids,
                                             double* total);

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
    // 2 pi f for losses (k = 1) of time-harmonic problems, else 1 (also
    // for the steady field of the Lorentz solve, whose moving conductors
    // take their loss E . sigma E whole).
    double loss_omega(short k) const;
    // The loss (W) of the current density that el's domain imposes in a
    // conductor outside the eddy-current domains, at phase theta (losses,
    // k = 1, only; 0 otherwise): it joins the domain's total and line.
    double imposed_loss(short k, double theta, fem3d_Element& el);
    // Zeroes the domain totals; the one-form loop's nonlinear materials get
    // their second B-H curve.
    void start_domain_totals(bool one_form_curves);
    void print_domain_totals(const char* word, const char* unit) const;

    int element_rows_ = 0;
    // Set by the two-form loop when no facet of the mesh has a boundary
    // record, so its elements skip reading their facets.
    bool no_facet_links_ = false;
    // Set by a full nodal loop that includes edge values while none of them
    // is non-zero: its first-order isotropic elements take the gradient form.
    struct EmptyEdges;
    bool edges_empty_ = false;
};
