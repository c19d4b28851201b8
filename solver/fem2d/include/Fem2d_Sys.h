// The 2-D problem system: everything a run reads from the problem files
// (physics, formulation, solver choice, time axis, parameters, motor
// settings), the lists of model objects and the host's interfaces. The
// formulations read the members directly, so their order is fixed. The
// system owns its lists (material and motion lists only unless
// `shares_model`), title and parameters; it never owns the host objects,
// the geometry model or the line list. It cannot be copied.
#pragma once

#include "Fem_Sys.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdio>
#include <memory>
#include <vector>

class Fem2d_Mesh;
class ISolverContext;
class ISolverProgress;
class fem2d_BndcdList;
class fem2d_CircuitList;
class fem2d_CouplingList;
class fem2d_LinLineList;
class fem2d_MotionList;
class fem2d_SenstvPrmtList;
class fem2d_SolutionList;
class fem_Param;
class fem_SourceList;
class geo2d_Model;
namespace KOR {
class ILogger;
}

class Fem2d_Sys : public Fem_Sys {
public:
    // The "MatrixSolver" values of a run's settings text.
    struct SolverSettings {
        int formula = 0;
        int iterlimit = 1000;
        double tol = 1e-6;
    };

    ISolverContext* context = nullptr;   // not owned
    ISolverProgress* progress = nullptr; // not owned
    KOR::ILogger* logger = nullptr;      // not owned
    FILE* result_stream = nullptr;       // closed by the destructor when set
    double initial_value = 0.0;
    bool in_circuit_solve = false;
    fem2d_BndcdList* bndcd_list = nullptr;
    fem_SourceList* source_list = nullptr;
    fem2d_SolutionList* solution_list = nullptr;
    fem2d_MotionList* motion_list = nullptr;
    fem2d_LinLineList* line_list = nullptr; // not owned
    fem2d_CouplingList* coupling_list = nullptr;
    fem2d_SenstvPrmtList* senstv_prmt_list = nullptr;
    fem2d_CircuitList* circuit_list = nullptr;
    geo2d_Model* geometry_model = nullptr; // not owned
    std::vector<fem_Param*> parameters;    // owned
    int num_parameters = 0;
    double time_step = 0.0;
    int num_time_steps = 0;
    double current_time = -1.0;
    bool axisymmetric = false;
    double symmetry_axis[4] = {0.0, 0.0, 0.0, 1.0};
    bool inplane_e = true;
    bool shares_model = false;
    bool lorentz_motion = false;
    bool pod = false;
    bool plane_stress = false;
    bool plane_strain = false;
    double mor_angle = 0.0;                         // degrees
    std::unique_ptr<nlohmann::json> postprocessing; // null: no "postprocessing" object
    bool has_postprocessing = false;
    double thickness = 1.0;
    bool is_motor = false;
    double eangle = 0.0;
    double rotor_angle = -90.0; // mechanical degrees
    double edelta = 0.0;
    bool launcher = false;
    bool motor_optimization = false;
    bool motor_app_state = false;
    double target_torque = 0.0;
    double target_speed = 1000.0; // rpm
    double target_current = 0.0;
    double drive_mode = 0.0;
    int motor_mode = 1;
    int cal_method = 1;
    double target_theta = 0.0; // degrees
    int pole_pairs = 8;
    int sector_number = 1;
    int cond_per_slot = 1;
    double parallel_paths = 1.0;
    double winding_resistance = 0.01; // ohm
    double half_turn_length = 0.3;
    double stator_split_ratio = 0.0;
    double yoke_height_ratio = 0.0;
    double pole_arc_coefficient = 0.0;
    double k_h = 0.0;
    double k_c = 0.0;
    double k_e = 0.0;
    double e0_speed = 3000.0;   // rpm
    double ldlq_speed = 3000.0; // rpm
    int flux_d0_i_num = 1;
    double i_down = 1.0;
    double i_up = 420.0;
    int i_num = 1;
    double input_version = 1.03;
    bool scale_mesh = true;
    bool write_solution = true;
    bool write_nlmat = false;
    bool has_ports = false;
    bool verbose = true;
    // The next mesh read keeps only the edges a nodal vector-potential solve
    // uses (Fem2d_Mesh::edge_list_partial); the read clears it.
    bool defer_edge_list = false;
    // Whether a solve on such a mesh builds the rest of the list once solved
    // (a force domain's virtual work builds it whatever this says); false
    // leaves it partial for a host that completes it before it reads it.
    bool complete_edges_after_solve = true;
    double phase = 0.0; // radians
    SolverSettings solver_settings;
    // Run state of the solvers of the magnetic, circuit and motion code.
    bool moving_band = false;            // a moving-band motion applies
    bool complex_valued = false;         // written by the frequency-domain entries
    bool coupled = false;                // set on both systems of a multiphysics run
    bool circuit_current_source = false; // circuits' initial currents act as sources
    bool motor_current_found = false;
    double motor_current = 0.0; // A
    int step_divisor = 1;
    double motion_position = 0.0; // value driven by the swept "angle" and "displacement"
    bool anisotropic_material =
        false;               // a material gives a diagonal permittivity or a permeability tensor
    int time_table_size = 0; // points of a legacy project's time table
    std::vector<int> time_table_steps; // its step numbers ("XColumn")

    // A system for the problem path (kept as the case name, cut to 255
    // characters) with every default above.
    Fem2d_Sys(int formulation_, const char* path);
    Fem2d_Sys(const Fem2d_Sys&) = delete;
    Fem2d_Sys& operator=(const Fem2d_Sys&) = delete;
    // Closes result_stream, frees the owned lists (delete_sys) and forgets
    // the host objects.
    ~Fem2d_Sys();

    // Prepares a fresh system for the problem path: verbose flag, iterative
    // solver, list pointers cleared (not freed), project_folder = the folder
    // part of path with its trailing separator ("/" first, else "\\"),
    // problem path, and the solution file names path + "_primal_solution"
    // and path + "_dual_solution" (the port and sensitivity files add to
    // the first), beside the run's other results. A path longer than 255
    // characters, or one whose solution names would be, throws
    // yException2D (10, 1).
    void initiation_sys(const char* path, bool verbose_);
    // Frees what the system owns and nulls the pointers; a second call
    // does nothing.
    void delete_sys();
    // The id of the first parameter named name, or -1.
    int find_parameter_by_name(const char* name) const;
    // 1 for the magnetic problem types 2, 3 and 4, else 0.
    int identify_energy_flag() const;

    // Keyword solution files (blocks "NodalSolution1/2", "EdgeSolution1/2",
    // "LinkEdgeSolution", "EdgeSource" of id-value pairs, or id-real-imag
    // triples for the complex forms) into the mesh's value arrays. The
    // nodal arrays are zeroed first. A malformed file throws yException2D
    // (10, 2) naming the line, as do a null file and a mesh without point
    // and edge lists; the double argument is not used.
    void read_nodal_solution(FILE* file, Fem2d_Mesh* mesh);
    void read_nodal_solution(FILE* file, double unused, Fem2d_Mesh* mesh);
    void read_edge_solution(FILE* file, Fem2d_Mesh* mesh);
    void read_edge_solution(FILE* file, double unused, Fem2d_Mesh* mesh);
};
