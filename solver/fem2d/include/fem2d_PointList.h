// The mesh's points as a singly linked chain (head to tail along `next`).
// After renumbering, ids run 0..count-1 in list order and index the value
// arrays. The list record owns only its three reference points; the points
// are freed by delete_point_list.
#pragma once

#include <cstdint>

class Fem2d_Mesh;
class fem2d_BndcdList;
class fem2d_Edge;
class fem2d_EdgeList;
class fem2d_Point;

class fem2d_PointList {
public:
    fem2d_Point* head = nullptr;
    fem2d_Point* tail = nullptr;
    // Fill handles of the mesh library; they address this list's own
    // head (the start of the record), tail and count.
    fem2d_Point** self = &head;
    fem2d_Point** tail_ref = &tail;
    int* count_ref = &count;
    double* solution = nullptr; // by point id, attached by the solution
    double* source = nullptr;   // by point id
    double* solution_imag = nullptr;
    std::int64_t* aux_array = nullptr;
    double* source_imag = nullptr;         // by point id, attached by the solution
    int count = 0;                         // number of points, next id of duplicate
    fem2d_Point* reference_points[3] = {}; // (0,0), (1,0), (0,1); owned
    fem2d_Point* cursor = nullptr;

    fem2d_PointList();
    fem2d_PointList(const fem2d_PointList&) = delete;
    fem2d_PointList& operator=(const fem2d_PointList&) = delete;
    ~fem2d_PointList();

    // Deletes every point (its link first); head, tail and count are left.
    void delete_point_list();
    static double distance(const fem2d_Point* a, const fem2d_Point* b);
    // Inserts p after the point at position pos (at the head when pos < 0,
    // at the tail when the list is shorter). Throws yException2D(1, 5) when
    // p is already in the list.
    void point_insert(int pos, fem2d_Point* p);
    void point_delete(fem2d_Point& p);
    // Returns the edge a -> b already listed at a, or registers e and returns null.
    fem2d_Edge* neighbor_edge_insert(fem2d_Point* a, fem2d_Point* b, fem2d_Edge* e);
    void reset_solution();
    // solution[id] = the value of the first Dirichlet entry on the point's
    // reference, else 0; nothing without the array or Dirichlet entries.
    void reset_solution(fem2d_BndcdList* bc);
    void reset_source();
    void reset_dof();
    void reset_reference();
    void clear_reference();
    void clear_master_reference();
    // Both end points of every edge with reference r get reference r.
    void assign_reference(fem2d_EdgeList* edges, int r);
    // Both end points of the edges of each Dirichlet (floating) entry get
    // the entry's id as reference, entry by entry.
    void assign_dirichlet_reference(fem2d_EdgeList* edges, fem2d_BndcdList* bc);
    void assign_floatingp_reference(fem2d_EdgeList* edges, fem2d_BndcdList* bc);
    void assign_neumann_reference(fem2d_EdgeList* edges, fem2d_BndcdList* bc);
    // Master, then slave reference of every matching entry in list order;
    // of the first mortar entry only.
    void assign_master_slave_reference(fem2d_EdgeList* edges, fem2d_BndcdList* bc);
    void assign_mortar_reference(fem2d_EdgeList* edges, fem2d_BndcdList* bc);
    void assign_cond_terminal_reference() {}
    void reassign_id_from_0();
    // Cuts the list between the points with ids n-1 and n.
    void remove_part(int n);
    void move_part_to_mesh_tobe_replaced(int n, Fem2d_Mesh*& target);
    // The twin of p, appended at the tail the first time.
    fem2d_Point* duplicate(fem2d_Point* p);
    fem2d_Point* get_point_from_id(int id) const;
};
