// Base record of the 2-D and 3-D problem systems: problem type, case file
// names, run log, model lists and linear-solver settings. The derived
// systems add their members after these and read them directly, so the
// order is fixed. The record owns log_file and time_points (new[]); title,
// the lists and solution_file belong to the derived systems. Name buffers
// hold at most 255 characters; derived names are written with "/".
#pragma once

#include <cstdint>
#include <cstdio>

class fem_MaterialList;
class fem_TableList;

class Fem_Sys {
public:
    double sys_aux = 0.0; // reset by the run entries
    char mesh_file[256] = {};
    char project_folder[256] = {}; // case path without ".tarn", plus "_prj"
    char input_path[256] = {};     // the path given to creat_files
    char* title = nullptr;
    int problem_type = -1;
    FILE* solution_file = nullptr;
    char primal_solution_name[256] = {};
    char dual_solution_name[256] = {};
    std::uint8_t sys_flag = 0;
    FILE* log_file = nullptr;
    char log_path[256] = {};
    fem_MaterialList* material_list = nullptr;
    fem_TableList* table_list = nullptr;
    void* port_list = nullptr; // the derived system's circuit-port list
    int formulation = 0;
    bool use_direct_solver = false;
    double frequency = 0.0;
    bool sys_flags[4] = {}; // [0]: the problem's transient switch
    std::uint8_t sys_flag_b = 0;
    double sys_value = 0.0;
    void* sys_pointer = nullptr;
    int sys_int = 0;
    double* time_points = nullptr;
    std::uint8_t sys_option = 1;
    bool parameter_bound = false;
    int max_iterations = 1000;
    double tolerance = 1e-15;
    int krylov_dimension = 1;
    // Direct: 0 MUMPS, 1 PARDISO. Iterative: 0 CG, 1 SSOR-CG, 2 GMRES, 3 BiCGSTAB.
    int solver_method = 0;
    char case_name_text[256] = {};

    Fem_Sys() = default;
    // Closes the log and frees the time points.
    ~Fem_Sys();
    // Copies every member except the owned log and time points: the target
    // closes and frees its own and is left with neither (no shared owner).
    Fem_Sys& operator=(const Fem_Sys& other);
    Fem_Sys(const Fem_Sys&) = delete;

    char* case_name();
    // From "<dir>/<name>[.tarn]" (either separator): project_folder
    // "<dir>/<name>_prj", the case name, the log "<project>/<name>.log" (the
    // folder must exist; opened "w+" with a two-line header) and the
    // solution base names. An unopenable log or a name longer than the
    // buffers prints a line and throws yExceptionLib (21, 1052007).
    void creat_files(const char* path);
    // "Date and Time: \t<ctime text>\n" to the file, or to standard output.
    void date_time(FILE* file);
    void date_time();
    // Processor time used by the process so far, in seconds.
    void end_time(FILE* file);
    void end_time();
    // " text" to standard output and " text\n" to the log when one is open.
    void debug(const char* text);
};
