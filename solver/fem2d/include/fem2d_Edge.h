// An edge of the 2-D triangle mesh, oriented from the end point with the
// smaller id (`p1`) to the larger. Plain record read directly by the solvers;
// the member order is fixed. The edge list frees `link_obj` and `link`; the
// edge's destructor frees nothing.
#pragma once

#include "fem_Vector2.h"

#include <cstddef>
#include <cstdint>

class fem2d_Dof;
class fem2d_Line;
class fem2d_LinkObj;
class fem2d_PeriodicLink;
class fem2d_Point;
class fem2d_Triangle;
class geo2d_Entity;

class fem2d_Edge {
public:
    fem2d_Point* p1 = nullptr;
    fem2d_Point* p2 = nullptr;
    fem2d_Triangle* triangle1 = nullptr; // first triangle met; reference of `sign`
    fem2d_Triangle* triangle2 = nullptr; // null on the outer boundary
    int id = 0;
    int reference = 0; // boundary reference, 0 none
    union {
        std::int64_t aux_tag = 0;
        geo2d_Entity* geo_entity; // geometry entity the edge lies on
    };
    int label = 0;
    short conductor_mark = 0; // 1 conductor boundary, 2 Dirichlet, 3 floating terminal
    int n_link = 0;
    fem2d_LinkObj* link_obj = nullptr;
    int dof_numbers[6] = {-1, -1, 0, 0, 0, 0};
    int* current_dof_number = dof_numbers;
    int mech_dof_numbers[2] = {-1, -1};
    fem2d_Dof* dofs[6] = {};
    fem2d_Dof** current_dof = dofs;
    fem2d_Dof* aux_dof1 = nullptr; // dof of mortar side 1
    fem2d_Dof* aux_dof2 = nullptr; // dof of mortar side 2
    std::int64_t aux_words[2] = {};
    int aux_ints[2] = {}; // mortar marks; -2 after the nodal dof initiation
    int aux_index = -1;
    std::int64_t aux_word = 0;
    double aux_value = 0.0; // value imposed on the edge's links
    fem2d_Edge* next = nullptr;
    fem2d_Edge* twin = nullptr;         // copy made for a mortar slave side
    fem2d_PeriodicLink* link = nullptr; // slave-to-master tie
    fem2d_Line* line = nullptr;
    int match_mark = 0;
    int ndof_ = 0;

    static inline int max_num_dof = 0;

    // Pooled storage (detail/entity_pool.h); derived classes of another
    // size use the global heap.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size) noexcept;
    fem2d_Edge() = default;
    // A copy is a default edge assigned from e.
    fem2d_Edge(const fem2d_Edge& e);
    // Copies every field but `geo_entity`/`aux_tag` and `match_mark`;
    // pointers are shared; the dof slot pointers keep addressing this edge.
    fem2d_Edge& operator=(const fem2d_Edge& e);
    ~fem2d_Edge() = default;

    int ndof() const { return ndof_; }
    void set_number_of_avilable_dofs(int n);
    static int get_max_num_dof() { return max_num_dof; }
    // Slot 0 is p1, slot 1 p2 (no range test).
    void set_point(int i, fem2d_Point* p) { (i == 0 ? p1 : p2) = p; }

    double length() const;
    // Unit vector p1 -> p2, reversed when s is -1.
    fem_Vector2 tangent_v(short s) const;
    // The unit tangent turned a quarter turn counter-clockwise.
    fem_Vector2 normal() const;
    // Triangle on the left of p1 -> p2; needs triangle1's `center`.
    // Throws yException2D(11, 4) when the centre lies on the edge's line.
    fem2d_Triangle* left_triangle() const;
    // +1 when triangle1 lies on the left of p1 -> p2, -1 on the right, 0
    // without triangle1; throws yException2D(11, 5) when degenerate.
    short sign() const;
    // +1 when q lies on the left of p1 -> p2, -1 on the right, 0 on the line.
    int point_side(const fem2d_Point* q) const;
    void info() const;
};
