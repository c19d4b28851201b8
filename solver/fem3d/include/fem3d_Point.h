// A node of the 3-D mesh: coordinates, boundary reference, DOF numbers and
// records, the edges and facets that start at it, master/slave links and
// the marks of the gauge, motion and output code. Gridova and the solvers
// read and set the members directly, so their order is fixed.
//
// A point owns its `initial` copy, its neighbour arrays, its `master` link,
// the links in `slaves` and, while `label` is 1, its label record; the
// destructor releases each of them once. A copy owns copies of these and
// points at its own DOF buffers.
#pragma once

#include "fem_Point3.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class fem3d_Dof;
class fem3d_Edge;
class fem3d_Facet;
class fem3d_MatchingPoint;

class fem3d_Point : public fem_Point3 {
public:
    // Label record of the region labelling; the records of one chain form
    // one region, named by the chain's head.
    struct labs {
        int lab;
        labs* head;
        labs* next;
    };

    fem3d_Point* next = nullptr;
    fem3d_Point* bem_next = nullptr;
    int bem_id = -2; // -2 none, -3 marked while a boundary-element mesh is collected
    int ref = -1;    // boundary reference; -1 none
    int dof_no_buf[9] = {-1, -1, 0, 0, 0, 0, 0, 0, 0};
    int* dof_no = dof_no_buf; // -1 free, -2 excluded, >= 0 row
    int label = 0;
    std::uint8_t self_image = 0;
    labs* lab = nullptr; // owned while label is 1
    int bem_dof_no[2] = {-1, -1};
    fem3d_Dof** dof = dof_buf;
    fem3d_Dof* bem_dof = nullptr;
    int n_nb_edge = 0;
    fem3d_Edge** nb_edge = nullptr; // edges whose first point is this one (owned array)
    std::vector<fem3d_Edge*> nb_edge_v;
    int n_nb_facet = 0;
    fem3d_Facet** nb_facet = nullptr; // facets whose first point is this one (owned array)
    std::vector<fem3d_Facet*> nb_facet_v;
    fem3d_Dof* dof_buf[12] = {};
    int aux_index = -1;
    fem3d_Point* initial = nullptr; // owned: position before the first rotation
    fem3d_Point* image = nullptr;
    std::uint8_t gauge_region = 0;
    std::uint8_t gauge_interior = 0;
    std::uint8_t grounded = 0;
    int mesh_tag = 0;
    std::uint8_t moved = 0;
    double force[3] = {0.0, 0.0, 0.0};
    double stress[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0}; // xx, yy, zz, xy, xz, yz
    std::uint8_t visible = 1;
    fem3d_MatchingPoint* master = nullptr;    // owned
    std::vector<fem3d_MatchingPoint*> slaves; // owned links

    std::uint8_t in_moving_part = 0;
    int n_dof = 1;

    fem3d_Point() = default;
    fem3d_Point(const fem3d_Point& other);
    fem3d_Point& operator=(const fem3d_Point&) = delete;
    ~fem3d_Point();

    int ndof() const { return n_dof; }
    // n_dof = n; raises the class-wide maximum.
    void set_number_of_avilable_dofs(int n);
    static int get_max_num_dof();

    // DOF slot 0 = d (its entity kind becomes 1 and the point is added to
    // it); DOF number slot 0 = no.
    void link_to_dof(fem3d_Dof* d, int no);

    bool check_neighbour_edge(const fem3d_Edge* e) const;
    bool check_neighbour_facet(const fem3d_Facet* f) const;
    void clear_neighbor_edge();
    void clear_neighbor_facet();

    void new_lab(int value);
    void delete_lab();
    // Merges other's chain into this point's chain (different chains).
    void connect_lab(labs* other);

    void add_slave(fem3d_Point* slave, int sign, bool mortar);
    void delete_mortar_slaves();
    void replace_mortar_slave(fem3d_Point* slave, int sign);
    void set_slave_pt_dof(int no);
    void set_slave_pt_label(int l);

    // New points the caller owns.
    fem3d_Point* translation(double dx, double dy, double dz) const;
    fem3d_Point* rotation(double phi, double psi, double cx, double cy, double unused) const;
    // Rotation by angle (radians) about the unit axis a through c; sets moved.
    void self_rotation(double angle, const fem3d_Point* c, const double* a);
    void point_rotate_to(double angle, const fem3d_Point* c, const double* a, double* out) const;
    // Pooled storage (mesh/detail/entity_pools.h); derived classes of another
    // size use the global heap.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size) noexcept;

private:
    friend class fem3d_PointList;
    friend class Fem3d_Mesh;

    void release_owned();
    // Appends e / f to the counted neighbour array, growing it geometrically.
    void push_neighbour_edge(fem3d_Edge* e);
    void push_neighbour_facet(fem3d_Facet* f);

    // Capacity of nb_edge / nb_facet while they are the arrays grown here;
    // an array set from outside counts as exactly full.
    int nb_edge_capacity_ = 0;
    fem3d_Edge** nb_edge_grown_ = nullptr;
    int nb_facet_capacity_ = 0;
    fem3d_Facet** nb_facet_grown_ = nullptr;

    static int max_num_dof;
};
