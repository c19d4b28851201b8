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
class fem2d_SolutionList;
class geo2d_Model;
namespace KOR {
class ILogger;
}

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
    double max_temperature = 0.0;  // K
    bool solved = false;
    bool verbose = true;
    int rank = 0;
    int n_processes = 0;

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

    const char* getSolverType() const override;  // "zul.fem2d.solver"
    int getDimension() const override;           // 2

    // Solves the problem at problem (base path without extension) as the
    // problem code asks and keeps its objects. The host objects may be null
    // and are never freed. 0 after a run (also a cancelled one), 1040001 an
    // unknown code, 1040002 "*test-bem", 1040005 "mp-sc-hct". yException2D is
    // printed and thrown on.
    int runFem2d(const char* problem, const char* code, ISolverContext* context, ISolverProgress* progress,
                 KOR::ILogger* logger);
    // As runFem2d, with the problem definition given as JSON text in place of
    // the ".json" file; every rank parses and no geometry model is made.
    int runFem2d_user(const char* problem, const char* code, ISolverContext* context,
                      ISolverProgress* progress, KOR::ILogger* logger, const char* problem_text);
    // The problem-type number of a code by its first characters; an unknown
    // code throws yException2D (11, 5).
    int get_problem_type(const char* code);
    // Mesh deformation by a translating motion before the solve: 0 when no
    // motion of the system asks for it.
    int motion_mesh_deformation(Fem2d_Sys* system_, Fem2d_Mesh* mesh_);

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
    // The system's solutions to the ".korres" file of its formulation label;
    // 1053006 (after "No solution to save!") without a system, else 0.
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

    // ---- field-quantity queries and evaluations ----

    // ---- field and outline VTK output ----
};
