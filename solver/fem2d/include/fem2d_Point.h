// A node of the 2-D triangle mesh. Plain record read directly by the
// formulations, the boundary code and the mesh library, so the member order
// is fixed. The point owns `mortar_node`, `moved` and `neighbor_edges`; its
// `link` belongs to the point list's delete operation, its `patch` to the
// patch builder.
#pragma once

#include "fem_Point2.h"

#include <cstddef>
#include <cstdint>

class fem2d_Dof;
class fem2d_Edge;
class fem2d_MortarNode;
class fem2d_NodePatch;
class fem2d_PeriodicLink;
class geo2d_Entity;

class fem2d_Point : public fem_Point2 {
public:
    fem2d_Point* next = nullptr;
    fem2d_PeriodicLink* link = nullptr; // slave-to-master tie
    fem2d_MortarNode* mortar_node = nullptr;
    fem2d_NodePatch* patch = nullptr;
    int reference = 0; // boundary reference, 0 none
    int dof_numbers[6] = {-1, -1, -1, -1, -1, -1};
    int* current_dof_number = dof_numbers;
    int mech_dof_numbers[2] = {-1, -1};
    union {
        double aux_value = 0.0;
        geo2d_Entity* geo_entity; // geometry entity the point lies on
    };
    int aux_index = -1; // > 0: output index of the motion writer
    bool duplicated = false;
    fem2d_Dof* dofs[6] = {};
    fem2d_Dof** current_dof = dofs;
    union {
        double aux_a = 0.0;
        fem2d_Dof* aux_dof1; // dof of mortar side 1
    };
    union {
        double aux_b = 0.0;
        fem2d_Dof* aux_dof2; // dof of mortar side 2
    };
    int label = 0;
    double aux_c = 0.0;           // x load of a coupled elasticity run
    double aux_d = 0.0;           // y load
    fem2d_Point* twin = nullptr;  // copy made for a mortar slave side
    fem2d_Point* moved = nullptr; // moved position of the point
    bool has_moved = false;       // `moved` holds the current position
    double deformation_weight = 0.0;
    double point_loss = 0.0;
    bool aux_flag = false;
    int neighbor_edge_count = 0;
    fem2d_Edge** neighbor_edges = nullptr; // edges whose p1 is this point
    int panel_count = 0;                   // triangles around the point
    bool inside_moving_part = false;
    bool on_moving_part = false;
    int ndof_ = 1; // dof slots in use
    int mv_band_layer_ = -1;

    // Largest ndof ever set: the stride of the two-component value arrays.
    // Only grows; constructing a point never changes it.
    static inline int max_num_dof = 1;

    // Pooled storage (detail/entity_pool.h); derived classes of another
    // size use the global heap.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size) noexcept;
    fem2d_Point();
    fem2d_Point(int id_, double x_, double y_);
    // A copy is a default point assigned from p (see operator=).
    fem2d_Point(const fem2d_Point& p);
    // Copies identity, marks, dofs and links; the target keeps its own
    // neighbour edges and mortar record and gets its own copy of `moved`.
    fem2d_Point& operator=(const fem2d_Point& p);
    ~fem2d_Point();

    int ndof() const { return ndof_; }
    void set_number_of_avilable_dofs(int n);
    static int get_max_num_dof() { return max_num_dof; }
    int mv_band_layer() const { return mv_band_layer_; }
    void set_mv_band_layer(int layer) { mv_band_layer_ = layer; }
    // reference 0, label 0, first two dof numbers -1, no neighbour edges
    // (the array stays allocated).
    void reset();
    void reset_dof();
    void clear_neighbor_edge();
    void set_id(int id_) { id = id_; }
    // Makes dof the point's current dof with that number, marks the dof as
    // linked to points (link_kind 1) and lists the point in its `points`.
    void link_to_dof(fem2d_Dof* dof, int number);

    // The offset from (cx, cy) rotated by angle (radians, counter-clockwise);
    // the centre is not added back, so only cx = cy = 0 yields the rotated point.
    fem2d_Point rotation(double angle, double cx, double cy) const;
    // Rotates the point itself by angle about (cx, cy).
    void self_rotation(double angle, double cx, double cy);
    fem2d_Point translation(double dx, double dy) const;
    // New points (id 0) owned by the caller.
    fem2d_Point* new_midpoint(const fem2d_Point& q) const;
    fem2d_Point* new_interpolated_point(const fem2d_Point& q, double t) const;
    // Length and left unit normal of the direction from this point to b.
    void normal_to(const fem2d_Point& b, double* nx, double* ny, double* length) const;
    // Velocity (v[0], v[1]) of the point rotating about the origin at omega.
    void calc_lvfav(double omega, double, double, double* v) const;
    // True when a spoke edge of the point's node patch carries reference panel.
    bool locate_in_panel(int panel) const;
    void info() const;
};
