// The stateful 2-D run object of the solver host: one run member solves a
// problem and keeps its system, mesh, geometry model and coupling so that
// the save, reload, post-processing and query members can work on them
// afterwards. The host reads the fields directly, so their order is fixed.
// The wrapper owns everything it keeps; the host's context, progress and
// logger objects are only passed on.
#pragma once

#include "ISolverWrapper.h"

#include <cstdio>
#include <memory>
#include <string>

class Fem2d_Mesh;
class Fem2d_Sys;
class ISolverContext;
class ISolverProgress;
class fem2d_Coupling;
class fem2d_MOR;
class fem2d_Solution;
class fem2d_SolutionList;
class geo2d_Model;
namespace KOR {
class FieldQuantityValue;
class ILogger;
struct IMotorAppResults;
} // namespace KOR

class CFem2dRunWrapper : public ISolverWrapper {
public:
    Fem2d_Sys* system = nullptr;           // owned
    Fem2d_Mesh* mesh = nullptr;            // owned
    geo2d_Model* geometry_model = nullptr; // owned
    fem2d_Coupling* coupling = nullptr;    // owned, with its sub-systems
    bool split_points = false;
    int num_split_points = -1;
    bool needs_source_file = true;
    bool motion_fixed = false;
    double motor_core_loss = 0.0;
    double loss_component_1 = 0.0;
    double loss_component_2 = 0.0;
    double loss_component_3 = 0.0;
    double motor_copper_loss = 0.0;
    double efficiency = 0.0;
    double torque = 0.0;
    double max_torque = 0.0;
    double min_torque = 0.0;
    double current = 0.0;
    double current_angle = 0.0;
    double max_temperature = 0.0; // K
    bool solved = false;
    bool verbose = true;
    int rank = 0;
    int n_processes = 0;
    double fundamental_voltage = 0.0; // amplitude of the back EMF's fundamental (V)
    // Set by a host that reads the kept problem only through
    // PostProcessingEntry: a run read with a partial edge list (a plain "ms"
    // solve) then leaves it partial, and the first request builds the rest.
    // Unset, runFem2d leaves the whole list for every query.
    bool edges_on_first_request = false;

    // ---- run object (construction, identity, runs) ----

    // Stores rank, number of processes and verbose; keeps nothing yet.
    CFem2dRunWrapper(int rank_, int n_processes_, bool verbose_);
    // Array construction: rank 0, 0 processes, verbose.
    CFem2dRunWrapper() : CFem2dRunWrapper(0, 0, true) {}
    // Copies every field, so both objects refer to the same kept objects;
    // these are freed once, by the last of the copies that still holds them.
    CFem2dRunWrapper(const CFem2dRunWrapper& other);
    CFem2dRunWrapper& operator=(const CFem2dRunWrapper& other);
    // Frees the kept coupling (with its sub-systems), system, mesh and
    // geometry model unless another copy still holds them.
    ~CFem2dRunWrapper() override;

    const char* getSolverType() const override; // "zul.fem2d.solver"
    int getDimension() const override;          // 2

    // Solves the problem at problem (base path without extension) as the
    // problem code asks and keeps its objects. The host objects may be null
    // and are never freed. 0 after a run (also a cancelled one), 1040001 an
    // unknown code, 1040002 "*test-bem", 1040005 "mp-sc-hct". yException2D is
    // printed and thrown on.
    int runFem2d(const char* problem, const char* code, ISolverContext* context,
                 ISolverProgress* progress, KOR::ILogger* logger);
    // As runFem2d, with the problem definition given as JSON text in place of
    // the ".json" file; every rank parses and no geometry model is made.
    int runFem2d_user(const char* problem, const char* code, ISolverContext* context,
                      ISolverProgress* progress, KOR::ILogger* logger, const char* problem_text);
    // The problem-type number of a code by its first characters; an unknown
    // code throws yException2D (11, 5).
    int get_problem_type(const char* code);
    // Mesh deformation by a translating motion before the solve: per step
    // the part moves by its step and two Laplace solves spread the move into
    // its band domain; the positions of every step (entry 0 before the
    // first) are appended to the mesh's stored_positions. 0, also when no
    // motion asks for it; -1 when the host cancelled. A band group of other
    // than one domain, a motion that does not translate or a step that
    // turns a triangle over throws yException2D (11, 25).
    int motion_mesh_deformation(Fem2d_Sys* system_, Fem2d_Mesh* mesh_);
    // Re-reads the problem (settings text as for the free entry) and puts
    // its band at step n of a magnetostatic rotation or translation; returns
    // the rotation angle of the step in degrees, folded into the motion's
    // period when it has one.
    double RotateMesh(const char* path, const char* settings, int n);

private:
    // Copies of one wrapper share this token; a copy that holds the last
    // reference frees the kept objects.
    std::shared_ptr<void> kept_token_;
    // Lets go of the kept objects (freeing them when no copy still holds
    // them) and clears the four pointers.
    void release_kept();
    // Run steps shared by both run members: fresh system and mesh with the
    // host objects, then the parser (coupling kept, sub-systems set up).
    void make_problem(const char* problem, ISolverContext* context, ISolverProgress* progress,
                      KOR::ILogger* logger);
    void read_problem(const char* problem, ISolverProgress* progress, const char* problem_text);
    void save_after_cancel(const char* code);

public:
    // ---- solution save, reload and restore ----

    // After a run: with a coupling the coupled solution files, else the
    // solution file when the system's write_solution is set and the material
    // file when write_nlmat is set. Returns 0.
    int save_existing_solutions(const char* code);
    // The system's solutions to the ".korres" file that get_korres_fname
    // names (a "both" run's primal solution to the label-0 file); 1053006
    // (after "No solution to save!") without a system, else 0.
    int save_solutions();
    // The nonlinear material state to case name + ".matdata"; 1053006
    // without a system, else 0.
    int save_nlmat_info();
    // One ".korres" file per coupled system with write_solution set, named
    // after the problem code; 1053006 without a coupling, else 0.
    int save_solutions_couple(const char* code);
    // The solution file a restore reads: single physics by the system's
    // formulation label, coupled by the coupling kind and label.
    void get_korres_fname(std::string& name);
    void get_korres_fname_couple(std::string& name, int label);
    // Reads the solution file (and the circuit-current table when the system
    // has circuits) into the system's solution list. A missing file throws
    // yException2D (31, 1053004); a label row that differs from the
    // problem's, (31, 1053006). Returns 0.
    int restore_solution(int label);
    // Reads an open ".korres" file into list (null: the system's list).
    void read_solution_file(FILE* file, fem2d_SolutionList* list);
    // Reads case name + ".korsrc" for the dual magnetic problems with
    // current or voltage sources; a missing file throws (31, 1053007).
    void restore_source();
    void read_source_file(FILE* file);
    // Reads case name + ".matdata" into a material table per nonlinear
    // triangle; non-zero after reading to the end. A missing file throws
    // (31, 1053004), a triangle number out of order (1, 1054001).
    int restore_mat_info();
    int read_mat_file(FILE* file);
    // The smallest relative nodal difference |b - a| / |a| over the
    // solutions and nodes both lists hold, at most 1 (1 when there are none).
    double CompareSolutions(fem2d_SolutionList* a, fem2d_SolutionList* b);

    // ---- post-processing entry, requests and tables ----

    // Evaluates entry "postprocessing_<entry>" of the problem folder's
    // postprocessing.json on the kept problem, or on the problem reloaded
    // from `problem` (base path without extension) with its saved solutions.
    // Returns the request's status: 0 when it was answered, non-zero when
    // it failed (nothing reported as complete is left behind), 1 for a
    // remeshing motion without parameters. The code is not used.
    // yException2D is printed and thrown on. A partial edge list is built
    // whole first, as OperateProcess does.
    int PostProcessingEntry(const char* problem, const char* code, int entry,
                            ISolverContext* context, ISolverProgress* progress,
                            KOR::ILogger* logger, const char* settings = nullptr);
    // Replaces the kept system, mesh and coupling by the problem read anew
    // from its files; returns 0. The code is not used.
    int reload_problem(const char* problem, const char* code, ISolverContext* context,
                       ISolverProgress* progress, KOR::ILogger* logger,
                       const char* settings = nullptr);
    // Evaluates one request entry on the kept system's selected solutions;
    // start and end bound the progress positions. Statuses: 0 answered, 1
    // not answered (no solution, quantity unknown to this physics), 2
    // "energy" of another physics, 1054000 and 1054001 bad "sequence",
    // 1053002 a "Table" column count mismatch. A missing or malformed key
    // throws yException2D (10, 2) naming it.
    int OperateProcess(int entry, int start, int end);
    // Shows only the triangles of the listed 0-based domain ids; null ids
    // change nothing.
    void domainFilter(const int* ids, int count);
    // Tabulates the global quantities of the columns over the row list's
    // solutions against the samples of the parameter named row_parameter
    // into result (rows x (num_col + 1)); with write, also to the file
    // "table_<parameter>_<column>...txt" in the problem folder. A parameter
    // that is not sampled, or a column the physics does not give, throws
    // yException2D (31, 1053002) and writes nothing.
    void creat_table(fem2d_SolutionList* rows, KOR::FieldQuantityValue* result,
                     const char* row_parameter, char** column_names, int num_col, bool write,
                     int entry);
    // ---- reduced runs ----

    // The reduced solve of the kept problem over refined samples, with a
    // model whose basis is built: eddy currents (type 3, complex model)
    // resample every swept parameter x100 and solve row by row; magneto-
    // statics (2) and transient magnetics (4) x10 and one sweep, type 4
    // also writing "table_pod_time_torqe.txt" (time, torque per row).
    // A problem that is not parametric, or of another type, prints its
    // "Error:" line and solves nothing. Always 0; without a kept problem
    // yException2D (10, 4).
    int runFem2d_reduced(fem2d_MOR* mor);
    // Per model row: the restored field, the parameter param_name set to
    // its sample and quantity_name queried on the field (option passed to
    // the query); value gets rows x 2 (parameter values, then quantities)
    // and the model a new torque table of the pairs; with write_file also
    // "table_pod_<param_name><quantity_name>.txt". More than one swept
    // parameter, or none named param_name, throws yException2D (31,
    // 1053002) "Multiple parameters or parameter does not exist!" and
    // leaves value untouched.
    void creat_table_mor(fem2d_MOR* mor, KOR::FieldQuantityValue* value, const char* param_name,
                         const char* quantity_name, bool write_file, int option);

    // Folder of the probe-point file "middle_line_E_field.txt" read by
    // "DataTable" requests; empty (the default) means the problem folder.
    void set_probe_folder(const char* folder);
    const std::string& probe_folder() const { return probe_folder_; }

    // ---- field-quantity queries and evaluations ----

    // Evaluates the named quantity of one solution into result, with the
    // moving mesh placed at the solution's step; field kinds are written
    // to VTK (files named with entry) and freed when vtk is set. Returns 0
    // when result holds values, 1 when the name or physics gives none or
    // a VTK file it asked for could not be written.
    int getFieldQuantities(fem2d_Solution* solution, const char* name,
                           KOR::FieldQuantityValue* result, bool vtk, int entry,
                           const double* coreloss_coefficients, int coreloss_method);
    // Interface test: "KORbridge_Solver_Test1" and "KORbridge_Solver_Test2"
    // give fixed values and 0; any other name returns 1.
    int getFieldQuantities(const char* name, KOR::FieldQuantityValue* result, int unused);

    // -- evaluations --
    // They read the kept system and mesh and size `record` with Init (the
    // caller clears it between uses); none sets the record's kind except
    // the field evaluations, which set 1, 2 or 4. Global values are per
    // unit depth of the modelled sector; the callers scale them.

    // Torque (mode 0, 1 x 1), nodal forces (mode 1, points x 2) or force
    // (mode 2: 1 x 2, or 1 x 1 axial in an axisymmetric model) of the
    // force-computation domains by virtual work; harmonic evaluates the
    // complex solution at phase 0.
    void evaluate_torque(fem2d_Solution* solution, KOR::FieldQuantityValue* record, int mode,
                         bool harmonic);
    // Stored energy (1 x 1) of the energy-computation domains: method 0
    // nodal, 1 edge elements; harmonic: the time average of the complex
    // solution's field, the same at every instant it is turned to.
    void evaluate_energy(fem2d_Solution* solution, KOR::FieldQuantityValue* record, int method,
                         bool harmonic);
    // Ohmic loss of the conductors of a harmonic (type 3) or transient
    // (type 4) magnetic solution: distribution 0 the total, 1 one zero per point.
    void evaluate_ohm_loss(fem2d_Solution* solution, KOR::FieldQuantityValue* record,
                           int distribution);
    // Flux linkage (1 x 1) of the conductors with flux computation on.
    void evaluate_flux(fem2d_Solution* solution, KOR::FieldQuantityValue* record);
    // Flux linkages of the phases A, B, C into out[0..2] through the "Flux"
    // query (0 where it gives none); sets motion_fixed and leaves flux
    // computation on for the phase-C domains. The text is not used; record
    // is left cleared.
    void evaluate_phase_flux(fem2d_Solution* solution, const char* text,
                             KOR::FieldQuantityValue* record, double* out);
    // Phase currents i[0..2] of the first Current or CurrentDensity source
    // of each phase at time (value x scale x sign) and the copper loss
    // (n_A i_A^2 + n_B i_B^2 + n_C i_C^2) R sector_number. The second double
    // is not used; phases without a source keep their entry values.
    void evaluate_current(double scale, double unused, double time, double* i, double& loss);

    // Core loss of the core-loss domains: 1 x 1 total in W per unit depth
    // (distribution 0) or the mean triangle loss density per point (1).
    // coefficients: kh, kc, ke (three-term) or k, alpha, beta (Steinmetz).
    // flip negates B in moving domains. A problem type other than 2, 3, 4
    // throws yException2D (31, 1053009); a zero frequency becomes 50 Hz in
    // the system; null coefficients throw yException2D (11, 5). The last int
    // is not used.
    void evaluate_core_loss(fem2d_Solution* solution, KOR::FieldQuantityValue* record,
                            const double* coefficients, int distribution, bool flip, int unused);
    void evaluate_core_loss_BrBt(fem2d_Solution* solution, KOR::FieldQuantityValue* record,
                                 const double* coefficients, int distribution, bool flip,
                                 int unused);
    void evaluate_core_loss_steinmetz(fem2d_Solution* solution, KOR::FieldQuantityValue* record,
                                      const double* coefficients, int distribution, bool flip,
                                      int unused);
    // From the material's B-P curve at the peak flux density; a core-loss
    // domain without curve or density throws yException2D (31, 1053011).
    void evaluate_core_loss_BP(fem2d_Solution* solution, KOR::FieldQuantityValue* record,
                               int distribution, int unused);

    // Magnetic field H and flux density B, types 0 to 5 ("H_Field",
    // "B_Field", "Mag_H", "Mag_B", "ComplexMag_H", "ComplexMag_B"): vectors
    // per triangle or point means of the triangles' magnitudes. Returns 0,
    // or 1051000 for a type out of range.
    int evaluate_field_hb(fem2d_Solution* solution, KOR::FieldQuantityValue* record, int type);
    // Electric field, displacement, current density and ohmic loss, types
    // 0 to 10; marks the conductor-interface points for the next field VTK
    // file. store (with type 9) copies the loss into the points. Returns 0,
    // or 1051000 for a type not supported.
    int evaluate_field_edj(fem2d_Solution* solution, KOR::FieldQuantityValue* record, int type,
                           bool store);
    // Displacement (points x 2), strain, stress (points x 6: xx, yy, zz, xy,
    // yz, xz) and von Mises stress (points x 1), types 0 to 3. Returns 0, or
    // 1051000 for a type out of range.
    int evaluate_field_elastic(fem2d_Solution* solution, KOR::FieldQuantityValue* record, int type);

    // ---- field and outline VTK output ----
    // Legacy ASCII VTK files of a field record and of the mesh outline, named
    // after the case (or, for the motor forms, in the project folder) with
    // the quantity name, the request entry and the solution's step. A file
    // that cannot be created or written is reported ("Error: cannot create
    // the VTK file ...") and removed, and the query that asked for it
    // answers 1. The field writers clear split_points.
    void writevtk_FieldQuantity(fem2d_Solution* solution, const char* name,
                                KOR::FieldQuantityValue* record, int entry);
    void writevtk_FieldQuantity_pmsm(fem2d_Solution* solution, const char* name,
                                     KOR::FieldQuantityValue* record, int entry);
    // Coordinates x 1000, no entry number, triangles in shadow left out.
    void writevtk_FieldQuantity_temp(fem2d_Solution* solution, const char* name,
                                     KOR::FieldQuantityValue* record);
    void write_outline_vtk(fem2d_Solution* solution, const char* name, int entry);
    void write_outline_vtk_pmsm(fem2d_Solution* solution, const char* name, int entry);

    // ---- digital-twin runs ----
    // Rigid-body motion over time by the motion model DigitalTwinRM, with
    // the settings "dt_setting.json" and every table in the system's
    // project folder; each returns 0. A settings file that cannot be read is
    // refused by name (yException2D 10, 2), one that is not JSON or lacks a
    // key raises the JSON library's error. The result tables have one row
    // per summed time step not above "tmax" (the test variants: below it).

    // A permanent-magnet machine on the torque table "force_tabel.txt"
    // (load angle, rotor position in its 20-degree period, minus the
    // torque): "table_dt.txt" per step and "table_dt_test.txt" (Time,
    // Omega, Theta, Torque, MechPos). A missing or empty "output" array is
    // refused by name.
    int runDigitalTwin_pmsm();
    // A voice coil on the force table "force_tabel.txt" (current, 1000 x
    // displacement, half the force) driven by a "const" or an "expression"
    // current: "table_dt.txt" and "table_dt_vcm.txt" (Time, Current, Force,
    // Speed, Dispalcement). A missing "output" or a current expression that
    // does not compile is refused naming the key.
    int runDigitalTwin_vcm();
    // runDigitalTwin_pmsm with the torque of each step from the
    // magnetostatic field, the first motion's band turned to the model's
    // rotor position and put back after the solve: "table_dt.txt" per step
    // and "table_dt_test.txt" (Time, Omega, Theta, Torque). A missing or
    // empty "output" array is refused by name.
    int runDigitalTwin_pmsm_full();
    // The angle of a rotor on the velocity-torque table
    // "table_velocity_torque_pod.txt" against a fixed load: "table_dt.txt".
    int runDigitalTwin_test();
    // The rotor angle from 33.576 degrees on the torque of the transient
    // formulation's single step (the static nonlinear field of the sources
    // at the angle's time, angle / 6000 degrees per second) against a load
    // of 202.224635 Nm, the rotor held for the first 0.1 s:
    // "table_dt_full.txt" (time, angle, torque).
    int runDigitalTwin_test_mdt();
    // The rotor speed on the torque of an eddy-current solve whose rotating
    // conductor takes the current speed in its velocity term:
    // "table_dt_full.txt" (time, minus the speed, torque). A problem
    // without a motion is refused (yException2D 10, 2).
    int runDigitalTwin_test_md();
    // The speed of a rotor on the velocity-torque table of the caller's
    // reduced model (not owned; one without it is refused): "table_dt.txt".
    int runDigitalTwin(fem2d_MOR* reduced);
    // The field of a PMSM run at time t: the rotor position at t from
    // "table_dt_test.txt" and the band turned there; a problem not yet a
    // motor problem is solved magnetostatically (its torque printed) and
    // marked one. Returns the status of the record's "A_Field" query.
    int runFem2d_dtdemomotor(double t);

    // ---- motor-application queries ----

    // Both reload the problem and its saved solutions (every system of a
    // coupling) and raise each triangle's peak flux density over all
    // samples first. Get_GlobalQuantities_MotorApp keeps the average
    // torque, the core loss averaged over the second half of the samples,
    // the copper loss 3 I^2 R and the fundamental amplitude of phase A's
    // back EMF (one real DFT of the n - 1 step voltages) in the wrapper's
    // fields and prints them. GetFieldMotorApp fills the host's record:
    // torque, core-loss, current and ohmic-loss rows by sample, back-EMF
    // rows from the second sample, "A_Field" and "Mag_B" records per
    // sample, and the coupled thermal "Temp". core_loss_data are the
    // three-term coefficients of the core-loss query. Both return 0.
    int Get_GlobalQuantities_MotorApp(const char* path, const char* code, ISolverContext* context,
                                      ISolverProgress* progress, KOR::ILogger* logger,
                                      const char* settings, double* core_loss_data);
    int GetFieldMotorApp(const char* path, const char* code, ISolverContext* context,
                         ISolverProgress* progress, KOR::ILogger* logger, const char* settings,
                         double* core_loss_data, KOR::IMotorAppResults*& results);
    // Adds slice slice of num_slices (slice 0 first) to results with weight
    // 1 / num_slices: torque, core loss, ohmic loss and back EMF become the
    // slices' mean, the currents are slice 0's, the field records those of
    // last_slice (shared). Returns 0.
    int GetFieldMotorApp_SkewModel(int slice, int num_slices, int last_slice,
                                   KOR::IMotorAppResults*& slice_results,
                                   KOR::IMotorAppResults*& results);

private:
    // The reload, restore and peak flux densities of the two motor
    // queries; returns the step that differentiates the flux linkages.
    double motor_app_start(const char* path, const char* code, ISolverContext* context,
                           ISolverProgress* progress, KOR::ILogger* logger, const char* settings);
    std::string probe_folder_; // "DataTable" probe points; empty: the problem folder
    // Set by a VTK writer whose file could not be written whole; the field
    // query clears it before it writes and fails when it is set afterwards.
    bool vtk_failed_ = false;
    // Set when restore_solution read the records from a ".korres" file,
    // cleared with the kept problem.
    bool records_from_file_ = false;
};
