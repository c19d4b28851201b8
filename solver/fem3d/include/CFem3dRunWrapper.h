// The 3-D run wrapper: the host runs a problem through it and keeps the
// solved system, mesh and coupling record for later queries; it saves the
// system's solution list as ".korres" after a run and reads it back.
//
// The wrapper owns the system, the mesh and the coupling record of the
// problem it read last (every reading member releases them first); the
// host's context, progress and logger are borrowed. Wrappers are not
// copied: one object owns the kept problem.
#pragma once

#include "ISolverWrapper.h"

#include <cstdio>
#include <string>
#include <vector>

class Fem3d_Mesh;
class Fem3d_Sys;
class ISolverContext;
class ISolverProgress;
class fem3d_Coupling;
class fem3d_FacetList;
class fem3d_Solution;
class fem_Table_Multicol;
namespace KOR {
class FieldQuantityValue;
class ILogger;
} // namespace KOR

class CFem3dRunWrapper : public ISolverWrapper {
public:
    Fem3d_Sys* system = nullptr;         // owned
    Fem3d_Mesh* mesh = nullptr;          // owned
    fem3d_Coupling* coupling = nullptr;  // owned: the coupled problem's record
    ISolverContext* context = nullptr;   // not owned
    ISolverProgress* progress = nullptr; // not owned; used by finalize
    KOR::ILogger* logger = nullptr;      // not owned; used by finalize
    bool virtual_points = false;
    int virtual_point_counter = -1;
    // Set by a host that reads the kept problem only through
    // PostProcessingEntry_Brief: a run read with a deferred edge list then
    // leaves it unbuilt after a successful solve, and the first request
    // builds it. Unset, the run completes the kept mesh for every query.
    bool edges_on_first_request = false;

    CFem3dRunWrapper() = default;
    CFem3dRunWrapper(const CFem3dRunWrapper&) = delete;
    CFem3dRunWrapper& operator=(const CFem3dRunWrapper&) = delete;
    // Releases the kept system, mesh and coupling (not the host objects).
    ~CFem3dRunWrapper() override;

    const char* getSolverType() const override; // "zul.fem3d.solver"
    int getDimension() const override;          // 3

    // Reads the problem (base path without extension) and keeps it; the
    // host objects are stored first. 1 for a null path or code, else 0.
    int init(const char* problem, const char* code, ISolverContext* context_,
             ISolverProgress* progress_, KOR::ILogger* logger_, int subproblem);
    // Reads, solves by the code, saves the solution list as ".korres" and
    // keeps the problem. 1 for a null path or code, 0 when the progress
    // object cancels (nothing saved), 1040001 for a code the dispatch has
    // no row for (refused before the read), 1040002 from the dispatch,
    // else the formulation's result (a result other than 0 saves nothing
    // and prints no success marker). yException3D is printed and thrown on.
    int runFem3d(const char* problem, const char* code, ISolverContext* context_,
                 ISolverProgress* progress_, KOR::ILogger* logger_, int subproblem);
    // The same with the problem document given as text (null: the ".json"
    // file is read); saves only when the system's save flag is set.
    int runFem3d_user(const char* problem, const char* code, ISolverContext* context_,
                      ISolverProgress* progress_, KOR::ILogger* logger_, const char* text);
    // Reads the problem again unless one is kept and subproblem < 0; 0.
    int reload_problem(const char* problem, const char* unused, ISolverContext* context_,
                       ISolverProgress* progress_, KOR::ILogger* logger_, const char* text,
                       int subproblem);
    // The tail of a run framed by init: saves and prints the success
    // marker; 0, or 1053006 when no problem is kept.
    int finalize(const char* code);
    // Post-processing problem type of a code; an unknown code throws
    // yException3D (11, 5).
    int get_problem_type(std::string code);
    // Marks the elements of the given domains for output (null: all).
    void domainFilter(int* ids, int count);
    // Marks the points of the elements of the given domains as moving.
    void mark_motion_vertex(int* ids, int count);
    // Reads the mesh of problem and writes the radius ratio of its
    // tetrahedra as "<base>_quanlity_POST0.vtk" (other elements 0). A
    // missing mesh throws (3, 1050017).
    void getMeshQuanlity(const char* problem);

    // Sum of the fluxes linked to the conductors with the flux flag, from
    // the solution's edge values (a time-harmonic solution's as Re(X
    // e^(-j angle))), into the record's first value (a record without
    // values becomes 1 x 1). A missing problem, solution or record throws
    // yException3D (11, 5).
    void evaluate_flux(fem3d_Solution* solution, KOR::FieldQuantityValue* record,
                       double angle = 0.0);

    // One "postprocessing_<entry>" of the problem folder's request on the
    // kept problem (reloaded with its saved solutions when none is kept or
    // step >= 0). Returns the request's status: 0 answered, 1 nothing
    // evaluated, or a status of OperateProcess. frequency receives a
    // mode's eigenfrequency (kept otherwise). yException3D is printed and
    // thrown on.
    int PostProcessingEntry_Brief(const char* problem, const char* code, int entry,
                                  double& frequency, ISolverContext* context_,
                                  ISolverProgress* progress_, KOR::ILogger* logger_,
                                  const char* settings, int step);
    // The entry on the loaded system: 0; 1 when the quantity answered
    // nothing; 2 an "energy" whose "physics" is another problem; 1054000 a
    // sequence over several parameters; 1054001 an empty sequence range;
    // 1053002 a "Table" whose "num_col" is not the length of "columns".
    // Malformed or missing keys throw yException3D (10, 2) naming them.
    int OperateProcess(int entry, double& frequency, int step, int progressFrom, int progressTo);
    // Quantity name of solution into record (files written when write is
    // set and the record is a field): 0, 1 for a name this build does not
    // know or a problem type the quantity does not serve, 1051000 for a
    // dual-formulation temperature. Quantities of later builds throw
    // yException3D (11, 0).
    int getFieldQuantities(fem3d_Solution* solution, const char* name,
                           KOR::FieldQuantityValue* record, bool write, double x, double theta,
                           int index, double* coefficients, int step, int method);
    // E, D, J (types 0 .. 8) and H, B (types 0 .. 5) by element or point.
    int evaluate_field_edj(fem3d_Solution* solution, KOR::FieldQuantityValue* record, int type,
                           double x, double theta);
    int evaluate_field_hb(fem3d_Solution* solution, KOR::FieldQuantityValue* record, int type,
                          double theta);
    // Displacement (type 0, points x 3; piezoelectric x 4, the last column
    // 0), strain and stress tensors (1, 2: points x 9, rows xx xy xz, xy yy
    // yz, xz yz zz) and von Mises stress (3: points x 1) of an elastic or
    // piezoelectric solution, in SI; another type prints its range and
    // returns 1051000.
    int evaluate_field_elastic(fem3d_Solution* solution, KOR::FieldQuantityValue* record, int type);
    int evaluate_field_piezo(fem3d_Solution* solution, KOR::FieldQuantityValue* record, int type);
    // Core loss of the domains with the core-loss flag from each element's
    // flux density B at its centre (Bm = |B|), in W (mode 0: the record's
    // first value) or W/m^3 at the points (mode 1: the means of the
    // elements around a point). Methods: loss separation kh f Bm^2 + kc f^2
    // Bm^2 + ke f^1.5 Bm^1.5, Steinmetz k f^alpha Bm^beta, modified
    // Steinmetz (plus kcStein f^2 Bm^2), with coefficients in request order
    // (kh, kc, ke, kcStein; null throws yException3D (10, 2)); a frequency
    // of 0 becomes 50 Hz in the system. Transient magnetics (problem 4)
    // takes the rate |B - Bprev| / dt and the element's peak flux density
    // instead. The loss curve P(Bmax) gives density * Bmax * P. Another
    // problem than 2 to 4 throws (31, 1053009); a core-loss domain without
    // a loss curve or density throws (31, 1053011) for the curve. Each
    // element's value slot keeps its loss density. flip: negate B in moving
    // domains before the rate is formed.
    void evaluate_core_loss(fem3d_Solution* solution, KOR::FieldQuantityValue* record,
                            double* coefficients, int mode, bool flip, int unused);
    void evaluate_core_loss_steinmetz(fem3d_Solution* solution, KOR::FieldQuantityValue* record,
                                      double* coefficients, int mode, bool flip, int unused);
    void evaluate_core_loss_steinmetz_modified(fem3d_Solution* solution,
                                               KOR::FieldQuantityValue* record,
                                               double* coefficients, int mode, bool flip,
                                               int unused);
    void evaluate_core_loss_BP(fem3d_Solution* solution, KOR::FieldQuantityValue* record, int mode);
    // Ohmic loss: mode 0 the total of the domains with the energy flag (W)
    // into the record's first value, mode 1 the loss density at the points
    // of conductors (W/m^3, with interface copies for the field file).
    // Conductors of magnetic problems add |J|^2 / sigma of their own
    // "CurrentDensity" sources. Harmonic problems average over the period.
    void evaluate_ohmloss(fem3d_Solution* solution, KOR::FieldQuantityValue* record, int mode,
                          bool harmonic, double time);
    // Stored energy of the domains with the energy flag (time average for
    // harmonic problems) into the record's first value.
    void evaluate_energy(fem3d_Solution* solution, KOR::FieldQuantityValue* record, int unused,
                         bool harmonic);
    // The lumped circuit parameters of an extraction run's lumped-solution
    // file, one per parameter record row by row (n x 1): the formulation-0
    // value, or the mean of both for formulation 2; an eddy-current matrix
    // gives its real (which 0) or imaginary parts (1), an electrostatic one
    // its sensitivity file with which 1. A missing file throws yException3D
    // (3, 1050017) naming it; the magnetostatic matrix (11, 0).
    void evaluate_lumped_parameter(KOR::FieldQuantityValue* record, int unused, int which);
    // type 0 torque (1 x 1), 1 nodal forces (points x 3), 2 total force (1 x 3).
    void evaluate_torque(fem3d_Solution* solution, KOR::FieldQuantityValue* record, int type,
                         bool unused);
    // The parameter table of a "Table" request over the solutions chained
    // by subset_next from list: column 0 the row parameter's samples,
    // then one global quantity per column; written as
    // "table_<row>_<col>..._.txt" in the problem folder when write is set.
    // No active parameter of that name throws yException3D (31, 1053002).
    void creat_table(fem3d_Solution* list, KOR::FieldQuantityValue* record,
                     const std::string& row_name, const std::vector<std::string>& columns,
                     int count, bool write);
    // "<base>_<name>_POST<index>[_<step>].vtk": the shown elements with
    // their own cell types and the record's data. A file that cannot be
    // written throws yException3D (10, 4); nothing partial is left.
    void writevtk_FieldQuantity(fem3d_Solution* solution, const std::string& name,
                                KOR::FieldQuantityValue* record, int index, int step);
    // "<base>_<name>_POST<index>_<step>_Outline3D.vtk": every edge, those on
    // the mesh boundary or between two domains highlighted.
    void write_outline_vtk(fem3d_Solution* solution, const std::string& name, int index, int step);
    // One "<base>_<r>.vtk" per table row r: the elements of the domains 1,
    // 3, 4, 5 and 7 (which become the shown ones), the points of domains 1
    // and 3 moved along axis (1 x, 2 y, 3 z) by the row's first value
    // column, and their moving flag as the point scalars "coil". A null or
    // column-less table, or another axis, throws yException3D (10, 2).
    void writevtk_motion_FieldQuantity(fem_Table_Multicol* table, int axis);
    // Clears the highlight (by edge id) of the boundary facets' edges when
    // the whole outer boundary lies in one domain.
    void fem3d_clear_out_boundary_post_processing(fem3d_FacetList* facets,
                                                  std::vector<int>& highlight);

    // The system's solution list into its ".korres" file: 0, or 1053006
    // without a system. A file that cannot be made throws (10, 4).
    int save_solutions();
    // Both analyses of a coupled run: 0, or 1053006 without a coupling.
    int save_solutions_couple(const char* code);
    // Reads the ".korres" file of the kept problem back into its solution
    // list: 0. A missing file throws (31, 1053007), labels that differ
    // from the sweep's (or more blocks than it has) (31, 1053006).
    int restore_solution(int analysis, int index);
    // Sets the circuit-source flag of the magnetic problems; 0.
    int restore_source(int unused);
    void read_solution_file(FILE* file);
    void read_source_file(FILE* file);
    // The result file names into buffer (at least 256 characters); a name
    // longer than 255 characters throws yException3D (3, 1050027).
    void get_korres_fname(char* buffer, int index);
    void get_korres_fname_couple(char* buffer, int analysis);

private:
    // E, D (electrostatics) and E, J (steady current) of the dual (edge)
    // solution: the two form of its edge and facet values per element.
    int evaluate_field_edj_dual(fem3d_Solution* solution, KOR::FieldQuantityValue* record, int type,
                                double theta);
    // H and B of the magnetic scalar potential (the nodal values and the
    // edges' impressed field).
    int evaluate_field_hb_dual(fem3d_Solution* solution, KOR::FieldQuantityValue* record, int type,
                               double theta);
    // Interface copies of points (virtual points) on or off: the counter
    // starts at the point-id span, every point's aux_index is reset.
    void switch_virtual_points(bool on);
    // Frees system, mesh and coupling and nulls them.
    void release_problem();
    // Builds mesh and system for problem, reads it and keeps it (without the
    // edge list when defer_edges and the mesh allows it).
    void read_problem(const char* problem, const char* text, int subproblem,
                      ISolverContext* context_, ISolverProgress* progress_, KOR::ILogger* logger_,
                      bool defer_edges = false);
    // At the end of a run, also one that threw or ran nothing, and before a
    // request on a kept problem whose run left it to the request: a mesh
    // read without its edge list gets it (through the step its solve kept,
    // else with the first solution record's edge arrays when it holds
    // values), so the kept problem holds what an eager read leaves (a failed
    // run whose mesh cannot be completed keeps nothing).
    void complete_kept_mesh();
    // The run and save steps shared by runFem3d and runFem3d_user.
    int run_and_save(const char* entry, const char* problem, const char* code,
                     ISolverContext* context_, ISolverProgress* progress_, KOR::ILogger* logger_,
                     const char* text, int subproblem, bool user);
    // Saves as a finished run does (coupled or plain, not with sensitivities).
    int save_results(const char* code);
    std::string korres_name(int index);
    std::string korres_name_couple(int analysis);
    // The file step of solution: step when >= 0, else its place in the list.
    int file_step(const fem3d_Solution* solution, int step) const;
    // The request on every analysis of the coupled problem, each restored
    // from its own result file unless loaded; the last analysis's status.
    int coupled_postprocessing(int entry, double& frequency, int step, bool loaded);
};
