// The 3-D problem reader: the problem document's top level and the problem
// identification, the volume mesh readers (.prbmsh, UNV and the older
// keyword mesh) and their word readers. The readers fill the system and
// the mesh the `sys` and `mesh` members point to. Mesh failures throw
// yException3D naming the line of the file; a missing required key or a
// value of the wrong type passes the JSON library's exception on.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdio>
#include <string>

class Fem3d_Mesh;
class Fem3d_Sys;
class bem_Mesh;

class fem3d_Parser {
public:
    Fem3d_Sys* sys = nullptr;    // not owned
    Fem3d_Mesh* mesh = nullptr;  // not owned
    bem_Mesh* bem_mesh = nullptr;
    void* coupling = nullptr;

    fem3d_Parser() = default;
    fem3d_Parser(Fem3d_Sys* sys_, Fem3d_Mesh* mesh_) : sys(sys_), mesh(mesh_) {}

    // Fills sys and mesh from the case path that sys was initiated with:
    // "<case>[_<subproblem>].prbmsh" (else ".unv"; neither: 1050017), then
    // the problem text when given (a leading byte-order mark is skipped),
    // else "<case>.json". subproblem -1 means none.
    void get_input_data(void* coupling_, Fem3d_Sys* sys_, Fem3d_Mesh* mesh_, const char* text, int subproblem);
    // Parses the named file and reads it; a file that does not open throws
    // yException3D (3, 1050017) naming it.
    void read_jsonprb_file(const char* path);
    // Reads the problem document's sections in their fixed order.
    void read_json(nlohmann::json document);
    void read_domains_json(nlohmann::json section);
    void read_materials_json(nlohmann::json section);

    // The problem type of code by the first matching prefix; none matching
    // throws yException3D (1, 1).
    static void identify_problem_type(Fem3d_Sys* target, std::string code);
    // The coupling type of two analyses' problem types, -1 for other pairs.
    static int coupling_type_of(int first, int second);
    // One analysis's settings object: a new solution list and boundary
    // condition list, method, formulation, linear solver, time stepping,
    // frequency and modal count. `sys` supplies the conditions and the
    // parameters of frequency bindings.
    void identify_problem(Fem3d_Sys* target, nlohmann::json settings);
    // A number becomes target's frequency; {"param": id} binds every
    // parameter of `sys` with that id to it.
    void bind_frequency(Fem3d_Sys* target, const nlohmann::json& value);

    // Reads a .prbmsh text to its end into the mesh: nodes, elements, edges,
    // facets and their references. A "SurfaceMesh" section is not available
    // in this build. With part set, "Edge" sections are read too.
    void read_prbmsh(FILE* file, bool part);
    // 1 when the file does not open, 0 after a complete read.
    int read_unvmsh(const char* path);
    // The older keyword mesh ("Title", "Node", "Element").
    void read_mesh(FILE* file);
    void read_nodes(FILE* file, int count);
    void read_elements(FILE* file, int count, int** facet_refs, int** edge_refs);
    void read_edges_part_mesh(FILE* file, int count);
    void element_numbering_order(int** facet_refs, int** edge_refs, int version);
    void element_numbering_order();
    void assign_facet_ref(int** facet_refs);

    static void get_string(FILE* file, char* line);
    static int get_integer(const char* text, int position);
    static int get_integer(const char* text, int position, int* next);
    static long get_linteger(const char* text, int position, int* next);
    static double get_double(const char* text, int position);
    static double get_double(const char* text, int position, int* next);
    static void get_char(const char* text, int position, char* out);
    static void get_char(const char* text, int position, int* next, char* out);
    static void string_initial(char* buffer, int length);
};
