// Integral quantities of a solved 2-D field: flux across boundaries,
// terminals and marked point sets, per-port charge or current (capacitance,
// conductance) and their shape sensitivity; the flux linked to conductors
// and cuts (potential form and cotree source-base form), port inductances;
// the phase flux linkages of a machine with induced voltages, d-q flux and
// their text files. Built on the stack after a solve; holds the system and
// mesh without owning them, owns the 12 x 12 buffer and the last file name.
// Files are closed by their close operations, never by the destructor. The
// point, edge and triangle labels of the mesh serve as scratch and keep
// what the last operation left. The member order is fixed.
#pragma once

#include <cstdio>
#include <vector>

class Fem2d_Mesh;
class Fem2d_Sys;
class fem2d_Basis;
class fem2d_Solution;
class fem2d_Triangle;
class fem_Circuit_Port;

class fem2d_Flux {
public:
    Fem2d_Sys* sys = nullptr;   // not owned
    Fem2d_Mesh* mesh = nullptr; // not owned
    fem2d_Solution* solution =
        nullptr; // replaces the mesh's arrays in the conductor forms; not owned
    double flux_d = 0.0;
    double flux_q = 0.0;
    double flux_before[3] = {};
    double flux_after[3] = {};
    double ldlq_sums[10] = {};
    int step_state = 0;
    char* file_name = nullptr; // owned (new[])
    std::FILE* flux_file = nullptr;
    std::FILE* voltage_file = nullptr;
    std::FILE* ldlq_file = nullptr;
    double** elm_buffer = nullptr; // owned
    int num_links = 0;
    double** link_matrix = nullptr; // caller's: num_links + 1 rows of num_links coefficients
    char phase_mode = 0;
    double phase_angle = 0.0; // radians
    double max_induced_voltage = 0.0;

    fem2d_Flux(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_);
    fem2d_Flux(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_, int num_links_, double** link_matrix_);
    fem2d_Flux(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_, double angle);
    fem2d_Flux(const fem2d_Flux&) = delete;
    // Member by member; the target gets its own buffer and file name (shared
    // ones would be freed twice). Files are shared: only one may close them.
    fem2d_Flux& operator=(const fem2d_Flux& other);
    ~fem2d_Flux();

    double** elm_mtx() { return elm_buffer; }
    void elm_mtx_allocation();
    void elm_mtx_delete();

    // Weighted boundary flux of one triangle; w holds one weight per edge slot.
    double flux_linked_to_triangle(double* w, fem2d_Triangle* t, const fem2d_Basis& basis,
                                   short kind);
    // Sum over the Dirichlet entries with ids 944 to 983 of their crossing flux.
    double nodal_element_flux_integration();
    // Capacitance (fF, problem type 0) or conductance (type 1) of each record.
    void nodal_element_flux_integration(fem_Circuit_Port* port);
    // Flux through the marked point sets of n groups (triangle id, point
    // ids); ids outside the mesh throw yException2D (11, 8).
    void nodal_element_flux_integration(int n, long* elements, short* counts, long** point_ids,
                                        double* out);
    void edge_element_flux_integration(int n, long* elements, short* counts, long** point_ids,
                                       double* out);
    // Port entries of the vector formulation: the Dirichlet entries and the
    // port's records side by side, as far as the shorter chain goes.
    void edge_element_flux_register(fem_Circuit_Port* port);
    double flux_linked_to_terminal(int reference);
    void sensitive_flux_integration(fem_Circuit_Port* port);
    double sensitive_flux_linked_to_triangle(double* w, fem2d_Triangle* t, const fem2d_Basis& basis,
                                             short kind, int point);

    // Conductors and cuts.
    double flux_linked_to_conductor_0(int domain_id);
    // Throws yException2D (11, 8) when the link system is singular.
    double flux_linked_to_cuts(int domain_id);
    double flux_linked_to_conductor_1(int domain_id);
    double flux_linked_to_conductor_complex(int domain_id, double part);
    void flux_linked_to_conductor_1(int n, long* triangle_ids, double* out);
    // A port whose conductors carry no current-density source is refused:
    // "Error:" line and yException2D (11, 9), its entries left unchanged.
    void domain_flux_integration(fem_Circuit_Port* port, int method);
    void domain_flux_integration_0();
    void domain_flux_integration_test();
    double filtered_domain_flux_integration();
    void domain_flux_integration_for_KORMotor(std::FILE* file);

    // Machine quantities.
    void domain_flux_integration_1(int step, double* a, double* b, double* c);
    void domain_flux_integration_1(int step);
    void calculate_InducedVoltage(double* phase, int n);
    double* flux_before_() { return flux_before; }
    double* flux_after_() { return flux_after; }
    double max_induced_voltage_() const { return max_induced_voltage; }
    // Files; one that cannot be created, or a row for a file that is not
    // open, throws yException2D (10, 5). Closes are harmless when not open.
    void register_flux_file(const char* name);
    void register_InducedVoltage_file(const char* name);
    void register_ldlq_file(const char* name);
    void register_flux_vtk(double* values, int n);
    void register_fluxdq_vtk(double* values, double flux_d_, double flux_q_, int n);
    void register_back_EMF(int step, double* values);
    void register_voltage_vtk(int step, double angle_step);
    void register_ldlq_vtk(double* values, int n);
    void close_field_file();
    void close_voltage_file();
    void close_ldlq_file();

private:
    short flux_kind() const;
    void build_cotree_in_conductor_for_source_vector();
    void build_tree(int mark);
    // zeroed: the edges' aux values are 0 already (prepare_cotree did it).
    void assign_source_base_on_cotree_of_conductor(int domain_id, bool zeroed = false);
    // link_matrix without the skipped row, num_links x num_links, row-major.
    std::vector<double> get_link_matrix(int skipped_row) const;
    double conductor_potential_integral(int domain_id, bool imaginary, bool skip_inactive);
    void phase_flux_linkage(double psi[3]);
    // The conductors' tree and cotree: built, or, while several conductors
    // of one field are integrated (reuse_cotree_), the edge labels of the
    // first build put back (the assignment of a source base only relabels
    // edges; the points keep the build's labels). While reusing, the edges'
    // aux values are zeroed in the same pass (returns true).
    bool prepare_cotree();
    bool reuse_cotree_ = false;
    std::vector<int> cotree_labels_;
};
