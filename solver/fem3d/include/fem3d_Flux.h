// Integral quantities of conductors, ports and cuts from a solved 3-D field:
// flux linked to a conductor through its source weights, inductance and
// resistance of circuit ports, flux through a cut. Each integral contracts
// element matrices of fem3d_elementary_matrix with the element's values.
//
// The object borrows system, mesh and solution; it owns only its 20 x 20
// element-matrix storage. Edge values are line integrals in metres (mesh
// units times the mesh's scaling_factor). Port results go to the six slots
// of a port's parameter records (value, value_2, cvalue, cvalue_2).
// Conductor, cut and resistance integrals take tetrahedra only.
#pragma once

#include <complex>
#include <map>
#include <vector>

class Fem3d_Mesh;
class Fem3d_Sys;
class fem3d_Basis;
class fem3d_Element;
class fem3d_Hexa_Basis;
class fem3d_Prism_Basis;
class fem3d_Solution;
class fem_Circuit_Port;

class fem3d_Flux {
public:
    // The elements with a non-zero edge weight on a terminal of a nodal
    // potential, with their weights, per collecting panel: found by one
    // walk over the mesh, then reused. It holds while the mesh, the points'
    // references, the Dirichlet entries' ids and names and the elements'
    // excluded flags stay as they were when it was filled (an extraction's
    // ports change only the entries' values).
    struct TerminalElements {
        struct Terminal {
            bool any_point = false;               // a point of the mesh is on the terminal
            std::vector<fem3d_Element*> elements; // in the mesh's element order
            std::vector<int> offsets;             // of each element's weights in `weights`
            std::vector<double> weights;
        };
        std::map<int, Terminal> by_panel;
    };

    Fem3d_Sys* fem3d_sys_ = nullptr;   // not owned
    Fem3d_Mesh* fem3d_mesh_ = nullptr; // not owned
    fem3d_Solution* solution_ =
        nullptr;                 // not owned; replaces the mesh arrays in the static conductor flux
    double** elm_mtx_ = nullptr; // owned: 20 rows of 20
    int user_count_ = 0;
    double** user_vectors_ = nullptr; // not owned, not read

    fem3d_Flux();
    fem3d_Flux(int count, double** vectors);
    fem3d_Flux(const fem3d_Flux&) = delete;
    fem3d_Flux& operator=(const fem3d_Flux&) = delete;
    ~fem3d_Flux();

    void elm_mtx_allocation();
    void elm_mtx_delete();
    double** elm_mtx() const { return elm_mtx_; }

    // Flux linked to conductor `id`: sum over its tetrahedra of
    // curl(T) . A with T the edge source normalised by its largest value
    // (0, and no line, when that is 0). Prints the element count and sums.
    double flux_linked_to_conductor(int id);
    // The same at phase x (radians) with the conductor source as weights,
    // plus the resistive term -(u K u) / (2 pi f) for problem types other
    // than 2 (u = sin x times the edge source).
    double flux_linked_to_conductor_1(int id, double x);
    // Linkage or resistance from the first and second port potentials over
    // every conductor (id is not used).
    double flux_linked_to_conductor_by_node_src(int id, double x);
    // Flux of the cut weights (edge source over its largest value) through
    // domain `id`: nodal and edge parts, scaled by b(h) / (mu h) in
    // nonlinear domains.
    double flux_linked_to_cut(int id);
    // |y K z| over the conducting elements: y the edge source, z the
    // conductor source (j = -1) or stored port source j (below the number
    // of ports). A missing array throws yException3D (11, 1053012).
    double flux_linked_to_cut_R(int j);

    // One " conductor: ..." line per conductor of the domain list.
    void domain_flux_integration();
    // Flux linked to the conductors over the selected elements only, each
    // conductor once whatever the element order, into *out; every
    // element's label becomes its selection mark. An index outside the
    // element ids throws yException3D (3, 1050031).
    void domain_flux_integration(int n, int* indices, double* out);
    // Inductance and resistance of every parameter record of port
    // (problem types 2 and 3; others throw yException3D (4, 1050012)).
    void domain_flux_integration(fem_Circuit_Port* port);
    // Terminal flux of one element of the basis's kind: with edge weights
    // w (-1 / +1 where only the first / second end point is on the
    // terminal), sum_e w_e (G v)_e for the nodal-by-edge coupling matrix G
    // of material code (0 permittivity, 1 conductivity; coefficient 0 takes
    // the material's) and the element's nodal values v. An element of
    // another kind throws yException3D (3, 1050031).
    double flux_linked_to_element(const double* w, fem3d_Element* el, fem3d_Basis& basis,
                                  short code, double coefficient);
    double flux_linked_to_element(const double* w, fem3d_Element* el, fem3d_Prism_Basis& basis,
                                  short code, double coefficient);
    double flux_linked_to_element(const double* w, fem3d_Element* el, fem3d_Hexa_Basis& basis,
                                  short code, double coefficient);
    // The overload of the element's kind with the system's basis.
    double element_terminal_flux(const double* w, fem3d_Element* el, short code,
                                 double coefficient);
    // For every parameter record of the port, the charge (problem type 0:
    // value = Q x 1e15, the capacitance in fF for 1 V; printed) or the
    // current (type 1: value = 1 / |I|) through the record's terminal: the
    // Dirichlet entries on its first panel (type 1: the record's second
    // panel when its first is the port's first panel) and those of their
    // name. A port without panels, a resistance record that names the
    // port's first panel on both sides, or one whose terminal has no
    // Dirichlet point, throws yException3D (3, 1050031) naming it.
    void nodal_element_flux_integration(fem_Circuit_Port* port);
    // Later calls of the port form take their terminals' elements from
    // `kept` (not owned; filled by the first call that needs a terminal),
    // so that each integrates over those elements only; the sums are those
    // of a walk over the whole mesh, in the same order.
    void keep_terminal_elements(TerminalElements* kept) { kept_terminals_ = kept; }
    // The terminal list's charges or currents (type 1 prints 1 / value),
    // each into its terminal's value, with a third of each tetrahedron's
    // share at its terminal vertices written to the case name + "_flux" (or
    // "_current") + ".sol" file; a file that cannot be opened throws
    // yException3D (3, 1050017) naming it.
    void nodal_element_flux_integration();
    // The terminal of n node lists (point ids) beside n elements: the flux
    // of the elements around the given ones (S) and of the others (T) into
    // *out (T, -S, or (T - S) / 2 when both are non-zero); the element lines
    // and the vertex shares go to the ".sol" file. Ids outside the mesh
    // throw yException3D (3, 1050031).
    void nodal_element_flux_integration(int n, int* indices, short* counts, int** nodes,
                                        double* out);
    // Electrostatic dual: for every parameter record of the port, the
    // charge on the linked terminals of the record's conductor (its first
    // panels, or the conductor group holding its first panel) into value_2
    // = |Q| x 1e15, negative for the records of other ports; printed. A
    // record without a linked terminal throws yException3D (3, 1050031);
    // the steady-current form is not in this build.
    void edge_element_flux_register(fem_Circuit_Port* port);
    // Time-harmonic conductance (S) and capacitance (fF) between the
    // Dirichlet entries and the port's records, paired in order, from the
    // complex nodal vector z (n values) at angular frequency omega, into
    // each record's cvalue (G, C); the points without an unknown take their
    // Dirichlet entry's value times cos(phase), then sin(phase) (phase in
    // radians); the nodal solution is put back after. A
    // port with fewer records than entries throws yException3D (3, 1050031).
    void nodal_element_flux_integration(fem_Circuit_Port* port, std::complex<double>* z, int n,
                                        double omega);
    // For record i of the port, port i's node-port source file (the
    // potential per ampere) into the point sources, then the linkage:
    // problem type 2 value_2 = b, cvalue_2 = (|b|, max(c, 0)) with b, c the
    // linkage at phase 0 and pi / 2; type 3 cvalue = (L, R), printed.
    void domain_flux_integration_by_node_src(fem_Circuit_Port* port);
    // Sum of the fluxes of conductors whose flux-computation flag is set;
    // of a time-harmonic solution ("qms") at the angle: Re(Psi e^(-j
    // angle)), the weights the shape of each conductor's source whatever
    // its phase.
    double filtered_domain_flux_integration(double angle = 0.0);
    // One " domain: ..." line per domain; with a port, value of every
    // parameter record = the sum over the domains.
    void cut_flux_integration();
    void cut_flux_integration(fem_Circuit_Port* port);
    // The cut flux into the record of port named `name`; with j != -1 the
    // reported value is the resistance against stored port source j.
    void cut_flux_integration_cpe(fem_Circuit_Port* port, const char* name, int length, int j);

private:
    TerminalElements* kept_terminals_ = nullptr; // not owned

    // Fills `kept` with the terminals of the panels it lacks (one walk).
    void find_terminal_elements(const std::vector<int>& panels, TerminalElements& kept);
    struct Arrays;
    Arrays edge_arrays(bool from_solution) const;
    double cut_sum(bool print);
    // Sum of flux_linked_to_conductor_1 over the conductors at phase x.
    double conductor_sum(double x);
    // b(h) / (mu h) of a nonlinear element's field (1 when linear).
    double permeability_factor(const fem3d_Element& el) const;
    // flux_linked_to_conductor over the conductor's elements, or over those
    // whose label is set, with the whole conductor's normaliser; a
    // time-harmonic solution at the angle (see filtered_domain_flux_integration).
    double linkage_of_elements(int id, bool selected_only, double angle);
};
