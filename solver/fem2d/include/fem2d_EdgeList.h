// The mesh's edges as a singly linked chain. Edges are built from the
// triangles (build_edge_list), which fixes their ids and orientation. The
// list record owns nothing; delete_edge_list frees the edges and their links.
#pragma once

class Fem2d_Mesh;
class fem2d_BndcdList;
class fem2d_Edge;
class fem2d_Point;
class fem2d_PointList;
class fem2d_TriangleList;

class fem2d_EdgeList {
public:
    fem2d_Edge* head = nullptr;
    fem2d_Edge* tail = nullptr;
    fem2d_Edge** self = &head;
    fem2d_Edge** tail_ref = &tail;
    int* count_ref = &count;
    int count = 0;              // number of edges, next id
    int cut_count = 0;          // cuts or links of the cut code
    double* solution = nullptr; // by edge id, attached by the solution
    double* source = nullptr;
    double* solution_imag = nullptr;
    double* source_imag = nullptr;
    double* link_values = nullptr; // link-edge values of the dual formulations
    double* link_values_imag = nullptr;
    fem2d_Edge* cursor = nullptr;

    fem2d_EdgeList() = default;
    fem2d_EdgeList(const fem2d_EdgeList&) = delete;
    fem2d_EdgeList& operator=(const fem2d_EdgeList&) = delete;
    ~fem2d_EdgeList() = default;

    // One edge per distinct vertex pair, in triangle order and for the
    // local pairs (0,1), (0,2), (1,2); p1 is the smaller point id.
    void build_edge_list(fem2d_TriangleList* triangles, fem2d_PointList* points);
    // The edges build_edge_list would make that lie on the outer boundary,
    // between two domains or under a nonzero side reference of references
    // (references[k][i]: side k of the i-th triangle), with the ids, ends,
    // triangles and point registration the whole build gives them; the other
    // triangle slots stay null and count is the whole list's.
    void build_edge_list_kept(fem2d_TriangleList* triangles, fem2d_PointList* points,
                              int* const* references);
    // Adds the edges build_edge_list_kept left out, as build_edge_list makes
    // them, into the chain and the points' arrays in id order; the kept edges
    // stay as they are, as do edges appended since (ids from the triangles'
    // edge count on). False, with nothing changed, when the chain's ids do
    // not fit the triangles' edges and that count.
    bool complete_edge_list(fem2d_TriangleList* triangles, fem2d_PointList* points);
    // Adds the edges of triangles that have none yet.
    void build_edge_list_appended(fem2d_TriangleList* triangles, fem2d_PointList* points);
    // Appends a new edge a-b (the list must not be empty).
    void insert_edge(fem2d_Point* a, fem2d_Point* b, int reference);
    fem2d_Edge* duplicate(fem2d_Edge* e, int reference);
    void delete_edge_list();
    void edge_delete(fem2d_Edge& e);
    void reassign_id_from_0();
    void remove_part(int n);
    void move_part_to_mesh_tobe_replaced(int n, Fem2d_Mesh*& target);
    void reset_solution();
    // solution[id] = the value of the first Dirichlet entry whose id is the
    // edge's reference, else 0; nothing without the array or Dirichlet entries.
    void reset_solution(fem2d_BndcdList* bc);
    void assign_solution_to_source();
    void add_source_to_solution();
    void reset_link();
    void reset_dof();
    // Boundary edges without a reference get r.
    void assing_out_boundary_reference(int r);
    void clear_reference();
    // Edges carry their references from the mesh: both walk the entries and
    // change nothing.
    void assign_dirichlet_reference(fem2d_BndcdList* bc);
    void assign_floatingp_reference(fem2d_BndcdList* bc);
    // conductor_mark 1 on every edge whose two sides differ in conducting.
    void conductor_boundary_test();
    // Marked edges on a Dirichlet entry become 2, then those still 1 on a
    // floating entry become 3; the entries touched get is_terminal.
    void conductor_terminal_test(fem2d_BndcdList* bc);
};
