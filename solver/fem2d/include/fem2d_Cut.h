// Cuts of the conducting region for the vector-potential formulations: a
// spanning forest is grown over the mesh points, and every edge that would
// close a loop around a hole or between terminals carries a link, a linear
// combination of cut numbers. A working object made on the caller's stack;
// it owns nothing. Labels, links and the edge list's cut_count stay on the
// mesh. The counters CUT2D and LABEL2D are process-wide and unguarded.
#pragma once

#include <vector>

class Fem2d_Mesh;
class Fem2d_Sys;
class fem2d_BndcdList;
class fem2d_Dirichlet;
class fem2d_Domain;
class fem2d_Edge;
class fem2d_Floating;
class fem2d_LinkObj;
class fem2d_Triangle;

// Number of cuts made so far (the newest cut has this number); 0 at load.
extern int CUT2D;
// Current point label of the spanning forest; 1 at load.
extern int LABEL2D;

class fem2d_Cut {
public:
    Fem2d_Sys* sys = nullptr;
    Fem2d_Mesh* mesh = nullptr;
    fem2d_BndcdList* bndcd_list = nullptr;

    fem2d_Cut(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_, fem2d_BndcdList* list);
    // The caller sets sys and mesh.
    explicit fem2d_Cut(fem2d_BndcdList* list) : bndcd_list(list) {}

    // Builds the cuts, stores their number as the edge list's cut_count and
    // returns it. CUT2D and LABEL2D start afresh afterwards, also when an
    // error ends the construction.
    int build_cuts();

    // Link arithmetic on sparse vectors indexed by cut number. A term whose
    // coefficient becomes exactly 0 is removed; an emptied link has no arrays.
    static void add_link_term(fem2d_LinkObj* link, int id, double c);
    static fem2d_LinkObj* scale_link(const fem2d_LinkObj* link, double x);
    // beta (x A + alpha B); null when no term is left (A or B may be null).
    static fem2d_LinkObj* combine_links(const fem2d_LinkObj* a, double x, const fem2d_LinkObj* b,
                                        double alpha, double beta);

    // Steps of build_cuts, direct-current problems.
    void cut_initiation();
    void initial_cuts_on_terminals();
    void set_cut_edge_on_terminals(fem2d_Dirichlet* drch);
    void floating_terminals_label_update(fem2d_Floating* flt);
    void dirichlet_terminals_label_update(fem2d_Dirichlet* drch);
    // Steps of build_cuts, other problem types.
    void cut_initiation_on_conductors();
    void initial_cuts_on_conductor_and_neumann_boundary();
    void set_cut_edge_on_conductor_and_neumann_boundary();
    void neumann_terminals_label_update();
    // Labels the connected parts of the domain's triangles 1, 2, ... and
    // puts the distinct labels in parts; returns their number.
    int find_disconnected_domains(const fem2d_Domain* domain, std::vector<int>& parts);
    void relabel_triangles(int from, int to);

    // One pass over the triangles; the number settled.
    int triangle_test();
    int test_triangle(fem2d_Triangle* t);
    // 1 when the edge joins the forest (point labels updated), 0 when it
    // would close a loop.
    int label_edge_points(fem2d_Edge* e);
    void relabel_points(int from, int to);
    void remove_links(fem2d_Triangle* t);
    // Makes the first cut of r dependent (r = 0): r is normalised, the cut
    // is eliminated from every edge link, later cut numbers move down by one
    // and CUT2D drops by one.
    void remove_cut(fem2d_LinkObj* r);
    int generate_link(fem2d_Triangle* t);
};
