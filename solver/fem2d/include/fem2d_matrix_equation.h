// The assembly object of the 2-D library: lays a Fem_Matrix's sparse
// pattern out from a dof list and scatters element matrices, boundary
// values and sources into it, triangle by triangle. Fixed values are not
// eliminated: a column with a negative equation number moves entry x known
// value to the right-hand side. The object owns only its 12 x 12 element
// buffer, its basis table and its column-to-slot scatter array; system,
// mesh, matrix and dof list must outlive it. The public fields are read
// directly by the formulations, so their order is fixed.
#pragma once

#include "fem2d_Basis.h"

#include <vector>

class Fem2d_Mesh;
class Fem2d_Sys;
class Fem_Matrix;
class fem2d_Coupling;
class fem2d_DofList;
class fem2d_DomainGroup;
class fem2d_Edge;
class fem2d_Point;
class fem2d_Solution;
class fem2d_Domain;
class fem2d_Triangle;
class fem2d_elementary_matrix;
class fem2d_elementary_matrix_mech;
class fem_Point3;
namespace planix_detail {
struct LocalDofs;
}

class fem2d_matrix_equation {
public:
    Fem2d_Sys* sys;              // not owned
    Fem2d_Mesh* mesh;            // not owned
    double* nodal_solution;      // by point id; known values of fixed points
    double* nodal_solution_imag; // set by the constructors only
    double* nodal_source;
    double* edge_solution; // by edge id
    double* edge_source;
    double* nodal_source_imag;
    double* edge_solution_imag;
    bool source_terms;       // sources of the vector-potential kernel and of h_oriented_rhs_update
    Fem_Matrix* matrix;      // not owned; null in the field-circuit form
    double** circuit_matrix; // field-circuit form: one row per circuit id
    fem2d_DofList* dofs;     // not owned
    int dof_side;            // 0 ordinary numbers, 1 or 2 a mortar side
    fem2d_Basis basis;
    double** elm_mtx;   // owned: 12 rows of 12 doubles
    short property;     // material property id handed to the element matrices
    int nl_step;        // nonlinear iteration step, 1 after construction
    double length_unit; // the mesh's unit
    int element_type;   // 0..4; 3 and 4 use the second value set
    bool axisymmetric;
    double symmetry_axis[4]; // x1, y1, x2, y2

    // --- construction -------------------------------------------------------

    // Lays the pattern of matrix (already sized by Fem_Matrix::initiation
    // or initiation_COO for the dof list) out from the dof rows and zeroes
    // values and right-hand sides (and the second set for element types 3
    // and 4). Throws yException2D (11, 11) on a problem type without a
    // material property; yException2D (11, 22) when the matrix does not
    // fit the dof list.
    fem2d_matrix_equation(Fem2d_Sys* sys, Fem2d_Mesh* mesh, Fem_Matrix* matrix, fem2d_DofList* dofs,
                          int element_type, bool source_terms);
    // Field-circuit form: zeroes circuit_matrix (one row of num_dofs values
    // per circuit of the problem) and fills it with the circuits' conductor
    // integrals; no Fem_Matrix is touched.
    fem2d_matrix_equation(Fem2d_Sys* sys, Fem2d_Mesh* mesh, double** circuit_matrix,
                          fem2d_DofList* dofs, int element_type, bool source_terms);
    // Frees the element buffer (rows, then the row table).
    ~fem2d_matrix_equation();
    fem2d_matrix_equation(const fem2d_matrix_equation&) = delete;
    fem2d_matrix_equation& operator=(const fem2d_matrix_equation&) = delete;

    void set_nl_step(int step);

    // --- linear kernels of the scalar (nodal) formulations -------------------

    // Scalar stiffness and sources of every included triangle; by_centers
    // not 0 runs the dual-cell assembly instead.
    void nodal_element_matrix_assembly(int by_centers);
    // Whether the matrix of every included triangle is its 3 x 3 point
    // stiffness in nodal_element_matrix_assembly(0) (no edge unknowns; loads
    // only add to the right-hand side), convection's edge terms aside, or
    // the element road's tensor form of a material whose scalar value is 0;
    // then each one's stiffness scale (coefficient times the axisymmetric
    // radius) in mesh order, else scales left empty. metric: empty when
    // every triangle is isotropic, else two weights a, b per triangle (the
    // tensor's (1,1) and (0,0) times the length unit; 1, 1 for an isotropic
    // one), as p1_corner_stiffness takes them.
    bool nodal_point_stiffness_scales(std::vector<double>& scales, std::vector<double>& metric);
    // Whether a heat problem's convection adds edge terms to those
    // triangles' matrices; then three weights w per triangle in mesh order,
    // weight i that of the pair of corners opposite corner i: the pair's
    // block [2w w; w 2w] between its unknowns, as the assembly adds it.
    bool nodal_convection_weights(std::vector<double>& weights);
    // The right-hand side of those triangles alone, as that assembly forms
    // it: the fixed values' lift and, with_loads, their loads. The matrix
    // needs no pattern. coefficients, when given: the element matrix's
    // coefficient of every included triangle's loads in mesh order (0: the
    // material's own), as a Newton pass takes its permeability.
    void nodal_point_stiffness_rhs(bool with_loads,
                                   const std::vector<double>* coefficients = nullptr);
    // Right-hand side of the fixed (port) values only; nothing when skip != 0.
    void nodal_element_matrix_assembly_external_port(int skip);
    // Elasticity stiffness and loads (two components per point).
    void nodal_element_matrix_assembly_mech(int by_centers);
    // The right-hand side alone of nodal_element_matrix_assembly_mech(0)
    // and nodal_forces_add_to_rhs on triangles without edge unknowns, as
    // they form it: the fixed components' lift, tractions, body forces and
    // a coupled stage's nodal forces. The matrix needs no pattern.
    void nodal_elastic_rhs();
    // A triangle's components (ux, uy of each corner, then of each edge
    // unknown): their equation numbers, periodic factors and known values,
    // as that assembly takes them.
    void nodal_elastic_local_dofs(const fem2d_Triangle* t, planix_detail::LocalDofs& local) const;
    // Time term into the second value set; values (may be null) are the
    // known values of fixed columns, nodal_solution when null.
    void nodal_element_time_term_matrix_assembly(double* values);
    // The transient heat's time term per included triangle in mesh order:
    // the coefficient of its consistent mass (heat capacity times density)
    // times the axisymmetric radius, as that assembly takes it.
    void nodal_time_term_scales(std::vector<double>& scales);
    // The electro-quasistatic steps' time term on the point road: whether
    // every included triangle's permittivity is a scalar coefficient; then
    // each one's point-stiffness scale in mesh order (the coefficient times
    // the axisymmetric radius), as nodal_element_time_term_matrix_assembly
    // forms its stiffness, else scales left empty.
    bool nodal_time_stiffness_scales(std::vector<double>& scales);
    // Into the right-hand side (the matrix needs no pattern): the lift of
    // the included triangles' point stiffness at scales (one per triangle,
    // mesh order) with the fixed corners at values (by point id), as
    // nodal_element_time_term_matrix_assembly lifts its time term.
    void nodal_scaled_lift(const std::vector<double>& scales, const double* values);
    // Elasticity mass matrix into the second value set (components uncoupled).
    void nodal_element_mass_matrix_assembly_mech_diagonal();
    void nodal_element_add_to_equation(fem2d_Triangle* triangle, fem2d_elementary_matrix& elm);
    void nodal_element_add_to_equation_external_port(fem2d_Triangle* triangle,
                                                     fem2d_elementary_matrix& elm);
    void nodal_element_add_to_equation_mech(fem2d_Triangle* triangle,
                                            fem2d_elementary_matrix_mech& mech);
    void nodal_element_tm_add_to_equation(fem2d_Triangle* triangle, fem2d_elementary_matrix& elm,
                                          const double* values, int times_radius, bool stiffness);
    void nodal_element_tm_add_to_equation_mech_diagonal(fem2d_Triangle* triangle,
                                                        fem2d_elementary_matrix& elm);
    // Time-dependent right-hand side (conductor term of transient vector-
    // potential magnetics; elastodynamic loads at time when source_terms).
    void h_oriented_rhs_update(double time);
    // Its first step alone: the right-hand side cleared, then the current
    // loads of the conductors' edge sources (the h-form's harmonic field
    // after a steady source solve takes them through the assembly).
    void add_conductor_edge_sources();
    // Static nodal loads of a coupled elasticity system.
    void nodal_forces_add_to_rhs();

    // --- vector-potential kernel, sources and circuits -------------------------

    // Every included triangle (of group's domains when group is given) in
    // the reluctivity form; time < 0 evaluates sources as phasors or static
    // values, time >= 0 as transient values.
    void vector_potential_matrix_assembly(double time, bool source_terms, fem2d_DomainGroup* group);
    void vector_potential_add_to_equation(fem2d_Triangle* triangle, fem2d_elementary_matrix& elm,
                                          double time);
    // The right-hand side of vector_potential_matrix_assembly alone, for a
    // stiffness that is known not to have changed: the fixed values moved
    // over by the triangles that touch a fixed dof and, with source_terms,
    // the sources of the triangles whose domain has any, in the same order
    // as the full pass (so the same values). The matrix values are left as
    // they are. feeding lists those triangles: empty, the pass finds and
    // lists them; else the pass visits them alone (a list made for the same
    // numbering and source_terms). Magnetostatics (problem type 2) only:
    // other types add matrix terms in the same pass (yException2D (11, 22)).
    void vector_potential_rhs_assembly(double time, bool source_terms,
                                       std::vector<fem2d_Triangle*>& feeding);
    // Right-hand side only: current-density and magnetisation sources.
    void rhs_update(double time, fem2d_DomainGroup* group);
    void rhs_add_element_sources(fem2d_Triangle* triangle, fem2d_elementary_matrix& elm,
                                 double time);
    // Right-hand side of the extraction solvers (stored source values).
    void rhs_assembly();
    void extraction_rhs_add_element_sources(fem2d_Triangle* triangle, fem2d_elementary_matrix& elm);
    // Adds one triangle's circuit linkage to circuit_matrix.
    void circuit_link_add_to_matrix(fem2d_Triangle* triangle, fem2d_elementary_matrix& elm);
    // Complex scalar-potential matrix: sigma K in the first set, epsilon K in
    // the second (the caller multiplies the second set by omega).
    void electrodynamic_matrix_assembly();
    void electrodynamic_add_to_equation(fem2d_Triangle* triangle, fem2d_elementary_matrix& elm,
                                        double frequency, double sigma, double epsilon);
    // Conductivity matrices of eddy-current domains into the second set.
    void eddy_current_time_term_matrix_assembly();
    void time_term_add_to_second_matrix(fem2d_Triangle* triangle, fem2d_elementary_matrix& elm);
    // Re-reads the cached value arrays from the mesh's point and edge lists.
    void update_solution_pointers();
    // Takes the cached value arrays from a solution record.
    void set_solution_pointers(fem2d_Solution* solution);
    // Zeroes the first right-hand side.
    void reset_rhs_vector();

    // --- nonlinear and fixed-point kernels (fem2d_matrix_equation_nonlinear.cpp)

    void nodal_element_non_linear_matrix_assembly();
    void nodal_element_newton_term(fem2d_Triangle* triangle, fem2d_elementary_matrix& elm,
                                   double x);
    void vector_potential_non_linear_matrix_assembly(double time, int sample,
                                                     fem2d_DomainGroup* group);
    void vector_potential_newton_term(fem2d_Triangle* triangle, fem2d_elementary_matrix& elm,
                                      double x);
    void vector_potential_fixed_point_assembly();
    void fixed_point_reluctivity(double b, double& nu, double& dnu);
    void fixed_point_add_to_equation(fem2d_Triangle* triangle, fem2d_elementary_matrix& elm,
                                     double a);
    void fixed_point_rhs_term(fem2d_Triangle* triangle, fem2d_elementary_matrix& elm, double x);
    void inductance_non_linear_matrix_assembly();
    void inductance_residual_add_to_rhs(fem2d_Triangle* triangle, fem2d_elementary_matrix& elm);
    void update_nl_matrix_m();
    void vector_potential_nl_fc_matrix_assembly(int iteration);

    // --- motion, dual-cell and mortar kernels (fem2d_matrix_equation_motion.cpp)

    void lorenz_matrix_assembly();
    // velocity receives the translation velocity (x, y, z) when one is used.
    void lorenz_add_to_equation(fem2d_Triangle* triangle, fem2d_elementary_matrix& elm,
                                fem_Point3& velocity);
    // The velocity term's element matrix of a triangle that moves with it
    // into elm_mtx, as lorenz_matrix_assembly forms it before the scatter;
    // false (nothing formed) for one that does not.
    bool lorenz_element_matrix(fem2d_Triangle* triangle);
    // Translation only; velocity (may be null) overrides the motion's.
    void lorenz_matrix_assembly_test(fem_Point3* velocity);
    // Its element matrix of one triangle into elm_mtx, as that assembly
    // forms it before the scatter; false (nothing formed) for a triangle
    // that does not move with it or a motion that does not translate.
    bool lorenz_element_matrix_test(fem2d_Triangle* triangle, const fem_Point3* velocity);
    // A solid conductor's entries of one triangle in the time-harmonic
    // system, as the assembly stores them against the corners' rows (their
    // current numbers): coupling[p] at (row p, k) of the first set and, in
    // an eddy-current region with a material, mass[p] at (k, row p) of the
    // second and diagonal at (k, k) of the first (else 0); false outside
    // the conductors (k the domain's circuit unknown, < 0).
    bool harmonic_conductor_entries(fem2d_Triangle* triangle, double coupling[3], double mass[3],
                                    double& diagonal);
    void lorenz_add_to_equation_test(fem2d_Triangle* triangle, fem2d_elementary_matrix& elm,
                                     fem_Point3* velocity);
    void center_based_matrix_assembly();
    void mortar_matrix_assembly(Fem_Matrix* A, Fem_Matrix* B, double** P, fem2d_Coupling* coupling);

private:
    // The velocity term's element matrix of triangle into elm (its motion's
    // translation velocity, or its rotation's nodal velocities).
    void velocity_term_matrix(fem2d_Triangle* triangle, fem2d_elementary_matrix& elm,
                              fem_Point3& velocity);
    // The uniform velocity term of the h-oriented steps into elm: velocity,
    // or the translating motion's own; false for a motion that turns.
    bool uniform_velocity_matrix(fem2d_Triangle* triangle, fem2d_elementary_matrix& elm,
                                 const fem_Point3* velocity);
    // Column -> slot of the row being scattered (-1 elsewhere); sized to
    // the matrix dimension once, reset after every row.
    std::vector<int> column_slot_;
    // The point-stiffness road's answer for the last region asked.
    struct PointRoadCache {
        const fem2d_Domain* domain = nullptr;
        bool fast = false;
        double factor = 0.0;
        double a = 1.0, b = 1.0; // the tensor form's metric weights
        bool tensor = false;
    };
    // Whether t only adds its point stiffness in the nodal assembly (its
    // region's coefficient then in cache.factor), scan_lines_ as it stands:
    // on the assembly's one-material road, or with_loads whenever its
    // matrix is that block (the element road then adds the same block and
    // loads to the right-hand side alone), a tensor form's among them
    // (cache.tensor, its weights in cache.a and cache.b, factor 1).
    bool point_stiffness_road(const fem2d_Triangle* t, PointRoadCache& cache,
                              bool with_loads) const;
    // Whether the element road adds a load of t (a loaded line, sources, a
    // coupled stage's losses, edge sources), scan_lines_ as it stands.
    bool element_loads(const fem2d_Triangle* t) const;
    // The loads of t after its matrix in the nodal assembly.
    void add_element_loads(fem2d_Triangle* t, fem2d_elementary_matrix& elm,
                           const planix_detail::LocalDofs& local);
    // False while an assembly pass knows that no boundary line of the mesh
    // carries a load, so its triangles skip the look-up of their edges' lines.
    bool scan_lines_ = true;
    // True while nodal_point_stiffness_rhs forms a right-hand side alone:
    // convection then lifts its fixed ends and stores no entry.
    bool rhs_only_ = false;

    // Sets scan_lines_ for one assembly pass; restored by the guard.
    class LineScan;
    void allocate_element_buffer();
    void release_element_buffer();
    void assemble_by_centers(int by_centers);
    void lay_out_pattern();
    void zero_second_set();
    // Stores the square block K (local dofs by local dofs) into value set 1
    // or 2 as Fem_Matrix::mat_store / mat2_store would, without searching.
    void scatter_square(const planix_detail::LocalDofs& local, double* const* K, int set);
    // The fixed-column part of scatter_square into the first right-hand side.
    void lift_fixed_values(const planix_detail::LocalDofs& local, double* const* K);
    void add_local_rhs(const planix_detail::LocalDofs& local, double* const* K, int column,
                       double value);
    void add_edge_rhs(const fem2d_Edge* e, const double* load_row, double value);

    // The radius that weighs a scalar potential's loads (1 when planar).
    double triangle_radius(const fem2d_Triangle* t) const;
    double edge_radius(const fem2d_Edge* e) const;
    // Steps of the scalar, elasticity and time-dependent kernels.
    void add_convection(const fem2d_Triangle* t, fem2d_elementary_matrix& elm);
    void add_line_loads(const fem2d_Triangle* t, fem2d_elementary_matrix& elm);
    void add_area_sources(const fem2d_Triangle* t, fem2d_elementary_matrix& elm,
                          const planix_detail::LocalDofs& local);
    void add_edge_sources(const fem2d_Triangle* t, fem2d_elementary_matrix& elm,
                          const planix_detail::LocalDofs& local);
    void add_magnetisation_sources(const fem2d_Triangle* t, fem2d_elementary_matrix& elm,
                                   const planix_detail::LocalDofs& local);
    void add_nodal_losses(fem2d_elementary_matrix& elm, const planix_detail::LocalDofs& local,
                          const fem2d_Triangle* t);
    void add_neumann_loads(const fem2d_Triangle* t, fem2d_elementary_matrix& elm);
    void add_traction_loads(const fem2d_Triangle* t, fem2d_elementary_matrix& elm, int nd);
    void add_body_forces(const fem2d_Triangle* t, fem2d_elementary_matrix& elm,
                         const planix_detail::LocalDofs& local, int nd);
    void add_coupled_loads(double time);

    // Steps of the vector-potential kernel and the right-hand-side passes.
    void add_cut_links(const fem2d_Triangle* t, fem2d_elementary_matrix& elm,
                       const planix_detail::LocalDofs& local);
    void add_vector_sources(fem2d_Triangle* t, fem2d_elementary_matrix& elm,
                            const planix_detail::LocalDofs& local, double time);
    void add_circuit_current(fem2d_Triangle* t, fem2d_elementary_matrix& elm,
                             const planix_detail::LocalDofs& local);
    void add_transient_conductor(const fem2d_Triangle* t, fem2d_elementary_matrix& elm,
                                 const planix_detail::LocalDofs& local);
    // A current-driven transient conductor's sources go to its row: true
    // when the triangle's domain has one (value: the density, signed).
    bool conductor_current_rhs(const fem2d_Triangle* t, double value);
    // A time-harmonic solid conductor's phasor source goes to its row, both
    // parts: true when the triangle's domain has one (re, im: the density).
    bool harmonic_conductor_rhs(const fem2d_Triangle* t, double re, double im);
    // Throws yException2D (11, 21) for a coordinate system other than 0 or 1.
    void add_magnetisation(const fem2d_Triangle* t, fem2d_elementary_matrix& elm,
                           const planix_detail::LocalDofs& local, bool check_size);
    void add_local_rhs2(const planix_detail::LocalDofs& local, double* const* K, double value);
};
