// Link paths between the Dirichlet terminals of the dual formulations: a
// path of triangles from the first terminal to every further one, numbered
// 1, 2, ..., with the crossed edges carrying the path number. A working
// object made on the caller's stack; it owns nothing. Writes the
// diagnostic mesh "q_CUT.post.msh" into the problem's folder (the current
// directory when the system has no folder).
#pragma once

class Fem2d_Mesh;
class Fem2d_Sys;
class fem2d_BndcdList;
class fem2d_Edge;

class fem2d_Link {
public:
    Fem2d_Sys* sys = nullptr;
    Fem2d_Mesh* mesh = nullptr;
    fem2d_BndcdList* bndcd_list = nullptr;

    fem2d_Link(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_, fem2d_BndcdList* list);

    // Throws yException2D when a terminal has no triangle next to it or
    // cannot be reached from the first one through included triangles.
    void build_link_edges();
    // Gives each triangle next to a Dirichlet terminal that id as terminal_facet.
    void link_facet_construction();
    // Adds the term (id, c) to the edge's link unless the id is there already;
    // the edge's n_link follows.
    static void add_link_term(fem2d_Edge* e, int id, double c);
};
