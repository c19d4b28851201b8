// The 3-D assembler: binds a system, a mesh, a DOF list and a Corvex
// Fem_Matrix, lays the matrix pattern out from the DOF column lists and
// adds element matrices and loads of the nodal and edge-element families.
//
// Scatter rule: a row with a negative DOF number is skipped; a negative
// column moves value x known value to the right-hand side (Fem_Matrix's
// mat_store). Known values come from the value pointers below, loaded from
// the mesh's lists or from a solution record (none of them owned). The
// object owns only the 20 x 20 element workspace `elm_mtx`.
#pragma once

#include "fem3d_Basis.h"
#include "fem3d_Hexa_Basis.h"
#include "fem3d_Prism_Basis.h"
#include "fem3d_Triangle_Basis.h"

#include <vector>

class Fem3d_Mesh;
class Fem3d_Sys;
class Fem_Matrix;
class bem_Matrix;
class bem_Mesh;
class fem3d_Coupling;
class fem3d_DofList;
class fem3d_DomainGroup;
class fem3d_Element;
class fem3d_Facet;
class fem3d_Solution;
class fem3d_elementary_matrix;

class fem3d_matrix_equation {
public:
    Fem3d_Sys* sys;
    Fem3d_Mesh* mesh;
    double* node_value;
    double* node_value_c;
    double* node_value_b;
    double* edge_value;
    double* edge_value_b;
    double* edge_value_x;
    double* edge_source;
    double* edge_value_d;
    double* facet_value[2];
    double* node_value_d;
    double* edge_value_e;
    Fem_Matrix* matrix;
    fem3d_DofList* doflist;
    fem3d_Basis tetra_table;
    fem3d_Prism_Basis prism_table;
    fem3d_Hexa_Basis hexa_table;
    fem3d_Triangle_Basis triangle_table;
    short material_code;
    double** elm_mtx; // owned: 20 rows of 20
    int nl_step;
    int nl_type;
    double unit_scale;   // metres per mesh unit
    double* rhs_scratch; // per-domain amplitudes during edge_element_rhs_update
    int nl_count;
    bool e_oriented;

    // Binds a matrix whose pattern exists; tables for `kind`.
    fem3d_matrix_equation(Fem3d_Sys* sys_, Fem3d_Mesh* mesh_, fem3d_DofList& dofs,
                          Fem_Matrix* matrix_, int kind);
    // Lays out and zeroes the matrix from the DOF column lists first (kind 3
    // clears the second value set too, 4 the second and third).
    fem3d_matrix_equation(Fem3d_Sys* sys_, Fem3d_Mesh* mesh_, Fem_Matrix* matrix_,
                          fem3d_DofList& dofs, int kind);
    fem3d_matrix_equation(const fem3d_matrix_equation&) = delete;
    fem3d_matrix_equation& operator=(const fem3d_matrix_equation&) = delete;
    ~fem3d_matrix_equation();

    // Frees the workspace (null afterwards; harmless twice).
    void elm_mtx_delete();
    // A fresh zeroed workspace (an old one is released).
    void elm_mtx_allocation();
    void set_nl_step(int step) { nl_step = step; }
    void set_nl_type(int type) { nl_type = type; }
    void set_integration(int kind);
    // Value pointers from the solution record (edge_value_x stays).
    void set_solution(fem3d_Solution* solution);
    // Value pointers from the mesh's lists again (edge_value_x stays).
    void reset_solution_vectors();
    void reset_rhs_vector();
    // Lower triangle of a both-triangle matrix copied from its mirror.
    void fem_matrix_symmetric(Fem_Matrix* m);

    // Scalar potentials on points (and edge-borne second-order unknowns).
    void nodal_element_matrix_assembly(double unused, bool unused2, fem3d_DomainGroup* group);
    // The bound (widened) matrix = fem merged by column + the boundary
    // operator B on the boundary rows (diagonal and right-hand side for
    // problem types 0 and 2, the later boundary columns always).
    void nodal_assembly_fem_bem(bem_Matrix* B, Fem_Matrix* fem, bem_Mesh* mesh);
    // The same over edge unknowns, B's diagonal and right-hand side always
    // to the first set.
    void e_oriented_assembly_fem_bem(bem_Matrix* B, Fem_Matrix* fem, bem_Mesh* mesh);
    // Edge unknowns in the region, the boundary points after them (rows
    // n_f + boundary index): fem's rows copied, the edge rows' point columns
    // from the surface operator H1 (dense) or its compressed rows, the point
    // rows from B (symmetric storage: the entries right of the diagonal).
    void hybrid_assembly_fem_bem(bem_Matrix* B, Fem_Matrix* fem, bem_Mesh* mesh);
    // A vector-potential region coupled with a scalar-potential region
    // (nodal rows from first_nodal_row): the edge rows' nodal columns take
    // H1, the boundary point rows' edge columns H2; nothing without the
    // dense surface operator.
    void hybrid_assembly_fem_fem(bem_Matrix* B, Fem_Matrix* fem, bem_Mesh* mesh);
    void nodal_element_add_to_equation(fem3d_Element* element, fem3d_elementary_matrix& em,
                                       double* known);
    void nodal_element_time_term_matrix_assembly();
    void nodal_element_tm_add_to_equation(fem3d_Element* element, fem3d_elementary_matrix& em,
                                          double* known);
    // The nonlinear scalar-potential walk: nl_step <= 1 assembles as
    // nodal_element_matrix_assembly (no group filter, no temperatures);
    // later steps the system of the increments (known values zero): each
    // nonlinear tetrahedron takes the secant permeability of its centroid
    // field (the curve's slope at zero field) and, unless nl_type is 1, the
    // Newton term and its residual; a linear element its residual. A
    // nonlinear prism or hexahedron is refused as a later build's.
    void nodal_element_non_linear_matrix_assembly();
    // The Newton term x (G_r G_c) / V and the residual -K phi of one element
    // (G = K phi + C h_source); em holds the element's coefficient.
    void nodal_element_nl_add_to_equation(fem3d_Element* element, fem3d_elementary_matrix& em,
                                          double x);

    // Vector potentials on edges.
    void edge_element_matrix_assembly(fem3d_DomainGroup* group);
    void edge_element_add_to_equation(fem3d_Element* element, fem3d_elementary_matrix& em,
                                      double* values);
    void edge_element_add_to_equation_darwin(fem3d_Element* element, fem3d_elementary_matrix& em,
                                             double* values);
    void edge_element_lorenz_matrix_assembly();
    // The nonlinear walk: step nl_step <= 1 assembles as
    // edge_element_matrix_assembly; later steps assemble the tangent system
    // of the increments (Newton term and residual when nl_type is 0, the
    // new reluctivities alone otherwise). The argument is not read.
    void edge_element_non_linear_matrix_assembly(int unused);
    // Residual -K a of one element and, for c2 != 0 on a tetrahedron, its
    // Newton term; em holds the element's coefficient (1/nu when nonlinear).
    void edge_element_nl_add_to_equation(fem3d_Element* element, fem3d_elementary_matrix& em,
                                         double c2);
    // Refuses a nonlinear domain whose material lacks the B-H curve of the
    // problem (curve 1 for eddy currents, 0 otherwise), naming the material.
    static void check_nonlinear_curves(const Fem3d_Sys* sys, const Fem3d_Mesh* mesh);
    // Adds to rhs (by unknown number) the loads of the element's facet panels
    // that leave the matrix alone: a surface charge, a Neumann value, a
    // steady current's inflow (problem_type 1), a heat flux (11, 12).
    static void add_nodal_panel_loads(int problem_type, double unit_scale, fem3d_Element* element,
                                      double* rhs);
    // Adds the element's mechanical loads (its facets' tractions and total
    // forces, its domain's body forces and accelerations) to rhs, and the
    // quadrature phase to rhs2, the static tractions to rhs3 (each when
    // set); em is the element's matrix workspace.
    static void add_mechanical_loads(const Fem3d_Sys* sys, double unit_scale,
                                     fem3d_Element* element, fem3d_elementary_matrix& em,
                                     double* rhs, double* rhs2, double* rhs3);

    // The e-oriented (a-v) assembly: every element's curl-curl term and
    // loads, then in conducting elements the conductivity terms (edge mass,
    // edge-node coupling in both orders, nodal stiffness) in the second
    // value set. A coupled system without a coupling record takes the
    // elements' temperatures from the points' coupling values first (and
    // assembles nothing without them).
    void e_oriented_matrix_assembly(fem3d_Coupling* coupling);
    void e_oriented_tm_add_to_equation(fem3d_Element* element, fem3d_elementary_matrix& em);
    // The first value set's part of the conducting elements' surface
    // impedance again, for a re-assembly that cleared the first set only.
    void e_oriented_impedance_matrix_assembly();
    // The real terms of a conductor moving with velocity (three components,
    // m/s): edge-node coupling, nodal stiffness and the two velocity-curl
    // blocks (tetrahedra; other kinds add nothing), and with
    // lorenz_point_dofs 1 the plain edge-node block both ways.
    void e_oriented_lorenz_tm_add_to_equation(fem3d_Element* element, fem3d_elementary_matrix& em,
                                              double* velocity);
    // The two velocity-curl blocks of a Lorentz conductor's tetrahedron as
    // the assembly forms them for its domain's velocity (before the
    // orientation and the edges' factors): the node-edge block into
    // node_edge, the edge-edge block into edge_edge. Throws as the assembly
    // for a domain without velocity.
    void e_oriented_lorenz_blocks(fem3d_Element* element, double (&node_edge)[4][6],
                                  double (&edge_edge)[6][6]);
    // The source field of the conductors' edges (the steady-current
    // distribution of their coils, real and imaginary parts) into both
    // right-hand sides, as the edge assembly loads it; nothing else.
    void conductor_edge_source_rhs();
    // The domain sources' loads of the kept elements (impressed field
    // intensity and flux density, the conductors' current densities) into
    // the right-hand side, as the edge assembly loads them; nothing else.
    void domain_source_rhs();
    // The edges' source field's load of the kept elements (the reduced
    // scalar potential's impressed field) into the right-hand side, as the
    // nodal assembly loads it; nothing else. With elements, of those alone,
    // the i-th's permeability coefficients[i] (0: its material's).
    void nodal_impressed_source_rhs(const std::vector<fem3d_Element*>* elements = nullptr,
                                    const double* coefficients = nullptr);
    // The permittivity terms of every kept element (edge mass, edge-node
    // coupling both ways, nodal stiffness) into the third value set, which
    // the wave solve takes times -omega^2.
    void e_oriented_time2_term_matrix_assembly();
    void e_oriented_tm2_add_to_equation(fem3d_Element* element, fem3d_elementary_matrix& em);
    // The circuit rows of voltage- and current-driven coils (problem types
    // 3 and 4): winding terms, flux coupling (second set, when e_oriented),
    // the constraints tying a source's sub-groups and, at nl_step <= 1, the
    // source values. A sub-group that no conductor domain carries is refused,
    // naming the source. The _nl form adds the source values only (every
    // call, the imaginary part always).
    void fcc_coil_element_matrix_assembly();
    void fcc_coil_nl_element_matrix_assembly();
    // The winding terms of one element into its domain's row (own) or into
    // row; tetrahedra only (a prism or hexahedron carrying a source field is
    // refused as a later build's).
    void fcc_element_add_to_equation(fem3d_Element* element, fem3d_elementary_matrix& em, int row,
                                     bool own, bool own_row_only, bool voltage, bool loop_row,
                                     bool parallel);
    // The entries of a voltage-driven winding's tetrahedron in its domain's
    // row r (a coil of one sub-group), as the assembly stores them: field[i]
    // at (edge i's row, r) in the first value set, flux[i] at (r, edge i's
    // row) in the second, resistance at (r, r) in the first. False when the
    // tetrahedron carries no source field or no voltage drives the problem.
    bool voltage_coil_entries(fem3d_Element* element, double field[6], double flux[6],
                              double& resistance);
    // The source field's flux coupling with each edge function of element,
    // orientation times sum_j t_j R_ji (R the one-form reference matrix of
    // em), into c (n_edges values).
    void coil_flux_coupling(fem3d_Element* element, fem3d_elementary_matrix& em, double* c);
    // The winding's resistance share of element: sum_ij t_i K_ij t_j mu /
    // sigma, K em's one-form stiffness.
    double coil_resistance(fem3d_Element* element, fem3d_elementary_matrix& em);
    // The scalar equation of the dA/dt model in the eddy-current domains:
    // sigma grad N . grad N' with the node-edge block against the free
    // edges, and in conductors -sigma grad N . a_s on the right-hand side
    // (a_s the imposed edge field of coils without an air region, else the
    // edge source), all in the first value set.
    void e_oriented_dadt_matrix_assembly();
    void e_oriented_dadt_add_to_equation(fem3d_Element* element, fem3d_elementary_matrix& em);
    // The absorbing boundary of every absorbing entry's facets (reference =
    // its id) into the second value set (taken times omega): the facet edge
    // mass, edge-node and nodal blocks times p0 = a / eta0 and the facet
    // curl-curl times p2 = b / (omega^2 mu0 eps0 L^2 eta0), with known value
    // 0. Each facet is laid into its own plane for its 2-D map.
    void e_oriented_abc_matrix_assembly(double omega);
    void e_oriented_abc_add_to_equation(fem3d_Facet* facet, fem3d_elementary_matrix& em, double p0,
                                        double p2);

    // Right-hand sides of the edge-element family.
    void edge_element_rhs_update(double t, fem3d_DomainGroup* group);
    void edge_element_add_to_rhs(fem3d_Element* element, fem3d_elementary_matrix& em, double unused,
                                 double amplitude);
    void edge_element_add_to_rhs_V_src(int row, double v);
    void edge_element_rhs_update_h_oriented(double t);
    void edge_element_add_to_rhs_h_oriented(fem3d_Element* element, fem3d_elementary_matrix& em,
                                            double t, double c2);
    void edge_element_rhs_update_phi_formula(double t);
    void edge_element_add_to_rhs_phi_formula(fem3d_Element* element, fem3d_elementary_matrix& em,
                                             double t, double c2);
    void edge_element_matrix_assembly_add_rhs_by_node_src();
    void edge_element_add_to_equation_by_node_src(fem3d_Element* element,
                                                  fem3d_elementary_matrix& em, double* unused);

    // Field-strength (h-oriented) unknowns: edges of eddy-current domains
    // (with their links and face unknowns) and the magnetic scalar
    // potential on points. The permeability terms (edge mass, point-edge
    // coupling, point stiffness) go to the second value set, the
    // resistivity curl-curl of eddy-current elements to the first; an
    // impressed field (edge_source) moves to the right-hand sides.
    void h_oriented_matrix_assembly();
    void h_oriented_tm_add_to_equation(fem3d_Element* element, fem3d_elementary_matrix& em);
    void h_oriented_add_to_equation(fem3d_Element* element, fem3d_elementary_matrix& em);
    // The nonlinear h-oriented walks (first B-H curve, B over H). The secant
    // walk: step 1 takes the curve's value at each element's stored field,
    // later steps mu = B / h of the current field at the centroid (stored
    // as the element's field_intensity). The _ms walk evaluates at the first
    // vertex and, with nl_type 0, adds the scalar-potential Newton term
    // x G G^T / V (G = K phi + C value3) to the second value set and -K phi
    // to the first right-hand side. The J part (steps from 2): the tangent
    // of the time-derivative term against the previous step's solution y
    // (by DOF) and source coefficients z (by edge), into the second set,
    // with the residuals subtracted from the first right-hand side. Zero
    // field takes the curve's slope at H = 0 and no tangent; a nonlinear
    // prism or hexahedron is refused as a later build's.
    void h_oriented_non_linear_matrix_assembly();
    void h_oriented_non_linear_matrix_assembly_ms();
    void h_oriented_nl_add_to_equation_ms(fem3d_Element* element, fem3d_elementary_matrix& em,
                                          double x);
    void h_oriented_non_linear_matrix_assembly_J_part(double* y, double* z);
    void h_oriented_nl_add_to_equation_J_part(fem3d_Element* element, fem3d_elementary_matrix& em,
                                              double x, double* y, double* z);

    // The Darwin model: curl-curl of the edge potential (first set),
    // permittivity coupling of the edges with the electric scalar (point
    // slot 0) and the gauge multiplier (slot 1) in the second set with the
    // permittivity point stiffness in the first, and in eddy-current domains
    // the conductivity edge mass (second set), edge-scalar coupling (first)
    // and point stiffness over -omega^2 (second). The caller scales the
    // second set by omega.
    void e_oriented_matrix_assembly_darwin();
    // The Darwin assembly's loads alone into the first right-hand side
    // (a conductor's source field and current densities), every element's.
    void e_oriented_rhs_darwin();
    void e_oriented_tm_add_to_equation_epsilon_darwin(fem3d_Element* element,
                                                      fem3d_elementary_matrix& em);
    void e_oriented_tm_add_to_equation_sigma_darwin(fem3d_Element* element,
                                                    fem3d_elementary_matrix& em);

    // Electrodynamic (time-harmonic) nodal assembly: sigma S into the first
    // value set and epsilon S into the second (the caller scales it by
    // omega); a prescribed point's complex value moves sigma and omega
    // epsilon terms into both right-hand sides.
    void ed_nodal_element_matrix_assembly();
    void ed_nodal_element_add_to_equation(fem3d_Element* element, fem3d_elementary_matrix& em,
                                          double f, double sigma, double epsilon);
    // Electrodynamic edge assembly: the curl-curl and cut blocks times the
    // impedivity 1/(sigma + j omega epsilon) = a - j omega b (a = sigma /
    // D, b = epsilon / D, D = (omega epsilon)^2 + sigma^2), a into the
    // first value set and -b into the second (the caller scales it by
    // omega); a cut link through a terminal facet at potential v takes v
    // as its right-hand side. Tetrahedra only (others are refused by name).
    void ed_edge_element_matrix_assembly(double omega);
    void ed_edge_element_add_to_equation(fem3d_Element* element, fem3d_elementary_matrix& em,
                                         double a, double b);

    // Linear elasticity, d = the first vertex's component count (3):
    // stiffness L^2 K_e of the element's unknowns (displacements in mesh
    // units, which the nodal map turns into metres), surface tractions and
    // total forces of the facets' panels and the Force and Acceleration
    // sources of the domain (loads in newtons). Only tetrahedra carry an
    // elastic kernel: a prism or hexahedron in the walk is refused, naming
    // it. A prescribed displacement (metres) moves to the right-hand side.
    void nodal_element_matrix_assembly_mech();
    void nodal_element_add_to_equation_mech(fem3d_Element* element, fem3d_elementary_matrix& em,
                                            double* unused);
    // The mass matrix L^4 rho M_e into the second value set.
    void nodal_element_inertial_matrix_assembly_mech(double unused);
    void nodal_element_tm_add_to_equation_mech(fem3d_Element* element, fem3d_elementary_matrix& em,
                                               double unused);
    // The points' force components (set by a coupled solve) into rhs, for
    // a coupled sub-problem only.
    void nodal_forces_add_to_rhs(double unused);
    // The mechanical loads alone into rhs (num_dofs entries): every kept
    // tetrahedron's tractions, total forces, body forces and accelerations
    // and a coupled sub-problem's point forces, the assembly's right-hand
    // side less its fixed displacements' lift; the quadrature loads of a
    // forced vibration into rhs2, the static tractions into rhs3 (the
    // second and third right-hand sides), each when set.
    void mechanical_loads(double* rhs, double* rhs2, double* rhs3);

    // Piezoelectricity, four unknowns per point (three displacements in
    // mesh units, the potential in volts): the blocks L^2 K, L C (both
    // coupling blocks: the potential rows are charges over L) and the
    // dielectric block as the kernel gives it; a constant traction loads rhs
    // and rhs3 (an expression rhs3 alone, at t = 0.11). Tetrahedra only, as
    // the elastic walk. The _tran form is the same walk.
    void nodal_element_matrix_assembly_piezo();
    void nodal_element_matrix_assembly_piezo_tran(double unused);
    void nodal_element_add_to_equation_piezo(fem3d_Element* element, fem3d_elementary_matrix& em,
                                             double* known);
    // The piezoelectric loads alone into rhs (num_dofs entries): every kept
    // tetrahedron's constant tractions, the static assembly's right-hand
    // side less its fixed values' lift.
    void piezo_loads(double* rhs);
    // The mass L^4 rho M_e of the displacement rows into the second set.
    void nodal_element_inertial_matrix_assembly_piezo();
    void nodal_element_tm_add_to_equation_piezo(fem3d_Element* element,
                                                fem3d_elementary_matrix& em);

    // The conductivity-weighted edge-vertex block of the vector potential
    // with point unknowns (only when the system's lorenz_point_dofs is 1);
    // an element other than a tetrahedron is refused, naming it.
    void potential_gauge_matrix_assembly();
    void potential_gauge_tm_add_to_equation(fem3d_Element* element, fem3d_elementary_matrix& em);

    // Voltage sources without Dirichlet rows: after the nodal assembly, the
    // couplings of conducting elements that touch a source point (a point
    // whose ref is a source's head panel) leave the matrix, a source row's
    // right-hand side becomes its value and the free rows get the moved
    // terms; the caller then puts 1 on the source rows' diagonal. The
    // rolling back puts the matrix back exactly as the assembly left it.
    void nodal_element_matrix_assembly_add_rhs_by_voltage_src_without_dirichelet();
    void nodal_element_add_to_equation_add_rhs_by_voltage_src_without_dirichelet(
        fem3d_Element* element, fem3d_elementary_matrix& em, double* known);
    void nodal_element_matrix_assembly_add_rhs_by_voltage_src_without_dirichelet_rolling_back();
    void nodal_element_add_to_equation_add_rhs_by_voltage_src_without_dirichelet_rolling_back(
        fem3d_Element* element, fem3d_elementary_matrix& em, double* known);

    // The element temperatures from the thermal solve's nodal values (coupled
    // systems of problem types 1, 3 and 4 that carry them); false when none.
    bool refresh_temperatures();

private:
    void bind(int kind);
    // The edge mass (when edge_mass), the edge-node coupling both ways (when
    // coupling) and the nodal stiffness of em's coefficient into value set
    // 2 or 3, with the curl-curl scatter's factors and link rows.
    void add_material_blocks(fem3d_Element* element, fem3d_elementary_matrix& em, int set,
                             bool edge_mass, bool coupling);
    // An element's loads of the Darwin assembly (after its curl-curl block).
    void darwin_loads(fem3d_Element* element, fem3d_elementary_matrix& em);
    // The workspace's point-edge block W[N][E] times factor between the edge
    // rows and point slot `slot`, both ways (first set when real, else the
    // second); known values from the value arrays when known_values.
    void darwin_coupling(fem3d_Element* element, int slot, double factor, bool real,
                         bool known_values);
    // The workspace's point block of slot 0 times factor.
    void darwin_point_stiffness(fem3d_Element* element, double factor, bool real);
    void lay_out_pattern(int kind);
    void load_mesh_values();
    // The element's known values: its edges from edge_value_b, then its face
    // unknowns from facet_value; returns their count.
    int gather_edge_values(const fem3d_Element* element, double* values) const;
    // Attaches the table of the element's kind to em.
    void attach_table(fem3d_elementary_matrix& em, const fem3d_Element* element);
    // mat_store (and with two_sets also mat2_store) of value times
    // two_sets[0] (two_sets[1]).
    void store_entry(int row, int column, double value, double known, const double* two_sets);
    void scatter_edge_block(fem3d_Element* element, const double* values, bool factors,
                            bool link_rows, const double* two_sets = nullptr);
    void add_edge_sources(fem3d_Element* element, fem3d_elementary_matrix& em, bool impressed);
    void add_impressed_field_sources(fem3d_Element* element, fem3d_elementary_matrix& em);
    // The curl-facet block of an impressed field's facet fluxes into the
    // workspace, and the coefficient those fluxes take: em's, or for an
    // anisotropic element an unweighted block's (H0 . curl w_i takes no
    // reluctivity).
    double impressed_curl_facet_block(fem3d_Element* element, fem3d_elementary_matrix& em);
    void add_conductor_edge_sources(fem3d_Element* element, fem3d_elementary_matrix& em);
    void add_current_density(fem3d_Element* element, fem3d_elementary_matrix& em, bool darwin);
    void add_cut_coupling(fem3d_Element* element, fem3d_elementary_matrix& em,
                          const double* values);
    void add_cut_blocks(fem3d_Element* element, fem3d_elementary_matrix& em, const double* values,
                        const double* two_sets);
    void add_impedance_panels(fem3d_Element* element);
    // The surface impedance of the element's impedance panels (its first
    // value set's part, with both_sets also the second's).
    void add_surface_impedance(fem3d_Element* element, bool both_sets);
    void add_facet_blocks(fem3d_Facet* facet, fem3d_elementary_matrix& em, double real,
                          double imaginary);
    void add_edge_boundary_terms(fem3d_Element* element, fem3d_elementary_matrix& em,
                                 bool impressed);
    void add_nodal_facet_terms(fem3d_Element* element, fem3d_elementary_matrix& em);
    void add_nodal_impressed_load(fem3d_Element* element, fem3d_elementary_matrix& em);
    void add_nodal_volume_sources(fem3d_Element* element, fem3d_elementary_matrix& em);
    void add_nodal_panels(fem3d_Element* element, fem3d_elementary_matrix& em);
    void add_point_forces(double* rhs);

    std::vector<int> warned_domains_; // domains whose dropped current density was reported
    // The first value set before the voltage-source elimination, put back by
    // the rolling back (adding the couplings back would round differently).
    std::vector<double> saved_diagonal_;
    std::vector<double> saved_terms_;
    // Walks the conducting elements with a source point; step(el, em, known).
    template <class Step> void voltage_source_walk(Step step);
    // Walks the kept tetrahedra of the mechanical assembly with their
    // element matrix of material code; step(el, em).
    template <class Step> void mech_tetrahedron_walk(short code, Step step);
};
