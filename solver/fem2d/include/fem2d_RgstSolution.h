// The result registry: one per output file, built on the caller's stack.
// It names the file from the case base path and a kind, opens it (every
// open is checked: a file that cannot be opened throws yException2D
// (10, 4) naming the path), writes the .korres/.korsrc/.kormsh/.matdata
// solution files, .sol text results and tables and legacy VTK files, and
// reads .sol results and the mesh file's element table back. base_name is
// borrowed; file_name and element_nodes are owned. The destructor closes
// a file still open. Member order is read by other code.
#pragma once

#include <cstdio>

class Fem2d_Mesh;
class Fem2d_Sys;
class fem2d_Coupling;
class fem2d_SolutionList;

class fem2d_RgstSolution {
public:
    Fem2d_Sys* sys = nullptr;   // not owned
    Fem2d_Mesh* mesh = nullptr; // not owned
    int kind = -1;              // -1 to 11: .sol suffix and header
    int num_steps = 1;
    const char* base_name = nullptr; // borrowed: must outlive the registry
    char* file_name = nullptr;       // owned
    FILE* file = nullptr;
    FILE* read_file = nullptr;
    int step = 1;
    bool by_step = false; // step 2 selects the imaginary arrays
    int num_elements = 0;
    int** element_nodes = nullptr; // per element id its three corner point ids; owned
    int value_type = -1;           // body of the .korres/.korsrc file
    int sample_unit = -1;          // 0 "s", 1 "degree", 2 "m"

    fem2d_RgstSolution(const char* base, int kind_);
    fem2d_RgstSolution(const char* base, int kind_, int num_steps_);
    fem2d_RgstSolution(const char* base, Fem2d_Sys* sys_, Fem2d_Mesh* mesh_);
    // Copies would free the name, the element table and the files twice.
    fem2d_RgstSolution(const fem2d_RgstSolution&) = delete;
    fem2d_RgstSolution& operator=(const fem2d_RgstSolution&) = delete;
    ~fem2d_RgstSolution();

    void set_value_type(int type) { value_type = type; }

    // ---- names and files ----
    void field_file_name();
    void err_file_name();
    void field_file_name_korres(int label, bool source);
    void field_file_name_korres_couple(int label, fem2d_Coupling* coupling, int index,
                                       const char* code);
    void field_file_name_kormsh();
    void field_file_name_prbmsh(int n);
    void field_file_name_vtk(int n, bool mor);
    void open_field_file();
    void open_file_kormsh(int n);
    void open_field_file_korres(int label, bool source);
    void open_field_file_korres_couple(int label, fem2d_Coupling* coupling, int index,
                                       const char* code);
    void open_field_file_vtk(int n, bool mor);
    bool open_field_file_to_read();
    bool open_err_file_to_read();
    void close_field_file();

    // ---- solution files ----
    void write_header_korres(int label, bool source);
    void register_field_korres(fem2d_SolutionList* solutions);
    void register_field_korres(double sample);
    void write_header_kormsh(int n);
    void register_mesh_korres(short property, double amplitude, int step_);
    void register_kormsh_forKORbridge(short property, double amplitude);
    void register_mat(fem2d_SolutionList* solutions);

    // ---- text results and tables ----
    void write_header();
    void write_transient_header(int steps);
    void register_nodal_potential(int flag);
    void register_scalar_potential();
    void register_scalar_potential(bool by_step_, int step_, double value);
    void register_vector_potential(short property, double amplitude);
    void register_vector_potential(short property, double amplitude, bool by_step_, int step_,
                                   double value);
    void register_transient_vector_potential(int step_, double value);
    void register_transient_two_form_field(short property, double amplitude, int step_,
                                           double value);
    void register_reactionforces(int step_, double value);
    // "table_Circuit_Current.txt" in the project folder: a label line (time
    // and one label per circuit), then rows and columns: one row for time 0
    // and one per step up to end_time, 1 + circuits columns.
    void register_circuit_current(double end_time, double time_step);
    void write_transient_current(double time, const double* values);
    void write_transient_current(const double* values, int first, int count);

    // ---- reading back ----
    void load_scalar_field(double** p);
    void load_scalar_field(double** p, double** q);
    void load_scalar_field(double** p, double** q, double t, double* t_before, double* t_after);
    void load_vector_field(double* v[2][3]);
    void load_vector_field(double* v[2][3], double* w[2][3]);
    void load_vector_field(double* v[2][3], double* w[2][3], double t, double* t_before,
                           double* t_after);
    void read_original_mesh();
    void read_elements(FILE* in);
    void get_string(FILE* in, char* line);
    int get_integer(char* line, int offset, int* next);
    void write_refined_prbmsh();

    // ---- legacy VTK ----
    void write_header_vtk();
    void register_mesh_vtk();
    void register_mask_vtk();
    void register_outline_vtk();
    void register_mesh_kormsh(int n);
    void register_scalar_potential_vtk(short property, double amplitude);
    void register_scalar_potential_vtk_for_md(short property, double amplitude);
    void register_contourA_magnitudeB_vtk(short property, double amplitude);
    void register_scalar_from_tri_vtk(short property, double amplitude);
    void register_md_eddycurrent_vtk(short property, double amplitude, double frequency);
    void register_2d_eddycurrent_vtk(short property, double amplitude);
    void register_node_force_vtk(short property, double amplitude);
    void register_two_form_field_vtk(short property, double amplitude);
    void register_two_form_field_md_vtk(short property, double amplitude);
    void register_one_form_field_vtk(short property, double amplitude);
    void register_one_form_field_vtk(short property, double amplitude, int flag);
    void register_Lorentz_field_vtk(short property, double amplitude);
    void register_coreloss_vtk(short property, double amplitude);
    void register_max_b_field_vtk();
    void register_force_vtk(short property, double amplitude);
    void register_element_force_vtk(short property, double amplitude);
    void register_mechanical_field_data_vtk(short property, double amplitude);

    // ---- text field results per triangle ----
    void register_one_form_field(short property, double amplitude, int flag);
    void register_two_form_field(short property, double amplitude, int flag);
    void register_one_form_field(short property, double amplitude, int flag, bool by_step_,
                                 int step_, double value);
    void register_two_form_field(short property, double amplitude, int flag, bool by_step_,
                                 int step_, double value);

private:
    void set_file_name(const char* name);
    void open_for_writing();
    FILE* output() const;
    void free_element_nodes();
};
