// The 2-D magnetostatic formulation object: made per run (usually on the
// caller's stack, or embedded in the circuit extraction), it points at the
// problem container, the mesh and the current solution record without
// owning them. It owns only the link matrix of the conductor cuts:
// n_cuts + 1 rows of n_cuts doubles, each row and the row array made with
// new[]. The unknowns x belong to the solve operations: every solve that
// allocates them frees them (and nulls x) on every way out, except the
// motion-step solves, which keep them from one step to the next.
//
// The vector-potential road: one nodal unknown of A_z per free mesh node
// (plus the cut and conductor unknowns of the dof list), linear or with
// Newton passes over the B-H curves of the nonlinear materials.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

class Fem2d_Mesh;
class Fem2d_Sys;
class Fem_Matrix;
class fem2d_BndcdList;
class fem2d_DofList;
class fem2d_DomainGroupList;
class fem2d_MOR;
class fem2d_Solution;
class fem_Table_Multicol;
namespace planix::formulations {
class FieldReference;
}
namespace planix::magnetic {
class DistributedPasses;
struct TriangleNumbers;
} // namespace planix::magnetic
namespace KOR {
class FieldQuantityValue;
}

class fem2d_MagnetoStatic {
public:
    Fem2d_Sys* fem2d_sys = nullptr;   // not owned
    Fem2d_Mesh* fem2d_mesh = nullptr; // not owned
    std::FILE* log_file = nullptr;    // copy of the system's log
    std::FILE* solution_file = nullptr;
    int num_dofs = 0;
    double* x = nullptr; // num_dofs unknowns of the current solve
    bool nonlinear_flag = false;
    int n_cuts = 0;
    double** link_matrix = nullptr;     // owned, n_cuts + 1 rows
    fem2d_Solution* solution = nullptr; // in the system's solution list
    double time = -1.0;                 // s; time-dependent sources
    // The B-H curve that read_BHcurve gives every nonlinear material.
    std::string bh_curve_path = "../../bh_curves/bh-curve.txt";

    fem2d_MagnetoStatic() = default;
    fem2d_MagnetoStatic(const fem2d_MagnetoStatic&) = delete;
    // Every member; the target gets a link matrix of its own with the
    // source's values, so each object frees only its own.
    fem2d_MagnetoStatic& operator=(const fem2d_MagnetoStatic& other);
    // Frees the link matrix when set; nothing else.
    ~fem2d_MagnetoStatic();

    // --- run entry -----------------------------------------------------------
    // Runs the problem: ports, circuits and mortar machines are handed on,
    // everything else takes the vector-potential (formulation 0) or scalar-
    // potential (formulation 1) road. Returns 1 when the formulation cannot
    // be solved, else 0 (also after a cancel by the host, which leaves no
    // result files). nonlinear_flag is set afresh from the mesh's domains
    // at each call. A problem with circuits runs the field-circuit solver
    // (fem2d_FieldCircuit) instead. The remesh motion steps reach the
    // geometry library's seam, which throws yException2D (11, 0) "... not
    // available in this build" until that library remeshes.
    int fem2d_magnetostatic(Fem2d_Sys* sys, Fem2d_Mesh* mesh);
    // One full run per parameter sample, each into its own solution record
    // chained in the system's solution list. Returns 0, or the status of a
    // sample whose formulation cannot be solved (the sweep ends there).
    int parametric_analysis(Fem2d_Sys* sys, Fem2d_Mesh* mesh);
    // The sweep of a rotating machine: per sample the band turned by the
    // signed change of the rotor angle (from the undone mesh), a static
    // solve into the sample's record, the torque of the force domains into
    // project_folder/"table_torque.txt" (x the first sampled parameter, a
    // column per further parameter, the last the torque). A motor problem
    // gets a reluctivity table per nonlinear triangle. Returns 0.
    int parametric_analysis_motor_specific(Fem2d_Sys* sys, Fem2d_Mesh* mesh);
    // The reduced sweep over the model's sample rows: mor_pod, or the
    // mortar machine's reduced run when the problem has mortar entries.
    // Returns 0.
    int fem2d_magnetostatic_mor(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_MOR* model);
    // Per sample row: the parameters set, the band turned as in the motor
    // sweep, the full stiffness projected onto the model's real basis and
    // the reduced system solved into the row, the full field restored and
    // mapped, the torque into project_folder/"table_torque_mor.txt" (and
    // printed divided by 6). The run's record is freed at the end and the
    // mesh reads the solution it read before.
    void mor_pod(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_MOR* model);
    // Marks nonlinear every domain whose material has a B-H table.
    void nonlinear_test();
    // One sample of a parametric run: set-up and solve, no post-processing.
    void vector_potential_solver_parametric();

    void set_nonlinear_flag(bool flag) { nonlinear_flag = flag; }
    int num_cuts() const { return n_cuts; }
    void set_solution(fem2d_Solution* s) { solution = s; }
    // The first record of the system's solution list.
    void set_solution();
    void set_time(double t) { time = t; }

    // --- vector-potential road -----------------------------------------------
    // Static road (or the motion roads when the system's moving band is on).
    void vector_potential_solver();
    void set_n_cuts(int n) { n_cuts = n; }

    // Boundary references and numbering of the unknowns of list, and their pattern.
    void vector_potential_variable_management(fem2d_DofList& list);
    // The same without the pattern.
    void number_vector_potential(fem2d_DofList& list);
    // The boundary references alone (after a remesh).
    void assign_boundary_references();
    // Copies of the active Dirichlet and all matching entries into list.
    void build_local_bndcdlist(fem2d_BndcdList*& list);

    // Matrix equation of one step. fresh: pass 1 is linear; else the
    // start field is linearised from the first pass on.
    void vector_potential_equation_setup(Fem_Matrix* matrix, fem2d_DofList& list, int step,
                                         bool fresh);
    // The same with the sources evaluated by the assembly at time t.
    void vector_potential_equation_setup_rhsupdate(Fem_Matrix* matrix, fem2d_DofList& list,
                                                   int step, double t, bool fresh);
    // Matrix equation of one fixed-point step (always symmetric storage).
    void vector_potential_equation_setup_fixed_point(Fem_Matrix* matrix, fem2d_DofList& list,
                                                     int step);

    // Linear solve; the field lands on the mesh and in `solution`.
    void vector_potential_solve_equation(fem2d_DofList& list);
    // Linear solve of one motion step; x kept for the next step.
    void vector_potential_solve_equation(fem2d_DofList& list, int step, bool extract,
                                         fem_Table_Multicol* table);
    // Newton iterations: plain (tolerance 1e-4), and the sweep variants.
    void vector_potential_solve_nl_equation(fem2d_DofList& list);
    void vector_potential_solve_nl_equation(fem2d_DofList& list, int step, double offset);
    void vector_potential_solve_nl_equation(fem2d_DofList& list, double t);
    void vector_potential_solve_nl_equation(fem2d_DofList& list, int step, bool extract,
                                            fem_Table_Multicol* table);
    void vector_potential_solve_nl_equation_MTPA(fem2d_DofList& list, int step, double dt);
    void vector_potential_solve_nl_equation_rhsupdate(fem2d_DofList& list, int step);
    // Fixed-point iterations, then the "_two_f" and step-0 VTK files.
    void vector_potential_solve_nl_equation_fixed_point(fem2d_DofList& list);

    // The sensitivity road, run instead of the static solve when the system
    // lists sensitive parameters: the primal solve (Newton passes up to 100,
    // error below 1e-7, for a nonlinear problem, whose reluctivity is then
    // frozen at the working point), then per parameter the derivative solve
    // K du = -(dK/dp) u on the primal state, written to the file
    // primal_solution_file + "_senstv_0_" + parameter. x is released at the
    // end; the mesh keeps the primal field.
    void vector_potential_solve_sensitivity(fem2d_DofList& list);

    // x onto the mesh and `solution`.
    void vector_potential_solution_map();
    // x into the numbered solution file of a port (parameter -1) or of a
    // sensitivity solve.
    void vector_potential_solution_map(int index, int parameter);
    // Element energies of the current field.
    void vector_potential_energy_integration();

    // --- motion steps --------------------------------------------------------
    // N = steps_motion + 1 static solves of the first motion, one solution
    // record per step chained in the system's list. The moving-band driver
    // turns or shifts the band per step and undoes it after the solve; it
    // writes "table_torque.txt" (the torque of the force domains by the
    // energy derivative, one row per step against the step's time when the
    // problem is time dependent, else its angle in degrees or shift) and,
    // with terminal sources, "table_inductance.txt".
    void vector_potential_solver_motion();
    // The remesh driver: the part meshes of the remeshed domain come from
    // the geometry library (Fem2d_Mesh's remesh seam). A band group of other
    // than one domain, a nonlinear problem whose moving group is not one
    // domain, or a remeshing rotation throws yException2D (11, 25); a
    // cancel restores the mesh and frees the matrix.
    void vector_potential_solver_motion_remesh();
    void vector_potential_solve_equation_remesh(fem2d_DofList& list);
    void vector_potential_solve_nl_equation_remesh(fem2d_DofList& list);
    // Per step the mesh at the positions stored by the wrapper's mesh
    // deformation, a static solve, its energy, torque and VTK file.
    void vector_potential_solver_motion_meshdeform();
    // x from the matrix: MUMPS with full storage, else the iterative front
    // end (tolerance, 2000 iterations).
    void solve_mtxeqn(Fem_Matrix* matrix, fem2d_DofList& list, double tolerance);
    // Newton passes (at most 100, error below 1e-4) on the group list's
    // blocks; each iterate is mapped onto the mesh.
    void solve_mtxeqn_nonlinear(Fem_Matrix* matrix, fem2d_DomainGroupList* groups,
                                fem2d_DofList& list, double tolerance);
    // The step assembled by every rank for numbering's triangles: the
    // linear solve, or the Newton passes of solve_mtxeqn_nonlinear, on the
    // groups' right-hand sides; each iterate is mapped onto the mesh.
    // passes holds the passes of the previous spread step (their MUMPS
    // analysis is kept while the pattern stays) or null.
    void solve_spread(fem2d_DomainGroupList& groups, fem2d_DofList& list,
                      const planix::magnetic::TriangleNumbers& numbering,
                      std::unique_ptr<planix::magnetic::DistributedPasses>& passes);
    // The fixed moving-mesh sweep of the demonstration model: 500 static
    // solves at time step 1e-4 (both written to the system) with the part's
    // lower side from y = -0.01; at each step the points are marked by
    // their domain ids and, after the first, moved by update_mesh. The part
    // moves along y by the first motion's translation step (speed x 1e-4
    // when the speed is positive, else `step`) times its direction's y
    // component. The field and the domain energies of the last step solved
    // stay on the mesh, the mesh at the last position. No motion, a motion
    // that is not a translation along y, or a sweep that would carry the
    // part past y = -0.015 or its upper side (0.04 above the lower one) past
    // y = 0.065 throws yException2D (11, 25) before anything is solved; a
    // cancel ends the sweep.
    void vector_potential_solver_MotionMesh();
    // Moves marked points of the fixed sweep (marks 2 rigid, 3 and 4
    // stretched between the moving edge and fixed lines).
    void update_mesh(double increment, double position);
    // The points ("Node {n}", then "id  x y" lines) and the mesh as legacy
    // VTK text; a file that cannot be opened prints "can not open %s!\n".
    void NewMeshPoints_write_to_file(const char* path, Fem2d_Mesh* mesh);
    void write_to_vtkfile(const char* path, Fem2d_Mesh* mesh, int step, double position);

    // --- core loss, air gap, curve and solution loading ----------------------
    // Three-term core loss (coefficients k_h, k_c, k_e) of one record in the
    // core-loss domains; B at each triangle's centroid in tesla. With the
    // system's time flag the time form on dB/dt against the record's
    // previous one (crossing: B of moving triangles negated first) and the
    // triangle's peak max_b; else the frequency form at `frequency` (0 is
    // taken as 50 Hz and written back). Each triangle's element_loss gets
    // its density (W/m^3). Mode 0: out = 4 x 1 integrals (W/m): total,
    // hysteresis, classical eddy, excess; mode 1: out = the nodal mean of
    // the densities; other modes only fill the densities.
    void evaluate_core_loss_from_iimpsolver(fem2d_Solution* record, KOR::FieldQuantityValue* out,
                                            const double* coefficients, int mode, bool crossing,
                                            int unused = 0);
    // |B| x factor x material property per triangle (at vertex 0 of the
    // mesh's current field), averaged per region at the points; the points
    // of the reference-7 edges (marked 20) written as "angle x y value".
    // An unopenable path is printed and nothing is written.
    void register_AirGap_flux(const char* path, short property, double factor);
    // The curve at bh_curve_path into every nonlinear domain's material.
    void read_BHcurve();
    // The edge (primal) or nodal (dual) sections of the system's solution
    // files into the current record; an unopenable file throws
    // yException2D (10, 4) naming it.
    void load_primal_solution();
    void load_dual_solution();

    // --- motor quantity sweeps (first motion of the system) -------------------
    // Each solve is static, with the sources at step x time_step + the time
    // offset of the current angle. The rotor turns time_step x speed x 6
    // degrees per step; T is the machine torque (force domains' torque x
    // motor length x sectors). A system without a motion throws
    // yException2D (11, 26).
    //
    // d- and q-axis flux linkage averaged over the rotor's position and one
    // step later at LdLq_speed; stores current and angle (electrical
    // degrees) as the working point.
    void vector_potential_solver_calculate_flux(double current, double angle, double& flux_d,
                                                double& flux_q);
    // Magnets alone (current densities set to 0), turned through a sixth of
    // an electrical period at E0_speed; "E0.csv" in the project folder holds
    // the largest step voltage over sqrt(2).
    void vector_potential_solver_calculate_backEMF();
    // steps_motion + 1 steps at the target speed from the motion's initial
    // angle, one solution record each (the system's list is replaced).
    // Torque and the three-term core loss (coefficients k_h, k_c, k_e) are
    // averaged over the steps after the middle one; with no such step the
    // averages are 0 and a "Warning:" line is printed. max_abs / min_abs are
    // in/out extremes of |T| over those steps. Writes "<case>_table_torque.txt"
    // and "<case>_table_coreloss.txt"; with write_files also the flux
    // linkages and the averaged losses of the working point into the
    // folders "Fluxlinkage" and "CoreLosses" (made when missing).
    void vector_potential_solver_calculate_Loss(double& unused, double& time_offset, double& total,
                                                double& hysteresis, double& eddy, double& excess,
                                                double& torque, double& max_abs, double& min_abs,
                                                bool write_files);
    // Current angle of the largest torque (the most negative for a
    // generator) by one-degree steps from 0 while the torque improves on
    // best_torque (in/out); best_time is the time offset of that angle.
    // Deletes the system's solution list.
    void vector_potential_solver_calculate_maxTorque(double& unused, double& best_torque,
                                                     double& best_time);
    // The same by halving a fixed interval of the time offset (at most 20
    // solves); the probes run go to "table_max_torque.txt".
    void vector_potential_solver_calculate_maxTorque_test(double& unused, double& best_torque,
                                                          double& best_time);

    // --- motor-application drivers -------------------------------------------
    // Drive mode 2: one loss sweep at the current angle target_thet (time
    // offset target_thet / 360 / frequency). Drive mode 1: from 1000 A, the
    // current scaled by target / best torque of the angle climb until the
    // torque is within 1e-4 of target_torque (at most 31 passes), then loss
    // sweeps at that angle with the current rescaled until the average
    // torque is within 0.5 % (after 21 more runs loss and current read 1e9).
    // A target torque of 0 throws yException2D (11, 27). Results: core
    // loss (W), current (A), average torque (Nm), the angle's time offset
    // (s), the largest and smallest |T| of the last sweep. Then the copper
    // loss heat of target_current. Returns 0.
    int fem2d_magnetostatic_motor_optimization_app(Fem2d_Sys* sys, Fem2d_Mesh* mesh,
                                                   double& core_loss, double& current,
                                                   double& torque, double& time_offset,
                                                   double& max_abs_torque, double& min_abs_torque);
    // One efficiency-map point at LdLq_speed: losses in kW (total,
    // hysteresis, eddy, excess, copper), the efficiency of a motor
    // (motor_mode 1: P / (P + losses)) or a generator ((P - losses) / P),
    // the average torque and the current angle in electrical degrees; the
    // seventh result is not written. Returns 0.
    int fem2d_magnetostatic_motor_app_map_FEM(Fem2d_Sys* sys, Fem2d_Mesh* mesh, double& core_loss,
                                              double& hysteresis, double& eddy, double& excess,
                                              double& copper_loss, double& efficiency,
                                              double& unused, double& torque, double& gamma);
    // The back-EMF sweep, then "fluxd0.csv" (flux_d0_I_num currents from 0
    // to I_up at angle 0) and "fluxdq.csv" (I_num currents from I_down to
    // I_up at 0, 10, ..., 90 degrees) in the project folder. Returns 0.
    int fem2d_magnetostatic_motor_E_map(Fem2d_Sys* sys, Fem2d_Mesh* mesh);
    // The loss sweep with its files for every current level and the angles
    // 0, 10, ..., 90. Returns 0.
    int fem2d_magnetostatic_motor_app_output_flux_and_corloss(Fem2d_Sys* sys, Fem2d_Mesh* mesh);
    // 3 I^2 R (W); its density over the current-density conductors (per
    // sector, over the half-turn length) is added to their triangles'
    // element_loss and averaged into the points' point_loss.
    double calculate_total_copperloss(Fem2d_Sys* sys, Fem2d_Mesh* mesh, double current);

protected:
    // The current angle (0 to 90 electrical degrees) of the largest torque
    // by three-point bracketing to 0.5 degree; torque and the angle's time
    // offset. Sets time_step to a 400th of the electrical period.
    void vector_potential_solver_calculate_maxTorque_three(double& unused, double& best_torque,
                                                           double& best_time);

    // --- scalar-potential (h) road ---------------------------------------------
    // Numbering, linear solve, the nodal energy, the force by co-energy
    // and the "_s_p" and "_one_f" result files. The field lands on the
    // mesh; x is released on every way out. A nonlinear material takes
    // Newton passes on mu(|H|) = B/H of its B-H curve; a pass limit reached
    // above the tolerance prints a "Warning:" line and the road goes on.
    void scalar_potential_solver();
    // Matching entries, and every Neumann entry as phi = 0, are the
    // essential boundaries; the system's Dirichlet entries stay natural.
    // A piece that none of them holds is grounded: the pieces returned.
    planix::formulations::FieldReference scalar_potential_variable_management(fem2d_DofList& list);
    // Symmetric storage; pass 1 linear, later passes the Newton system.
    void scalar_potential_equation_setup(Fem_Matrix* matrix, fem2d_DofList& list, int step);
    // The grounded pieces' potential ends at zero mean over each piece.
    void scalar_potential_solve_equation(fem2d_DofList& list,
                                         const planix::formulations::FieldReference& reference);
    void scalar_potential_solve_nl_equation(fem2d_DofList& list,
                                            const planix::formulations::FieldReference& reference);
    // The mapped potential shifted to zero mean on the grounded pieces, x
    // and the solution file with it.
    void scalar_potential_centre(const fem2d_DofList& list,
                                 const planix::formulations::FieldReference& reference);
    // x onto the mesh and into the text file named by the system's dual
    // solution name (a file that cannot be written is reported, the field
    // still mapped).
    void scalar_potential_solution_map();
    void scalar_potential_energy_integration();

private:
    // x as n zeros (one entry at least), the earlier array freed; and x
    // freed and null (harmless twice).
    void renew_x(int n);
    void release_x();
    // The Newton passes of the nonlinear vector-potential family, each
    // member's differences in its plan; false when the host cancelled.
    struct NewtonPlan;
    bool newton_iteration(fem2d_DofList& list, const NewtonPlan& plan);
    struct MotorLoss {
        double total = 0.0, hysteresis = 0.0, eddy = 0.0, excess = 0.0, torque = 0.0, max_abs = 0.0,
               min_abs = 0.0;
    };
    // System, mesh, log, domain identification and nonlinear flag of a driver.
    void prepare_motor_app(Fem2d_Sys* sys, Fem2d_Mesh* mesh);
    // One loss sweep at a time offset, extremes preset to 0 and +inf.
    void motor_loss_run(double time_offset, MotorLoss& result);
    void free_link_matrix();
    // One static solve of a sweep step: Newton passes for a nonlinear
    // model, else one linear solve; the sources at step x time_step +
    // offset when the problem is time dependent. x is released after.
    void sweep_solve(fem2d_DofList& list, int step, double offset);
    // Allocates `solution`, numbers the unknowns into list and solves
    // (solve_numbered); false when the run stops there (a cancel, or the
    // sensitivity road, which writes its own files).
    bool solve_and_integrate(fem2d_DofList& list);
    // One solve of the system numbered in list into `solution`, with the
    // set-up message and cancel query before it, then the post-processing
    // message and the domain energies; false after a cancel.
    bool solve_numbered(fem2d_DofList& list);

    bool cancelled_ = false; // the host cancelled the current run
    // The static solve of one numbering (no motion steps or sweep samples
    // reuse it): its dof records and rows go once the matrix is assembled.
    bool release_numbering_ = false;
};
