// The rotating-machine solver of a model whose moving and stationary parts
// meet on a mortar interface without shared nodes. The moving part's
// matrices stay in its own frame; a motion step moves its twins (`moved`
// points) and recomputes the mortar projection R (nm rows of ns), through
// which the slave interface values follow from the master ones:
// s[j] = sum_i R[i][j] x[i], that is D s = M^T x. The record owns nothing;
// the callers set `sys` and `mesh`. Member order is read by other code.
#pragma once

#include <complex>
#include <cstdio>
#include <functional>
#include <string>

class Fem2d_Mesh;
class Fem2d_Sys;
class Fem_Matrix;
class fem2d_Coupling;
class fem2d_CouplingList;
class fem2d_DofList;
class fem2d_MOR;
class fem2d_Solution;
namespace planix_motion {
class MeshValuesKept;
}

class fem2d_RotatingMachinary {
public:
    Fem2d_Sys* sys = nullptr;
    Fem2d_Mesh* mesh = nullptr;
    std::FILE* result_stream = nullptr;
    bool first_call = true;
    int num_force_domains = 0;
    int* force_domain_ids = nullptr;
    fem2d_DofList* coupled_list = nullptr;
    fem2d_CouplingList* couplings = nullptr;
    fem2d_Coupling* coupling = nullptr;
    double** slave_mass = nullptr;   // D: ns rows of ns
    double** master_slave = nullptr; // M: nm rows of ns
    double** projection = nullptr;   // R: nm rows of ns
    int num_master = 0;
    int num_slave = 0;
    Fem_Matrix* moving_matrix = nullptr;
    Fem_Matrix* stationary_matrix = nullptr;
    Fem_Matrix* coupled_matrix = nullptr;
    double* slave_values = nullptr;
    double torque = 0.0;
    bool rebuild_sides = false;
    bool rebuild_coupling = true;
    double frequency = 0.0;
    int num_unknowns = 0;
    double* x = nullptr;
    std::complex<double>* cx = nullptr;
    double rotor_angle = 0.0;
    fem2d_Solution* solution = nullptr;
    bool non_linear = false;
    bool eddy_current = false;
    // The B-H curve file that the entry gives every nonlinear material.
    std::string bh_curve_path = "../../bh_curves/bh-curve.txt";

    fem2d_RotatingMachinary() = default;
    // Releases what the single-step and reduced runs built (clear_data).
    ~fem2d_RotatingMachinary();
    fem2d_RotatingMachinary(const fem2d_RotatingMachinary&) = delete;
    fem2d_RotatingMachinary& operator=(const fem2d_RotatingMachinary&) = delete;

    void set_non_linear(bool on) { non_linear = on; }
    void set_solution(fem2d_Solution* s) { solution = s; }

    // The entry: binds the system and mesh, reports the conductors'
    // penetration depths, runs the direct-current pre-solve of a dual
    // problem with current sources and the solver of the formulation.
    // Returns 1 for formulation 2 (no solver), else 0. The int is not read.
    int fem2d_rotatingMachine_magneto_dynamic(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_, int n);
    // The magnetostatic rotation sweep: a static solve at the start and at
    // every further position of the mortar's motion, one solution record
    // per position, the torque per position in "table_torque.txt". Throws
    // yException2D without a mortar coupling.
    void e_oriented_solver_mortar_ms(int n);
    // The same sweep for the complex field at `frequency` with the
    // conductivity term of the eddy-current domains, into the mesh's real
    // and imaginary nodal arrays; no records, no table.
    void e_oriented_solver_mortar_md(int n);
    // The primal transient: implicit Euler steps of the eddy-current field
    // while the moving part turns at the mortar's speed (degrees per unit
    // time) or by the mechanical law (rad/s), or translates; one solution
    // record and one line of "torque_at_EachStep.txt" per step, the start
    // included. A host cancel stops it before the next step's record.
    void e_oriented_solver_mortar_test(int n);
    // The same steps with the rotor speed of the digital-twin motion model
    // read from "dt_setting.json" (rad/s, backward Euler under the torque
    // of the step before less the load torque); time, speed and torque per
    // step in "table_dt_full.txt". Without the settings: yException2D.
    void e_oriented_solver_mortar(int n);
    // The dual (out-of-plane H) transient at the rotor's constant speed
    // (degrees per unit time): a static start, then implicit Euler steps
    // with the sources of the start, the projection of the plain set-up
    // whatever the `reverse` flag; every step into the same `solution`, no
    // energy, torque or further records.
    void h_oriented_solver_mortar(int n);
    // Runs at one rotor angle at a time, the system's mor_angle (degrees):
    // the moving part's twins are put at that absolute angle about the
    // origin before each solve. The system and mesh arguments are not read;
    // the object's sys and mesh are. Each returns 0.
    // For every sample row of the model: the Galerkin-projected solve of
    // the coupled system on the model's basis (coordinates into the row),
    // the restored field mapped onto the mesh. Own matrices; the torque of
    // each sample into a new torque_table (x: mor_angle, y: torque).
    int fem2d_rmmd_mor(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_, fem2d_MOR* mor);
    // The same on the single-step data, without torque.
    int fem2d_rmmd_mor_linear(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_, fem2d_MOR* mor);
    // 100 fixed-point passes (no convergence stop) of full coupled solves
    // at the model's first sample, the reluctivities taken from each pass.
    int fem2d_rmmd_mor_nonlinear(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_, fem2d_MOR* mor);
    // One full solve at mor_angle with energies and torque (into `torque`).
    int fem2d_rmmd_singlestep_simulation();
    // The coupled matrix at mor_angle: the first call builds the numbering,
    // projection rows and side matrices; rebuild_sides reassembles the
    // sides, rebuild_coupling recomputes the projection.
    void fem2d_rmmd_singlestep_matrixbuild();

    // D (ns x ns), M and R (nm x ns), rows allocated by the caller, from the
    // interface points' coupling entries of a plain mortar: D from the slave
    // points, M from the master points at their moved positions, R from
    // D R[i] = M[i] with D factorised once. Periodic slaves count under their
    // master's numbers. Throws yException2D when D is singular.
    void mortar_coupling_setup(double** D, double** M, double** R, fem2d_Coupling* c);
    // The same for a reverse (anti-periodic) mortar: the image of the
    // interface's end point folds onto its start point with the factor -1.
    void mortar_coupling_setup_reverse(double** D, double** M, double** R, fem2d_Coupling* c);
    // The list-1 vector a and the list-2 vector b of a coupled solution x
    // (slave interface values from R).
    void generate_total_sol(double* a, double* b, const double* xc, double** R, fem2d_Coupling* c);
    // Turns (shifts) the twins of the moving part's points by angle radians
    // about (cx, cy) (by (dx, dy)); step 1 starts from the mesh position,
    // later steps add to the twins' turn (shift).
    void update_mesh_rotation(double angle, double cx_, double cy_, int step);
    void update_mesh_translation(double dx, double dy, int step);
    // Speed at time t of a rotor of inertia J with viscous friction b under
    // a constant torque T, started from rest: (T / b)(1 - exp(-b t / J)).
    double update_anglevelocity(double J, double b, double T, double t);
    // Releases what a single-step run built (matrices, projection rows, x,
    // slave values, force domain ids, its solution record); the next
    // single step builds again. Harmless twice.
    void clear_data();

protected:
    // Mortar, matching and Dirichlet references of the mesh's points.
    void assign_point_references();
    // The three mortar numberings of the coupling (the dual form's is the
    // same); the private copy of the boundary entries is released.
    void e_oriented_variable_management(fem2d_Coupling* c);
    void h_oriented_variable_management(fem2d_Coupling* c);
    // A side matrix of `list`: step 1 the linear assembly (and, with
    // eddy_current, the conductivity in the second value set), step k > 1
    // the Newton system of iteration k. `value` is the sources' time.
    void e_oriented_equation_setup(Fem_Matrix* matrix, fem2d_DofList& list, int step, bool unused,
                                   double value);
    void h_oriented_equation_setup(Fem_Matrix* matrix, fem2d_DofList& list);
    // The coupled solution x (cx) and the ns slave values s onto the
    // solution record (the mesh's real and imaginary nodal arrays).
    void nodal_solution_map(const double* s);
    void nodal_solution_map(const std::complex<double>* s);
    void h_oriented_solution_map();
    // Every nonlinear domain's material gets the curve of bh_curve_path;
    // without the file the materials keep their own curves (a "Warning:"
    // line). A file of more than 100 points is refused (yException2D_Parse
    // 12) before any material changes.
    void set_domain_nonlinear();
    // Energies of the mesh's current solution into the domains.
    void vector_potential_energy_integration();
    // s[j] = sum_i R[i][j] x_master[i], j < ns.
    static void slave_values_from_master(double** R, const double* x_master, double* s, int nm,
                                         int ns);
    static void slave_values_from_master(double** R, const std::complex<double>* x_master,
                                         std::complex<double>* s, int nm, int ns);

private:
    struct MortarRun;    // working data of a real sweep
    struct HarmonicRun;  // working data of a time-harmonic sweep
    struct TransientRun; // working data of a time stepping
    void prepare_run(MortarRun& run, int element_type);
    void couple_at_position(MortarRun& run);
    // Newton iterations (one when linear) at the current position;
    // `side_terms(k)` adds further terms to K1 and K2 of iteration k
    // before they are coupled.
    void newton_pass(MortarRun& run, double value, const std::function<void(int)>& side_terms = {});
    struct TwinRun; // motion model, table and post-processing of a twin run
    void time_step(TransientRun& run, double t);
    void move_to_next_position(TransientRun& run, int step, double angle);
    void run_transient(TwinRun* twin);
    // The coupled dual system of the sides' matrices at the current
    // projection, solved into x and mapped with the slave values.
    void dual_solve(MortarRun& run, Fem_Matrix* side1, Fem_Matrix* side2);
    void linear_pass(MortarRun& run, double value, bool assemble);
    void harmonic_pass(HarmonicRun& run);
    // The single steps' first-call build; `value` is the sources' time of
    // the side assembly.
    void single_step_build(double value);
    // The twins at mor_angle, angular coordinates and segments.
    void place_rotor_at_mor_angle();
    // The coupled matrix equation of the single-step data.
    void couple_single_step(bool set_up_projection);
    // The solve of coupled_matrix into x, the slave values and the map.
    void solve_single_step();
    fem2d_Solution* step_record_ = nullptr;                // the single steps' own record
    planix_motion::MeshValuesKept* kept_values_ = nullptr; // the mesh's arrays before it
    bool owns_x_ = false; // x is the single steps' (the sweeps lend theirs)
};
