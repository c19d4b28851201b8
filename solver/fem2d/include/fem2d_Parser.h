// The input reader of the 2-D library: fills one problem system and one
// mesh from a run's files (the problem JSON, a .prbmsh or UNV mesh, B-H
// curve files and the older text modules). The reader holds four pointers
// and owns none of the objects they point to; every record it creates
// belongs to the system or the mesh that receives it. Mesh and text errors
// are yException2D_Parse (type 10) naming the line; JSON errors are the JSON
// library's own unless read_json wraps them.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdio>
#include <map>
#include <string>

class Fem2d_Mesh;
class Fem2d_Sys;
class fem2d_Coupling;
class geo2d_Model;

class fem2d_Parser {
public:
    Fem2d_Sys* system = nullptr;        // the problem that the reader fills
    Fem2d_Mesh* mesh = nullptr;         // the mesh that the reader fills
    geo2d_Model* geometry = nullptr;    // the system's geometry model, or null
    fem2d_Coupling* coupling = nullptr; // a coupled problem's record; the caller takes it over

    fem2d_Parser() = default;

    // --- frame and top level ---

    // Mesh from the geometry library's current model when the host built
    // one (its coordinates in the problem's unit), else from base + ".prbmsh"
    // (else base + ".unv", millimetres); then the problem JSON from text when
    // given, else from base + ".json".
    void get_input_data(fem2d_Coupling* coupling_, Fem2d_Sys* system_, Fem2d_Mesh* mesh_,
                        const char* base, const char* text);
    // Parses the JSON file at path and reads it with read_json.
    void read_jsonprb_file(const char* path);
    // Reads every section of the problem JSON into system and mesh.
    void read_json(nlohmann::json value);

    // --- section readers (each takes its JSON section by value) ---

    void read_domains_json(nlohmann::json section);
    void read_materials_json(nlohmann::json section);
    void read_parameters_json(nlohmann::json section);
    void read_moving_mesh_json(nlohmann::json section);
    void read_motions_json(nlohmann::json section);
    void identify_problem_type(Fem2d_Sys* target, std::string code);
    void identify_problem(Fem2d_Sys* target, nlohmann::json problem);
    void identify_coupling_type();
    void read_bndcds_json(Fem2d_Sys* target, nlohmann::json section);
    // Variant with integer or array "geo_id" into the entries' reference lists.
    void read_bndcds_json_multipleref(Fem2d_Sys* target, nlohmann::json section);
    void read_initial_json(Fem2d_Sys* target, nlohmann::json section);
    void read_sources_json(Fem2d_Sys* target, nlohmann::json section);
    void read_circuits_json(Fem2d_Sys* target, nlohmann::json section);
    void read_senstvprmt_json(Fem2d_Sys* target, nlohmann::json section);
    void read_port_json(Fem2d_Sys* target, nlohmann::json section);

    // --- mesh files ---

    // Reads the rest of an open .prbmsh file into mesh (system must be set:
    // its verbose flag selects the progress lines). The file stays open.
    void read_prbmsh(FILE* file);
    // Sets mesh, opens path and reads it; an unopenable file throws
    // yException2D (10, 1050031).
    void read_prbmsh(Fem2d_Mesh* mesh_, const char* path);
    // 1 with the mesh untouched when the file cannot be opened, else 0 with
    // the mesh replaced by the file's.
    int read_unvmsh(const char* path);
    // Older text form with a title, nodes and elements; no edges are built.
    void read_mesh(FILE* file, char* unused);

    // --- B-H files, core-loss splines, domains from the mesh ---

    // "../../bh_curves/bh-curve.txt" (bh-curvex.txt): point k goes to
    // b[k - 1] and h[k - 1]; both arrays hold 100 entries.
    void read_BHcurve(double* b, double* h, int* count);
    void read_BHcurve2(double* b, double* h, int* count);
    // The same from a given file.
    void read_BHcurve(const char* path, double* b, double* h, int* count);
    void set_bp_material();
    void build_domain_list();

    // --- text tokens, node and element sections, model assignments ---

    // Next non-comment line of file into line (256 bytes), line end cut; an
    // empty line at the end of the file. A line of more than 254 characters
    // throws yException2D_Parse (3) naming the line.
    void get_string(FILE* file, char* line);
    void string_initial(char* buffer, int n);
    int get_integer(char* text, int pos);
    int get_integer(char* text, int pos, int* next_pos);
    double get_double(char* text, int pos, int* next_pos);
    void get_char(char* text, int pos, char* word);
    void get_char(char* text, int pos, int* next_pos, char* word);
    bool after_keyword(char* text, char* keyword, int* pos);
    void read_nodes(FILE* file, int count);
    void read_elements(FILE* file, int count, int** references);
    void triangle_numbering_order(int** references);
    void triangle_numbering_order();
    void assign_edge_ref(int** references);
    void read_line_list(char* base);
    void assign_material_to_domain();
    void assign_bndcd_to_panel();
    void assign_bndcd_to_panel_1();
    void assign_source_to_panel();
    void assign_source_to_panel_1();

    // --- legacy project modules ---

    void read_tarn_material(FILE* file);
    void read_tarn_solver_setup(FILE* file);
    void read_tarn_table(FILE* file);

private:
    void read_bh_file(const char* path, double* b, double* h, int* count);
    // The parameter id that a "param" reference of the input names now.
    int parameter_id(int input_id) const;
    void read_top_keys(const nlohmann::json& root, bool& frequency_given);
    void read_model_sections(const nlohmann::json& root);
    void read_coupled_problem(const nlohmann::json& root, bool frequency_given);
    void add_generated_circuits();
    void bind_model();
    void assign_to_lines_and_domains(bool coupled);

    int line_number_ = 0; // lines read by get_string since the last mesh read began
    // The mesh came from the geometry model, whose coordinates are in the
    // problem's unit; a mesh file's are millimetres.
    bool mesh_in_model_unit_ = false;
    // "Parametric" ids as given -> ids after the fixed-name parameters were
    // dropped (every id is its 1-based position in the system's parameters).
    std::map<int, int> parameter_ids_;
};
