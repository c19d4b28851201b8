// The 2-D magnetodynamic transient formulation (problem type 4): eddy
// currents of time-dependent sources stepped in time, one solution record
// per time level chained in the system's solution list (level 0 first, the
// chain stays with the system). Made per run on its caller's stack; it
// points at the system, the mesh and the current record without owning
// them and owns only `unknowns` while a step loop runs.
//
// This build steps the e-oriented (vector-potential) road by backward
// Euler, linear or with Newton iterations per step, on a fixed mesh or
// with a moving band (an eccentric rotor included), the linear one also
// with the velocity term of a moving conductor, and the h-oriented
// (in-plane current) road, also with
// the velocity term of a translating conductor, on a fixed mesh. The
// class also offers Crank-Nicolson steps with the torque over time and
// the steps of a levitating object whose mesh follows the force; a
// launcher on a mortar interface slides its projectile under the Lorentz
// force, the interface's slave points sharing the unknowns of the master
// points they lie on. The linear e-oriented steps also remesh the region
// around a translating part at every step; the nonlinear remesh steps
// throw yException2D (11, 0) "... not available in this build" before
// anything is solved. The h-oriented and
// the dual mortar steps are linear and the velocity term enters only the
// linear e-oriented steps: a nonlinear material there is an input error,
// yException2D (2, 2) naming its domain and material, before anything is
// solved.
#pragma once

#include <complex>
#include <cstdio>
#include <functional>
#include <vector>

class Fem2d_Mesh;
class Fem2d_Sys;
class Fem_Matrix;
class fem2d_BndcdList;
class fem2d_CircuitList;
class fem2d_DofList;
class fem2d_DomainGroupList;
class fem2d_MOR;
class fem2d_Motion;
class fem2d_Solution;
class fem2d_matrix_equation;
namespace planix_motion {
class MeshValuesKept;
}
namespace planix::magnetic {
class StepSolver;
}

class fem2d_MagnetoDynamicTransient {
public:
    Fem2d_Sys* system = nullptr;        // not owned
    Fem2d_Mesh* mesh = nullptr;         // not owned
    std::FILE* log_file = nullptr;      // copy of the system's log
    std::FILE* solution_file = nullptr; // stream of the solution loaders
    double torque = 0.0;
    int num_h_dofs = 0;                 // unknowns of the last h-oriented solve
    int num_dofs = 0;                   // unknowns of the e-oriented solve
    int num_entries = 0;                // stored matrix entries
    bool nonlinear = false;             // some domain is nonlinear
    fem2d_Solution* solution = nullptr; // record of the current time level
    double theta = 1.0;                 // weight of the new level
    double time_step = 0.0;
    double elapsed_time = 0.0; // time reached by the Crank-Nicolson steps
    double time = 0.0;         // time reached by the Newton steps
    double frequency = 0.0;
    double* unknowns = nullptr; // owned while a step loop runs
    bool has_current_source = false;
    bool has_time_dirichlet = false;

    fem2d_MagnetoDynamicTransient() = default;
    fem2d_MagnetoDynamicTransient(const fem2d_MagnetoDynamicTransient&) = delete;
    fem2d_MagnetoDynamicTransient& operator=(const fem2d_MagnetoDynamicTransient&) = delete;
    ~fem2d_MagnetoDynamicTransient() { clear_data(); }

    // Runs the problem; 0 on every return, a cancel by the host included.
    // A problem type other than 4 throws yException2D (4, 4); the dual
    // formulation without in-plane currents (2, 1053005); a nonlinear
    // material in linear steps (2, 2).
    int fem2d_transient_magneto_dynamic(Fem2d_Sys* system, Fem2d_Mesh* mesh);
    // Frees `unknowns` and the record of the single-step and reduced
    // members (the mesh then reads the solution it read before them).
    void clear_data();

    // --- reduced-model sweeps and single steps ---------------------------------
    // Per sample row of the model: the parameters set, the static
    // e-oriented system (sources at the sample's first parameter value)
    // projected onto the model's real basis and solved into the row, the
    // field restored, mapped and its torque put in the model's torque table
    // (x the system's current time). The nonlinear member interpolates the
    // nonlinear triangles' reluctivity at the sample's parameter values
    // first, and prints the change of the field against the previous
    // sample. Both return 0.
    int fem2d_mdt_mor_nonlinear(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_MOR* model);
    int fem2d_mdt_mor_linear(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_MOR* model);
    // The nonlinear static field of the sources at `time` (system and mesh
    // set by the caller) by Newton passes (at most 100, error below 1e-7)
    // through the solver front end, then the torque of the force domains
    // into `torque`. Every call reuses one record and one unknown vector.
    // Returns 0.
    int fem2d_mdt_single_step_simulation(double time);

    // The e-oriented road: prints "newton_raphson=%d", runs the linear or
    // the Newton steps, frees `unknowns` and integrates the energy of the
    // last level into the domains' energy. A velocity term with a
    // nonlinear material throws yException2D (2, 2) before anything is
    // solved.
    void e_oriented_solver(bool remesh);
    // Backward-Euler steps of a nonlinear problem, Newton iterations per
    // step (at most 20, error sum dx^2 / sum x^2 below 1e-4), level 0 the
    // static nonlinear field of the sources at t = 0; a moving band moves
    // as in the linear steps.
    void e_oriented_solve_nl_transient_equation(fem2d_DofList& list);
    // The steps of e_oriented_solve_transient_equation_remesh for a
    // nonlinear problem: level 0 and every step solved by the domain
    // groups' Newton passes (solve_mtxeqn_nonlinear, then
    // solve_mtxeqn_nonlinear_tm with the time term over the kept unknowns).
    void e_oriented_solve_nl_transient_equation_remesh(fem2d_DofList& list);
    // Linear backward-Euler steps of the vector potential:
    // (K + M/dt) x(n+1) = M x(n)/dt + b(t(n+1)), level 0 the static field
    // of the sources at t = 0 (zero when they vanish there). On a fixed
    // mesh the step matrix is assembled and factorised once; a moving band
    // turns or shifts the moving part before every step and undoes it after.
    void e_oriented_solve_transient_equation_test(fem2d_DofList& list);
    // Linear backward-Euler steps of a translating part whose neighbouring
    // domain the geometry library remeshes at every step (the first
    // motion's domain groups): level 0 the static field of the sources at
    // t = 0 on the first mesh, then per step the part moved by speed dt,
    // the region remeshed and renumbered behind the kept unknowns, and
    // (K + M/dt) x(n+1) = b(t(n+1)) + M x(n)/dt with M and x(n) over the
    // kept unknowns (the region's own carry no conductivity). One record per
    // step; the first mesh is current again afterwards, also after a
    // cancel. A motion the steps cannot remesh is refused, yException2D
    // (11, 25), before anything is solved.
    void e_oriented_solve_transient_equation_remesh(fem2d_DofList& list);
    // Outer boundary edges marked -999, then the matching and Dirichlet
    // references of the points from the system's boundary list.
    void assign_boundary_references();
    // The active Dirichlet and the matching entries of the system's
    // boundary list copied into list.
    void build_local_bndcdlist(fem2d_BndcdList*& list);
    // Crank-Nicolson steps (theta 0.5) of the vector potential with the
    // torque of the force domains about the origin over time
    // ("torque_at_EachStep.txt", t = 0 and every step): (theta K + M/dt)
    // x(n+1) = M x(n)/dt - (1 - theta) K x(n) + theta b(n+1) + (1 - theta)
    // b(n), level 0 the static field of the sources at t = 0. One record per
    // level; a moving band turns (or shifts) from the second step on, its
    // pattern and matrices rebuilt, and is undone after every solve.
    void e_oriented_solve_transient_equation(fem2d_DofList& list);
    // The same steps in coordinate storage on a fixed mesh, writing every
    // step into the current record: after the torque the record gets the
    // induced field -(x(n+1) - x(n))/dt. elapsed_time accumulates the steps.
    void e_oriented_solve_transient_equation_asymmetric(fem2d_DofList& list);
    // The static field K x = f into `unknowns` (num_dofs values): work
    // takes a's pattern, first set and right-hand side and is solved with
    // the system's settings.
    void e_oriented_solve_first_step_equation(Fem_Matrix* a, Fem_Matrix* work);
    // A time-harmonic start: (K + j omega M) X = F into x (num rows of a),
    // K and the real part of F a's first set and right-hand side, M its
    // second set (omega = 2 pi frequency), the imaginary part of F its
    // second right-hand side; work takes the copy, its first set freed
    // after the solve with the system's settings.
    void e_oriented_solve_first_step_equation_complex(Fem_Matrix* a, Fem_Matrix* work,
                                                      std::complex<double>* x);
    // The static nonlinear field of the sources at t = 0 into `unknowns`
    // (zeroed first) by Newton passes (at most 100, error below 1e-4), the
    // first pass the linear solve; work takes each pass's system. a is the
    // step system whose sources the caller found non-zero.
    void e_oriented_solve_first_step_nl_equation(Fem_Matrix* a, Fem_Matrix* work,
                                                 fem2d_DofList& list);
    // The Newton passes of one time step from the `unknowns` of the level
    // before (at most 20): theta J + M/dt with M a's second set, right-hand
    // side theta (-K(x) x) + s - M x/dt, s = M x(n)/dt + theta f(time)
    // (n values); the reluctivities recorded under step. work takes each
    // pass's system.
    void e_oriented_solve_nl_equation(Fem_Matrix* a, Fem_Matrix* work, double* s,
                                      fem2d_DofList& list, double time, int step);
    // One Newton pass of a remeshed step from `unknowns` = 0 (made anew,
    // the list's dof count): the magnetic matrix at the stored or initial
    // reluctivities, sources off, theta J + M/dt with M a's second set over
    // the rows below nm, right-hand side theta (-K x) + s - M x/dt (M x over
    // the leading nm rows and columns); x = dx, mapped. work takes the
    // system.
    void e_oriented_solve_nl_equation_remesh(Fem_Matrix* a, Fem_Matrix* work, double* s,
                                             fem2d_DofList& list, double time, int step, int nm);
    // A levitating object on a mesh stretched zone by zone: backward Euler
    // with the sources of t = 0, after every step the vertical force of the
    // force domains by virtual work, the object's displacement under that
    // force and gravity ("force_at_EachStep.txt", "speed_at_EachStep.txt",
    // "position_at_EachStep.txt"); from the second step on the mesh moves by
    // the last displacement and the matrices are assembled anew. Every step
    // maps into the current record, which ends with -(x(n+1) - x(n))/dt. An
    // invalid levitation geometry throws yException2D (11, 26) before the
    // first step; a system without a levitation motion (11, 26).
    void e_oriented_solve_transient_equation_levitation(fem2d_DofList& list);
    // c = theta K + M/dt and its right-hand side theta b + theta M x/dt over
    // the rows and columns below nm (x the previous unknowns), M the second
    // set of a looked up by row and column (0 where a has no entry). k and
    // c are in symmetric storage, c already sized like k.
    void generate_time_domain_matrix(Fem_Matrix* k, Fem_Matrix* a, Fem_Matrix*& c, int nm);
    // In place on a Newton system j (the magnetic Newton terms): rows
    // below nm get M/dt (M a's second set, looked up by row and column
    // unless j has a's pattern; 0 where a has no entry) and the right-hand
    // side -theta (M x)/dt, M x over the leading nm rows and columns, x
    // the current `unknowns`.
    void add_time_domain_matrix_nonlinear(Fem_Matrix* j, Fem_Matrix* a, int nm);
    // `unknowns` made anew (the list's dof count) and matrix solved into
    // it: MUMPS under coordinate storage, else SSOR-CG at tolerance (at
    // most 10000 steps), the host's progress passed with a context.
    void solve_mtxeqn(Fem_Matrix* matrix, fem2d_DofList& list, double tolerance);
    // Newton passes over the domain groups' matrices into `unknowns`
    // (made anew, at most 100 passes, error below 1e-4; tolerance that of
    // each linear solve): pass 1 solves matrix, later passes the Newton
    // system of the groups at the current unknowns, mapped after every
    // pass. The second form adds the time term of a over the leading nm
    // unknowns to every Newton system (add_time_domain_matrix_nonlinear).
    void solve_mtxeqn_nonlinear(Fem_Matrix* matrix, fem2d_DomainGroupList* groups,
                                fem2d_DofList& list, double tolerance);
    void solve_mtxeqn_nonlinear_tm(Fem_Matrix* matrix, Fem_Matrix* a, fem2d_DomainGroupList* groups,
                                   fem2d_DofList& list, int nm, double tolerance);
    // a sized for list and assembled on the mesh as it stands (a moved
    // band included): K with the velocity term when the system has one, M
    // in the second set and the right-hand side of the fixed values and
    // the sources at time. The mesh's solution values are zeroed and its
    // Dirichlet values set first.
    void e_oriented_solve_movingband_equation(Fem2d_Sys* sys, Fem2d_Mesh* m, Fem_Matrix* a,
                                              fem2d_DofList* list, double time);
    // Moves the points of motion tags 2 to 6 in y by displacement, the
    // stretched layers between their fixed line and the moving one at
    // position (tag 2 rigidly).
    void update_mesh(double displacement, double position);

    // --- services -----------------------------------------------------------------
    // solution = the head record of the system's solution list.
    void set_solution();
    // Maps `unknowns` into the current record, which keeps num_dofs.
    void e_oriented_solution_map();
    // Zeroes the mesh's nodal and edge solution values.
    void e_oriented_clear_solution();
    // The edge-element field energy of the mesh's current solution into
    // its domains' energy, printed per domain (both members alike).
    void e_oriented_energy_integration();
    void vector_potential_energy_integration();
    // The B-H table of "../../bh_curves/bh-curve.txt" into every nonlinear
    // material; a "warning." line for every sample of the first material's
    // reluctivity (B = 0, 0.01, ..., 1.99 T) whose value or slope falls
    // below the sample before. A missing file or more than 100 points
    // throws the reader's yException2D_Parse.
    void read_BHcurve();
    // The system's primal solution file into the current record's edge
    // values; the dual file into its nodal values, the mesh's edge values
    // zeroed first. No record, or a file that cannot be opened, throws
    // yException2D (10, 4).
    void load_primal_solution();
    void load_dual_solution();

    // Backward-Euler steps of the h-oriented road (in-plane currents, H at
    // the nodes): (dt K + M) x(n+1) = M x(n) + dt b, K the resistivity
    // stiffness, M the permeability mass, b the steady current distribution
    // of level 0 scaled by the first Current terminal at t. Time-expression
    // Dirichlet values are set at each step's time and the matrices
    // re-assembled. N steps leave N + 1 levels.
    void h_oriented_solver();
    // The same with the velocity term of a conductor translating with the
    // first motion (coordinate storage, MUMPS): level 0 the static field,
    // then per step the velocity term added to freshly assembled matrices,
    // the Lorentz force and, for an "unknown_speed" motion, its velocity
    // update; "table_velocity.txt" gets N + 1 rows (row 0 zero). A system
    // without a moving motion that has a velocity throws yException2D (4, 6).
    void h_oriented_solver_lorenz_test();
    // The h-oriented steps of a conductor whose speed follows the Lorentz
    // force (the first motion, with a velocity), without a velocity term:
    // matrices and Dirichlet values of t = 0 kept, level 0 the current
    // record. After every step the force's x component and, for a
    // translation with "unknown_speed", the velocity update; its rows go to
    // "table_velocity_force.txt" (N + 1 rows, (t, velocity, force) where
    // the velocity was updated, zeros elsewhere).
    void h_oriented_solver_lorenz();
    // The launcher: the mortar-master domains (the projectile) slide along
    // the first motion's direction under the Lorentz force, v += F dt /
    // (mass thickness), from level 0 (the static field). The fixed-
    // displacement steps move it by the motion's step s from the second of
    // its steps_motion steps, each lasting s / v (the system's dt first);
    // a launcher standing still after a step throws yException2D (11, 26).
    // The fixed-time steps take the system's N steps of dt and move it by
    // the whole steps nearest to v dt. "table_velocity.txt" gets (force,
    // velocity) or (force, velocity, position) rows, row 0 zero. On a
    // mortar coupling the interface's slave points are paired by position
    // with the master points at rest and after every move, and each paired
    // slave takes its master's unknown, so that H is continuous across the
    // interface; without one the plain nodal numbering serves. A step length that
    // is not positive, a zero mass or thickness throw (11, 26) first.
    void h_oriented_solver_lagrange_test();
    void h_oriented_solver_lagrange_fixed_timestep();
    // The numbering of the mortar, matching and active Dirichlet entries
    // (the list's chain deleted first), or of the given list.
    void h_oriented_variable_managmement_lagrange(fem2d_DofList& list);
    void h_oriented_variable_managmement_lagrange_dof(fem2d_DofList& list, fem2d_BndcdList* bc);
    // Moves every point of a mortar-master triangle once by shift times
    // direction[0] along x (the step number takes no part).
    void update_mesh_lagrange(double shift, double* direction, int step);
    // The points' mortar, master/slave and Dirichlet references.
    void assign_point_references();
    // Dirichlet references and the nodal numbering of the active entries.
    void h_oriented_variable_managmement(fem2d_DofList& list);
    // Both value sets sized for the list (the system's storage) with K and M.
    void h_oriented_equation_setup(Fem_Matrix* matrix, fem2d_DofList& list);
    // Solves s into `unknowns` (MUMPS with the velocity term, else the
    // system's solver settings) and maps them onto the current level.
    void h_oriented_solve_equation(Fem_Matrix* s, fem2d_DofList& list);
    void scalar_potential_solution_map();

private:
    // `unknowns` as n zeros (one entry at least), the earlier array freed.
    void renew_unknowns(int n);
    // The remeshed translation steps, solved linearly or by the domain
    // groups' Newton passes.
    void remeshed_steps(fem2d_DofList& list, bool newton);
    // One theta step of the Crank-Nicolson and levitation members from
    // x(n) = `unknowns` to the level at t: M x(n) and K x(n) of a (into
    // history and kx), the sources at t into a's right-hand side (kept as a
    // holds them when equation is null), s's right-hand side with b(n) =
    // b_old, b_old = b(n+1), the solve with solver and the map of the new
    // level as step `label`, its energy integrated.
    struct ThetaVectors {
        double* history;
        double* kx;
        double* b_old; // a's right-hand side itself when the sources stay
    };
    void theta_step(Fem_Matrix* a, Fem_Matrix* s, planix::magnetic::StepSolver& solver,
                    fem2d_matrix_equation* equation, const std::vector<double>& lift,
                    const ThetaVectors& v, double t, int label, bool echo_solving);
    // The record of the single-step and reduced members, made once and
    // reused; the mesh's value arrays of before, put back by clear_data.
    fem2d_Solution* own_record_ = nullptr;
    // The conductivity sets of the static Newton passes: the current-driven
    // conductors start as direct current from them (null outside).
    Fem_Matrix* conductor_sets_ = nullptr;
    planix_motion::MeshValuesKept* kept_mesh_ = nullptr;
    // Common start of those members: the own record as `solution`, the
    // vector-potential numbering of list and `unknowns` made anew.
    void start_reduced_member(fem2d_DofList& list);
    void release_reduced_record();
    int mor_sweep(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_MOR* model, bool nonlinear_materials);

    enum class HRoad { plain, velocity_term, force_only };
    void launcher_steps(bool fixed_displacement);
    void step_h_oriented(HRoad road);
    // Its plain or velocity-term road with every rank assembling its own
    // triangles under mpirun (the list numbered, the values at t = 0 set).
    void distributed_h_oriented_steps(fem2d_DofList& list, bool velocity_term);
    void h_oriented_size_matrix(Fem_Matrix* matrix, const fem2d_DofList& list);
    // Nodal values 0, then every Dirichlet value (time expressions at t).
    void set_time_dirichlet_values(double t);
    // A new h-oriented level's fixed values: those of the time expressions
    // at t, else the Dirichlet values as they stand.
    void h_level_values(double t);
    // The steady source solve's edge field (that of a unit current) copied
    // into the record's sources and returned; empty without a Current source.
    std::vector<double> h_source_distribution();
    // The numbering of the vector potential, the counts taken from it and
    // `unknowns` made anew: num_dofs zeros.
    void number_unknowns(fem2d_DofList& list);
    // Chains a new record after `solution` and moves to it: its own zeroed
    // field, and either the previous level's source arrays shared (the
    // e-oriented steps never write them) or its own (the h road writes the
    // edge sources of every level through the mesh lists).
    void append_level(bool share_sources);
    // The circuit list when the system has current-driven conductors (the
    // records then keep each conductor's unknown), else null.
    fem2d_CircuitList* conductor_circuits() const;
    // Ends the chain at `solution` and makes it the list's last record.
    void end_levels();
    // Level 0 of a linear run: K x = b(0) when b(0) is not zero.
    void first_step(Fem_Matrix* a);
    void fixed_mesh_steps(fem2d_DofList& list);
    // The same steps with every rank assembling its own triangles under
    // mpirun (the list numbered, `unknowns` made anew).
    void distributed_fixed_mesh_steps(fem2d_DofList& list);
    // The Newton steps of a nonlinear run with every rank assembling its own
    // triangles in every pass, on a fixed mesh or the moving band of m (the
    // list numbered, the reluctivity tables sized, the band set up).
    void distributed_newton_steps(fem2d_DofList& list, fem2d_Motion* m);
    void moving_band_steps(fem2d_DofList& list);
    // The same steps with every rank assembling its own triangles at each
    // position of the band's motion m (the list numbered).
    void distributed_band_steps(fem2d_DofList& list, fem2d_Motion* m);
    // One backward-Euler step from x(n) = `unknowns` to the level at t:
    // M x(n) of a into history, the sources at t into a's right-hand side
    // (kept as a holds them when equation is null), s's right-hand side
    // M x(n)/dt + theta b(t), the solve with solver and the step's lines.
    void euler_step(Fem_Matrix* a, Fem_Matrix* s, planix::magnetic::StepSolver& solver,
                    fem2d_matrix_equation* equation, const std::vector<double>& lift,
                    double* history, double t, int step);
    // Levels 0 to steps at t = step dt: every level after the first is
    // appended once the host lets its step run; with a motion the band is
    // moved to the level's position before level(step, t) and undone after
    // it. Each level's unknowns are mapped as its sample; the chain ends
    // at the last level reached.
    void band_levels(fem2d_Motion* motion, fem2d_DofList& list, int steps,
                     const std::function<void(int step, double t)>& level);
    // Undoes the band's move when it goes; nothing while motion is null.
    struct BandUndo {
        fem2d_MagnetoDynamicTransient& f;
        fem2d_Motion* motion = nullptr;
        ~BandUndo()
        {
            if (motion)
                f.restore_band(motion);
        }
    };
    // The band moved by `move` from where the last undo left it (rotation
    // in degrees, sources turned along), the current record and the
    // pattern following the moved mesh; position accumulates the moves.
    void move_band(fem2d_Motion* motion, fem2d_DofList& list, double move, double& position);
    void restore_band(fem2d_Motion* motion);
    // One Newton pass at the field mapped on the mesh, its system in work
    // (released after): the reluctivity Jacobian (the linear matrix at the
    // first pass of a fresh start) with the sources at t when a is null;
    // with a (the conductivity in its second set) theta J + M/dt and
    // history - M x/dt instead, the time term over the rows below nm. x +=
    // dx, mapped. Returns sum dx^2 / sum x^2.
    double newton_pass(fem2d_DofList& list, Fem_Matrix* a, Fem_Matrix* work, const double* history,
                       double t, int sample, int pass, bool fresh, int nm);
    // Newton passes until the error falls below the tolerance or the cap;
    // a missed tolerance prints a "Warning:" line. Returns the passes.
    int newton_loop(fem2d_DofList& list, Fem_Matrix* a, Fem_Matrix* work, const double* history,
                    double t, int step, int cap, bool fresh);
    // The two domain-group Newton members: a null a adds no time term.
    void group_newton_solve(Fem_Matrix* matrix, Fem_Matrix* a, fem2d_DomainGroupList* groups,
                            fem2d_DofList& list, int nm, double tolerance);
    // Their passes with each increment from increment(k, dx) (a remeshed
    // step the ranks assemble), on fresh unknowns of the list's size.
    void group_newton_passes(fem2d_DomainGroupList* groups, fem2d_DofList& list, double tolerance,
                             const std::function<void(int, double*)>& increment);
};
