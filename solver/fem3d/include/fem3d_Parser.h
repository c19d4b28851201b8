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
class fem3d_Coupling;

class fem3d_Parser {
public:
    Fem3d_Sys* sys = nullptr;   // not owned
    Fem3d_Mesh* mesh = nullptr; // not owned
    bem_Mesh* bem_mesh = nullptr;
    fem3d_Coupling* coupling = nullptr; // owned until a run entry takes it

    fem3d_Parser() = default;
    fem3d_Parser(Fem3d_Sys* sys_, Fem3d_Mesh* mesh_) : sys(sys_), mesh(mesh_) {}
    fem3d_Parser(const fem3d_Parser&) = delete;
    fem3d_Parser& operator=(const fem3d_Parser&) = delete;
    // Frees the surface mesh unless the system took it, and a coupling
    // record no run entry took (nulled the field).
    ~fem3d_Parser();

    // Fills sys and mesh from the geometry model's current mesh when the
    // host holds one (in the document's unit), else from the case path that
    // sys was initiated with: "<case>[_<subproblem>].prbmsh" (else ".unv",
    // millimetres; neither: 1050017), then
    // the problem text when given (a leading byte-order mark is skipped),
    // else "<case>.json". subproblem -1 means none. A coupled problem leaves
    // its new record in `coupling`; a coupling type other than the main
    // system's problem type throws yException3D (4, 1050028), an eddy-current
    // analysis without eddy-current domains (4, 1050029).
    void get_input_data(fem3d_Coupling* coupling_, Fem3d_Sys* sys_, Fem3d_Mesh* mesh_,
                        const char* text, int subproblem);
    // Parses the named file and reads it; a file that does not open throws
    // yException3D (3, 1050017) naming it.
    void read_jsonprb_file(const char* path);
    // Reads the problem document's sections in their fixed order.
    void read_json(nlohmann::json document);
    // "Domain": a new domain list in the mesh. A "num" of 0 or less, or one
    // past the end of "items", throws (the top level reports 1050041).
    void read_domains_json(nlohmann::json section);
    // "Material": a new material list in the system, its count "num" (0 or
    // less, or past the end of "items", throws). Expressions longer than 255
    // characters and B-H or core-loss curves of fewer than two points are
    // refused with yException3D (3, 1050042).
    void read_materials_json(nlohmann::json section);
    // Each domain takes the last material of its material id; none throws
    // yException3D (4, 1050027).
    void assign_material_to_domain();
    // The solver's B-H spline of every nonlinear material and its initial
    // permeability, by the system's formulation.
    void set_bh_material();
    // The core-loss spline of every material with a core-loss table.
    void set_bp_material();
    // "Boundary Condition" into target's (new, empty) list: one entry per
    // condition kind of each item; out_ref ends one above the largest id. A
    // "geo_type" other than "d" or "p", or a Dirichlet expression that is
    // too long or does not compile, throws yException3D (3, 1050044).
    void read_bndcds_json(Fem3d_Sys* target, nlohmann::json section);
    // "InitialValueList": the first item's "InitialValue"."value".
    void read_initial_json(Fem3d_Sys* target, nlohmann::json section);
    // "Parametric": the sweep parameters of the system ("time", "angle" and
    // "displacement" items are made elsewhere and skipped); a sample count
    // below 1 or above 10^7 throws (the top level reports 1050040).
    void read_parameters_json(nlohmann::json section);
    // "Source": a new source list in target, one source per item, parsed by
    // the source library; one it refuses throws yException3D (3, 1053010).
    // Eddy-current and transient magnetic problems add the circuit entries
    // of voltage and multi-path current sources to the mesh.
    void read_sources_json(Fem3d_Sys* target, nlohmann::json section);
    // "PortList": a new chain of ports in target, one per item holding a
    // port member (the last of several); sets the port mark and the
    // extraction flag. A "C_Port" makes its first side's panels Dirichlet
    // panels. A "num" past the end of "items" fails with the JSON library's
    // error before anything is replaced; a panel array longer than its
    // count throws yExceptionLib (3, 1050031).
    void read_port_json(Fem3d_Sys* target, nlohmann::json section);
    // A circuits section into the mesh's circuit list; no section calls it.
    void read_circuits_json(Fem3d_Sys* target, nlohmann::json section);
    // "Sensitive Parameter": a new list of domain- or panel-oriented design parameters.
    void read_senstvprmt_json(Fem3d_Sys* target, nlohmann::json section);
    // "Bioelectromagnetic Configuration": the coil kind and circular coils.
    void read_bioele_json(Fem3d_Sys* target, nlohmann::json section);
    // "Motion": the system's motion list, the sweep parameter of a stepped
    // motion of a static problem and the Lorentz domains. "num_mov_domains"
    // 0 throws yException3D (4, 1050032), and so does a "mov_domains" entry
    // that names no domain or a domain listed before.
    void read_motions_json(nlohmann::json section);
    // The rotations of a coupled magnetostatic-elastic problem into the
    // parser's system, each with a new "angle" parameter.
    void read_motions_json_cp_ms_elst(nlohmann::json section);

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
    // facets and their references. After a "SurfaceMesh" line the rest is
    // the surface part, read into a new bem_mesh. With part set, "Edge"
    // sections are read too.
    void read_prbmsh(FILE* file, bool part);
    // The surface part's node and facet sections (count lines each) into
    // bem_mesh (made when there is none). A count of 0 or less, facets before
    // nodes and a second section throw yException3D (1, 1, "no points: ...");
    // a node number outside the node section (3, 1050022).
    void read_nodes_bem(FILE* file, int count);
    void read_facets_bem(FILE* file, int count);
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

private:
    // The finite-element model's links after the sections: elements by
    // domain, domain and conductor marks, the panel list and each domain's
    // panels, sources and conditions on panels, the terminal chain.
    void link_model();
    // The boundary-element model's links (the "bem" method): the panels of
    // the surface mesh's facets with their domains, sources and conditions,
    // each domain's panels and the pair matrix of its boundary-element ones.
    void link_surface_model();
    // One system's sources and conditions on the domains and panels.
    void link_conditions(Fem3d_Sys* target);
    // "coupling_info": one system per analysis into a new coupling record.
    void read_coupled_analyses(const nlohmann::json& document, bool frequency_set);
    void check_coupled_eddy_domains();
    // A new, empty surface mesh owning what is read into it; replace drops
    // one already read.
    void new_surface_mesh(bool replace);
    // The system takes the surface mesh: bem_mesh and its ownership.
    void hand_over_surface_mesh();

    bool surface_mesh_handed_over_ = false;
    // The mesh came from the geometry model, whose coordinates are in the
    // document's unit; a mesh file's are millimetres.
    bool mesh_in_model_unit_ = false;
};
