// The 3-D problem reader. This build holds its four references and the
// volume mesh readers (.prbmsh, UNV and the older keyword mesh) with their
// word readers; the readers fill the mesh the `mesh` member points to.
// Every failure throws yException3D naming the line of the file.
#pragma once

#include <cstdio>

class Fem3d_Mesh;
class Fem3d_Sys;
class bem_Mesh;

class fem3d_Parser {
public:
    Fem3d_Sys* sys = nullptr;    // not owned
    Fem3d_Mesh* mesh = nullptr;  // not owned
    bem_Mesh* bem_mesh = nullptr;
    void* coupling = nullptr;

    fem3d_Parser(Fem3d_Sys* sys_, Fem3d_Mesh* mesh_) : sys(sys_), mesh(mesh_) {}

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
