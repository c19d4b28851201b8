// The 3-D magnetostatic formulation (problem type 2, code "ms"): the
// magnetic vector potential on the mesh edges (tree gauge, "primal" in the
// problem file), excited by current densities in conductors, permanent
// magnets and imposed H or B, with linear materials.
//
// The object borrows the system, the mesh and the solution record; it owns
// its constraint equations (copies get their own), the per-edge link
// tables and the edge-source backup. A failed linear solve maps nothing,
// prints an "Error: " line and makes the run entry return a non-zero
// status. A linear problem whose first motion slides (a sliding boundary)
// steps it outside a parameter sweep. "dual" solves the nodal reduced
// scalar potential, "both" that and then the vector potential. Roads of
// later builds (boundary elements, other moving meshes, the scalar
// potential's motion steps, the slip-boundary steps of force domains on
// the sliding boundary or inside a sweep) throw yException3D (11, 0) "...
// not available in this build". "L_Port" ports hand the run to the
// inductance extraction: by voltage boundary conditions for "primal", by
// current sources for "dual" and "both".
#pragma once

#include <functional>
#include <memory>

#include <cstdio>
#include <vector>

class Fem3d_Mesh;
class Fem3d_Sys;
class Fem_LinEqn;
class Fem_Matrix;
class bem_Mesh;
class fem_bem_Bmatrix;
class fem3d_BndcdList;
class fem3d_DofList;
class fem3d_Motion;
class fem3d_Solution;
namespace voluna::detail {
class DistributedNewtonPasses;
}

class fem3d_MagnetoStatic {
public:
    Fem3d_Sys* fem3d_sys = nullptr;
    bem_Mesh* bem_mesh = nullptr;
    Fem3d_Mesh* fem3d_mesh = nullptr;
    FILE* log_file = nullptr;
    FILE* file = nullptr;
    fem3d_DofList* dof_list = nullptr;
    fem3d_BndcdList* local_bndcd_list = nullptr;
    int motion_step = 0;
    int num_dofs = 0;
    double* solution = nullptr;
    fem3d_Solution* sol = nullptr;
    bool nonlinear = false;
    int nl_type = 0;
    int** link_dof_ids = nullptr;
    double** link_coefficients = nullptr;
    int max_link_count = 0;
    double* edge_source_backup = nullptr;
    bool rebuild_matrix = true;
    double eta = 1.0;
    std::vector<Fem_LinEqn*> constraint_equations; // owned

    fem3d_MagnetoStatic() = default;
    fem3d_MagnetoStatic(const fem3d_MagnetoStatic& other);
    fem3d_MagnetoStatic& operator=(const fem3d_MagnetoStatic& other);
    ~fem3d_MagnetoStatic();

    // Solves the system's problem on the mesh into the current solution
    // record (the list's head outside a sweep); returns the system's status,
    // or the failed-solve status. Problem type other than 2 throws
    // yException3D (4, 1050009); the method "bem" throws (2, 1050001).
    int fem3d_magnetostatic(Fem3d_Sys* sys, Fem3d_Mesh* mesh);
    // The run entry once per parameter sample, each into its own record;
    // 0, or the status of the first sample whose solve failed.
    int parametric_analysis(Fem3d_Sys* sys, Fem3d_Mesh* mesh);
    // Marks every domain whose material has a B-H table as nonlinear.
    void nonlinear_test();
    void set_solution();
    // Makes record the next solve's record, as a sweep's sample: the run
    // entry keeps it instead of taking the list's head.
    void set_sample_record(fem3d_Solution* record);
    // Read stored solution files into sol; a file that cannot be opened
    // throws yException3D (3, 1050017) naming it.
    void load_primal_solution();
    void load_dual_solution();
    // The coils' steady-current solve again (after a move): 0 when solved,
    // else 1 with the status or the cancel kept.
    int calculate_dc_source();

    // Edge numbering with the tree gauge, constraint equations, assembly.
    void vector_potential_variable_management(fem3d_DofList& dofs);
    void vector_potential_constraint_equation_setup(fem3d_DofList& dofs);
    void constraint_equation_solution_update();
    void vector_potential_equation_setup(Fem_Matrix* matrix, fem3d_DofList& dofs, int step,
                                         bool first_call, double rhs_time);
    void vector_potential_solver(bool remeshing, bool slip_boundary);
    // The remeshed steps of the first motion: "steps_motion" + 1 positions,
    // the air domain around the moving ones meshed anew by the geometry
    // library at every move (Fem3d_Mesh::try_remesh_rotation or
    // try_remesh_translation), each position numbered, assembled and solved
    // into its own solution record with its energies and forces (saturable
    // materials by Newton passes from zero); the first mesh, the magnets and
    // the geometry model's mesh are put back at the end, also when a
    // position fails or the host cancels. Moving domains not surrounded by
    // exactly one other domain are refused, yException3D (4, 1050009).
    void vector_potential_solver_motion_remesh();
    // The slip-boundary steps of the first motion (a rotation; another
    // motion solves position 0 only): "steps_motion" + 1 positions, each
    // into its own solution record (the current one, then one appended per
    // move) with its energies (saturable materials: Newton passes from zero,
    // tolerance 1e-7, at most 30); the mesh, magnets and pairing are
    // put back at the end. A broken re-pairing throws yException3D (5,
    // 1050004) naming the points.
    void vector_potential_solver_motion_slip_boundary();
    // With a remeshing first motion whose moving domains one domain
    // surrounds: Fem3d_Mesh::prepare_remesh with that domain and the moving
    // domains' ids (the mesh reordered, its views kept).
    void prepare_remesh();
    // Resets the links, DOF numbers and references of edges and points and
    // assigns the mortar, master-slave and Dirichlet references again.
    void assign_boundary_references();
    // Edge marking with list and numbering into dofs (an earlier numbering
    // released first), and the pattern unless the position's solve is
    // spread over the ranks (spread_ then set).
    void build_vector_potential_dof(fem3d_DofList& dofs, fem3d_BndcdList* list);
    // Whether the vector potential's solve of this numbering, linear or by
    // Newton passes, is assembled by every rank.
    bool spreads_vector_potential(const fem3d_DofList& dofs) const;
    // A spread numbering with coil-link equations through the edges' links
    // goes back to rank 0, its pattern built.
    void keep_linked_numbering_on_rank_zero(fem3d_DofList& dofs);
    // The remeshed steps driven by a host, which moves and remeshes the part
    // between the calls (Fem3d_Mesh::try_remesh_rotation or
    // try_remesh_translation): init prepares the mesh and solves position
    // 0 into the list's head record; step solves the mesh as it stands into
    // a new record with that step index; finalize splices the first part
    // back and drops the model's working mesh, and must come last. init
    // returns 0, 2 without a remeshing first motion (a slip-boundary motion
    // met first counts as none), 3 for a formulation that does not solve the
    // vector potential, 6 when the moving domains are not surrounded by
    // exactly one domain, 7 or 8 when the host cancels before or at
    // position 0; step and finalize return 1 without a prepared part, else
    // the status of the last solve. Problem types other than 2 throw
    // yException3D (4, 1050009).
    int solve_motion_remesh_init(Fem3d_Sys* sys, Fem3d_Mesh* mesh);
    int solve_motion_remesh_step(int step);
    int solve_motion_remesh_finalize();
    // Secant line search along the increment delta (scaled by the final eta
    // on return); always 0.
    int vector_potential_nl_equation_linesearch(double s0, double s1, double* delta,
                                                Fem_Matrix* matrix, fem3d_DofList& dofs, int step);
    // 0: oriented edge map; 1: auxiliary edge map; otherwise the primal
    // solution file's edge block.
    void vector_potential_solution_map(int mode);
    void vector_potential_energy_integration();

    // Imposed-field line integrals of magnets, H and B sources added to the
    // edges' source values (f = 1 / mu0 / scaling factor for B).
    void h_oriented_imposed_source_update();
    // The line integrals of A = B x r / 2 of the uniform unit field B along
    // z, 0.5 (m_x d_y - m_y d_x) for an edge of midpoint m and extent d
    // (mesh units), added to the first auxiliary edge array: the current
    // solution's (made when it has none; sol, else the list's first), to
    // which the edge list is bound as the list's first solution's. A system
    // without a solution record, or whose first one has no such array,
    // raises yException3D (10, 4).
    void e_oriented_imposed_source_update();
    void get_link_src_info(Fem3d_Mesh* mesh);
    void update_e_src_coeff(Fem3d_Sys* sys, Fem3d_Mesh* mesh, double t);
    void e_src_2_src_temp(Fem3d_Mesh* mesh);
    void e_src_temp_2_e_src(Fem3d_Mesh* mesh);
    void e_src_qmst_2_e_src(Fem3d_Mesh* mesh);
    void add_source_to_solution(Fem3d_Mesh* mesh);
    // Solves matrix into x (or into a fresh `solution` when x is null) with
    // the system's solver settings; returns the solver's status.
    int solve_mtxeqn(Fem_Matrix* matrix, fem3d_DofList& dofs, double tolerance, double* x);
    // Plain Newton passes on numbered dofs until the squared relative
    // increment is at most tolerance or after max_iterations: with
    // continue_from_a and continue_from_b both set the current `solution`
    // goes on and every pass is nonlinear, else a zero `solution` and a
    // linear first pass. solver_tolerance is not read; rhs_time as in the
    // equation set-up (a spread numbering's passes, every rank assembling
    // its share, load the coils' source field alone, as rhs_time < 0
    // does). 0, or the failed solve's status (the passes stop).
    int solve_mtxeqn_nl(fem3d_DofList& dofs, double tolerance, int max_iterations,
                        double solver_tolerance, int continue_from_a, bool continue_from_b,
                        double rhs_time);
    // The nodal reduced scalar potential: numbering (Dirichlet points and
    // edges), the nodal assembly of one pass (iteration 1 the materials'
    // permeabilities, later ones the secant passes of nl_type), the map
    // (flag 0 the nodal values; else also the dual solution file's nodal
    // and edge blocks), the domain energies and the plain solve (a relaxed
    // fixed point for saturable domains, tolerance 1e-7, at most 30 passes;
    // the edges' solution is their source field).
    void scalar_potential_variable_management(fem3d_DofList& dofs);
    void scalar_potential_equation_setup(Fem_Matrix* matrix, fem3d_DofList& dofs, int iteration);
    void scalar_potential_solution_map(int flag);
    void scalar_potential_energy_integration();
    void scalar_potential_solver();
    // The same potential with the open boundary's exterior by the
    // coupling operator (method "fem_bem"), linear or by relaxed fixed-
    // point passes in saturable iron (tolerance 1e-7, at most 20): the
    // first source's kind decides the imposed fields; a problem without
    // sources is refused before any set-up. The object owns the surface
    // mesh.
    void scalar_potential_solver_fembem();
    // The same solve at every position of the first motion's "steps_motion"
    // (method "fem_bem" with a motion list), one record each with its step
    // index: after the first the motion must be a rotation (else type 11,
    // code 1050029) and the moving part turns by its step angle; each
    // position is numbered, assembled and solved again on the turned mesh.
    // The mesh and the magnets are put back at rest on every way out.
    void scalar_potential_solver_fembem_motion();
    // The multipole variant (method "fem_bem_fmm") at the current motion
    // step: at a step above 0 the moving part turns one step angle further
    // (a rotation is required, as above) and the edges take back the
    // sources saved at step 0; the unknown vector is kept between the steps
    // of a sweep and freed at the motion's last one. The kind-2 block structure through trees, the
    // facet unknowns by GMRES on the Schur complement of the factorised
    // finite-element block (tolerance 1e-6, one cycle of at most 1000
    // steps; without held potentials the block pinned at one unknown and
    // the region's constant bordered). Saturable domains: relaxed
    // fixed-point passes after the linear solve (tolerance 1e-7, at most
    // 15), each with the block, its load and the pinned block assembled
    // anew from the last pass's secant permeabilities. A "bem" boundary with
    // symmetry images is refused (the trees hold none).
    void scalar_potential_solver_fembem_fmm_motion();
    // out (the facet rows): minus the (facet, boundary point) coupling's
    // scale times its matrix applied to values at the boundary points'
    // unknowns.
    void fmm_get_rhsk(double* out, fem_bem_Bmatrix* blocks, const double* values);
    // x holds the facet unknowns after the region's: phi (boundary point
    // order) = the boundary points' couplings with them; the region is
    // solved with the right-hand side r - phi into x's first unknowns.
    void fmm_get_phi_from_q(double* x, double* phi, fem_bem_Bmatrix* blocks, const double* r);

    // Core losses from the materials' first B-P curve (W/kg at the
    // element's |B|) into the elements' loss densities, rho P(B) in W/m^3.
    void vector_potential_loss_basedon_bp_curve();

private:
    std::shared_ptr<bem_Mesh> owned_bem_mesh_;
    // The extraction by current sources runs this class's vector-potential
    // solve per port and reads its status.
    friend class fem3d_CircuitExtraction;
    // So do the dA/dt runs for their magnetostatic stages, and the
    // inductance extraction's port solves, whose numbering may spread.
    friend class fem3d_Da_Dt;
    friend class fem3d_PortFieldSolve;
    // With a context: text to the host, then its cancel query (true: stop).
    bool stage(const char* text) const;
    // The Newton iteration of saturable domains (numbered dofs).
    void vector_potential_solver_nonlinear(fem3d_DofList& dofs);
    void nonlinear_map();
    void vector_potential_post_processing(bool nonlinear_solve);
    double fixed_point_residual(fem3d_DofList& dofs, int step);
    void check_problem(const Fem3d_Sys* sys) const;
    void refuse_later_roads() const;
    // Saturable domains: held potentials other than 0 refused.
    void refuse_held_potentials() const;
    // What both FEM-BEM scalar roads need before any set-up: a first
    // source, a "bem" boundary, a mesh in metres; the rank note.
    void check_fembem_problem() const;
    // One position of the dense FEM-BEM scalar solve into the current record.
    void fembem_position();
    // Whether the run steps the moving part of the FEM-BEM scalar potential
    // (a first motion with steps, no sliding boundary, no remeshing).
    bool fembem_motion_run() const;
    // The sources of a multipole FEM-BEM step: step 0 keeps the edges' own
    // sources, a later step turns the part and takes them back (or solves
    // the coils' currents anew). False when that solve failed.
    bool fmm_step_sources(fem3d_Motion* motion);
    // The relaxed fixed-point passes of the saturable multipole FEM-BEM
    // scalar potential from the linear solve in solution (total values):
    // assemble(pass) sets up a pass's block and load, solve(pass, x) the
    // coupled system. False when a pass's solve failed.
    bool fmm_nonlinear_passes(int total, const std::function<void(int)>& assemble,
                              const std::function<bool(int, double*)>& solve);
    // Whether the run steps a slip-boundary motion (the first motion has the
    // flag and the system a sliding boundary).
    bool slip_boundary_run() const;
    bool slip_position(fem3d_DofList& dofs, fem3d_BndcdList* local, int position, int positions);
    // Whether the first motion steps by remeshing.
    bool remesh_run() const;
    int remesh_part_ = -1;           // the remeshed domain prepare_remesh chose
    bool owns_remesh_lists_ = false; // dof_list and local_bndcd_list of the host-driven steps
    void free_remesh_lists();
    void free_link_tables();
    void copy_equations(const std::vector<Fem_LinEqn*>& from);
    void free_equations();
    // The direct-current pre-solve of the "Current" and "Voltage" coils:
    // their current distribution becomes the edges' source values. False
    // when its solve failed (status_ set) or the host cancelled. announce:
    // the source-field lines once the problem is set to steady current.
    bool dc_source_solve(bool announce);
    // Scales the unit current that a "Voltage" coil's solve carries to
    // I = V / R, R = 2 W of that unit current in the coil's conductor.
    void scale_voltage_coils() const;
    int status_ = 0;         // the failed-solve status of the last solve, else 0
    bool cancelled_ = false; // the host cancelled at a stage
    bool in_sweep_ = false;  // parametric_analysis chose the solution record
    // Inside vector_potential_solver: its linear solve may be (before the
    // numbering) or is (after it) assembled by every rank, and rank 0 then
    // builds no sparsity pattern; inside a moving position, whether its
    // solve is. False for every other caller.
    bool spread_ = false;
    // While the nonlinear iteration's passes are assembled by every rank:
    // the set-ups prepare their passes there (owned by that iteration).
    voluna::detail::DistributedNewtonPasses* newton_ = nullptr;
};
